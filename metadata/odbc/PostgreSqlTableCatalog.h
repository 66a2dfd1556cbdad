#pragma once
// A PostgreSQL table's column list, index list, primary key and foreign-key look-up asked in one
// prepared statement. The source reads the four of a table one after the other, and each of our
// own queries for them (PostgreSqlColumns.h, PostgreSqlCatalog.h) was a round trip of its own:
// four a table at loading. The statement is those four queries themselves, each as a subquery
// whose rows keep their order and whose cells come as text (the driver's text of each cell), told
// apart by a first column; the reader hands each its own rows.
#include "metadata/odbc/OdbcKeptStatements.h"
#include "metadata/odbc/PostgreSqlColumns.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvex::odbc {
class Connection;
} // namespace orvex::odbc

namespace orvex {

struct TPostgreSqlTableCatalog {
    // Our column query's rows (PostgreSqlColumnsSql), its cells in its order.
    std::vector<TPostgreSqlColumnRows::TRow> Columns;
    // The rows TPostgreSqlCatalogQueries::Statistics and PrimaryKeys give, in their order.
    TPostgreSqlColumnRows Statistics, PrimaryKeys;
    // TPostgreSqlCatalogQueries::MayHaveForeignKeys's answer for the table in that schema.
    bool MayHaveForeignKeys = true;
};

// The four answers for the table in that schema, by a statement kept prepared on the connection
// (held by lease until it runs again); nullopt when it could not run or the schema is empty (the
// caller asks each query by itself then).
std::optional<TPostgreSqlTableCatalog> ReadPostgreSqlTableCatalog(const odbc::Connection& connection,
                                                                  TKeptStatementLease& lease, const std::string& schema,
                                                                  const std::string& table);

// A relation by its schema and name.
using TPostgreSqlTableName = std::pair<std::string, std::string>;

// The same four answers for each of those tables (schemas not empty) asked in one statement: the
// names bound as two text arrays, the statement's per-table text run for each of them by the
// server. Each table's answer is the one ReadPostgreSqlTableCatalog gives at that moment (a table
// that is not there: no columns, no indexes, no key). nullopt when the statement failed or its
// rows did not read (the caller asks each table by itself then).
std::optional<std::map<TPostgreSqlTableName, TPostgreSqlTableCatalog>>
ReadPostgreSqlTableCatalogs(const odbc::Connection& connection, TKeptStatementLease& lease,
                            const std::vector<TPostgreSqlTableName>& tables);

// A statement's text with its parameter markers, in order, replaced by those expressions; empty
// where the count differs. For our catalog queries' texts, which hold no question mark but as a
// marker.
std::string PostgreSqlTextWithArguments(const std::string& sql, const std::vector<const char*>& arguments);

// Names as the text of a PostgreSQL text array, each element quoted: the value bound for an array
// parameter (names are never written into a statement's text).
std::string PostgreSqlTextArray(const std::vector<std::string>& names);

} // namespace orvex
