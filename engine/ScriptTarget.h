#pragma once
// The script file of script mode: T-SQL as UTF-16LE without a byte-order mark, written through
// a large buffer. Text arrives as UTF-8 and is converted on the way out into one reused buffer.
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

// The script file: no byte-order mark.
class TScriptFile : public TUtf16TextFile {
public:
    using TUtf16TextFile::TUtf16TextFile;
};

} // namespace orvex
