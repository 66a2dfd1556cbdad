// The engine with its real loop, real task threads, the real task database and real runs of
// the shop project through Orvex_com (the recording ODBC driver stands in for SQL Server). A
// fake clock drives the loop: its pauses move the time on instead of waiting.
#include "scheduler/engine/SchedulerEngine.h"
#include "scheduler/engine/tests/EngineTestSupport.h"
#include "scheduler/service/tests/FakeClock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvex;
using namespace orvex::testing;
using ::testing::HasSubstr;

namespace {

const TDateTime kStart = EncodeDateTime(2026, 3, 2, 9, 0, 0, 0);

std::unique_ptr<TTask> MakeTask(const std::string& name, int toolId, const std::string& project,
                                TSchedulerTaskType type = ttRunOnce, TDateTime at = 0)
{
    auto task = std::make_unique<TTask>();
    task->Schedule.Name = name;
    task->Schedule.TaskType = type;
    task->Schedule.StartDate = at - 1;
    task->Schedule.RunOnceDate = at;
    task->Action.ToolID = toolId;
    task->Action.ProjectFile = project;
    return task;
}

void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Handles messages until the engine has no started task.
void RunUntilIdle(TSchedulerEngine& engine)
{
    while (engine.StartedCount() > 0)
        engine.ProcessMessage(-1);
}

// Handles the engine's next message if one comes soon; true when no task is started any more.
bool WaitForFinish(TSchedulerEngine& engine)
{
    engine.ProcessMessage(10);
    return engine.StartedCount() == 0;
}

class SchedulerEngine : public ::testing::Test {
protected:
    SchedulerEngine() : Clock(kStart) {}
    TFakeClock Clock;
};

} // namespace

TEST_F(SchedulerEngine, RunThroughOrvexComIsRecorded)
{
    TSchedulerHome home("engine-run");
    TShopRun run("engine-run-shop");
    TLogRecord log;
    TSchedulerEngine engine;
    std::vector<std::string> changes;
    engine.OnTaskStatusChanged = [&](const std::string& name) { changes.push_back(name); };
    engine.Open();
    engine.AddTask(MakeTask("copy shop", 2, run.Project.string(), ttRunOnce, kStart + 365));
    const TDateTime started = SchedulerNow();
    engine.RunTask("copy shop");
    EXPECT_EQ(engine.StartedCount(), 1);
    RunUntilIdle(engine);
    EXPECT_EQ(changes, (std::vector<std::string>{"copy shop", "copy shop"}));

    TTaskActivity* activity = engine.GetTaskActivity("copy shop");
    ASSERT_TRUE(activity);
    EXPECT_FALSE(activity->Started);
    EXPECT_EQ(activity->LastRunResult, trSuccess) << activity->LastRunMsg;
    EXPECT_GE(activity->LastRun, started);
    EXPECT_THAT(activity->LastRunLog, HasSubstr("Copying data from visits to dbo.visits..."));
    TTaskHistoryCollection history;
    engine.GetTaskHistory("copy shop", 0, history);
    ASSERT_EQ(history.Count(), 1);
    EXPECT_EQ(history.Items(0).StartTime, activity->LastRun);
    EXPECT_EQ(history.Items(0).ExecResult, trSuccess);
    EXPECT_EQ(engine.GetHistoryLog(history.Items(0).ID), activity->LastRunLog);
    EXPECT_TRUE(log.Has("Info:Scheduler engine: copy shop task is started."));
    engine.Close();
}

TEST_F(SchedulerEngine, RunsThatCannotStartAreRecordedAsFailures)
{
    TSchedulerHome home("engine-fail");
    TSchedulerEngine engine;
    engine.Open();
    const std::pair<int, std::string> cases[] = {
        {3, "Unable to start: Unknown Application!"},
        {1, "Unable to start: Velmora Pernox is not installed. Class not registered: "
            "{751EDC77-6E32-4641-9772-661310C2BB03}"}};
    for (const auto& [toolId, message] : cases) {
        const std::string name = "tool " + std::to_string(toolId);
        engine.AddTask(MakeTask(name, toolId, "/nonexistent.xml", ttRunOnce, kStart - 1));
        engine.RunTask(name);
        RunUntilIdle(engine);
        TTaskHistoryCollection history;
        engine.GetTaskHistory(name, 0, history);
        ASSERT_EQ(history.Count(), 1);
        EXPECT_EQ(history.Items(0).ExecResult, trFailure);
        EXPECT_EQ(history.Items(0).ResultMsg, message);
    }
    engine.Close();
}

TEST_F(SchedulerEngine, StartedTaskCannotBeStartedChangedOrDeleted)
{
    TSchedulerHome home("engine-started");
    TSchedulerEngine engine;
    engine.Open();
    engine.AddTask(MakeTask("t", 3, "/p.xml", ttRunOnce, kStart - 1));
    engine.RunTask("t");
    // Started until the engine has handled the end of the run.
    EXPECT_THROW(
        try { engine.RunTask("t"); } catch (const ESchedulerEngineError& e) {
            EXPECT_STREQ(e.what(), "RunTask: t task is already started!");
            throw;
        },
        ESchedulerEngineError);
    EXPECT_THROW(engine.UpdateTask(MakeTask("t", 2, "/q.xml")), ESchedulerEngineError);
    EXPECT_THROW(engine.DeleteTask("t"), ESchedulerEngineError);
    RunUntilIdle(engine);
    EXPECT_EQ(engine.TaskAt(0).Action.ToolID, 3);
    engine.UpdateTask(MakeTask("t", 2, "/q.xml"));
    EXPECT_EQ(engine.TaskAt(0).Action.ToolID, 2);
    engine.DeleteTask("t");
    EXPECT_EQ(engine.TaskCount(), 0);
    engine.Close();
}

TEST_F(SchedulerEngine, InvalidOrDuplicateTasksAreRefusedAndNothingIsStored)
{
    TSchedulerHome home("engine-bad");
    TSchedulerEngine engine;
    engine.Open();
    engine.AddTask(MakeTask("kept", 2, "/p.xml"));
    auto interval = MakeTask("interval", 2, "/p.xml", ttRecurring);
    interval->Schedule.RepeatInterval = 0;
    auto minute = MakeTask("minute", 2, "/p.xml", ttRecurring);
    minute->Schedule.RepeatPeriod = rpHour;
    minute->Schedule.StartAtMinute = 60;
    std::vector<std::unique_ptr<TTask>> bad;
    bad.push_back(std::move(interval));
    bad.push_back(std::move(minute));
    bad.push_back(MakeTask("kept", 4, "/other.xml"));
    for (auto& task : bad)
        EXPECT_ANY_THROW(engine.AddTask(std::move(task)));
    EXPECT_EQ(engine.TaskCount(), 1);
    EXPECT_EQ(engine.Scheduler.Count(), 1);
    EXPECT_EQ(engine.Storage.LoadTasks().Count(), 1);
    EXPECT_EQ(engine.TaskAt(0).Action.ToolID, 2);
    engine.Close();
}

TEST_F(SchedulerEngine, UnknownNamesOnlyLog)
{
    TSchedulerHome home("engine-unknown");
    TLogRecord log;
    TSchedulerEngine engine;
    engine.Open();
    engine.DeleteTask("x");
    engine.RunTask("x");
    engine.StopTask("x");
    EXPECT_EQ(engine.GetTaskActivity("x"), nullptr);
    engine.UpdateTask(MakeTask("x", 2, "/p.xml"));
    for (const char* line : {"Info:DeleteTask: 'x' task not found.", "Info:RunTask: x task not found!",
                             "Info:StopTask: x task not found!", "Info:GetTaskActivity: x task not found!",
                             "Info:UpdateTask: x task not found!"})
        EXPECT_TRUE(log.Has(line)) << line;
    engine.Close();
}

TEST_F(SchedulerEngine, OptionsFileIsWrittenOnlyWhenTheEngineMadeIt)
{
    TSchedulerHome home("engine-options");
    const std::string config = SchedulerConfigFileName();
    {
        TSchedulerEngine engine;
        engine.Open();
        EXPECT_FALSE(std::filesystem::exists(config));
        engine.Close();
    }
    ASSERT_TRUE(std::filesystem::exists(config));
    TSchedulerXmlOptions saved;
    saved.LoadFromFile(config);
    EXPECT_EQ(saved.MaxLogItems, 100);

    // The agent saves while the service runs: the service's Close leaves the agent's file.
    TSchedulerEngine engine;
    engine.Open();
    saved.MaxLogItems = 7;
    saved.SaveToFile(config);
    engine.Close();
    TSchedulerXmlOptions after;
    after.LoadFromFile(config);
    EXPECT_EQ(after.MaxLogItems, 7);
}

TEST_F(SchedulerEngine, FirstOpenMigratesTheOlderOptionsAndCopiesTheOldDatabase)
{
    TSchedulerHome home("engine-migrate");
    const auto oldDir = home.Folder / "old data";
    std::filesystem::create_directories(oldDir);
    WriteFile(oldDir / "SchedulerDB.mdb", "old tasks");
    TSchedulerOptions old;
    old.ConfirmExit = false;
    old.NoticeOnMinimize = false;
    old.PauseScheduler = true;
    old.DataDir = oldDir.string() + "/";
    ASSERT_TRUE(old.Save()) << old.LastError();

    TSchedulerEngine engine;
    engine.Open();
    EXPECT_FALSE(engine.Options.ConfirmExit);
    EXPECT_FALSE(engine.Options.NoticeOnMinimize);
    EXPECT_TRUE(engine.Options.PauseScheduler);
    EXPECT_EQ(engine.Options.DataDir, SchedulerDataFolder() + "/");
    const auto copy = std::filesystem::path(engine.Options.DataDir) / "SchedulerDB.mdb";
    EXPECT_EQ(ReadText(copy), "old tasks");
    engine.Close();

    // A file already in the new folder is never replaced.
    WriteFile(oldDir / "SchedulerDB.mdb", "older tasks");
    TSchedulerEngine::MoveOldDatabase(oldDir.string(), engine.Options.DataDir);
    EXPECT_EQ(ReadText(copy), "old tasks");
}

TEST_F(SchedulerEngine, AbortOfARunInProgressIsRecorded)
{
    TSchedulerHome home("engine-abort");
    TShopRun run("engine-abort-shop");
    // The project is read through a pipe, so the run waits inside the product until the test
    // has asked it to stop.
    const auto fifo = run.Folder / "project.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    TSchedulerEngine engine;
    engine.Open();
    engine.AddTask(MakeTask("slow", 2, fifo.string(), ttRunOnce, kStart - 1));
    engine.RunTask("slow");
    const int fd = OpenPipeOnceRead(fifo, [&] { return WaitForFinish(engine); });
    ASSERT_GE(fd, 0) << "the run ended before the product read its project";
    engine.StopTask("slow");
    const std::string project = ReadText(run.Project);
    ASSERT_EQ(write(fd, project.data(), project.size()), static_cast<ssize_t>(project.size()));
    close(fd);
    RunUntilIdle(engine);
    TTaskActivity* activity = engine.GetTaskActivity("slow");
    EXPECT_EQ(activity->LastRunResult, trAbort) << activity->LastRunMsg;
    engine.Close();
}

TEST_F(SchedulerEngine, PauseStopsTheLoopAndResumeStartsIt)
{
    TSchedulerHome home("engine-pause");
    TSchedulerEngine engine;
    engine.Open();
    engine.SetActive(false);
    EXPECT_FALSE(engine.IsActive());
    engine.SetActive(true);
    engine.Close();
    EXPECT_FALSE(engine.IsActive());
}

TEST(SchedulerEngineLoop, StartsDueTasksOnceAndSkipsARunStillInProgress)
{
    TSchedulerHome home("engine-loop");
    TShopRun run("engine-loop-shop");
    const auto fifo = run.Folder / "project.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    TSteppedClock clock(kStart);
    TLogRecord log;
    TSchedulerEngine engine;
    // Declared after the engine: the loop is let go before the engine waits for it.
    struct TLetGo {
        TSteppedClock& Clock;
        ~TLetGo() { Clock.Release(); }
    } letGo{clock};
    engine.Open();
    const TDateTime second = 1.0 / 86400;
    engine.AddTask(MakeTask("once", 2, run.Project.string(), ttRunOnce, kStart + 2 * second));
    auto daily = MakeTask("daily", 2, fifo.string(), ttRecurring);
    daily->Schedule.RepeatPeriod = rpDay;
    daily->Schedule.ExecuteTime = 10.0 / 24;
    engine.AddTask(std::move(daily));
    const TDateTime tenOClock = std::trunc(kStart) + 10.0 / 24;

    clock.Step(kStart + second);
    EXPECT_FALSE(engine.ProcessMessage(0));
    clock.Step(kStart + 2 * second);
    ASSERT_TRUE(engine.ProcessMessage(0));
    EXPECT_EQ(engine.StartedCount(), 1);
    RunUntilIdle(engine);

    // The daily run waits inside the product (its project comes through a pipe) while its next
    // day comes due: that start is skipped with an error line.
    clock.Step(tenOClock);
    ASSERT_TRUE(engine.ProcessMessage(0));
    const int fd = OpenPipeOnceRead(fifo, [&] { return WaitForFinish(engine); });
    ASSERT_GE(fd, 0) << "the run ended before the product read its project";
    clock.Step(tenOClock + 1);
    ASSERT_TRUE(engine.ProcessMessage(0));
    EXPECT_EQ(engine.StartedCount(), 1);
    EXPECT_TRUE(log.Has("Error:Unable to run task: RunTask: daily task is already started!"));
    engine.StopTask("daily");
    const std::string project = ReadText(run.Project);
    ASSERT_EQ(write(fd, project.data(), project.size()), static_cast<ssize_t>(project.size()));
    close(fd);
    RunUntilIdle(engine);
    EXPECT_FALSE(engine.ProcessMessage(0));

    const std::pair<const char*, TTaskResult> runs[] = {{"once", trSuccess}, {"daily", trAbort}};
    for (const auto& [name, result] : runs) {
        TTaskHistoryCollection history;
        engine.GetTaskHistory(name, 0, history);
        ASSERT_EQ(history.Count(), 1) << name;
        EXPECT_EQ(history.Items(0).ExecResult, result) << name << ": " << history.Items(0).ResultMsg;
    }
    clock.Release();
    engine.Close();
}

namespace {

// A time zone as its offset from UTC before its first change, and its changes in 2026 (moment
// of UTC, offset from then on), as the system's zone database has them.
struct TZoneRules {
    const char* Name;
    std::int64_t Offset;
    std::vector<std::pair<TDateTime, std::int64_t>> Changes;

    std::int64_t OffsetAt(std::int64_t utcMs) const
    {
        std::int64_t offset = Offset;
        for (const auto& [at, to] : Changes)
            if (utcMs >= DateTimeToMilliseconds(at))
                offset = to;
        return offset;
    }
};

constexpr std::int64_t kHour = 3600000;
constexpr std::int64_t kMinute = 60000;

const TZoneRules kBerlin{"Europe/Berlin", 1 * kHour,
                         {{EncodeDateTime(2026, 3, 29, 1, 0, 0), 2 * kHour},
                          {EncodeDateTime(2026, 10, 25, 1, 0, 0), 1 * kHour}}};
const TZoneRules kNewYork{"America/New_York", -5 * kHour,
                          {{EncodeDateTime(2026, 3, 8, 7, 0, 0), -4 * kHour},
                           {EncodeDateTime(2026, 11, 1, 6, 0, 0), -5 * kHour}}};
const TZoneRules kSydney{"Australia/Sydney", 11 * kHour,
                         {{EncodeDateTime(2026, 4, 4, 16, 0, 0), 10 * kHour},
                          {EncodeDateTime(2026, 10, 3, 16, 0, 0), 11 * kHour}}};

// The wall-clock start times of a task's runs, as its history keeps them, oldest first.
std::vector<std::string> RunTimes(TSchedulerEngine& engine, const std::string& name)
{
    TTaskHistoryCollection history;
    engine.GetTaskHistory(name, 0, history);
    std::vector<std::string> times;
    for (int i = history.Count() - 1; i >= 0; --i)
        times.push_back(DateTimeText(history.Items(i).StartTime).substr(0, 19));
    return times;
}

} // namespace

// Both changes of daylight-saving time in three zones, each passed second by second with the
// service restarted and its loop stalled soon after the change (in autumn inside the repeated
// hour, before its half past comes the second time): a run-once task and a daily one of half
// past the changed hour, and an hourly one at half past, run exactly as their schedules say.
TEST(SchedulerEngineLoop, DaylightSavingChangesRestartsAndStallsRunEveryMomentOnce)
{
    struct TCase {
        const TZoneRules& Zone;
        TDateTime Change;      // the moment of UTC the clocks change
        TDateTime Moment;      // the once-only and daily tasks' time (the changed hour's half past)
        std::int64_t RestartAfter; // after the change (the stall follows five minutes later)
        std::string OnceAndDaily;
        std::vector<std::string> Hourly;
    };
    const auto at = [](int y, int mo, int d, int h, int mi) { return EncodeDateTime(y, mo, d, h, mi, 0); };
    const TCase cases[] = {
        // Autumn: the wall clock goes back an hour; half past that hour comes twice.
        {kBerlin, at(2026, 10, 25, 1, 0), at(2026, 10, 25, 2, 30), 10 * kMinute, "2026-10-25 02:30:00",
         {"2026-10-25 01:30:00", "2026-10-25 02:30:00", "2026-10-25 03:30:00"}},
        {kNewYork, at(2026, 11, 1, 6, 0), at(2026, 11, 1, 1, 30), 10 * kMinute, "2026-11-01 01:30:00",
         {"2026-11-01 00:30:00", "2026-11-01 01:30:00", "2026-11-01 02:30:00"}},
        {kSydney, at(2026, 4, 4, 16, 0), at(2026, 4, 5, 2, 30), 10 * kMinute, "2026-04-05 02:30:00",
         {"2026-04-05 01:30:00", "2026-04-05 02:30:00", "2026-04-05 03:30:00"}},
        // Spring: the wall clock skips an hour; what fell into it runs right after the gap.
        {kBerlin, at(2026, 3, 29, 1, 0), at(2026, 3, 29, 2, 30), 40 * kMinute, "2026-03-29 03:00:00",
         {"2026-03-29 00:30:00", "2026-03-29 01:30:00", "2026-03-29 03:00:00", "2026-03-29 03:30:00",
          "2026-03-29 04:30:00"}},
        {kNewYork, at(2026, 3, 8, 7, 0), at(2026, 3, 8, 2, 30), 40 * kMinute, "2026-03-08 03:00:00",
         {"2026-03-08 00:30:00", "2026-03-08 01:30:00", "2026-03-08 03:00:00", "2026-03-08 03:30:00",
          "2026-03-08 04:30:00"}},
        {kSydney, at(2026, 10, 3, 16, 0), at(2026, 10, 4, 2, 30), 40 * kMinute, "2026-10-04 03:00:00",
         {"2026-10-04 00:30:00", "2026-10-04 01:30:00", "2026-10-04 03:00:00", "2026-10-04 03:30:00",
          "2026-10-04 04:30:00"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Zone.Name) + " " + DateTimeText(c.Change));
        TSchedulerHome home("engine-dst");
        const std::int64_t change = DateTimeToMilliseconds(c.Change);
        const std::int64_t start = change - 3 * kHour;
        TSteppedClock clock(start, [&](std::int64_t utc) { return c.Zone.OffsetAt(utc); });
        auto engine = std::make_unique<TSchedulerEngine>();
        struct TLetGo {
            TSteppedClock& Clock;
            ~TLetGo() { Clock.Release(); }
        } letGo{clock};
        engine->Open();
        // Runs of product 3 end at once (it has no runner); each is a row of history.
        auto once = MakeTask("once", 3, "/nonexistent.xml", ttRunOnce, c.Moment);
        auto daily = MakeTask("daily", 3, "/nonexistent.xml", ttRecurring, c.Moment);
        daily->Schedule.RepeatPeriod = rpDay;
        daily->Schedule.ExecuteTime = c.Moment - std::trunc(c.Moment);
        auto hourly = MakeTask("hourly", 3, "/nonexistent.xml", ttRecurring, c.Moment - 1);
        hourly->Schedule.RepeatPeriod = rpHour;
        hourly->Schedule.StartAtMinute = 30;
        engine->AddTask(std::move(once));
        engine->AddTask(std::move(daily));
        engine->AddTask(std::move(hourly));

        const std::int64_t restart = change + c.RestartAfter;
        for (std::int64_t now = start + 1000; now <= change + 2 * kHour; now += 1000) {
            if (now == restart) {
                clock.Release();
                engine->Close();
                engine.reset();
                clock.Hold();
                engine = std::make_unique<TSchedulerEngine>();
                engine->Open();
            }
            if (now == restart + 5 * kMinute)
                now += 5 * kMinute; // the loop stalls five minutes
            clock.StepUtc(now);
            engine->ProcessMessages();
            RunUntilIdle(*engine);
        }
        EXPECT_EQ(RunTimes(*engine, "once"), std::vector<std::string>{c.OnceAndDaily});
        EXPECT_EQ(RunTimes(*engine, "daily"), std::vector<std::string>{c.OnceAndDaily});
        EXPECT_EQ(RunTimes(*engine, "hourly"), c.Hourly);
        clock.Release();
        engine->Close();
    }
}
