/*
 * Supplies the scheduler's wall-clock time and waits, and converts date-time values to and from
 * whole milliseconds. Callers reach the clock through SchedulerClock(), which reads an atomic
 * pointer and falls back to the static system clock while that pointer is null. SetSchedulerClock
 * swaps the pointer without taking ownership, so a replacement must outlive its use.
 */
#include "scheduler/service/SchedulerClock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <ctime>

namespace orvex {

namespace {

constexpr std::int64_t MsPerDay = 86400000;

class TSystemClock final : public TSchedulerClock {
public:
    TDateTime Now() override { return NowDateTime(); }
    TDateTime NowWithOffset(std::int64_t& utcOffsetMs) override
    {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm local{};
        localtime_r(&ts.tv_sec, &local);
        utcOffsetMs = static_cast<std::int64_t>(local.tm_gmtoff) * 1000;
        return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                              local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
    }
    void Pause(int milliseconds) override
    {
        if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

TSystemClock GSystemClock;
std::atomic<TSchedulerClock*> GClock{nullptr};

} // namespace

TSchedulerClock& SchedulerClock()
{
    TSchedulerClock* clock = GClock.load();
    return clock ? *clock : GSystemClock;
}

void SetSchedulerClock(TSchedulerClock* clock) { GClock.store(clock); }

std::int64_t DateTimeToMilliseconds(TDateTime value)
{
    double whole = std::trunc(value);
    auto days = static_cast<std::int64_t>(whole);
    // The fraction counts forward even when the day is negative: -1.25 gives day -1 and 21600000
    // ms, together -64800000.
    auto ms = static_cast<std::int64_t>(std::llround(std::fabs(value - whole) * MsPerDay));
    return days * MsPerDay + ms;
}

TDateTime MillisecondsToDateTime(std::int64_t milliseconds)
{
    std::int64_t days = milliseconds / MsPerDay;
    std::int64_t rest = milliseconds % MsPerDay;
    // Division truncates toward zero, so -64800000 first gives day 0 with a negative rest;
    // borrowing a day makes it day -1 and 21600000, which line up as -1 - 0.25 = -1.25.
    if (rest < 0) {
        rest += MsPerDay;
        --days;
    }
    double frac = static_cast<double>(rest) / MsPerDay;
    return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

} // namespace orvex
