// The quick query's read of packed rows whose values come quoted (PackedColumns with
// PackedQuoted): MariaDB's QUOTE of each text, dates and numbers bare, joined by commas. The
// server quotes a value in one call, where a length beside it takes three.
#include "metadata/odbc/OdbcQuery.h"
#include "metadata/odbc/OdbcQueryCells.h"

#include "framework/NamedStrings.h"

#include <sql.h>

#include <cstring>

namespace orvex {

namespace {

// A quoted value: in single quotes, a backslash before each backslash, quote, NUL (written "\0")
// and Ctrl-Z ("\Z") in it. A bare one holds no comma or quote and does not start with "NULL".
// Inlined into the row's split, a call a value costs as much as the rest of its work.
[[gnu::always_inline]] inline bool ReadQuoted(const char*& at, const char* end, std::string& scratch,
                                             std::string_view& value, bool& present)
{
    if (at == end)
        return false;
    if (*at == 'N' && end - at >= 4 && std::memcmp(at, "NULL", 4) == 0) {
        at += 4;
        present = false;
        return true;
    }
    present = true;
    if (*at != '\'') {
        // A date's or a number's text: up to the next comma.
        const char* const from = at;
        const auto* comma = static_cast<const char*>(std::memchr(at, ',', static_cast<std::size_t>(end - at)));
        at = comma ? comma : end;
        value = std::string_view(from, static_cast<std::size_t>(at - from));
        return true;
    }
    const char* const from = ++at;
    // The closing quote, then whether an escape comes before it (libc's scans are quicker than a
    // byte at a time over texts of a few bytes already).
    const auto* quote = static_cast<const char*>(std::memchr(from, '\'', static_cast<std::size_t>(end - from)));
    if (!quote)
        return false;
    const auto* slash = static_cast<const char*>(std::memchr(from, '\\', static_cast<std::size_t>(quote - from)));
    if (!slash) {
        value = std::string_view(from, static_cast<std::size_t>(quote - from));
        at = quote + 1;
        return true;
    }
    scratch.assign(from, slash);
    for (at = slash; at != end && *at != '\''; ++at) {
        if (*at != '\\') {
            scratch.push_back(*at);
            continue;
        }
        if (++at == end)
            return false;
        scratch.push_back(*at == '0' ? '\0' : *at == 'Z' ? '\x1a' : *at);
    }
    if (at == end)
        return false;
    ++at;
    value = scratch;
    return true;
}

} // namespace

bool ReadQuotedValue(const char*& at, const char* end, std::string& scratch, std::string_view& value, bool& present)
{
    return ReadQuoted(at, end, scratch, value, present);
}

bool SplitQuotedText(std::string_view text, std::vector<std::optional<std::string>>& values)
{
    values.clear();
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    std::string scratch;
    for (;;) {
        std::string_view value;
        bool present = false;
        if (!ReadQuoted(at, end, scratch, value, present))
            return false;
        if (present)
            values.emplace_back(std::string(value));
        else
            values.emplace_back();
        if (at == end)
            return true;
        if (*at++ != ',')
            return false;
    }
}

// A value's text into its cell: one that fits copied there at once (the most common), others as
// PutPackedValue puts them. Only the row's split calls it: inlined there, as a call a value cost
// a third of the split's own work.
[[gnu::always_inline]] inline void TOdbcQuickQuery::PutPackedText(std::size_t column, const char* text, std::size_t length)
{
    TCell& cell = FCells[column];
    if (static_cast<std::int64_t>(length) < cell.element && DriverCType(FColumns[column]) == SQL_C_CHAR) {
        std::memcpy(cell.buffer.data(), text, length);
        cell.buffer[length] = 0;
        cell.length = static_cast<std::int64_t>(length);
    } else {
        PutPackedValue(column, text, length);
    }
}

// The current row's values from its text (see ReadQuoted), each into its cell as the driver
// would hand it out for its C type.
void TOdbcQuickQuery::SplitQuotedRow(const char* text, std::size_t size)
{
    const char* at = text;
    const char* const end = text + size;
    bool first = true;
    for (const std::size_t i : FPackedCells) {
        TCell& cell = FCells[i];
        cell.inPieces = false;
        std::string_view value;
        bool present = false;
        if ((!first && (at == end || *at++ != ',')) || !ReadQuoted(at, end, FUnquoted, value, present))
            throw PackedValueMalformed(FColumns[i].Name);
        first = false;
        if (present)
            PutPackedText(i, value.data(), value.size());
        else
            cell.length = SQL_NULL_DATA;
    }
    if (at != end)
        throw PackedRowExtra();
}

} // namespace orvex
