#pragma once
// A catalog query of our own asked with each answer row as one row value's text. The driver
// converts a cell by SQLGetData at about 2,000 instructions, as much as the server's run of a
// small catalog query costs the client in all: one text a row, split by the row value reader of
// the packed reads, costs about half of the cells read one by one.
#include "metadata/odbc/OdbcKeptStatements.h"
#include "platform/base/Variant.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvex::odbc {
class Connection;
} // namespace orvex::odbc

namespace orvex {

// The text of sql (an ordered query of `cells` columns) giving each of its rows, in its order, as
// one row value's text of its cells (each cell the text the query alone gives); before: select
// list items put ahead of the text (each ended by ", ").
std::string PostgreSqlRowTextSql(const char* sql, std::size_t cells, const std::string& before = {});

// The rows of rowTextSql (PostgreSqlRowTextSql's text, kept by the caller at one address) run
// with parameters on the connection's kept statement (held by lease until it runs again), each
// split into its `cells` cells (nullopt: NULL); nullopt when the statement failed or a row's text
// is not a row value of that many cells (the caller asks the query itself then).
std::optional<std::vector<std::vector<std::optional<std::string>>>>
ReadPostgreSqlRowTexts(const odbc::Connection& connection, TKeptStatementLease& lease, const char* rowTextSql,
                       const std::vector<TVariant>& parameters, std::size_t cells);

} // namespace orvex
