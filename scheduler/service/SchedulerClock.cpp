#include "scheduler/service/SchedulerClock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace orvex {

namespace {

constexpr std::int64_t MsPerDay = 86400000;

class TSystemClock final : public TSchedulerClock {
public:
    TDateTime Now() override { return NowDateTime(); }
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
    auto ms = static_cast<std::int64_t>(std::llround(std::fabs(value - whole) * MsPerDay));
    return days * MsPerDay + ms;
}

TDateTime MillisecondsToDateTime(std::int64_t milliseconds)
{
    std::int64_t days = milliseconds / MsPerDay;
    std::int64_t rest = milliseconds % MsPerDay;
    if (rest < 0) {
        rest += MsPerDay;
        --days;
    }
    double frac = static_cast<double>(rest) / MsPerDay;
    return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

} // namespace orvex
