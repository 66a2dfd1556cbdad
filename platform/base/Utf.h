#pragma once
// Text crosses the edges (ODBC wide calls, UTF-16 files, Qt) through these; inside it is UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvex {

// Appends the code point in UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

// Which UTF-8 sequences DecodeUtf8 takes as a code point.
enum class TUtf8Check {
    // Well-formed only: shortest form, no surrogates, at most U+10FFFF.
    Strict,
    // Any lead byte from 0xC0 up with enough continuation bytes, decoded by its bits; overlongs,
    // surrogates and values past U+10FFFF pass. Name comparison has always folded text this way.
    Lenient,
};

// One decode step at s[i] (i < s.size()). A sequence taken by `check` sets cp, moves i past it and
// answers true. Anything else (stray continuation, bad lead, truncated or broken sequence, or one
// the check refuses) sets cp to the first byte, moves i on by one byte and answers false.
inline bool DecodeUtf8(std::string_view s, std::size_t& i, char32_t& cp, TUtf8Check check = TUtf8Check::Strict)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    const std::size_t left = s.size() - i;
    const char32_t c = p[0];
    if (c < 0x80) {
        cp = c;
        ++i;
        return true;
    }
    const bool strict = check == TUtf8Check::Strict;
    auto cont = [p](std::size_t k) { return (p[k] & 0xC0) == 0x80; };
    // Lead bytes decide first, as the hot writers need: strict takes C2..DF, E0..EF and F0..F4.
    if (c < 0xE0) {
        if (c >= (strict ? 0xC2u : 0xC0u) && left >= 2 && cont(1)) {
            cp = ((c & 0x1F) << 6) | (p[1] & 0x3F);
            i += 2;
            return true;
        }
    } else if (c < 0xF0) {
        if (left >= 3 && cont(1) && cont(2)) {
            const char32_t v = ((c & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3F);
            if (!strict || (v >= 0x800 && (v < 0xD800 || v > 0xDFFF))) {
                cp = v;
                i += 3;
                return true;
            }
        }
    } else if (c <= (strict ? 0xF4u : 0xFFu)) {
        if (left >= 4 && cont(1) && cont(2) && cont(3)) {
            const char32_t v = ((c & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) |
                               (p[3] & 0x3F);
            if (!strict || (v >= 0x10000 && v <= 0x10FFFF)) {
                cp = v;
                i += 4;
                return true;
            }
        }
    }
    cp = c;
    ++i;
    return false;
}

// Ill-formed input is replaced by U+FFFD, never dropped silently.
std::u16string Utf8ToUtf16(std::string_view text);
// The same into out, whose storage is reused.
void Utf8ToUtf16(std::string_view text, std::u16string& out);
std::string Utf16ToUtf8(std::u16string_view text);
// Appends the UTF-8 of UTF-16 text to out (lone surrogates become U+FFFD).
void AppendUtf16AsUtf8(std::u16string_view text, std::string& out);
// Appends the UTF-16LE bytes of UTF-8 text to out; ill-formed input becomes U+FFFD.
void AppendUtf16LE(std::string_view utf8, std::string& out);
// The same into a buffer of at least twice the input's size; answers the bytes written.
std::size_t ConvertUtf16LE(std::string_view utf8, char* out);

// ASCII-only case helpers (identifiers, keywords, attribute names).
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b);
// Whether every byte of text is ASCII.
bool IsAsciiText(std::string_view text);
// The text without leading and trailing blanks (spaces and tabs).
std::string_view TrimBlanks(std::string_view text);

} // namespace orvex
