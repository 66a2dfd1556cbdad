// The splitter of a quoted packed row's text against a writer of that text written here apart,
// by the server's own rule (QUOTE: the text in single quotes, a backslash before each backslash
// and quote, NUL written as \0 and Ctrl-Z as \Z; NULL the bare word; a date's or a number's text
// bare), the values joined by commas. The input is taken two ways: as a list of values (split at
// each byte 0xFF; a value starting with 0xFE stands for NULL, one starting with 0xFD is written
// bare where it can be) written and split back, and as a row's text itself, which splits or is
// refused, and whose values, written again, split back the same.
#include "fuzz/FuzzTargets.h"
#include "metadata/odbc/OdbcQuery.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace orvex::fuzz {

namespace {

using TValues = std::vector<std::optional<std::string>>;

std::string Quote(const std::string& v)
{
    std::string out = "'";
    for (const char c : v) {
        if (c == '\0')
            out += "\\0";
        else if (c == '\x1a')
            out += "\\Z";
        else {
            if (c == '\\' || c == '\'')
                out += '\\';
            out += c;
        }
    }
    return out + "'";
}

// bare: by value, written without quotes where it holds no comma or quote, is not empty and does
// not start with "NULL".
std::string WriteRow(const TValues& values, const std::vector<bool>& bare)
{
    std::string row;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            row += ',';
        if (!values[i]) {
            row += "NULL";
            continue;
        }
        const std::string& v = *values[i];
        const bool plain = i < bare.size() && bare[i] && !v.empty() && v.find_first_of(",'") == std::string::npos &&
                           v.rfind("NULL", 0) != 0;
        row += plain ? v : Quote(v);
    }
    return row;
}

[[noreturn]] void Stop(const char* what, const std::string& row)
{
    std::fprintf(stderr, "quoted row text: %s: %s\n", what, row.c_str());
    std::abort();
}

} // namespace

void FuzzQuotedText(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    TValues values;
    std::vector<bool> bare;
    for (std::size_t at = 0; at <= input.size();) {
        const std::size_t mark = std::min(input.find('\xff', at), input.size());
        const std::string value = input.substr(at, mark - at);
        bare.push_back(!value.empty() && value[0] == '\xfd');
        if (!value.empty() && value[0] == '\xfe')
            values.emplace_back();
        else
            values.emplace_back(bare.back() ? value.substr(1) : value);
        at = mark + 1;
    }
    const std::string row = WriteRow(values, bare);
    TValues split;
    if (!SplitQuotedText(row, split))
        Stop("a written row refused", row);
    if (split != values)
        Stop("a written row split into other values", row);

    if (SplitQuotedText(input, split)) {
        if (split.empty())
            Stop("a row of no values", input);
        const std::string again = WriteRow(split, {});
        TValues twice;
        if (!SplitQuotedText(again, twice) || twice != split)
            Stop("a row's values written again split otherwise", again);
    }
}

} // namespace orvex::fuzz
