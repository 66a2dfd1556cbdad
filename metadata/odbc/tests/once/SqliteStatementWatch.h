#pragma once
// SQLite's own record of how each statement runs, on every SQLite connection opened after
// WatchSqliteStatements(): at each start (SQLITE_TRACE_STMT) its count of runs begun before
// (SQLITE_STMTSTATUS_RUN). A statement kept compiled and run again starts at 0, 1, 2 ...; one
// compiled anew for each run starts at 0 every time. One watch for the whole test program: a
// connection has one trace callback, so a second watch would silence the first.
#include "metadata/odbc/SqliteRows.h"

#include <sqlite3.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace orvex::testing {

struct TSqliteStatementWatch {
    std::mutex Lock;
    int Connections = 0;
    sqlite3* Last = nullptr; // the connection opened last
    std::map<std::string, std::pair<int, int>> BySql; // starts, and those on a fresh compile
    std::function<void(sqlite3*)> OnOpen; // run (under the lock) as each connection opens
    // Run as each statement starts, before it reads (outside the lock: it may run statements).
    std::function<void(const std::string&)> OnStart;

    // Starts of the statements whose text holds marker: all, and those on a fresh compile.
    std::pair<int, int> StartsOf(const std::string& marker)
    {
        std::lock_guard lock(Lock);
        std::pair<int, int> sum;
        for (const auto& [sql, counts] : BySql)
            if (sql.find(marker) != std::string::npos) {
                sum.first += counts.first;
                sum.second += counts.second;
            }
        return sum;
    }

    void Clear()
    {
        std::lock_guard lock(Lock);
        BySql.clear();
        Connections = 0;
    }
};

inline TSqliteStatementWatch& SqliteStatementWatch()
{
    static TSqliteStatementWatch watch;
    return watch;
}

inline int SqliteWatchedStatementStarts(unsigned, void*, void* statement, void*)
{
    auto* st = static_cast<sqlite3_stmt*>(statement);
    const char* sql = sqlite3_sql(st);
    const int runs = sqlite3_stmt_status(st, SQLITE_STMTSTATUS_RUN, 0);
    TSqliteStatementWatch& watch = SqliteStatementWatch();
    std::function<void(const std::string&)> onStart;
    {
        std::lock_guard lock(watch.Lock);
        auto& [starts, fresh] = watch.BySql[sql ? sql : ""];
        ++starts;
        fresh += runs == 0;
        onStart = watch.OnStart;
    }
    if (onStart)
        onStart(sql ? sql : "");
    return 0;
}

inline int SqliteWatchedConnectionOpens(sqlite3* db, const char**, const sqlite3_api_routines*)
{
    TSqliteStatementWatch& watch = SqliteStatementWatch();
    std::lock_guard lock(watch.Lock);
    watch.Last = db;
    ++watch.Connections;
    if (watch.OnOpen)
        watch.OnOpen(db);
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, SqliteWatchedStatementStarts, nullptr);
    return SQLITE_OK;
}

inline void WatchSqliteStatements()
{
    // Our functions first: extensions run in the order registered, and a watch's OnOpen may
    // change what they registered.
    SqliteOwnFunctions();
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&SqliteWatchedConnectionOpens)); });
}

} // namespace orvex::testing
