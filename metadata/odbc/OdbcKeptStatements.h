#pragma once
// Catalog queries of our own on a connection, prepared once and run again for each table
// (MariaDB's and PostgreSQL's). A driver sends each preparation to the server, which then plans
// the query anew: with 1,000 tables that cost the runner and the server about 0.1 ms each a
// query and table. SQLite's driver compiles a statement that is not a select (BEGIN, ROLLBACK,
// an UPDATE, with a parameter or without) again at every run, and a select without parameters
// again where a small table's read ran on the connection since its last run (run after run with
// nothing between, it keeps it); a select with a parameter keeps its compile. Counted by SQLite's
// own run counter. A kept handle saves the driver manager's work on a new one either way.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvex::odbc {
class Connection;
class Statement;
} // namespace orvex::odbc

namespace orvex {

struct TKeptStatementEntry;

// The use of a kept statement: its cursor is closed and it is given back when the lease ends.
class TKeptStatementLease {
public:
    TKeptStatementLease() = default;
    TKeptStatementLease(TKeptStatementLease&&) noexcept;
    TKeptStatementLease& operator=(TKeptStatementLease&&) noexcept;
    ~TKeptStatementLease();

    odbc::Statement& Statement() const;

    // What the caller kept of this statement's answer on the connection (KeepAnswer), for a
    // fact that holds while the connection's session lives: dropped with the prepared statement
    // (a reconnect, a failed use); nullopt where none is kept or the kept statement was in use.
    std::optional<std::int64_t> KeptAnswer() const;
    void KeepAnswer(std::int64_t answer) const;

private:
    friend TKeptStatementLease LeaseStatement(const odbc::Connection&, const char*, bool);
    void Release() noexcept;

    std::shared_ptr<TKeptStatementEntry> FEntry;     // kept
    std::unique_ptr<odbc::Statement> FOwn;           // not kept: the kept one was in use
};

// The statement of sql (a text of the program's, compared by address) on connection, prepared:
// the one kept for that connection while it lives, or a new one while that is in use. Throws
// what preparing throws.
TKeptStatementLease LeaseKeptStatement(const odbc::Connection& connection, const char* sql);

// A statement of the connection kept for direct execution (ExecDirect, a catalog call), never
// prepared: the one kept for that connection while it lives, or a new one while that is in use.
// A handle kept spares the driver manager's allocation and release of one, which costs more
// than SQLite's compile of a small table's statement; SQLite's per-table statements use it.
// When the lease ends it is kept only where its result was read to its end; else it is freed.
TKeptStatementLease LeaseDirectStatement(const odbc::Connection& connection);

// A cell of catalog rows answered by our own queries in place of a driver's catalog call, read as
// the whole number the driver's call would give: nullopt for NULL or a cell that is not one.
std::optional<std::int64_t> CatalogCellInt(const std::optional<std::string>& cell);

} // namespace orvex
