#pragma once
// A SQLite table's row ids' least and greatest, read by the two seeks that tell whether the table
// is one to read in ranges (ReadSqliteHeldValues asks them before it chooses what its pass
// measures). Where the table's INTEGER PRIMARY KEY is its row id under a name of its own, the
// seeks are made on that column, and they are its held integers too: the pass then leaves the
// column out instead of seeking its bounds again (each seek is a select of its own for SQLite to
// compile, as dear as the pass of a small table), and a table they find empty needs no pass (its
// measures are those of no rows). TODBCDatabase::SqliteHeldBySpan turns this off: the pass seeks
// them as ever (the reference the tests compare with).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvex {

namespace odbc {
class Statement;
}

struct TSqliteRowidSpan {
    std::optional<std::int64_t> Low, High; // none for a table without rows

    // Whether max(rowid) - min(rowid) >= gate, as SQLite works it out (exactly: an integer
    // difference past 64 bits is a real there, far above any gate).
    bool Wide(std::int64_t gate) const;
};

// The two seeks' statement of the (quoted) table's (quoted) row id column.
std::string SqliteRowidSpanSql(const std::string& table, const std::string& alias);

// Runs it on st; nullopt where SQLite refuses it.
std::optional<TSqliteRowidSpan> ReadSqliteRowidSpan(odbc::Statement& st, const std::string& table,
                                                    const std::string& alias);

// Whether the alias's seeks (the row id's column, "" for none) tell what the seeks of "rowid"
// would: not where a column of the table is named rowid (in any case), which "rowid" names then.
bool SqliteRowidSpanIsAlias(const std::string& alias, const std::vector<std::string>& columns);

} // namespace orvex
