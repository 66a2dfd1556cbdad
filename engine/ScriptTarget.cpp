#include "engine/ScriptTarget.h"

#include "engine/BufferedStream.h"
#include "framework/NamedStrings.h"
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
constexpr std::size_t kChunkSize = 1024 * 1024; // UTF-8 bytes handed over at once
// A chunk may wait to be converted while those waiting hold less than this: two ordinary chunks,
// or one that holds a large block (a block of large rows takes megabytes, and counting chunks
// would let several of them wait).
constexpr std::size_t kWaitingBytes = 2 * kChunkSize;
constexpr std::size_t kConvertedChunks = 1;     // converted chunks that may wait to be written
// UTF-8 bytes converted into one piece of output at most: a piece is twice that, and up to
// three are under way (filled, waiting, written).
constexpr std::size_t kPartBytes = kChunkSize / 2;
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

constexpr std::size_t kTakenBlockSize = 4 * 1024; // smaller blocks are copied
// Larger blocks are not kept for reuse. A block of large rows takes megabytes (100 rows of 10 KiB
// BLOBs as hex: 2 MB): were a new one grown for each, the allocator would hold freed ones beside
// the new (about 10 MB more resident on such a table).
constexpr std::size_t kSpareBlockSize = 4 * 1024 * 1024;
constexpr std::size_t kSpareBlockBytes = 8 * 1024 * 1024; // storage kept for reuse at most

} // namespace

// Two threads behind the script file: one converts each chunk to UTF-16, the other writes the
// converted chunks in order, so converting one chunk overlaps writing the one before.
struct TScriptFile::TWriter {
    struct TChunk {
        std::string Text;
        std::vector<TEvent> Events; // taken blocks and marks between the pieces of Text
        std::size_t Bytes = 0;      // storage held: Text's size and the taken blocks'
        bool Sync = false;
    };
    // A chunk converted: its UTF-16 bytes and its marks at offsets of them.
    struct TConverted {
        std::unique_ptr<char[]> Bytes;
        std::size_t Capacity = 0, Size = 0;
        std::vector<std::pair<std::int64_t, std::size_t>> Marks;
        bool Sync = false;
        bool Last = true; // the last part of its chunk
    };

    explicit TWriter(const std::string& fileName) : File(fileName)
    {
        // A script is written once, in order, and may be far larger than the memory.
        File.WriteBehind(kWriteBehindStep);
    }

    TUtf16TextFile File;
    std::mutex Lock;
    // One for each thread that waits, so a change wakes only the thread it concerns: the
    // converting thread (a chunk came, room among the converted ones, closing, an error), the
    // writing thread (a converted part came, the conversion ended), and the caller (room among
    // the waiting chunks, a chunk done, an error).
    std::condition_variable ToConvert, ToWrite, ToCaller;
    std::deque<TChunk> Waiting;      // for the converting thread
    std::size_t WaitingBytes = 0;    // held by Waiting
    std::deque<TConverted> Converted; // for the writing thread
    std::vector<std::string> Spare;
    std::vector<TConverted> SpareConverted;
    std::vector<std::string> SpareBlocks; // storage of taken blocks, back for the next ones
    std::size_t SpareBlockBytes = 0;
    bool Closing = false, ConverterStopped = false;
    std::exception_ptr Error;
    std::thread ConvertThread, WriteThread;
    std::uint64_t Submitted = 0, Done = 0;
    // Marks written but perhaps not yet in the file (mark, file offset), and the last one known
    // to be there whole.
    std::deque<std::pair<std::int64_t, std::int64_t>> OpenMarks;
    std::pair<std::int64_t, std::int64_t> StoredMark{0, 0};

    void SettleMarks()
    {
        const std::int64_t stored = File.BytesStored();
        while (!OpenMarks.empty() && OpenMarks.front().second <= stored) {
            StoredMark = OpenMarks.front();
            OpenMarks.pop_front();
        }
    }

    // Each piece is converted on its own, as it came, into parts of at most kPartBytes of the
    // chunk's text: a block that holds a huge value is converted and written a part at a time
    // instead of whole. hand(part) passes a full part on and leaves part empty for the next.
    template <class Hand>
    static void Convert(const TChunk& chunk, TConverted& out, Hand hand)
    {
        auto start = [&] {
            // Every part's storage is a full part's (a UTF-16 unit per UTF-8 byte at most), so
            // that the few made are reused to the end: fresh storage costs a page fault a page.
            const std::size_t size = 2 * kPartBytes;
            if (out.Capacity < size) {
                out.Bytes.reset();
                out.Bytes = std::make_unique_for_overwrite<char[]>(size);
                out.Capacity = size;
            }
            out.Size = 0;
            out.Marks.clear();
            out.Sync = false;
            out.Last = false;
        };
        auto put = [&](std::string_view text) {
            while (!text.empty()) {
                std::size_t take = std::min(text.size(), (out.Capacity - out.Size) / 2);
                // A part ends between two characters.
                if (take < text.size())
                    while (take > 0 && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80)
                        --take;
                out.Size += ConvertUtf16LE(text.substr(0, take), out.Bytes.get() + out.Size);
                text.remove_prefix(take);
                if (!text.empty()) {
                    hand(out);
                    start();
                }
            }
        };
        start();
        std::size_t at = 0;
        for (const TEvent& event : chunk.Events) {
            put(std::string_view(chunk.Text).substr(at, event.At - at));
            at = event.At;
            if (event.Mark != 0)
                out.Marks.emplace_back(event.Mark, out.Size);
            else
                put(event.Block);
        }
        put(std::string_view(chunk.Text).substr(at));
        out.Sync = chunk.Sync;
        out.Last = true;
    }

    void WriteConverted(const TConverted& out)
    {
        const std::int64_t start = File.BytesWritten();
        for (const auto& [mark, offset] : out.Marks)
            OpenMarks.emplace_back(mark, start + static_cast<std::int64_t>(offset));
        File.WriteConverted(out.Bytes.get(), out.Size);
        if (out.Sync)
            File.Flush();
    }

    void ConvertLoop()
    {
        std::unique_lock<std::mutex> lock(Lock);
        for (;;) {
            ToConvert.wait(lock, [this] {
                return (!Waiting.empty() && Converted.size() < kConvertedChunks) || (Closing && Waiting.empty());
            });
            if (Waiting.empty()) {
                ConverterStopped = true;
                ToWrite.notify_one();
                return;
            }
            TChunk chunk = std::move(Waiting.front());
            Waiting.pop_front();
            WaitingBytes -= chunk.Bytes;
            const bool failed = Error != nullptr;
            TConverted out;
            if (!SpareConverted.empty()) {
                out = std::move(SpareConverted.back());
                SpareConverted.pop_back();
            }
            lock.unlock();
            // A full part waits for room among the converted ones; after a write error the
            // conversion stops.
            auto hand = [this](TConverted& part) {
                std::unique_lock<std::mutex> handing(Lock);
                ToConvert.wait(handing, [this] { return Converted.size() < kConvertedChunks || Error != nullptr; });
                if (Error)
                    std::rethrow_exception(Error);
                Converted.push_back(std::move(part));
                part = TConverted();
                if (!SpareConverted.empty()) {
                    part = std::move(SpareConverted.back());
                    SpareConverted.pop_back();
                }
                ToWrite.notify_one();
                // A caller waiting for room among the waiting chunks goes on as soon as this
                // chunk's conversion is under way (its bytes left the waiting ones when taken).
                ToCaller.notify_all();
            };
            std::exception_ptr error;
            if (!failed) {
                try {
                    Convert(chunk, out, hand);
                } catch (...) {
                    error = std::current_exception();
                }
            }
            chunk.Text.clear();
            lock.lock();
            if (error && !Error)
                Error = error;
            if (failed || error) {
                ++Done; // nothing is written after an error
                Recycle(std::move(out));
            } else {
                Converted.push_back(std::move(out));
                ToWrite.notify_one();
            }
            if (chunk.Text.capacity() <= 4 * kChunkSize)
                Spare.push_back(std::move(chunk.Text));
            for (TEvent& event : chunk.Events) {
                const std::size_t capacity = event.Block.capacity();
                if (event.Mark == 0 && capacity <= kSpareBlockSize && SpareBlockBytes + capacity <= kSpareBlockBytes) {
                    event.Block.clear();
                    SpareBlocks.push_back(std::move(event.Block));
                    SpareBlockBytes += capacity;
                }
            }
            // Room among the waiting chunks (with this one's storage back for the next), or the
            // chunk done after an error.
            ToCaller.notify_all();
        }
    }

    void WriteLoop()
    {
        std::unique_lock<std::mutex> lock(Lock);
        for (;;) {
            ToWrite.wait(lock, [this] { return !Converted.empty() || ConverterStopped; });
            if (Converted.empty())
                return;
            TConverted out = std::move(Converted.front());
            Converted.pop_front();
            const bool failed = Error != nullptr;
            lock.unlock();
            std::exception_ptr error;
            if (!failed) {
                try {
                    WriteConverted(out);
                } catch (...) {
                    error = std::current_exception();
                }
            }
            lock.lock();
            SettleMarks();
            if (error && !Error)
                Error = error;
            const bool last = out.Last; // a chunk is done with its last part
            if (last)
                ++Done;
            Recycle(std::move(out));
            ToConvert.notify_one(); // room among the converted parts, or an error
            if (last || error)
                ToCaller.notify_all();
        }
    }

    // Under Lock.
    void Recycle(TConverted&& out)
    {
        // As many as can be under way at once (one converted, those waiting, one written).
        if (out.Capacity <= 8 * kChunkSize && SpareConverted.size() < kConvertedChunks + 2)
            SpareConverted.push_back(std::move(out));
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
    } catch (...) {
        if (FWorkName != FFileName)
            ::unlink(FWorkName.c_str());
        ReleaseName();
        throw;
    }
    FWriter->ConvertThread = std::thread([writer = FWriter.get()] { writer->ConvertLoop(); });
    try {
        FWriter->WriteThread = std::thread([writer = FWriter.get()] { writer->WriteLoop(); });
    } catch (...) {
        StopWriter();
        FWriter.reset();
        if (FWorkName != FFileName)
            ::unlink(FWorkName.c_str());
        ReleaseName();
        throw;
    }
    FChunk.reserve(kChunkSize + kChunkSize / 4);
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
    FChunk.append(utf8);
    if (FChunk.size() + FChunkTaken >= kChunkSize)
        Submit(false);
}

void TScriptFile::Take(std::string& block)
{
    if (block.size() < kTakenBlockSize) {
        Write(block);
        block.clear();
        return;
    }
    if (!FWriter)
        throw EStreamWriteError("The file " + FFileName + " is closed");
    // The block's storage goes to the writer whole; the formatting goes on in a spare one.
    TEvent& event = FChunkEvents.emplace_back();
    event.At = FChunk.size();
    event.Block.swap(block);
    // Counted by its storage, which is what the waiting chunks hold in memory.
    FChunkTaken += event.Block.capacity();
    if (!FSpareBlocks.empty()) {
        block.swap(FSpareBlocks.back());
        FSpareBlocks.pop_back();
    }
    if (FChunk.size() + FChunkTaken >= kChunkSize)
        Submit(false);
}

std::int64_t TScriptFile::Mark()
{
    TEvent& event = FChunkEvents.emplace_back();
    event.At = FChunk.size();
    event.Mark = ++FLastMark;
    return FLastMark;
}

void TScriptFile::Submit(bool sync)
{
    std::lock_guard<std::mutex> submitting(FSubmitLock);
    if (FForced) {
        FChunk.clear();
        FChunkEvents.clear();
        FChunkTaken = 0;
        return;
    }
    TWriter& writer = *FWriter;
    std::unique_lock<std::mutex> lock(writer.Lock);
    writer.ToCaller.wait(lock, [&] { return writer.WaitingBytes < kWaitingBytes || writer.Error; });
    if (writer.Error)
        std::rethrow_exception(writer.Error);
    TWriter::TChunk chunk;
    chunk.Bytes = FChunk.size() + FChunkTaken;
    chunk.Text = std::move(FChunk);
    chunk.Events = std::move(FChunkEvents);
    chunk.Sync = sync;
    FChunkEvents.clear();
    FChunkTaken = 0;
    writer.WaitingBytes += chunk.Bytes;
    writer.Waiting.push_back(std::move(chunk));
    ++writer.Submitted;
    if (FSpareBlocks.empty()) {
        FSpareBlocks.swap(writer.SpareBlocks);
        writer.SpareBlockBytes = 0;
    }
    if (!writer.Spare.empty()) {
        FChunk = std::move(writer.Spare.back());
        writer.Spare.pop_back();
    } else {
        FChunk = std::string();
        FChunk.reserve(kChunkSize + kChunkSize / 4);
    }
    writer.ToConvert.notify_one();
}

void TScriptFile::Sync()
{
    if (!FWriter)
        throw EStreamWriteError("The file " + FFileName + " is closed");
    Submit(true);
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
    WaitIdle();
    FChunk.clear();
    FChunkEvents.clear();
    FChunkTaken = 0;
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
    FWriter->ToConvert.notify_all();
    FWriter->ToWrite.notify_all();
    FWriter->ToCaller.notify_all();
    if (FWriter->ConvertThread.joinable())
        FWriter->ConvertThread.join();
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
    // The writer's threads never wait for the held-up thread: what was handed over reaches the
    // file, and the threads end.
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
    std::exception_ptr error;
    try {
        if (!FChunk.empty() || !FChunkEvents.empty())
            Submit(false);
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
