#pragma once
// Streams of the import engine: a file stream with a large write buffer for the script file and
// the SQL statement log, and a memory stream that grows in 8 KiB steps for one block of INSERT
// statements. Both answer the read, write, seek and set-size operations of TStream.
#include "platform/base/Exception.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orvex {

ORVEX_EXCEPTION(EStreamError, Exception);
ORVEX_EXCEPTION(EStreamCreateError, EStreamError);
ORVEX_EXCEPTION(EStreamOpenError, EStreamError);
ORVEX_EXCEPTION(EStreamWriteError, EStreamError);
ORVEX_EXCEPTION(EStreamReadError, EStreamError);
ORVEX_EXCEPTION(EStreamMemoryError, EStreamError);

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// Byte stream with a position.
class TStream {
public:
    virtual ~TStream() = default;
    // Answer the bytes moved; fewer than asked only at the end of the data.
    virtual std::int64_t Read(void* data, std::int64_t count) = 0;
    virtual std::int64_t Write(const void* data, std::int64_t count) = 0;
    // Answers the new position.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
    virtual void SetSize(std::int64_t size) = 0;

    std::int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(std::int64_t position) { Seek(position, soBeginning); }
    // The size; the position is kept.
    std::int64_t Size();
    // All or an error.
    void ReadBuffer(void* data, std::int64_t count);
    void WriteBuffer(const void* data, std::int64_t count);
    void WriteText(const std::string& bytes) { WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size())); }
    // UTF-16LE code units, as the engine's text files hold them.
    void WriteText(const std::u16string& text);
};

class TQuickFileStream : public TStream {
public:
    // Creates the file anew (an existing one is replaced) for reading and writing.
    static constexpr int fmCreate = 0xFFFF;
    // Other modes open an existing file: the low two bits choose read (0), write (1) or both (2).
    static constexpr int fmOpenRead = 0;
    static constexpr int fmOpenWrite = 1;
    static constexpr int fmOpenReadWrite = 2;
    static constexpr std::size_t DefaultBufferSize = 2 * 1024 * 1024;

    // Mode -1 is taken as fmCreate (the value is a 16-bit one).
    TQuickFileStream(const std::string& fileName, int mode, std::size_t bufferSize = DefaultBufferSize);
    // Writes what waits; errors cannot leave a destructor, so call Close to see them.
    ~TQuickFileStream() override;
    TQuickFileStream(const TQuickFileStream&) = delete;
    TQuickFileStream& operator=(const TQuickFileStream&) = delete;

    std::int64_t Read(void* data, std::int64_t count) override;
    std::int64_t Write(const void* data, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t size) override;

    // Writes the waiting bytes; raises EStreamWriteError "Unable to write to "%s". %s".
    void Flush();
    // Flush and close; the stream is unusable afterwards.
    void Close();
    const std::string& FileName() const { return FFileName; }
    std::size_t BufferSize() const { return FBufferSize; }
    std::size_t WaitingBytes() const { return FWaiting; }
    // Bytes the system accepted so far (a write that failed half-way counts what it wrote).
    std::int64_t BytesStored() const { return FStored; }
    // Forgets the bytes waiting in the buffer (after a write error, before closing).
    void DiscardWaiting() { FWaiting = 0; }
    // For a large file written once, in order: its bytes are handed to the disk in steps of
    // `step` as they come, and once on the disk, dropped from the system's cache. The cache so
    // stays flat, and its pages are reused while they are hot (taking fresh pages for every
    // byte costs several times the CPU on some systems). A thread of the stream's own does it,
    // so writing goes on meanwhile; a write waits only when the disk falls a few steps behind.
    // A hint only, for regular files: it ends by itself where the system does not take it.
    // 0 ends it.
    void WriteBehind(std::size_t step);

private:
    void ResetReadWindow();
    void WriteDirect(const char* data, std::size_t count);
    void CheckOpen() const;

    int FHandle = -1;
    std::string FFileName;
    std::unique_ptr<char[]> FBuffer;
    std::size_t FBufferSize = 0;
    std::size_t FWaiting = 0;   // bytes in the buffer waiting to be written
    std::int64_t FStored = 0;
    std::size_t FReadAvail = 0; // read window: bytes in the buffer ...
    std::size_t FReadPos = 0;   // ... and how many of them were delivered
    struct TBehind;
    std::unique_ptr<TBehind> FBehind; // the write-behind thread, while it runs
    void WriteBehindStep();
    void StopBehind();
};

class TQuickMemoryStream : public TStream {
public:
    static constexpr std::int64_t MemoryDelta = 8192;

    TQuickMemoryStream() = default;
    ~TQuickMemoryStream() override;
    TQuickMemoryStream(const TQuickMemoryStream&) = delete;
    TQuickMemoryStream& operator=(const TQuickMemoryStream&) = delete;

    std::int64_t Read(void* data, std::int64_t count) override;
    std::int64_t Write(const void* data, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t size) override;
    void Clear();

    const char* Memory() const { return FMemory; }
    std::int64_t DataSize() const { return FSize; }
    std::int64_t Capacity() const { return FCapacity; }

private:
    void SetCapacity(std::int64_t capacity);

    char* FMemory = nullptr;
    std::int64_t FSize = 0;
    std::int64_t FPosition = 0;
    std::int64_t FCapacity = 0;
};

} // namespace orvex
