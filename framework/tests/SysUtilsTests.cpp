/*
 * Tests the system helpers: texts for durations and versions, paths, special folders, desktop
 * shortcuts, elevation, and the running of child processes. The folder tests steer the helpers
 * through environment variables and temporary folders. The process tests run small shell scripts
 * through TExecProcess, gather what its callbacks deliver, and check that a child that timed out
 * or was aborted has really ended.
 */
#include "framework/SysUtils.h"
#include "platform/base/tests/TestEnvGuard.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include <unistd.h>

using namespace orvex;
namespace fs = std::filesystem;

namespace {

// Signal 0 sends nothing and only asks whether the process exists. ESRCH is required because a
// refusal for lack of rights would mean that it does exist. An ended child not yet waited for
// still counts as existing, so true also means it was reaped.
bool ProcessGone(pid_t pid)
{
    return kill(pid, 0) != 0 && errno == ESRCH;
}

using orvex::testing::TEnvGuard;

class TTempFolder {
public:
    TTempFolder()
    {
        // mkdtemp replaces the X characters in place, so it needs a writable string of its own,
        // not a temporary.
        std::string pattern = (fs::temp_directory_path() / "orvex-sysutils-XXXXXX").string();
        Path = mkdtemp(pattern.data());
    }
    ~TTempFolder() { fs::remove_all(Path); }
    fs::path Path;
};

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct TRun {
    std::vector<std::string> Lines;
    std::string Errors;
};

// The callbacks keep a reference to run, so it must outlive each Execute of p. Error text is
// appended as it comes, which makes the number of pieces irrelevant.
void Collect(TExecProcess& p, TRun& run)
{
    p.CaptureOutput = true;
    p.OnOutput = [&run](const std::string& line) { run.Lines.push_back(line); };
    p.OnError = [&run](const std::string& text) { run.Errors += text; };
}

} // namespace

TEST(SysUtils, FormatDuration)
{
    // Milliseconds appear only below ten seconds; above that they are dropped, not rounded, and
    // the text ends in a blank. Hours do not roll over into days: 90061000 ms is 90061 s, that is
    // 25 h and 61 s, giving "25h 1m 1s ".
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0msec"},           {1500, "1s 500msec"}, {9999, "9s 999msec"}, {10000, "10s "},
        {65000, "1m 5s "},      {60000, "1m 0s "},    {3600000, "1h 0m 0s "}, {90061000, "25h 1m 1s "},
        {3600999, "1h 0m 0s "}, {61001, "1m 1s "},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(FormatDuration(ms), text) << ms;
}

TEST(SysUtils, VersionText)
{
    EXPECT_EQ(FormatVersionText("1.2.0.1", "3/4/25"), "1.2  (build 1201 from 3/4/25)");
    EXPECT_EQ(FormatVersionText("1.0.0.0", "d"), "1.0  (build 1000 from d)");
    EXPECT_EQ(FormatVersionText("x.3", "d"), "0.3  (build 300 from d)");
    EXPECT_EQ(FormatVersionText("", "d"), "0.0  (build 0 from d)");
    EXPECT_EQ(FormatVersionText("2.5.1.3.9", "d"), "2.5  (build 2513 from d)");

    const std::regex form(R"((\d+)\.(\d+)  \(build (\d+) from .+\))");
    std::smatch m;
    const std::string text = GetVersionText();
    ASSERT_TRUE(std::regex_match(text, m, form)) << text;
    const std::string file = GetExeFileVersion();
    // Cuts the file version at its second dot; major and minor must match those in the text.
    EXPECT_EQ(file.substr(0, file.find('.', file.find('.') + 1)), m[1].str() + "." + m[2].str());

    SetFixedVersionSource([] { return std::string("3.1.4.1"); });
    EXPECT_EQ(GetVersionText().substr(0, 22), "3.1  (build 3141 from ");
    SetFixedVersionSource([] { return std::string(); }); // empty: the file version again
    EXPECT_EQ(GetVersionText(), text);
    // The source is shared by the whole program, so it is cleared here to keep it from reaching
    // later tests.
    SetFixedVersionSource(nullptr);
}

TEST(SysUtils, JoinPathAndTexts)
{
    // A slash is added only when the folder is not empty and does not already end in one. The
    // extension is appended as given, dot included.
    struct Case {
        const char *folder, *name, *ext, *path;
    } cases[] = {
        {"/data", "config", ".xml", "/data/config.xml"},
        {"/data/", "config.xml", "", "/data/config.xml"},
        {"", "Project1", ".xml", "Project1.xml"},
        {"rel", "x", "", "rel/x"},
        {"/", "etc", "", "/etc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinPath(c.folder, c.name, c.ext), c.path) << c.folder << " + " << c.name;
    EXPECT_EQ(JoinWithSeparator("", "b", ", "), "b");
    EXPECT_EQ(JoinWithSeparator("a", "b", ", "), "a, b");
    // Control characters are trimmed along with blanks, here \x01.
    EXPECT_EQ(TrimTrailing("text \t\r\n\x01"), "text");
    EXPECT_EQ(TrimTrailing(" \t"), "");
    EXPECT_EQ(TrimTrailing(""), "");
}

TEST(SysUtils, Folders)
{
    const std::string app = GetAppFolder();
    ASSERT_FALSE(app.empty());
    EXPECT_EQ(app.back(), '/');
    // Finding the test program itself there shows that this is the executable's folder, not the
    // current one.
    EXPECT_TRUE(fs::exists(app + "orvex_framework_tests"));

    TTempFolder temp;
    TEnvGuard env;
    env.Set("ORVEX_COMMON_DATA_DIR", (temp.Path / "common").string());
    env.Set("XDG_DOCUMENTS_DIR", (temp.Path / "docs").string());
    env.Set("ODBCSYSINI", "/opt/odbc");
    EXPECT_EQ(GetCommonAppDataFolder(), (temp.Path / "common").string());
    EXPECT_TRUE(fs::is_directory(temp.Path / "common")); // the shell folder is made when missing
    EXPECT_EQ(GetPersonalFolder(), (temp.Path / "docs").string());
    EXPECT_EQ(GetSpecialFolder(sfPersonal), (temp.Path / "docs").string());
    // An unknown folder number answers with an empty text instead of an exception.
    EXPECT_EQ(GetSpecialFolder(1234), "");
    EXPECT_EQ(GetODBCDataSourcesFolder(), "/opt/odbc/ODBCDataSources");
    EXPECT_EQ(GetWindowsVersionCode(), 0);
}

TEST(SysUtils, ShortcutOnTheDesktop)
{
    TTempFolder temp;
    TEnvGuard env;
    const fs::path desk = temp.Path / "Desktop";
    env.Set("XDG_DESKTOP_DIR", desk.string());
    env.Set("XDG_DATA_HOME", (temp.Path / "data").string());

    // The parameters are split and quoted anew for the Exec line: single quotes become double
    // ones, and % is doubled because it starts a field code. The one backslash in a\b ends up as
    // four, doubled once for the quoting and once for the file's string escapes. With no working
    // folder given, Path is the target's folder.
    const std::string path = CreateShortcut(
        "/opt/orvex/bin/orvex-capp", "Nightly Import.lnk", slDesktop, "", "",
        "-p \"/home/u/My Projects/p.xml\" -log '/tmp/50% done.txt' -x 'a\\b'", "Runs the nightly import");
    EXPECT_EQ(path, (desk / "Nightly Import.desktop").string());
    EXPECT_EQ(ReadFile(path), "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Nightly Import\n"
                              "Comment=Runs the nightly import\n"
                              "Exec=/opt/orvex/bin/orvex-capp -p \"/home/u/My Projects/p.xml\" "
                              "-log \"/tmp/50%% done.txt\" -x \"a\\\\\\\\b\"\n"
                              "Path=/opt/orvex/bin\n"
                              "Terminal=false\n");

    // No link name: the target's name; Quick Launch stands for the launcher entries.
    const std::string launcher = CreateShortcut("/opt/orvex/bin/orvex.bin", "", slQuickLaunch, "", "/work", "", "");
    // The link name is the target's file name without its extension: orvex.bin gives
    // orvex.desktop.
    EXPECT_EQ(launcher, (temp.Path / "data/applications/orvex.desktop").string());
    EXPECT_NE(ReadFile(launcher).find("Exec=/opt/orvex/bin/orvex.bin\nPath=/work\n"), std::string::npos);

    // An unknown location gives an empty path, while a name that leaves the folder or a subfolder
    // that does not exist throws.
    EXPECT_EQ(CreateShortcut("/bin/true", "x", 7, "", "", "", ""), "");
    EXPECT_THROW(CreateShortcut("/bin/true", "../escape", slDesktop, "", "", "", ""), Exception);
    EXPECT_THROW(CreateShortcut("/bin/true", "x", slDesktop, "Missing", "", "", ""), Exception);
    fs::create_directory(desk / "Orvex");
    EXPECT_EQ(CreateShortcut("/bin/true", "x", slDesktop, "Orvex", "", "", ""), (desk / "Orvex/x.desktop").string());
}

TEST(SysUtils, ElevationWithoutPkexec)
{
    TTempFolder temp;
    TEnvGuard env;
    // The search path holds just an empty folder, so pkexec cannot be found even where it is
    // installed.
    env.Set("PATH", temp.Path.string());
    EXPECT_FALSE(IsElevationAvailable());
    try {
        RunElevated("/bin/true", "");
        FAIL() << "elevation without pkexec";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("not available"), std::string::npos);
    }
}

TEST(ExecProcess, LinesOfBothStreamsAndExitCode)
{
    TExecProcess p;
    TRun run;
    Collect(p, run);
    std::ostringstream raw;
    p.OutputStream = &raw;
    // The script covers the awkward cases: "ab" and "cd" arrive apart and must join into one line,
    // "out 2" loses its carriage return as a line but keeps it in the raw stream, and "last" is
    // delivered although no line end follows.
    p.CommandLine = "sh -c \"echo 'out 1'; echo 'err 1' >&2; printf 'out 2\\r\\n'; printf 'ab'; sleep 0.1; "
                    "printf 'cd\\nlast'; echo 'err 2' >&2; exit 3\"";
    EXPECT_EQ(p.ExitCode(), 0u);
    // A non-zero exit code makes Execute answer false; it does not throw.
    EXPECT_FALSE(p.Execute());
    EXPECT_EQ(p.ExitCode(), 3u);
    EXPECT_EQ(run.Lines, (std::vector<std::string>{"out 1", "out 2", "abcd", "last"}));
    EXPECT_EQ(run.Errors, "err 1\nerr 2\n");
    EXPECT_EQ(raw.str(), "out 1\nout 2\r\nabcd\nlast");
    EXPECT_EQ(p.ProcessHandle(), 0);

    // Arguments taken as they are, in a working folder; success answers true.
    TTempFolder temp;
    TExecProcess q;
    TRun run2;
    Collect(q, run2);
    // After the script, "sh" becomes $0 and the last argument $1. Its quote and dollar sign must
    // arrive unchanged, as no command line is parsed here.
    q.Arguments = {"sh", "-c", "pwd; echo \"$1\"", "sh", "it's $HOME"};
    q.WorkingDirectory = temp.Path.string();
    EXPECT_TRUE(q.Execute());
    // The path is made canonical because pwd may print the folder with symbolic links resolved.
    EXPECT_EQ(run2.Lines, (std::vector<std::string>{fs::canonical(temp.Path).string(), "it's $HOME"}));
}

TEST(ExecProcess, OutputNotCapturedStillDrainsErrors)
{
    TExecProcess p;
    std::vector<std::string> lines;
    std::string errors;
    p.OnOutput = [&](const std::string& l) { lines.push_back(l); };
    p.OnError = [&](const std::string& t) { errors += t; };
    p.CommandLine = "sh -c 'echo visible; echo problem >&2'";
    EXPECT_TRUE(p.Execute());
    // Without CaptureOutput the line callback is not called, though the error callback still is.
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(errors, "problem\n");
}

TEST(ExecProcess, SilentChildTimesOutAndIsGone)
{
    TExecProcess p;
    TRun run;
    Collect(p, run);
    p.Timeout = 1000;
    // The shell starts a grandchild in its group; both must end.
    p.CommandLine = "sh -c 'echo $$; sleep 30 & wait'";
    EXPECT_THROW(p.Execute(), ETimeoutError);
    ASSERT_EQ(run.Lines.size(), 1u);
    const pid_t pid = std::atoi(run.Lines[0].c_str());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(ProcessGone(pid));
    EXPECT_EQ(p.ProcessHandle(), 0);
    EXPECT_NE(p.ExitCode(), TExecProcess::StillActive);
    try {
        p.Execute();
    } catch (const ETimeoutError& e) {
        EXPECT_STREQ(e.what(), "Timeout error!");
    }
}

TEST(ExecProcess, OutputKeepsTheChildAlive)
{
    TExecProcess p;
    TRun run;
    Collect(p, run);
    p.Timeout = 1500;
    // Total run well past the timeout, each silence well inside it; errors count as output.
    p.CommandLine = "sh -c 'for i in 1 2 3 4; do sleep 0.5; echo $i; echo e >&2; done'";
    EXPECT_TRUE(p.Execute());
    EXPECT_EQ(run.Lines, (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST(ExecProcess, AbortEndsTheChild)
{
    TExecProcess p;
    pid_t pid = 0;
    p.CaptureOutput = true;
    // Aborted is set from inside the callback while Execute is still running. Because of exec,
    // sleep takes over the shell's process id, so the printed id is that of the process to be
    // ended.
    p.OnOutput = [&](const std::string& line) {
        pid = std::atoi(line.c_str());
        p.Aborted = true;
    };
    p.CommandLine = "sh -c 'echo $$; exec sleep 30'";
    EXPECT_FALSE(p.Execute());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(ProcessGone(pid));
}

TEST(ExecProcess, StartFailures)
{
    TExecProcess p;
    p.CommandLine = "no-such-program-orvex --flag";
    try {
        p.Execute();
        FAIL() << "a missing program started";
    } catch (const Exception& e) {
        // The message must name the program that could not be started.
        EXPECT_NE(std::string(e.what()).find("no-such-program-orvex"), std::string::npos);
    }
    // A blank command line and an open quote are refused with an exception too.
    p.CommandLine = "   ";
    EXPECT_THROW(p.Execute(), Exception);
    p.CommandLine = "sh -c 'unterminated";
    EXPECT_THROW(p.Execute(), Exception);
}
