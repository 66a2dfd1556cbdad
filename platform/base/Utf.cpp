#include "platform/base/Utf.h"

#include "platform/base/Cores.h"
#include "platform/base/Utf16ConvertWide.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orvex {

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

inline char* PutUnit(char* p, std::uint32_t unit)
{
    p[0] = static_cast<char>(unit & 0xFF);
    p[1] = static_cast<char>(unit >> 8);
    return p + 2;
}

} // namespace

namespace {

#if defined(__SSE2__)
// Whether the sixteen bytes at s are all ASCII.
inline bool Ascii16(const unsigned char* s)
{
    return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))) == 0;
}
#endif

} // namespace

#if defined(__x86_64__)
namespace {
// Thirty-two ASCII bytes a step on processors that have AVX2 (the build itself assumes SSE2
// only). Answers the bytes done: it stops before the first block that holds a non-ASCII byte.
__attribute__((target("avx2"))) std::size_t WidenAsciiWide(const unsigned char* s, std::size_t n, char* p)
{
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32, p += 64) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        if (_mm256_movemask_epi8(bytes) != 0)
            break;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1)));
    }
    return i;
}
} // namespace
#endif

namespace {

#if defined(__SSE2__)
// Texts of 4-15 bytes all ASCII (a row of a few numbers, a short name): widened in two
// overlapping halves loaded at the text's start and end, each store inside the 2n bytes of
// output (units written twice get the same value). Answers false, having written nothing, for
// any other text: it goes the general way.
inline bool WidenShortAscii(const unsigned char* s, std::size_t n, char* p)
{
    const __m128i zero = _mm_setzero_si128();
    if (n >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, s, 8);
        std::memcpy(&tail, s + n - 8, 8);
        if ((head | tail) & 0x8080808080808080ull)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(head)), zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * (n - 8)),
                         _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(tail)), zero));
        return true;
    }
    if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, s, 4);
        std::memcpy(&tail, s + n - 4, 4);
        if ((head | tail) & 0x80808080u)
            return false;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(head)), zero));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 2 * (n - 4)),
                         _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(tail)), zero));
        return true;
    }
    return false;
}
#endif

} // namespace

std::size_t ConvertUtf16LE(std::string_view utf8, char* out)
{
#if defined(__x86_64__)
    // Text left after a letter beyond ASCII that goes to the wide steps.
    constexpr std::size_t kWideFrom = 32;
#endif
    char* p = out;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    if (n < 16 && WidenShortAscii(s, n, out))
        return 2 * n;
#endif
#if defined(__x86_64__)
    const bool wide = CpuHasAvx2();
#endif
    while (i < n) {
        // Runs of ASCII, the common case of SQL text: sixteen bytes at a time widened with
        // zero bytes interleaved, then eight at a time.
#if defined(__x86_64__)
        if (wide && i + 32 <= n) {
            const std::size_t done = WidenAsciiWide(s + i, n - i, p);
            i += done;
            p += 2 * done;
        }
#endif
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        while (i + 16 <= n) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const int high = _mm_movemask_epi8(bytes);
            // All sixteen are widened (the output has room for them: two bytes for each input
            // byte left); of a block with a non-ASCII byte only the ASCII ones before it count,
            // and what follows them is written over.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_unpackhi_epi8(bytes, zero));
            if (high != 0) {
                const int ascii = __builtin_ctz(static_cast<unsigned>(high));
                p += 2 * ascii;
                i += static_cast<std::size_t>(ascii);
                break;
            }
            p += 32;
            i += 16;
        }
        // Fewer than sixteen left, all ASCII with the bytes before them: the last sixteen are
        // widened at once (those already written again, to the same units), as short texts end.
        if (i < n && i + 16 > n && n >= 16 && Ascii16(s + n - 16)) {
            char* q = p - 2 * (i - (n - 16));
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16), _mm_unpackhi_epi8(bytes, zero));
            p += 2 * (n - i);
            i = n;
            break;
        }
#endif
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
        // Text with non-ASCII letters all through (accented words, other scripts) one character
        // at a time, the two- and three-byte forms decoded here, until a long ASCII run again.
        while (i < n) {
            const unsigned char c = s[i];
            if (c < 0x80) {
#if defined(__SSE2__)
                // Two ASCII bytes or more: those up to the next letter beyond ASCII widened at
                // once (the output has room for sixteen: two bytes for each input byte left); a
                // run of sixteen goes back to the steps above. One alone (a space between words
                // of other scripts) is cheaper on its own.
                if (i + 16 <= n && s[i + 1] < 0x80) {
                    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
                    const int high = _mm_movemask_epi8(bytes);
                    if (high == 0)
                        break;
                    const __m128i zero = _mm_setzero_si128();
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi8(bytes, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_unpackhi_epi8(bytes, zero));
                    const int ascii = __builtin_ctz(static_cast<unsigned>(high));
                    p += 2 * ascii;
                    i += static_cast<std::size_t>(ascii);
                    continue;
                }
                if (i + 16 > n && n >= 16 && Ascii16(s + n - 16))
                    break;
#endif
                p[0] = static_cast<char>(c);
                p[1] = 0;
                p += 2;
                ++i;
                continue;
            }
#if defined(__x86_64__)
            // Letters beyond ASCII with a few steps of text left: the rest sixteen bytes a step.
            if (wide && n - i >= kWideFrom)
                return static_cast<std::size_t>(p - out) + ConvertUtf16LEWide(utf8.substr(i), p);
#endif
            if (c >= 0xC2 && c < 0xE0 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
                p = PutUnit(p, ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu));
                i += 2;
                continue;
            }
            if (c >= 0xE0 && c < 0xF0 && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
                const std::uint32_t v = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
                if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
                    p = PutUnit(p, v);
                    i += 3;
                    continue;
                }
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

std::u16string Utf8ToUtf16(std::string_view s)
{
    std::u16string out;
    Utf8ToUtf16(s, out);
    return out;
}

void Utf8ToUtf16(std::string_view s, std::u16string& out)
{
    // At most one unit per input byte. char16_t holds UTF-16LE bytes on a little-endian machine,
    // so the byte converter writes the string's own storage.
    out.resize(s.size());
    if constexpr (std::endian::native == std::endian::little) {
        out.resize(ConvertUtf16LE(s, reinterpret_cast<char*>(out.data())) / 2);
        return;
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        if (!DecodeUtf8(s, i, cp))
            cp = 0xFFFD;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out[at++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            out[at++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out[at++] = static_cast<char16_t>(cp);
        }
    }
    out.resize(at);
}

std::string Utf16ToUtf8(std::u16string_view s)
{
    std::string out;
    AppendUtf16AsUtf8(s, out);
    return out;
}

void AppendUtf16AsUtf8(std::u16string_view s, std::string& out)
{
    // At most three bytes per unit (a surrogate pair, two units, gives four).
    const std::size_t at = out.size();
    out.resize(at + 3 * s.size());
    char* p = out.data() + at;
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        // Runs of ASCII, the common case of SQL text, a unit to a byte: eight at a time narrowed
        // together, then one by one.
#if defined(__SSE2__)
        while (i + 8 <= n) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                                  _mm_setzero_si128())) != 0xFFFF)
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(units, units));
            p += 8;
            i += 8;
        }
#endif
        while (i < n && s[i] < 0x80)
            *p++ = static_cast<char>(s[i++]);
        if (i == n)
            break;
        char32_t cp = s[i++];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF)
                cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i++] - 0xDC00);
            else
                cp = 0xFFFD;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x800) {
            *p++ = static_cast<char>(0xC0 | (cp >> 6));
        } else {
            if (cp < 0x10000) {
                *p++ = static_cast<char>(0xE0 | (cp >> 12));
            } else {
                *p++ = static_cast<char>(0xF0 | (cp >> 18));
                *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            }
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        }
        *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
}

std::string AsciiUpper(std::string_view text)
{
    std::string r(text);
    for (auto& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

std::string AsciiLower(std::string_view text)
{
    std::string r(text);
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return r;
}

bool IsAsciiText(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool SameTextAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace orvex
