// The splitter of a row value's text against a writer of that text written here apart, by the
// server's own writing rule: a value is quoted when it is empty or holds a double quote, a
// backslash, a parenthesis, a comma or a blank, each quote and backslash inside doubled; NULL
// is nothing. The input is taken two ways: as a list of values (split at each zero byte, a value
// starting with byte 1 standing for NULL) written and split back, and as a row's text itself,
// which splits or is refused, and whose values, split, written and split again, are the same;
// the written row three times over splits into three rows of those values.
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

std::string WriteRow(const TValues& values)
{
    std::string row = "(";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            row += ',';
        if (!values[i])
            continue;
        const std::string& v = *values[i];
        bool quote = v.empty();
        for (const char c : v)
            quote = quote || c == '"' || c == '\\' || c == '(' || c == ')' || c == ',' || c == ' ' || c == '\t' ||
                    c == '\n' || c == '\r' || c == '\v' || c == '\f';
        if (quote)
            row += '"';
        for (const char c : v) {
            if (c == '"' || c == '\\')
                row += c;
            row += c;
        }
        if (quote)
            row += '"';
    }
    return row + ")";
}

[[noreturn]] void Stop(const char* what, const std::string& row)
{
    std::fprintf(stderr, "row value's text: %s: %s\n", what, row.c_str());
    std::abort();
}

} // namespace

void FuzzRecordText(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    TValues values;
    for (std::size_t at = 0; at <= input.size();) {
        const std::size_t zero = std::min(input.find('\0', at), input.size());
        const std::string value = input.substr(at, zero - at);
        if (!value.empty() && value[0] == '\1')
            values.emplace_back();
        else
            values.emplace_back(value);
        at = zero + 1;
    }
    const std::string row = WriteRow(values);
    TValues split;
    if (!SplitRecordText(row, split))
        Stop("a written row refused", row);
    if (split != values)
        Stop("a written row split into other values", row);
    // Rows one after the other (several rows asked as one text): each its own values; counted
    // as another number of values, refused.
    std::vector<TValues> rows;
    if (!SplitRecordTexts(row + row + row, values.size(), rows) || rows.size() != 3 ||
        std::any_of(rows.begin(), rows.end(), [&](const TValues& r) { return r != values; }))
        Stop("written rows one after the other split otherwise", row);
    rows.clear();
    if (SplitRecordTexts(row + row, values.size() + 1, rows))
        Stop("rows split into another count of values", row);

    if (SplitRecordText(input, split)) {
        if (split.empty())
            Stop("a row of no values", input);
        const std::string again = WriteRow(split);
        TValues twice;
        if (!SplitRecordText(again, twice) || twice != split)
            Stop("a row's values written again split otherwise", again);
    }
}

} // namespace orvex::fuzz
