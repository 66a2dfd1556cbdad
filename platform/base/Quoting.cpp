/*
 * Writes and reads text enclosed between two characters, where only the closing one is doubled
 * inside. The writers share AppendDoubled; IsEnclosedDoubled runs the reader and checks where it
 * stopped.
 */
#include "platform/base/Quoting.h"

namespace orvex {

namespace {
void AppendDoubled(std::string& out, std::string_view text, char c)
{
    for (char ch : text) {
        out += ch;
        if (ch == c)
            out += c;
    }
}
} // namespace

std::string DoubleChar(std::string_view text, char c)
{
    std::string out;
    out.reserve(text.size() + 2);
    AppendDoubled(out, text, c);
    return out;
}

std::string EncloseDoubled(std::string_view text, char open, char close)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += open;
    AppendDoubled(out, text, close);
    out += close;
    return out;
}

bool ReadEnclosedDoubled(std::string_view text, std::size_t& pos, char close, std::string& value)
{
    value.clear();
    const std::size_t n = text.size();
    while (pos < n) {
        if (text[pos] == close) {
            // Looked at before the end is accepted: in "a]]b]" the first ] has a twin and gives
            // one ], the last has none and ends the value.
            if (pos + 1 < n && text[pos + 1] == close) {
                value += close;
                pos += 2;
                continue;
            }
            ++pos;
            return true;
        }
        value += text[pos++];
    }
    return false;
}

bool IsEnclosedDoubled(std::string_view text, char open, char close)
{
    if (text.size() < 2 || text.front() != open)
        return false;
    std::size_t pos = 1;
    std::string value;
    // For "[a]b]" the reader succeeds but stops at pos 3 of 5, so the answer is false.
    return ReadEnclosedDoubled(text, pos, close, value) && pos == text.size();
}

} // namespace orvex
