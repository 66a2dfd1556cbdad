// The next tables' queries opened while the current table's rows are written: a run that opens
// them ahead writes what a run opening each table in turn writes (the script byte for byte, every
// event in the same order), whatever the source's readers and the kept threads, through tables
// whose read fails (a view whose column overflows at its first row, a filter naming no column, a
// table dropped after the catalog was read), a table too large to open the next one beside it and
// rows that fail; each table's rows are in the script once, counted against SQLite's own shell.
// The same for a table's first batch of rows read and formatted on the caller's thread (threads
// started only where rows remain): the runs equal to one whose every table is read by threads,
// and only the tables whose rows fit that batch, read on one connection, read without threads.
// On a real SQLite source through its ODBC driver.
#include "ImportTestSupport.h"

#include "engine/TableOpenAhead.h"
#include "metadata/CoreMeta.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <map>
#include <utility>
#include <regex>
#include <set>

using namespace orvex;
using namespace orvex::testing;

namespace {

// Forty small tables S0..S39 of 0 to 130 rows (texts with quotes and letters beyond ASCII),
// and the tables that fail or stand apart.
std::string SourceSql()
{
    std::string sql;
    for (int k = 0; k < 40; ++k) {
        const std::string name = "S" + std::to_string(k);
        sql += "CREATE TABLE " + name + " (A INTEGER PRIMARY KEY, B VARCHAR(40), C REAL);\n";
        sql += "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(k * 37 % 131) + ")\nINSERT INTO " + name +
               " SELECT i, 'it''s ' || i || ' é ✓', i / 4.0 FROM n WHERE " + std::to_string(k * 37 % 131) +
               " > 0;\n";
    }
    // abs() of the least integer raises SQLite's "integer overflow" where the value is read.
    sql += "CREATE VIEW Broken AS SELECT A, abs(-9223372036854775807 - A) AS B, C FROM S5;\n"
           "CREATE TABLE Filtered (A INTEGER PRIMARY KEY, B VARCHAR(40), C REAL);\n"
           "INSERT INTO Filtered VALUES (1, 'f', 0.5);\n"
           "CREATE TABLE Gone (A INTEGER PRIMARY KEY, B VARCHAR(40), C REAL);\n"
           "INSERT INTO Gone VALUES (1, 'g', 0.5);\n"
           "CREATE TABLE Big (A INTEGER PRIMARY KEY, B VARCHAR(40), C REAL);\n"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500)\n"
           "INSERT INTO Big SELECT i, 'big ' || i, i FROM n;\n"
           "CREATE TABLE BadRows (A INTEGER PRIMARY KEY, N INTEGER);\n"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60)\n"
           "INSERT INTO BadRows SELECT i, CASE WHEN i % 20 = 3 THEN 'text ' || i ELSE i END FROM n;\n";
    return sql;
}

// The project's tables in their order (source, destination): the failing ones first, last and
// among the others; S7 a second time under its own destination, which the run refuses before its
// open (the query opened ahead for it is never taken), then S8 again under another.
std::vector<std::pair<std::string, std::string>> TableOrder()
{
    std::vector<std::pair<std::string, std::string>> order{{"Broken", "dbo.Broken"}};
    for (int k = 0; k < 40; ++k) {
        const std::string name = "S" + std::to_string(k);
        order.emplace_back(name, "dbo." + name);
        if (k == 9)
            order.insert(order.end(),
                         {{"Broken", "dbo.BrokenAgain"}, {"Filtered", "dbo.Filtered"}, {"Gone", "dbo.Gone"}});
        if (k == 19)
            order.emplace_back("Big", "dbo.Big");
        if (k == 29)
            order.emplace_back("BadRows", "dbo.BadRows");
    }
    order.insert(order.end(), {{"S7", "dbo.S7"}, {"S8", "dbo.S8Again"}, {"Filtered", "dbo.FilteredAgain"}});
    return order;
}

// Lines the sqlite3 shell prints for sql.
std::vector<std::string> ShellLines(const std::string& db, const std::string& sql)
{
    std::vector<std::string> lines;
    FILE* pipe = popen(("sqlite3 '" + db + "' \"" + sql + "\"").c_str(), "r");
    if (!pipe)
        return lines;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        lines.push_back(line);
    }
    pclose(pipe);
    return lines;
}

struct TRunOutput {
    int State = -1;
    int Succeeded = -1;
    int OpenedAhead = -1;
    std::vector<std::string> ReadInTurn;
    std::string Script;
    std::vector<std::string> Events;
};

// firstInTurn: a table's first batch of rows read on the caller's thread (false: every table's
// rows read and formatted by threads started for it, as they read ahead).
TRunOutput RunProject(TSqliteSource& source, const std::string& scriptFile, bool ahead, bool keepThreads,
                      bool firstInTurn = true)
{
    TMsProjectInfo project;
    project.ScriptMode = true;
    project.ScriptTarget().FileName = scriptFile;
    project.DataOptions().RecordsInBlock = 50;
    for (const auto& [name, dest] : TableOrder()) {
        TImportTable& table = AddTable(project, name, dest,
                                       name == "BadRows" ? std::vector<std::string>{"A", "N"}
                                                         : std::vector<std::string>{"A", "B", "C"});
        if (name == "Filtered")
            table.SourceWhereFilter = "NoSuchColumn > 0";
    }
    TMsImportEngine engine;
    engine.OpenTablesAhead = ahead;
    engine.KeepWorkerThreads = keepThreads;
    engine.FirstBatchInTurn = firstInTurn;
    engine.SetSourceDatabase(&source.Database);
    engine.SetProject(&project);
    TEngineRecorder events;
    events.Attach(engine, false);
    engine.Run();
    // The summary's time is the only text that differs from run to run.
    static const std::regex elapsed("Total time: [^\\n]*");
    TRunOutput out;
    out.State = engine.ResultState();
    out.Succeeded = engine.TablesSucceeded();
    out.OpenedAhead = engine.TablesOpenedAhead();
    out.ReadInTurn = engine.TablesReadInTurn();
    out.Script = ReadFileBytes(scriptFile);
    for (const std::string& event : events.Events)
        out.Events.push_back(std::regex_replace(event, elapsed, "Total time: ..."));
    return out;
}

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(TableOpenAhead, RunsOpeningTablesAheadWriteWhatRunsOpeningThemInTurnWrite)
{
    TSqliteSource source("open-ahead", SourceSql());
    ASSERT_TRUE(source.Connect());
    // The catalog is read first; then Gone is dropped under it: its count and its open fail.
    TCoreNamedItemCollection& tables = source.Database.Tables();
    tables.Refresh();
    auto* gone = dynamic_cast<ICoreFieldsSource*>(FindSourceObject(tables, "Gone"));
    ASSERT_NE(gone, nullptr);
    gone->GetFields().Refresh();
    ASSERT_EQ(std::system(("sqlite3 '" + source.DbPath + "' 'DROP TABLE Gone;'").c_str()), 0);

    // Each table's rows as SQLite's own shell counts them.
    std::map<std::string, std::size_t> rows;
    for (const std::string& line :
         ShellLines(source.DbPath, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        const std::vector<std::string> count = ShellLines(source.DbPath, "SELECT COUNT(*) FROM " + line);
        ASSERT_EQ(count.size(), 1u) << line;
        rows[line] = std::stoul(count[0]);
    }
    ASSERT_EQ(rows.size(), 40u + 3u); // Gone is dropped

    struct TCase {
        const char* Name;
        int Readers; // range readers of the source (below 2: one piece, its count not learnt)
        bool KeepThreads;
    } cases[] = {
        {"two readers, kept threads", 2, true},
        {"two readers, threads of their own", 2, false},
        {"four readers, kept threads", 4, true},
        {"four readers, threads of their own", 4, false},
        {"one piece: nothing opened ahead", 0, true},
        {"one reader (one piece), threads of their own", 1, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        source.UseRangeReaders(c.Readers, 8000);
        // The reference: each table opened in turn, its rows read and formatted by threads.
        const TRunOutput threaded = RunProject(source, source.Folder + "/threaded.sql", false, c.KeepThreads, false);
        const TRunOutput inTurn = RunProject(source, source.Folder + "/in-turn.sql", false, c.KeepThreads);
        const TRunOutput ahead = RunProject(source, source.Folder + "/ahead.sql", true, c.KeepThreads);
        EXPECT_EQ(inTurn.OpenedAhead, 0);

        // A table is read without threads where its rows fit its first batch (512 rows) and it
        // is not read in ranges (100 row ids or more, where there are two readers or more):
        // every table that came to its rows here but Big, and those of 100 rows or more in
        // ranges.
        const bool ranges = c.Readers >= 2;
        std::vector<std::string> small;
        std::set<std::string> named; // a destination named twice is refused the second time
        for (const auto& [name, dest] : TableOrder()) {
            if (!named.insert(dest).second || name == "Broken" || name == "Filtered" || name == "Gone")
                continue;
            if (rows[name] <= 512 && (!ranges || rows[name] < 100))
                small.push_back(dest);
        }
        EXPECT_THAT(threaded.ReadInTurn, ::testing::IsEmpty());
        EXPECT_EQ(inTurn.ReadInTurn, small);
        EXPECT_EQ(ahead.ReadInTurn, small);
        // Most tables take the query opened for them: not the first, nor those after Big or
        // after a table read in ranges (100 rows or more here); none where a table's read does
        // not learn its count (its size unknown).
        if (ranges)
            EXPECT_GE(ahead.OpenedAhead, 25);
        else
            EXPECT_EQ(ahead.OpenedAhead, 0);

        // What the run must have done, counted here: every table but the failing six (Broken
        // and Filtered twice each, Gone, S7's second) succeeded but BadRows, whose texts fail
        // their rows.
        EXPECT_EQ(inTurn.State, irsCompletedWithErrors);
        EXPECT_EQ(inTurn.Succeeded, 40 + 2); // Big and S8Again besides
        const std::string text = Utf16BytesText(inTurn.Script);
        for (const auto& [table, count] : rows) {
            SCOPED_TRACE(table);
            const std::size_t expected = table == "Filtered" ? 0
                                         : table == "BadRows"                     ? count - 3
                                                                                  : count;
            EXPECT_EQ(Count(text, "INSERT INTO [dbo].[" + table + "]("), expected);
        }
        EXPECT_EQ(Count(text, "INSERT INTO [dbo].[Gone]("), 0u);
        EXPECT_EQ(Count(text, "INSERT INTO [dbo].[Broken]("), 0u);
        EXPECT_EQ(Count(text, "INSERT INTO [dbo].[BrokenAgain]("), 0u);
        EXPECT_EQ(Count(text, "INSERT INTO [dbo].[FilteredAgain]("), 0u);
        EXPECT_EQ(Count(text, "INSERT INTO [dbo].[S8Again]("), rows["S8"]);
        // The failures, each where its table stands, named by the source's own message.
        std::vector<std::string> errors;
        for (const std::string& event : inTurn.Events)
            if (event.rfind("L[pe] Error: ", 0) == 0)
                errors.push_back(event);
        ASSERT_EQ(errors.size(), 6u);
        EXPECT_THAT(errors[0], ::testing::HasSubstr("integer overflow"));
        EXPECT_THAT(errors[1], ::testing::HasSubstr("integer overflow"));
        EXPECT_THAT(errors[2], ::testing::HasSubstr("NoSuchColumn"));
        EXPECT_THAT(errors[3], ::testing::HasSubstr("no such table"));
        EXPECT_THAT(errors[4], ::testing::HasSubstr("dbo.S7 is named by two tables"));
        EXPECT_THAT(errors[5], ::testing::HasSubstr("NoSuchColumn"));

        // Read without threads, opened ahead or not: the reference run to the byte and the event.
        for (const TRunOutput* run : {&inTurn, &ahead}) {
            SCOPED_TRACE(run == &ahead ? "opened ahead" : "opened in turn");
            EXPECT_EQ(run->State, threaded.State);
            EXPECT_EQ(run->Succeeded, threaded.Succeeded);
            EXPECT_TRUE(run->Script == threaded.Script)
                << "scripts differ: " << run->Script.size() << " and " << threaded.Script.size() << " bytes";
            std::size_t same = 0;
            while (same < run->Events.size() && same < threaded.Events.size() && run->Events[same] == threaded.Events[same])
                ++same;
            EXPECT_TRUE(run->Events == threaded.Events)
                << "events differ at " << same << " of " << run->Events.size() << " and " << threaded.Events.size()
                << ": " << (same < run->Events.size() ? run->Events[same] : "(none)") << " | "
                << (same < threaded.Events.size() ? threaded.Events[same] : "(none)");
        }
    }
}

// A table whose read fails, or whose run is stopped, before, at and after the end of its first
// batch (512 rows), and in the next table's first batch: the run reading each table's first
// batch on the caller's thread writes the script, to the byte, and the events of the run whose
// rows are all read and formatted by threads; a failed table keeps its whole blocks before the
// failing row, each row once, and the next table is copied whole (counted by SQLite's shell).
TEST(TableOpenAhead, TablesFailingOrStoppedAroundTheirFirstBatchWriteWhatThreadedRunsWrite)
{
    TSqliteSource source("first-batch-faults",
                         "CREATE TABLE Big (A INTEGER PRIMARY KEY, B VARCHAR(40), C REAL);\n"
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500)\n"
                         "INSERT INTO Big SELECT i, 'it''s ' || i || ' é ✓', i / 4.0 FROM n;\n"
                         "CREATE TABLE Small (A INTEGER PRIMARY KEY, B VARCHAR(40), C REAL);\n"
                         "INSERT INTO Small SELECT A, B, C FROM Big WHERE A <= 700;\n");
    ASSERT_TRUE(source.Connect());
    struct TCase {
        const char* Name;
        int FailAt;               // the view's row that raises SQLite's integer overflow (0: none)
        std::int64_t StopAt = 0;  // a stop asked at this row of the run
    } cases[] = {
        {"fails at its first row", 1},
        {"fails at its first batch's last row", 512},
        {"fails at the second batch's first row", 513},
        {"fails in its second batch", 700},
        {"fails in its third batch", 1100},
        {"stopped at its first row", 0, 1},
        {"stopped in its first batch", 0, 300},
        {"stopped at its first batch's last row", 0, 512},
        {"stopped at the second batch's first row", 0, 513},
        {"stopped in its third batch", 0, 1200},
        {"stopped in the next table's first batch", 0, 1500 + 100},
        {"stopped in the next table's second batch", 0, 1500 + 600},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string view = c.FailAt > 0 ? "CASE WHEN A = " + std::to_string(c.FailAt) +
                                                    " THEN abs(-9223372036854775807 - 1) ELSE A END"
                                              : std::string("A");
        ASSERT_EQ(std::system(("sqlite3 '" + source.DbPath + "' 'DROP VIEW IF EXISTS V; CREATE VIEW V AS SELECT " +
                               view + " AS A, B, C FROM Big;'")
                                  .c_str()),
                  0);
        source.Database.Tables().Refresh();
        std::string scripts[2];
        std::vector<std::string> events[2];
        int states[2] = {-1, -1};
        for (const bool firstInTurn : {false, true}) {
            TMsProjectInfo project;
            project.ScriptMode = true;
            project.ScriptTarget().FileName = source.Folder + (firstInTurn ? "/in-turn.sql" : "/threaded.sql");
            project.DataOptions().RecordsInBlock = 50;
            AddTable(project, "V", "dbo.V", {"A", "B", "C"});
            AddTable(project, "Small", "dbo.Small", {"A", "B", "C"});
            TMsImportEngine engine;
            engine.FirstBatchInTurn = firstInTurn;
            engine.SetSourceDatabase(&source.Database);
            engine.SetProject(&project);
            TEngineRecorder recorder;
            recorder.Attach(engine, false);
            auto record = engine.OnProgress;
            std::int64_t rows = 0, last = -1;
            engine.OnProgress = [&](TBaseImportEngine& e, int code, std::int64_t value, const std::string& text) {
                record(e, code, value, text);
                if (code != ipcProcessed)
                    return;
                if (value != last && value > 0) // a row's, not its block's again nor a table's start
                    ++rows;
                last = value;
                if (rows == c.StopAt)
                    e.RequestAbort();
            };
            engine.Run();
            states[firstInTurn] = engine.ResultState();
            scripts[firstInTurn] = ReadFileBytes(project.ScriptTarget().FileName);
            static const std::regex elapsed("Total time: [^\\n]*");
            for (const std::string& event : recorder.Events)
                events[firstInTurn].push_back(std::regex_replace(event, elapsed, "Total time: ..."));
        }
        EXPECT_NE(states[1], irsCompleted);
        EXPECT_EQ(states[1], states[0]);
        EXPECT_TRUE(scripts[1] == scripts[0])
            << "scripts differ: " << scripts[1].size() << " and " << scripts[0].size() << " bytes";
        EXPECT_EQ(events[1], events[0]);
        // The view's rows before the failure, each once (blocks of 50: a failed block is not written).
        const std::string text = Utf16BytesText(scripts[1]);
        if (c.FailAt > 0) {
            EXPECT_EQ(Count(text, "INSERT INTO [dbo].[V]("), static_cast<std::size_t>((c.FailAt - 1) / 50 * 50));
            EXPECT_EQ(Count(text, "INSERT INTO [dbo].[Small]("),
                      std::stoul(ShellLines(source.DbPath, "SELECT COUNT(*) FROM Small").at(0)));
        }
    }
}

// The queries opened ahead are the ones asked for, in turn: each is handed over once, read as a
// query opened then would read it; a key that was not asked for takes nothing, and the queries
// of tables passed by are closed, as is the one of a failed open (with the open's own error).
TEST(TableOpenAhead, HandsOverExactlyTheQueriesOpenedForTheirTables)
{
    TSqliteSource source("open-ahead-keys", "CREATE TABLE P (A INTEGER PRIMARY KEY, B TEXT);\n"
                                            "INSERT INTO P VALUES (1, 'one'), (2, 'two');\n"
                                            "CREATE TABLE Q (A INTEGER PRIMARY KEY, B TEXT);\n"
                                            "INSERT INTO Q VALUES (3, 'three');\n");
    ASSERT_TRUE(source.Connect());
    const auto key = [](const std::string& table, const std::string& column) {
        const std::string sql = "SELECT \"A\", \"" + column + "\" FROM \"" + table + "\"";
        return TRowQueryKey{sql, table, {"A", column}, "", qfForwardOnly | qfStreamRows};
    };
    const auto rowsOf = [](TDataSet& query) {
        std::string rows;
        for (; !query.Eof(); query.Next())
            rows += VariantToText(query.GetValue(0)) + "=" + VariantToText(query.GetValue(1)) + ";";
        return rows;
    };
    TTableOpenAhead ahead(source.Database, MakeWorkerThreads());
    ahead.Start({key("P", "B"), key("Q", "B")});
    ahead.Settle();
    TOpenedRowQuery opened;
    EXPECT_FALSE(ahead.Take(key("P", "A"), opened)); // another query of P: nothing; the queries made are closed
    ahead.Start({key("P", "B"), key("Q", "B")});
    ASSERT_TRUE(ahead.Take(key("P", "B"), opened));
    ASSERT_TRUE(opened.Query);
    EXPECT_FALSE(opened.MakeError || opened.OpenError);
    EXPECT_EQ(rowsOf(*opened.Query), "1=one;2=two;");
    opened.Query->Close();
    // SQLite's queries open on the shared connection, in turn: Q waited for the next start.
    EXPECT_FALSE(ahead.Take(key("Q", "B"), opened));
    ahead.Start({key("Q", "B")});
    ASSERT_TRUE(ahead.Take(key("Q", "B"), opened));
    EXPECT_EQ(rowsOf(*opened.Query), "3=three;");
    opened.Query->Close();
    EXPECT_FALSE(ahead.Take(key("Q", "B"), opened)); // handed over once
    EXPECT_EQ(ahead.Taken(), 2);

    // A failed open hands over its error, the same the query's own open raises.
    const TRowQueryKey missing = key("NoSuchTable", "B");
    std::string own;
    try {
        TDataSetPtr query =
            source.Database.CreateRowQuery(missing.Sql, missing.Table, missing.Columns, "", missing.Flags);
        query->Open();
    } catch (const std::exception& error) {
        own = error.what();
    }
    ASSERT_THAT(own, ::testing::HasSubstr("no such table"));
    ahead.Start({missing});
    ASSERT_TRUE(ahead.Take(missing, opened));
    ASSERT_TRUE(opened.OpenError || opened.MakeError);
    try {
        std::rethrow_exception(opened.OpenError ? opened.OpenError : opened.MakeError);
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()), own);
    }
    if (opened.Query)
        opened.Query->Close();
}

} // namespace
