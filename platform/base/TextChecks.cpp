#include "platform/base/TextChecks.h"

#include "platform/base/Cores.h"
#include "platform/base/Utf.h"
#include "platform/base/Utf8CheckWide.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvex {

std::size_t FindInvalidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t at = i;
        char32_t cp = 0;
        if (!DecodeUtf8(text, i, cp))
            return at;
    }
    return std::string_view::npos;
}

namespace {
bool IsControlCodePoint(char32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}
} // namespace

std::size_t FindControlChar(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t at = i;
        char32_t cp = 0;
        if (DecodeUtf8(text, i, cp) && IsControlCodePoint(cp))
            return at;
    }
    return std::string_view::npos;
}

std::string ShowControlChars(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t at = i;
        char32_t cp = 0;
        if (!DecodeUtf8(text, i, cp) || !IsControlCodePoint(cp)) {
            out.append(text.substr(at, i - at));
            continue;
        }
        char buf[16];
        switch (cp) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            std::snprintf(buf, sizeof buf, cp < 0x80 ? "\\x%02X" : "\\u{%04X}", static_cast<unsigned>(cp));
            out += buf;
        }
    }
    return out;
}

bool IsWellFormedUtf8(std::string_view text)
{
    constexpr std::size_t kWideFrom = 64;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    char32_t cp;
    auto ascii8 = [s](std::size_t at) {
        std::uint64_t word;
        std::memcpy(&word, s + at, 8);
        return (word & 0x8080808080808080u) == 0;
    };
    while (i < n) {
        // Runs of ASCII sixteen bytes a step; the letters between them one at a time.
#if defined(__SSE2__)
        while (i + 16 <= n && _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))) == 0)
            i += 16;
#endif
        // Most texts are short: eight bytes a step, and the last eight bytes at once.
        while (i + 8 <= n && ascii8(i))
            i += 8;
        if (n >= 8 && n - i < 8 && ascii8(n - 8))
            return true;
        // Text beyond ASCII all through (other scripts): the rest is checked thirty-two bytes a
        // step where the processor can (i follows ASCII here: a character starts at it).
        if (n - i >= kWideFrom && CpuHasAvx2())
            return IsWellFormedUtf8Wide(text.substr(i));
        while (i < n) {
            if (s[i] < 0x80) {
                ++i;
#if defined(__SSE2__)
                if ((i & 15) == 0)
                    break; // look for a run again
#endif
                continue;
            }
            // The two- and three-byte forms checked here; the rest (and every fault) by the decoder.
            const unsigned char c = s[i];
            if (c >= 0xC2 && c < 0xE0 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
                i += 2;
                continue;
            }
            if (c >= 0xE0 && c < 0xF0 && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
                const unsigned v = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
                if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
                    i += 3;
                    continue;
                }
            }
            if (!DecodeUtf8(text, i, cp))
                return false;
        }
    }
    return true;
}

} // namespace orvex
