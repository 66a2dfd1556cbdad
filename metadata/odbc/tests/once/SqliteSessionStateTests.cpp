// The pool's check of a SQLite connection given back: kept exactly where SQLite itself says the
// connection is as a new one (outside every transaction, no temporary table or view), through
// the real driver, with our function and without it (the statements' form).
#include "metadata/odbc/OdbcConnectionPool.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/odbc/SqliteRows.h"
#include "metadata/odbc/tests/once/SqliteStatementWatch.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/odbc/Odbc.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace orvex;

namespace {

const bool kSessionStateEnvironmentSet = (orvex::testing::UseOdbcTestEnvironment(), true);

using orvex::testing::SqliteStatementWatch;

// Our orvex_autocommit() taken off the connections opened while set, as on a SQLite that never
// had it.
bool Lacking = false;

void WatchOpened()
{
    orvex::testing::WatchSqliteStatements();
    std::lock_guard lock(SqliteStatementWatch().Lock);
    SqliteStatementWatch().OnOpen = [](sqlite3* db) {
        if (Lacking) // all three callbacks null: the function is deleted
            sqlite3_create_function_v2(db, "orvex_autocommit", 0, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
    };
}

std::pair<int, int> StartsOf(const std::string& marker) { return SqliteStatementWatch().StartsOf(marker); }

// SQLite's own answer on its handle of the driver's connection.
bool InTransaction(sqlite3* db) { return sqlite3_get_autocommit(db) == 0; }

int TemporaryTablesAndViews(sqlite3* db)
{
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM temp.sqlite_schema WHERE type = 'table' OR type = 'view'",
                                 -1, &st, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    const int count = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    return count;
}

} // namespace

// For each state a connection may be given back in (made by statements through the driver; "!"
// marks one that fails), SQLite itself is asked first whether it is in a transaction and holds
// temporary tables or views; the pool keeps the connection exactly where it holds neither, and
// keeping it changes neither. With our function the pool asks one statement, compiled once a
// connection however often the connection comes back, and runs no BEGIN; without it, the
// statements' form answers the same. A temporary trigger is kept, as the statements' form
// always did (it hides no table from a read).
TEST(SqliteSessionState, PoolKeepsAConnectionExactlyWhereSqliteSaysItIsAsNew)
{
    ASSERT_TRUE(kSessionStateEnvironmentSet);
    WatchOpened();
    const std::filesystem::path folder = std::filesystem::path(orvex::testing::UserOdbcIni()).parent_path();
    const std::string path = (folder / "session_state.db").string();
    std::filesystem::remove(path);
    {
        sqlite3* own = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &own, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(own,
                               "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT UNIQUE);"
                               "INSERT INTO t (v) VALUES ('a'), ('b'), ('c')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(own);
    }
    const std::string connectionString =
        odbc::BuildConnectionString({{"Driver", orvex::testing::kSqliteDriver}, {"Database", path}});
    struct TCase {
        const char* What;
        std::vector<std::string> Statements;
        bool InTransaction;
        bool Temporary;
        bool LeftUnfinished = false; // a read left after its first row while the connection goes back
    };
    const TCase cases[] = {
        {"as opened", {}, false, false},
        {"a transaction BEGIN began", {"BEGIN"}, true, false},
        {"an immediate one", {"BEGIN IMMEDIATE"}, true, false},
        {"a savepoint's", {"SAVEPOINT s"}, true, false},
        {"a transaction committed", {"BEGIN", "UPDATE t SET v = v", "COMMIT"}, false, false},
        {"a savepoint released", {"SAVEPOINT s", "UPDATE t SET v = v", "RELEASE s"}, false, false},
        {"a transaction rolled back", {"BEGIN", "UPDATE t SET v = v", "ROLLBACK"}, false, false},
        {"a failed statement in a transaction", {"BEGIN", "!INSERT INTO t (id, v) VALUES (1, 'z')"}, true, false},
        {"a failed statement that rolled its transaction back",
         {"BEGIN", "!INSERT OR ROLLBACK INTO t (id, v) VALUES (1, 'z')"}, false, false},
        {"a failed statement alone", {"!SELECT nothing FROM t"}, false, false},
        {"a temporary table", {"CREATE TEMP TABLE tt (a)"}, false, true},
        {"a temporary view", {"CREATE TEMP VIEW tv AS SELECT 1"}, false, true},
        {"a temporary table of a main one's name", {"CREATE TEMP TABLE t AS SELECT * FROM main.t"}, false, true},
        {"a temporary table dropped", {"CREATE TEMP TABLE tt (a)", "DROP TABLE tt"}, false, false},
        {"a temporary trigger", {"CREATE TEMP TRIGGER tg AFTER UPDATE ON main.t BEGIN SELECT 1; END"}, false, false},
        {"a temporary table in a transaction", {"BEGIN", "CREATE TEMP TABLE tt (a)"}, true, true},
        {"a read left unfinished", {}, false, false, true},
    };
    for (const bool lacking : {false, true}) {
        {
            std::lock_guard lock(SqliteStatementWatch().Lock);
            Lacking = lacking;
        }
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (lacking ? ", without our function" : ", with our function"));
            auto connection = std::make_unique<odbc::Connection>();
            connection->Connect(connectionString);
            sqlite3* db = nullptr;
            {
                std::lock_guard lock(SqliteStatementWatch().Lock);
                db = SqliteStatementWatch().Last;
            }
            ASSERT_NE(db, nullptr);
            for (const std::string& sql : c.Statements) {
                odbc::Statement st(*connection);
                if (sql[0] == '!')
                    EXPECT_THROW(st.ExecDirect(sql.substr(1)), odbc::EOdbcError) << sql;
                else
                    EXPECT_NO_THROW(st.ExecDirect(sql)) << sql;
            }
            std::unique_ptr<odbc::Statement> unfinished;
            if (c.LeftUnfinished) {
                unfinished = std::make_unique<odbc::Statement>(*connection);
                unfinished->ExecDirect("SELECT v FROM t ORDER BY id");
                ASSERT_TRUE(unfinished->Fetch());
            }
            // SQLite's view first: the case is what it says, and decides.
            ASSERT_EQ(InTransaction(db), c.InTransaction);
            ASSERT_EQ(TemporaryTablesAndViews(db) > 0, c.Temporary);
            const bool asNew = !c.InTransaction && !c.Temporary;

            TOdbcConnectionPool pool(4);
            SqliteStatementWatch().Clear();
            pool.Give("k", std::move(connection), TOdbcDriverFamily::Sqlite);
            connection = pool.Take("k");
            EXPECT_EQ(connection != nullptr, asNew);
            EXPECT_EQ(StartsOf("orvex_autocommit()").first, lacking ? 0 : 1);
            EXPECT_EQ(StartsOf("BEGIN").first > 0, lacking);
            if (!connection)
                continue;
            EXPECT_FALSE(InTransaction(db));
            EXPECT_EQ(TemporaryTablesAndViews(db), 0);
            if (lacking)
                continue;
            // Back again and again, each time after a read of its own: the one statement, compiled
            // once on the connection (the source's own reads between: the next test).
            for (int i = 0; i < 3; ++i) {
                {
                    odbc::Statement read(*connection);
                    read.ExecDirect("SELECT id, v FROM t");
                    while (read.Fetch()) {
                    }
                }
                pool.Give("k", std::move(connection), TOdbcDriverFamily::Sqlite);
                connection = pool.Take("k");
                ASSERT_NE(connection, nullptr);
            }
            EXPECT_EQ(StartsOf("orvex_autocommit()"), std::make_pair(4, 1));
            EXPECT_EQ(StartsOf("BEGIN").first, 0);
            if (unfinished) {
                ASSERT_TRUE(unfinished->Fetch()); // the read goes on where it stopped
                EXPECT_EQ(unfinished->Text(1), "b");
            }
        }
    }
}

// The source's own small-table reads, each giving its streaming connection back: the check runs
// at every give-back, compiled once on each connection (the driver compiles again a select without
// parameters after the read's statements; counted by SQLite itself), and no BEGIN runs.
TEST(SqliteSessionState, SmallTableReadsGiveTheirConnectionBackCheckedByOneStatementCompiledOnce)
{
    ASSERT_TRUE(kSessionStateEnvironmentSet);
    WatchOpened();
    {
        std::lock_guard lock(SqliteStatementWatch().Lock);
        Lacking = false;
    }
    const std::filesystem::path folder = std::filesystem::path(orvex::testing::UserOdbcIni()).parent_path();
    const std::string path = (folder / "session_reads.db").string();
    std::filesystem::remove(path);
    TODBCDatabase source;
    source.ConnectionString = odbc::BuildConnectionString({{"Driver", orvex::testing::kSqliteDriver}, {"Database", path}});
    ASSERT_TRUE(source.Connect());
    constexpr int kTables = 5;
    for (int i = 0; i < kTables; ++i)
    {
        source.OpenQuery("CREATE TABLE r" + std::to_string(i) + " (id INTEGER PRIMARY KEY, v TEXT)", qfExecute);
        source.OpenQuery("INSERT INTO r" + std::to_string(i) + " (v) VALUES ('a'), ('b')", qfExecute);
    }
    SqliteStatementWatch().Clear();
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < kTables; ++i) {
            TDataSetPtr read =
                source.CreateRowQuery("", "r" + std::to_string(i), {"id", "v"}, "", qfForwardOnly | qfStreamRows);
            read->Open();
            int rows = 0;
            for (; !read->Eof(); read->Next())
                ++rows;
            EXPECT_EQ(rows, 2);
            read->Close();
        }
    const auto [starts, fresh] = StartsOf("orvex_autocommit()");
    EXPECT_GE(starts, 2 * kTables);
    EXPECT_GE(fresh, 1);
    EXPECT_EQ(StartsOf("BEGIN").first, 0);
    std::lock_guard lock(SqliteStatementWatch().Lock);
    EXPECT_LE(fresh, SqliteStatementWatch().Connections); // once on each connection given back
}
