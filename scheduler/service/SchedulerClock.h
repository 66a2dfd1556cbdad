#pragma once
// The scheduler's notion of the current time. Everything in the scheduler asks this clock, so
// tests can replace it and drive the loop through time without waiting.
#include "platform/base/Variant.h"

#include <cstdint>

namespace orvex {

class TSchedulerClock {
public:
    virtual ~TSchedulerClock() = default;
    // Local wall-clock time.
    virtual TDateTime Now() = 0;
    // The same, with its offset from UTC in milliseconds, read together: a change of daylight
    // saving time moves the offset, a clock that is set moves time itself. A clock that knows
    // no zone answers offset 0.
    virtual TDateTime NowWithOffset(std::int64_t& utcOffsetMs)
    {
        utcOffsetMs = 0;
        return Now();
    }
    // The scheduler loop's wait between two passes.
    virtual void Pause(int milliseconds) = 0;
};

// The clock in use: the system clock unless one was set.
TSchedulerClock& SchedulerClock();
// Replaces the clock for the whole process (not owned); null restores the system clock.
void SetSchedulerClock(TSchedulerClock* clock);

inline TDateTime SchedulerNow() { return SchedulerClock().Now(); }

// Whole milliseconds since 1899-12-30 and back (the time of day counts forward from midnight
// also before that date, as date-time values do).
std::int64_t DateTimeToMilliseconds(TDateTime value);
TDateTime MillisecondsToDateTime(std::int64_t milliseconds);

} // namespace orvex
