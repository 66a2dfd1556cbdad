/*
 * Implements stream helpers, a buffered POSIX file stream and a growing memory stream. The file
 * stream keeps one buffer for both directions: it holds either bytes waiting to be written or
 * bytes read ahead, so writing first gives back the read-ahead and reading first flushes. Seeking
 * does both, which keeps the descriptor's position equal to the one the caller sees. Large
 * transfers bypass the buffer. Optionally a second thread pushes written data to the disk and
 * drops it from the page cache, and the writer waits when that thread falls too far behind.
 */
#include "engine/BufferedStream.h"

#include "framework/NamedStrings.h"
#include "framework/TraceLog.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <unistd.h>

namespace orvex {

namespace {

std::string SystemMessage(int err) { return std::strerror(err); }

// The name is made absolute, so messages still identify the file after a change of working
// directory. If that fails, the name is used as given.
std::string ExpandFileName(const std::string& name)
{
    std::error_code ec;
    auto full = std::filesystem::absolute(name, ec);
    return ec ? name : full.lexically_normal().string();
}

} // namespace

// ---- TStream ------------------------------------------------------------------------------

std::int64_t TStream::Size()
{
    // Measured by moving to the end and back, so the stream must be seekable. On the file stream
    // the first Seek also flushes, so waiting bytes are counted.
    const std::int64_t pos = Seek(0, soCurrent);
    const std::int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

// All or nothing for the caller: a short count from Read becomes an exception, though the bytes
// that did arrive have been consumed. A count of zero or less does nothing.
void TStream::ReadBuffer(void* data, std::int64_t count)
{
    if (count > 0 && Read(data, count) != count)
        throw EStreamReadError("Stream read error");
}

void TStream::WriteBuffer(const void* data, std::int64_t count)
{
    if (count > 0 && Write(data, count) != count)
        throw EStreamWriteError("Stream write error");
}

// Writes each UTF-16 unit low byte first, whatever the machine's byte order: U+20AC becomes AC 20.
// A surrogate pair gives four bytes, and no byte order mark is added.
void TStream::WriteText(const std::u16string& text)
{
    std::string bytes(text.size() * 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    WriteText(bytes);
}

// ---- TQuickFileStream ---------------------------------------------------------------------

TQuickFileStream::TQuickFileStream(const std::string& fileName, int mode, std::size_t bufferSize)
    : FFileName(ExpandFileName(fileName)), FBufferSize(std::max<std::size_t>(bufferSize, 1))
{
    // -1 has to be caught before the mask below, since -1 & 3 is 3 and would fall into the
    // read-only default.
    if (mode == -1 || mode == fmCreate) {
        FHandle = ::open(FFileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (FHandle < 0)
            throw EStreamCreateError(FormatNamedString("SFCreateErrorEx", "Cannot create file \"%s\". %s", FFileName, SystemMessage(errno)));
    } else {
        int flags = O_CLOEXEC;
        // Only the two low bits choose the access; the other bits of mode have no effect here.
        switch (mode & 3) {
        case fmOpenWrite: flags |= O_WRONLY; break;
        case fmOpenReadWrite: flags |= O_RDWR; break;
        default: flags |= O_RDONLY; break;
        }
        FHandle = ::open(FFileName.c_str(), flags);
        if (FHandle < 0)
            throw EStreamOpenError(FormatNamedString("SFOpenErrorEx", "Cannot open file \"%s\". %s", FFileName, SystemMessage(errno)));
    }
    // Only bytes written or read into it are ever read back: zeroing 2 MiB first would touch
    // every page of it in a run that writes a few lines.
    FBuffer = std::make_unique_for_overwrite<char[]>(FBufferSize);
}

TQuickFileStream::~TQuickFileStream()
{
    if (FHandle < 0)
        return;
    // An exception leaving a destructor would end the program, so a failed last flush is only
    // logged. Callers that need to know about it call Close first.
    try {
        Flush();
    } catch (const std::exception& e) {
        TLog::Write(e.what());
    }
    // The thread uses the descriptor, so it is joined before the close; otherwise it could act on
    // a number already reused for another file.
    StopBehind();
    ::close(FHandle);
}

void TQuickFileStream::Close()
{
    if (FHandle < 0)
        return;
    // A failure here reaches the caller with the handle still open. Flush has already forgotten
    // the waiting bytes, so the destructor then closes without writing them again.
    Flush();
    StopBehind();
    ::close(FHandle);
    FHandle = -1;
    FBuffer.reset();
}

void TQuickFileStream::CheckOpen() const
{
    if (FHandle < 0)
        throw EStreamError(fmt::format("The file \"{}\" is closed", FFileName));
}

// Bytes read ahead but not delivered are given back to the file position, so that writing or
// seeking from the current position after a read works where the reader stands.
void TQuickFileStream::ResetReadWindow()
{
    // With 4096 bytes read ahead and 100 delivered, the position moves back by 3996.
    if (FReadAvail > FReadPos)
        ::lseek(FHandle, -static_cast<off_t>(FReadAvail - FReadPos), SEEK_CUR);
    FReadAvail = 0;
    FReadPos = 0;
}

void TQuickFileStream::WriteDirect(const char* data, std::size_t count)
{
    while (count > 0) {
        // write may accept fewer bytes than asked, so the loop goes on with the remainder. FStored
        // grows with each accepted piece and stays right if a later one fails.
        const ssize_t n = ::write(FHandle, data, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EStreamWriteError(FormatNamedString("SQuickStreamWriteError", "Unable to write to \"%s\". %s", FFileName, SystemMessage(errno)));
        }
        data += n;
        count -= static_cast<std::size_t>(n);
        FStored += n;
    }
    if (FBehind)
        WriteBehindStep();
}

// State shared by the writer and the write-behind thread. Lock guards the offsets and flags;
// Handle and Step are set before the thread starts and then only read. Dropped never passes
// Started, and Written is below Started only after a seek back.
struct TQuickFileStream::TBehind {
    int Handle = -1;
    std::int64_t Step = 0;
    std::mutex Lock;
    std::condition_variable Changed;
    std::int64_t Written = 0; // file offset the writes reached
    std::int64_t Started = 0; // ... up to which writing to the disk was started
    std::int64_t Dropped = 0; // ... and up to which the cache was dropped
    bool Stopping = false, Ended = false;
    std::thread Thread;

    void Loop()
    {
        std::unique_lock<std::mutex> lock(Lock);
        for (;;) {
            Changed.wait(lock, [this] { return Stopping || Written - Started >= Step || Written < Started; });
            if (Stopping)
                return;
            const std::int64_t end = Written;
            if (end < Started) { // moved back by a seek: counted from there
                Started = Dropped = std::max<std::int64_t>(end, 0);
                continue;
            }
            // The system calls below can block for long, so they run on copies with the lock
            // released, and the writer can go on meanwhile.
            std::int64_t started = Started, dropped = Dropped;
            lock.unlock();
            // Writing starts now without waiting; what was started a few steps before is
            // waited for and dropped (only pages on the disk are dropped, so nothing is lost).
            // A failure ends the hints; a write error of the disk stays the system's to
            // report, as without them.
            bool ok = ::sync_file_range(Handle, started, end - started, SYNC_FILE_RANGE_WRITE) == 0;
            started = end;
            if (ok && started - dropped > 4 * Step) {
                // The last two steps are left to finish on their own. With a step of 1 MiB,
                // Started at 5 MiB and Dropped at 0, the range from 0 to 3 MiB is waited for and
                // dropped.
                const std::int64_t upto = started - 2 * Step;
                ok = ::sync_file_range(Handle, dropped, upto - dropped,
                                       SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) == 0 &&
                     ::posix_fadvise(Handle, dropped, upto - dropped, POSIX_FADV_DONTNEED) == 0;
                dropped = upto;
            }
            lock.lock();
            if (Written >= Started) { // else a seek back came meanwhile: the next turn starts over
                Started = started;
                Dropped = dropped;
            }
            Changed.notify_all();
            if (!ok) {
                // Releases a writer waiting in WriteBehindStep and makes later steps return at
                // once. The thread stays joinable until StopBehind.
                Ended = true;
                return;
            }
        }
    }
};

// Replaces a running thread, if there is one; a step of 0 just stops it. Anything but a regular
// file is left without hints, as it has no file range to start or drop.
void TQuickFileStream::WriteBehind(std::size_t step)
{
    CheckOpen();
    StopBehind();
    struct stat info {};
    const bool regular = ::fstat(FHandle, &info) == 0 && S_ISREG(info.st_mode);
    const std::int64_t at = regular ? ::lseek(FHandle, 0, SEEK_CUR) : -1;
    if (at < 0 || step == 0)
        return;
    // Held on the heap because the thread keeps a plain pointer to it, which stays valid when
    // ownership moves to FBehind.
    auto behind = std::make_unique<TBehind>();
    behind->Handle = FHandle;
    behind->Step = static_cast<std::int64_t>(step);
    behind->Written = behind->Started = behind->Dropped = at;
    behind->Thread = std::thread([b = behind.get()] { b->Loop(); });
    FBehind = std::move(behind);
}

void TQuickFileStream::StopBehind()
{
    if (!FBehind)
        return;
    {
        // Set under the lock, so the thread cannot test its condition, miss the notification and
        // then sleep for good.
        std::lock_guard<std::mutex> lock(FBehind->Lock);
        FBehind->Stopping = true;
    }
    FBehind->Changed.notify_all();
    FBehind->Thread.join();
    FBehind.reset();
}

void TQuickFileStream::WriteBehindStep()
{
    TBehind& behind = *FBehind;
    // Asked of the system, because Seek moves the position without telling TBehind; an end below
    // Started is how the thread learns of a move back.
    const std::int64_t end = ::lseek(FHandle, 0, SEEK_CUR);
    std::unique_lock<std::mutex> lock(behind.Lock);
    if (behind.Ended)
        return;
    // With a 1 MiB step and Dropped at 0, a writer reaching 7 MiB waits. The thread's turn then
    // lifts Dropped to 5 MiB, leaving 2 MiB, and the writer goes on.
    behind.Written = end;
    if (end - behind.Started >= behind.Step || end < behind.Started)
        behind.Changed.notify_all();
    // The cache holds a few steps at most: a disk that falls behind holds the writes back.
    behind.Changed.wait(lock, [&] { return behind.Ended || end - behind.Dropped <= 6 * behind.Step || end < behind.Dropped; });
}

void TQuickFileStream::Flush()
{
    // Tested before CheckOpen, so flushing a closed stream with nothing waiting is no error.
    if (FWaiting == 0)
        return;
    CheckOpen();
    const std::size_t waiting = FWaiting;
    FWaiting = 0; // a failed write is reported once, not again at every later call
    WriteDirect(FBuffer.get(), waiting);
}

std::int64_t TQuickFileStream::Write(const void* data, std::int64_t count)
{
    CheckOpen();
    ResetReadWindow();
    if (count <= 0)
        return 0;
    const auto n = static_cast<std::size_t>(count);
    // With a buffer of 100 bytes and 70 waiting, a write of 30 still fits, one of 40 flushes the
    // 70 and is then buffered, and one of 150 flushes and goes straight to the file. Flushing
    // first keeps the bytes in order.
    if (FBufferSize - FWaiting < n) {
        Flush();
        if (n >= FBufferSize) {
            WriteDirect(static_cast<const char*>(data), n);
            return count;
        }
    }
    std::memcpy(FBuffer.get() + FWaiting, data, n);
    FWaiting += n;
    return count;
}

std::int64_t TQuickFileStream::Read(void* data, std::int64_t count)
{
    CheckOpen();
    Flush();
    if (count <= 0)
        return 0;
    auto* out = static_cast<char*>(data);
    std::size_t want = static_cast<std::size_t>(count);
    // What was read ahead is delivered first. If Flush had anything to write, the window is
    // already empty, because Write resets it.
    std::size_t done = std::min(want, FReadAvail - FReadPos);
    std::memcpy(out, FBuffer.get() + FReadPos, done);
    FReadPos += done;
    if (done == want)
        return count;
    const std::size_t rest = want - done;
    // A small remainder refills the whole buffer, so the next small reads need no system call. At
    // the end of the file got is 0 and the count returned is short.
    if (rest < FBufferSize) {
        ssize_t got;
        do
            got = ::read(FHandle, FBuffer.get(), FBufferSize);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            throw EStreamReadError(fmt::format("Unable to read from \"{}\". {}", FFileName, SystemMessage(errno)));
        FReadAvail = static_cast<std::size_t>(got);
        FReadPos = std::min(rest, FReadAvail);
        std::memcpy(out + done, FBuffer.get(), FReadPos);
        done += FReadPos;
    } else {
        // The rest goes directly into the caller's memory, so the buffer no longer matches the
        // file position and the window is emptied.
        FReadAvail = FReadPos = 0;
        while (done < want) {
            const ssize_t got = ::read(FHandle, out + done, want - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw EStreamReadError(fmt::format("Unable to read from \"{}\". {}", FFileName, SystemMessage(errno)));
            if (got == 0)
                break;
            done += static_cast<std::size_t>(got);
        }
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t TQuickFileStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    CheckOpen();
    // Waiting bytes belong at the old position, and an offset from soCurrent counts from where the
    // caller stands, so both adjustments come before the lseek.
    Flush();
    ResetReadWindow();
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    const off_t pos = ::lseek(FHandle, static_cast<off_t>(offset), whence);
    if (pos < 0)
        throw EStreamError(fmt::format("Cannot seek in \"{}\". {}", FFileName, SystemMessage(errno)));
    return pos;
}

void TQuickFileStream::SetSize(std::int64_t size)
{
    // The seek also flushes, so waiting bytes reach the file before it is cut or extended. The
    // position is left at the new end.
    Seek(size, soBeginning);
    if (::ftruncate(FHandle, static_cast<off_t>(size)) != 0)
        throw EStreamError(fmt::format("Cannot set the size of \"{}\". {}", FFileName, SystemMessage(errno)));
}

// ---- TQuickMemoryStream -------------------------------------------------------------------

TQuickMemoryStream::~TQuickMemoryStream() { std::free(FMemory); }

void TQuickMemoryStream::SetCapacity(std::int64_t capacity)
{
    // Rounds up to a multiple of MemoryDelta, which the mask requires to be a power of two. A
    // request equal to the current size is kept exact.
    if (capacity > 0 && capacity != FSize)
        capacity = (capacity + (MemoryDelta - 1)) & ~(MemoryDelta - 1);
    if (capacity == FCapacity)
        return;
    if (capacity <= 0) {
        std::free(FMemory);
        FMemory = nullptr;
        FCapacity = 0;
        return;
    }
    // On failure realloc leaves the old block valid, so FMemory is replaced only after the check
    // and the stream keeps its contents when this throws.
    void* grown = std::realloc(FMemory, static_cast<std::size_t>(capacity));
    if (!grown)
        throw EStreamMemoryError(GetNamedString("SMemoryStreamError", "Out of memory while expanding memory stream"));
    FMemory = static_cast<char*>(grown);
    FCapacity = capacity;
}

std::int64_t TQuickMemoryStream::Write(const void* data, std::int64_t count)
{
    if (FPosition < 0 || count < 0)
        return 0;
    const std::int64_t end = FPosition + count;
    if (end <= 0 || count == 0)
        return 0;
    if (end > FSize) {
        // Grown before FSize changes, so a failed allocation leaves size and position as they
        // were.
        if (end > FCapacity)
            SetCapacity(end);
        FSize = end;
    }
    std::memcpy(FMemory + FPosition, data, static_cast<std::size_t>(count));
    FPosition = end;
    return count;
}

std::int64_t TQuickMemoryStream::Read(void* data, std::int64_t count)
{
    if (FPosition < 0 || count < 0)
        return 0;
    std::int64_t n = FSize - FPosition;
    if (n <= 0)
        return 0;
    n = std::min(n, count);
    std::memcpy(data, FMemory + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return n;
}

std::int64_t TQuickMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    // The position is not clamped: past the end Read returns 0, and at a negative position both
    // Read and Write return 0.
    switch (origin) {
    case soBeginning: FPosition = offset; break;
    case soCurrent: FPosition += offset; break;
    case soEnd: FPosition = FSize + offset; break;
    }
    return FPosition;
}

void TQuickMemoryStream::SetSize(std::int64_t size)
{
    const std::int64_t old = FPosition;
    SetCapacity(size);
    FSize = std::max<std::int64_t>(size, 0);
    // Shrinking pulls a position beyond the new end back to it; otherwise the position stays.
    if (old > FSize)
        FPosition = FSize;
}

void TQuickMemoryStream::Clear()
{
    SetCapacity(0);
    FSize = 0;
    FPosition = 0;
}

} // namespace orvex
