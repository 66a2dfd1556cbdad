/*
 * Tests the splitting, quoting and program search of command lines, and the starting, feeding,
 * reading and stopping of child processes. The command line cases compare results with fixed
 * words, while the process cases start real programs such as sh, cat and sleep. Where output
 * matters to the end, RunToEnd reads both streams until the child has been waited for. The cases
 * that stop a child check its pid afterwards with the helpers at the top, one of which needs
 * /proc. The case for another account skips itself unless run as root.
 */
#include "platform/process/ChildProcess.h"
#include "platform/process/CommandLine.h"
#include "platform/base/tests/TestEnvGuard.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

using namespace orvex;

namespace {

// Signal 0 delivers nothing and only checks the pid. Only ESRCH counts as gone, since EPERM would
// mean that the process exists under another user. A zombie is still found by kill, so it does not
// count as gone here.
bool ProcessGone(pid_t pid)
{
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// True when nothing runs under the pid any more (a zombie awaiting its adopter's wait counts).
bool GoneOrZombie(pid_t pid)
{
    if (ProcessGone(pid))
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The state letter follows the program name, which stands in parentheses and may hold blanks
    // or parentheses itself, hence the search from the end. In "42 (sleep) Z 1" the parenthesis is
    // at index 9 and the state at index 11. An unreadable file gives empty text and so false.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Runs the child to its end, collecting both streams.
void RunToEnd(TChildProcess& child, std::string& out, std::string& err)
{
    // Both streams are read on every pass, so a child that writes much to one of them is not left
    // blocked on a full pipe. The same two strings are handed in each time, so this depends on
    // Read appending.
    while (true) {
        child.Read(TChildStream::Output, out);
        child.Read(TChildStream::Error, err);
        if (child.TryWait())
            break;
        child.WaitForEvent(200);
    }
    // The child may have written between the last reads and its end; without this second pass that
    // output would be missing.
    child.Read(TChildStream::Output, out);
    child.Read(TChildStream::Error, err);
}

} // namespace

TEST(CommandLine, SplitsLikeAShellWithoutExpansion)
{
    struct Case {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"prog a  b\tc", {"prog", "a", "b", "c"}},
        {"sh -c \"echo 1; exit 3\"", {"sh", "-c", "echo 1; exit 3"}},
        {"a 'b c' \"d\\\"e\" f\\ g", {"a", "b c", "d\"e", "f g"}},
        {"'$HOME' \"$HOME\" `x`", {"$HOME", "$HOME", "`x`"}},
        {"\"a\\nb\" \"\"", {"a\\nb", ""}},
        {"x'y'\"z\"", {"xyz"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
}

TEST(CommandLine, UnterminatedQuoteIsAnError)
{
    // One case for each kind of quote, because the splitter finds the missing end in two separate
    // branches.
    EXPECT_THROW(SplitCommandLine("prog 'open"), Exception);
    EXPECT_THROW(SplitCommandLine("prog \"open"), Exception);
}

TEST(CommandLine, QuotedWordsComeBackUnchanged)
{
    // The words cover a blank, a single quote, an empty word, shell syntax, and a double quote
    // with a backslash. The last one stays bare, as the percent sign counts as plain.
    const std::vector<std::string> words = {"plain", "with blank", "it's", "", "$(rm -rf x)", "a\"b\\c", "50%"};
    EXPECT_EQ(SplitCommandLine(JoinCommandLine(words)), words);
    EXPECT_EQ(QuoteArgument("plain/path-1.txt"), "plain/path-1.txt");
    EXPECT_EQ(QuoteArgument("it's"), "'it'\\''s'");
}

TEST(CommandLine, FindProgram)
{
    // Needs sh in some folder of the PATH the tests run with; the name with slashes further down
    // does not depend on PATH.
    EXPECT_FALSE(FindProgram("sh").empty());
    EXPECT_EQ(FindProgram("no-such-program-orvex"), "");
    EXPECT_EQ(FindProgram("/bin/sh"), "/bin/sh");
}

TEST(ChildProcess, CollectsBothStreamsAndExitCode)
{
    TChildProcess child;
    // The writes alternate between the streams, so the result shows that they are kept apart and
    // that each keeps its own order.
    child.Start({"sh", "-c", "echo out1; echo err1 >&2; echo out2; exit 3"});
    std::string out, err;
    RunToEnd(child, out, err);
    EXPECT_EQ(out, "out1\nout2\n");
    EXPECT_EQ(err, "err1\n");
    EXPECT_EQ(child.ExitStatus(), 3);
}

TEST(ChildProcess, RunsInTheWorkingDirectoryWithoutInput)
{
    const auto dir = std::filesystem::temp_directory_path();
    TChildProcess child;
    TSpawnOptions options;
    options.WorkingDirectory = dir.string();
    // cat copies its input until end of file, so "end" directly after the folder shows that the
    // child got an empty input and did not wait for one.
    child.Start({"sh", "-c", "pwd; cat; echo end"}, options);
    std::string out, err;
    RunToEnd(child, out, err);
    // The temporary folder may be reached through a symbolic link, so the resolved path is
    // compared.
    EXPECT_EQ(out, std::filesystem::canonical(dir).string() + "\nend\n");
    EXPECT_EQ(child.ExitStatus(), 0);
}

TEST(ChildProcess, InputAndEnvironmentAreTheChildsOnly)
{
    TChildProcess child;
    TSpawnOptions options;
    options.Input = "line one\nline two\n";
    // The list replaces the whole environment, so PATH is given again for sh to find cat. The
    // child prints "unset" only if the HOME of the test itself did not reach it.
    options.Environment = std::vector<std::string>{"ONLY=this", "PATH=/usr/bin:/bin"};
    child.Start({"sh", "-c", "cat; echo \"$ONLY\"; echo \"${HOME-unset}\""}, options);
    std::string out, err;
    RunToEnd(child, out, err);
    EXPECT_EQ(out, "line one\nline two\nthis\nunset\n") << err;
    // More input than a start may carry is refused before anything runs.
    TChildProcess big;
    TSpawnOptions tooMuch;
    // 4 shifted left by 20 is 4194304 bytes.
    tooMuch.Input.assign(4u << 20, 'x');
    EXPECT_THROW(big.Start({"cat"}, tooMuch), EProcessError);
    EXPECT_FALSE(big.Started());
}

TEST(ChildProcess, AccountGivesTheChildThatUserAndGroupsAndNoCapabilities)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Starting a child as another user needs root.";
    TChildProcess child;
    TSpawnOptions options;
    // nobody, in group nogroup and one more group of its own choosing.
    options.Account = TSpawnAccount{65534, 65534, {65534, 100}};
    options.Environment = std::vector<std::string>{"PATH=/usr/bin:/bin"};
    // A folder the other account can enter, wherever the tests themselves are run.
    options.WorkingDirectory = "/";
    child.Start({"/bin/sh", "-c", "id -u; id -g; id -G; pwd; grep -E '^Cap(Inh|Prm|Eff|Amb)' /proc/self/status"},
                options);
    std::string out, err;
    RunToEnd(child, out, err);
    // The lines follow the order of the commands: user, group, all groups, folder, then the four
    // capability sets. The grep leaves out the bounding set, which grants nothing by itself.
    EXPECT_EQ(out, "65534\n65534\n65534 100\n/\nCapInh:\t0000000000000000\nCapPrm:\t0000000000000000\n"
                   "CapEff:\t0000000000000000\nCapAmb:\t0000000000000000\n")
        << err;
    EXPECT_EQ(child.ExitStatus(), 0);

    // A start that fails after the switch names the program and the cause.
    TChildProcess missing;
    try {
        missing.Start({"/nonexistent/program"}, options);
        FAIL() << "started";
    } catch (const EProcessError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOENT);
        EXPECT_NE(std::string(e.what()).find("/nonexistent/program"), std::string::npos) << e.what();
    }
}

TEST(ChildProcess, StartFailureNamesTheProgramAndCause)
{
    // The search answers EACCES instead of ENOENT when some folder of PATH cannot be entered
    // (a root PATH kept by a non-root account); searching plain system folders keeps the cause.
    orvex::testing::TEnvGuard env;
    env.Set("PATH", std::string("/usr/bin:/bin"));
    TChildProcess child;
    try {
        child.Start({"no-such-program-orvex", "x"});
        FAIL() << "started a missing program";
    } catch (const EProcessError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOENT);
        EXPECT_NE(std::string(e.what()).find("no-such-program-orvex"), std::string::npos);
    }
    TSpawnOptions badDir;
    // The program exists this time, so the folder is what must make the start fail.
    badDir.WorkingDirectory = "/no/such/folder/orvex";
    TChildProcess child2;
    EXPECT_THROW(child2.Start({"sh", "-c", "true"}, badDir), EProcessError);
}

TEST(ChildProcess, TerminateEndsTheWholeGroup)
{
    TChildProcess child;
    // The shell starts a grandchild and ignores SIGTERM, so only SIGKILL ends it.
    child.Start({"sh", "-c", "trap '' TERM; sleep 60 & echo $!; wait"});
    std::string out, err;
    // The pid is printed after the trap is set, so once the line is here SIGTERM is already
    // ignored and Terminate has to go on to SIGKILL. The sleep inherits the ignored signal as
    // well.
    while (out.find('\n') == std::string::npos) {
        child.WaitForEvent(200);
        child.Read(TChildStream::Output, out);
    }
    // atoi stops at the line end and gives 0 for text that is no number. The assertion then ends
    // the test, since kill with pid 0 would address the test's own process group.
    const pid_t grandchild = std::atoi(out.c_str());
    ASSERT_GT(grandchild, 0);
    const pid_t pid = child.Pid();
    child.Terminate(200);
    EXPECT_TRUE(child.Reaped());
    // 128 plus the signal number, as shells report it: SIGKILL is 9, which makes 137.
    EXPECT_EQ(child.ExitStatus(), 128 + SIGKILL);
    EXPECT_TRUE(ProcessGone(pid));
    // The grandchild is killed too (the signal lands a moment later); it may linger as a
    // zombie of whoever adopted it.
    bool ended = false;
    // Up to 500 tries with pauses of 10000 microseconds, so about five seconds before the test
    // gives up.
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = GoneOrZombie(grandchild);
        if (!ended)
            usleep(10000);
    }
    EXPECT_TRUE(ended);
}

TEST(ChildProcess, DestructorDoesNotLeaveTheChildRunning)
{
    // Declared outside the block, because the check comes after the destructor has run at the
    // closing brace.
    pid_t pid;
    {
        TChildProcess child;
        child.Start({"sleep", "60"});
        pid = child.Pid();
    }
    // A zombie would still be found, so the destructor must have both ended the child and waited
    // for it. The sleep alone would have run for a minute.
    EXPECT_TRUE(ProcessGone(pid));
}
