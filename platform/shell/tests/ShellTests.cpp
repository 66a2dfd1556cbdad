/*
 * Checks folder lookup, desktop entries, run at logon, elevation and version facts against real
 * files and a changed environment. Tests that create files share a fixture that points the home
 * folder at a temporary tree, clears the overriding variables and removes the tree afterwards. The
 * other tests work on plain text, on the running program or on build constants. The version test
 * also needs its expected value from the environment.
 */
#include "platform/process/CommandLine.h"
#include "platform/shell/DesktopEntry.h"
#include "platform/shell/ShellExec.h"
#include "platform/shell/ShellFolders.h"
#include "platform/shell/VersionResource.h"

#include "platform/base/Exception.h"
#include "platform/base/tests/TestEnvGuard.h"

#include <gtest/gtest.h>
#include <gnu/libc-version.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace orvex;
namespace fs = std::filesystem;

namespace {

using orvex::testing::TEnvGuard;

class ShellFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the name keeps test programs that run side by side out of each other's
        // tree.
        FRoot = fs::temp_directory_path() / ("orvex-shell-" + std::to_string(getpid()));
        // A tree left by an earlier run with the same process id would spoil the tests that expect
        // a folder or entry to be absent.
        fs::remove_all(FRoot);
        fs::create_directories(FRoot / "home");
        FEnv.Set("HOME", (FRoot / "home").string());
        // A variable set on the machine running the tests would win over the home folder, and the
        // checks of the defaults would fail.
        for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR", "XDG_DESKTOP_DIR",
                              "ORVEX_COMMON_DATA_DIR"})
            FEnv.Set(v, std::nullopt);
    }
    void TearDown() override { fs::remove_all(FRoot); }
    std::string Home() const { return (FRoot / "home").string(); }

    fs::path FRoot;
    TEnvGuard FEnv;
};

// A file that cannot be opened reads as an empty string, so the comparison in the test fails
// rather than this helper throwing.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST_F(ShellFolderTest, DefaultsUnderTheHomeFolder)
{
    EXPECT_EQ(GetShellFolder(TShellFolder::UserAppData), Home() + "/.local/share");
    EXPECT_EQ(GetShellFolder(TShellFolder::UserConfig), Home() + "/.config");
    EXPECT_EQ(GetShellFolder(TShellFolder::Applications), Home() + "/.local/share/applications");
    EXPECT_EQ(GetShellFolder(TShellFolder::Autostart), Home() + "/.config/autostart");
    EXPECT_EQ(GetShellFolder(TShellFolder::Desktop), Home() + "/Desktop");
    // Documents falls back to the home folder until ~/Documents exists.
    EXPECT_EQ(GetShellFolder(TShellFolder::Documents), Home());
    fs::create_directory(Home() + "/Documents");
    EXPECT_EQ(GetShellFolder(TShellFolder::Documents), Home() + "/Documents");
    // Root gets the machine-wide folder, so the expected value depends on who runs the test.
    EXPECT_EQ(GetShellFolder(TShellFolder::CommonAppData),
              geteuid() == 0 ? std::string("/var/lib") : Home() + "/.local/share");
}

TEST_F(ShellFolderTest, EnvironmentOverridesEveryRoot)
{
    const std::string data = (FRoot / "data").string(), config = (FRoot / "config").string();
    // The slash at the end is there to be stripped: the folder itself is expected without it, and
    // the path built on it without a doubled slash.
    FEnv.Set("XDG_DATA_HOME", data + "/");
    FEnv.Set("XDG_CONFIG_HOME", config);
    FEnv.Set("ORVEX_COMMON_DATA_DIR", (FRoot / "common").string());
    FEnv.Set("XDG_DESKTOP_DIR", (FRoot / "desk").string());
    EXPECT_EQ(GetShellFolder(TShellFolder::UserAppData), data);
    EXPECT_EQ(GetShellFolder(TShellFolder::Applications), data + "/applications");
    EXPECT_EQ(GetShellFolder(TShellFolder::Autostart), config + "/autostart");
    EXPECT_EQ(GetShellFolder(TShellFolder::CommonAppData), (FRoot / "common").string());
    EXPECT_EQ(GetShellFolder(TShellFolder::Desktop), (FRoot / "desk").string());
    // A relative value is invalid and ignored.
    FEnv.Set("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(GetShellFolder(TShellFolder::UserAppData), Home() + "/.local/share");
}

TEST_F(ShellFolderTest, UserDirsFileNamesDocumentsAndDesktop)
{
    fs::create_directories(Home() + "/.config");
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // lookups read it.
    std::ofstream(Home() + "/.config/user-dirs.dirs")
        << "# written by xdg-user-dirs-update\n"
        << "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
        << "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n";
    // Both accepted forms are covered: $HOME is expanded, and the absolute path loses its closing
    // slash. SetUp cleared the variables of the same names, so the file decides.
    EXPECT_EQ(GetShellFolder(TShellFolder::Desktop), Home() + "/Bureau");
    EXPECT_EQ(GetShellFolder(TShellFolder::Documents), "/srv/docs");
}

TEST_F(ShellFolderTest, CreateMakesTheFolderChain)
{
    // Neither a nor b exists yet, so the parents have to be made along with the folder.
    FEnv.Set("XDG_DESKTOP_DIR", (FRoot / "a/b/Desktop").string());
    const std::string desk = GetShellFolder(TShellFolder::Desktop, true);
    EXPECT_TRUE(fs::is_directory(desk));
}

TEST(ShellModule, ProgramAndModuleFiles)
{
    const std::string program = GetProgramFile();
    // This ties the test to the name of its own binary; renaming the build target means changing
    // it here.
    EXPECT_EQ(fs::path(program).filename(), "orvex_shell_tests");
    // The test links the library statically, so its code is in the program.
    EXPECT_EQ(GetModuleFile(reinterpret_cast<const void*>(&GetModuleFile)), program);
    EXPECT_EQ(GetModuleFile(nullptr), program);
    // Code in a shared library is placed in that library. A C library function no sanitizer
    // runtime intercepts, so the address is the C library's own.
    const std::string libc = GetModuleFile(reinterpret_cast<const void*>(&gnu_get_libc_version));
    EXPECT_NE(libc, program);
    // Only the start of the file name is compared, since the rest varies between systems, as in
    // libc.so.6.
    EXPECT_EQ(fs::path(libc).filename().string().rfind("libc", 0), 0u) << libc;
}

TEST(DesktopEntry, ExecArgumentsAreQuotedPerTheFormat)
{
    // Each row pairs a word with its quoted form. The two percent rows differ on purpose: 50%
    // needs no quotes, while the blanks and the apostrophe in the other one do.
    struct Case {
        const char* word;
        const char* quoted;
    } cases[] = {
        {"plain", "plain"},
        {"/opt/orvex/bin/orvex-capp", "/opt/orvex/bin/orvex-capp"},
        {"my project.xml", "\"my project.xml\""},
        {"", "\"\""},
        {"cost $5", "\"cost \\$5\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"`cmd`", "\"\\`cmd\\`\""},
        {"50%", "50%%"},
        {"it's 100%", "\"it's 100%%\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteDesktopExecArgument(c.word), c.quoted) << c.word;
    // The value escaping comes on top: a literal backslash ends up as four.
    EXPECT_EQ(FormatDesktopExec({"prog", "C:\\dir"}), "prog \"C:\\\\\\\\dir\"");
    // The expected text holds a backslash and a letter for each control character, so the value
    // stays on one line of the file.
    EXPECT_EQ(EscapeDesktopValue(" lead\tand\nnew"), "\\slead\\tand\\nnew");
}

TEST_F(ShellFolderTest, DesktopEntryWrittenAndRunAtLogon)
{
    const fs::path desk = FRoot / "desk";
    fs::create_directories(desk);
    TDesktopEntry entry;
    entry.Name = "Nightly import";
    entry.Comment = "Runs the project";
    entry.Exec = {"/opt/orvex/bin/orvex-capp", "/home/u/My Projects/p.xml", "-log", "/tmp/log 1.txt"};
    entry.WorkingDirectory = "/opt/orvex/bin";
    WriteDesktopEntry((desk / "Nightly.desktop").string(), entry, true);
    // Comparing the whole file pins the order of the keys. It also shows that the unset icon
    // leaves no line, while Terminal is written even when false.
    EXPECT_EQ(ReadFile(desk / "Nightly.desktop"),
              "[Desktop Entry]\nType=Application\nName=Nightly import\nComment=Runs the project\n"
              "Exec=/opt/orvex/bin/orvex-capp \"/home/u/My Projects/p.xml\" -log \"/tmp/log 1.txt\"\n"
              "Path=/opt/orvex/bin\nTerminal=false\n");
    // Only the owner's bit is checked, as the umask may clear the others.
    EXPECT_NE(fs::status(desk / "Nightly.desktop").permissions() & fs::perms::owner_exec, fs::perms::none);
    // Writing a launcher does not create its folder, so a missing parent makes the open fail and
    // throw.
    EXPECT_THROW(WriteDesktopEntry((FRoot / "missing/x.desktop").string(), entry, true), Exception);

    // The autostart folder does not exist at this point; the query has to answer false without
    // throwing, and the next call creates the folder.
    EXPECT_FALSE(IsRunAtLogon("orvex-agent"));
    SetRunAtLogon("orvex-agent", entry);
    EXPECT_TRUE(fs::exists(Home() + "/.config/autostart/orvex-agent.desktop"));
    EXPECT_TRUE(IsRunAtLogon("orvex-agent"));
    // The command reads back as the program sees it: quoting kept, the file's escapes undone.
    EXPECT_EQ(ReadRunAtLogonExec("orvex-agent"),
              "/opt/orvex/bin/orvex-capp \"/home/u/My Projects/p.xml\" -log \"/tmp/log 1.txt\"");
    // The one backslash in this path is doubled by quoting and doubled again in the file, four in
    // all. Reading undoes one layer, which leaves the two expected below. The second call also
    // shows that an existing entry is replaced.
    entry.Exec = {"/opt/back\\slash/agent"};
    SetRunAtLogon("orvex-agent", entry);
    EXPECT_EQ(ReadRunAtLogonExec("orvex-agent"), "\"/opt/back\\\\slash/agent\"");
    RemoveRunAtLogon("orvex-agent");
    EXPECT_FALSE(IsRunAtLogon("orvex-agent"));
    EXPECT_EQ(ReadRunAtLogonExec("orvex-agent"), std::nullopt);
    EXPECT_THROW(SetRunAtLogon("../escape", entry), Exception);
}

TEST_F(ShellFolderTest, ElevationWithoutPkexecIsReportedNotAttempted)
{
    FEnv.Set("PATH", FRoot.string()); // an empty folder: neither pkexec nor xdg-open
    EXPECT_FALSE(IsElevationAvailable());
    // The exception comes from the pkexec lookup, which is made before the target is looked at, so
    // nothing is started.
    EXPECT_THROW(StartElevated("/bin/true", {}), Exception);
    EXPECT_FALSE(OpenWithDesktop("/tmp"));
}

TEST(VersionResource, BuildConstants)
{
    // The expected version comes from whoever launches the test. Without the variable the test
    // stops at the assertion instead of comparing with a null pointer.
    const char* expected = std::getenv("ORVEX_TEST_FILE_VERSION");
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(GetVersionResourceString("FileVersion"), expected);
    EXPECT_TRUE(std::regex_match(GetVersionResourceString("FileVersion"), std::regex(R"(\d+\.\d+\.\d+\.\d+)")));
    EXPECT_TRUE(std::regex_match(GetVersionResourceString("BuildDate"), std::regex(R"(\d{4}-\d\d-\d\d)")));
    EXPECT_EQ(GetVersionResourceString("CompanyName"), "");
    const TBuildDate d = GetBuildDate();
    // Fields start at zero and stay there when parsing fails, which these ranges catch.
    EXPECT_GE(d.Year, 2024);
    EXPECT_TRUE(d.Month >= 1 && d.Month <= 12 && d.Day >= 1 && d.Day <= 31);
}
