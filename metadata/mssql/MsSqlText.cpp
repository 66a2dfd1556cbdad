#include "metadata/mssql/MsSqlText.h"

#include "platform/base/Utf.h"

namespace orvex {

std::string StripSqlComments(std::string_view text)
{
    std::string s(text);
    std::size_t i = 0;
    char close = 0;
    while (i < s.size()) {
        char c = s[i];
        if (close) {
            if (c == close)
                close = 0;
            ++i;
            continue;
        }
        if (c == '\'' || c == '"') {
            close = c;
            ++i;
        } else if (c == '[') {
            close = ']';
            ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            // Searched after the opening pair, so "/*/" does not close itself.
            std::size_t end = s.find("*/", i + 2);
            s.erase(i, end == std::string::npos ? std::string::npos : end + 2 - i);
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            std::size_t lf = s.find('\n', i);
            if (lf == std::string::npos) {
                s.erase(i);
                continue;
            }
            std::size_t eol = (lf > i && s[lf - 1] == '\r') ? lf - 1 : lf;   // start of the line break
            // A comment that fills its line goes with the line break; one at the very start of
            // the text keeps it.
            bool wholeLine = i >= 2 && s[i - 1] == '\n';
            s.erase(i, (wholeLine ? lf + 1 : eol) - i);
        } else {
            ++i;
        }
    }
    return s;
}

namespace {

bool IsKeywordBoundary(char c)
{
    switch (c) {
    case '\t': case '\n': case '\r': case ' ': case '"': case '\'': case '(': case ')':
    case ',': case '-': case '/': case ';': case '[': case ']':
        return true;
    }
    return false;
}

} // namespace

std::size_t FindSqlKeyword(std::string_view text, std::string_view word, bool wholeWord, bool ignoreCase)
{
    if (word.empty() || word.size() > text.size())
        return std::string_view::npos;
    std::string_view close;
    const std::size_t last = text.size() - word.size();
    for (std::size_t i = 0; i <= last;) {
        if (!close.empty()) {
            if (text.substr(i, close.size()) == close) {
                i += close.size();
                close = {};
            } else {
                ++i;
            }
            continue;
        }
        char c = text[i];
        std::string_view two = text.substr(i, 2);
        if (c == '\'' || c == '"') {
            close = text.substr(i, 1);
            ++i;
            continue;
        }
        if (c == '[') {
            close = "]";
            ++i;
            continue;
        }
        if (two == "/*") {
            close = "*/";
            i += 2;
            continue;
        }
        if (two == "--") {
            close = "\n";
            i += 2;
            continue;
        }
        std::string_view here = text.substr(i, word.size());
        bool equal = ignoreCase ? SameTextAscii(here, word) : here == word;
        if (equal && (!wholeWord || ((i == 0 || IsKeywordBoundary(text[i - 1])) &&
                                     (i + word.size() >= text.size() || IsKeywordBoundary(text[i + word.size()])))))
            return i;
        ++i;
    }
    return std::string_view::npos;
}

} // namespace orvex
