// The row count a table's copy starts with (progress 100) is read on a connection of its own
// while the table is opened and read, here from the MariaDB and PostgreSQL servers the fixtures
// start: callers still get it before anything of the table's rows, with the rows the server
// holds, and a count that fails still fails its table alone, naming its statement. Each table is
// read once in one piece and once in ranges by three threads (whose rows go on while the count
// is out).
#include "automation/tests/AutomationTestSupport.h"
#include "engine/MsImportEngine.h"
#include "engine/ProjectInfo.h"
#include "engine/TableOpenAhead.h"
#include "engine/tests/ProjectTestSupport.h"
#include "metadata/mssql/tests/grammar/PinnedSql.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <unistd.h>

using namespace orvex;
using namespace orvex::testing;
using ::testing::HasSubstr;

namespace {

constexpr std::int64_t kRows = 6000;

struct TCountCase {
    const char* Name;
    const char* Dsn;
    const char* Filter;   // of the first table, whose count fails
    const char* Failure;  // what its error names beside the count statement
    bool SelectReads;     // the same filter reads rows (only the count fails)
};

void PrintTo(const TCountCase& c, std::ostream* out) { *out << c.Name; }

std::string Utf16File(const std::filesystem::path& path)
{
    const std::string bytes = ReadText(path);
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return Utf16ToUtf8(units);
}

using orvex::testing::CountOf;

class RowCount : public ::testing::TestWithParam<TCountCase> {};

TEST_P(RowCount, ComesBeforeTheRowsOfItsTableAndAFailedOneFailsItsTableAlone)
{
    const TCountCase& c = GetParam();
    UseOdbcTestEnvironment();
    // Tables of the case's own: the cases may run at once on one server.
    const std::string bad = std::string("bad_") + c.Name, big = std::string("big_") + c.Name;
    const std::string login = odbc::BuildConnectionString({{"DSN", c.Dsn}, {"UID", kTestLogin}, {"PWD", kTestPassword}});
    const std::vector<std::string> drops{"DROP TABLE IF EXISTS " + bad, "DROP TABLE IF EXISTS " + big};
    const bool maria = std::string(c.Dsn) == kMariaDbDsn;
    ExecuteOnServer(login, drops);
    const TDropAtEnd dropAtEnd(login, drops);
    ExecuteOnServer(login,
                    {"CREATE TABLE " + bad + " (id INT PRIMARY KEY, t VARCHAR(30))",
                     "INSERT INTO " + bad + " VALUES (1, 'a'), (2, 'b')",
                     "CREATE TABLE " + big + " (id INT PRIMARY KEY, t VARCHAR(30))",
                     maria ? "INSERT INTO " + big + " SELECT seq, CONCAT('row ', seq) FROM seq_1_to_" + std::to_string(kRows)
                           : "INSERT INTO " + big + " SELECT x, 'row ' || x FROM generate_series(1, " + std::to_string(kRows) + ") x",
                     (maria ? "ANALYZE TABLE " : "VACUUM ANALYZE ") + big});
    const std::string schema = std::string(c.Dsn) == kPostgreSqlDsn ? "public." : "";
    for (const int readers : {0, 3}) {
        SCOPED_TRACE(::testing::Message() << readers << " readers");
        TODBCDatabase source;
        source.SetName(c.Dsn);
        source.Login = kTestLogin;
        source.Password = kTestPassword;
        ASSERT_TRUE(source.Connect());
        source.RangeReaders = readers;
        source.RangeMinRowids = 100;
        source.RangeMinBlocks = 1;
        source.RangeThirdReaderMinBlocks = 1;
        source.RangeBytes = 16000;
        {
            auto query = source.CreateRowQuery("SELECT id, t FROM " + schema + big, schema + big, {"id", "t"}, "",
                                               qfForwardOnly | qfStreamRows);
            query->Open();
            ASSERT_EQ(query->ReadingThreads(), readers == 0 ? 1 : readers);
        }
        const auto folder = TestFolder("row-count-" + std::string(c.Name) + "-" + std::to_string(readers));
        TMsProjectInfo project;
        project.ScriptMode = true;
        project.ScriptTarget().FileName = (folder / "out.sql").string();
        project.DataOptions().RecordsInBlock = 100;
        for (const std::string& name : {bad, big}) {
            TImportTable& table = AddTable(project, schema + name, "dbo." + name, {"id", "t"});
            if (name == bad)
                table.SourceWhereFilter = c.Filter;
        }
        TMsImportEngine engine;
        engine.SetSourceDatabase(&source);
        engine.SetProject(&project);
        std::vector<std::pair<int, std::string>> events; // code, value or text
        engine.OnProgress = [&](TBaseImportEngine&, int code, std::int64_t value, const std::string& text) {
            events.emplace_back(code, IsImportProgressText(code) ? text : std::to_string(value));
        };
        engine.OnLog = [&](TBaseImportEngine&, const std::string& text, bool, bool, bool) { events.emplace_back(-1, text); };
        engine.Run();
        EXPECT_EQ(engine.ResultState(), irsCompletedWithErrors) << engine.ResultText();
        EXPECT_EQ(engine.TablesSucceeded(), 1);

        // Each table's events: from its caption to its end (code 2).
        std::vector<std::vector<std::pair<int, std::string>>> tables;
        for (const auto& event : events) {
            if (event.first == ipcStep && event.second.rfind("Copying data from ", 0) == 0)
                tables.emplace_back();
            if (!tables.empty() && (tables.back().empty() || tables.back().back().first != ipcTableDone))
                tables.back().push_back(event);
        }
        ASSERT_EQ(tables.size(), 2u);

        // The failed count: no count, no row, the table's error names the count statement.
        std::string error;
        for (const auto& [code, value] : tables[0]) {
            EXPECT_NE(code, ipcRowCount);
            EXPECT_NE(code, ipcProcessed);
            if (code == ipcErrorMessage)
                error = value;
        }
        EXPECT_THAT(error, HasSubstr(std::string("\r\nSQL statement: SELECT COUNT(*) AS FIELD1 FROM ") +
                                     (schema.empty() ? "`" + bad + "`" : "\"public\".\"" + bad + "\"") + " WHERE " + c.Filter));
        EXPECT_THAT(error, HasSubstr(c.Failure));
        if (c.SelectReads) { // the rows the count would have gone before could be read
            odbc::Connection connection;
            connection.Connect(odbc::BuildConnectionString({{"DSN", c.Dsn}, {"UID", kTestLogin}, {"PWD", kTestPassword}}));
            odbc::Statement statement(connection);
            statement.ExecDirect("SELECT id, t FROM " + bad + " WHERE " + c.Filter);
            EXPECT_TRUE(statement.Fetch());
        }

        // The count as the server has it, before anything of the rows: every row's progress in
        // order, the loading text, the block counters.
        std::size_t count = 0, at = 0;
        for (std::size_t i = 0; i < tables[1].size(); ++i)
            if (tables[1][i].first == ipcRowCount) {
                ++count;
                at = i;
                EXPECT_EQ(tables[1][i].second, std::to_string(kRows));
            }
        ASSERT_EQ(count, 1u);
        std::int64_t processed = 0;
        for (std::size_t i = 0; i < tables[1].size(); ++i) {
            const auto& [code, value] = tables[1][i];
            const bool ofRows = code == ipcProcessed || code == ipcInserted || code == ipcUpdated || code == ipcFailed ||
                                (code == ipcOperation && value == "Loading data...") || code == ipcTableFinished;
            if (ofRows) {
                EXPECT_GT(i, at) << code << " " << value;
            }
            if (code == ipcProcessed) {
                const std::int64_t n = std::stoll(value);
                EXPECT_TRUE(n == processed + 1 || (n == processed && n % 100 == 0)) << n << " after " << processed;
                processed = n;
            }
        }
        EXPECT_EQ(processed, kRows);

        KeepScriptForGrammarCheck(project.ScriptTarget().FileName);
        const std::string script = Utf16File(project.ScriptTarget().FileName);
        EXPECT_EQ(CountOf(script, "INSERT INTO [dbo].[" + bad + "]"), 0u);
        EXPECT_EQ(CountOf(script, "INSERT INTO [dbo].[" + big + "]"), static_cast<std::size_t>(kRows));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, RowCount,
    ::testing::Values(
        // An unknown column fails the count and the read alike: the count's error is the one named.
        TCountCase{"mariadb_unknown_column", kMariaDbDsn, "nosuch > 0", "nosuch", false},
        TCountCase{"postgresql_unknown_column", kPostgreSqlDsn, "nosuch > 0", "nosuch", false},
        // An order in the filter reads rows but fails the count (a column outside the aggregate).
        TCountCase{"postgresql_order_in_the_filter", kPostgreSqlDsn, "id > 0 ORDER BY t", "must appear in the GROUP BY clause", true}),
    [](const ::testing::TestParamInfo<TCountCase>& info) { return std::string(info.param.Name); });

// ---- a count slower than the rows ----------------------------------------------------------
//
// PostgreSQL's row-level security runs a function of the test's own for every row a statement of
// the test's login reads from the table; for the count statement only, the function waits for a
// shared advisory lock the test holds on a connection of its own (and, in the failing case, then
// raises). The test lets the count go only once the count waits for that lock and the copy has
// read every row of the table, so the copy's events of those rows are certainly held behind it.
// Some of its rows cannot be written (a text outside the project's source character set): their
// log lines and progress are held too, the question having been answered "ignore all" at the
// one such row of the table before.

struct TSlowCountCase {
    const char* Name;
    bool CountFails;
};

void PrintTo(const TSlowCountCase& c, std::ostream* out) { *out << c.Name; }

using TEvents = std::vector<std::pair<int, std::string>>; // code (-1: a log line, -2: a question), value or text

// The engine of the copy, with what it has read of the current table for the test to wait on.
class TWatchedEngine : public TMsImportEngine {
public:
    std::int64_t RowsRead() const { return FRowsRead.load(); }
};

std::int64_t ScalarOf(odbc::Connection& connection, const std::string& sql)
{
    odbc::Statement statement(connection);
    statement.ExecDirect(sql);
    std::int64_t value = -1;
    if (statement.Fetch())
        statement.GetInt64(1, value);
    return value;
}

// Each table's events: from its caption to its end (code 2).
std::vector<TEvents> EventsByTable(const TEvents& events)
{
    std::vector<TEvents> tables;
    for (const auto& event : events) {
        if (event.first == ipcStep && event.second.rfind("Copying data from ", 0) == 0)
            tables.emplace_back();
        if (!tables.empty() && (tables.back().empty() || tables.back().back().first != ipcTableDone))
            tables.back().push_back(event);
    }
    return tables;
}

class SlowRowCount : public ::testing::TestWithParam<TSlowCountCase> {};

TEST_P(SlowRowCount, RowsReadWhileTheCountIsOutAreToldAfterItInTheirOrder)
{
    const TSlowCountCase& c = GetParam();
    UseOdbcTestEnvironment();
    const std::string first = std::string("first_") + c.Name, slow = std::string("slow_") + c.Name,
                      next = std::string("next_") + c.Name;
    constexpr std::int64_t kUnwritten = kRows / 1000; // rows 1000, 2000, ...
    const std::string gate = "orvex_count_gate_" + std::string(c.Name);
    const std::int64_t lockKey = c.CountFails ? 880002 : 880001;
    const std::string connectionString =
        odbc::BuildConnectionString({{"DSN", kPostgreSqlDsn}, {"UID", kTestLogin}, {"PWD", kTestPassword}});
    const std::vector<std::string> drops{"DROP TABLE IF EXISTS " + first, "DROP TABLE IF EXISTS " + slow,
                                         "DROP TABLE IF EXISTS " + next};
    ExecuteOnServer(connectionString, drops);
    const TDropAtEnd dropAtEnd(connectionString, drops);
    {
        odbc::Connection connection;
        connection.Connect(connectionString);
        for (const std::string& sql :
             {
              "CREATE OR REPLACE FUNCTION " + gate + "() RETURNS boolean LANGUAGE plpgsql AS $$ BEGIN "
              "IF position('COUNT(*)' in current_query()) > 0 THEN "
              "PERFORM pg_advisory_xact_lock_shared(" + std::to_string(lockKey) + "); " +
                  (c.CountFails ? "RAISE EXCEPTION 'the count is refused by the test''s gate'; " : "") +
                  "END IF; RETURN true; END $$",
              "CREATE TABLE " + slow + " (id INT PRIMARY KEY, t VARCHAR(30))",
              "INSERT INTO " + slow + " SELECT x, 'row ' || x || CASE WHEN x % 1000 = 0 THEN ' \u00e9' ELSE '' END "
              "FROM generate_series(1, " + std::to_string(kRows) + ") x",
              "VACUUM ANALYZE " + slow,
              "ALTER TABLE " + slow + " ENABLE ROW LEVEL SECURITY",
              "ALTER TABLE " + slow + " FORCE ROW LEVEL SECURITY",
              "CREATE POLICY gate ON " + slow + " USING (" + gate + "())",
              "CREATE TABLE " + first + " (id INT PRIMARY KEY, t VARCHAR(30))",
              "INSERT INTO " + first + " VALUES (1, 'one'), (2, 'tw\u00f6')",
              "CREATE TABLE " + next + " (id INT PRIMARY KEY, t VARCHAR(30))",
              "INSERT INTO " + next + " VALUES (1, 'one'), (2, 'two')"})
            odbc::Statement(connection).ExecDirect(sql);
    }

    struct TRun {
        TEvents Events;
        std::string Script, Text; // as written, as read
        int State = -1;
        int Succeeded = 0;
        std::int64_t RowsReadWhileCountWaited = -1; // when the count was let go
        bool CountWaitedAtRelease = false;
        bool EndedBeforeRelease = false;
    };
    // One run of the project: the slow table read in ranges by three threads (or in one piece,
    // the serial order), its count held at the gate until the rows are read when `gated`; with a
    // step, the caller asks for the processed values of its multiples alone once a count is told.
    auto run = [&](const std::string& label, int readers, bool gated, std::int64_t step = 0) {
        TRun result;
        TODBCDatabase source;
        source.SetName(kPostgreSqlDsn);
        source.Login = kTestLogin;
        source.Password = kTestPassword;
        EXPECT_TRUE(source.Connect());
        source.RangeReaders = readers;
        source.RangeMinBlocks = 1;
        source.RangeThirdReaderMinBlocks = 1;
        source.RangeBytes = 16000;
        const auto folder = TestFolder("slow-row-count-" + std::string(c.Name) + "-" + label);
        TMsProjectInfo project;
        project.ScriptMode = true;
        project.ScriptTarget().FileName = (folder / "out.sql").string();
        project.DataOptions().RecordsInBlock = 100;
        project.DataOptions().SourceDBCharset = "ASCII";
        project.DataOptions().RaiseErrorOnInvalidChars = true;
        for (const std::string& name : {first, slow, next})
            AddTable(project, "public." + name, "dbo." + name, {"id", "t"});
        TWatchedEngine engine;
        engine.SetSourceDatabase(&source);
        engine.SetProject(&project);
        engine.OnProgress = [&](TBaseImportEngine& sender, int code, std::int64_t value, const std::string& text) {
            result.Events.emplace_back(code, IsImportProgressText(code) ? text : std::to_string(value));
            if (step > 0 && code == ipcRowCount)
                sender.SetProcessedStep(step);
        };
        engine.OnLog = [&](TBaseImportEngine&, const std::string& text, bool, bool, bool) {
            result.Events.emplace_back(-1, text);
        };
        engine.OnError = [&](TBaseImportEngine&, const std::exception& error, TImportErrorChoice& choice) {
            result.Events.emplace_back(-2, error.what());
            choice = iecIgnoreAll;
        };

        odbc::Connection holder;
        holder.Connect(connectionString);
        if (gated)
            ScalarOf(holder, "SELECT 1 FROM pg_advisory_lock(" + std::to_string(lockKey) + ")");
        std::mutex mutex;
        std::condition_variable changed;
        bool ended = false;
        std::thread copy([&] {
            engine.Run();
            std::lock_guard guard(mutex);
            ended = true;
            changed.notify_all();
        });
        if (gated) {
            const std::string waiting = "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND objid = " +
                                        std::to_string(lockKey) + " AND NOT granted";
            // Not a measure of time: only a copy that never reads its rows while the count is out
            // ends the wait this way (and fails below).
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            std::unique_lock lock(mutex);
            while (!ended && !(engine.RowsRead() == kRows && ScalarOf(holder, waiting) == 1) &&
                   std::chrono::steady_clock::now() < giveUp)
                changed.wait_for(lock, std::chrono::milliseconds(5));
            result.EndedBeforeRelease = ended;
            result.RowsReadWhileCountWaited = engine.RowsRead();
            result.CountWaitedAtRelease = ScalarOf(holder, waiting) == 1;
            lock.unlock();
            ScalarOf(holder, "SELECT 1 WHERE pg_advisory_unlock(" + std::to_string(lockKey) + ")");
        }
        copy.join();
        result.State = engine.ResultState();
        result.Succeeded = engine.TablesSucceeded();
        KeepScriptForGrammarCheck(project.ScriptTarget().FileName);
        result.Script = ReadText(project.ScriptTarget().FileName);
        result.Text = Utf16File(project.ScriptTarget().FileName);
        return result;
    };

    const TRun held = run("held", 3, true);
    // The held path was taken: every row was read while the count waited at the gate.
    EXPECT_FALSE(held.EndedBeforeRelease);
    EXPECT_TRUE(held.CountWaitedAtRelease);
    EXPECT_EQ(held.RowsReadWhileCountWaited, kRows);
    std::vector<TEvents> tables = EventsByTable(held.Events);
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(std::count_if(tables[0].begin(), tables[0].end(), [](const auto& event) { return event.first == -2; }), 1);
    tables.erase(tables.begin()); // the slow table, the next one
    const std::string& text = held.Text;
    // The rows the slow table could not write, each told by a log line and its failed count.
    std::vector<std::size_t> unwritten, failed;
    for (std::size_t i = 0; i < tables[0].size(); ++i) {
        if (tables[0][i].first == -1 && tables[0][i].second.rfind("Error: Table public." + slow + ", row id=", 0) == 0)
            unwritten.push_back(i);
        if (tables[0][i].first == ipcFailed)
            failed.push_back(i);
        EXPECT_NE(tables[0][i].first, -2) << "a question after \"ignore all\"";
    }
    ASSERT_EQ(unwritten.size(), static_cast<std::size_t>(kUnwritten));
    ASSERT_EQ(failed.size(), static_cast<std::size_t>(kUnwritten));
    for (std::int64_t k = 0; k < kUnwritten; ++k) {
        EXPECT_THAT(tables[0][unwritten[k]].second, HasSubstr("row id=" + std::to_string((k + 1) * 1000) + ","));
        EXPECT_EQ(tables[0][failed[k]].second, std::to_string(k + 1));
        EXPECT_LT(unwritten[k], failed[k]);
    }
    const auto written = static_cast<std::size_t>(kRows - kUnwritten);
    EXPECT_EQ(CountOf(text, "INSERT INTO [dbo].[" + next + "]"), 2u); // the next table goes on

    if (!c.CountFails) {
        // What callers see, and the script, are a serial run's: the same table read in one piece
        // waits for its count before its rows (the gate open).
        const TRun serial = run("serial", 0, false);
        EXPECT_EQ(held.State, irsCompletedWithErrors);
        EXPECT_EQ(held.Succeeded, 1); // the next table: the first two have rows not written
        // The run's closing line tells its time, which is not the same twice.
        auto untimed = [](TEvents events) {
            for (auto& event : events)
                if (const auto at = event.second.find("Total time: "); at != std::string::npos)
                    event.second.erase(at);
            return events;
        };
        const TEvents heldEvents = untimed(held.Events), serialEvents = untimed(serial.Events);
        EXPECT_EQ(heldEvents.size(), serialEvents.size());
        for (std::size_t i = 0; i < std::min(heldEvents.size(), serialEvents.size()); ++i)
            if (heldEvents[i] != serialEvents[i]) {
                ADD_FAILURE() << "event " << i << ": " << heldEvents[i].first << " " << heldEvents[i].second
                              << ", in a serial run " << serialEvents[i].first << " " << serialEvents[i].second;
                break;
            }
        EXPECT_TRUE(held.Script == serial.Script) << "the scripts differ";
        // A caller with a step (the console's twentieth) gets the held rows' values of its
        // multiples alone, every other event as before, after the count that sets it.
        constexpr std::int64_t kStep = kRows / 20;
        const TRun stepped = run("stepped", 3, true, kStep);
        EXPECT_TRUE(stepped.CountWaitedAtRelease);
        EXPECT_EQ(stepped.RowsReadWhileCountWaited, kRows);
        TEvents expected;
        bool counted = false;
        std::size_t left = 0;
        for (const auto& event : heldEvents) {
            counted = counted || event.first == ipcRowCount;
            if (counted && event.first == ipcProcessed && std::stoll(event.second) % kStep != 0) {
                ++left;
                continue;
            }
            expected.push_back(event);
        }
        EXPECT_GT(left, static_cast<std::size_t>(kRows) / 2);
        const TEvents steppedEvents = untimed(stepped.Events);
        EXPECT_EQ(steppedEvents.size(), expected.size());
        for (std::size_t i = 0; i < std::min(steppedEvents.size(), expected.size()); ++i)
            if (steppedEvents[i] != expected[i]) {
                ADD_FAILURE() << "event " << i << ": " << steppedEvents[i].first << " " << steppedEvents[i].second
                              << ", without the step " << expected[i].first << " " << expected[i].second;
                break;
            }
        EXPECT_TRUE(stepped.Script == held.Script) << "the scripts differ";
        std::size_t counts = 0, at = 0;
        for (std::size_t i = 0; i < tables[0].size(); ++i)
            if (tables[0][i].first == ipcRowCount) {
                ++counts;
                at = i;
                EXPECT_EQ(tables[0][i].second, std::to_string(kRows));
            }
        ASSERT_EQ(counts, 1u);
        for (std::size_t i = 0; i < tables[0].size(); ++i) {
            const auto& [code, value] = tables[0][i];
            if (code == ipcProcessed || code == ipcInserted || code == ipcFailed || code == ipcBlockError ||
                code == ipcTableFinished || code == -1 ||
                (code == ipcOperation && value == "Loading data...")) {
                EXPECT_GT(i, at) << code << " " << value;
            }
        }
        EXPECT_EQ(CountOf(text, "INSERT INTO [dbo].[" + slow + "]"), written);
        return;
    }

    // The count failed after the rows were read: the table fails with the count's error, told
    // after every event of its rows; no count; the rows written stay in the script.
    EXPECT_EQ(held.State, irsCompletedWithErrors);
    EXPECT_EQ(held.Succeeded, 1); // the next table
    std::string error;
    std::size_t errorAt = 0;
    std::int64_t processed = 0;
    for (std::size_t i = 0; i < tables[0].size(); ++i) {
        const auto& [code, value] = tables[0][i];
        EXPECT_NE(code, ipcRowCount);
        if (code == ipcProcessed) {
            EXPECT_TRUE(error.empty()) << "row progress after the table's error";
            const std::int64_t n = std::stoll(value);
            EXPECT_TRUE(n == processed + 1 || (n == processed && n % 100 == 0)) << n << " after " << processed;
            processed = n;
        }
        if (code == ipcErrorMessage && error.empty()) {
            error = value;
            errorAt = i;
        }
    }
    EXPECT_EQ(processed, kRows);
    EXPECT_GT(errorAt, failed.back()); // the unwritten rows are told before the table's error
    EXPECT_THAT(error, HasSubstr("the count is refused by the test's gate"));
    EXPECT_THAT(error, HasSubstr("\r\nSQL statement: SELECT COUNT(*) AS FIELD1 FROM \"public\".\"" + slow + "\""));
    EXPECT_EQ(CountOf(text, "INSERT INTO [dbo].[" + slow + "]"), written);
}

INSTANTIATE_TEST_SUITE_P(Servers, SlowRowCount,
                         ::testing::Values(TSlowCountCase{"count_arrives", false}, TSlowCountCase{"count_fails", true}),
                         [](const ::testing::TestParamInfo<TSlowCountCase>& info) { return std::string(info.param.Name); });

// PostgreSQL's small tables are read in one round trip and counted by their result: their copy
// opens no connection for a count it does not run. The server's own list of sessions, by the
// source's application name, holds only the source's connection and the one its reads share
// (kept between tables), each table's count told all the same. Where the next tables' reads are
// opened ahead, each of those holds a read connection of its own while it waits (TTableOpenAhead's
// Depth at most beside the current table's), and no more.
TEST(RowCountTold, TablesCountedByTheirReadOpenNoConnectionForTheCount)
{
    UseOdbcTestEnvironment();
    const std::string login = odbc::BuildConnectionString({{"DSN", kPostgreSqlDsn}, {"UID", kTestLogin}, {"PWD", kTestPassword}});
    const std::vector<std::string> names{"told_a", "told_b", "told_c", "told_d"};
    std::vector<std::string> drops;
    for (const std::string& name : names)
        drops.push_back("DROP TABLE IF EXISTS " + name);
    ExecuteOnServer(login, drops);
    const TDropAtEnd dropAtEnd(login, drops);
    for (std::size_t i = 0; i < names.size(); ++i)
        ExecuteOnServer(login, {"CREATE TABLE " + names[i] + " (id INT PRIMARY KEY, t VARCHAR(30))",
                                "INSERT INTO " + names[i] + " SELECT x, 'row ' || x FROM generate_series(1, " +
                                    std::to_string(10 * i) + ") x",
                                "VACUUM ANALYZE " + names[i]});
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "opened ahead" : "opened in turn");
        const std::string application =
            "orvex_count_told_" + std::to_string(::getpid()) + (ahead ? "_ahead" : "_in_turn");
        TODBCDatabase source;
        source.ConnectionString = login + ";pqopt={application_name=" + application + "};";
        ASSERT_TRUE(source.Connect());
        const auto folder = TestFolder("row-count-told");
        TMsProjectInfo project;
        project.ScriptMode = true;
        project.ScriptTarget().FileName = (folder / "out.sql").string();
        for (const std::string& name : names)
            AddTable(project, "public." + name, "dbo." + name, {"id", "t"});
        TMsImportEngine engine;
        engine.OpenTablesAhead = ahead;
        engine.SetSourceDatabase(&source);
        engine.SetProject(&project);
        TEvents events;
        engine.OnProgress = [&](TBaseImportEngine&, int code, std::int64_t value, const std::string& text) {
            events.emplace_back(code, IsImportProgressText(code) ? text : std::to_string(value));
        };
        engine.Run();
        EXPECT_EQ(engine.ResultState(), irsCompleted) << engine.ResultText();

        odbc::Connection watcher;
        watcher.Connect(login);
        const std::int64_t sessions =
            ScalarOf(watcher, "SELECT count(*) FROM pg_stat_activity WHERE application_name = '" + application + "'");
        if (ahead) {
            EXPECT_GT(engine.TablesOpenedAhead(), 0);
            EXPECT_GE(sessions, 2);
            EXPECT_LE(sessions, 2 + static_cast<std::int64_t>(TTableOpenAhead::Depth));
        } else {
            EXPECT_EQ(sessions, 2);
        }
        const std::vector<TEvents> tables = EventsByTable(events);
        ASSERT_EQ(tables.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::vector<std::string> counts;
            for (const auto& [code, value] : tables[i])
                if (code == ipcRowCount)
                    counts.push_back(value);
            EXPECT_THAT(counts,
                        ::testing::ElementsAre(std::to_string(ScalarOf(watcher, "SELECT count(*) FROM " + names[i]))))
                << names[i];
        }
    }
}

} // namespace
