// The console runner as a user starts it: the real Orvex_capp program in a child process, a real
// SQLite source through the SQLite ODBC driver, and the recording ODBC driver standing in for
// SQL Server (which cannot run here).
#include "automation/tests/AutomationTestSupport.h"
#include "automation/ConsoleProgram.h"
#include "framework/SysUtils.h"
#include "metadata/tests/AccessTestData.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace orvex;
using namespace orvex::testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

struct TRunnerResult {
    int ExitCode = -1;
    std::vector<std::string> Lines;
};

// Runs Orvex_capp with the arguments; standard input is the empty pipe of a scheduler.
TRunnerResult RunCapp(const std::vector<std::string>& arguments)
{
    TExecProcess process;
    process.Arguments = {ORVEX_CAPP_PATH};
    process.Arguments.insert(process.Arguments.end(), arguments.begin(), arguments.end());
    process.CaptureOutput = true;
    TRunnerResult result;
    process.OnOutput = [&](const std::string& line) { result.Lines.push_back(line); };
    process.Execute();
    result.ExitCode = static_cast<int>(process.ExitCode());
    return result;
}

// A line of progress dots; the table's "Completed" line follows on the same line.
bool IsDotLine(const std::string& line)
{
    const auto dots = line.find_first_not_of('.');
    return !line.empty() && dots >= 20 && (dots == std::string::npos || line.substr(dots) == "Completed");
}

} // namespace

TEST(ConsoleRunner, NoArgumentsShowsTheUsage)
{
    auto run = RunCapp({});
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_THAT(run.Lines, Contains("Orvex_capp projectfile [-log=logfile [/A]] [/P]"));
}

TEST(ConsoleRunner, PauseDoesNotWaitWithoutATerminal)
{
    // The child's standard input is not a terminal: "/P" ends at once instead of waiting.
    auto folder = TestFolder("runner-pause");
    auto run = RunCapp({(folder / "none.xml").string(), "/P"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Lines.back(), "Press any key to continue . . .");
}

TEST(ConsoleRunner, DataOnlyRunIntoTheRecorder)
{
    recorder::RecorderSession rec;
    auto folder = TestFolder("runner-data-only");
    UseShopDataSource(folder, BuildShopDatabase(folder));
    ScriptShopServer(rec.Script());
    rec.Apply();
    const auto project = WriteShopProject(folder);
    const auto log = folder / "run.log";

    auto run = RunCapp({project.string(), "-log=" + log.string()});
    ASSERT_EQ(run.ExitCode, 0) << ReadText(log);

    // Progress: the 40 rows of visits draw a line of dots (a dot every second row, and at each
    // block); the small tables draw none.
    std::size_t dotLines = 0;
    for (const auto& line : run.Lines)
        dotLines += IsDotLine(line) ? 1 : 0;
    EXPECT_EQ(dotLines, 1u) << ::testing::PrintToString(run.Lines);
    const std::string text = ReadText(log);
    for (const char* expected : {"Loading project '", "Connecting to the source database...\r\nOK\r\n",
                                 "Connecting to the destination database...\r\nOK\r\n",
                                 "Copying data from visits to dbo.visits...", "Records inserted: 40",
                                 "3 of 3 object(s) has been copied successfully."})
        EXPECT_THAT(text, HasSubstr(expected));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("...."))); // dots stay on the console

    // Identity inserts where the server has an identity column, one block per 10 rows, one
    // commit per table at its last block.
    const auto statements = CopyStatements(rec.Log());
    ASSERT_GE(statements.size(), 10u);
    EXPECT_EQ(statements[0], "SET XACT_ABORT OFF");
    EXPECT_EQ(statements[1], "SET IDENTITY_INSERT [dbo].[customers] ON");
    EXPECT_THAT(statements[2], HasSubstr("INSERT INTO [dbo].[customers]([customer_id], [name], [city], [email], "
                                         "[created_at]) VALUES\r\n(1,N'Ada Lovelace',N'London',N'ada@example.org',"
                                         "'20240105 09:30:00.125')"));
    EXPECT_THAT(statements[2], HasSubstr("(5,N'山田 太郎',N'東京',NULL,'20240401')"));
    EXPECT_EQ(statements[3], "COMMIT");
    EXPECT_EQ(statements[4], "SET IDENTITY_INSERT [dbo].[customers] OFF");
    EXPECT_EQ(statements[5], "SET IDENTITY_INSERT [dbo].[products] ON");
    EXPECT_THAT(statements[6], HasSubstr("(3,N'Umbrella \"Storm\"',35,0.45,0x00FF10,NULL)"));
    EXPECT_EQ(statements[7], "COMMIT");
    EXPECT_EQ(statements[8], "SET IDENTITY_INSERT [dbo].[products] OFF");
    std::vector<std::string> visits(statements.begin() + 9, statements.end());
    ASSERT_EQ(visits.size(), 5u); // four blocks of ten, then the commit
    EXPECT_THAT(visits[0], HasSubstr("(1,N'page 1')"));
    EXPECT_THAT(visits[3], HasSubstr("(40,N'page 40')"));
    EXPECT_EQ(visits[4], "COMMIT");
}

TEST(ConsoleRunner, AFailingBlockCompletesWithErrors)
{
    recorder::RecorderSession rec;
    auto folder = TestFolder("runner-failing-block");
    UseShopDataSource(folder, BuildShopDatabase(folder));
    rec.Script().OnContains("(21,N'page 21')").Error("23000", 2627, "Violation of PRIMARY KEY constraint");
    ScriptShopServer(rec.Script());
    rec.Apply();
    const auto project = WriteShopProject(folder);
    const auto log = folder / "run.log";

    auto run = RunCapp({project.string(), "-log=" + log.string()});
    EXPECT_EQ(run.ExitCode, 2);
    const std::string text = ReadText(log);
    EXPECT_THAT(text, HasSubstr("Violation of PRIMARY KEY constraint"));
    EXPECT_THAT(text, HasSubstr("Records failed: "));
    EXPECT_THAT(text, HasSubstr("2 of 3 object(s) has been copied successfully."));
    // The failing block is rolled back; the other tables are committed.
    EXPECT_THAT(CopyStatements(rec.Log()), Contains("ROLLBACK"));
}

TEST(ConsoleRunner, RefusedDestinationFailsWithTheServersMessage)
{
    recorder::RecorderSession rec;
    auto folder = TestFolder("runner-refused");
    UseShopDataSource(folder, BuildShopDatabase(folder));
    rec.Script().OnConnect().Error("28000", 18456, "Login failed for user 'sa'.");
    rec.Apply();
    const auto log = folder / "run.log";
    auto run = RunCapp({WriteShopProject(folder).string(), "-log=" + log.string()});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_THAT(ReadText(log), HasSubstr("Login failed for user 'sa'."));
}

TEST(ConsoleRunner, AnAbortBeforeTheCopyStopsItAtItsFirstRow)
{
    // Abort can arrive while the run still connects; the engine clears its request when it
    // starts, so the program hands it on once the copy runs.
    recorder::RecorderSession rec;
    auto folder = TestFolder("runner-early-abort");
    UseShopDataSource(folder, BuildShopDatabase(folder));
    ScriptShopServer(rec.Script());
    rec.Apply();
    TOrvexConsoleProgram program;
    program.SetArguments("Orvex_capp", {WriteShopProject(folder).string()});
    program.Abort();
    EXPECT_EQ(program.Run(), ceInterrupted);
    EXPECT_EQ(program.ResultMessage(), "Interrupted by user!");
    for (const auto& statement : CopyStatements(rec.Log()))
        EXPECT_EQ(statement.rfind("INSERT", 0), std::string::npos) << statement;
}

TEST(ConsoleRunner, AccessFileSource)
{
    ORVEX_REQUIRE_ACCESS_FIXTURE("indexTestV2003.mdb");
    recorder::RecorderSession rec;
    auto folder = TestFolder("runner-access");
    const auto file = folder / "index-test.mdb";
    std::filesystem::copy_file(AccessFixture("indexTestV2003.mdb"), file);
    ScriptShopServer(rec.Script());
    rec.Apply();
    const auto project = WriteShopProject(folder, {{"Table2", {"id", "data"}}}, "MSAccess", file.string());
    const auto log = folder / "run.log";
    auto run = RunCapp({project.string(), "-log=" + log.string()});
    EXPECT_EQ(run.ExitCode, 0) << ReadText(log);
    bool inserted = false;
    for (const auto& statement : CopyStatements(rec.Log()))
        inserted = inserted || statement.rfind("INSERT INTO [dbo].[Table2]([id], [data]) VALUES", 0) == 0;
    EXPECT_TRUE(inserted) << ReadText(log);
}
