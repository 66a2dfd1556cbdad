#pragma once
// A PostgreSQL table's column list, index list, primary key and foreign-key look-up asked in one
// prepared statement. The source reads the four of a table one after the other, and each of our
// own queries for them (PostgreSqlColumns.h, PostgreSqlCatalog.h) was a round trip of its own:
// four a table at loading. The statement is those four queries themselves, each as a subquery
// whose rows keep their order and whose cells come as text (the driver's text of each cell), told
// apart by a first column; the reader hands each its own rows.
#include "metadata/odbc/OdbcKeptStatements.h"
#include "metadata/odbc/PostgreSqlColumns.h"

#include <optional>
#include <string>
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

} // namespace orvex
