/*
 * Converts text to and from its stored form in one pass each, copying unchanged runs whole and
 * swapping only the characters or entities between them.
 */
#include "framework/XMLFunx.h"

#include "framework/StringBuilder.h"

#include <string_view>

namespace orvex {

std::string EscapeXMLText(const std::string& text)
{
    std::size_t runStart = 0;
    bool replaced = false;
    TStringBuilder sb(text.size() + 256);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* replacement = nullptr;
        switch (text[i]) {
        case '&': replacement = "&amp;"; break;
        case '>': replacement = "&gt;"; break;
        case '<': replacement = "&lt;"; break;
        default: continue;
        }
        // Copies the run before the special character, then its escape. For "a<b" the hit is at i
        // = 1: "a" and "&lt;" are appended, runStart becomes 2, and the tail "b" is added after
        // the loop.
        sb.Append(std::string_view(text).substr(runStart, i - runStart));
        sb.Append(replacement);
        runStart = i + 1;
        replaced = true;
    }
    if (!replaced) return text;
    sb.Append(std::string_view(text).substr(runStart));
    return sb.AsString();
}

std::string UnescapeXMLText(const std::string& text)
{
    static constexpr struct {
        std::string_view entity;
        char ch;
    } entities[] = {{"&amp;", '&'}, {"&gt;", '>'}, {"&lt;", '<'}};
    std::string_view t(text);
    TStringBuilder sb(static_cast<std::size_t>(text.size() * 1.2) + 1);
    std::size_t runStart = 0, i = 0;
    while (i < t.size()) {
        if (t[i] == '&') {
            bool matched = false;
            for (const auto& e : entities) {
                if (t.substr(i, e.entity.size()) == e.entity) {
                    sb.Append(t.substr(runStart, i - runStart));
                    sb.Append(e.ch);
                    // Scanning resumes behind the entity, so a decoded "&" cannot begin another
                    // one: "&amp;lt;" gives "&lt;", which is the text that escaping had turned
                    // into it.
                    i += e.entity.size();
                    runStart = i;
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
        }
        ++i;
    }
    sb.Append(t.substr(runStart));
    return sb.AsString();
}

} // namespace orvex
