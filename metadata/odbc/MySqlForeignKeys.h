#pragma once
// A table's foreign keys on MariaDB and MySQL read with one query of the server's catalog. The
// MariaDB driver's SQLForeignKeys joins the key columns of every table of the database to find
// the referenced primary keys, so each call costs the server more the more tables the database
// holds (about 20 ms a call with 400 tables); this query reads the one table's constraints only.
// On PostgreSQL the driver's question (about 2.5 ms a call) is asked only of a table that may
// hold foreign keys, which a look-up of the catalog tells.
#include "metadata/CoreMeta.h"
#include "metadata/odbc/OdbcKeptStatements.h"

#include <string>

namespace orvex::odbc {
class Connection;
class Statement;
} // namespace orvex::odbc

namespace orvex {

// Opens on st the foreign keys of table (of the current database) as the MariaDB driver's
// SQLForeignKeys reports them: the same 14 columns and rows (only the key columns that reference
// a primary key column, PK_NAME "PRIMARY", DEFERRABILITY SQL_NOT_DEFERRABLE), each key's rows
// together in key position order. Read them with Fetch.
void OpenMySqlForeignKeys(odbc::Statement& st, const std::string& table);
// The same on the query's statement kept for the connection (see OdbcKeptStatements.h); utf8: the
// name bound as its UTF-8 bytes (see MariaDbCatalog.h).
TKeptStatementLease OpenMySqlForeignKeys(const odbc::Connection& connection, const std::string& table,
                                         bool utf8 = false);
// Its query: the table's name twice as parameters.
const char* MySqlForeignKeysSql();

// Whether a PostgreSQL table of that name (in schema; any schema when empty) may hold foreign keys:
// false only when the catalog holds no foreign key constraint of such a table, so the driver's
// SQLForeignKeys would report none (true when the catalog could not be asked). Uses st.
bool PostgreSqlMayHaveForeignKeys(odbc::Statement& st, const std::string& schema, const std::string& table);
// Its query: the table's name, then the schema twice (NULL for any), as parameters; a row when so.
const char* PostgreSqlAnyForeignKeySql();

// Opens on st the foreign keys of schema.table as the source's server is read (the query above on
// MariaDB and MySQL, the driver's SQLForeignKeys elsewhere, on PostgreSQL only for a table that
// may hold some: otherwise st is left at the end of a result without rows): the one choice of the
// ODBC road and of the OLE DB string of the ODBC provider.
void OpenSourceForeignKeys(odbc::Statement& st, TServerKind server, const std::string& schema, const std::string& table);

} // namespace orvex
