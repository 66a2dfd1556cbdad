// The agent's engine against the real service program over its socket: a console service the
// test starts, or a per-user instance the engine starts itself.
#include "scheduler/agent/AgentEngine.h"
#include "scheduler/agent/AgentEventPump.h"
#include "scheduler/engine/SchedulerServer.h"
#include "scheduler/agent/tests/AgentTestSupport.h"

#include "framework/BaseAppConsts.h"
#include "platform/base/Utf.h"
#include "products/ProductConsts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace orvex;
using namespace orvex::testing;

namespace {

// A file that is missing or cannot be opened reads as an empty string, so it shows up as a failed
// search in the caller and not as an error here.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Called before Open in each test that opens an engine, so that the engine looks for the service
// in the test's own folders and starts the built service program.
void UseFolders(TAgentEngine& engine, const TServiceFolders& folders)
{
    engine.Folders = folders.Folders();
    engine.ServerProgram = ORVEX_VELSERVICE_PATH;
}

// The run date lies a year ahead (TDateTime counts days), so the schedule does not fire during a
// test and the only run is the one RunTask asks for.
std::string RunOnceDocument(const std::string& name, int toolId)
{
    TSchedulerTask schedule;
    schedule.Name = name;
    schedule.TaskType = ttRunOnce;
    schedule.RunOnceDate = NowDateTime() + 365;
    TTaskAction action;
    action.ToolID = toolId;
    action.ProjectFile = "/nonexistent.xml";
    TInterprocTask task(schedule, action);
    return DocumentToText(task);
}

// Waits (in the Qt loop) for the service's socket lock: held while the instance lives.
void WaitForInstanceEnd(const TServiceFolders& folders)
{
    // The file is opened without O_CREAT, so the instance must already have made it. The flock
    // then blocks the thread, with no time limit, until the holder lets go; closing the descriptor
    // gives the lock up again. A failed ASSERT leaves only this helper, and the calling test goes
    // on.
    const std::string lockPath = RunningObjectSocket(folders.Folders().User, kSchedulerClassId) + ".lock";
    const int lock = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    close(lock);
}

} // namespace

TEST(AgentEngine, BindsToARunningServiceAndLeavesItRunning)
{
    // Locals are destroyed in reverse order: the engine goes before the service, and the service
    // before the folders it works in.
    TSchedulerHome home("agent-running");
    TServiceFolders folders(home);
    TConsoleService service;
    TAgentEngine engine;
    UseFolders(engine, folders);
    engine.Open();
    EXPECT_TRUE(engine.Opened());
    EXPECT_TRUE(engine.IsConnected());
    EXPECT_FALSE(engine.Paused());
    EXPECT_FALSE(engine.StartedByMe());
    EXPECT_EQ(engine.GetTasks().Count(), 0);
    engine.Close();
    EXPECT_FALSE(engine.Opened());
    EXPECT_TRUE(std::filesystem::exists(AppConsts()->GetConfigFileName()));

    // The service's scheduling goes on after the agent left.
    auto other = ConnectRunning(kSchedulerClassId, folders.Folders());
    ASSERT_TRUE(other);
    // The answer's first value is the paused flag; 0 means that scheduling still runs although the
    // engine has closed.
    EXPECT_EQ(std::get<std::int32_t>(other->Call(smGetPaused).at(0)), 0);
    other.reset();

    // A service that dies in mid-session makes the next call raise; Close still saves.
    engine.Open();
    // SIGKILL cannot be caught, so the service gets no chance to say goodbye and the engine finds
    // out only through its next call.
    service.Process.Stop(SIGKILL);
    service.Stopped = true;
    EXPECT_THROW(engine.GetTasks(), ECOMSchedulerUnavailable);
    // The first Close already wrote this file. Removing it makes the check below prove that the
    // Close after the service's death saved again.
    std::filesystem::remove(AppConsts()->GetConfigFileName());
    EXPECT_NO_THROW(engine.Close());
    EXPECT_TRUE(std::filesystem::exists(AppConsts()->GetConfigFileName()));
    // The inner catch checks the text and rethrows; without the rethrow EXPECT_THROW would see no
    // exception and fail.
    EXPECT_THROW(
        try { engine.GetTasks(); } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Scheduler is nil!");
            throw;
        },
        Exception);
}

TEST(AgentEngine, StartsAPerUserInstanceAndEndsItOnClose)
{
    TSchedulerHome home("agent-instance");
    TServiceFolders folders(home);
    TAgentEngine engine;
    UseFolders(engine, folders);
    engine.Open();
    // The new instance had no engine (paused): the agent started it and owns its stop.
    EXPECT_TRUE(engine.StartedByMe());
    EXPECT_FALSE(engine.Paused());
    engine.Close();
    // Close can return while the instance is still ending. Waiting for the lock keeps the
    // connection attempt and the reading of the log from running too early.
    WaitForInstanceEnd(folders);
    EXPECT_FALSE(ConnectRunning(kSchedulerClassId, folders.Folders()));
    const std::string log = ReadFile(std::filesystem::path(SchedulerDataFolder()) / "schedulerlog.txt");
    EXPECT_NE(log.find("COM Server: Stopped."), std::string::npos) << log;
}

TEST(AgentEngine, WithoutARegisteredServiceOnlyTheRunningKindFailsAndOptionsMigrate)
{
    TSchedulerHome home("agent-none");
    TServiceFolders folders(home);
    // Saved before the engine opens, so the values checked further down can only have come from
    // these stored options.
    TSchedulerOptions old;
    old.NoticeOnMinimize = false;
    old.ConfirmExit = false;
    old.DataDir = "/old/data/";
    old.MinimizeToTrayOnStartup = false;
    old.PauseScheduler = true;
    ASSERT_TRUE(old.Save()) << old.LastError();

    TAgentEngine engine;
    UseFolders(engine, folders);
    engine.ConnectToRunningInstance = true;
    // No service runs and starting one is ruled out, so Open must throw. The options are checked
    // after that failure: they have to be loaded even when no connection comes about.
    EXPECT_THROW(engine.Open(), ECOMSchedulerUnavailable);
    EXPECT_FALSE(engine.Opened());
    EXPECT_FALSE(engine.IsConnected());
    EXPECT_FALSE(engine.Options.NoticeOnMinimize);
    EXPECT_FALSE(engine.Options.ConfirmExit);
    EXPECT_EQ(engine.Options.DataDir, "/old/data/");
    EXPECT_FALSE(engine.Options.MinimizeToTrayOnStartup);
    EXPECT_TRUE(engine.Options.PauseScheduler);
    // This test never sets the two limits, so 100 is what the engine has when nothing else was
    // given.
    EXPECT_EQ(engine.Options.MaxActivityItems, 100);
    EXPECT_EQ(engine.Options.MaxLogItems, 100);
    EXPECT_THROW(engine.CheckConnection(), Exception);

    // A service program that cannot be started is the same failure.
    engine.ConnectToRunningInstance = false;
    engine.ServerProgram = (home.Folder / "no-such-VelService").string();
    EXPECT_THROW(engine.Open(), ECOMSchedulerUnavailable);
    EXPECT_FALSE(engine.Opened());
}

TEST(AgentEngine, DocumentListsKeepOnlyCompleteDocuments)
{
    TSchedulerTask schedule;
    schedule.Name = "Nightly";
    TInterprocTask carrier(schedule, TTaskAction());
    const std::string doc = DocumentToText(carrier);
    const std::string sep(DocumentSeparator);
    // The separator ends a document rather than standing between two: a text without a trailing
    // one gives 0, and "doc, separator, doc" gives 1, because the unfinished tail is dropped.
    const std::pair<std::string, int> cases[] = {
        {"", 0}, {doc, 0}, {doc + sep, 1}, {doc + sep + doc, 1}, {doc + sep + doc + sep, 2}};
    for (const auto& [text, count] : cases) {
        TInterprocTaskList list;
        TAgentEngine::LoadTaskList(text, list);
        EXPECT_EQ(list.Count(), count) << text;
    }
    // An unreadable document raises; what was read before it stays.
    TInterprocTaskList list;
    // The first document loads, the second raises, and the intact third is never reached. Had
    // loading gone on, the count would be 2, since equal names are both kept, as the last case
    // above shows.
    EXPECT_ANY_THROW(TAgentEngine::LoadTaskList(doc + sep + "<Root><broken" + sep + doc + sep, list));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_NE(list.FindByName("Nightly"), nullptr);
    // The lookup by name is case-sensitive.
    EXPECT_EQ(list.FindByName("nightly"), nullptr);
}

TEST(AgentEngine, DisplayNamesAndExpiry)
{
    for (auto period : {rpMinute, rpHour, rpDay, rpWeek, rpMonth}) {
        EXPECT_EQ(RepeatPeriodFromName(RepeatPeriodName(period)), period);
        EXPECT_EQ(RepeatPeriodFromName(AsciiUpper(RepeatPeriodName(period))), period);
    }
    // An unknown name falls back to minutes, so the caller cannot tell it from a real "minute"; a
    // period outside the enum gives an empty name instead.
    EXPECT_EQ(RepeatPeriodFromName("Fortnight"), rpMinute);
    EXPECT_EQ(RepeatPeriodName(static_cast<TSchedulerTaskRepeatPeriod>(9)), "");
    const std::pair<TTaskResult, const char*> results[] = {
        {trSuccess, "Success"}, {trFailure, "Failure"}, {trErrors, "Warning"}, {trAbort, "Aborted"}, {trNone, "(none)"}};
    for (const auto& [result, name] : results)
        EXPECT_EQ(TaskResultName(result), name);

    // A fixed clock: the one-time task counts as expired at 45999 and as still to come at 46001.
    const TDateTime now = 46000;
    TSchedulerTask once;
    once.TaskType = ttRunOnce;
    once.RunOnceDate = now - 1;
    EXPECT_TRUE(IsExpired(once, now));
    once.RunOnceDate = now + 1;
    EXPECT_FALSE(IsExpired(once, now));
    // The next run is 0 on the agent's side: only a finish date at or before it expires.
    TSchedulerTask recurring;
    recurring.TaskType = ttRecurring;
    recurring.FinishByDate = true;
    // 45999 is already past, yet it is later than the next run of 0, so the task has not expired.
    // With a finish date of 0 the two are equal and it has.
    recurring.FinishDate = now - 1;
    EXPECT_FALSE(IsExpired(recurring, now));
    recurring.FinishDate = 0;
    EXPECT_TRUE(IsExpired(recurring, now));
    // The finish date is still 0, but without FinishByDate it is ignored.
    recurring.FinishByDate = false;
    EXPECT_FALSE(IsExpired(recurring, now));
}

TEST(AgentEngine, StatusHandlerThatAsksTheServiceCompletes)
{
    TSchedulerHome home("agent-events");
    TServiceFolders folders(home);
    TConsoleService service;
    TAgentEngine engine;
    UseFolders(engine, folders);
    // Declared after the engine it refers to, so it is destroyed first.
    TAgentEventPump pump(engine);
    engine.Open();
    std::vector<std::string> messages;
    engine.OnSchedulerMessage = [&](const std::string& msg, TMsgType, TMsgSignificance) { messages.push_back(msg); };
    std::vector<std::pair<bool, TTaskResult>> changes;
    QEventLoop loop;
    engine.OnTaskStatusChanged = [&](const std::string& name, const TTaskActivity& activity) {
        // Asking the service again from inside the handler.
        auto again = engine.GetTaskActivity(name);
        // A failed ASSERT only leaves the handler: the change is not recorded, the loop runs until
        // the timer ends it, and the size check below then fails.
        ASSERT_TRUE(again);
        // Pairs the flag carried by the event with the result asked for just now; the two may
        // describe different moments of the run.
        changes.emplace_back(activity.Started, again->LastRunResult);
        // One run gives two changes, its start and its end; the second ends the loop.
        if (changes.size() == 2)
            loop.quit();
    };

    TInterprocTask task;
    // The service has no application for tool id 3, so the run fails at once without starting a
    // program and still leaves a history entry.
    DocumentFromText(task, RunOnceDocument("unknown tool", 3));
    engine.AddTask(task);
    EXPECT_EQ(engine.GetTasks().Count(), 1);
    EXPECT_EQ(engine.GetTaskActivity("no such task"), nullptr);
    engine.RunTask("unknown tool");
    QTimer::singleShot(60000, &loop, &QEventLoop::quit); // a failure must not hang the run
    loop.exec();
    // Each change reads the activity when it is handled: by then the short run may be over.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_FALSE(changes[1].first);
    EXPECT_EQ(changes[1].second, trFailure);
    EXPECT_EQ(engine.RunningTaskCount(), 0);

    TInterprocTaskHistoryList history;
    engine.GetTaskHistory("unknown tool", history);
    ASSERT_EQ(history.Count(), 1);
    EXPECT_EQ(history.Items(0).History.ResultMsg, "Unable to start: Unknown Application!");
    EXPECT_NO_THROW(engine.GetHistoryLog(history.Items(0).History.ID));
    engine.ClearTaskHistory("unknown tool");
    // A fresh list, so the count of 0 cannot be confused with the entry read before.
    TInterprocTaskHistoryList none;
    engine.GetTaskHistory("unknown tool", none);
    EXPECT_EQ(none.Count(), 0);
    engine.DeleteTask("unknown tool");
    EXPECT_EQ(engine.GetTasks().Count(), 0);
    // The service's lines reach the message handler through the loop as well.
    QCoreApplication::processEvents();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Task 'unknown tool' is deleted."), messages.end());
    // Closed while the messages, changes and loop still exist: the handlers hold references to
    // them, and being declared after the engine they are destroyed before it.
    engine.Close();
}
