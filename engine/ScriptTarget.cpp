#include "engine/ScriptTarget.h"

#include "engine/BufferedStream.h"

#include <algorithm>
#include <cstring>

namespace orvex {

namespace {

inline char* PutUnit(char* p, std::uint32_t unit)
{
    p[0] = static_cast<char>(unit & 0xFF);
    p[1] = static_cast<char>(unit >> 8);
    return p + 2;
}

inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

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
        std::uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c >= 0xC2 && c <= 0xDF) {
            if (i + 1 < n && IsContinuation(s[i + 1])) {
                cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
                len = 2;
            }
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (i + 2 < n && IsContinuation(s[i + 1]) && IsContinuation(s[i + 2])) {
                const std::uint32_t v = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
                if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
                    cp = v;
                    len = 3;
                }
            }
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (i + 3 < n && IsContinuation(s[i + 1]) && IsContinuation(s[i + 2]) && IsContinuation(s[i + 3])) {
                const std::uint32_t v = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) |
                                        ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
                if (v >= 0x10000 && v <= 0x10FFFF) {
                    cp = v;
                    len = 4;
                }
            }
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            p = PutUnit(p, 0xD800 + (cp >> 10));
            p = PutUnit(p, 0xDC00 + (cp & 0x3FF));
        } else {
            p = PutUnit(p, cp);
        }
        i += len;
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
      FStream(std::make_unique<TQuickFileStream>(fileName, TQuickFileStream::fmCreate))
{
}

TUtf16TextFile::~TUtf16TextFile() = default;

void TUtf16TextFile::Write(std::string_view utf8)
{
    if (utf8.empty())
        return;
    const std::size_t need = 2 * utf8.size();
    if (need > FCapacity) {
        FCapacity = std::max(need, FCapacity * 2);
        FBuffer = std::make_unique_for_overwrite<char[]>(FCapacity);
    }
    WriteBytes(FBuffer.get(), ConvertUtf16LE(utf8, FBuffer.get()));
    // A huge block must not keep its memory for the rest of the run.
    if (FCapacity > 16 * 1024 * 1024) {
        FBuffer.reset();
        FCapacity = 0;
    }
}

void TUtf16TextFile::WriteBytes(const char* bytes, std::size_t size)
{
    if (!FStream)
        throw EStreamWriteError("The file " + FFileName + " is closed");
    FStream->WriteBuffer(bytes, static_cast<std::int64_t>(size));
    FBytesWritten += static_cast<std::int64_t>(size);
}

void TUtf16TextFile::Close()
{
    if (!FStream)
        return;
    auto stream = std::move(FStream);
    stream->Close();
}

} // namespace orvex
