#include "metadata/odbc/OdbcConnectionPool.h"

#include "metadata/odbc/OdbcKeptStatements.h"
#include "metadata/odbc/SqliteSessionState.h"

#include <algorithm>
#include <optional>

namespace orvex {

namespace {

constexpr const char* kBeginSql = "BEGIN";
constexpr const char* kRollbackSql = "ROLLBACK";

// SQLite's driver cannot tell a transaction begun by a statement ("BEGIN") from none: one more
// BEGIN fails inside one. The probe's own is ended at once. Both statements are kept on the
// connection (it comes back after every small table's read): a statement handle costs the
// driver manager more than SQLite's compile of either.
bool SqliteHoldsNoTransaction(odbc::Connection& connection)
{
    try {
        LeaseKeptStatement(connection, kBeginSql).Statement().Execute();
    } catch (const std::exception&) {
        return false;
    }
    LeaseKeptStatement(connection, kRollbackSql).Statement().Execute();
    return true;
}

// A temporary table or view hides the main database's one of its name from every later query
// on the connection (the row reads name a table as the catalog does, without its database).
constexpr const char* kTemporaryObjectsSql = "SELECT 1 FROM sqlite_temp_master WHERE type IN ('table', 'view')";

bool SqliteHoldsNoTemporaryObject(odbc::Connection& connection)
{
    const TKeptStatementLease lease = LeaseKeptStatement(connection, kTemporaryObjectsSql);
    odbc::Statement& st = lease.Statement();
    st.Execute();
    if (!st.Fetch())
        return true;
    while (st.Fetch()) { // read to its end, as every kept statement is
    }
    return false;
}

// Asked of SQLite by our function in one statement kept compiled where the connection has it;
// by the statements above where it does not, or where that statement fails.
bool SqliteSessionIsAsNew(odbc::Connection& connection)
{
    if (const std::optional<bool> fresh = SqliteSessionIsFresh(connection))
        return *fresh;
    return SqliteHoldsNoTransaction(connection) && SqliteHoldsNoTemporaryObject(connection);
}

} // namespace

std::unique_ptr<odbc::Connection> TOdbcConnectionPool::Take(const std::string& key)
{
    std::lock_guard lock(FLock);
    std::erase_if(FTakenUses, [](const auto& taken) { return taken.second.Lifetime.expired(); });
    for (auto it = FIdle.rbegin(); it != FIdle.rend(); ++it) {
        if (it->Key == key) {
            auto connection = std::move(it->Connection);
            FTakenUses[connection.get()] = {connection->Lifetime(), it->Uses};
            FIdle.erase(std::next(it).base());
            return connection;
        }
    }
    return nullptr;
}

void TOdbcConnectionPool::Give(const std::string& key, std::unique_ptr<odbc::Connection> connection,
                               TOdbcDriverFamily family, bool described) noexcept
{
    try {
        std::size_t uses = described ? 1 : 0;
        {
            std::lock_guard lock(FLock);
            if (auto taken = FTakenUses.find(connection.get()); taken != FTakenUses.end()) {
                // Another connection's count, left at this address by one gone since, is not its.
                if (!taken->second.Lifetime.expired())
                    uses += taken->second.Uses;
                FTakenUses.erase(taken);
            }
        }
        if (!connection || !connection->Connected())
            return;
        if (family == TOdbcDriverFamily::PostgreSql && uses >= kPostgreSqlUses)
            return;
        // A transaction a statement began ("BEGIN", "START TRANSACTION") is one the driver still
        // committing by itself knows of too: PostgreSQL's and MariaDB's end it on a rollback.
        const bool statementsBegin = family == TOdbcDriverFamily::PostgreSql || family == TOdbcDriverFamily::MySql;
        if (!connection->AutoCommit() || statementsBegin)
            connection->Rollback();
        else if (family == TOdbcDriverFamily::Sqlite && !SqliteSessionIsAsNew(*connection))
            return;
        std::unique_ptr<odbc::Connection> surplus;
        {
            std::lock_guard lock(FLock);
            if (FIdle.size() >= FMaxIdle) {
                surplus = std::move(FIdle.front().Connection);
                FIdle.erase(FIdle.begin());
            }
            FIdle.push_back({key, std::move(connection), uses});
        }
    } catch (...) {
        // Closed with the connection as it goes.
    }
}

void TOdbcConnectionPool::KeepAtLeast(std::size_t count)
{
    std::lock_guard lock(FLock);
    FMaxIdle = std::max(FMaxIdle, count);
}

void TOdbcConnectionPool::Clear()
{
    std::vector<TIdle> idle;
    {
        std::lock_guard lock(FLock);
        idle.swap(FIdle);
    }
}

} // namespace orvex
