#include "engine/ScriptTarget.h"

#include "engine/BufferedStream.h"
#include "platform/base/Utf.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace orvex {

namespace {

inline char* PutUnit(char* p, std::uint32_t unit)
{
    p[0] = static_cast<char>(unit & 0xFF);
    p[1] = static_cast<char>(unit >> 8);
    return p + 2;
}

} // namespace

std::size_t ConvertUtf16LE(std::string_view utf8, char* out)
{
    char* p = out;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        // Runs of ASCII, eight bytes at a time: the common case of SQL text.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            if (word & 0x8080808080808080ull)
                break;
            for (int k = 0; k < 8; ++k) {
                p[2 * k] = static_cast<char>(s[i + k]);
                p[2 * k + 1] = 0;
            }
            p += 16;
            i += 8;
        }
        if (i >= n)
            break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            p[0] = static_cast<char>(c);
            p[1] = 0;
            p += 2;
            ++i;
            continue;
        }
        char32_t cp;
        if (!DecodeUtf8(utf8, i, cp))
            cp = 0xFFFD;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            p = PutUnit(p, 0xD800 + (cp >> 10));
            p = PutUnit(p, 0xDC00 + (cp & 0x3FF));
        } else {
            p = PutUnit(p, cp);
        }
    }
    return static_cast<std::size_t>(p - out);
}

void AppendUtf16LE(std::string_view utf8, std::string& out)
{
    // At most one UTF-16 unit (two bytes) per input byte; shrink to what was written.
    const std::size_t at = out.size();
    out.resize(at + 2 * utf8.size());
    out.resize(at + ConvertUtf16LE(utf8, out.data() + at));
}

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

void TUtf16TextFile::Close()
{
    if (!FStream)
        return;
    try {
        FlushBuffer();
    } catch (...) {
        FStream.reset();
        throw;
    }
    auto stream = std::move(FStream);
    stream->Close();
}

// ---- the script file ------------------------------------------------------------------------

namespace {
constexpr std::size_t kChunkSize = 1024 * 1024; // UTF-8 bytes handed over at once
constexpr std::size_t kWaitingChunks = 2;       // chunks that may wait for the writer
} // namespace

struct TScriptFile::TWriter {
    explicit TWriter(const std::string& fileName) : File(fileName) {}

    TUtf16TextFile File;
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<std::string> Waiting;
    std::vector<std::string> Spare;
    bool Closing = false;
    std::exception_ptr Error;
    std::thread Thread;

    void Loop()
    {
        std::unique_lock<std::mutex> lock(Lock);
        for (;;) {
            Changed.wait(lock, [this] { return !Waiting.empty() || Closing; });
            if (Waiting.empty())
                return;
            std::string chunk = std::move(Waiting.front());
            Waiting.pop_front();
            const bool failed = Error != nullptr;
            lock.unlock();
            std::exception_ptr error;
            if (!failed) {
                try {
                    File.Write(chunk);
                } catch (...) {
                    error = std::current_exception();
                }
            }
            chunk.clear();
            lock.lock();
            if (error)
                Error = error;
            if (chunk.capacity() <= 4 * kChunkSize)
                Spare.push_back(std::move(chunk));
            Changed.notify_all();
        }
    }
};

TScriptFile::TScriptFile(const std::string& fileName)
    : FFileName(fileName), FWriter(std::make_unique<TWriter>(fileName))
{
    FWriter->Thread = std::thread([writer = FWriter.get()] { writer->Loop(); });
    FChunk.reserve(kChunkSize + kChunkSize / 4);
}

TScriptFile::~TScriptFile()
{
    if (!FWriter)
        return;
    StopWriter();
    try {
        FWriter->File.Close();
    } catch (...) {
        // Errors cannot leave a destructor: Close reports them.
    }
}

void TScriptFile::Write(std::string_view utf8)
{
    if (!FWriter)
        throw EStreamWriteError("The file " + FFileName + " is closed");
    FChunk.append(utf8);
    if (FChunk.size() >= kChunkSize)
        Submit();
}

void TScriptFile::Submit()
{
    TWriter& writer = *FWriter;
    std::unique_lock<std::mutex> lock(writer.Lock);
    writer.Changed.wait(lock, [&] { return writer.Waiting.size() < kWaitingChunks || writer.Error; });
    if (writer.Error)
        std::rethrow_exception(writer.Error);
    writer.Waiting.push_back(std::move(FChunk));
    if (!writer.Spare.empty()) {
        FChunk = std::move(writer.Spare.back());
        writer.Spare.pop_back();
    } else {
        FChunk = std::string();
        FChunk.reserve(kChunkSize + kChunkSize / 4);
    }
    writer.Changed.notify_all();
}

void TScriptFile::StopWriter()
{
    {
        std::lock_guard<std::mutex> lock(FWriter->Lock);
        FWriter->Closing = true;
    }
    FWriter->Changed.notify_all();
    if (FWriter->Thread.joinable())
        FWriter->Thread.join();
}

void TScriptFile::Close()
{
    if (!FWriter)
        return;
    std::exception_ptr error;
    try {
        if (!FChunk.empty())
            Submit();
    } catch (...) {
        error = std::current_exception();
    }
    StopWriter();
    auto writer = std::move(FWriter);
    if (!error)
        error = writer->Error;
    if (error) {
        try {
            writer->File.Close();
        } catch (...) {
        }
        std::rethrow_exception(error);
    }
    writer->File.Close();
}

} // namespace orvex
