#pragma once
// A PostgreSQL table's primary key and indexes read by catalog queries of our own, shaped as the
// driver's SQLPrimaryKeys and SQLStatistics answers: the driver's calls cost the server several
// queries a table (its index list first reads the table's whole column list to name the columns),
// each planned anew; ours are prepared once a connection and run for table after table, as are
// the source's other catalog questions of each table.
#include "metadata/odbc/OdbcKeptStatements.h"
#include "metadata/odbc/PostgreSqlColumns.h"
#include "metadata/odbc/PostgreSqlResultColumnBatch.h"
#include "platform/base/Variant.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvex::odbc {
class Connection;
class Statement;
} // namespace orvex::odbc

namespace orvex {

// A type of the server's own by its internal name (int4, varchar, ...) and its type oid.
struct TPostgreSqlTypeOid {
    const char* Name;
    std::uint32_t Oid;
};
// The types a small table read whole is planned with (PostgreSqlRows.cpp), and their oids.
std::span<const TPostgreSqlTypeOid> PostgreSqlWholeReadTypes();

// A name as a catalog search pattern of PostgreSQL's driver: "_" and "%" escaped (with a
// backslash), so that it matches that name alone; a name holding a backslash as it is (a pattern
// that may match other names too).
std::string EscapePostgreSqlPattern(const std::string& name);

// The texts of TPostgreSqlCatalogQueries's key and index list queries (parameters: table, schema).
const char* PostgreSqlPrimaryKeySql();
const char* PostgreSqlStatisticsSql();
// The text of ResultColumns's query (parameter: the table's name quoted and qualified) and its cells.
const char* PostgreSqlResultColumnsSql();
constexpr std::size_t kPostgreSqlResultColumnCells = 6;

// The queries of one connection, each prepared at its first use and kept while this lives (the
// server then plans it once for all tables). One caller at a time, as every catalog read of the
// connection. Each answers the statement holding the rows, to be read with Fetch, or nullptr when
// the query could not run or schema is empty (the caller asks the driver then).
class TPostgreSqlCatalogQueries {
public:
    explicit TPostgreSqlCatalogQueries(const odbc::Connection& connection);
    ~TPostgreSqlCatalogQueries();
    TPostgreSqlCatalogQueries(const TPostgreSqlCatalogQueries&) = delete;
    TPostgreSqlCatalogQueries& operator=(const TPostgreSqlCatalogQueries&) = delete;

    // The column lists of the connection (PostgreSqlColumns.h).
    TPostgreSqlColumnList& ColumnList() { return FColumnList; }

    // The rows the driver's SQLPrimaryKeys gives for the table in that schema: the six columns,
    // the key's index columns in order (INCLUDE columns too).
    odbc::Statement* PrimaryKeys(const std::string& schema, const std::string& table);
    // The rows the driver's SQLStatistics (every index, SQL_QUICK) gives: the thirteen columns,
    // the primary key's index first, then the other indexes, not unique before unique, by name;
    // each index's columns in order (INCLUDE columns too, an expression as the server prints
    // it); no statistics row.
    odbc::Statement* Statistics(const std::string& schema, const std::string& table);
    // PostgreSqlMayHaveForeignKeys's question (schema empty: in any schema); true when it could
    // not be asked.
    bool MayHaveForeignKeys(const std::string& schema, const std::string& table);
    // The columns of the table (its name quoted and qualified, as to_regclass reads it) whose size
    // the driver's report does not give: name, type name and type modifier of each varchar,
    // bpchar and numeric without one, and of each bit and bit varying with one (the server's own
    // types, not another schema's of those names; a domain's column by the type under its
    // domains, with the modifier the nearest of them gives).
    odbc::Statement* UndeclaredSizes(const std::string& quotedName);

    // The table's (its name quoted and qualified) storage blocks, the catalog's estimate of its
    // rows (-1: none), and whether a select of it reads those blocks alone (not so for a view or
    // another relation without storage of its own, a table with child tables, values kept out of
    // line). No such table: no blocks. nullopt when the query could not run. Learnt with the
    // table's ResultColumns where they were asked just before (one query fewer a table).
    struct TRelationSize {
        std::int64_t Blocks = 0;
        std::int64_t Rows = -1;
        bool OwnBlocksOnly = false;
    };
    std::optional<TRelationSize> RelationSize(const std::string& quotedName);
    // The columns a select of the table (its name quoted and qualified) gives, as the driver
    // describes them as far as the reading asks: each one's name and whether its type (a
    // domain's base type) is a date, a timestamp (with or without time zone), bytea or money.
    // Those of `columns`, in that order (every column in order when empty); nullopt when the
    // query could not run or a column is not the table's (the driver is asked then).
    // DescribedAlike: the driver describes the column of a result as it does after reading the
    // table's catalog rows without reading them (DescribePostgreSqlResult): of one of the
    // server's types of a fixed size, a text or exact number of a declared size, or text where
    // TextsDescribedAlike; not a domain's.
    struct TResultColumn {
        enum class TKind { Other, Date, Timestamp, Bytea, Money };
        std::string Name;
        TKind Kind = TKind::Other;
        bool DescribedAlike = false;
        // The server's own name of its type (int4, text, ...); empty for another schema's type
        // and for a column of a table with a domain column.
        std::string Type;
    };
    std::optional<std::vector<TResultColumn>> ResultColumns(const std::string& quotedName,
                                                            const std::vector<std::string>& columns);
    // ResultColumns asks its query's rows each as one row value's text (PostgreSqlRowTexts.h),
    // the query itself where they do not read; false: the query itself always.
    bool ResultColumnsAsRowTexts = true;
    // The tables whose rows a copy opens next, in its order: ResultColumns (as row texts) takes
    // a listed table's rows from a batch asked with the next listed ones
    // (PostgreSqlResultColumnBatch.h) where they tell a table of at most maxBlocks blocks of its
    // own and no domain column, a table whose whole read checks its columns' types at the read;
    // any other is asked by itself, as is every table where maxBlocks < 0.
    void ExpectResultColumns(const std::vector<TPostgreSqlResultColumnBatches::TSpellings>& tables, std::int64_t maxBlocks);
    TPostgreSqlResultColumnBatches& ResultColumnBatches() { return FResultColumnBatches; }
    // Tables whose ResultColumns were taken from a batch (the tests count them).
    std::size_t ResultColumnsFromBatches() const { return FFromBatches; }

    // Whether the driver, on this connection's settings, describes a text column of a result
    // alike without the table's catalog rows (asked once a connection).
    bool TextsDescribedAlike();

private:
    // Runs sql's statement kept for the connection (OdbcKeptStatements.h); the lease holds it
    // until that query is run again.
    odbc::Statement* Run(TKeptStatementLease& lease, const char* sql, const std::vector<TVariant>& parameters);

    const odbc::Connection& FConnection;
    TPostgreSqlColumnList FColumnList;
    // The relation size learnt by the last ResultColumns, of that name; taken once.
    std::string FSizedName;
    std::optional<TRelationSize> FLearntSize;
    std::optional<bool> FTextsAlike;
    TPostgreSqlResultColumnBatches FResultColumnBatches;
    std::int64_t FBatchMaxBlocks = -1;
    std::size_t FFromBatches = 0;
    TKeptStatementLease FPrimaryKeys, FStatistics, FForeignKeys, FUndeclaredSizes, FResultColumns,
        FResultColumnTexts, FResultColumnsOfDomains, FRelationSize;
};

} // namespace orvex
