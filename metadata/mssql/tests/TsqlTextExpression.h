#pragma once
// Test-side reader of T-SQL string expressions, written from the server's documented rules
// apart from the code that writes them.
#include <optional>
#include <regex>
#include <string>

namespace orvex::testing {

// Lines the command-line tool reads as its own: GO (with a count), ":" commands, "!!", EXIT,
// QUIT, RESET, ED, ON ERROR; blanks before them are allowed.
inline bool LineIsToolCommand(const std::string& line)
{
    static const std::regex command(R"(^[ \t]*(go([ \t]+[0-9]+)?[ \t]*(--.*)?$|:|!!|(exit|quit|reset|ed)\b|on[ \t]+error\b))",
                                    std::regex::icase);
    return std::regex_search(line, command);
}

// The text a T-SQL string expression (N'...' pieces, NCHAR(n), "+", CAST(... AS nvarchar(max)))
// stands for, as the server reads it: quotes undoubled, a backslash that ends a line dropped with
// the line break. Empty optional when the expression is of another form.
inline std::optional<std::string> ReadTextExpression(const std::string& s)
{
    std::string out;
    std::size_t i = 0;
    auto skip = [&](const std::string& word) {
        if (s.compare(i, word.size(), word) != 0)
            return false;
        i += word.size();
        return true;
    };
    const bool cast = skip("CAST(");
    for (bool first = true; first || skip("+"); first = false) {
        if (skip("NCHAR(")) {
            const std::size_t end = s.find(')', i);
            if (end == std::string::npos)
                return std::nullopt;
            out += static_cast<char>(std::stoi(s.substr(i, end - i)));
            i = end + 1;
            continue;
        }
        if (!skip("N'"))
            return std::nullopt;
        for (;; ++i) {
            if (i >= s.size())
                return std::nullopt;
            if (s[i] == '\'' && s.compare(i, 2, "''") == 0) {
                out += '\'';
                ++i;
            } else if (s[i] == '\'') {
                ++i;
                break;
            } else if (s[i] == '\\' && (s.compare(i + 1, 2, "\r\n") == 0 || s.compare(i + 1, 1, "\n") == 0)) {
                i += s[i + 1] == '\r' ? 2 : 1;
            } else {
                out += s[i];
            }
        }
        if (cast && first && !skip(" AS nvarchar(max))"))
            return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;
    return out;
}

} // namespace orvex::testing
