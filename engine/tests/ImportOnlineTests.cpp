// The online road: rows from a real SQLite source go through the real ADO and ODBC layers to the
// recording ODBC driver, which stands in for SQL Server (none runs here). The tests script its
// answers (failing statements, row counts, catalog rows) and compare the statements and
// transaction calls it received, in order.
#include "ImportTestSupport.h"
#include "metadata/mssql/tests/grammar/PinnedSql.h"

#include "engine/TableImport.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsIndexes.h"
#include "metadata/mssql/MsTables.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <regex>
#include <set>
#include <thread>

using namespace orvex;
using namespace orvex::testing;
using namespace orvex::recorder;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Seven rows: (1,'a') .. (7,'g') in T (primary key ID) and in U (no key).
const char* const kSevenRows = "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(10));\n"
                               "INSERT INTO T VALUES (1,'a');\nINSERT INTO T VALUES (2,'b');\n"
                               "INSERT INTO T VALUES (3,'c');\nINSERT INTO T VALUES (4,'d');\n"
                               "INSERT INTO T VALUES (5,'e');\nINSERT INTO T VALUES (6,'f');\n"
                               "INSERT INTO T VALUES (7,'g');\n"
                               // the same rows in a table without any key
                               "CREATE TABLE U (ID INTEGER, NAME VARCHAR(10));\nINSERT INTO U SELECT * FROM T;\n";

std::string Insert(int id, char name)
{
    return fmt::format("INSERT INTO [dbo].[T]([ID], [NAME]) VALUES\r\n({},N'{}')\r\n", id, name);
}

std::string Block(int first, int last)
{
    std::string text;
    for (int i = first; i <= last; ++i)
        text += Insert(i, static_cast<char>('a' + i - 1));
    return "EXEC " + text;
}

// An engine whose temporary tables carry a fixed time stamp.
class TFixedStampEngine : public TMsImportEngine {
protected:
    std::string TemporaryStamp() const override { return "101112123"; }
};

class ImportOnline : public ::testing::Test {
protected:
    void SetUp() override
    {
        Source = std::make_unique<TSqliteSource>(
            ::testing::UnitTest::GetInstance()->current_test_info()->name(), kSevenRows);
        Recorder = std::make_unique<RecorderSession>();
        ScriptSqlServerDatabase(Recorder->Script());
        UseDataSourceFile(); // the recording session named its own data-source file
        ASSERT_TRUE(Source->Connect());
        SetRecorderDestination(Dest);
        Engine.SetSourceDatabase(&Source->Database);
        Engine.SetDestDatabase(&Dest);
        Engine.SetProject(&Project);
        Events.Attach(Engine, false);
    }

    // Applies the scripted answers, connects the destination and forgets the connect calls.
    void Connect()
    {
        Recorder->Apply();
        ASSERT_TRUE(Dest.Connect());
        Recorder->Log().Clear();
    }

    // Runs a project of its own on an engine of its own, between the fixture's source and
    // destination, its events into `events`.
    void RunOn(TFixedStampEngine& engine, TEngineRecorder& events, TMsProjectInfo& project)
    {
        engine.SetSourceDatabase(&Source->Database);
        engine.SetDestDatabase(&Dest);
        engine.SetProject(&project);
        events.Attach(engine, false);
        engine.Run();
    }

    std::vector<std::string> Activity() const { return ActivityWithoutAutocommitOn(Recorder->Log()); }

    std::unique_ptr<TSqliteSource> Source;
    std::unique_ptr<RecorderSession> Recorder;
    TMsSqlDatabase Dest;
    TMsProjectInfo Project;
    TFixedStampEngine Engine;
    TEngineRecorder Events;
};

} // namespace

// Seven rows in blocks of three, a commit every two blocks, the third block failing: the first
// six rows are committed and counted, the seventh is rolled back and counted failed.
TEST_F(ImportOnline, CommitEveryTwoBlocksWithTheThirdBlockFailing)
{
    Recorder->Script().OnContains("(7,N'g')").Error("23000", 2627, "Violation of PRIMARY KEY constraint 'PK_T'");
    Connect();
    TImportDataOptions& options = Project.DataOptions();
    options.RecordsInBlock = 3;
    options.CommitBlock = true;
    options.CommitBlockCount = 2;
    AddTable(Project, "T", "dbo.T", {"ID", "NAME"});
    Engine.Run();

    EXPECT_EQ(Engine.ResultState(), irsCompletedWithErrors) << Engine.ResultText();
    EXPECT_THAT(Activity(), ElementsAre("EXEC SET XACT_ABORT OFF", "AUTOCOMMIT OFF", Block(1, 3), Block(4, 6), "COMMIT",
                                        "AUTOCOMMIT OFF", Block(7, 7), "ROLLBACK"));
    EXPECT_EQ(Events.Last(ipcInserted), 6);
    EXPECT_EQ(Events.Last(ipcFailed), 1);
    EXPECT_EQ(Events.Last(ipcProcessed), 7);
    EXPECT_TRUE(Events.Has("P16:Violation of PRIMARY KEY constraint 'PK_T'"));
    EXPECT_TRUE(Events.Has("P15=5"));
    EXPECT_TRUE(Events.Has("L[] Records inserted: 6"));
    EXPECT_TRUE(Events.Has("L[] Records failed: 1"));
    EXPECT_TRUE(Events.Has("P7:Completed with error(s)"));
    EXPECT_FALSE(Dest.InTransaction());
}

// Commit blocks with a count of 0: one transaction per table, committed at its last block. The
// row filter loses its trailing blanks in the row query (the count keeps them; SQLite takes both).
TEST_F(ImportOnline, OneTransactionPerTableAndFilteredRows)
{
    Connect();
    TImportDataOptions& options = Project.DataOptions();
    options.RecordsInBlock = 2;
    options.CommitBlock = true;
    options.CommitBlockCount = 0;
    AddTable(Project, "T", "dbo.T", {"ID", "NAME"}).SourceWhereFilter = "ID > 2 \t\r\n ";
    Engine.Run();
    EXPECT_EQ(Engine.ResultState(), irsCompleted) << Engine.ResultText();
    EXPECT_THAT(Activity(), ElementsAre("EXEC SET XACT_ABORT OFF", "AUTOCOMMIT OFF", Block(3, 4), Block(5, 6),
                                        Block(7, 7), "COMMIT"));
    EXPECT_TRUE(Events.Has("P100=5"));
    EXPECT_EQ(Events.Last(ipcInserted), 5);
    // rows count as inserted at the commit only
    EXPECT_EQ(std::count_if(Events.Events.begin(), Events.Events.end(),
                            [](const std::string& e) { return e.rfind("P102=", 0) == 0; }),
              1);
}

// One run-level transaction: a savepoint before every block, a failed block rolled back to it,
// the identity switch around the rows, one commit at the end.
TEST_F(ImportOnline, RollbackOnErrorUsesSavepoints)
{
    Recorder->Script().OnContains("(4,N'd')").Error("23000", 547, "The INSERT statement conflicted");
    Connect();
    TImportDataOptions& options = Project.DataOptions();
    options.RecordsInBlock = 3;
    options.RollbackOnError = true;
    options.CommitBlock = true; // has no effect under RollbackOnError
    AddTable(Project, "T", "dbo.T", {"ID", "NAME"}).IdentityField = "ID";
    Engine.Run();

    EXPECT_EQ(Engine.ResultState(), irsCompletedWithErrors) << Engine.ResultText();
    const std::string save = "EXEC save transaction migrate_tr_savepoint";
    EXPECT_THAT(Activity(),
                ElementsAre("AUTOCOMMIT OFF", "EXEC SET XACT_ABORT OFF", "EXEC SET IDENTITY_INSERT [dbo].[T] ON", save,
                            Block(1, 3), save, Block(4, 6), "EXEC rollback transaction migrate_tr_savepoint", save,
                            Block(7, 7), "EXEC SET IDENTITY_INSERT [dbo].[T] OFF", "COMMIT"));
    EXPECT_EQ(Events.Last(ipcInserted), 4);
    EXPECT_EQ(Events.Last(ipcFailed), 3);
    // the run's transaction messages
    EXPECT_TRUE(Events.Has("L[pb] Starting destination database transaction..."));
    EXPECT_TRUE(Events.Has("L[pb] Commiting destination database transaction..."));
}

// The error question under RollbackOnError: an explicit abort keeps (commits) what was written,
// abort with rollback and a question closed without an answer roll everything back.
TEST_F(ImportOnline, ErrorQuestionAnswersUnderRollbackOnError)
{
    Recorder->Script().OnContains("(2,N'b')").Error("23000", 547, "The INSERT statement conflicted");
    Connect();
    Project.DataOptions().RollbackOnError = true;
    AddTable(Project, "T", "dbo.T", {"ID", "NAME"});
    struct TCase {
        TImportErrorChoice Answer;
        const char* Ending;
    } cases[] = {{iecAbort, "COMMIT"}, {iecAbortRollback, "ROLLBACK"}, {iecNone, "ROLLBACK"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Answer));
        Recorder->Log().Clear();
        TEngineRecorder events;
        events.Attach(Engine, true);
        events.Answer = c.Answer;
        Engine.Run();
        EXPECT_EQ(Engine.ResultState(), irsInterrupted);
        EXPECT_EQ(Engine.ResultText(), "Interrupted by user!");
        ASSERT_EQ(events.Errors.size(), 1u);
        const auto activity = Activity();
        ASSERT_FALSE(activity.empty());
        EXPECT_EQ(activity.back(), c.Ending);
        EXPECT_THAT(activity, Not(::testing::Contains(Block(3, 3))));
        EXPECT_TRUE(events.Has("L[] Execution aborted."));
        EXPECT_FALSE(Dest.InTransaction());
    }
}

TEST_F(ImportOnline, IgnoreAllAsksOnce)
{
    Recorder->Script().OnContains(",N'").Skip(1).Error("23000", 547, "conflict");
    Connect();
    AddTable(Project, "T", "dbo.T", {"ID", "NAME"});
    Events.Attach(Engine, true);
    Events.Answer = iecIgnoreAll;
    Engine.Run();
    EXPECT_EQ(Engine.ResultState(), irsCompletedWithErrors);
    EXPECT_EQ(Events.Errors.size(), 1u);
    EXPECT_EQ(Events.Last(ipcFailed), 6);
    EXPECT_EQ(Events.Last(ipcInserted), 1);
}

// Data-only insert-or-update through a temporary table: the rows go to the temporary table,
// the merge statements count updated and inserted rows, the temporary table is cleared after
// each block and dropped at the end; identity insert comes from the server's catalog.
TEST_F(ImportOnline, DataOnlyMergeThroughTemporaryTable)
{
    auto& s = Recorder->Script();
    s.OnPrefix("select c.name from syscolumns").Columns({{"name", "nvarchar(128)"}}).Row({std::string("ID")});
    s.OnPrefix("update [dbo].[T] set").CaseSensitive().RowCount(2);
    s.OnPrefix("insert into [dbo].[T](").CaseSensitive().RowCount(1);
    Connect();
    // The destination table as the model knows it.
    TMSTable* table = Dest.MsTables().Add();
    table->SetName("T");
    table->SetOwner("dbo");
    TMSField* id = table->Fields().Add();
    id->SetName("ID");
    id->SetFieldType(msftInt);
    id->SetIsIdentity(true);
    id->SetIdentitySeed(1);
    id->SetIdentityInc(1);
    id->SetIsNotNull(true);
    TMSField* name = table->Fields().Add();
    name->SetName("NAME");
    name->SetFieldType(msftNVarChar);
    name->SetSize(10);
    name->SetDefaultValue("N''");
    name->SetDefaultConstrName("DF_T_NAME");

    Engine.SetDataOnly(true);
    Project.DataOptions().RecordsInBlock = 4;
    TImportTable& t = AddTable(Project, "T", "dbo.T", {"ID", "NAME"});
    t.DataImportMode = dimInsertUpdate;
    t.Fields.GetItem(0).KeyField = true;
    Project.UserScripts().DestDB.BeforeImport.Add("UPDATE audit SET started = 1");
    Project.UserScripts().DestDB.BeforeImport.Add("GO");
    Engine.Run();

    EXPECT_EQ(Engine.ResultState(), irsCompleted) << Engine.ResultText();
    const std::string tmp = "[dbo].[tmp_T_101112123]";
    const std::string merge =
        "EXEC update [dbo].[T] set\r\n[NAME]=temptable1.[NAME]\r\nfrom [dbo].[T] as desttable1, " + tmp +
        " as temptable1\r\nwhere desttable1.[ID]=temptable1.[ID]";
    const std::string insertNew = "EXEC insert into [dbo].[T]([ID],[NAME])\r\nselect temptable1.[ID],temptable1.[NAME] from " +
                                  tmp + " as temptable1\r\nwhere not exists (select * from [dbo].[T] as desttable1 "
                                  "where desttable1.[ID]=temptable1.[ID])";
    auto rows = [&](int first, int last) {
        std::string text = "EXEC ";
        for (int i = first; i <= last; ++i)
            text += fmt::format("INSERT INTO {}([ID],[NAME]) VALUES\r\n({},N'{}')\r\n", tmp, i, char('a' + i - 1));
        return text;
    };
    EXPECT_THAT(Activity(),
                ElementsAre("EXEC SET XACT_ABORT OFF", "EXEC UPDATE audit SET started = 1\r\n",
                            "EXEC CREATE TABLE " + tmp + " (\r\n  [ID] int NULL,\r\n  [NAME] nvarchar(10) NULL\r\n)",
                            ::testing::StartsWith("EXEC select c.name from syscolumns"),
                            "EXEC SET IDENTITY_INSERT [dbo].[T] ON", "AUTOCOMMIT OFF", rows(1, 4), "COMMIT", merge,
                            insertNew, "EXEC delete from " + tmp, "AUTOCOMMIT OFF", rows(5, 7), "COMMIT", merge,
                            insertNew, "EXEC delete from " + tmp,
                            "EXEC SET IDENTITY_INSERT [dbo].[T] OFF", "EXEC drop table " + tmp));
    EXPECT_THAT(Recorder->Log().Statements().at(3),
                HasSubstr("o.name = N'T' and u.name = N'dbo' and c.status & 128 = 128"));
    EXPECT_EQ(Events.Last(ipcUpdated), 4);
    EXPECT_EQ(Events.Last(ipcInserted), 2);
    EXPECT_TRUE(Events.Has("L[] Records updated: 4"));
    EXPECT_TRUE(Events.Has("L[pb] Executing user SQL script on destination database..."));
    EXPECT_TRUE(Events.Has("L[] Execution completed."));
}

// Insert-or-update by the destination's key, where the destination table has no primary key
// but a unique index: the key columns come from that index, read through the catalog queries of
// the server's version (recorded index rows; the columns are known to the model already).
TEST_F(ImportOnline, DataOnlyMergeKeyedByAUniqueIndexOfTheServer)
{
    auto& s = Recorder->Script();
    s.OnPrefix("select c.name from syscolumns").Columns({{"name", "nvarchar(128)"}});
    s.OnExact(MsIndexesSQL(9, false, "T", "dbo", ""))
        .CaseSensitive()
        .Columns({{"name", "nvarchar(128)"}, {"indid", "int"}, {"is_unique", "bit"}, {"is_primary_key", "bit"},
                  {"is_unique_constraint", "bit"}, {"type", "int"}})
        .Row({std::string("IX_T_NAME"), std::int64_t(2), false, false, false, std::int64_t(2)})
        .Row({std::string("UX_T_ID"), std::int64_t(3), true, false, false, std::int64_t(2)});
    s.OnExact(MsIndexKeyColumnsSQL(9, false, "T", "dbo", ""))
        .CaseSensitive()
        .Columns({{"indname", "nvarchar(128)"}, {"name", "nvarchar(128)"}, {"is_descending_key", "bit"},
                  {"is_included_column", "bit"}})
        .Row({std::string("IX_T_NAME"), std::string("NAME"), false, false})
        .Row({std::string("UX_T_ID"), std::string("ID"), false, false})
        .Row({std::string("UX_T_ID"), std::string("NAME"), false, true});
    s.OnPrefix("update [dbo].[T] set").CaseSensitive().RowCount(1);
    s.OnPrefix("insert into [dbo].[T](").CaseSensitive().RowCount(0);
    Connect();
    TMSTable* table = Dest.MsTables().Add();
    table->SetName("T");
    table->SetOwner("dbo");
    for (const char* column : {"ID", "NAME"})
        table->Fields().Add()->SetName(column);
    table->Fields().GetItem(0)->SetFieldType(msftInt);
    table->Fields().GetItem(1)->SetFieldType(msftNVarChar);
    table->Fields().GetItem(1)->SetSize(10);

    Engine.SetDataOnly(true);
    TImportTable& t = AddTable(Project, "T", "dbo.T", {"ID", "NAME"});
    t.DataImportMode = dimInsertUpdate;
    t.UpdateByPrimaryKey = true;
    Engine.Run();

    EXPECT_EQ(Engine.ResultState(), irsCompleted) << Engine.ResultText();
    EXPECT_THAT(Activity(), Contains("EXEC update [dbo].[T] set\r\n[NAME]=temptable1.[NAME]\r\nfrom [dbo].[T] as "
                                     "desttable1, [dbo].[tmp_T_101112123] as temptable1\r\nwhere "
                                     "desttable1.[ID]=temptable1.[ID]"));
    EXPECT_EQ(Events.Last(ipcUpdated), 7);
    ASSERT_EQ(table->Indices().Count(), 2);
    EXPECT_TRUE(table->Indices().GetItem(1)->GetUnique());
}

// A project whose list holds tables the user left unselected runs as the project of its copied
// tables alone: the same tables, statements, step results (code 15) and totals.
TEST_F(ImportOnline, SkippedTablesAreNeitherCopiedNorCounted)
{
    Connect();
    AddTable(Project, "T", "dbo.T", {"ID", "NAME"});
    AddTable(Project, "T", "dbo.Skipped", {"ID", "NAME"}).Imported = false;
    AddTable(Project, "T", "dbo.T2", {"ID", "NAME"});
    const std::vector<TImportTable*> copied = Project.ImportTableList().CopiedTables();
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_EQ(copied[0]->DestTable, "dbo.T");
    EXPECT_EQ(copied[1]->DestTable, "dbo.T2");

    struct TOutcome {
        std::vector<std::string> Steps; // progress codes 1, 2 and 15 in order
        std::vector<std::string> Statements;
        int Succeeded = 0;
        std::string Result;
    };
    auto run = [&](TMsProjectInfo& project) {
        Recorder->Log().Clear();
        TFixedStampEngine engine;
        TEngineRecorder events;
        RunOn(engine, events, project);
        EXPECT_EQ(engine.ResultState(), irsCompleted) << engine.ResultText();
        TOutcome outcome;
        for (const auto& e : events.Events)
            if (e.rfind("P1=", 0) == 0 || e.rfind("P2=", 0) == 0 || e.rfind("P15=", 0) == 0)
                outcome.Steps.push_back(e);
        outcome.Statements = Activity();
        outcome.Succeeded = engine.TablesSucceeded();
        outcome.Result = engine.ResultText().substr(0, engine.ResultText().find("Total time"));
        return outcome;
    };
    const TOutcome mixed = run(Project);
    TMsProjectInfo only;
    AddTable(only, "T", "dbo.T", {"ID", "NAME"});
    AddTable(only, "T", "dbo.T2", {"ID", "NAME"});
    const TOutcome plain = run(only);
    EXPECT_EQ(mixed.Steps, plain.Steps);
    EXPECT_EQ(mixed.Statements, plain.Statements);
    EXPECT_EQ(mixed.Succeeded, 2);
    EXPECT_EQ(mixed.Succeeded, plain.Succeeded);
    EXPECT_EQ(mixed.Result, plain.Result);
    EXPECT_EQ(mixed.Steps.front(), "P1=2");
    for (const auto& line : mixed.Statements)
        EXPECT_THAT(line, Not(HasSubstr("[Skipped]")));
}

TEST_F(ImportOnline, DataOnlyWithoutKeyColumnsFailsTheTable)
{
    // The server's catalog has no such table either.
    Recorder->Script()
        .OnExact(MsTablesSQL(9, "Missing", "dbo"))
        .CaseSensitive()
        .Columns({{"id", "int"}, {"name", "nvarchar(128)"}, {"owner", "nvarchar(128)"}});
    Connect();
    TMSTable* table = Dest.MsTables().Add();
    table->SetName("T");
    table->SetOwner("dbo");
    for (const char* column : {"ID", "NAME"})
        table->Fields().Add()->SetName(column);
    Engine.SetDataOnly(true);
    AddTable(Project, "T", "dbo.T", {"ID", "NAME"}).DataImportMode = dimUpdate;
    // A table missing from the destination model fails too, instead of counting rows that
    // never arrive anywhere.
    AddTable(Project, "T", "dbo.Missing", {"ID", "NAME"}).DataImportMode = dimInsertNew;
    Engine.Run();
    EXPECT_EQ(Engine.ResultState(), irsCompletedWithErrors);
    EXPECT_EQ(Engine.TablesSucceeded(), 0);
    EXPECT_TRUE(Events.Has("L[pe] Error: Unable to update data: Key fields are not defined!"));
    EXPECT_TRUE(Events.Has("L[pe] Error: Destination table dbo.Missing not found!"));
    for (const auto& line : Activity())
        EXPECT_THAT(line, Not(HasSubstr("INSERT")));
}

// User scripts run in data-only runs only. Without an error question a failing destination
// statement with AbortOnError interrupts the run and rolls back the run's transaction; a failing
// closing statement never aborts.
TEST_F(ImportOnline, UserScriptsAndTheirErrors)
{
    Recorder->Script().OnPrefix("EXEC bad_proc").Error("42000", 2812, "Could not find stored procedure 'bad_proc'.");
    Connect();
    AddTable(Project, "T", "dbo.T", {"ID", "NAME"});
    TUserScripts& scripts = Project.UserScripts();
    scripts.SourceDB.BeforeImport.Add("CREATE TABLE marker (x INTEGER);");
    scripts.SourceDB.BeforeImport.Add("INSERT INTO marker VALUES (1);");
    scripts.DestDB.AfterImport.Add("EXEC bad_proc");

    // not data-only: no user script runs at all
    Engine.Run();
    EXPECT_EQ(Engine.ResultState(), irsCompleted);
    EXPECT_FALSE(Events.Has("L[] Execution completed."));
    for (const auto& line : Activity())
        EXPECT_THAT(line, Not(HasSubstr("bad_proc")));

    // data-only: the source script runs on SQLite, the failing closing statement is reported
    Recorder->Log().Clear();
    Engine.SetDataOnly(true);
    Project.ImportTableList().GetItem(0).Imported = false;
    Engine.Run();
    EXPECT_EQ(Engine.ResultState(), irsCompleted) << Engine.ResultText();
    TDataSet& marker = Source->Database.OpenQuery("SELECT COUNT(*) FROM marker", 0);
    EXPECT_EQ(std::get<std::int64_t>(marker.GetValue(0)), 1);
    marker.Close();
    EXPECT_TRUE(Events.Has("L[e] Statement 1. Could not find stored procedure 'bad_proc'."));
    EXPECT_TRUE(Events.Has("L[] Execution completed with error(s)."));

    // the same statement before the copy, with AbortOnError, inside the run's transaction
    scripts.DestDB.AfterImport.Clear();
    scripts.DestDB.BeforeImport.Add("EXEC bad_proc");
    scripts.DestDB.AbortOnError = true;
    scripts.SourceDB.BeforeImport.Clear();
    Project.DataOptions().RollbackOnError = true;
    Recorder->Log().Clear();
    Engine.Run();
    EXPECT_EQ(Engine.ResultState(), irsInterrupted);
    EXPECT_THAT(Activity(), ElementsAre("AUTOCOMMIT OFF", "EXEC SET XACT_ABORT OFF", "EXEC EXEC bad_proc", "ROLLBACK"));
}

TEST_F(ImportOnline, SqlStatementLog)
{
    Recorder->Script().OnContains("(3,N'c')").Error("23000", 547, "conflict on */ row 3");
    Connect();
    const std::string logFile = Source->Folder + "/statements.log";
    TImportDataOptions& options = Project.DataOptions();
    options.UseSQLLogFile = true;
    options.SQLLogFileName = logFile;
    options.RecordsInBlock = 2;
    AddTable(Project, "T", "dbo.T", {"ID", "NAME"});

    // every block, numbered; a failure followed by its error
    options.SQLLogFailedOnly = false;
    Engine.Run();
    const std::string bytes = ReadFileBytes(logFile);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    const std::string text = Utf16FileText(logFile);
    const std::string head = "\xEF\xBB\xBF\r\n/* Statement: 1 */\r\nSET XACT_ABORT OFF\r\n/* Statement: 2 */\r\n" +
                             Insert(1, 'a') + Insert(2, 'b');
    EXPECT_EQ(text.substr(0, head.size()), head)
        << text;
    KeepScriptForGrammarCheck(logFile);
    EXPECT_THAT(text, HasSubstr(Insert(4, 'd') + "/* Error: conflict on * / row 3 */\r\n\r\n"));

    // failed blocks only, without numbers: the block, then its row that failed on its own
    options.SQLLogFailedOnly = true;
    Engine.Run();
    EXPECT_EQ(Utf16FileText(logFile), "\xEF\xBB\xBF" + Insert(3, 'c') + Insert(4, 'd') +
                                          "/* Error: conflict on * / row 3 */\r\n\r\n" + Insert(3, 'c') +
                                          "/* Error: conflict on * / row 3 */\r\n\r\n");

    // no failure: the file exists and is empty
    Recorder->Script().Clear();
    Recorder->Apply();
    Engine.Run();
    EXPECT_EQ(Engine.ResultState(), irsCompleted);
    EXPECT_TRUE(std::filesystem::exists(logFile));
    EXPECT_EQ(std::filesystem::file_size(logFile), 0u);
}

// The abort request may come from another thread; the run stops at the next row, commits what a
// commit block had written, and ends interrupted. A confirmation that says no goes on.
TEST_F(ImportOnline, AbortRequestedFromAnotherThread)
{
    Connect();
    Project.DataOptions().RecordsInBlock = 2;
    AddTable(Project, "T", "dbo.T", {"ID", "NAME"});
    Engine.OnProgress = [&](TBaseImportEngine& sender, int code, std::int64_t value, const std::string&) {
        if (code == ipcProcessed && value == 3) {
            std::thread([&sender] { sender.RequestAbort(); }).join();
        }
    };
    int asked = 0;
    Engine.OnConfirmAbort = [&](TBaseImportEngine&, bool& stop) {
        ++asked;
        stop = asked > 1;
    };
    Engine.Run();
    // the request was declined: the run goes on to the end
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Engine.ResultState(), irsCompleted);

    Engine.OnConfirmAbort = nullptr;
    Recorder->Log().Clear();
    Engine.Run();
    EXPECT_EQ(Engine.ResultState(), irsInterrupted);
    EXPECT_EQ(Engine.ResultText(), "Interrupted by user!");
    EXPECT_THAT(Activity(), ElementsAre("EXEC SET XACT_ABORT OFF", "AUTOCOMMIT OFF", Block(1, 2), "COMMIT"));
    EXPECT_FALSE(Engine.AbortRequested.load());
}

namespace {

// The rows a SQL Server with XACT_ABORT OFF would hold after the recorded calls, worked out from
// the calls alone. Each INSERT of a batch is a statement of its own: the one holding the failing
// row fails alone, the others stand. Outside a transaction they are kept at once; inside one
// ("AUTOCOMMIT OFF") at COMMIT, and ROLLBACK or a rollback to the savepoint drops them.
// A COMMIT the server refused (the refusedCommit-th, counted from 1) keeps nothing.
std::set<int> KeptRows(const std::vector<std::string>& activity, int failingRow, int refusedCommit = 0,
                       const std::string& table = "T")
{
    std::set<int> kept;
    std::vector<int> pending;
    std::size_t savepoint = 0;
    bool inTransaction = false;
    int commits = 0;
    const std::regex row("VALUES\r\n\\((\\d+),");
    const std::string insert = "EXEC INSERT INTO [dbo].[" + table + "](";
    for (const std::string& call : activity) {
        if (call == "AUTOCOMMIT OFF") {
            inTransaction = true;
        } else if (call == "COMMIT" || call == "ROLLBACK") {
            if (call == "COMMIT" && ++commits != refusedCommit)
                kept.insert(pending.begin(), pending.end());
            pending.clear();
            savepoint = 0;
            inTransaction = false;
        } else if (call == "EXEC save transaction migrate_tr_savepoint") {
            savepoint = pending.size();
        } else if (call == "EXEC rollback transaction migrate_tr_savepoint") {
            pending.resize(savepoint);
        } else if (call.rfind(insert, 0) == 0) {
            for (std::sregex_iterator i(call.begin(), call.end(), row), end; i != end; ++i) {
                const int id = std::stoi((*i)[1]);
                if (id == failingRow)
                    continue;
                if (inTransaction)
                    pending.push_back(id);
                else
                    kept.insert(id);
            }
        }
    }
    return kept;
}

} // namespace

// A failed block names the rows it leaves out, by the source's key, in every commit mode; the
// counts are the rows the destination keeps. Without commit blocks a block of several rows that
// fails is sent again row by row, so only the failing row is lost and named.
TEST_F(ImportOnline, FailedBlocksNameTheirRowsAndCountWhatTheDestinationKeeps)
{
    struct TCase {
        const char* Name;
        int RecordsInBlock;
        bool CommitBlock;
        int CommitBlockCount;
        bool RollbackOnError;
        int FailingRow;
        bool KeyField;                  // else the source's primary key, or none (U): rows named by their place
        std::vector<std::string> Named; // the log's lines naming rows, in order
        const char* SourceTable = "T";
    } cases[] = {
        {"commit every two blocks", 2, true, 2, false, 3, true,
         {"L[e] Table T, rows ID=1 to ID=2: not written", "L[e] Table T, rows ID=3 to ID=4: not written"}},
        {"savepoint per block", 3, false, 0, true, 5, true, {"L[e] Table T, rows ID=4 to ID=6: not written"}},
        {"autocommit, blocks of three", 3, false, 0, false, 5, true,
         {"L[] Table T, rows ID=4 to ID=6: sent again one at a time after: Violation of PRIMARY KEY constraint",
          "L[e] Error: Table T, row ID=5: Violation of PRIMARY KEY constraint"}},
        {"autocommit, one row per block, no key", 0, false, 0, false, 5, false,
         {"L[e] Table U, row #5: not written"}, "U"},
        {"autocommit, blocks of three, no key", 3, false, 0, false, 2, false,
         {"L[] Table U, rows #1 to #3: sent again one at a time after: Violation of PRIMARY KEY constraint",
          "L[e] Error: Table U, row #2: Violation of PRIMARY KEY constraint"}, "U"},
        {"autocommit, one row per block, the source's primary key", 0, false, 0, false, 5, false,
         {"L[e] Table T, row ID=5: not written"}},
        {"commit every two blocks, the source's primary key", 2, true, 2, false, 3, false,
         {"L[e] Table T, rows ID=1 to ID=2: not written", "L[e] Table T, rows ID=3 to ID=4: not written"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Recorder->Script().Clear();
        ScriptSqlServerDatabase(Recorder->Script());
        Recorder->Script()
            .OnContains(fmt::format("({},N'", c.FailingRow))
            .Error("23000", 2627, "Violation of PRIMARY KEY constraint");
        Recorder->Apply();
        if (!Dest.GetConnected()) {
            ASSERT_TRUE(Dest.Connect());
        }
        Recorder->Log().Clear();
        TMsProjectInfo project;
        TImportDataOptions& options = project.DataOptions();
        options.RecordsInBlock = c.RecordsInBlock;
        options.CommitBlock = c.CommitBlock;
        options.CommitBlockCount = c.CommitBlockCount;
        options.RollbackOnError = c.RollbackOnError;
        AddTable(project, c.SourceTable, "dbo.T", {"ID", "NAME"}).Fields.GetItem(0).KeyField = c.KeyField;
        TFixedStampEngine engine;
        TEngineRecorder events;
        RunOn(engine, events, project);

        EXPECT_EQ(engine.ResultState(), irsCompletedWithErrors) << engine.ResultText();
        const std::set<int> kept = KeptRows(Activity(), c.FailingRow);
        EXPECT_EQ(events.Last(ipcInserted), static_cast<std::int64_t>(kept.size()));
        EXPECT_EQ(events.Last(ipcFailed), 7 - static_cast<std::int64_t>(kept.size()));
        EXPECT_TRUE(events.Has(fmt::format("L[] Records failed: {}", 7 - kept.size())));
        std::vector<std::string> named;
        for (const std::string& line : events.Logs())
            if (line.find("Table " + std::string(c.SourceTable) + ", row") != std::string::npos)
                named.push_back(line);
        EXPECT_THAT(named, ElementsAreArray(c.Named));
        EXPECT_FALSE(Dest.InTransaction());
    }
}

// One rule for both roads: values the destination's columns would change fail their rows online
// as in a script, with the same words; the rows that are sound go to the server unchanged.
TEST_F(ImportOnline, OnlineRoadNamesTheRowsTheScriptRoadNames)
{
    TSqliteSource values("online-values",
                         "CREATE TABLE V (ID INTEGER PRIMARY KEY, S VARCHAR(3), D DATETIME, M NUMERIC(5,2));\n"
                         "INSERT INTO V VALUES (1, 'abc', '2020-01-01 09:30:00.120', 1.5), (2, 'abcdef', NULL, NULL),\n"
                         "  (3, NULL, '2020-01-01 09:30:00.125', NULL), (4, 'ok', NULL, 1234.5), (5, 'x', NULL, 0.125);\n");
    ASSERT_TRUE(values.Connect());
    Recorder->Script().OnPrefix("select c.name from syscolumns").Columns({{"name", "nvarchar(128)"}});
    Connect();
    // The destination's table as the engine knows it (read from the server or made by the run):
    // a datetime column, as on a server without datetime2.
    TMSTable* table = Dest.MsTables().Add();
    table->SetName("V");
    table->SetOwner("dbo");
    const std::tuple<const char*, TMSFieldType, int, int> columns[] = {
        {"ID", msftInt, 0, 0}, {"S", msftNVarChar, 3, 0}, {"D", msftDatetime, 0, 0}, {"M", msftNumeric, 5, 2}};
    for (const auto& [name, type, size, scale] : columns) {
        TMSField* field = table->Fields().Add();
        field->SetName(name);
        field->SetFieldType(type);
        field->SetSize(size);
        field->SetPrecision(scale);
    }
    auto errors = [](const TEngineRecorder& events) {
        std::vector<std::string> lines;
        for (const std::string& line : events.Logs())
            if (line.find("Error: Table V, row") != std::string::npos)
                lines.push_back(line.substr(line.find("Error: ")));
        return lines;
    };

    Engine.SetSourceDatabase(&values.Database);
    Engine.SetDataOnly(true);
    AddTable(Project, "V", "dbo.V", {"ID", "S", "D", "M"}).DataImportMode = dimInsertAll;
    Engine.Run();
    const std::vector<std::string> named = errors(Events);
    ASSERT_EQ(named.size(), 4u) << ::testing::PrintToString(Events.Logs());
    EXPECT_THAT(named[0], HasSubstr("column S: The value 'abcdef' cannot be written as nvarchar(3) (S) unchanged"));
    EXPECT_THAT(named[1],
                HasSubstr("column D: The value '2020-01-01 09:30:00.125' cannot be written as datetime (D) unchanged"));
    EXPECT_THAT(named[2], HasSubstr("column M: The value 1234.5 cannot be written as"));
    EXPECT_THAT(named[3], HasSubstr("column M: The value 0.125 cannot be written as"));
    const std::vector<std::string> sent = Activity();
    std::string all;
    for (const std::string& line : sent)
        all += line + "\n";
    EXPECT_THAT(all, HasSubstr("(1,N'abc','20200101 09:30:00.120',1.5)"));
    for (const char* row : {"(2,", "(3,", "(4,", "(5,"})
        EXPECT_THAT(all, Not(HasSubstr(row)));

    // The same project written as a script through the same destination model.
    TMsProjectInfo scriptProject;
    scriptProject.ScriptMode = true;
    scriptProject.ScriptTarget().FileName = values.Folder + "/out.sql";
    AddTable(scriptProject, "V", "dbo.V", {"ID", "S", "D", "M"}).DataImportMode = dimInsertAll;
    TFixedStampEngine scriptEngine;
    TEngineRecorder scriptEvents;
    scriptEngine.SetDataOnly(true);
    scriptEngine.SetSourceDatabase(&values.Database);
    scriptEngine.SetDestDatabase(&Dest);
    scriptEngine.SetProject(&scriptProject);
    scriptEvents.Attach(scriptEngine, false);
    scriptEngine.Run();
    EXPECT_EQ(errors(scriptEvents), named);
}

// Rows written from their captured bytes (a table read in ranges, its numbers told by their
// form) are named by their keys as read from the source when their block fails.
TEST_F(ImportOnline, RowsWrittenFromTheirCapturedBytesAreNamedByTheirKeys)
{
    TSqliteSource ranged("online-ranged", "CREATE TABLE R (ID INTEGER PRIMARY KEY, Q INTEGER, F REAL);\n"
                                          "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000)\n"
                                          "INSERT INTO R SELECT x * 7 - 5000, x % 13, x * 0.5 FROM c;\n");
    ASSERT_TRUE(ranged.Connect());
    ranged.UseRangeReaders(3, 8000);
    {
        auto query = ranged.Database.CreateRowQuery("SELECT * FROM R", "R", {}, "", qfForwardOnly | qfStreamRows);
        query->Open();
        ASSERT_EQ(query->ReadingThreads(), 3);
        ASSERT_EQ(query->CapturedForm(0).Shape, csInteger64);
    }
    // Row 2000 holds ID 9000: its block of three fails and is sent again one row at a time.
    Recorder->Script().OnContains("(9000,").Error("23000", 2627, "Violation of PRIMARY KEY constraint");
    Connect();
    Engine.SetSourceDatabase(&ranged.Database);
    Project.DataOptions().RecordsInBlock = 3;
    AddTable(Project, "R", "dbo.R", {"ID", "Q", "F"}).Fields.GetItem(0).KeyField = true;
    Engine.Run();
    std::vector<std::string> named;
    for (const std::string& line : Events.Logs())
        if (line.find("Table R, row") != std::string::npos)
            named.push_back(line);
    EXPECT_THAT(named, ElementsAre("L[] Table R, rows ID=8993 to ID=9007: sent again one at a time after: Violation of "
                                   "PRIMARY KEY constraint",
                                   "L[e] Error: Table R, row ID=9000: Violation of PRIMARY KEY constraint"))
        << ::testing::PrintToString(Events.Logs());
}

// A COMMIT the server refuses (the session chosen as a deadlock victim) loses its own rows only:
// they are rolled back, counted failed and named, and every later block and table is copied.
// Checked in the row-by-row resend mode (no commit blocks, no rollback on error), whose blocks
// are committed one by one, and with commit blocks; the counts are what the recorded calls keep.
TEST_F(ImportOnline, ARefusedCommitLosesItsBlockOnlyAndTheRunGoesOn)
{
    struct TCase {
        const char* Name;
        bool CommitBlock;
        int CommitBlockCount;
        int RefusedCommit;              // which COMMIT of the run the server refuses (from 1)
        std::size_t KeptT;              // rows of the first table the destination keeps
        std::vector<std::string> Named; // the first table's lines naming rows not written
    } cases[] = {
        {"row-by-row resend mode", false, 0, 2, 4, {"L[e] Table T, rows ID=4 to ID=6: not written"}},
        {"commit every block", true, 1, 2, 4, {"L[e] Table T, rows ID=4 to ID=6: not written"}},
        {"commit every two blocks", true, 2, 1, 1,
         {"L[e] Table T, rows ID=1 to ID=3: not written", "L[e] Table T, rows ID=4 to ID=6: not written"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Recorder->Script().Clear();
        ScriptSqlServerDatabase(Recorder->Script());
        Recorder->Script().OnCommit().Skip(c.RefusedCommit - 1).Times(1).Error(
            "40001", 1205,
            "Transaction (Process ID 52) was deadlocked on lock resources with another process and has been chosen "
            "as the deadlock victim. Rerun the transaction.");
        Recorder->Apply();
        if (!Dest.GetConnected()) {
            ASSERT_TRUE(Dest.Connect());
        }
        Recorder->Log().Clear();
        TMsProjectInfo project;
        TImportDataOptions& options = project.DataOptions();
        options.RecordsInBlock = 3;
        options.CommitBlock = c.CommitBlock;
        options.CommitBlockCount = c.CommitBlockCount;
        options.RollbackOnError = false;
        AddTable(project, "T", "dbo.T", {"ID", "NAME"});
        AddTable(project, "U", "dbo.U", {"ID", "NAME"});
        TFixedStampEngine engine;
        TEngineRecorder events;
        RunOn(engine, events, project);

        EXPECT_EQ(engine.ResultState(), irsCompletedWithErrors) << engine.ResultText();
        const std::vector<std::string> activity = Activity();
        const std::set<int> keptT = KeptRows(activity, 0, c.RefusedCommit, "T");
        const std::set<int> keptU = KeptRows(activity, 0, c.RefusedCommit, "U");
        EXPECT_EQ(keptT.size(), c.KeptT);
        EXPECT_EQ(keptU.size(), 7u) << "the later table is copied whole";
        std::vector<std::string> counts, named;
        for (const std::string& line : events.Logs()) {
            if (line.find("Records inserted: ") != std::string::npos || line.find("Records failed: ") != std::string::npos)
                counts.push_back(line);
            if (line.find("Table T, row") != std::string::npos)
                named.push_back(line);
            EXPECT_THAT(line, Not(HasSubstr("Cannot start more transactions")));
        }
        EXPECT_THAT(counts, ElementsAre(fmt::format("L[] Records inserted: {}", keptT.size()),
                                        fmt::format("L[] Records failed: {}", 7 - keptT.size()),
                                        fmt::format("L[] Records inserted: {}", keptU.size())));
        EXPECT_THAT(named, ElementsAreArray(c.Named));
        EXPECT_TRUE(events.Has("P16:" + std::string("Transaction (Process ID 52) was deadlocked on lock resources with "
                                                    "another process and has been chosen as the deadlock victim. "
                                                    "Rerun the transaction.")));
        EXPECT_FALSE(Dest.InTransaction());
    }
}
