#pragma once
// The result columns' query (TPostgreSqlCatalogQueries::ResultColumns) of a copy's tables asked a
// batch of tables at a time. A copy asks it as it opens each table's rows: for 1,000 small tables
// a round trip each, as much of the server's time as the tables' rows. The batch is that query's
// own text run by the server for each name of a bound text array; each table's rows are the ones
// the query gives it alone at the batch's moment, taken once by that table while fresh.
#include "metadata/odbc/OdbcKeptStatements.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvex::odbc {
class Connection;
} // namespace orvex::odbc

namespace orvex {

// A query's rows, each split into its cells (nullopt: NULL), as ReadPostgreSqlRowTexts gives them.
using TPostgreSqlRowCells = std::vector<std::vector<std::optional<std::string>>>;

// The rows of the result columns' query (PostgreSqlResultColumnsSql) for each of those tables
// (names quoted, as to_regclass reads them) in one statement kept prepared on the connection
// (held by lease until it runs again): each table's rows as the query asked alone gives them, its
// cells as ReadPostgreSqlRowTexts splits them (a name of nothing: none). nullopt when the
// statement failed or a row did not read (the caller asks each table by itself then).
std::optional<std::map<std::string, TPostgreSqlRowCells>>
ReadPostgreSqlResultColumnBatch(const odbc::Connection& connection, TKeptStatementLease& lease,
                                const std::vector<std::string>& quotedNames);

// The tables a copy is about to open, in its order, and the batch answers asked for them. One
// caller at a time, as every catalog read of the connection.
class TPostgreSqlResultColumnBatches {
public:
    explicit TPostgreSqlResultColumnBatches(const odbc::Connection& connection) : FConnection(connection) {}

    // A table by the two names (quoted) a copy may ask it by: qualified by its schema, and its
    // name alone (as a project may name a table of the session's schema).
    struct TSpellings {
        std::string Qualified, Bare;
    };
    // The tables whose rows are opened next; replaces the last list and drops the answers held.
    void Expect(const std::vector<TSpellings>& tables);
    // The table's rows from its batch: where the table is listed and not taken yet, it and the
    // next BatchSize - 1 listed tables not taken are asked together, unless an answer of a batch
    // asked at most KeptAnswersFor ago holds it (a batch whose answers went stale before they
    // were taken makes the next ones smaller; one taken whole, larger again). Each is asked by the name the copy asks its
    // tables by (the first asked tells which: the answer is that name's). nullopt where the
    // table is not listed, was taken before, would be alone in its batch, or the batch failed
    // (the caller asks it by itself).
    std::optional<TPostgreSqlRowCells> Take(const std::string& quotedName);

    std::size_t BatchSize = 256;
    std::chrono::steady_clock::duration KeptAnswersFor = std::chrono::seconds(1);
    // Batches asked since this was made (the tests count them).
    std::size_t BatchesAsked() const { return FBatchesAsked; }

private:
    struct TEntry {
        std::string Names[2]; // qualified, bare (empty where another table's bare name is the same)
        bool Taken = false;
    };
    const std::string& NameOf(const TEntry& entry) const;

    const odbc::Connection& FConnection;
    std::vector<TEntry> FList;
    std::unordered_map<std::string, std::size_t> FPlace; // either name of a table, to its place
    int FSpelling = 0;                                    // the names asked by: 0 qualified, 1 bare
    std::size_t FFirstNotTaken = 0;
    // Tables a batch asks at most; the last batch's; tables taken from it while fresh.
    std::size_t FSize = 0, FLastSize = 0, FTakenFresh = 0;
    std::map<std::string, TPostgreSqlRowCells> FKept;
    std::chrono::steady_clock::time_point FKeptAt;
    TKeptStatementLease FLease;
    std::size_t FBatchesAsked = 0;
};

} // namespace orvex
