#pragma once
// Connections to one data source kept open between the queries that read on them. Opening one
// is a source's dearest step for a small table: SQLite's reads its whole schema at a
// connection's first statement, a server's log-in hashes a password. A query done with its
// connection gives it back; the next query made alike takes it.
#include "metadata/odbc/OdbcSourceNeeds.h"
#include "platform/odbc/Odbc.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orvex {

class TOdbcConnectionPool {
public:
    // PostgreSQL's driver keeps the description of every table a connection has read until the
    // connection closes (about 10 KB a table): such a connection is closed once it has been
    // given back this many times from queries that may have read one, so memory stays flat
    // however many tables a run reads. A query that described its result without the driver's
    // catalog read is not counted: it left nothing behind, and each renewal is a log-in.
    static constexpr std::size_t kPostgreSqlUses = 128;

    explicit TOdbcConnectionPool(std::size_t maxIdle) : FMaxIdle(maxIdle) {}

    // An idle connection opened as key says (its connection string and settings), or nullptr.
    std::unique_ptr<odbc::Connection> Take(const std::string& key);
    // Kept for a later Take when it is still connected, holds no transaction (one of the
    // driver's is rolled back, as closing it would) and no temporary table or view of SQLite's;
    // closed otherwise, and beyond the idle count. Never raises.
    // described: counted as a use (see kPostgreSqlUses).
    void Give(const std::string& key, std::unique_ptr<odbc::Connection> connection, TOdbcDriverFamily family,
              bool described = true) noexcept;
    // Keeps at least count idle connections from now on (a read of more readers than the pool
    // was made for would otherwise close its own connections as they come back).
    void KeepAtLeast(std::size_t count);
    // Closes every idle connection.
    void Clear();

private:
    struct TIdle {
        std::string Key;
        std::unique_ptr<odbc::Connection> Connection;
        std::size_t Uses = 0; // times given back
    };
    std::mutex FLock;
    std::size_t FMaxIdle;
    std::vector<TIdle> FIdle;
    struct TTaken {
        std::weak_ptr<const void> Lifetime; // expired once the connection is gone
        std::size_t Uses = 0;
    };
    // Of connections taken; one destroyed without coming back leaves its entry until the next Take.
    std::unordered_map<const odbc::Connection*, TTaken> FTakenUses;
};

} // namespace orvex
