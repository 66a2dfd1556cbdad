#include "metadata/odbc/OdbcKeptStatements.h"

#include "platform/odbc/Odbc.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <utility>
#include <vector>

namespace orvex {

struct TKeptStatementEntry {
    const odbc::Connection* connection = nullptr;
    std::weak_ptr<const void> lifetime; // the connection's: another at the same address is another
    const char* sql = nullptr;
    std::unique_ptr<odbc::Statement> statement;
    std::optional<std::int64_t> answer; // of the prepared statement's session (KeepAnswer)
    bool busy = false;
};

namespace {

std::mutex gMutex;
std::vector<std::shared_ptr<TKeptStatementEntry>> gKept;

// The key of the statements kept for direct execution (compared by address, as sql texts are).
constexpr char kDirect[] = "";

// Whether the statement's result was read to its end (one more row asked of it). SQLite's driver
// leaves a statement closed before its end unfinished: it keeps its read transaction, which bars
// every other connection's writes until the handle is freed.
bool ReadToItsEnd(odbc::Statement& statement)
{
    try {
        return statement.ColumnCount() <= 0 || !statement.Fetch();
    } catch (...) {
        return false;
    }
}

} // namespace

// sql: the statement to prepare, or kDirect for one kept unprepared.
TKeptStatementLease LeaseStatement(const odbc::Connection& connection, const char* sql, bool prepare);

TKeptStatementLease::TKeptStatementLease(TKeptStatementLease&& other) noexcept
    : FEntry(std::move(other.FEntry)), FOwn(std::move(other.FOwn))
{
}

TKeptStatementLease& TKeptStatementLease::operator=(TKeptStatementLease&& other) noexcept
{
    if (this != &other) {
        Release();
        FEntry = std::move(other.FEntry);
        FOwn = std::move(other.FOwn);
    }
    return *this;
}

TKeptStatementLease::~TKeptStatementLease() { Release(); }

odbc::Statement& TKeptStatementLease::Statement() const { return FEntry ? *FEntry->statement : *FOwn; }

std::optional<std::int64_t> TKeptStatementLease::KeptAnswer() const
{
    return FEntry && FEntry->statement && FEntry->statement->Valid() ? FEntry->answer : std::nullopt;
}

void TKeptStatementLease::KeepAnswer(std::int64_t answer) const
{
    if (FEntry)
        FEntry->answer = answer;
}

void TKeptStatementLease::Release() noexcept
{
    FOwn.reset();
    if (!FEntry)
        return;
    bool keep = true;
    try {
        if (FEntry->statement) {
            // A direct statement left before its end is freed rather than kept (see ReadToItsEnd).
            keep = FEntry->sql != kDirect || ReadToItsEnd(*FEntry->statement);
            if (keep) {
                FEntry->statement->CloseCursor();
                FEntry->statement->ResetParameters();
            }
        }
    } catch (...) {
        keep = false;
    }
    if (!keep) {
        FEntry->statement.reset(); // made again by the next lease
        FEntry->answer.reset();
    }
    std::lock_guard<std::mutex> lock(gMutex);
    FEntry->busy = false;
    FEntry.reset();
}

TKeptStatementLease LeaseKeptStatement(const odbc::Connection& connection, const char* sql)
{
    return LeaseStatement(connection, sql, true);
}

TKeptStatementLease LeaseDirectStatement(const odbc::Connection& connection)
{
    return LeaseStatement(connection, kDirect, false);
}

TKeptStatementLease LeaseStatement(const odbc::Connection& connection, const char* sql, bool prepare)
{
    TKeptStatementLease lease;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        // Entries of connections gone are dropped (their statements' handles went with them).
        gKept.erase(std::remove_if(gKept.begin(), gKept.end(),
                                   [](const auto& entry) { return !entry->busy && entry->lifetime.expired(); }),
                    gKept.end());
        const std::shared_ptr<const void> lifetime = connection.Lifetime().lock();
        auto it = std::find_if(gKept.begin(), gKept.end(), [&](const auto& entry) {
            return entry->connection == &connection && entry->sql == sql && entry->lifetime.lock() == lifetime;
        });
        if (it == gKept.end()) {
            auto entry = std::make_shared<TKeptStatementEntry>();
            entry->connection = &connection;
            entry->lifetime = lifetime;
            entry->sql = sql;
            gKept.push_back(entry);
            it = gKept.end() - 1;
        }
        if (!(*it)->busy) {
            (*it)->busy = true;
            lease.FEntry = *it;
        }
    }
    if (!lease.FEntry) {
        lease.FOwn = std::make_unique<odbc::Statement>(connection);
        if (prepare)
            lease.FOwn->Prepare(sql);
        return lease;
    }
    // Prepared again after the connection closed its handle (a reconnect) or a failed use.
    std::unique_ptr<odbc::Statement>& statement = lease.FEntry->statement;
    if (!statement || !statement->Valid()) {
        statement.reset();
        lease.FEntry->answer.reset();
        auto fresh = std::make_unique<odbc::Statement>(connection);
        if (prepare)
            fresh->Prepare(sql);
        statement = std::move(fresh);
    }
    return lease;
}

std::optional<std::int64_t> CatalogCellInt(const std::optional<std::string>& cell)
{
    if (!cell)
        return std::nullopt;
    std::int64_t value = 0;
    const char* end = cell->data() + cell->size();
    if (std::from_chars(cell->data(), end, value).ptr != end)
        return std::nullopt;
    return value;
}

} // namespace orvex
