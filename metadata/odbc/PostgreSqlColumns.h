#pragma once
// A PostgreSQL table's columns as its driver's SQLColumns reports them, read by one catalog query
// of our own kept prepared on the connection. The driver sends its column query as text, so the
// server parses and plans it a table at a time (about 1 ms of the server's time a table); ours is
// planned once a connection.
//
// What the driver makes of a column's type (its SQL type, sizes, digits, type name and the like,
// which depend on the data source's settings) is not worked out here: it is taken from the
// driver's own answer for a table holding a column of that kind, asked once a connection for each
// new kind, and kept. A kind is everything the driver's own query reads of a column but its
// name, place, default's text and table: type, its name (a renamed type keeps its oid) and
// modifier, the domain's base type and modifier, NOT NULL, identity, whether the default is a
// sequence's, and the relation's kind. The rest of a row (names, default, places, the table's
// oid) is the catalog's own.
#include "metadata/odbc/OdbcKeptStatements.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvex::odbc {
class Connection;
class Statement;
} // namespace orvex::odbc

namespace orvex {

// The text of our column query (parameters: table, schema).
const char* PostgreSqlColumnsSql();

// The driver's rows, read as a catalog statement is: Fetch, then Text and Int of the current
// row's cells (1 to the driver's count).
class TPostgreSqlColumnRows {
public:
    using TRow = std::vector<std::optional<std::string>>;

    TPostgreSqlColumnRows() = default;
    explicit TPostgreSqlColumnRows(std::vector<TRow> rows) : FRows(std::move(rows)) {}

    bool Fetch() { return ++FAt < static_cast<std::ptrdiff_t>(FRows.size()); }
    std::optional<std::string> Text(int column) const;
    std::optional<std::int64_t> Int(int column) const;

    const std::vector<TRow>& Rows() const { return FRows; }

private:
    std::vector<TRow> FRows;
    std::ptrdiff_t FAt = -1;
};

// One connection's column lists and what it has learnt of the driver's answers; one caller at a
// time, as every catalog read of the connection.
class TPostgreSqlColumnList {
public:
    explicit TPostgreSqlColumnList(const odbc::Connection& connection);
    ~TPostgreSqlColumnList();
    TPostgreSqlColumnList(const TPostgreSqlColumnList&) = delete;
    TPostgreSqlColumnList& operator=(const TPostgreSqlColumnList&) = delete;

    // The rows the driver's SQLColumns gives for the table (or view) of that schema, asked by its
    // name escaped as a pattern: built from our query where every column is of a kind learnt
    // before, else the driver's own rows (and its kinds learnt from them). nullopt when the schema
    // is empty or our query could not run (the caller asks the driver then). together: the
    // table's index list, key and foreign-key look-up asked in the same round trip
    // (PostgreSqlTableCatalog.h), kept for the reads of them that follow (Take...).
    std::optional<TPostgreSqlColumnRows> Columns(const std::string& schema, const std::string& table,
                                                 bool together = false);

    // The rows of TPostgreSqlCatalogQueries::Statistics and PrimaryKeys and the answer of its
    // MayHaveForeignKeys for that table, asked with its last column list (together), each taken
    // once; nullopt for any other table, once another table's columns were asked, or when
    // KeptAnswersFor has passed since (asked again then: a table changed later is read as it is).
    std::optional<TPostgreSqlColumnRows> TakeStatistics(const std::string& schema, const std::string& table);
    std::optional<TPostgreSqlColumnRows> TakePrimaryKeys(const std::string& schema, const std::string& table);
    std::optional<bool> TakeMayHaveForeignKeys(const std::string& schema, const std::string& table);
    // The source reads a table's four answers one after the other, well within this.
    std::chrono::steady_clock::duration KeptAnswersFor = std::chrono::seconds(1);

    // The columns of the table the last Columns listed by our query (that schema and table) whose
    // size the driver's report does not give, as TPostgreSqlCatalogQueries::UndeclaredSizes
    // answers for it (its name quoted and qualified); taken once. nullopt for any other table
    // and for a table with a column of a domain (asked then).
    struct TUndeclaredSize {
        std::string Column, Type;
        std::int64_t Modifier = 0;
        bool operator==(const TUndeclaredSize&) const = default;
    };
    std::optional<std::vector<TUndeclaredSize>> UndeclaredSizes(const std::string& schema, const std::string& table);

    // Tables answered by the driver's own rows so far (the first of each new kind of column).
    std::size_t DriverAnswers() const { return FDriverAnswers; }

    // The tables (schema, name) whose column lists are read next, together, in about that order
    // (a copy's planning reads every table's catalog before it reads any rows): when one of them
    // is asked, it and the next BatchTables - 1 not yet asked are asked in one statement
    // (ReadPostgreSqlTableCatalogs), and each is answered from that, once. A table not in the
    // list, asked a second time, alone in its batch or whose batch failed is asked by itself, and
    // so is one holding a kind of column not learnt yet whose columns the driver's rows (of the
    // moment they are asked) give otherwise than its batch. An empty list forgets the tables and
    // the answers not taken.
    void ExpectTables(std::vector<std::pair<std::string, std::string>> tables);
    std::size_t BatchTables = 256;
    // Batches asked so far, and tables whose column list was answered from one.
    std::size_t BatchesAsked() const { return FBatchesAsked; }
    std::size_t BatchAnswers() const { return FBatchAnswers; }

private:
    // Columns, the table's answers taken from its batch where fromBatch and there is one.
    std::optional<TPostgreSqlColumnRows> ReadColumns(const std::string& schema, const std::string& table, bool together,
                                                     bool fromBatch);
    struct TOwnColumn {
        std::string Kind;
        std::optional<std::string> Name, Default, Number, TableOid;
    };
    // The driver's rows for the table; learns each column's kind from them where they are the
    // table's columns of our query, in order (agreed).
    TPostgreSqlColumnRows AskDriver(const std::string& schema, const std::string& table,
                                    const std::vector<TOwnColumn>& own, bool& agreed);
    // Whether the answers asked together are of that table and still to be handed out.
    bool KeptFor(const std::string& schema, const std::string& table) const;
    // slot's answer, emptied, where it is still that table's.
    template <class T>
    std::optional<T> TakeKept(std::optional<T>& slot, const std::string& schema, const std::string& table) const;

    const odbc::Connection& FConnection;
    TKeptStatementLease FQuery, FTogether;
    // The other answers asked with the last column list (together), of FKeptOf, asked at FKeptAt.
    std::optional<TPostgreSqlColumnRows> FKeptStatistics, FKeptPrimaryKeys;
    std::optional<bool> FKeptForeignKeys;
    std::pair<std::string, std::string> FKeptOf;
    std::chrono::steady_clock::time_point FKeptAt;
    // The driver's cells of each kind learnt (nullopt: two columns of that kind were answered
    // differently, so the driver is asked for every table holding one).
    std::map<std::string, std::optional<TPostgreSqlColumnRows::TRow>> FKinds;
    std::size_t FDriverAnswers = 0;
    std::optional<std::vector<TUndeclaredSize>> FUndeclared;
    std::pair<std::string, std::string> FUndeclaredOf;
    // The expected tables and the answers of their batches not yet taken.
    struct TBatches;
    std::unique_ptr<TBatches> FBatches;
    std::size_t FBatchesAsked = 0, FBatchAnswers = 0;
};

} // namespace orvex
