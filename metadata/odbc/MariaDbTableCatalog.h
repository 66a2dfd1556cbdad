#pragma once
// The catalogs of the MariaDB tables a copy plans, asked a batch of tables a statement. Each
// table's column list, index list, primary key and foreign keys are a query of their own
// (MariaDbCatalog.h, MySqlForeignKeys.h) run for the one name: four runs a table, and the driver
// converts each of their cells by itself (about 1,600 instructions a cell, 20 cells a column).
// Here each of the four is its own query's text with the name's comparison made one with a list
// of names, run once for a batch of tables, each row handed out as one text of its cells quoted by
// the server (the packed rows' form, SplitQuotedText), the table told by its name among the cells.
#include "metadata/odbc/OdbcKeptStatements.h"
#include "metadata/odbc/OdbcTableBatches.h"
#include "metadata/odbc/PostgreSqlColumns.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvex::odbc {
class Connection;
} // namespace orvex::odbc

namespace orvex {

struct TMariaDbTableCatalog {
    // The rows OpenMariaDbColumns (20 cells), OpenMariaDbStatistics (13), OpenMariaDbPrimaryKeys
    // (6) and OpenMySqlForeignKeys (14) give for the table, in their order, each cell the text the
    // session's UTF-8 reading gives (nullopt: NULL).
    std::vector<TPostgreSqlColumnRows::TRow> Columns, Statistics, PrimaryKeys, ForeignKeys;
};

// The four answers for each of those tables of the current database (names the server can hold,
// see MySqlCanName), by four statements kept prepared for that many names, the names bound as
// their UTF-8 bytes and the rows read as the session's UTF-8 (for a session whose text is utf8mb4
// both ways, see TMariaDbCatalogRows). A table that is not there: no rows. nullopt when a
// statement failed or a row did not read as its query's cells of a table asked (the caller asks
// each table by itself then).
std::optional<std::map<std::string, TMariaDbTableCatalog>>
ReadMariaDbTableCatalogs(const odbc::Connection& connection, const std::vector<std::string>& tables);

// One connection's tables whose catalogs are read next (TCoreDatabase::WillReadTables) and the
// answers of their batches not yet taken; one caller at a time, as every catalog read of the
// connection. The rules are PostgreSQL's (TPostgreSqlColumnList::ExpectTables): a table's
// answers are of the moment its batch was asked, taken once; a table not in the list, read a
// second time, alone in its batch or whose batch failed is asked by itself, as it is then.
class TMariaDbTableCatalogs {
public:
    explicit TMariaDbTableCatalogs(const odbc::Connection& connection) : FConnection(connection) {}

    // The tables (of the current database) read next, in about that order; an empty list
    // forgets the tables and the answers not taken.
    void ExpectTables(std::vector<std::string> tables);
    std::size_t BatchTables = 256;

    // The table's column rows from its batch (asked now where it is not yet), taken once; its
    // index list, key and foreign keys are kept for the reads of them that follow. nullopt: the
    // table is asked by itself.
    std::optional<TPostgreSqlColumnRows> Columns(const std::string& table);
    // Those kept with the table's column rows, each taken once; nullopt for any other table, once
    // another table's columns were asked, or when KeptAnswersFor has passed since.
    std::optional<TPostgreSqlColumnRows> TakeStatistics(const std::string& table);
    std::optional<TPostgreSqlColumnRows> TakePrimaryKeys(const std::string& table);
    std::optional<TPostgreSqlColumnRows> TakeForeignKeys(const std::string& table);
    std::chrono::steady_clock::duration KeptAnswersFor = std::chrono::seconds(1);

    // Batches asked so far, and tables whose column rows were answered from one.
    std::size_t BatchesAsked() const { return FBatchesAsked; }
    std::size_t BatchAnswers() const { return FBatchAnswers; }

private:
    std::optional<TPostgreSqlColumnRows> TakeKept(std::optional<TPostgreSqlColumnRows>& slot, const std::string& table);

    const odbc::Connection& FConnection;
    std::unique_ptr<TTableBatches<std::string, TMariaDbTableCatalog>> FBatches;
    std::optional<TPostgreSqlColumnRows> FKeptStatistics, FKeptPrimaryKeys, FKeptForeignKeys;
    std::string FKeptOf;
    std::chrono::steady_clock::time_point FKeptAt;
    std::size_t FBatchesAsked = 0, FBatchAnswers = 0;
};

} // namespace orvex
