/*
 * Reads a table's lowest and highest row id and tests their distance; a failed statement gives
 * nullopt, a table without rows an empty span.
 */
#include "metadata/odbc/SqliteRowidSpan.h"

#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"

namespace orvex {

bool TSqliteRowidSpan::Wide(std::int64_t gate) const
{
    if (!Low || !High)
        return false; // NULL >= gate: not true
    // Widened before subtracting: bounds of -2^63 and 2^63-1 lie 2^64-1 apart, which overflows 64
    // bits.
    return static_cast<__int128>(*High) - static_cast<__int128>(*Low) >= gate;
}

std::string SqliteRowidSpanSql(const std::string& table, const std::string& alias)
{
    // Two subqueries, since SQLite walks every row for min() and max() asked together.
    return "SELECT (SELECT min(" + alias + ") FROM " + table + "), (SELECT max(" + alias + ") FROM " + table + ")";
}

std::optional<TSqliteRowidSpan> ReadSqliteRowidSpan(odbc::Statement& st, const std::string& table,
                                                    const std::string& alias)
{
    try {
        st.ExecDirect(SqliteRowidSpanSql(table, alias));
        TSqliteRowidSpan span;
        if (!st.Fetch())
            return span;
        std::int64_t low = 0, high = 0;
        // Both bounds are set or neither.
        if (st.GetInt64(1, low) && st.GetInt64(2, high)) {
            span.Low = low;
            span.High = high;
        }
        return span;
    } catch (const odbc::EOdbcError&) {
        return std::nullopt;
    }
}

bool SqliteRowidSpanIsAlias(const std::string& alias, const std::vector<std::string>& columns)
{
    if (alias.empty())
        return false;
    // With columns id and RowID, alias id gives false: "rowid" reads the second.
    for (const std::string& column : columns)
        if (SameTextAscii(column, "rowid"))
            return false;
    return true;
}

} // namespace orvex
