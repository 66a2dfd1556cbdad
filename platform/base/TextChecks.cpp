#include "platform/base/TextChecks.h"

#include "platform/base/Utf.h"

#include <cstdio>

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

} // namespace orvex
