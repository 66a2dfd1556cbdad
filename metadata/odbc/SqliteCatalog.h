#pragma once
// A SQLite table's columns as the SQLite driver's SQLColumns reports them, read by one statement
// of our own kept prepared on the connection. The driver looks the name up among every table of
// the file with LIKE (or lower() on both sides), a pass over the whole schema a table, then reads
// the table's columns twice; the defaults as written, the row id's column and auto-numbering took
// three more statements. This one statement gives all of them.
//
// What the driver reports of a column's declared type (its data type, sizes and the like) is not
// worked out here: it is taken from the driver's own answer for a table holding a column of that
// declared type, asked once a connection for each new declared type (such a table is answered by
// the driver, and every cell of ours is checked against its answer then). The rest of a row is
// the table's own record of the column.
#include "metadata/odbc/OdbcKeptStatements.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvex::odbc {
class Connection;
} // namespace orvex::odbc

namespace orvex {

// Registers orvex_autoincrement() (see SqliteCatalog.cpp) on every SQLite connection opened
// afterwards in this process; our statement needs it. Call before the driver connects.
void SqliteCatalogFunctions();

// One column: the driver's 18 cells (as text, NULL as nullopt), then two of the shape MariaDB's
// own rows have (OdbcMeta.cpp reads both alike): the 19th NULL (a character column's octets), the
// 20th the driver's SQL_DESC_AUTO_UNIQUE_VALUE of the column in a result of the table (1 or 0;
// NULL where not known); and what the table records of it beyond them.
struct TSqliteColumnRow {
    std::array<std::optional<std::string>, 20> Cells;
    std::optional<std::string> WrittenDefault; // dflt_value as written in the table's definition
    std::string DeclaredType;                  // as written
    int KeyPosition = 0;                       // place in the primary key, 0 outside it
    std::int64_t Position = 0;                 // the table's column number, from 0
};

// A table's (or view's) columns, read as a catalog statement is: Fetch, then Text and Int of the
// current row's cells (1 to 20).
class TSqliteColumnRows {
public:
    TSqliteColumnRows() = default;
    explicit TSqliteColumnRows(std::vector<TSqliteColumnRow> rows) : FRows(std::move(rows)) {}

    bool Fetch() { return ++FAt < static_cast<std::ptrdiff_t>(FRows.size()); }
    std::optional<std::string> Text(int column) const { return FRows[FAt].Cells[column - 1]; }
    std::optional<std::int64_t> Int(int column) const;

    const std::vector<TSqliteColumnRow>& Rows() const { return FRows; }
    // The column that is the table's row id under a name of its own (an INTEGER PRIMARY KEY of a
    // rowid table), or "".
    std::string RowidAlias() const { return FRowidAlias; }

private:
    friend class TSqliteCatalog;
    std::vector<TSqliteColumnRow> FRows;
    std::ptrdiff_t FAt = -1;
    std::string FRowidAlias;
};

// What SQLite records of a table's indexes beyond the driver's SQLStatistics: each index's key
// columns with their directions (PRAGMA index_xinfo), and the index SQLite made for the primary
// key (PRAGMA index_list's origin "pk"; none for a key that is the row id).
struct TSqliteIndexFacts {
    struct TColumn {
        std::string Name;
        bool Desc = false;
        int Position = 0; // the column's place in the index, from 1 (expressions count too)
    };
    std::map<std::string, std::vector<TColumn>> Columns; // by index name
    std::optional<std::string> KeyIndex;
};

// Rows of a catalog call answered from SQLite's records, read as a catalog statement is: Fetch,
// then Text and Int of the current row's cells (from 1).
class TSqliteCatalogRows {
public:
    using TRow = std::vector<std::optional<std::string>>;

    bool Fetch() { return ++FAt < static_cast<std::ptrdiff_t>(FRows.size()); }
    std::optional<std::string> Text(int column) const { return FRows[FAt][column - 1]; }
    std::optional<std::int64_t> Int(int column) const { return CatalogCellInt(FRows[FAt][column - 1]); }

    std::vector<TRow> FRows;

private:
    std::ptrdiff_t FAt = -1;
};

// The driver's SQLStatistics (every index) and SQLPrimaryKeys rows of a table SQLite keeps no
// index for.
struct TSqliteIndexlessRows {
    TSqliteCatalogRows Statistics;
    TSqliteCatalogRows PrimaryKeys;
};

// One connection's answers; one caller at a time, as every catalog read of the connection.
class TSqliteCatalog {
public:
    explicit TSqliteCatalog(const odbc::Connection& connection) : FConnection(connection) {}

    // The rows the driver's SQLColumns gives for the name (of the main database) that are that
    // table's or view's own (the driver's search also matches other names: other case, "_" as
    // any character), in column order; nullopt where this connection's answers are not the
    // driver's or the statement fails (the caller asks the driver then). The same statement
    // counts the table's indexes: where it has none, the next IndexFacts and IndexlessRows of
    // that name are answered from this read, with no statement of their own (a table's catalog
    // is read columns first, then indexes).
    std::optional<TSqliteColumnRows> Columns(const std::string& table);

    // The index facts of the table (named as a statement names it, without a database) by one
    // statement kept on the connection, in place of a PRAGMA index_list and one PRAGMA
    // index_xinfo an index; nullopt where the statement fails (the caller asks those then).
    std::optional<TSqliteIndexFacts> IndexFacts(const std::string& table);

    // For a table (named as a statement names it) whose index facts hold no index, the rows the
    // driver gives, by one statement kept on the connection reading the table's key columns: the
    // driver lists the key that is the row id (an INTEGER PRIMARY KEY, the only key SQLite keeps
    // no index for) as an index of its own, "sqlite_autoindex_0", and as the primary key; a
    // table without a key has neither. nullopt where the key is of another shape or the
    // statement fails (the caller asks the driver then).
    std::optional<TSqliteIndexlessRows> IndexlessRows(const std::string& table);

    // Off after a declared type or a cell was found to differ from the driver's answer.
    bool Fits() const { return FFits; }
    // The tables answered by the driver so far (each holding a declared type not seen before).
    int DriverAnswers() const { return FDriverAnswers; }

private:
    using TTypeCells = std::array<std::optional<std::string>, 9>;
    // The last column read, of a table without an index: its name as asked, and its key columns
    // (name, declared type) in column order. Taken by the index questions of that name.
    struct TIndexlessRead {
        std::string Table;
        std::vector<std::pair<std::optional<std::string>, std::string>> Key;
    };
    // The driver's rows for the name, kept where they are the table's own.
    std::vector<std::array<std::optional<std::string>, 18>> DriverRows(const std::string& table);
    bool Learn(const std::string& table, const std::vector<TSqliteColumnRow>& own);
    // Whether main's tables and views of that schema version hold the name (exactly); nullopt
    // where that version's names could not be read.
    std::optional<bool> MainHasName(const std::string& table, std::int64_t version);

    const odbc::Connection& FConnection;
    std::map<std::string, TTypeCells> FTypes; // by declared type, exactly as written
    std::set<std::string> FMainNames;
    std::optional<std::int64_t> FNamesVersion;
    std::optional<TIndexlessRead> FRead;
    bool FFits = true;
    int FDriverAnswers = 0;
};

} // namespace orvex
