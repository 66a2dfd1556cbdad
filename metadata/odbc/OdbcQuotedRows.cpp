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

[[noreturn]] void ThrowMalformed(const TFieldRec& column)
{
    throw EOdbcQueryError(
        FormatNamedString("SOdbcPackedRowMalformed", "The packed value of field %s is malformed", column.Name.c_str()));
}

} // namespace

// A value's text into its cell: one that fits copied there at once (the most common), others as
// PutPackedValue puts them.
void TOdbcQuickQuery::PutPackedText(std::size_t column, const char* text, std::size_t length)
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

// The current row's values from its text: each value in single quotes, a backslash before each
// backslash, quote, NUL (written "\0") and Ctrl-Z ("\Z") in it, or bare (a text without commas,
// quotes or a leading "NULL"); NULL the bare word; a comma between two values. Each into its cell
// as the driver would hand it out for its C type.
void TOdbcQuickQuery::SplitQuotedRow(const char* text, std::size_t size)
{
    const char* at = text;
    const char* const end = text + size;
    bool first = true;
    for (std::size_t i = 0; i < FCells.size(); ++i) {
        TCell& cell = FCells[i];
        if (cell.column != 0) // beside the packed text
            continue;
        cell.inPieces = false;
        if (!first && (at == end || *at++ != ','))
            ThrowMalformed(FColumns[i]);
        first = false;
        if (at != end && *at == 'N' && end - at >= 4 && std::memcmp(at, "NULL", 4) == 0) {
            cell.length = SQL_NULL_DATA;
            at += 4;
            continue;
        }
        if (at == end)
            ThrowMalformed(FColumns[i]);
        if (*at != '\'') {
            // A bare text (a date's or a number's): up to the next comma.
            const char* const from = at;
            const auto* comma = static_cast<const char*>(std::memchr(at, ',', static_cast<std::size_t>(end - at)));
            at = comma ? comma : end;
            PutPackedText(i, from, static_cast<std::size_t>(at - from));
            continue;
        }
        const char* const from = ++at;
        // The closing quote, then whether an escape comes before it (libc's scans are quicker
        // than a byte at a time over texts of a few bytes already).
        const auto* quote = static_cast<const char*>(std::memchr(from, '\'', static_cast<std::size_t>(end - from)));
        if (!quote)
            ThrowMalformed(FColumns[i]);
        const auto* slash = static_cast<const char*>(std::memchr(from, '\\', static_cast<std::size_t>(quote - from)));
        at = slash ? slash : quote;
        if (!slash) {
            PutPackedText(i, from, static_cast<std::size_t>(at - from));
            ++at;
            continue;
        }
        // Escapes: the value unescaped apart.
        FUnquoted.assign(from, at);
        for (; at != end && *at != '\''; ++at) {
            if (*at != '\\') {
                FUnquoted.push_back(*at);
                continue;
            }
            if (++at == end)
                ThrowMalformed(FColumns[i]);
            FUnquoted.push_back(*at == '0' ? '\0' : *at == 'Z' ? '\x1a' : *at);
        }
        if (at == end)
            ThrowMalformed(FColumns[i]);
        PutPackedValue(i, FUnquoted.data(), FUnquoted.size());
        ++at;
    }
    if (at != end)
        throw EOdbcQueryError(GetNamedString("SOdbcPackedRowMalformed", "A packed row holds more than its values"));
}

} // namespace orvex
