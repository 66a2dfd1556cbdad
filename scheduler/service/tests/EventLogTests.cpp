/*
 * Runs TEventLog against a real file in a temporary folder and checks the bytes written: time
 * stamp, type label, separator lines, escaping, the move to the .old file and whole lines from
 * concurrent writers. A message takes two routes, to the file as a formatted line and to the
 * registered receivers as bare text. The fixture's fake clock stands still until a test advances
 * it, so the expected stamps are known exactly. SetFileName comes before logging wherever file
 * text is checked; tests of receivers alone log without a file.
 */
#include "scheduler/service/EventLog.h"
#include "FakeClock.h"
#include "TempFolder.h"

#include "framework/SysUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvex {
namespace {

using testing::ReadFileText;
using testing::TTempFolder;

const std::string Separator = "-------------------------------------------------------\r\n";

using testing::At;

class EventLog : public ::testing::Test {
protected:
    // Declared before Log, so the fake clock is installed before the log is built and is still
    // there when the log is destroyed.
    testing::TFakeClock Clock{At(2024, 5, 15, 10, 7, 30)};
    TTempFolder Temp;
    std::string File = Temp / "logs/schedulerlog.txt";
    TEventLog Log;

    // Uses the clock's present time, so build the expected line before advancing the clock past
    // the logged moment. The type label and its padding belong to text.
    std::string Line(const std::string& text) { return DateTimeToStr(Clock.Now()) + "    " + text + "\r\n"; }
};

TEST_F(EventLog, LineFormat)
{
    // Labels are padded to nine characters to line the messages up: "Info:" gets four blanks,
    // "Error:" three, "Warning:" one. The cast 7 has no label, which leaves the stamped message
    // bare.
    const struct {
        TMsgType Type;
        const char* Expected;
    } cases[] = {
        {mtInfo, "Info:    Task 'a' is added."},
        {mtWarning, "Warning: Task 'a' is added."},
        {mtError, "Error:   Task 'a' is added."},
        {static_cast<TMsgType>(7), "Task 'a' is added."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expected);
        EXPECT_EQ(TEventLog::FormatLine(Clock.Now(), "Task 'a' is added.", c.Type),
                  DateTimeToStr(Clock.Now()) + "    " + c.Expected);
    }
    // The date and time are the clock's, in the user's format, both present.
    const std::string when = DateTimeToStr(Clock.Now());
    EXPECT_NE(when.find("10:07:30"), std::string::npos) << when;
    // The month. Neither 10:07:30 nor 2024 nor 15 contains "05", so a stamp without its date fails
    // here.
    EXPECT_NE(when.find("05"), std::string::npos) << when;
}

// The input literal is split after \x1f because a hex escape swallows any hex digits that follow,
// and 1001 would become part of it.
TEST_F(EventLog, ControlCharactersOfAMessageAreShownOnItsOneLine)
{
    Log.SetFileName(File);
    std::vector<std::string> received;
    Log.AddLogMsgProc(this, [&](const std::string& msg, TMsgType, TMsgSignificance) { received.push_back(msg); });
    Log.LogInfo("first");
    // A line break in a path would forge a line of its own; a unit separator, an escape or a
    // C1 control would reach the reader's terminal raw.
    const std::string forged = "Task 'x\x1f" "1001' failed: '/p\r\n01/01/2026 00:00:00    Error:   forged\t\x1b[2J\xc2\x85'";
    Log.LogError(forged);
    Log.RemoveLogMsgProc(this);
    const std::string text = ReadFileText(File);
    const std::string expected = Line("Error:   Task 'x\\x1F1001' failed: '/p\\r\\n01/01/2026 00:00:00    Error:   "
                                      "forged\\t\\x1B[2J\\u{0085}'");
    // Has to stop the test: with a shorter text the unsigned subtraction below would wrap and
    // substr would throw.
    ASSERT_GE(text.size(), expected.size());
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
    // Two entries, two line ends.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 + 2);
    // The receivers get the message as it was logged.
    EXPECT_EQ(received, (std::vector<std::string>{"first", forged}));
}

TEST_F(EventLog, SeparatorLinesOpenTheFirstLineAfterSetFileName)
{
    Log.SetFileName(File); // the folder is made
    Log.LogInfo("first");
    std::string expected = Separator + Separator + Separator + Line("Info:    first");
    Clock.Advance(1000);
    Log.LogError("second");
    expected += Line("Error:   second");
    EXPECT_EQ(ReadFileText(File), expected);

    // Naming the same file again appends three more separators behind the earlier lines; nothing
    // is truncated.
    Log.SetFileName(File);
    Log.LogInfo("third");
    EXPECT_EQ(ReadFileText(File), expected + Separator + Separator + Separator + Line("Info:    third"));
}

TEST_F(EventLog, FullFileMovesToOldBeforeTheNextLine)
{
    Log.SetFileName(File);
    Log.LogInfo("before");
    // Pads the file with zero bytes up to exactly the limit, without logging that much.
    std::filesystem::resize_file(File, 10485760);
    { std::ofstream(Temp / "logs/schedulerlog.old") << "previous generation"; }
    Log.LogInfo("after");
    // The exact size shows that the earlier .old file was replaced, not appended to.
    EXPECT_EQ(std::filesystem::file_size(Temp / "logs/schedulerlog.old"), 10485760u);
    EXPECT_EQ(ReadFileText(File), Line("Info:    after"));

    // One byte short of the limit stays.
    std::filesystem::resize_file(File, 10485759);
    Log.LogInfo("still here");
    // The size is tested before the line is added, so this line may carry the file past the limit;
    // the move would wait for the next one.
    EXPECT_EQ(std::filesystem::file_size(File), 10485759u + Line("Info:    still here").size());

    Log.MaxSizeKB = 0; // no limit
    std::filesystem::resize_file(File, 10485760 * 2);
    Log.LogInfo("kept");
    EXPECT_GT(std::filesystem::file_size(File), 10485760u * 2);
}

TEST_F(EventLog, UnwritableFileLosesItsLinesWhileReceiversStillHearThem)
{
    Log.SetFileName(File);
    Log.LogInfo("written");
    const std::string before = ReadFileText(File);
    ASSERT_EQ(chmod(File.c_str(), 0444), 0);
    ASSERT_EQ(chmod(Temp.Path().c_str(), 0755), 0); // the folders stay open to the other user
    // Run as an unprivileged user when the test runs as root, who may write anything.
    pid_t child = fork();
    ASSERT_NE(child, -1);
    // The child reports through its exit code: 3 when it cannot change user, 1 when the receiver
    // heard something else, 0 when all is well. _exit skips destructors and exit handlers, so the
    // copied fixture and test runner are not torn down in the child.
    if (child == 0) {
        if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
        std::vector<std::string> heard;
        int owner = 0;
        Log.AddLogMsgProc(&owner, [&](const std::string& msg, TMsgType, TMsgSignificance) { heard.push_back(msg); });
        Log.LogInfo("lost");
        Log.LogError("lost too");
        _exit(heard == std::vector<std::string>{"lost", "lost too"} ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFileText(File), before);
}

TEST_F(EventLog, ReceiversGetTheBareMessageAndMayLogAgain)
{
    std::vector<std::string> heard;
    int first = 0, second = 0;
    Log.AddLogMsgProc(&first, [&](const std::string& msg, TMsgType type, TMsgSignificance significance) {
        heard.push_back("1:" + msg + ":" + EnumName(type) + ":" + EnumName(significance));
        if (msg == "outer") Log.LogInfo("inner");
    });
    Log.AddLogMsgProc(&second, [&](const std::string& msg, TMsgType, TMsgSignificance) { heard.push_back("2:" + msg); });
    Log.SetFileName(File);
    // The first receiver logs "inner" while "outer" is still being delivered. The inner message
    // reaches both receivers before the second one gets "outer", yet the file has "outer" first
    // because its line is written before the receivers are called.
    Log.Log("outer", mtWarning, msMedium);
    EXPECT_EQ(heard, (std::vector<std::string>{"1:outer:mtWarning:msMedium", "1:inner:mtInfo:msLow", "2:inner",
                                               "2:outer"}));
    EXPECT_EQ(ReadFileText(File), Separator + Separator + Separator + Line("Warning: outer") + Line("Info:    inner"));
}

// Receivers are keyed by the owner's address. Removing &a turns the order a, b, c into c, b, so
// delivery order is not registration order after a removal.
TEST_F(EventLog, RemovingAReceiverRemovesOnlyThatObjectsEntry)
{
    std::string heard;
    int a = 0, b = 0, c = 0;
    Log.AddLogMsgProc(&a, [&](const std::string&, TMsgType, TMsgSignificance) { heard += "a"; });
    Log.AddLogMsgProc(&b, [&](const std::string&, TMsgType, TMsgSignificance) { heard += "b"; });
    Log.AddLogMsgProc(&c, [&](const std::string&, TMsgType, TMsgSignificance) { heard += "c"; });
    Log.RemoveLogMsgProc(&a); // the last entry moves into its place
    Log.RemoveLogMsgProc(&heard); // not registered: nothing
    Log.LogInfo("x");
    EXPECT_EQ(heard, "cb");
    EXPECT_EQ(Log.LogMsgProcCount(), 2);
}

TEST_F(EventLog, AtMostOneHundredReceivers)
{
    std::vector<int> owners(101);
    for (int i = 0; i < 100; ++i) Log.AddLogMsgProc(&owners[static_cast<std::size_t>(i)], nullptr);
    // The refused receiver must leave the list as it was, hence the count of 100 below.
    EXPECT_THROW(Log.AddLogMsgProc(&owners[100], nullptr), Exception);
    EXPECT_EQ(Log.LogMsgProcCount(), 100);
    // Calling an empty std::function throws, so the log has to skip such entries.
    EXPECT_NO_THROW(Log.LogInfo("no receiver function is fine"));
}

TEST_F(EventLog, ThreadsLoggingAtOnceNeverMixTwoLines)
{
    Log.SetFileName(File);
    constexpr int Threads = 8, Lines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([this, t] {
            // The letter run depends on the thread, 'd' for thread 3, so a fragment of another
            // thread's line shows up in the tail.
            for (int i = 0; i < Lines; ++i) Log.LogInfo("thread " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(100, 'a' + t));
        });
    }
    for (auto& thread : threads) thread.join();

    std::istringstream in(ReadFileText(File));
    std::string line;
    // The line number expected next from each thread. Threads may interleave freely, but one
    // thread's lines must keep their order.
    std::vector<int> next(Threads, 0);
    int separators = 0, lines = 0;
    // Computed once, which holds because the fake clock does not move during the test.
    const std::string prefix = DateTimeToStr(Clock.Now()) + "    Info:    thread ";
    while (std::getline(in, line)) {
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r');
        // getline cuts at the line feed and leaves the carriage return.
        line.pop_back();
        if (line == std::string(55, '-')) {
            ++separators;
            continue;
        }
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        std::istringstream fields(line.substr(prefix.size()));
        int t = -1, i = -1;
        std::string word, tail;
        fields >> t >> word >> i >> tail;
        ASSERT_TRUE(t >= 0 && t < Threads) << line;
        EXPECT_EQ(i, next[static_cast<std::size_t>(t)]++) << line;
        EXPECT_EQ(tail, std::string(100, 'a' + t)) << line;
        ++lines;
    }
    // Eight threads compete for the first line, yet the opening separators are written once.
    EXPECT_EQ(separators, 3);
    EXPECT_EQ(lines, Threads * Lines);
}

} // namespace
} // namespace orvex
