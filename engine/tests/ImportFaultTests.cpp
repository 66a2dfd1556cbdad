// Faults of a script run that must never pass as success: a mapped column the source lacks, a
// script file that cannot be written, an interrupted run. A real SQLite source through the
// SQLite ODBC driver and real script files (and /dev/full for a full disk).
#include "ImportTestSupport.h"
#include "metadata/mssql/tests/grammar/PinnedSql.h"

#include "engine/BufferedStream.h"
#include "engine/ScriptTarget.h"

#include <gmock/gmock.h>

#include <csignal>
#include <regex>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace orvex;
using namespace orvex::testing;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// 40 rows "row <n>" and a second small table.
const char* const kRowsSql = "CREATE TABLE T (A INTEGER, B VARCHAR(20));\n"
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)\n"
                             "INSERT INTO T SELECT i, 'row ' || i FROM n;\n"
                             "CREATE TABLE U (C INTEGER);\nINSERT INTO U VALUES (7);\n";

struct TFaultScriptRun {
    TMsProjectInfo Project;
    TMsImportEngine Engine;
    TEngineRecorder Events;
    std::string ScriptFile;

    TFaultScriptRun(TCoreDatabase& source, const std::string& scriptFile) : ScriptFile(scriptFile)
    {
        Project.ScriptMode = true;
        Project.ScriptTarget().FileName = ScriptFile;
        Engine.SetSourceDatabase(&source);
        Engine.SetProject(&Project);
        Events.Attach(Engine, false);
    }
    // The script the run wrote, kept for the T-SQL grammar check.
    std::string Script() const
    {
        KeepScriptForGrammarCheck(ScriptFile);
        return Utf16FileText(ScriptFile);
    }
};

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

std::size_t CountLogs(const TEngineRecorder& events, const std::string& what)
{
    std::size_t n = 0;
    for (const auto& line : events.Logs())
        n += line.find(what) != std::string::npos ? 1 : 0;
    return n;
}

} // namespace

// A mapped source field the source table does not have: SQLite would read the quoted name as a
// text constant and write it into every row. The table fails naming the field; the run goes on.
TEST(ImportFaults, MappedFieldMissingFromTheSourceFailsItsTable)
{
    struct TCase {
        std::vector<std::string> Fields;
        bool Fails;
        const char* Missing;
    } cases[] = {
        {{"A", "nosuchcol"}, true, "nosuchcol"},
        {{"nosuchcol"}, true, "nosuchcol"},
        {{"a", "b"}, false, ""}, // the source's names ignore case
        {{"A", "B"}, false, ""},
    };
    TSqliteSource source("missing-field", kRowsSql);
    ASSERT_TRUE(source.Connect());
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Fields));
        TFaultScriptRun run(source.Database, source.Folder + "/out.sql");
        AddTable(run.Project, "T", "dbo.T", c.Fields);
        AddTable(run.Project, "U", "dbo.U", {"C"});
        run.Engine.Run();
        const std::string script = run.Script();
        EXPECT_THAT(script, HasSubstr("INSERT INTO [dbo].[U]([C]) VALUES\r\n(7)")); // the next table
        if (c.Fails) {
            EXPECT_EQ(run.Engine.ResultState(), irsCompletedWithErrors);
            EXPECT_TRUE(run.Events.Has(std::string("L[pe] Error: Field '") + c.Missing +
                                       "' is not found in the source table T"));
            EXPECT_THAT(script, Not(HasSubstr("[dbo].[T]")));
            EXPECT_THAT(script, Not(HasSubstr(c.Missing + std::string("'"))));
        } else {
            EXPECT_EQ(run.Engine.ResultState(), irsCompleted) << run.Engine.ResultText();
            EXPECT_EQ(Count(script, "INSERT INTO [dbo].[T]"), 40u);
        }
    }
}

// A script file that cannot be written at all (a full disk) stops the run at its first write,
// before any table claims a row; the log says that the script is incomplete. (A disk that fills
// up in the middle of a table is the console runner's test under a file size limit.)
TEST(ImportFaults, ScriptWriteErrorStopsTheRunAtTheFirstWrite)
{
    struct stat info {};
    if (::stat("/dev/full", &info) != 0 || !S_ISCHR(info.st_mode))
        GTEST_SKIP() << "/dev/full is not available here";
    struct TCase {
        int RecordsInBlock;
        bool CommitBlock;
    } cases[] = {{1, false}, {10, true}, {7, false}};
    TSqliteSource source("full-disk", kRowsSql);
    ASSERT_TRUE(source.Connect());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.RecordsInBlock);
        TFaultScriptRun run(source.Database, "/dev/full");
        run.Project.DataOptions().RecordsInBlock = c.RecordsInBlock;
        run.Project.DataOptions().CommitBlock = c.CommitBlock;
        AddTable(run.Project, "T", "dbo.T", {"A", "B"});
        AddTable(run.Project, "U", "dbo.U", {"C"});
        run.Engine.Run();
        EXPECT_EQ(run.Engine.ResultState(), irsAborted) << run.Engine.ResultText();
        EXPECT_THAT(run.Engine.ResultText(), HasSubstr("Unable to write to \"/dev/full\""));
        EXPECT_EQ(CountLogs(run.Events, "Unable to write"), 1u) << ::testing::PrintToString(run.Events.Logs());
        EXPECT_EQ(CountLogs(run.Events, "The script file is incomplete"), 1u);
        EXPECT_EQ(CountLogs(run.Events, "Records inserted"), 0u);
        EXPECT_EQ(run.Engine.TablesStarted(), 0);
    }
}

// An interrupted script run commits what it wrote (as an interrupted online run does), so the
// script, the counts in the log and what a server keeps agree.
TEST(ImportFaults, InterruptedScriptCommitsWhatItHoldsAndLogsTheCounts)
{
    struct TCase {
        int RecordsInBlock;
        bool CommitBlock;
        int CommitBlockCount;
        int AbortAt;
        int Inserted;
    } cases[] = {
        {10, true, 0, 25, 20}, // two blocks in the table's one transaction, committed on stop
        {10, false, 0, 25, 20},
        {1, true, 5, 7, 6},    // five committed, the sixth in an open transaction
        {10, true, 0, 5, 0},   // stopped in the first block: nothing was written
    };
    TSqliteSource source("interrupt", kRowsSql);
    ASSERT_TRUE(source.Connect());
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.RecordsInBlock << "/" << c.CommitBlock << "/" << c.AbortAt);
        TFaultScriptRun run(source.Database, source.Folder + "/out.sql");
        run.Project.DataOptions().RecordsInBlock = c.RecordsInBlock;
        run.Project.DataOptions().CommitBlock = c.CommitBlock;
        run.Project.DataOptions().CommitBlockCount = c.CommitBlockCount;
        AddTable(run.Project, "T", "dbo.T", {"A", "B"});
        auto events = run.Engine.OnProgress;
        run.Engine.OnProgress = [&](TBaseImportEngine& engine, int code, std::int64_t value, const std::string& text) {
            events(engine, code, value, text);
            if (code == ipcProcessed && value == c.AbortAt)
                engine.RequestAbort();
        };
        run.Engine.Run();
        EXPECT_EQ(run.Engine.ResultState(), irsInterrupted);
        const std::string script = run.Script();
        EXPECT_EQ(Count(script, "INSERT INTO"), static_cast<std::size_t>(c.Inserted));
        EXPECT_EQ(Count(script, "BEGIN TRANSACTION"), Count(script, "COMMIT"));
        EXPECT_TRUE(run.Events.Has("L[] Records inserted: " + std::to_string(c.Inserted)));
        EXPECT_TRUE(run.Events.Has("L[] Records processed: " + std::to_string(c.Inserted)));
        if (c.Inserted > 0) {
            EXPECT_TRUE(script.ends_with("GO\r\n")) << script.substr(script.size() > 40 ? script.size() - 40 : 0);
        }
    }
}

// The script replaces an existing file only at the end of the run, and one script file is
// written by one run at a time.
TEST(ImportFaults, ScriptFileIsLockedAndReplacedAtTheEnd)
{
    const std::string folder = TestFolder("script-lock");
    const std::string name = folder + "/out.sql";
    WriteFileBytes(name, "old");
    chmod(name.c_str(), 0640);
    {
        TScriptFile script(name);
        script.Write("new");
        script.Sync();
        EXPECT_EQ(ReadFileBytes(name), "old"); // still whole while the run writes
        try {
            TScriptFile second(name);
            ADD_FAILURE() << "a second writer was let in";
        } catch (const EStreamCreateError& error) {
            EXPECT_THAT(error.what(), HasSubstr("being used by another process"));
            EXPECT_THAT(error.what(), HasSubstr(name));
        }
        script.Close();
    }
    EXPECT_EQ(ReadFileBytes(name), std::string("n\0e\0w\0", 6));
    struct stat info {};
    ASSERT_EQ(::stat(name.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u); // the replaced file's mode is kept
    // Nothing but the script is left in the folder.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++files;
    EXPECT_EQ(files, 1u);
    // A new name that cannot be written leaves nothing behind either.
    EXPECT_THROW(TScriptFile(folder + "/missing/out.sql"), EStreamCreateError);
}

// Destination names are read once, the same way for every statement: a name no statement can
// use fails its table with the name shown, and the INSERT targets what the CREATE part names.
TEST(ImportFaults, DestinationNamesAreCheckedAndQuotedOneWay)
{
    struct TCase {
        std::string DestTable;
        std::vector<std::string> DestFields; // for the source columns A and B
        std::string Expected;                // the INSERT header, or the table's error
        bool Fails;
    } cases[] = {
        {"dbo.T", {"A", "B"}, "INSERT INTO [dbo].[T]([A], [B]) VALUES", false},
        {"[dbo].[T]", {"[A]", "\"B\""}, "INSERT INTO [dbo].[T]([A], [B]) VALUES", false},
        {"dbo.[a]]b]", {"a.b", "c]d"}, "INSERT INTO [dbo].[a]]b]([a.b], [c]]d]) VALUES", false},
        {"T", {"A", "B"}, "INSERT INTO [T]([A], [B]) VALUES", false},
        {"dbo." + std::string(128, 'x'), {"A", "B"}, "INSERT INTO [dbo].[" + std::string(128, 'x') + "]", false},
        {"dbo.[a]b]", {"A", "B"}, "The name \"dbo.[a]b]\" has unbalanced quotes.", true},
        {"[T", {"A", "B"}, "The name \"[T\" has unbalanced quotes.", true},
        {"dbo.\"T", {"A", "B"}, "The name \"dbo.\"T\" has unbalanced quotes.", true},
        {"dbo.", {"A", "B"}, "The name \"dbo.\" has an empty part.", true},
        {".T", {"A", "B"}, "The name \".T\" has an empty part.", true},
        {"", {"A", "B"}, "The name \"\" has an empty part.", true},
        {"dbo.T\r\nGO", {"A", "B"}, "The name \"dbo.T\\r\\nGO\" holds a line break or another control character.", true},
        {"dbo.T", {"A", "B\x01"}, "The name \"B\\x01\" holds a line break or another control character.", true},
        {"dbo." + std::string(129, 'x'), {"A", "B"}, "is longer than 128 characters.", true},
        {"dbo.T", {"A", ""}, "The column B of table dbo.T has no destination name", true},
        {"dbo.T", {"A", "a"}, "The destination column \"a\" is named twice in table dbo.T", true},
        {"dbo.T", {"A", "[B"}, "The name \"[B\" has unbalanced quotes.", true},
        {"dbo.T", {"A", std::string(129, 'y')}, "is longer than 128 characters.", true},
        // Compared as the server compares names: trailing blanks and the case of every alphabet.
        {"dbo.T", {"A", "a "}, "The destination column \"a \" is named twice in table dbo.T", true},
        {"dbo.T", {"\xC3\x84", "\xC3\xA4"}, "The destination column \"\xC3\xA4\" is named twice in table dbo.T", true},
        {"dbo.T", {"A", "   "}, "The column B of table dbo.T has no destination name", true},
        {"dbo.   ", {"A", "B"}, "The destination table of T has no name", true},
    };
    TSqliteSource source("dest-names", kRowsSql);
    ASSERT_TRUE(source.Connect());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.DestTable + " / " + c.DestFields[0] + ", " + c.DestFields[1]);
        TFaultScriptRun run(source.Database, source.Folder + "/out.sql");
        TImportTable& table = AddTable(run.Project, "T", c.DestTable, {"A", "B"});
        table.Fields.GetItem(0).DestField = c.DestFields[0];
        table.Fields.GetItem(1).DestField = c.DestFields[1];
        run.Engine.Run();
        const std::string script = run.Script();
        if (c.Fails) {
            EXPECT_EQ(run.Engine.ResultState(), irsCompletedWithErrors);
            bool logged = false;
            for (const auto& line : run.Events.Logs())
                logged = logged || (line.rfind("L[pe] Error: ", 0) == 0 && line.find(c.Expected) != std::string::npos);
            EXPECT_TRUE(logged) << ::testing::PrintToString(run.Events.Logs());
            EXPECT_THAT(script, Not(HasSubstr("INSERT")));
        } else {
            EXPECT_EQ(run.Engine.ResultState(), irsCompleted) << run.Engine.ResultText();
            EXPECT_THAT(script, HasSubstr(c.Expected));
        }
    }
    {   // one destination table named by two tables of a script
        TFaultScriptRun run(source.Database, source.Folder + "/out.sql");
        AddTable(run.Project, "T", "dbo.T", {"A"});
        AddTable(run.Project, "U", "[dbo].[t]", {"C"});
        run.Engine.Run();
        EXPECT_EQ(run.Engine.ResultState(), irsCompletedWithErrors);
        EXPECT_TRUE(
            run.Events.Has("L[pe] Error: The destination table [dbo].[t] is named by two tables of the project: T and U"));
    }
    {   // names the server reads as one: trailing blanks, letter case of any alphabet
        TFaultScriptRun run(source.Database, source.Folder + "/out3.sql");
        AddTable(run.Project, "T", "dbo.\xC3\x84T", {"A"});
        AddTable(run.Project, "U", "dbo.\xC3\xA4t  ", {"C"});
        run.Engine.Run();
        EXPECT_EQ(run.Engine.ResultState(), irsCompletedWithErrors);
        EXPECT_TRUE(run.Events.Has("L[pe] Error: The destination table dbo.\xC3\xA4t   is named by two tables of the "
                                   "project: T and U"));
    }
    {   // an unqualified name is the default schema's
        TFaultScriptRun run(source.Database, source.Folder + "/out2.sql");
        AddTable(run.Project, "T", "dbo.T", {"A"});
        AddTable(run.Project, "U", "t", {"C"});
        run.Engine.Run();
        EXPECT_EQ(run.Engine.ResultState(), irsCompletedWithErrors);
        EXPECT_TRUE(run.Events.Has("L[pe] Error: The destination table t is named by two tables of the project: T and U"));
        EXPECT_THAT(run.Script(), Not(HasSubstr("INSERT INTO [t]")));
    }
}

namespace {

// Runs the engine with the process's file size limit at `limit` bytes (a full disk for the
// script file, the only file written meanwhile); a write past it fails instead of raising SIGXFSZ.
void RunUnderFileSizeLimit(TFaultScriptRun& run, rlim_t limit)
{
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    run.Engine.Run();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
}

} // namespace

// A disk that fills up at the end of a small table, where the table's last part is written on
// the caller's thread: the error names the script asked for, the file is cut back after its last
// whole statement, and its rows are the run's first rows in their order, each once. (A file size
// limit of this test's process stands in for the full disk, set at several points among the
// tables' ends.)
TEST(ImportFaults, ScriptWriteErrorAtASmallTablesEndKeepsEachWholeRowOnceInOrder)
{
    constexpr int kTables = 120, kRows = 10;
    std::string sql;
    for (int t = 0; t < kTables; ++t)
        sql += "CREATE TABLE T" + std::to_string(t) + " (A INTEGER, B VARCHAR(20));\n"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRows) +
               ")\nINSERT INTO T" + std::to_string(t) + " SELECT " + std::to_string(t * 100) +
               " + i, 'row é ' || i FROM n;\n";
    TSqliteSource source("full-at-table-end", sql);
    ASSERT_TRUE(source.Connect());
    for (const rlim_t limit : {rlim_t{20 * 1024}, rlim_t{64 * 1024 + 7}, rlim_t{120 * 1024 + 333}}) {
        SCOPED_TRACE(limit);
        TFaultScriptRun run(source.Database, source.Folder + "/out.sql");
        run.Project.DataOptions().RecordsInBlock = 4;
        for (int t = 0; t < kTables; ++t)
            AddTable(run.Project, "T" + std::to_string(t), "dbo.T" + std::to_string(t), {"A", "B"});
        ASSERT_NO_FATAL_FAILURE(RunUnderFileSizeLimit(run, limit));
        EXPECT_EQ(run.Engine.ResultState(), irsAborted) << run.Engine.ResultText();
        EXPECT_EQ(CountLogs(run.Events, "The script file is incomplete"), 1u);
        EXPECT_THAT(run.Engine.ResultText(), HasSubstr("Unable to write to \"" + source.Folder + "/out.sql\"."));
        const std::string script = run.Script();
        EXPECT_TRUE(script.ends_with("GO\r\n")) << script.substr(script.size() > 40 ? script.size() - 40 : 0);
        // The rows' keys as written, against the run's order (table after table, row after row).
        std::vector<int> keys;
        static const std::regex value("VALUES\\r\\n\\((\\d+),");
        for (auto it = std::sregex_iterator(script.begin(), script.end(), value); it != std::sregex_iterator(); ++it)
            keys.push_back(std::stoi((*it)[1].str()));
        EXPECT_GT(keys.size(), 4u);
        EXPECT_LT(keys.size(), static_cast<std::size_t>(kTables * kRows));
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const int expected = static_cast<int>(k) / kRows * 100 + static_cast<int>(k) % kRows + 1;
            ASSERT_EQ(keys[k], expected) << "row " << k << " of " << keys.size();
        }
        EXPECT_EQ(Count(script, "INSERT INTO"), keys.size());
    }
}

// A disk that fills up far into a table whose every row is a block of its own (a mark in the
// script after each): the file is cut back after its last whole statement, and the rows counted
// inserted are the statements it holds, however many marks went before. (A file size limit of
// this test's process stands in for the full disk; the file is the only one written meanwhile.)
TEST(ImportFaults, ScriptWriteErrorAfterManyRowsCountsTheRowsTheFileHolds)
{
    TSqliteSource source("full-far-in",
                         "CREATE TABLE M (A INTEGER, B VARCHAR(20));\n"
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000)\n"
                         "INSERT INTO M SELECT i, 'row ' || i FROM n;\n");
    ASSERT_TRUE(source.Connect());
    struct TCase {
        int RecordsInBlock;
        bool CommitBlock;
        int CommitBlockCount;
    } cases[] = {{0, false, 0}, {1, true, 3}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.RecordsInBlock << "/" << c.CommitBlock);
        TFaultScriptRun run(source.Database, source.Folder + "/out.sql");
        run.Project.DataOptions().RecordsInBlock = c.RecordsInBlock;
        run.Project.DataOptions().CommitBlock = c.CommitBlock;
        run.Project.DataOptions().CommitBlockCount = c.CommitBlockCount;
        AddTable(run.Project, "M", "dbo.M", {"A", "B"});
        // Three parts and a little: far into the table.
        ASSERT_NO_FATAL_FAILURE(RunUnderFileSizeLimit(run, 3 * 1024 * 1024 + 1000));
        EXPECT_EQ(run.Engine.ResultState(), irsAborted) << run.Engine.ResultText();
        EXPECT_EQ(CountLogs(run.Events, "The script file is incomplete"), 1u);
        // The message names the script asked for, not the work file the run then removes.
        EXPECT_THAT(run.Engine.ResultText(), HasSubstr("Unable to write to \"" + source.Folder + "/out.sql\"."));
        const std::string script = run.Script();
        const std::size_t inserted = Count(script, "INSERT INTO");
        EXPECT_GT(inserted, 10000u);
        EXPECT_LT(inserted, 40000u);
        EXPECT_TRUE(run.Events.Has("L[] Records inserted: " + std::to_string(inserted)));
        EXPECT_EQ(Count(script, "BEGIN TRANSACTION"), Count(script, "COMMIT"));
        EXPECT_TRUE(script.ends_with("GO\r\n")) << script.substr(script.size() > 40 ? script.size() - 40 : 0);
    }
}
