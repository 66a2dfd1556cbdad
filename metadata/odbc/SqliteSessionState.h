#pragma once
// Whether a SQLite connection given back to the pool is as a new one, asked by one select the
// driver keeps compiled (it takes parameters). The statements' form (OdbcConnectionPool.cpp: a BEGIN that fails inside
// a transaction, its ROLLBACK, a look at the temporary schema) costs two compiles every time a
// small table's read gives its connection back: the driver compiles a statement that is not a
// select again at every run. That form stays the rule and serves where the connection lacks our
// function.
#include <optional>

struct sqlite3;

namespace orvex {

namespace odbc {
class Connection;
}

// Registers orvex_autocommit() on the connection (SqliteOwnFunctions does, for every one): 1
// while SQLite commits each statement by itself, 0 inside a transaction a BEGIN or a SAVEPOINT
// began.
void RegisterSqliteAutocommitFunction(sqlite3* db);

// Whether the connection is outside every transaction and holds no temporary table or view, as
// SQLite itself tells; nullopt where it cannot be asked so (no orvex_autocommit(), a statement
// that fails).
std::optional<bool> SqliteSessionIsFresh(const odbc::Connection& connection);

} // namespace orvex
