#pragma once
// Which storage classes a SQLite table's columns hold, measured on the way by the pass that
// measures what they hold beyond their declared types (ReadSqliteHeldValues), and kept for the
// table's read in ranges. That read reads a column as stored only where every value is of the
// field's kind, which its check of plain columns (SqliteRows.cpp) finds by a pass of its own over
// the table, inside the snapshot the rows are read in. The facts kept here answer the same
// question without that pass where they hold for the snapshot: no connection has committed to
// the database since they were measured (its data_version on the measuring connection), that
// connection changed no row itself (total_changes()) and no schema changed (schema_version).
// Anywhere else the check runs as before: it stays the rule.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace orvex {

namespace odbc {
class Connection;
class Statement;
}

// Storage classes a column holds (NULL aside); a text holding NUL counts apart from the others.
enum : unsigned {
    kHeldInteger = 1,
    kHeldReal = 2,
    kHeldText = 4,
    kHeldBlob = 8,
    kHeldTextWithNul = 16,
};

struct TSqliteHeldKinds {
    unsigned Classes = 0;
    std::int64_t Low = 0, High = 0; // the integers' least and greatest, where Classes has kHeldInteger
    bool operator==(const TSqliteHeldKinds&) const = default;
};

// Whether every value a column holds is of the kind orvex_misplaced() checks it against: "t" a
// text without NUL, "b" a BLOB, "i<low>:<high>" an integer in that range. NULL is of every kind.
bool SqliteHeldKindsFit(const TSqliteHeldKinds& held, const std::string& kind);

// What one pass measured of a table: its columns' classes (by name, as the catalog names them),
// its rows, and what tells whether the database has changed since.
struct TSqliteTableKinds {
    std::vector<std::pair<std::string, TSqliteHeldKinds>> Columns;
    std::int64_t Rows = -1;
    std::int64_t DataVersion = -1, Changes = -1, SchemaVersion = -1;
    // The column's facts (names compared as SQLite does, ASCII letters without case), or nullptr.
    const TSqliteHeldKinds* Column(const std::string& name) const;
};

// A value of more bytes than this (by length()) is taken for one that spills off its page.
constexpr std::int64_t kSqlitePageValueBytes = 1024;

// The select-list items of the pass that measure the classes of the (quoted) columns, one call a
// row, counted only where the table's row ids span at least gateRowids (max(rowid) - min(rowid),
// as the read in ranges measures a table; table: its quoted name). The aggregate's result is read
// by ReadSqliteHeldKinds. longColumns (among columns): those that may hold long texts or BLOBs,
// which the pass leaves to the readers' own check (no call a row) where a few rows spread over the
// table hold one past kSqlitePageValueBytes: read on one thread before any row, long values cost
// more than the readers' check of them beside their ranges.
std::string SqliteHeldKindsItems(const std::vector<std::string>& columns, const std::string& table,
                                 std::int64_t gateRowids, const std::vector<std::string>& longColumns = {});
// The items telling the pass's moment: the table's rows, data_version, total_changes(),
// schema_version, and whether a temporary object of the table's name (tableLiteral: a SQL string)
// hides the table from the measuring connection alone.
std::string SqliteHeldMomentItems(const std::string& tableLiteral);
// Reads the classes of count columns from the aggregate's result column (moved past it); nullopt
// where the gate kept the aggregate from every row.
std::optional<std::vector<TSqliteHeldKinds>> ReadSqliteHeldKinds(odbc::Statement& st, int& column, std::size_t count);
// Reads the moment's items into facts (column moved past them); false where one is missing or a
// temporary object hid the table.
bool ReadSqliteHeldMoment(odbc::Statement& st, int& column, TSqliteTableKinds& facts);

// Whether this process's SQLite filters an aggregate's rows (3.30 on), which the items need.
bool SqliteHeldKindsMeasurable();

// The values one call of the aggregate takes at most (SQLite may limit a call to 127 arguments).
constexpr std::size_t kSqliteHeldKindsValues = 100;

// The facts of the source's tables, kept on its catalog connection, where the passes measured them.
class TSqliteHeldKindsStore {
public:
    explicit TSqliteHeldKindsStore(odbc::Connection& connection) : FConnection(connection) {}
    void Keep(const std::string& table, TSqliteTableKinds facts);
    // The table's facts where they hold now: to be asked inside the snapshot they are to answer for
    // (a read transaction open on another connection keeps every writer out from then on).
    std::optional<TSqliteTableKinds> ForSnapshot(const std::string& table);

private:
    odbc::Connection& FConnection;
    std::mutex FMutex;
    std::map<std::string, TSqliteTableKinds> FTables; // by name, exactly as the catalog gives it
};

// Registers orvex_kinds(v1, ...) on the connection (SqliteOwnFunctions does, for every one).
void RegisterSqliteHeldKindsAggregate(sqlite3* db);

// The integer measure's own-aggregate result ("<low> <high> <reals> <others>") also tells the
// classes beside integers and reals its column holds (texts, texts holding NUL, BLOBs): those bits.
unsigned SqliteHeldOtherClasses(int type, const unsigned char* text, std::size_t bytes);

} // namespace orvex
