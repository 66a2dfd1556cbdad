#pragma once
// A clock the test moves by hand, installed as the scheduler's clock while it lives. The
// scheduler loop's pause calls OnPause instead of waiting.
#include "scheduler/service/SchedulerClock.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>

namespace orvex::testing {

class TFakeClock : public TSchedulerClock {
public:
    explicit TFakeClock(TDateTime start) : FMs(DateTimeToMilliseconds(start)) { SetSchedulerClock(this); }
    ~TFakeClock() override { SetSchedulerClock(nullptr); }

    TDateTime Now() override { return MillisecondsToDateTime(FMs.load()); }
    void Pause(int milliseconds) override
    {
        if (OnPause) OnPause(milliseconds);
        else FMs += milliseconds;
    }

    void Set(TDateTime value) { FMs = DateTimeToMilliseconds(value); }
    void Advance(std::int64_t milliseconds) { FMs += milliseconds; }

    std::function<void(int milliseconds)> OnPause;

private:
    std::atomic<std::int64_t> FMs;
};

// "2024-05-15 10:07:30.000" for messages.
inline std::string DateTimeText(TDateTime value)
{
    TTimestamp t = TTimestamp::FromDateTime(value);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.nanosecond / 1000000);
    return buf;
}

} // namespace orvex::testing
