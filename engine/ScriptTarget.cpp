#include "engine/ScriptTarget.h"

#include "engine/BufferedStream.h"
#include "framework/NamedStrings.h"
#include "platform/base/TextChecks.h"
#include "platform/base/Utf.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace orvex {

TUtf16TextFile::TUtf16TextFile(const std::string& fileName)
    : FFileName(fileName),
      // The staging buffer below is the 2 MiB buffer; the stream's own can stay small.
      FStream(std::make_unique<TQuickFileStream>(fileName, TQuickFileStream::fmCreate, 64 * 1024)),
      FBuffer(std::make_unique_for_overwrite<char[]>(kBufferSize))
{
}

TUtf16TextFile::~TUtf16TextFile()
{
    // Errors cannot leave a destructor: Close reports them.
    try {
        Close();
    } catch (...) {
    }
}

void TUtf16TextFile::Write(std::string_view utf8)
{
    if (utf8.empty())
        return;
    // Converted straight into the staging buffer, which goes to the file in whole pieces (the
    // stream writes those without copying them again).
    const std::size_t need = 2 * utf8.size();
    if (need > kBufferSize - FUsed)
        FlushBuffer();
    if (need > kBufferSize) {
        auto large = std::make_unique_for_overwrite<char[]>(need);
        WriteBytes(large.get(), ConvertUtf16LE(utf8, large.get()));
        return;
    }
    const std::size_t size = ConvertUtf16LE(utf8, FBuffer.get() + FUsed);
    FUsed += size;
    FBytesWritten += static_cast<std::int64_t>(size);
}

void TUtf16TextFile::WriteBytes(const char* bytes, std::size_t size)
{
    if (size <= kBufferSize - FUsed) {
        std::memcpy(FBuffer.get() + FUsed, bytes, size);
        FUsed += size;
    } else {
        FlushBuffer();
        CheckOpen();
        FStream->WriteBuffer(bytes, static_cast<std::int64_t>(size));
    }
    FBytesWritten += static_cast<std::int64_t>(size);
}

void TUtf16TextFile::WriteConverted(const char* bytes, std::size_t size)
{
    if (size == 0)
        return;
    FlushBuffer();
    CheckOpen();
    FStream->WriteBuffer(bytes, static_cast<std::int64_t>(size));
    FBytesWritten += static_cast<std::int64_t>(size);
}

void TUtf16TextFile::FlushBuffer()
{
    if (FUsed == 0)
        return;
    CheckOpen();
    const std::size_t used = FUsed;
    FUsed = 0;
    FStream->WriteBuffer(FBuffer.get(), static_cast<std::int64_t>(used));
}

void TUtf16TextFile::CheckOpen() const
{
    if (!FStream)
        throw EStreamWriteError("The file " + FFileName + " is closed");
}

void TUtf16TextFile::Flush()
{
    FlushBuffer();
    CheckOpen();
    FStream->Flush();
}

std::int64_t TUtf16TextFile::BytesStored() const { return FStream ? FStream->BytesStored() : FStoredAtClose; }

void TUtf16TextFile::AbandonAt(std::int64_t size)
{
    FUsed = 0;
    if (FStream) {
        FStoredAtClose = FStream->BytesStored();
        FStream->DiscardWaiting();
        FStream.reset();
    }
    struct stat info {};
    if (::stat(FFileName.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > size)
        if (::truncate(FFileName.c_str(), static_cast<off_t>(size)) != 0) {
            // The file keeps what it has; the caller reports the write error that led here.
        }
}

void TUtf16TextFile::WriteBehind(std::size_t step)
{
    CheckOpen();
    FStream->WriteBehind(step);
}

void TUtf16TextFile::Close()
{
    if (!FStream)
        return;
    try {
        FlushBuffer();
    } catch (...) {
        FStoredAtClose = FStream->BytesStored();
        FStream.reset();
        throw;
    }
    auto stream = std::move(FStream);
    try {
        stream->Close();
    } catch (...) {
        FStoredAtClose = stream->BytesStored();
        throw;
    }
    FStoredAtClose = stream->BytesStored();
}

// ---- the script file ------------------------------------------------------------------------

namespace {
// Parts that may wait to be written. The caller, finding them all waiting, sleeps until the
// writing thread has taken all but kResumeParts, so it is woken once for several parts.
constexpr std::size_t kWaitingParts = 3;
// Parts of held blocks kept for reuse at most (a larger block's parts are made afresh).
constexpr std::size_t kHeldSpareParts = 16;
constexpr std::size_t kResumeParts = 1;
constexpr std::size_t kWriteBehindStep = 8 * 1024 * 1024;

std::string SystemMessage(int error) { return std::strerror(error); }

[[noreturn]] void CreateFailed(const std::string& fileName, const std::string& reason)
{
    throw EStreamCreateError(
        FormatNamedString("SFCreateErrorEx", "Cannot create file \"%s\". %s", fileName, reason));
}

// The process's file-creation mask, read without changing it (umask() would, for every thread).
mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 022;
}

} // namespace

// The thread behind the script file: it writes the converted parts in order, so writing one
// overlaps converting the next.
struct TScriptFile::TWriter {
    explicit TWriter(const std::string& fileName) : File(fileName)
    {
        // A script is written once, in order, and may be far larger than the memory.
        File.WriteBehind(kWriteBehindStep);
    }

    TUtf16TextFile File;
    std::mutex Lock;
    // One for each side, so a change wakes only the thread it concerns: the writing thread (a
    // part came, closing) and the caller (room among the waiting parts, all written, an error).
    std::condition_variable ToWrite, ToCaller;
    std::deque<TPart> Waiting; // for the writing thread
    std::vector<TPart> Spare;  // written parts' storage, back for the caller
    // As many as can be under way at once (those waiting, one written, one filled, and those a
    // held block fills, up to a bound), so none is made again: a part made afresh costs a
    // page fault for each of its pages.
    std::size_t SpareParts = kWaitingParts + 2;
    bool Closing = false;
    bool CallerWaitsForRoom = false;
    std::exception_ptr Error;
    // The file the user asked for, which a message names instead of the work file written (the
    // run removes that one).
    std::string WorkName, ShownName;
    std::thread WriteThread;
    std::uint64_t Submitted = 0, Done = 0;
    // Marks written but perhaps not yet in the file (mark, file offset), and the last one known
    // to be there whole.
    std::deque<std::pair<std::int64_t, std::int64_t>> OpenMarks;
    std::pair<std::int64_t, std::int64_t> StoredMark{0, 0};
    std::atomic<std::int64_t>* Published = nullptr; // StoredMark's mark, for other threads

    // A part's storage back for the caller to fill again, while fewer than SpareParts are kept
    // (the lock held).
    void KeepSpare(TPart& part)
    {
        if (!part.Bytes || Spare.size() >= SpareParts)
            return;
        part.Size = 0;
        part.Marks.clear();
        part.Sync = false;
        Spare.push_back(std::move(part));
    }

    void SettleMarks()
    {
        const std::int64_t stored = File.BytesStored();
        while (!OpenMarks.empty() && OpenMarks.front().second <= stored) {
            StoredMark = OpenMarks.front();
            OpenMarks.pop_front();
        }
        Published->store(StoredMark.first, std::memory_order_relaxed);
    }

    void WritePart(const TPart& part)
    {
        const std::int64_t start = File.BytesWritten();
        for (const auto& [mark, offset] : part.Marks)
            OpenMarks.emplace_back(mark, start + static_cast<std::int64_t>(offset));
        File.WriteConverted(part.Bytes.get(), part.Size);
        if (part.Sync)
            File.Flush();
    }

    // Writes part; its error (a write error naming the file the user asked for), if any.
    std::exception_ptr WriteNamingFile(const TPart& part)
    {
        try {
            WritePart(part);
        } catch (const EStreamWriteError& e) {
            std::string message = e.what();
            const std::string work = "\"" + ShowControlChars(WorkName) + "\"";
            const std::string shown = "\"" + ShowControlChars(ShownName) + "\"";
            if (WorkName != ShownName)
                for (std::size_t at = message.find(work); at != std::string::npos; at = message.find(work, at + shown.size()))
                    message.replace(at, work.size(), shown);
            return std::make_exception_ptr(EStreamWriteError(message));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    void WriteLoop()
    {
        std::unique_lock<std::mutex> lock(Lock);
        for (;;) {
            ToWrite.wait(lock, [this] { return !Waiting.empty() || Closing; });
            if (Waiting.empty())
                return; // closing, and every part handed over is written
            TPart part = std::move(Waiting.front());
            Waiting.pop_front();
            const bool room = CallerWaitsForRoom && Waiting.size() <= kResumeParts;
            const bool failed = Error != nullptr;
            lock.unlock();
            if (room)
                ToCaller.notify_one();
            const std::exception_ptr error = failed ? nullptr : WriteNamingFile(part);
            lock.lock();
            SettleMarks();
            if (error && !Error)
                Error = error;
            ++Done; // nothing is written after an error
            KeepSpare(part);
            if (error || Done == Submitted)
                ToCaller.notify_all(); // an error, or a caller waiting for everything written
        }
    }
};

TScriptFile::TScriptFile(const std::string& fileName) : FFileName(fileName), FWorkName(fileName)
{
    struct stat info {};
    const bool exists = ::stat(fileName.c_str(), &info) == 0;
    if (!exists || S_ISREG(info.st_mode)) {
        // Lock the name (made empty when missing, so that a second run finds it locked too).
        FLockHandle = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
        if (FLockHandle < 0 && errno == ENOENT) {
            FLockHandle = ::open(fileName.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            FCreatedName = FLockHandle >= 0;
        }
        if (FLockHandle < 0)
            CreateFailed(fileName, SystemMessage(errno));
        if (::flock(FLockHandle, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(FLockHandle);
            FLockHandle = -1;
            CreateFailed(fileName, error == EWOULDBLOCK
                                       ? GetNamedString("sLogFileInUse", "The file is being used by another process.")
                                       : SystemMessage(error));
        }
        std::string work = fileName + ".XXXXXX";
        const int handle = ::mkstemp(work.data());
        if (handle >= 0) {
            // The new file gets the mode a file created under this name would get.
            ::fchmod(handle, (exists ? info.st_mode : 0666 & ~CurrentUmask()) & 07777);
            ::close(handle);
            FWorkName = work;
        } else if (!exists || ::access(fileName.c_str(), W_OK) != 0) {
            const int error = errno;
            ReleaseName();
            CreateFailed(fileName, SystemMessage(error));
        }
        // else: a file that may be written in a folder that may not: written in place, as before.
    }
    try {
        FWriter = std::make_unique<TWriter>(FWorkName);
        FWriter->Published = &FStoredMark;
        FWriter->WorkName = FWorkName;
        FWriter->ShownName = FFileName;
    } catch (...) {
        if (FWorkName != FFileName)
            ::unlink(FWorkName.c_str());
        ReleaseName();
        throw;
    }
    try {
        FWriter->WriteThread = std::thread([writer = FWriter.get()] { writer->WriteLoop(); });
    } catch (...) {
        FWriter.reset();
        if (FWorkName != FFileName)
            ::unlink(FWorkName.c_str());
        ReleaseName();
        throw;
    }
}

TScriptFile::~TScriptFile()
{
    try {
        Close();
    } catch (...) {
        // Errors cannot leave a destructor: Close reports them.
    }
}

void TScriptFile::Write(std::string_view utf8)
{
    if (!FWriter)
        throw EStreamWriteError("The file " + FFileName + " is closed");
    Drop();
    Put(utf8);
}

void TScriptFile::Hold()
{
    if (!FWriter)
        throw EStreamWriteError("The file " + FFileName + " is closed");
    Drop();
    FHolding = true;
    FHeldFrom = FPart.Size;
}

void TScriptFile::WriteHeldAnyway(std::string_view text, bool converted)
{
    if (!FHolding)
        Hold();
    if (converted)
        PutConverted(text);
    else
        Put(text);
}

std::size_t TScriptFile::HeldBytes() const
{
    if (!FHolding)
        return 0;
    std::size_t bytes = FPart.Size;
    for (const TPart& part : FHeld)
        bytes += part.Size;
    return bytes - FHeldFrom;
}

void TScriptFile::Release()
{
    if (!FHolding)
        return;
    FHolding = false;
    // Handed in order; the part being filled stays with the caller. After a failed hand-over
    // the rest is not written (nothing is after a write error).
    std::vector<TPart> held = std::move(FHeld);
    FHeld.clear();
    for (TPart& part : held)
        HandPart(part, false, false);
}

void TScriptFile::Drop()
{
    if (!FHolding)
        return;
    CutHeld(0);
    FHolding = false;
}

void TScriptFile::CutHeld(std::size_t bytes)
{
    if (!FHolding)
        return;
    // The held block begins at FHeldFrom of its first part (the parts before it hold text
    // written before the block, and its marks), and runs on through FHeld and FPart.
    std::size_t end = FHeldFrom + bytes;
    std::size_t keep = 0; // parts of FHeld kept whole
    while (keep < FHeld.size() && end > FHeld[keep].Size) {
        end -= FHeld[keep].Size;
        ++keep;
    }
    if (keep == FHeld.size()) {
        FPart.Size = std::min(FPart.Size, end);
        return;
    }
    // The cut falls in a full part: it becomes the part being filled; those after it go back
    // to the writing thread's spares.
    std::vector<TPart> unused;
    unused.push_back(std::move(FPart));
    for (std::size_t i = keep + 1; i < FHeld.size(); ++i)
        unused.push_back(std::move(FHeld[i]));
    FPart = std::move(FHeld[keep]);
    FPart.Size = end;
    FHeld.resize(keep);
    if (FWriter) {
        std::lock_guard<std::mutex> lock(FWriter->Lock);
        for (TPart& part : unused)
            FWriter->KeepSpare(part);
    }
}

void TScriptFile::ReplaceHeldHead(std::size_t bytes, std::string_view utf8)
{
    if (!FHolding)
        return;
    // Rare (a block that ended other than foreseen): the rest is copied out and back.
    std::string rest;
    rest.reserve(HeldBytes() - std::min(bytes, HeldBytes()));
    std::size_t skip = bytes;
    std::size_t from = FHeldFrom;
    auto take = [&](const TPart& part) {
        std::size_t at = from;
        from = 0;
        const std::size_t skipped = std::min(skip, part.Size - at);
        skip -= skipped;
        at += skipped;
        rest.append(part.Bytes.get() + at, part.Size - at);
    };
    for (const TPart& part : FHeld)
        take(part);
    if (FPart.Bytes)
        take(FPart);
    CutHeld(0);
    Put(utf8);
    PutConverted(rest);
}

void TScriptFile::PutConverted(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (!FPart.Bytes)
            FPart.Bytes = std::make_unique_for_overwrite<char[]>(kPartSize);
        const std::size_t take = std::min(bytes.size(), kPartSize - FPart.Size);
        std::memcpy(FPart.Bytes.get() + FPart.Size, bytes.data(), take);
        FPart.Size += take;
        bytes.remove_prefix(take);
        if (!bytes.empty())
            NextPart();
    }
}

void TScriptFile::Take(std::string& block)
{
    Write(block);
    block.clear();
}

std::int64_t TScriptFile::Mark()
{
    Drop();
    FPart.Marks.emplace_back(++FLastMark, FPart.Size);
    return FLastMark;
}

void TScriptFile::Put(std::string_view utf8)
{
    // Most pieces fit the part being filled (a UTF-16 unit per UTF-8 byte at most).
    if (FPart.Bytes && utf8.size() <= (kPartSize - FPart.Size) / 2) {
        FPart.Size += ConvertUtf16LE(utf8, FPart.Bytes.get() + FPart.Size);
        return;
    }
    while (!utf8.empty()) {
        if (!FPart.Bytes) // no spare came back with the last hand-over
            FPart.Bytes = std::make_unique_for_overwrite<char[]>(kPartSize);
        const std::size_t room = (kPartSize - FPart.Size) / 2; // a UTF-16 unit per UTF-8 byte at most
        std::size_t take = std::min(utf8.size(), room);
        if (take < utf8.size()) {
            // A part ends between two characters (a character is four bytes at most).
            std::size_t back = 0;
            while (back < 3 && back < take && (static_cast<unsigned char>(utf8[take - back]) & 0xC0) == 0x80)
                ++back;
            if (back < take || FPart.Size > 0)
                take -= back;
        }
        FPart.Size += ConvertUtf16LE(utf8.substr(0, take), FPart.Bytes.get() + FPart.Size);
        utf8.remove_prefix(take);
        if (!utf8.empty())
            NextPart();
    }
}

void TScriptFile::NextPart()
{
    // The part being filled is full: kept back with the held block, or handed over.
    if (FHolding)
        HoldPart();
    else
        Hand(false);
}

void TScriptFile::HoldPart()
{
    FHeld.push_back(std::move(FPart));
    FPart = SparePart();
    if (FHeld.size() > FMostHeld && FHeld.size() <= kHeldSpareParts) {
        FMostHeld = FHeld.size();
        std::lock_guard<std::mutex> lock(FWriter->Lock);
        FWriter->SpareParts = kWaitingParts + 2 + FMostHeld;
    }
}

TScriptFile::TPart TScriptFile::SparePart()
{
    TWriter& writer = *FWriter;
    std::lock_guard<std::mutex> lock(writer.Lock);
    TPart part;
    if (!writer.Spare.empty()) {
        part = std::move(writer.Spare.back());
        writer.Spare.pop_back();
    }
    return part;
}

void TScriptFile::Hand(bool sync)
{
    HandPart(FPart, sync, true);
}

// The last part before a sync, written on the caller's thread where the writing thread has
// nothing to write: the caller would only wait for it, and a table's end (a sync each) then
// costs no wake-up on either side. false: to be handed over as any part (the thread is busy,
// or the file failed or was closed by force: the hand-over reports that).
bool TScriptFile::WriteLastInTurn()
{
    std::lock_guard<std::mutex> submitting(FSubmitLock);
    if (FForced)
        return false;
    TWriter& writer = *FWriter;
    std::lock_guard<std::mutex> lock(writer.Lock);
    if (writer.Error || !writer.Waiting.empty() || writer.Done != writer.Submitted)
        return false;
    // Under the lock, as the thread writes its parts: ForceClose and the stored marks see the
    // file only between parts.
    FPart.Sync = true;
    const std::exception_ptr error = writer.WriteNamingFile(FPart);
    writer.SettleMarks();
    writer.Error = error;
    FPart.Size = 0;
    FPart.Marks.clear();
    FPart.Sync = false;
    return true;
}

// Hands part to the writing thread; part is then empty, or with takeSpare a spare part (or
// empty: its storage is made when text is put into it).
void TScriptFile::HandPart(TPart& part, bool sync, bool takeSpare)
{
    std::lock_guard<std::mutex> submitting(FSubmitLock);
    if (FForced) {
        part.Size = 0;
        part.Marks.clear();
        return;
    }
    TWriter& writer = *FWriter;
    std::unique_lock<std::mutex> lock(writer.Lock);
    if (writer.Waiting.size() >= kWaitingParts && !writer.Error) {
        writer.CallerWaitsForRoom = true;
        writer.ToCaller.wait(lock, [&] { return writer.Waiting.size() <= kResumeParts || writer.Error; });
        writer.CallerWaitsForRoom = false;
    }
    if (writer.Error)
        std::rethrow_exception(writer.Error);
    part.Sync = sync;
    writer.Waiting.push_back(std::move(part));
    ++writer.Submitted;
    part = TPart();
    if (takeSpare && !writer.Spare.empty()) {
        part = std::move(writer.Spare.back());
        writer.Spare.pop_back();
    }
    lock.unlock();
    writer.ToWrite.notify_one();
}

void TScriptFile::Sync()
{
    if (!FWriter)
        throw EStreamWriteError("The file " + FFileName + " is closed");
    Drop();
    if (!WriteLastInTurn())
        Hand(true);
    TWriter& writer = *FWriter;
    std::unique_lock<std::mutex> lock(writer.Lock);
    writer.ToCaller.wait(lock, [&] { return writer.Done == writer.Submitted; });
    if (writer.Error)
        std::rethrow_exception(writer.Error);
}

void TScriptFile::WaitIdle()
{
    TWriter& writer = *FWriter;
    std::unique_lock<std::mutex> lock(writer.Lock);
    writer.ToCaller.wait(lock, [&] { return writer.Done == writer.Submitted; });
}

std::int64_t TScriptFile::CutToLastStoredMark()
{
    if (!FWriter)
        return 0;
    Drop();
    WaitIdle();
    FPart.Size = 0;
    FPart.Marks.clear();
    TWriter& writer = *FWriter;
    writer.SettleMarks();
    writer.File.AbandonAt(writer.StoredMark.second);
    return writer.StoredMark.first;
}

void TScriptFile::StopWriter()
{
    if (!FWriter)
        return;
    {
        std::lock_guard<std::mutex> lock(FWriter->Lock);
        FWriter->Closing = true;
    }
    FWriter->ToWrite.notify_all();
    FWriter->ToCaller.notify_all();
    if (FWriter->WriteThread.joinable())
        FWriter->WriteThread.join();
}

void TScriptFile::ReleaseName()
{
    if (FCreatedName && FWorkName != FFileName)
        ::unlink(FFileName.c_str()); // the empty file made to hold the lock
    FCreatedName = false;
    if (FLockHandle >= 0)
        ::close(FLockHandle);
    FLockHandle = -1;
}

void TScriptFile::MoveIntoPlace()
{
    if (FWorkName != FFileName) {
        if (::rename(FWorkName.c_str(), FFileName.c_str()) != 0) {
            const int error = errno;
            ::unlink(FWorkName.c_str());
            ReleaseName();
            FWorkName = FFileName;
            CreateFailed(FFileName, SystemMessage(error));
        }
        FWorkName = FFileName;
    }
    FCreatedName = false;
    ReleaseName();
}

std::int64_t TScriptFile::ForceClose()
{
    std::lock_guard<std::mutex> submitting(FSubmitLock);
    if (FForced || !FWriter)
        return 0;
    FForced = true;
    // The writing thread never waits for the held-up thread: what was handed over reaches the
    // file, and the thread ends. What the held-up thread has not handed over is dropped.
    StopWriter();
    TWriter& writer = *FWriter;
    try {
        if (!writer.Error)
            writer.File.Flush();
    } catch (...) {
        // what did not reach the file is cut below, with the marks it held
    }
    writer.SettleMarks();
    const std::int64_t mark = writer.StoredMark.first;
    writer.File.AbandonAt(writer.StoredMark.second);
    try {
        MoveIntoPlace();
    } catch (...) {
        // The work file keeps the script; the caller reports the interruption either way.
    }
    return mark;
}

void TScriptFile::Close()
{
    {
        std::lock_guard<std::mutex> submitting(FSubmitLock);
        if (FForced)
            return;
    }
    if (!FWriter) {
        MoveIntoPlace();
        return;
    }
    Drop();
    std::exception_ptr error;
    try {
        if (FPart.Size > 0 || !FPart.Marks.empty())
            Hand(false);
    } catch (...) {
        error = std::current_exception();
    }
    StopWriter();
    auto writer = std::move(FWriter);
    if (!error)
        error = writer->Error;
    if (!error) {
        try {
            writer->File.Close();
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (error) {
        writer->SettleMarks();
        writer->File.AbandonAt(writer->StoredMark.second);
    }
    writer.reset();
    MoveIntoPlace();
    if (error)
        std::rethrow_exception(error);
}

} // namespace orvex
