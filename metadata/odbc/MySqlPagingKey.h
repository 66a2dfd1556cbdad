#pragma once
// The key a MariaDB or MySQL table is read by in pages: read with one query of the server's
// catalog, each of its views given the table's name itself.
#include <cstdint>
#include <string>

namespace orvex::odbc {
class Connection;
}

namespace orvex {

// The primary key of schema.table (schema empty: the current database) when it is one integer
// column of an InnoDB table, whose rows a plain read hands out in key order; empty otherwise.
// dataBytes: the table's data length as the catalog estimates it (0: not known). Read on the
// query's statement kept for the connection (see OdbcKeptStatements.h). Throws what the
// statement throws. utf8: the names bound and its texts read as the session's UTF-8 (see
// TMariaDbCatalogRows).
std::string ReadMySqlPagingKey(const odbc::Connection& connection, const std::string& schema, const std::string& table,
                               std::int64_t& dataBytes, bool utf8 = false);

// Whether a primary key column of that catalog type (DATA_TYPE) in a table of that engine can
// page the table's reads (ReadMySqlPagingKey's rule for each of the key's columns).
bool MySqlPagingKeyColumnFits(const std::string& dataType, const std::string& engine);

// ReadMySqlPagingKey's query: its rows, a key column each (COLUMN_NAME, DATA_TYPE, ENGINE,
// DATA_LENGTH); its parameters, the schema (NULL: the current database) and the table's name, three
// times over.
const char* MySqlPagingKeySql();

} // namespace orvex
