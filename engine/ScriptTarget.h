#pragma once
// Text files of the engine: T-SQL as UTF-16LE written through a 2 MiB buffer. Text arrives as
// UTF-8 and is converted on the way out. The script file of script mode (no byte-order mark)
// converts and writes on a thread of its own, so reading the source and writing the script
// overlap; it never calls back into the engine.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvex {

class TQuickFileStream;

// Appends the UTF-16LE bytes of UTF-8 text to out; ill-formed input becomes U+FFFD.
void AppendUtf16LE(std::string_view utf8, std::string& out);
// The same into a buffer of at least twice the input's size; answers the bytes written.
std::size_t ConvertUtf16LE(std::string_view utf8, char* out);

// A text file of UTF-16LE created anew.
class TUtf16TextFile {
public:
    // Raises EStreamCreateError naming the file when it cannot be created.
    explicit TUtf16TextFile(const std::string& fileName);
    virtual ~TUtf16TextFile();
    TUtf16TextFile(const TUtf16TextFile&) = delete;
    TUtf16TextFile& operator=(const TUtf16TextFile&) = delete;

    void Write(std::string_view utf8);
    // Writes what waits and closes; raises on a write error.
    void Close();
    const std::string& FileName() const { return FFileName; }
    std::int64_t BytesWritten() const { return FBytesWritten; }

protected:
    void WriteBytes(const char* bytes, std::size_t size);

private:
    static constexpr std::size_t kBufferSize = 2 * 1024 * 1024;
    void FlushBuffer();
    void CheckOpen() const;

    std::string FFileName;
    std::unique_ptr<TQuickFileStream> FStream;
    std::unique_ptr<char[]> FBuffer; // converted text waiting for the file
    std::size_t FUsed = 0;
    std::int64_t FBytesWritten = 0;
};

// The script file: no byte-order mark. Pieces are collected into chunks that a writer thread
// converts and writes in order; at most a few chunks wait, so memory stays bounded. A write error
// of the thread is raised by the next Write or by Close.
class TScriptFile {
public:
    // Creates the file now (EStreamCreateError naming it when that fails).
    explicit TScriptFile(const std::string& fileName);
    ~TScriptFile();
    TScriptFile(const TScriptFile&) = delete;
    TScriptFile& operator=(const TScriptFile&) = delete;

    void Write(std::string_view utf8);
    // Writes what waits and closes; raises on a write error.
    void Close();
    const std::string& FileName() const { return FFileName; }

private:
    struct TWriter;
    void Submit();
    void StopWriter();

    std::string FFileName;
    std::unique_ptr<TWriter> FWriter;
    std::string FChunk;
};

} // namespace orvex
