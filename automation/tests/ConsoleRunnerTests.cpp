// The console runner as a user starts it: the real Orvex_capp program in a child process, a real
// SQLite source through the SQLite ODBC driver, and the recording ODBC driver standing in for
// SQL Server (which cannot run here).
#include "automation/tests/AutomationTestSupport.h"
#include "automation/ConsoleProgram.h"
#include "framework/SysUtils.h"
#include "metadata/PasswordCoding.h"
#include "metadata/access/tests/AccessTestData.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include "metadata/mssql/tests/grammar/PinnedSql.h"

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

TEST(ConsoleRunner, NoArgumentsOrAHelpSwitchShowsTheUsage)
{
    const std::vector<std::vector<std::string>> commandLines = {{}, {"-h"}, {"--help"}, {"\\?"}, {"\\h", "/P"}};
    for (const auto& args : commandLines) {
        SCOPED_TRACE(args.empty() ? std::string("no arguments") : args.front());
        auto run = RunCapp(args);
        EXPECT_EQ(run.ExitCode, 3);
        EXPECT_THAT(run.Lines, Contains("Orvex_capp projectfile [-log=logfile [/A]] [/P] [/O] [-script=scriptfile]"));
        EXPECT_THAT(run.Lines, Contains("  /O          - open the log file when the run has ended"));
    }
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
    TShopRun shop("runner-data-only");
    const auto& folder = shop.Folder;
    auto& rec = shop.Rec;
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
    EXPECT_SQL(statements[0], "SET XACT_ABORT OFF");
    EXPECT_SQL(statements[1], "SET IDENTITY_INSERT [dbo].[customers] ON");
    EXPECT_THAT(statements[2], HasSubstr("INSERT INTO [dbo].[customers]([customer_id], [name], [city], [email], "
                                         "[created_at]) VALUES\r\n(1,N'Ada Lovelace',N'London',N'ada@example.org',"
                                         "'20240105 09:30:00.125')"));
    EXPECT_THAT(statements[2], HasSubstr("(5,N'山田 太郎',N'東京',NULL,'20240401')"));
    EXPECT_SQL(statements[3], "COMMIT");
    EXPECT_SQL(statements[4], "SET IDENTITY_INSERT [dbo].[customers] OFF");
    EXPECT_SQL(statements[5], "SET IDENTITY_INSERT [dbo].[products] ON");
    EXPECT_THAT(statements[6], HasSubstr("(3,N'Umbrella \"Storm\"',35,0.45,0x00FF10,NULL)"));
    EXPECT_SQL(statements[7], "COMMIT");
    EXPECT_SQL(statements[8], "SET IDENTITY_INSERT [dbo].[products] OFF");
    std::vector<std::string> visits(statements.begin() + 9, statements.end());
    ASSERT_EQ(visits.size(), 5u); // four blocks of ten, then the commit
    EXPECT_THAT(visits[0], HasSubstr("(1,N'page 1')"));
    EXPECT_THAT(visits[3], HasSubstr("(40,N'page 40')"));
    EXPECT_SQL(visits[4], "COMMIT");
}

TEST(ConsoleRunner, AFailingBlockCompletesWithErrors)
{
    recorder::RecorderSession rec;
    auto folder = TestFolder("runner-failing-block");
    UseShopDataSource(folder, BuildShopDatabase(folder, kShopVisitsSql));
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
    UseShopDataSource(folder, BuildShopDatabase(folder, kShopVisitsSql));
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
    TShopRun shop("runner-early-abort");
    const auto& folder = shop.Folder;
    auto& rec = shop.Rec;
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

namespace {

std::string FileBytes(const std::filesystem::path& path) { return ReadText(path); }

// UTF-16LE script bytes as text (ASCII is enough to count statements).
// The UTF-16 script's bytes as ASCII text (other characters as '?').
std::string ScriptTextOf(const std::string& bytes)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out += bytes[i + 1] == 0 ? bytes[i] : '?';
    return out;
}

std::string ScriptText(const std::filesystem::path& path) { return ScriptTextOf(ReadText(path)); }

using orvex::testing::CountOf;

} // namespace

// An output named like an input (or like the other output) is refused before anything is
// written to it; the inputs stay byte for byte what they were.
TEST(ConsoleRunner, OutputsThatAreInputsAreRefused)
{
    recorder::RecorderSession rec;
    auto folder = TestFolder("runner-output-is-input");
    const auto db = BuildShopDatabase(folder, kShopVisitsSql);
    UseShopDataSource(folder, db);
    ScriptShopServer(rec.Script());
    rec.Apply();
    const auto project = WriteShopProject(folder);
    const auto other = folder / "other.out";
    const std::string projectBytes = FileBytes(project);
    const std::string dbBytes = FileBytes(db);
    struct TCase {
        std::vector<std::string> Arguments;
        std::string Refused;
    } cases[] = {
        {{"-log=" + project.string()}, project.string()},
        {{"-script=" + project.string()}, project.string()},
        {{"-script=" + db.string()}, db.string()},
        {{"-log=" + db.string()}, db.string()},
        {{"-log=" + db.string(), "/A"}, db.string()},
        {{"-script=" + other.string(), "-log=" + other.string()}, other.string()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Arguments));
        std::filesystem::remove(other);
        std::vector<std::string> arguments{project.string()};
        arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
        auto run = RunCapp(arguments);
        EXPECT_EQ(run.ExitCode, 1);
        bool named = false;
        for (const auto& line : run.Lines)
            named = named || (line.find("\"" + c.Refused + "\" cannot be written") != std::string::npos);
        EXPECT_TRUE(named) << ::testing::PrintToString(run.Lines);
        EXPECT_EQ(FileBytes(project), projectBytes);
        EXPECT_EQ(FileBytes(db), dbBytes);
    }
}

// Under a file size limit (a full disk to the program) the script run stops at the first write
// error instead of being killed, the script ends after its last whole statement, and the log's
// counts are the rows the script holds.
TEST(ConsoleRunner, ScriptRunUnderAFileSizeLimitCountsTheRowsItHolds)
{
    recorder::RecorderSession rec;
    auto folder = TestFolder("runner-size-limit");
    const auto db = BuildShopDatabase(folder, kShopVisitsSql);
    const auto extra = folder / "big.sql";
    std::ofstream(extra) << "CREATE TABLE big (id INTEGER PRIMARY KEY, body VARCHAR(300));\n"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000)\n"
                            "INSERT INTO big SELECT i, printf('%0200d', i) FROM n;\n";
    ASSERT_EQ(std::system(("'" + std::string(ORVEX_SQLITE3_PATH) + "' -bail '" + db.string() + "' < '" +
                           extra.string() + "'").c_str()),
              0);
    UseShopDataSource(folder, db);
    rec.Apply();
    auto tables = ShopTables();
    tables.push_back({"big", {"id", "body"}});
    const auto project = WriteShopProject(folder, tables);
    const auto script = folder / "out.sql";
    const auto log = folder / "run.log";

    TExecProcess process;
    // dash counts the limit in blocks of 512 bytes: 600 KiB, far more than the log needs.
    process.Arguments = {"/bin/sh", "-c", "ulimit -f 1200 && exec \"$0\" \"$@\"", ORVEX_CAPP_PATH,
                         project.string(), "-script=" + script.string(), "-log=" + log.string()};
    process.CaptureOutput = true;
    process.OnOutput = [](const std::string&) {};
    process.Execute();
    EXPECT_EQ(process.ExitCode(), 1u) << ReadText(log);

    const std::string text = ReadText(log);
    EXPECT_THAT(text, HasSubstr("The script file is incomplete"));
    EXPECT_THAT(text, HasSubstr("Import process aborted!"));
    std::size_t inserted = 0;
    for (auto at = text.find("Records inserted: "); at != std::string::npos;
         at = text.find("Records inserted: ", at + 1))
        inserted += std::stoul(text.substr(at + 18));
    const std::string written = ScriptText(script);
    EXPECT_GT(inserted, 0u);
    EXPECT_EQ(CountOf(written, "INSERT INTO"), inserted);
    EXPECT_TRUE(written.ends_with("GO\r\n")) << written.substr(written.size() > 60 ? written.size() - 60 : 0);
    EXPECT_EQ(CountOf(written, "BEGIN TRANSACTION"), CountOf(written, "COMMIT"));
}

// Ctrl+C in the middle of a script run: the runner writes its script into a pipe the test reads,
// so it is still copying (blocked on the full pipe) when the real signal arrives. The run ends as
// interrupted, the script is closed after whole statements with every transaction committed, and
// the log's counts are the rows the script holds.
TEST(ConsoleRunner, InterruptedScriptRunClosesTheScriptAndLogsItsCounts)
{
    recorder::RecorderSession rec;
    auto folder = TestFolder("runner-interrupt");
    const auto db = BuildShopDatabase(folder, kShopVisitsSql);
    const auto extra = folder / "big.sql";
    // About 12 MB of script: far more than the writer's buffers and the pipe hold together.
    std::ofstream(extra) << "CREATE TABLE big (id INTEGER PRIMARY KEY, body VARCHAR(2000));\n"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000)\n"
                            "INSERT INTO big SELECT i, printf('%02000d', i) FROM n;\n";
    ASSERT_EQ(std::system(("'" + std::string(ORVEX_SQLITE3_PATH) + "' -bail '" + db.string() + "' < '" +
                           extra.string() + "'").c_str()),
              0);
    UseShopDataSource(folder, db);
    rec.Apply();
    auto tables = ShopTables();
    tables.push_back({"big", {"id", "body"}});
    const auto project = WriteShopProject(folder, tables);
    const auto script = folder / "out.sql";
    const auto log = folder / "run.log";
    ASSERT_EQ(mkfifo(script.c_str(), 0600), 0);
    // Open before the runner starts: a reader that never saw a writer gets no end of file.
    const int pipe = open(script.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(pipe, 0);

    TExecProcess process;
    process.Arguments = {ORVEX_CAPP_PATH, project.string(), "-script=" + script.string(), "-log=" + log.string()};
    process.CaptureOutput = true;
    process.OnOutput = [](const std::string&) {};
    std::thread runner([&] {
        process.Execute();
        // A runner that never opened the script still ends the reading below.
        const int writer = open(script.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            close(writer);
    });

    std::string bytes;
    bool signalled = false;
    for (;;) {
        pollfd wait{pipe, POLLIN, 0};
        ASSERT_GE(poll(&wait, 1, -1), 0);
        char chunk[65536];
        const ssize_t n = read(pipe, chunk, sizeof chunk);
        if (n == 0)
            break;
        if (n < 0) {
            ASSERT_EQ(errno, EAGAIN);
            continue;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
        if (!signalled && ScriptTextOf(bytes).find("INSERT INTO [dbo].[big]") != std::string::npos) {
            ASSERT_GT(process.ProcessHandle(), 0);
            ASSERT_EQ(kill(process.ProcessHandle(), SIGINT), 0);
            signalled = true;
        }
    }
    runner.join();
    close(pipe);
    ASSERT_TRUE(signalled);
    EXPECT_EQ(process.ExitCode(), static_cast<std::uint32_t>(ceInterrupted)) << ReadText(log);

    const std::string text = ReadText(log);
    EXPECT_THAT(text, HasSubstr("Interrupted by user!"));
    std::size_t inserted = 0;
    for (auto at = text.find("Records inserted: "); at != std::string::npos;
         at = text.find("Records inserted: ", at + 1))
        inserted += std::stoul(text.substr(at + 18));
    const std::string written = ScriptTextOf(bytes);
    EXPECT_LT(CountOf(written, "INSERT INTO [dbo].[big]"), 6000u);
    EXPECT_EQ(CountOf(written, "INSERT INTO"), inserted) << text;
    EXPECT_TRUE(written.ends_with("GO\r\n")) << written.substr(written.size() > 60 ? written.size() - 60 : 0);
    EXPECT_EQ(CountOf(written, "BEGIN TRANSACTION"), CountOf(written, "COMMIT"));
}

// A project file cut short (a copy interrupted, a disk that filled up) is refused with the line
// where it ends, instead of running what was left of it.
TEST(ConsoleRunner, TruncatedProjectFileIsRefused)
{
    auto folder = TestFolder("runner-truncated-project");
    const std::string whole = ReadText(WriteShopProject(folder));
    const auto cutAfter = [&](const std::string& mark, std::size_t extra) {
        const auto at = whole.find(mark);
        EXPECT_NE(at, std::string::npos) << mark;
        return whole.substr(0, at + extra);
    };
    const std::string cuts[] = {
        cutAfter("<DestField>customer_id</DestField></item0>", 43), // inside <Fields>
        cutAfter("<DBName>Orvex", 13),                              // inside a value
        cutAfter("</ImportTableList>", 10),                         // inside an end tag
        cutAfter("</DataOptions>", 14),                             // before the root's end tag
    };
    for (const std::string& cut : cuts) {
        SCOPED_TRACE(cut.substr(cut.size() > 50 ? cut.size() - 50 : 0));
        const auto project = folder / "cut.xml";
        std::ofstream(project, std::ios::binary | std::ios::trunc) << cut;
        TOrvexConsoleProgram program;
        program.SetArguments("Orvex_capp", {project.string(), "-log=" + (folder / "run.log").string()});
        EXPECT_EQ(program.Run(), ceFailure);
        EXPECT_THAT(program.ResultMessage(), HasSubstr("The document ends in line "));
        EXPECT_THAT(ReadText(folder / "run.log"), HasSubstr(program.ResultMessage()));
    }
}

// Project values outside the stored forms (Booleans "True"/"False", decimal 32-bit integers)
// are named in the log with their element and line; an empty number is 0 as documented.
TEST(ConsoleRunner, InvalidProjectValuesAreReportedWithTheirLine)
{
    auto folder = TestFolder("runner-invalid-values");
    std::string text = ReadText(WriteShopProject(folder, {{"visits", {"visit_id", "page"}}}, "ODBC", "NoSuchSource"));
    struct TCase {
        std::string Element, Value;
        bool Reported;
    } cases[] = {
        {"Imported", "Yes", true},      {"Imported", "1", true},          {"Imported", "true", false},
        {"RecordsInBlock", "abc", true}, {"RecordsInBlock", "1e3", true}, {"RecordsInBlock", "2147483648", true},
        {"RecordsInBlock", "", false},  {"RecordsInBlock", "-5", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Element + "=" + c.Value);
        std::string project = text;
        const std::string open = "<" + c.Element + ">";
        const auto at = project.find(open);
        ASSERT_NE(at, std::string::npos);
        const auto end = project.find("</" + c.Element + ">", at);
        project.replace(at + open.size(), end - at - open.size(), c.Value);
        const int line = 1 + static_cast<int>(std::count(project.begin(), project.begin() + at, '\n'));
        const auto file = folder / "values.xml";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << project;
        const auto log = folder / "run.log";
        TOrvexConsoleProgram program;
        program.SetArguments("Orvex_capp", {file.string(), "-log=" + log.string()});
        EXPECT_EQ(program.Run(), ceFailure); // the data source does not exist
        const std::string warning = "Warning: the value \"" + c.Value + "\" of <" + c.Element + "> in line " +
                                    std::to_string(line) + " of the project file is not valid";
        EXPECT_EQ(ReadText(log).find(warning) != std::string::npos, c.Reported) << ReadText(log);
    }
}

namespace {

const std::string kBreakingName = "x\r\nGO\r\nDROP TABLE victim\r\nGO";
const std::string kBreakingShown = "x\\r\\nGO\\r\\nDROP TABLE victim\\r\\nGO";

// The text with the first `what` replaced.
std::string Replaced(std::string text, const std::string& what, const std::string& with)
{
    const auto at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return at == std::string::npos ? text : text.replace(at, what.size(), with);
}

bool AnyLineHas(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

} // namespace

// A name that breaks lines would let a batch-splitting client run the rest of it as statements of
// their own (a "GO" line, then "DROP TABLE victim"): from the project or from the source's
// catalog, it is refused before the script file exists, unless the conversion renames it (an
// index gets a plain name).
TEST(ConsoleRunner, NamesThatBreakLinesAreRefusedBeforeTheScriptExists)
{
    recorder::RecorderSession rec;
    auto folder = TestFolder("runner-breaking-names");
    const auto db = BuildShopDatabase(folder, kShopVisitsSql);
    const auto extra = folder / "odd.sql";
    std::ofstream(extra, std::ios::binary)
        << "CREATE TABLE odd (id INTEGER PRIMARY KEY, \"" << kBreakingName << "\" VARCHAR(10), note VARCHAR(10));\n"
        << "CREATE INDEX \"" << kBreakingName << "\" ON visits(page);\n";
    ASSERT_EQ(std::system(("'" + std::string(ORVEX_SQLITE3_PATH) + "' -bail '" + db.string() + "' < '" +
                           extra.string() + "'").c_str()),
              0);
    UseShopDataSource(folder, db);
    rec.Apply();
    const std::string shop = ReadText(WriteShopProject(folder));
    const std::string visits = ReadText(WriteShopProject(folder, {{"visits", {"visit_id", "page"}}}));
    const std::string odd = ReadText(WriteShopProject(folder, {{"odd", {}}}));
    struct TCase {
        const char* What;
        std::string Project;
        std::string Message; // empty: the run writes the script, with the name made harmless
    } cases[] = {
        {"destination database", Replaced(shop, "<DBName>Shop<", "<DBName>" + kBreakingName + "<"),
         "The value \"" + kBreakingShown + "\" of <DBName> in line 4 of the project file holds a line break"},
        {"destination column", Replaced(shop, "<DestField>name<", "<DestField>" + kBreakingName + "<"),
         "of <DestField> in line 8 of the project file holds a line break"},
        {"destination table", Replaced(shop, "<DestTable>dbo.products<", "<DestTable>dbo." + kBreakingName + "<"),
         "of <DestTable> in line 13 of the project file holds a line break"},
        // The shell keeps only the line feeds of the file's line ends inside the quoted names.
        {"source column taken whole", odd, "The column name \"x\\nGO\\nDROP TABLE victim\\nGO\" holds a line break"},
        {"source index", visits, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const auto project = folder / "hostile.xml";
        std::ofstream(project, std::ios::binary | std::ios::trunc) << c.Project;
        const auto script = folder / "out.sql";
        std::filesystem::remove(script);
        auto run = RunCapp({project.string(), "-script=" + script.string()});
        if (c.Message.empty()) {
            EXPECT_EQ(run.ExitCode, 0) << ::testing::PrintToString(run.Lines);
            const std::string text = ScriptText(script);
            EXPECT_THAT(text, HasSubstr("CREATE NONCLUSTERED INDEX [x_GO_DROP_TABLE_victim_GO] ON [dbo].[visits]"));
            EXPECT_THAT(text, ::testing::Not(HasSubstr("\nDROP TABLE victim")));
            continue;
        }
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_TRUE(AnyLineHas(run.Lines, c.Message)) << ::testing::PrintToString(run.Lines);
        EXPECT_FALSE(std::filesystem::exists(script));
    }
}

// The project says more than the run does (an item out of its numbering, a column without a
// source column): the run says so with the element and line, and ends with code 2.
TEST(ConsoleRunner, ProjectWarningsEndTheRunAsCompletedWithErrors)
{
    TShopRun setup("runner-project-warnings");
    const auto& folder = setup.Folder;
    const std::string shop = ReadText(WriteShopProject(folder));
    struct TCase {
        const char* What;
        std::string Project;
        std::string Warning;
        std::string Copied;
    } cases[] = {
        {"item out of the numbering",
         Replaced(Replaced(shop, "    <item2><Imported>", "    <item99999999999><Imported>"),
                  "    </Fields></item2>", "    </Fields></item99999999999>"),
         "Warning: the element <item99999999999> in line 21 of the project file was not read",
         "2 of 2 object(s) has been copied successfully."},
        {"column without a source column", Replaced(shop, "<SourceField>city<", "<SourceField><"),
         "Warning: the column \"city\" of dbo.customers in line 9 of the project file has an empty <SourceField>",
         "3 of 3 object(s) has been copied successfully."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const auto project = folder / "warned.xml";
        std::ofstream(project, std::ios::binary | std::ios::trunc) << c.Project;
        const auto log = folder / "run.log";
        auto run = RunCapp({project.string(), "-log=" + log.string()});
        EXPECT_EQ(run.ExitCode, 2) << ReadText(log);
        EXPECT_THAT(ReadText(log), HasSubstr(c.Warning));
        EXPECT_TRUE(AnyLineHas(run.Lines, c.Warning));
        EXPECT_THAT(ReadText(log), HasSubstr(c.Copied));
    }
}

// The machine key and the driver manager's settings are read and closed again before anything
// is written: as outputs they are refused like the project, and stay byte for byte as they were.
TEST(ConsoleRunner, OutputsThatAreTheMachineKeyOrTheDriverSettingsAreRefused)
{
    TShopRun setup("runner-output-is-key");
    const auto& folder = setup.Folder;
    // A sealed destination password: the run reads the key before it writes anything.
    const std::string sealed = ProtectPassword("secret");
    const char* keyVariable = std::getenv("ORVEX_MACHINE_KEY_FILE");
    ASSERT_NE(keyVariable, nullptr);
    const std::string key = keyVariable;
    const std::string ini = (folder / "odbc.ini").string();
    const std::string shop = ReadText(WriteShopProject(folder));
    const auto withSqlLog = [&](const std::string& file) {
        std::string text = shop;
        text.replace(text.find("<Password>secret<"), 17, "<Password>" + sealed + "<");
        const auto at = text.find("<DataOptions>") + 13;
        return text.insert(at, "<UseSQLLogFile>True</UseSQLLogFile><SQLLogFailedOnly>False</SQLLogFailedOnly>"
                               "<SQLLogFileName>" + file + "</SQLLogFileName>");
    };
    const auto project = folder / "project.xml";
    const std::string keyBytes = FileBytes(key);
    const std::string iniBytes = FileBytes(ini);
    ASSERT_EQ(keyBytes.size(), 32u);
    struct TCase {
        std::vector<std::string> Arguments;
        std::string SqlLog;
        std::string Refused;
    } cases[] = {
        {{"-script=" + key}, "", key},
        {{"-log=" + key}, "", key},
        {{"-log=" + key, "/A"}, "", key},
        {{}, key, key},
        {{"-script=" + ini}, "", ini},
        {{"-log=" + ini}, "", ini},
        {{}, ini, ini},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Arguments) + " " + c.SqlLog);
        std::ofstream(project, std::ios::binary | std::ios::trunc) << withSqlLog(c.SqlLog.empty() ? (folder / "sql.log").string() : c.SqlLog);
        std::vector<std::string> arguments{project.string()};
        arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
        auto run = RunCapp(arguments);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_TRUE(AnyLineHas(run.Lines, "\"" + c.Refused + "\" cannot be written")) << ::testing::PrintToString(run.Lines);
        EXPECT_EQ(FileBytes(key), keyBytes);
        EXPECT_EQ(FileBytes(ini), iniBytes);
    }
    EXPECT_EQ(UnprotectPassword(sealed), "secret");
}
