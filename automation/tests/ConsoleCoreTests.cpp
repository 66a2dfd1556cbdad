// The console core without a database: command line, keys, log file, usage and result codes.
#include "automation/ConsoleKeys.h"
#include "automation/ConsoleProgram.h"
#include "products/ProductConsts.h"
#include "engine/MsImportEngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace orvex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The console program with its output caught and its state readable.
class TTestProgram : public TOrvexConsoleProgram {
public:
    std::vector<std::string> Lines;
    std::string Pending;
    int Waits = 0;

    void Parse() { ParseCommandLine(); }
    bool ShowHelp() const { return FShowHelp; }
    bool Pause() const { return FPause; }
    bool AppendLog() const { return FAppendLog; }
    bool OpenLogFlag() const { return FOpenLog; }
    const std::string& LogFileName() const { return FLogFileName; }
    void Log(const std::string& text, bool bold) { LogLine(text, false, false, bold); }
    void Step(TBaseImportEngine& engine, int code, std::int64_t value) { Progress(engine, code, value, {}); }

protected:
    void WriteLine(const std::string& text) override
    {
        Lines.push_back(Pending + text);
        Pending.clear();
        TMigrateConsoleProgram::WriteLine(std::string()); // keeps the dots state; prints nothing useful
    }
    void Write(const std::string& text) override
    {
        Pending += text;
        FDotsPending = true;
    }
    void WaitForKey() override { ++Waits; }
    void OpenLogFile(const std::string&) override {}
};

std::filesystem::path TempDir(const std::string& name)
{
    auto dir = std::filesystem::path(ORVEX_BINARY_DIR) / "automation" / "test-tmp" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

struct TCommandLineCase {
    std::vector<std::string> Args;
    bool Help;
    bool Pause;
    bool Append;
    bool Open;
    std::string Log;
    std::string Project;
};

TEST(ConsoleCommandLine, Switches)
{
    const std::vector<TCommandLineCase> cases = {
        {{}, true, false, false, false, "", ""},
        {{"\\?"}, true, false, false, false, "", "\\?"},
        {{"\\h"}, true, false, false, false, "", "\\h"},
        {{"-h"}, true, false, false, false, "", "-h"},
        {{"\\H"}, false, false, false, false, "", "\\H"},  // not a help switch: a project file
        {{"p.xml", "-h"}, false, false, false, false, "", "p.xml"},
        {{"p.xml", "-log=run.log", "/A", "/P", "/O"}, false, true, true, true, "run.log", "p.xml"},
        {{"p.xml", "/p", "/a", "/o"}, false, true, true, true, "", "p.xml"},
        {{"p.xml", "-LOG=run.log"}, false, false, false, false, "", "p.xml"}, // capitals not recognised
        {{"-log=only.log"}, false, false, false, false, "only.log", "-log=only.log"},
        {{"p.xml", "-log="}, false, false, false, false, "", "p.xml"},
    };
    for (const auto& c : cases) {
        TTestProgram program;
        program.SetArguments("/usr/bin/Orvex_capp", c.Args);
        program.Parse();
        SCOPED_TRACE(c.Args.empty() ? std::string("(none)") : c.Args.front());
        EXPECT_EQ(program.ShowHelp(), c.Help);
        EXPECT_EQ(program.Pause(), c.Pause);
        EXPECT_EQ(program.AppendLog(), c.Append);
        EXPECT_EQ(program.OpenLogFlag(), c.Open);
        EXPECT_EQ(program.LogFileName(), c.Log);
        EXPECT_EQ(program.ProjectFile(), c.Project);
    }
}

TEST(ConsoleRun, UsageWithPauseAndBanner)
{
    TTestProgram program;
    program.SetArguments("/opt/orvex/Orvex_capp", {"-h", "/P"});
    EXPECT_EQ(program.Run(), ceInterrupted);
    ASSERT_GE(program.Lines.size(), 5u);
    EXPECT_THAT(program.Lines[0], HasSubstr("Velmora Orvex "));
    EXPECT_THAT(program.Lines[1], HasSubstr("Morvath Software"));
    EXPECT_EQ(program.Lines[2], "");
    EXPECT_EQ(program.Lines[3], "");
    EXPECT_THAT(program.Lines[4], HasSubstr("Orvex_capp projectfile [-log=logfile [/A]] [/P]"));
    EXPECT_THAT(program.Lines[4], HasSubstr("Velmora Orvex Suite Project File"));
    EXPECT_THAT(program.Lines[4], HasSubstr("[-script=scriptfile]"));
    EXPECT_THAT(program.Lines[4], HasSubstr("scriptfile  - write the SQL script into this file"));
    EXPECT_EQ(program.Lines.back(), "Press any key to continue . . .");
    EXPECT_EQ(program.Waits, 1);
}

TEST(ConsoleRun, FailuresBecomeExitCodeOneWithTheMessageInTheLog)
{
    auto dir = TempDir("failures");
    {   // a missing project file
        TTestProgram program;
        auto log = dir / "missing.log";
        program.SetArguments("Orvex_capp", {(dir / "nothing.xml").string(), "-log=" + log.string()});
        EXPECT_EQ(program.Run(), ceFailure);
        EXPECT_THAT(program.ResultMessage(), HasSubstr("nothing.xml"));
        const std::string text = ReadFile(log);
        EXPECT_THAT(text, HasSubstr("Loading project '"));
        EXPECT_THAT(text, HasSubstr(program.ResultMessage() + "\r\n"));
        EXPECT_THAT(text, ::testing::Not(HasSubstr("Velmora Orvex "))); // the banner is not logged
    }
    {   // a file that is not a project, and a project without its connections
        for (const char* content : {"this is not xml", "<?xml version=\"1.0\"?><Root></Root>"}) {
            auto project = dir / "broken.xml";
            std::ofstream(project) << content;
            TTestProgram program;
            auto log = dir / "broken.log";
            program.SetArguments("Orvex_capp", {project.string(), "-log=" + log.string()});
            EXPECT_EQ(program.Run(), ceFailure);
            EXPECT_THAT(ReadFile(log), HasSubstr(program.ResultMessage()));
            const std::string broken = "Can't load the \"" + project.string() +
                                       "\" file.\r\nIt's broken or isn't a correct Velmora Orvex Suite Project File.";
            if (std::string(content).find("Root") != std::string::npos)
                EXPECT_EQ(program.ResultMessage(), broken);
            else // not XML: the file, the broken-project words and where the reader stopped
                EXPECT_EQ(program.ResultMessage(), broken + "\r\nWrong char \"t\" in line 1 at position 1.");
        }
    }
    {   // "/A" with a log file that does not exist
        TTestProgram program;
        auto log = dir / "absent.log";
        program.SetArguments("Orvex_capp", {"p.xml", "-log=" + log.string(), "/A"});
        EXPECT_EQ(program.Run(), ceFailure);
        EXPECT_THAT(program.ResultMessage(), HasSubstr("Cannot open file \"" + log.string() + "\""));
        EXPECT_FALSE(std::filesystem::exists(log));
    }
    {   // "/A" keeps what the log held
        auto log = dir / "kept.log";
        std::ofstream(log) << "earlier run\r\n";
        TTestProgram program;
        program.SetArguments("Orvex_capp", {(dir / "nothing.xml").string(), "-log=" + log.string(), "/A"});
        EXPECT_EQ(program.Run(), ceFailure);
        EXPECT_EQ(ReadFile(log).rfind("earlier run\r\n\r\n", 0), 0u);
    }
}

TEST(ConsoleRun, DotsAndBoldLines)
{
    TMsImportEngine engine; // only the sender of the callbacks
    {   // 19 rows: no dots, no line end
        TTestProgram program;
        program.Step(engine, ipcRowCount, 19);
        for (int row = 1; row <= 19; ++row)
            program.Step(engine, ipcProcessed, row);
        program.Step(engine, ipcTableFinished, 0);
        EXPECT_TRUE(program.Lines.empty());
        EXPECT_EQ(program.Pending, "");
    }
    {   // 20 rows: a dot after every row and an empty line at the end
        TTestProgram program;
        program.Step(engine, ipcRowCount, 20);
        for (int row = 1; row <= 20; ++row)
            program.Step(engine, ipcProcessed, row);
        program.Step(engine, ipcTableFinished, 0);
        EXPECT_THAT(program.Lines, ElementsAre(std::string(20, '.')));
    }
    {   // 100 rows: every fifth row
        TTestProgram program;
        program.Step(engine, ipcRowCount, 100);
        for (int row = 1; row <= 100; ++row)
            program.Step(engine, ipcProcessed, row);
        EXPECT_EQ(program.Pending, std::string(20, '.'));
        // a bold line while dots are pending: line end, empty line, the text
        program.Log("Completion...", true);
        EXPECT_THAT(program.Lines, ElementsAre(std::string(20, '.'), "", "Completion..."));
        program.Log("OK", false);
        EXPECT_EQ(program.Lines.back(), "OK");
    }
}

// Every event sequence a run can send: rows one by one, a block's end repeating its last row,
// a table that starts again from row 1 with or without a count of its own, counts too small for a
// step, a count of 0 and an unknown (negative) count. The dots written must be those of the plain
// rule: one for every processed value that is a multiple of the step (a twentieth of the last
// count), checked here event by event.
TEST(ConsoleRun, DotsAreWrittenForEveryProcessedValueThatIsAMultipleOfTheStep)
{
    struct TEvent {
        int Code;
        std::int64_t Value;
    };
    auto rows = [](std::vector<TEvent>& events, std::int64_t from, std::int64_t to) {
        for (std::int64_t row = from; row <= to; ++row)
            events.push_back({ipcProcessed, row});
    };
    std::vector<std::pair<std::string, std::vector<TEvent>>> cases;
    {
        std::vector<TEvent> e{{ipcRowCount, 1000}};
        rows(e, 1, 1000);
        cases.emplace_back("rows one by one", e);
    }
    {
        std::vector<TEvent> e{{ipcRowCount, 1000}};
        for (std::int64_t first = 1; first <= 1000; first += 100) { // blocks of 100, the last row again
            rows(e, first, first + 99);
            e.push_back({ipcProcessed, first + 99});
        }
        rows(e, 1001, 1010); // more rows than counted
        cases.emplace_back("blocks repeating their last row", e);
    }
    {
        std::vector<TEvent> e{{ipcRowCount, 400}};
        rows(e, 1, 137);
        e.push_back({ipcProcessed, 137});
        e.push_back({ipcRowCount, 2000}); // a count while the rows go on
        rows(e, 138, 260);
        rows(e, 1, 400); // the next table, its count lost
        e.push_back({ipcRowCount, 60});
        rows(e, 1, 60);
        e.push_back({ipcRowCount, 19}); // a step of 0: no dots
        rows(e, 1, 19);
        e.push_back({ipcRowCount, 0});
        rows(e, 1, 5);
        e.push_back({ipcRowCount, -1});
        rows(e, 1, 5);
        e.push_back({ipcRowCount, 2000}); // a large step after a small one
        rows(e, 1, 250);
        rows(e, 90, 120); // back inside a step, across a multiple
        cases.emplace_back("tables one after another", e);
    }
    TMsImportEngine engine; // only the sender of the callbacks
    for (const auto& [name, events] : cases) {
        SCOPED_TRACE(name);
        TTestProgram program;
        std::int64_t step = 0;
        std::size_t dots = 0;
        for (std::size_t i = 0; i < events.size(); ++i) {
            const TEvent& event = events[i];
            program.Step(engine, event.Code, event.Value);
            if (event.Code == ipcRowCount)
                step = event.Value / 20;
            else if (step != 0 && event.Value % step == 0)
                ++dots;
            ASSERT_EQ(program.Pending.size(), dots) << "after event " << i << " (" << event.Value << ")";
        }
        EXPECT_GT(dots, 0u);
    }
}

TEST(ConsoleKeys, NoWaitWithoutATerminal)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    TConsoleKeys keys(fds[0]);
    EXPECT_EQ(keys.WaitForKey(), '\0'); // an open pipe with nothing in it: no wait
    close(fds[0]);
    close(fds[1]);
    int null = open("/dev/null", O_RDONLY);
    TConsoleKeys fromNull(null);
    EXPECT_EQ(fromNull.WaitForKey(), '\0');
    close(null);
}

TEST(ConsoleKeys, KeyFromATerminal)
{
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    TConsoleKeys keys(slave);
    EXPECT_FALSE(keys.KeyPressed());
    ASSERT_EQ(write(master, "x", 1), 1);
    EXPECT_EQ(keys.WaitForKey(), 'x');
    EXPECT_FALSE(keys.KeyPressed()); // the key was taken
    close(master);
    close(slave);
}
