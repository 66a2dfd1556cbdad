// The server object's members called directly on the owner's thread (the IPC path is covered by
// the service program's tests), with a real engine, task database and task threads.
#include "scheduler/engine/SchedulerServer.h"
#include "scheduler/engine/tests/EngineTestSupport.h"
#include "scheduler/service/SchedulerClock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace orvex;
using namespace orvex::testing;
using ::testing::HasSubstr;

namespace {

// Builds the document text a client would hand to AddTask or UpdateTask. The change callback runs
// after the defaults are set, so a test can override any schedule field, the name included. The
// run date lies a year ahead, so the task does not come due by itself while a test is running.
std::string Document(const std::string& name, int toolId, const std::function<void(TSchedulerTask&)>& change = {})
{
    TSchedulerTask schedule;
    schedule.Name = name;
    schedule.TaskType = ttRunOnce;
    schedule.RunOnceDate = SchedulerNow() + 365;
    if (change)
        change(schedule);
    TTaskAction action;
    action.ToolID = toolId;
    action.ProjectFile = "/nonexistent.xml";
    TInterprocTask carrier(schedule, action);
    return DocumentToText(carrier);
}

// Counts matches that do not overlap, resuming the search behind each one. The separator must not
// be empty, or the position would never advance and the loop would not end.
int SplitCount(const std::string& text, const std::string& separator)
{
    int n = 0;
    for (auto at = text.find(separator); at != std::string::npos; at = text.find(separator, at + separator.size()))
        ++n;
    return n;
}

// Starts the task and then handles engine messages on this thread until no run counts as started,
// so its result can be checked straight after. The server must have been started, because Engine()
// is null before that.
void RunToEnd(TVelmoraSchedulerCOMServer& server, const std::string& name)
{
    server.RunTask(name);
    while (server.Engine()->StartedCount() > 0)
        server.Engine()->ProcessMessage(-1);
}

} // namespace

TEST(SchedulerServer, PausedBeforeStartAndOneEngineOnly)
{
    // Declared before the server so that it is destroyed after it: the test's folders and registry
    // stay in place for the server's whole life.
    TSchedulerHome home("server-pause");
    TVelmoraSchedulerCOMServer server;
    EXPECT_EQ(server.Paused(), 1);
    server.SetPaused(0); // no engine: nothing
    EXPECT_EQ(server.Engine(), nullptr);
    EXPECT_EQ(server.GetTasks(), "");

    server.Start();
    TSchedulerEngine* engine = server.Engine();
    ASSERT_TRUE(engine);
    // Pausing first makes the second Start observable: a replaced or resumed engine would show in
    // the pointer or in Paused().
    server.SetPaused(1);
    EXPECT_EQ(server.Paused(), 1);
    // A client's Start while the engine exists leaves it as it is; its Stop leaves the service's.
    server.Start(true);
    EXPECT_EQ(server.Engine(), engine);
    EXPECT_EQ(server.Paused(), 1);
    // Resumed before the final Stop, so that the 1 read afterwards comes from the missing engine
    // and not from the earlier pause.
    server.SetPaused(0);
    EXPECT_EQ(server.Paused(), 0);
    EXPECT_THAT(server.Stop(true), ::testing::HasSubstr("Unable to stop: the scheduler of the service goes on"));
    EXPECT_EQ(server.Engine(), engine);
    server.Stop();
    EXPECT_EQ(server.Engine(), nullptr);
    EXPECT_EQ(server.Paused(), 1);

    // An engine a client started is a client's to stop.
    server.Start(true);
    ASSERT_TRUE(server.Engine());
    EXPECT_EQ(server.Stop(true), "");
    EXPECT_EQ(server.Engine(), nullptr);
}

TEST(SchedulerServer, BadTasksAreRefusedWithTheirReason)
{
    TSchedulerHome home("server-bad");
    TLogRecord log;
    TVelmoraSchedulerCOMServer server;
    server.Start();
    server.AddTask(Document("kept", 2));
    // Seven documents, each wrong in one way: empty, malformed, interval 0, second 60, a weekly
    // task without days, a name already taken and an unknown task type.
    const std::string bad[] = {
        "",
        "<Root><unclosed",
        Document("interval", 2, [](TSchedulerTask& s) { s.TaskType = ttRecurring; s.RepeatInterval = 0; }),
        Document("second", 2, [](TSchedulerTask& s) { s.TaskType = ttRecurring; s.RepeatPeriod = rpMinute; s.StartAtSecond = 60; }),
        Document("week", 2, [](TSchedulerTask& s) { s.TaskType = ttRecurring; s.RepeatPeriod = rpWeek; s.WeekDays = {}; }),
        Document("kept", 4),
        [] {
            // A value the model does not know is refused, not replaced by a default.
            std::string text = Document("bogus", 2);
            const std::string from = "<TaskType>ttRunOnce</TaskType>";
            // If the element were not in the text, find would give npos and replace would throw,
            // so a changed document format cannot pass unnoticed.
            return text.replace(text.find(from), from.size(), "<TaskType>ttBogus</TaskType>");
        }(),
    };
    // Each refusal is answered too: a caller never takes a task that was not stored as added.
    for (const auto& document : bad)
        EXPECT_THAT(server.AddTask(document), HasSubstr("Unable to add task: "));
    // A refused update is logged under its own prefix, so it does not add to the seven counted
    // below.
    server.UpdateTask(Document("kept", 2, [](TSchedulerTask& s) { s.TaskType = ttRecurring; s.RepeatInterval = -3; }));
    int refused = 0;
    for (const auto& line : log.Lines())
        if (line.rfind("Error:Unable to add task: ", 0) == 0)
            ++refused;
    EXPECT_EQ(refused, 7);
    bool bogusRefused = false;
    for (const auto& line : log.Lines())
        bogusRefused |= line.find("element \"TaskType\" holds \"ttBogus\"") != std::string::npos;
    EXPECT_TRUE(bogusRefused);
    EXPECT_TRUE(log.Has("Error:Unable to add task: The task document is empty."));
    EXPECT_TRUE(log.Has("Error:Unable to add task: Task 'kept' is already exist. Please rename the task."));
    bool updateRefused = false;
    for (const auto& line : log.Lines())
        updateRefused |= line.rfind("Error:Unable to update task: ", 0) == 0;
    EXPECT_TRUE(updateRefused);
    // Both the engine's list and the database must hold just the first "kept". Its type is still
    // ttRunOnce, so the refused update left nothing behind.
    ASSERT_EQ(server.Engine()->TaskCount(), 1);
    EXPECT_EQ(server.Engine()->Storage.LoadTasks().Count(), 1);
    EXPECT_EQ(server.Engine()->TaskAt(0).Schedule.TaskType, ttRunOnce);
    server.Stop();
}

TEST(SchedulerServer, HistoryNewestFirstAndActivity)
{
    TSchedulerHome home("server-history");
    TLogRecord log;
    TVelmoraSchedulerCOMServer server;
    server.Start();
    // Tool 3 has no runner, so each run fails with the same known message and no product is
    // needed.
    server.AddTask(Document("t", 3));
    RunToEnd(server, "t");
    RunToEnd(server, "t");
    const std::string text = server.GetTaskHistory("t", 0);
    const std::string separator(DocumentSeparator);
    std::vector<TDateTime> starts;
    std::string::size_type start = 0, end;
    // Each document is closed by a separator, the last one too, so two runs give two passes.
    while ((end = text.find(separator, start)) != std::string::npos) {
        TInterprocTaskHistory carrier;
        DocumentFromText(carrier, text.substr(start, end - start));
        EXPECT_EQ(carrier.History.ExecResult, trFailure);
        EXPECT_EQ(carrier.History.ResultMsg, "Unable to start: Unknown Application!");
        starts.push_back(carrier.History.StartTime);
        start = end + separator.size();
    }
    ASSERT_EQ(starts.size(), 2u);
    // Equal times are allowed, since two quick runs may start at the same clock reading.
    EXPECT_GE(starts[0], starts[1]);
    // A count of 1 limits the answer to one entry, while the 0 used above returned both.
    EXPECT_EQ(SplitCount(server.GetTaskHistory("t", 1), separator), 1);

    TInterprocTaskActivity activity;
    DocumentFromText(activity, server.GetTaskActivity("t"));
    EXPECT_EQ(activity.Activity.LastRunResult, trFailure);
    EXPECT_EQ(server.GetTaskActivity("missing"), "");
    EXPECT_TRUE(log.Has("Info:GetTaskActivity: missing task not found!"));
    server.ClearTaskHistory("t");
    EXPECT_EQ(server.GetTaskHistory("t", 0), "");
    server.Stop();
}

TEST(SchedulerServer, StartThatFailsKeepsNoEngineAndRefusesChanges)
{
    TSchedulerHome home("server-failed-start");
    // Another engine holds the data folder.
    TSchedulerEngine holder;
    holder.Open();
    TLogRecord log;
    TVelmoraSchedulerCOMServer server;
    std::string why;
    EXPECT_FALSE(server.Start(false, &why));
    EXPECT_THAT(why, HasSubstr("already in use"));
    EXPECT_EQ(server.Engine(), nullptr);
    EXPECT_EQ(server.Paused(), 1);
    EXPECT_EQ(server.AddTask(Document("t", 3)), "Unable to add task: The scheduler engine is not started.");
    EXPECT_TRUE(log.Has("Error:Unable to add task: The scheduler engine is not started."));
    // Read through the holder, whose engine has the data folder open: the refused task must not
    // have reached the database.
    EXPECT_EQ(holder.Storage.LoadTasks().Count(), 0);
    holder.Close();
}
