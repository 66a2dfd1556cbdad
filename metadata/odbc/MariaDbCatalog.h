#pragma once
// A table's columns, indexes and primary key on MariaDB read with the driver's own catalog
// queries, asked for the one name, each prepared once per connection. The MariaDB driver's
// SQLColumns takes the name as a LIKE pattern, which the server cannot use to open only that
// table: it reads the definition of every table of the database (about 1.8 ms of the server's a
// call with 1,000 tables, against 0.3 ms here). Its setting that would make the name exact writes
// the name into the query as a bare word. Its SQLStatistics and SQLPrimaryKeys ask for the exact
// name, but prepare their query again each call.
#include "metadata/odbc/OdbcKeptStatements.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvex {

// Whether MariaDB (or MySQL) can hold an object of that name: it keeps names in utf8mb3, which
// has no letter beyond U+FFFF. A catalog query for another name could find nothing of its own,
// yet the server refuses to compare it with its catalog's names, and, sent in a narrower
// character set, it would match the object whose name reads alike with "?".
bool MySqlCanName(std::string_view name);

// Whether the queries below give what this connection's driver gives: MariaDB's own driver,
// of the release line it was compared with, on wide calls (its types are then the wide ones).
bool MariaDbCatalogFitsDriver(const odbc::Connection& connection);

// Each Open below binds the name as wide text, or where utf8 (the session's text utf8mb4 both ways,
// see TMariaDbCatalogRows) as its UTF-8 bytes, which spares the driver a conversion.

// Opens the columns of table (of the current database), on the query's statement kept for the
// connection (see OdbcKeptStatements.h), as the MariaDB driver's SQLColumns
// reports them for a pattern matching that name and no other: the same 18 columns and rows, in
// column order; then a 19th, the column's CHARACTER_OCTET_LENGTH in its own character set (the
// driver's 16th is in the connection's), and a 20th, SQL_DESC_AUTO_UNIQUE_VALUE as the driver
// describes the column in a result of all the table's columns (1 or 0; NULL for a column such a
// result leaves out). Read them with Fetch.
TKeptStatementLease OpenMariaDbColumns(const odbc::Connection& connection, const std::string& table,
                                        bool utf8 = false);

// Opens, on a kept statement, the indexes of table (of the current database) as the MariaDB
// driver's SQLStatistics reports them for every index (SQL_INDEX_ALL): the same 13 columns and rows.
TKeptStatementLease OpenMariaDbStatistics(const odbc::Connection& connection, const std::string& table,
                                        bool utf8 = false);

// Opens, on a kept statement, the primary key of table (of the current database) as the MariaDB
// driver's SQLPrimaryKeys reports it: the same 6 columns and rows.
TKeptStatementLease OpenMariaDbPrimaryKeys(const odbc::Connection& connection, const std::string& table,
                                        bool utf8 = false);

// The three queries' texts (one parameter each, the table's name).
const char* MariaDbColumnsSql();
const char* MariaDbStatisticsSql();
const char* MariaDbPrimaryKeysSql();

// The rows of a catalog statement on MariaDB as the catalog's readers take them (Fetch, Text, Int).
// Where the session's results are utf8mb4 (TMySqlSessionFacts::TextWhole), a text is read as the
// driver hands SQL_C_CHAR out, the session's UTF-8 as the server sent it: the driver converts a
// wide text through a character set conversion opened for each value, about seven times the cost
// of the plain copy (8,000 instructions a cell against 1,100). Wide texts otherwise.
class TMariaDbCatalogRows {
public:
    TMariaDbCatalogRows(odbc::Statement& statement, bool utf8) : FStatement(statement), FUtf8(utf8) {}

    bool Fetch();
    std::optional<std::string> Text(int column);
    std::optional<std::int64_t> Int(int column);
    // Into value (cleared for NULL); false for NULL.
    bool GetText(int column, std::string& value);

private:
    odbc::Statement& FStatement;
    bool FUtf8;
};

} // namespace orvex
