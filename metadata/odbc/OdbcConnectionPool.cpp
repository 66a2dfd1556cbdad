#include "metadata/odbc/OdbcConnectionPool.h"

namespace orvex {

namespace {

// SQLite's driver cannot tell a transaction begun by a statement ("BEGIN") from none: one more
// BEGIN fails inside one. The probe's own is ended at once.
bool SqliteHoldsNoTransaction(odbc::Connection& connection)
{
    try {
        odbc::Statement(connection).ExecDirect("BEGIN");
    } catch (const std::exception&) {
        return false;
    }
    odbc::Statement(connection).ExecDirect("ROLLBACK");
    return true;
}

} // namespace

std::unique_ptr<odbc::Connection> TOdbcConnectionPool::Take(const std::string& key)
{
    std::lock_guard lock(FLock);
    for (auto it = FIdle.rbegin(); it != FIdle.rend(); ++it) {
        if (it->first == key) {
            auto connection = std::move(it->second);
            FIdle.erase(std::next(it).base());
            return connection;
        }
    }
    return nullptr;
}

void TOdbcConnectionPool::Give(const std::string& key, std::unique_ptr<odbc::Connection> connection,
                               TOdbcDriverFamily family) noexcept
{
    try {
        if (!connection || !connection->Connected())
            return;
        if (!connection->AutoCommit())
            connection->Rollback();
        else if (family == TOdbcDriverFamily::Sqlite && !SqliteHoldsNoTransaction(*connection))
            return;
        std::unique_ptr<odbc::Connection> surplus;
        {
            std::lock_guard lock(FLock);
            if (FIdle.size() >= FMaxIdle) {
                surplus = std::move(FIdle.front().second);
                FIdle.erase(FIdle.begin());
            }
            FIdle.emplace_back(key, std::move(connection));
        }
    } catch (...) {
        // Closed with the connection as it goes.
    }
}

void TOdbcConnectionPool::Clear()
{
    std::vector<std::pair<std::string, std::unique_ptr<odbc::Connection>>> idle;
    {
        std::lock_guard lock(FLock);
        idle.swap(FIdle);
    }
}

} // namespace orvex
