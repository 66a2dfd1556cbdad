/*
 * Runs the scheduler's loop against clocks that move at the loop's pauses, so minutes and whole
 * nights pass without waiting and fired times can be compared to the millisecond. A test adds
 * schedules by raw pointer, sets a handler that notes or counts the runs, and lets the pause hook
 * move time, change schedules and end the loop. The schedule objects stay with the test, which
 * must keep them alive through the run and may read NextRun from them afterwards. Two tests use a
 * wall clock derived from UTC to cross the daylight saving changes, and the last ones run the loop
 * on its own thread.
 */
#include "scheduler/service/Scheduler.h"
#include "FakeClock.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orvex {
namespace {

using testing::DateTimeText;
using testing::TFakeClock;

using testing::At;

// Starts long before the dates used below, so the start date holds nothing back and the next run
// depends on the period alone. Tests turn the task into a daily, weekly or run-once one by
// changing fields before adding it.
std::unique_ptr<TSchedulerTask> MinuteTask(const std::string& name)
{
    auto s = std::make_unique<TSchedulerTask>();
    s->Name = name;
    s->StartDate = At(2024, 1, 1);
    s->RepeatPeriod = rpMinute;
    return s;
}

// Runs the loop on this thread; the clock moves by step at every pause and the test's own
// step (called at the pause, outside the lock) may change the schedules or the clock. The
// loop ends once the clock reaches the end.
class SchedulerLoop : public ::testing::Test {
protected:
    // Half a minute before a full minute: in steps of 500 ms the loop lands exactly on
    // 10:08:00.000, so expected times have no fraction.
    TFakeClock Clock{At(2024, 5, 15, 10, 7, 30)};
    TScheduler Scheduler;
    // In the order of firing. The time is what the clock showed when the handler ran, not the
    // moment the schedule was due; the two differ when a run comes late, as in the stall test.
    std::vector<std::pair<std::string, std::string>> Fired; // name, time

    void SetUp() override
    {
        Scheduler.OnStartTask = [this](TSchedulerTask& s) { Fired.emplace_back(s.Name, DateTimeText(Clock.Now())); };
    }

    void RunUntil(TDateTime end, int stepMs, std::function<void()> atPause = nullptr)
    {
        // The order matters. The test's step comes first, so it can set the clock before the end
        // is checked: a test starting at 10:07:30 may end at 09:31 if its first pause moves the
        // clock back. The check follows the advance, so no pass is made at the end time itself.
        // The references to end and atPause hold because Run returns before this method does.
        Clock.OnPause = [&, stepMs](int) {
            if (atPause) atPause();
            Clock.Advance(stepMs);
            if (Clock.Now() >= end) Scheduler.Terminate();
        };
        Scheduler.Run();
    }

    std::vector<std::string> FiredTimes(const std::string& name) const
    {
        std::vector<std::string> times;
        for (const auto& [n, t] : Fired)
            if (n == name) times.push_back(t);
        return times;
    }
};

TEST_F(SchedulerLoop, MinuteTaskFiresAtEveryMinuteFromTheNextOne)
{
    auto task = MinuteTask("every minute");
    Scheduler.AddSchedule(task.get());
    // AddSchedule computes NextRun at once, before the loop runs. The minute already begun does
    // not count, so 10:07:30 gives 10:08:00.
    EXPECT_EQ(DateTimeText(Scheduler.NextRunOf(*task)), "2024-05-15 10:08:00.000");
    RunUntil(At(2024, 5, 15, 10, 11, 10), 500);
    EXPECT_EQ(FiredTimes("every minute"), (std::vector<std::string>{"2024-05-15 10:08:00.000", "2024-05-15 10:09:00.000",
                                                                     "2024-05-15 10:10:00.000", "2024-05-15 10:11:00.000"}));
    EXPECT_FALSE(Scheduler.Running());
}

TEST_F(SchedulerLoop, ClockSetBackRecomputesFromTheNewTime)
{
    auto daily = MinuteTask("daily");
    daily->RepeatPeriod = rpDay;
    // Day zero of TDateTime is 30 December 1899, so this is a bare time of day.
    daily->ExecuteTime = At(1899, 12, 30, 9, 30, 0);
    Scheduler.AddSchedule(daily.get());
    // At 10:07:30 the run of 09:30 has passed, so the next one is tomorrow. Once the clock is back
    // at 09:07:30 it must move to today again, or today's run would be lost.
    EXPECT_EQ(DateTimeText(daily->NextRun), "2024-05-16 09:30:00.000");
    bool movedBack = false;
    RunUntil(At(2024, 5, 15, 9, 31, 0), 500, [&] {
        if (!movedBack) {
            movedBack = true;
            Clock.Set(At(2024, 5, 15, 9, 7, 30)); // an hour back
        }
    });
    EXPECT_EQ(FiredTimes("daily"), std::vector<std::string>{"2024-05-15 09:30:00.000"});
    EXPECT_EQ(DateTimeText(daily->NextRun), "2024-05-16 09:30:00.000");
}

TEST_F(SchedulerLoop, ClockSetBackNeverRunsAMomentAgain)
{
    // Every minute, daily at 10:08:30, and once at 10:09:00; the clock goes back twenty minutes
    // after all of them ran, and runs on: no moment runs a second time, and every minute runs
    // again once time has passed the last minute run.
    auto minute = MinuteTask("minute");
    auto daily = MinuteTask("daily");
    daily->RepeatPeriod = rpDay;
    daily->ExecuteTime = At(1899, 12, 30, 10, 8, 30);
    auto once = MinuteTask("once");
    once->TaskType = ttRunOnce;
    once->RunOnceDate = At(2024, 5, 15, 10, 9, 0);
    for (auto* s : {minute.get(), daily.get(), once.get()}) Scheduler.AddSchedule(s);
    bool movedBack = false;
    RunUntil(At(2024, 5, 15, 10, 11, 10), 500, [&] {
        // By now the minute task has fired at 10:08 and 10:09, the daily one at 10:08:30 and the
        // single one at 10:09:00. From 09:49:30 the clock passes these moments a second time, yet
        // the expected lists hold them once. The minute task goes on with 10:10:00, the first
        // moment after its last run.
        if (!movedBack && Clock.Now() >= At(2024, 5, 15, 10, 9, 30)) {
            movedBack = true;
            Clock.Set(At(2024, 5, 15, 9, 49, 30));
        }
    });
    EXPECT_EQ(FiredTimes("daily"), std::vector<std::string>{"2024-05-15 10:08:30.000"});
    EXPECT_EQ(FiredTimes("once"), std::vector<std::string>{"2024-05-15 10:09:00.000"});
    EXPECT_EQ(FiredTimes("minute"), (std::vector<std::string>{"2024-05-15 10:08:00.000", "2024-05-15 10:09:00.000",
                                                               "2024-05-15 10:10:00.000", "2024-05-15 10:11:00.000"}));
    // Today's run still counts after the step back, so the next one stays on the following day.
    EXPECT_EQ(DateTimeText(daily->NextRun), "2024-05-16 10:08:30.000");
}

TEST_F(SchedulerLoop, JumpOverTheThresholdSkipsTheMissedRuns)
{
    auto late = MinuteTask("late");
    Scheduler.AddSchedule(late.get());
    int passes = 0;
    RunUntil(At(2024, 5, 15, 10, 18, 1), 500, [&] {
        // The first pause ends at 10:07:30.500, this one at 10:17:31.000. The ten runs from 10:08
        // to 10:17 are dropped, and the schedule goes on with 10:18:00, the first moment still
        // ahead.
        if (++passes == 2) Clock.Advance(10 * 60 * 1000); // the computer slept ten minutes
    });
    EXPECT_EQ(FiredTimes("late"), std::vector<std::string>{"2024-05-15 10:18:00.000"});
}

TEST_F(SchedulerLoop, StallBelowTheThresholdCatchesUpOncePerPass)
{
    auto task = MinuteTask("stalled");
    Scheduler.AddSchedule(task.get());
    int passes = 0;
    RunUntil(At(2024, 5, 15, 10, 7, 32), 500, [&] {
        // This works because the loop uses the very object passed to AddSchedule. The runs of
        // 10:05, 10:06 and 10:07 are owed; the passes at 10:07:30.500, 10:07:31.000 and
        // 10:07:31.500 make one each and move NextRun on by a minute, until 10:08:00 lies ahead.
        if (++passes == 1) task->NextRun = At(2024, 5, 15, 10, 5, 0); // three runs behind
    });
    EXPECT_EQ(FiredTimes("stalled"), (std::vector<std::string>{"2024-05-15 10:07:30.500", "2024-05-15 10:07:31.000",
                                                                "2024-05-15 10:07:31.500"}));
    EXPECT_EQ(DateTimeText(task->NextRun), "2024-05-15 10:08:00.000");
}

TEST_F(SchedulerLoop, DisabledScheduleNeverFiresUntilEnabledByUpdate)
{
    auto off = MinuteTask("off");
    off->Disabled = true;
    Scheduler.AddSchedule(off.get());
    // The same name on purpose: UpdateSchedule finds the schedule to change by its name. Both
    // objects are declared before the loop starts and so outlive it.
    auto on = MinuteTask("off");
    bool enabled = false;
    RunUntil(At(2024, 5, 15, 10, 12, 10), 500, [&] {
        if (!enabled && Clock.Now() >= At(2024, 5, 15, 10, 10, 15)) {
            enabled = true;
            Scheduler.UpdateSchedule(on.get());
        }
    });
    // Enabled at 10:10:15, the schedule starts with the next full minute. The minutes that passed
    // while it was disabled are not made up.
    EXPECT_EQ(FiredTimes("off"), (std::vector<std::string>{"2024-05-15 10:11:00.000", "2024-05-15 10:12:00.000"}));
    EXPECT_EQ(Scheduler.Count(), 1);
}

TEST_F(SchedulerLoop, FinishedAndRunOnceSchedules)
{
    auto finished = MinuteTask("finished");
    finished->FinishByDate = true;
    // The finish date cuts off by time, not by whole days: 10:09:00 still runs, 10:10:00 does not.
    finished->FinishDate = At(2024, 5, 15, 10, 9, 30);
    Scheduler.AddSchedule(finished.get());
    auto once = MinuteTask("once");
    once->TaskType = ttRunOnce;
    once->RunOnceDate = At(2024, 5, 15, 10, 8, 45);
    Scheduler.AddSchedule(once.get());
    auto missed = MinuteTask("missed");
    missed->TaskType = ttRunOnce;
    // Already past when the schedule is added, so the run is not made up.
    missed->RunOnceDate = At(2024, 5, 15, 10, 0, 0);
    Scheduler.AddSchedule(missed.get());
    RunUntil(At(2024, 5, 15, 10, 12, 0), 500);
    EXPECT_EQ(FiredTimes("finished"), (std::vector<std::string>{"2024-05-15 10:08:00.000", "2024-05-15 10:09:00.000"}));
    EXPECT_EQ(FiredTimes("once"), std::vector<std::string>{"2024-05-15 10:08:45.000"});
    EXPECT_TRUE(FiredTimes("missed").empty());
}

TEST_F(SchedulerLoop, ScheduleThatCannotBeComputedIsNeverDue)
{
    // An interval of zero, a week without days and a second of 75 give no moment to run at. The
    // good schedule beside them shows that they neither stop the loop nor hold up the others.
    auto noInterval = MinuteTask("no interval");
    noInterval->RepeatInterval = 0;
    auto noDays = MinuteTask("no days");
    noDays->RepeatPeriod = rpWeek;
    noDays->WeekDays = {};
    auto badSecond = MinuteTask("bad second");
    badSecond->StartAtSecond = 75;
    auto good = MinuteTask("good");
    for (auto* s : {noInterval.get(), noDays.get(), badSecond.get(), good.get()}) Scheduler.AddSchedule(s);
    int passes = 0;
    RunUntil(At(2024, 5, 15, 10, 9, 30), 500, [&] { ++passes; });
    // From 10:07:30 to 10:09:30 are 120 seconds, with two pauses a second.
    EXPECT_EQ(passes, 240); // the loop went on pass after pass
    EXPECT_EQ(Fired.size(), 2u);
    EXPECT_EQ(FiredTimes("good").size(), 2u);
    EXPECT_EQ(noInterval->NextRun, TaskNeverDate);
}

// Europe/Berlin in 2026: UTC+1 until 29 March 01:00 UTC, UTC+2 until 25 October 01:00 UTC, then
// UTC+1 again. Time moves in UTC by the step at every pause; the wall clock follows the zone.
class TBerlinClock : public TSchedulerClock {
public:
    // Puts itself in place as the scheduler's clock, and the destructor takes it out again, so the
    // lives of two such clocks must not overlap. Declare it after its scheduler: it keeps a
    // reference, and destruction in reverse order then ends the clock first.
    TBerlinClock(TDateTime utcStart, TDateTime utcEnd, TScheduler& scheduler)
        : FUtc(DateTimeToMilliseconds(utcStart)), FEnd(DateTimeToMilliseconds(utcEnd)), FScheduler(scheduler)
    {
        SetSchedulerClock(this);
    }
    ~TBerlinClock() override { SetSchedulerClock(nullptr); }
    TDateTime Now() override
    {
        std::int64_t offset = 0;
        return NowWithOffset(offset);
    }
    TDateTime NowWithOffset(std::int64_t& utcOffsetMs) override
    {
        // The changes are given in UTC, where both are a single moment; local time skips an hour
        // at one and repeats an hour at the other.
        static const std::int64_t summer = DateTimeToMilliseconds(At(2026, 3, 29, 1));
        static const std::int64_t winter = DateTimeToMilliseconds(At(2026, 10, 25, 1));
        // At 00:59:59 UTC on 29 March this gives 01:59:59, and a second later 03:00:00.
        utcOffsetMs = (FUtc >= summer && FUtc < winter ? 2 : 1) * 3600000;
        return MillisecondsToDateTime(FUtc + utcOffsetMs);
    }
    // Ignores the length asked for and moves one second of UTC, so time runs evenly through both
    // changes.
    void Pause(int) override
    {
        FUtc += 1000;
        if (FUtc >= FEnd) FScheduler.Terminate();
    }

private:
    std::int64_t FUtc, FEnd;
    TScheduler& FScheduler;
};

TEST(SchedulerDaylightSaving, TimeInTheSkippedHourRunsAfterTheGapAndTimeInTheRepeatedHourRunsOnce)
{
    struct TCase {
        TDateTime UtcStart, UtcEnd, Day;
        std::vector<std::string> Expected;
    };
    // In local time the first case runs from 23:00 to 04:00 and the second from 00:00 to 04:00,
    // the repeated hour included.
    const TCase cases[] = {
        // 02:00 CET becomes 03:00 CEST: 02:30 does not exist that night.
        {At(2026, 3, 28, 22), At(2026, 3, 29, 2), At(2026, 3, 29), {"2026-03-29 03:00:00.000"}},
        // 03:00 CEST becomes 02:00 CET: 02:30 comes twice that night.
        {At(2026, 10, 24, 22), At(2026, 10, 25, 3), At(2026, 10, 25), {"2026-10-25 02:30:00.000"}},
    };
    for (const auto& c : cases) {
        TScheduler scheduler;
        TBerlinClock clock(c.UtcStart, c.UtcEnd, scheduler);
        std::map<std::string, std::vector<std::string>> fired;
        scheduler.OnStartTask = [&](TSchedulerTask& s) { fired[s.Name].push_back(DateTimeText(clock.Now())); };
        auto daily = MinuteTask("daily");
        daily->RepeatPeriod = rpDay;
        daily->ExecuteTime = At(1899, 12, 30, 2, 30, 0);
        auto once = MinuteTask("once");
        once->TaskType = ttRunOnce;
        // Taking day zero away leaves the bare 02:30, which is added to the day of the change.
        once->RunOnceDate = c.Day + (At(1899, 12, 30, 2, 30, 0) - At(1899, 12, 30));
        scheduler.AddSchedule(daily.get());
        scheduler.AddSchedule(once.get());
        scheduler.Run();
        EXPECT_EQ(fired["daily"], c.Expected) << DateTimeText(c.Day);
        EXPECT_EQ(fired["once"], c.Expected) << DateTimeText(c.Day);
        // The delay to 03:00 in spring holds for that night alone; the next run is planned for
        // 02:30 again.
        EXPECT_EQ(DateTimeText(daily->NextRun), DateTimeText(c.Day + 1 + (At(1899, 12, 30, 2, 30, 0) - At(1899, 12, 30))));
    }
}

TEST(SchedulerDaylightSaving, HourlyAndMinutelyRepeatsRunRightAfterTheSkippedHourAndOnceInTheRepeatedOne)
{
    struct TCase {
        TDateTime UtcStart, UtcEnd;
        std::vector<std::string> Hourly;
        std::size_t Minutely; // runs of every minute: one for each minute that passed after the first
        std::string MinutelyAfterChange;
    };
    const TCase cases[] = {
        // 02:00 CET becomes 03:00 CEST: the run of 02:30 comes at 03:00, then 03:30 as every hour
        // (the first run is in the hour after the start, 23:00).
        {At(2026, 3, 28, 22), At(2026, 3, 29, 2),
         {"2026-03-29 00:30:00.000", "2026-03-29 01:30:00.000", "2026-03-29 03:00:00.000", "2026-03-29 03:30:00.000"},
         239, "2026-03-29 03:00:00.000"},
        // 03:00 CEST becomes 02:00 CET: the repeated hour's 02:30 runs once; every minute goes on,
        // the minute of the change included.
        {At(2026, 10, 24, 22), At(2026, 10, 25, 3),
         {"2026-10-25 01:30:00.000", "2026-10-25 02:30:00.000", "2026-10-25 03:30:00.000"},
         299, "2026-10-25 02:01:00.000"},
    };
    // The spring case spans 240 minutes and the autumn case 300. The first minute run comes a
    // minute after the start, and no pass is made at the end time, which leaves 239 and 299. So
    // the minute task also runs through the repeated hour, while the hourly one runs there once.
    // Autumn starts at 00:00, so its hourly list begins at 01:30.
    for (const auto& c : cases) {
        TScheduler scheduler;
        TBerlinClock clock(c.UtcStart, c.UtcEnd, scheduler);
        std::map<std::string, std::vector<std::string>> fired;
        scheduler.OnStartTask = [&](TSchedulerTask& s) { fired[s.Name].push_back(DateTimeText(clock.Now())); };
        auto hourly = MinuteTask("hourly");
        hourly->RepeatPeriod = rpHour;
        hourly->StartAtMinute = 30;
        auto minutely = MinuteTask("minutely");
        scheduler.AddSchedule(hourly.get());
        scheduler.AddSchedule(minutely.get());
        scheduler.Run();
        EXPECT_EQ(fired["hourly"], c.Hourly) << DateTimeText(c.UtcStart);
        EXPECT_EQ(fired["minutely"].size(), c.Minutely) << DateTimeText(c.UtcStart);
        EXPECT_NE(std::find(fired["minutely"].begin(), fired["minutely"].end(), c.MinutelyAfterChange),
                  fired["minutely"].end())
            << DateTimeText(c.UtcStart);
    }
}

TEST(Scheduler, UnknownNamesRaiseAndLeaveTheListAlone)
{
    TFakeClock clock(At(2024, 5, 15, 10, 7, 30));
    TScheduler scheduler;
    auto a = MinuteTask("Backup");
    scheduler.AddSchedule(a.get());
    try {
        scheduler.DeleteSchedule("x");
        FAIL() << "no error";
    } catch (const ESchedulerError& e) {
        EXPECT_STREQ(e.what(), "Unable to find 'x' task!");
    }
    auto other = MinuteTask("backup");
    EXPECT_THROW(scheduler.UpdateSchedule(other.get()), ESchedulerError);
    // Neither failed call has changed the list. Names compare with their case, so "backup" is not
    // found.
    EXPECT_EQ(scheduler.Count(), 1);
    EXPECT_EQ(scheduler.IndexOf("Backup"), 0);
    EXPECT_EQ(scheduler.IndexOf("backup"), -1);
    scheduler.DeleteSchedule("Backup");
    EXPECT_EQ(scheduler.Count(), 0);
}

TEST(SchedulerThread, RunsTheLoopUntilTerminated)
{
    TFakeClock clock(At(2024, 5, 15, 10, 7, 59));
    TScheduler scheduler;
    auto task = MinuteTask("threaded");
    scheduler.AddSchedule(task.get());
    // Atomic because the handlers write the counters on the scheduler's thread and the test reads
    // them on its own.
    std::atomic<int> fired{0};
    std::atomic<int> passes{0};
    scheduler.OnStartTask = [&](TSchedulerTask&) { ++fired; };
    clock.OnPause = [&](int) {
        clock.Advance(250);
        // Twenty steps of 250 ms lead from 10:07:59 to 10:08:04, which takes in the one run at
        // 10:08:00.
        if (++passes >= 20) scheduler.Terminate();
    };
    TSchedulerThread thread(scheduler);
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(passes.load(), 20);
    EXPECT_EQ(fired.load(), 1);
    EXPECT_FALSE(scheduler.Running());
    EXPECT_EQ(thread.FatalError(), "");
    // It can run again on a new thread.
    TSchedulerThread again(scheduler);
    again.Start();
    again.WaitFor();
    // The counter still stood at 20, so the first pause of the second run makes it 21 and
    // terminates. Reaching that pause shows that the earlier request to terminate does not carry
    // over.
    EXPECT_EQ(passes.load(), 21);
}

TEST(SchedulerThread, ErrorOfTheHandlerEndsTheLoopWithoutEndingTheProcess)
{
    TFakeClock clock(At(2024, 5, 15, 10, 7, 59));
    TScheduler scheduler;
    auto task = MinuteTask("throws");
    scheduler.AddSchedule(task.get());
    scheduler.OnStartTask = [](TSchedulerTask&) { throw Exception("handler failed"); };
    // Nothing here calls Terminate: the exception at 10:08:00, two pauses in, has to end the loop,
    // or WaitFor would not return.
    clock.OnPause = [&](int) { clock.Advance(500); };
    TSchedulerThread thread(scheduler);
    thread.Start();
    thread.WaitFor();
    // The text of the exception is kept for the caller. In C++ an exception that leaves a thread's
    // function ends the whole process.
    EXPECT_EQ(thread.FatalError(), "handler failed");
    EXPECT_FALSE(scheduler.Running());
}

} // namespace
} // namespace orvex
