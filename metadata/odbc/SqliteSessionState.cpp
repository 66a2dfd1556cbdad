#include "metadata/odbc/SqliteSessionState.h"

#include "metadata/odbc/OdbcKeptStatements.h"
#include "platform/base/Variant.h"
#include "platform/odbc/Odbc.h"

#include <sqlite3.h>

#include <cstdint>
#include <exception>
#include <string>

namespace orvex {

namespace {

void AutocommitFunction(sqlite3_context* context, int, sqlite3_value**)
{
    sqlite3_result_int(context, sqlite3_get_autocommit(sqlite3_context_db_handle(context)) != 0 ? 1 : 0);
}

// A select with parameters: the driver keeps it compiled from run to run whatever ran between
// (see OdbcKeptStatements.h).
constexpr const char* kFreshSql =
    "SELECT orvex_autocommit(), EXISTS (SELECT 1 FROM sqlite_temp_master WHERE type IN (?, ?))";

} // namespace

void RegisterSqliteAutocommitFunction(sqlite3* db)
{
    // Not deterministic: its answer follows the connection's state. Direct only: no view,
    // trigger or schema of a database can call it.
    sqlite3_create_function_v2(db, "orvex_autocommit", 0, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                               AutocommitFunction, nullptr, nullptr, nullptr);
}

std::optional<bool> SqliteSessionIsFresh(const odbc::Connection& connection)
{
    try {
        const TKeptStatementLease lease = LeaseKeptStatement(connection, kFreshSql);
        odbc::Statement& st = lease.Statement();
        st.BindParameters({TVariant(std::string("table")), TVariant(std::string("view"))});
        st.Execute();
        std::int64_t autocommit = -1, temporary = -1;
        if (!st.Fetch())
            return std::nullopt;
        const bool read = st.GetInt64(1, autocommit) && st.GetInt64(2, temporary);
        while (st.Fetch()) { // read to its end, as every kept statement is
        }
        if (!read || (autocommit != 0 && autocommit != 1) || (temporary != 0 && temporary != 1))
            return std::nullopt;
        return autocommit == 1 && temporary == 0;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace orvex
