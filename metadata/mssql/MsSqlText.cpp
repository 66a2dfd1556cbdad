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

// Word boundaries of the keyword searches; a "." only where names are searched.
bool IsWordBoundary(char c, bool dotCounts)
{
    switch (c) {
    case '\t': case '\n': case '\r': case ' ': case '"': case '\'': case '(': case ')':
    case ',': case '-': case '/': case ';': case '[': case ']':
        return true;
    case '.':
        return dotCounts;
    }
    return false;
}

// What opens a quote or a comment in one kind of search.
struct TSqlQuoteRules {
    bool NamesQuoted;                // "..." and [...] are quotes too (else only '...')
    std::string_view LineCommentEnd; // what ends a "--" comment
};

constexpr TSqlQuoteRules kKeywordRules{true, "\n"};
constexpr TSqlQuoteRules kParenRules{true, "\r\n"};
constexpr TSqlQuoteRules kDefinitionRules{false, "\r\n"};

// Calls hit(i) at each position from `from` to `last` that stands outside quotes and comments;
// answers the first position where hit answers true, npos when none does.
template <typename Hit>
std::size_t ScanOutsideQuotes(std::string_view text, std::size_t from, std::size_t last,
                              const TSqlQuoteRules& rules, Hit hit)
{
    std::string_view close;
    for (std::size_t i = from; i <= last && i < text.size();) {
        if (!close.empty()) {
            if (text.substr(i, close.size()) == close) {
                i += close.size();
                close = {};
            } else {
                ++i;
            }
            continue;
        }
        const char c = text[i];
        const std::string_view two = text.substr(i, 2);
        if (c == '\'' || (rules.NamesQuoted && c == '"')) {
            close = text.substr(i, 1);
            ++i;
        } else if (rules.NamesQuoted && c == '[') {
            close = "]";
            ++i;
        } else if (two == "/*") {
            close = "*/";
            i += 2;
        } else if (two == "--") {
            close = rules.LineCommentEnd;
            i += 2;
        } else if (hit(i)) {
            return i;
        } else {
            ++i;
        }
    }
    return std::string_view::npos;
}

bool IsWholeWordAt(std::string_view text, std::size_t i, std::size_t length, bool dotCounts)
{
    return (i == 0 || IsWordBoundary(text[i - 1], dotCounts)) &&
           (i + length >= text.size() || IsWordBoundary(text[i + length], dotCounts));
}

} // namespace

std::size_t FindSqlKeyword(std::string_view text, std::string_view word, bool wholeWord, bool ignoreCase,
                           std::size_t from)
{
    if (word.empty() || word.size() > text.size())
        return std::string_view::npos;
    return ScanOutsideQuotes(text, from, text.size() - word.size(), kKeywordRules, [&](std::size_t i) {
        const std::string_view here = text.substr(i, word.size());
        const bool equal = ignoreCase ? SameTextAscii(here, word) : here == word;
        return equal && (!wholeWord || IsWholeWordAt(text, i, word.size(), false));
    });
}

std::size_t FindSqlWordOutsideStrings(std::string_view text, std::string_view word)
{
    if (word.empty() || word.size() > text.size())
        return std::string_view::npos;
    return ScanOutsideQuotes(text, 0, text.size() - word.size(), kDefinitionRules, [&](std::size_t i) {
        return text.substr(i, word.size()) == word && IsWholeWordAt(text, i, word.size(), true);
    });
}

std::size_t FindClosingParen(std::string_view text)
{
    int depth = 0;
    return ScanOutsideQuotes(text, 0, text.size(), kParenRules,
                             [&](std::size_t i) {
                                 if (text[i] == '(')
                                     ++depth;
                                 else if (text[i] == ')' && --depth <= 0)
                                     return true;
                                 return false;
                             });
}

} // namespace orvex
