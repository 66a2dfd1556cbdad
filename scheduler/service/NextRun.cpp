// Next-run computation of a schedule: CalculateNextRun aligns to the calendar from a moment,
// AdvanceNextRun steps on from the previous next run.
#include "scheduler/service/SchedulerClock.h"
#include "scheduler/service/TaskModel.h"

#include <algorithm>

namespace orvex {

namespace {

// The constants are 64-bit so that a product with an int interval is computed in 64 bits: 25 days
// are 2,160,000,000 ms, more than a 32-bit int holds.
constexpr std::int64_t MsPerSecond = 1000;
constexpr std::int64_t MsPerMinute = 60 * MsPerSecond;
constexpr std::int64_t MsPerHour = 60 * MsPerMinute;
constexpr std::int64_t MsPerDay = 24 * MsPerHour;

// Floor division, so days before 1899-12-30 split the same way as later ones.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A moment as a day number and milliseconds into that day.
struct TMoment {
    std::int64_t Day = 0;
    std::int64_t Ms = 0; // 0 .. MsPerDay - 1

    // Splits in whole milliseconds, so later comparisons are exact. One millisecond before day 0
    // becomes Day -1, Ms 86399999, never a negative Ms.
    explicit TMoment(TDateTime value)
    {
        std::int64_t all = DateTimeToMilliseconds(value);
        Day = FloorDiv(all, MsPerDay);
        Ms = all - Day * MsPerDay;
    }
    // Stores both parts as given, without carrying: ms must already lie within the day. Sums that
    // may cross midnight go through Plus.
    TMoment(std::int64_t day, std::int64_t ms) : Day(day), Ms(ms) {}

    TDateTime Value() const { return MillisecondsToDateTime(Day * MsPerDay + Ms); }
    // Joins and splits again, so an overflow carries into the day: 23:50 plus 20 minutes is 00:10
    // of the next day.
    TMoment Plus(std::int64_t ms) const { return TMoment(MillisecondsToDateTime(Day * MsPerDay + Ms + ms)); }
    int Hour() const { return static_cast<int>(Ms / MsPerHour); }
    int Minute() const { return static_cast<int>(Ms / MsPerMinute % 60); }
    // Monday 0 .. Sunday 6; day 0 (1899-12-30) was a Saturday.
    int WeekDay() const { return static_cast<int>(((Day + 5) % 7 + 7) % 7); }
};

bool operator<(const TMoment& a, const TMoment& b) { return a.Day < b.Day || (a.Day == b.Day && a.Ms < b.Ms); }

std::int64_t TimeOfDay(TDateTime value) { return TMoment(value).Ms; }

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// The same day of the month n months later, clamped to the month's last day, time kept.
TMoment PlusMonths(const TMoment& t, int n)
{
    TTimestamp date = TTimestamp::FromDateTime(static_cast<double>(t.Day));
    // Months are counted from year 0 so that a year change needs no special case: November 2023
    // plus 3 is 24289, which splits into year 2024 and month 2.
    std::int64_t month0 = static_cast<std::int64_t>(date.year) * 12 + (date.month - 1) + n;
    // Past the last representable year the schedule has no further run anyway.
    int year = static_cast<int>(std::min<std::int64_t>(FloorDiv(month0, 12), 10000));
    // With the year capped, the remainder could be far above 11 and index past the table in
    // DaysInMonth, so the month is fixed.
    int month = year == 10000 ? 1 : static_cast<int>(month0 - static_cast<std::int64_t>(year) * 12) + 1;
    int day = std::min(date.day, DaysInMonth(year, month));
    return TMoment(TMoment(EncodeDateTime(year, month, day)).Day, t.Ms);
}

TMoment StartOfMonth(const TMoment& t)
{
    TTimestamp date = TTimestamp::FromDateTime(static_cast<double>(t.Day));
    return TMoment(TMoment(EncodeDateTime(date.year, date.month, 1)).Day, 0);
}

} // namespace

// Computes from the calendar alone and ignores the previous NextRun, so it suits a new schedule or
// a clock that jumped.
void TSchedulerTask::CalculateNextRun(TDateTime now)
{
    if (TaskType == ttRunOnce) {
        // A moment equal to RunOnceDate still counts as due.
        NextRun = now > RunOnceDate ? TaskNeverDate : RunOnceDate;
        return;
    }
    // A schedule that cannot be computed is never due (no division by zero, no endless search).
    if (!IsValid()) {
        NextRun = TaskNeverDate;
        return;
    }
    const TMoment x(StartDate > now ? StartDate : now);
    const std::int64_t executeTime = TimeOfDay(ExecuteTime);
    switch (RepeatPeriod) {
    case rpMinute: {
        int m = x.Minute();
        // k is 1 to RepeatInterval, so the result is always in a later minute: at 10:07 with
        // interval 15, k is 8 and gives 10:15; at 10:15 it is 15 and gives 10:30.
        int k = RepeatInterval == 1 ? 1 : RepeatInterval - m % RepeatInterval;
        TMoment base(x.Day, x.Hour() * MsPerHour + m * MsPerMinute + StartAtSecond * MsPerSecond);
        NextRun = base.Plus(k * MsPerMinute).Value();
        break;
    }
    case rpHour: {
        int h = x.Hour();
        int k = RepeatInterval == 1 ? 1 : RepeatInterval - h % RepeatInterval;
        TMoment base(x.Day, h * MsPerHour + StartAtMinute * MsPerMinute);
        // Plus carries past midnight: at 22:00 with interval 5, k is 3 and the run falls in hour 1
        // of the next day.
        NextRun = base.Plus(k * MsPerHour).Value();
        break;
    }
    case rpDay: {
        TMoment t(x.Day, executeTime);
        // RepeatInterval plays no part here; it counts only from AdvanceNextRun on.
        NextRun = (t < x ? t.Plus(MsPerDay) : t).Value();
        break;
    }
    case rpWeek: {
        // Starts at Monday of x's week, so d and t's weekday stay in step. On Wednesday 12:00,
        // with Monday and Wednesday chosen at 09:00, both are past and the walk ends on next
        // Monday.
        TMoment t(x.Day - x.WeekDay(), executeTime);
        int d = 0; // Monday
        while (t < x || !WeekDays.Contains(static_cast<TSchedulerTaskWeekDay>(d))) {
            d = (d + 1) % 7;
            t = TMoment(t.Day + 1, t.Ms);
        }
        NextRun = t.Value();
        break;
    }
    case rpMonth: {
        TMoment start = StartOfMonth(x);
        TMoment t(start.Day, executeTime);
        // Monthly runs fall on the first of the month; once that moment has passed, the next
        // month's first is taken.
        NextRun = (t < x ? PlusMonths(t, 1) : t).Value();
        break;
    }
    default:
        NextRun = TaskNeverDate;
        break;
    }
}

// Steps from NextRun, not from the current time, so a late start does not shift the rhythm. The
// result can still lie in the past; a caller catching up repeats the call.
void TSchedulerTask::AdvanceNextRun()
{
    if (TaskType == ttRunOnce || !IsValid()) {
        NextRun = TaskNeverDate;
        return;
    }
    const TMoment next(NextRun);
    const std::int64_t interval = RepeatInterval;
    switch (RepeatPeriod) {
    case rpMinute: NextRun = next.Plus(interval * MsPerMinute).Value(); break;
    case rpHour: NextRun = next.Plus(interval * MsPerHour).Value(); break;
    case rpDay: NextRun = next.Plus(interval * MsPerDay).Value(); break;
    case rpMonth: NextRun = PlusMonths(next, RepeatInterval).Value(); break;
    case rpWeek: {
        TMoment later = next.Plus(interval * 7 * MsPerDay);
        // The target week begins after the previous run's week when the interval is at least 1, so
        // no comparison with the old run is needed. The time is read afresh from ExecuteTime.
        TMoment t(later.Day - later.WeekDay(), TimeOfDay(ExecuteTime));
        int d = 0; // Monday
        while (!WeekDays.Contains(static_cast<TSchedulerTaskWeekDay>(d))) {
            d = (d + 1) % 7;
            t = TMoment(t.Day + 1, t.Ms);
        }
        NextRun = t.Value();
        break;
    }
    default: NextRun = TaskNeverDate; break;
    }
    // TaskNeverDate stays the upper bound, which also ends the scheduler loop's repeated stepping.
    if (NextRun > TaskNeverDate) NextRun = TaskNeverDate;
}

} // namespace orvex
