/*
 * Checks how TSchedulerTask works out NextRun, with one table of cases run by a single loop.
 * CalculateNextRun finds the first due moment from a given time and the calendar; AdvanceNextRun
 * steps from the NextRun already stored. For a case the loop builds a fresh task, lets Setup fill
 * it in, calls one of the two methods and compares NextRun with the expected moment, or with
 * TaskNeverDate when no run is due.
 */
#include "scheduler/service/TaskModel.h"
#include "FakeClock.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvex {
namespace {

using testing::DateTimeText;

using testing::At;

// 1899-12-30 is day zero of TDateTime, so the value is just the fraction of a day: 12:00 gives
// 0.5.
TDateTime TimeOfDay(int hour, int minute, int second = 0) { return EncodeDateTime(1899, 12, 30, hour, minute, second); }

// 2024-05-15 10:07:30, a Wednesday (a function: the calendar helpers are not ready for
// namespace-scope initialisation).
TDateTime Now() { return At(2024, 5, 15, 10, 7, 30); }

struct TNextRunCase {
    const char* What;
    // Runs after the loop has set StartDate, so a case can replace that date. An Advance case must
    // also set NextRun here, as the step starts from it.
    std::function<void(TSchedulerTask&)> Setup;
    TDateTime Expected;
    // Zero doubles as "not given", so day zero itself cannot be used as a moment.
    TDateTime When = 0;         // CalculateNextRun at this moment (0: Now) ...
    bool Advance = false;       // ... or AdvanceNextRun from the NextRun that Setup gives
};

// Minutes are counted in multiples of the interval from the start of the hour, and the current
// minute is never taken. At 10:07:30 with interval 5 and second 20 the run is 10:10:20. At 10:58
// with interval 7 the next multiple is 63, which carries to 11:03.
void Minute(TSchedulerTask& s, int interval, int second)
{
    s.RepeatPeriod = rpMinute;
    s.RepeatInterval = interval;
    s.StartAtSecond = second;
}

// Hours work the same way from midnight. Interval 5 at 22:30 gives hour 25, so 01:00 the next day.
// With interval 1 and minute 45 at 10:07 the run is 11:45, although 10:45 is still ahead.
void Hour(TSchedulerTask& s, int interval, int minute)
{
    s.RepeatPeriod = rpHour;
    s.RepeatInterval = interval;
    s.StartAtMinute = minute;
}

// Leaves RepeatInterval at the task's default; the case with a two-week interval sets it
// afterwards. Unlike minutes and hours, a weekly time equal to the given moment counts as due.
void Week(TSchedulerTask& s, TSchedulerTaskWeekDays days, TDateTime time)
{
    s.RepeatPeriod = rpWeek;
    s.WeekDays = days;
    s.ExecuteTime = time;
}

// The two methods differ most for weeks. From Wednesday 15 May, calculating with Monday and Friday
// finds Friday the 17th. Advancing from Monday the 13th with Monday and Wednesday adds a whole
// week and gives Monday the 20th, passing over Wednesday the 15th.
TEST(NextRun, FollowsTheCalendarAndStepsFromThePreviousRun)
{
    // A start date ahead takes the place of the given moment: from 1 June 00:00 a minute task
    // first runs at 00:01, since the current minute is skipped there too. Monthly tasks are
    // calculated to day 1 but advance from the day they have, shortened to fit: 31 January becomes
    // 29 February in 2024. An interval below 1, a second or minute out of range, or an empty set
    // of weekdays yields TaskNeverDate instead of an exception or an endless search.
    const TNextRunCase cases[] = {
        {"minute, second 0", [](auto& s) { Minute(s, 1, 0); }, At(2024, 5, 15, 10, 8, 0)},
        {"minute, interval 5, second 20", [](auto& s) { Minute(s, 5, 20); }, At(2024, 5, 15, 10, 10, 20)},
        {"minute, interval 5, never the current minute", [](auto& s) { Minute(s, 5, 0); }, At(2024, 5, 15, 10, 10, 0),
         At(2024, 5, 15, 10, 5, 0)},
        {"minute, interval 7, carries into the next hour", [](auto& s) { Minute(s, 7, 0); },
         At(2024, 5, 15, 11, 3, 0), At(2024, 5, 15, 10, 58, 0)},
        {"hour, minute 45, never the current hour", [](auto& s) { Hour(s, 1, 45); }, At(2024, 5, 15, 11, 45, 0)},
        {"hour, interval 4", [](auto& s) { Hour(s, 4, 0); }, At(2024, 5, 15, 12, 0, 0)},
        {"hour, interval 5, carries into the next day", [](auto& s) { Hour(s, 5, 0); }, At(2024, 5, 16, 1, 0, 0),
         At(2024, 5, 15, 22, 30, 0)},
        {"day, later today", [](auto& s) { s.RepeatPeriod = rpDay; s.ExecuteTime = TimeOfDay(12, 0); },
         At(2024, 5, 15, 12, 0, 0)},
        {"day, passed today", [](auto& s) { s.RepeatPeriod = rpDay; s.ExecuteTime = TimeOfDay(9, 0); },
         At(2024, 5, 16, 9, 0, 0)},
        {"day, the date of ExecuteTime does not count",
         [](auto& s) { s.RepeatPeriod = rpDay; s.ExecuteTime = At(2020, 1, 1, 12, 0, 0); }, At(2024, 5, 15, 12, 0, 0)},
        {"week, Monday and Friday", [](auto& s) { Week(s, {wdMonday, wdFriday}, TimeOfDay(9, 0)); },
         At(2024, 5, 17, 9, 0, 0)},
        {"week, Monday only", [](auto& s) { Week(s, {wdMonday}, TimeOfDay(9, 0)); }, At(2024, 5, 20, 9, 0, 0)},
        {"week, Wednesday at this very moment is due",
         [](auto& s) { Week(s, {wdWednesday}, TimeOfDay(10, 7, 30)); }, At(2024, 5, 15, 10, 7, 30)},
        {"week, Sunday", [](auto& s) { Week(s, {wdSunday}, TimeOfDay(9, 0)); }, At(2024, 5, 19, 9, 0, 0)},
        {"month, day 1 of the next month", [](auto& s) { s.RepeatPeriod = rpMonth; s.ExecuteTime = TimeOfDay(8, 0); },
         At(2024, 6, 1, 8, 0, 0)},
        {"month, across the year end", [](auto& s) { s.RepeatPeriod = rpMonth; s.ExecuteTime = TimeOfDay(8, 0); },
         At(2025, 1, 1, 8, 0, 0), At(2024, 12, 15, 10, 0, 0)},
        {"run once, passed", [](auto& s) { s.TaskType = ttRunOnce; s.RunOnceDate = At(2024, 5, 15, 10, 0, 0); },
         TaskNeverDate},
        {"run once, now counts as due", [](auto& s) { s.TaskType = ttRunOnce; s.RunOnceDate = Now(); },
         Now()},
        {"run once, ahead", [](auto& s) { s.TaskType = ttRunOnce; s.RunOnceDate = At(2024, 7, 1, 6, 0, 0); },
         At(2024, 7, 1, 6, 0, 0)},
        {"start date ahead, minute", [](auto& s) { Minute(s, 1, 0); s.StartDate = At(2024, 6, 1); },
         At(2024, 6, 1, 0, 1, 0)},
        {"start date ahead, minute at second 15", [](auto& s) { Minute(s, 1, 15); s.StartDate = At(2024, 6, 1); },
         At(2024, 6, 1, 0, 1, 15)},
        {"start date ahead, day", [](auto& s) { s.RepeatPeriod = rpDay; s.ExecuteTime = TimeOfDay(9, 0); s.StartDate = At(2024, 6, 1); },
         At(2024, 6, 1, 9, 0, 0)},
        {"no interval: never due", [](auto& s) { Minute(s, 0, 0); }, TaskNeverDate},
        {"negative hourly interval: never due", [](auto& s) { Hour(s, -3, 0); }, TaskNeverDate},
        {"second 60: never due", [](auto& s) { Minute(s, 1, 60); }, TaskNeverDate},
        {"minute -1: never due", [](auto& s) { Hour(s, 1, -1); }, TaskNeverDate},
        {"week without days: never due", [](auto& s) { Week(s, {}, TimeOfDay(9, 0)); }, TaskNeverDate},

        {"advance week, Monday and Wednesday: next Monday",
         [](auto& s) { Week(s, {wdMonday, wdWednesday}, TimeOfDay(9, 0)); s.NextRun = At(2024, 5, 13, 9, 0, 0); },
         At(2024, 5, 20, 9, 0, 0), 0, true},
        {"advance week, interval 2, Friday",
         [](auto& s) { Week(s, {wdFriday}, TimeOfDay(9, 0)); s.RepeatInterval = 2; s.NextRun = At(2024, 5, 17, 9, 0, 0); },
         At(2024, 5, 31, 9, 0, 0), 0, true},
        {"advance month, interval 3",
         [](auto& s) { s.RepeatPeriod = rpMonth; s.RepeatInterval = 3; s.NextRun = At(2024, 6, 1, 8, 0, 0); },
         At(2024, 9, 1, 8, 0, 0), 0, true},
        {"advance month, day clamped to February",
         [](auto& s) { s.RepeatPeriod = rpMonth; s.NextRun = At(2024, 1, 31, 8, 0, 0); }, At(2024, 2, 29, 8, 0, 0), 0,
         true},
        {"advance minute, interval 15, whatever the time",
         [](auto& s) { Minute(s, 15, 0); s.NextRun = At(2024, 5, 15, 10, 0, 0); }, At(2024, 5, 15, 10, 15, 0), 0, true},
        {"advance hour, interval 2",
         [](auto& s) { Hour(s, 2, 30); s.NextRun = At(2024, 5, 15, 23, 30, 0); }, At(2024, 5, 16, 1, 30, 0), 0, true},
        {"advance day, interval 3",
         [](auto& s) { s.RepeatPeriod = rpDay; s.RepeatInterval = 3; s.NextRun = At(2024, 5, 30, 9, 0, 0); },
         At(2024, 6, 2, 9, 0, 0), 0, true},
        {"advance run once: no further run",
         [](auto& s) { s.TaskType = ttRunOnce; s.NextRun = At(2024, 5, 15, 10, 0, 0); }, TaskNeverDate, 0, true},
        {"advance week without days: never due",
         [](auto& s) { Week(s, {}, TimeOfDay(9, 0)); s.NextRun = At(2024, 5, 13, 9, 0, 0); }, TaskNeverDate, 0, true},
        {"advance with no interval: never due",
         [](auto& s) { Minute(s, 0, 0); s.NextRun = At(2024, 5, 13, 9, 0, 0); }, TaskNeverDate, 0, true},
    };
    // Keeps the scheduler's clock at Now() for the whole table, so no result depends on when the
    // test runs.
    testing::TFakeClock clock(Now());
    for (const TNextRunCase& c : cases) {
        SCOPED_TRACE(c.What);
        TSchedulerTask s;
        // Well before the moments in the table, so it holds no run back unless Setup moves it
        // ahead.
        s.StartDate = At(2024, 1, 1);
        c.Setup(s);
        // Takes no moment: 10:00 plus 15 minutes gives 10:15 even though the clock shows 10:07:30,
        // and a result in the past would be kept as well.
        if (c.Advance) s.AdvanceNextRun();
        else s.CalculateNextRun(c.When != 0 ? c.When : Now());
        // Real dates are compared as text to the millisecond, which makes a failure readable. The
        // unbraced if and else work because the gtest macros are built to stand before an else.
        if (c.Expected == TaskNeverDate) EXPECT_EQ(s.NextRun, TaskNeverDate) << DateTimeText(s.NextRun);
        else EXPECT_EQ(DateTimeText(s.NextRun), DateTimeText(c.Expected));
    }
}

} // namespace
} // namespace orvex
