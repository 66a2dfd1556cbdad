#pragma once
// A clock the test moves by hand, installed as the scheduler's clock while it lives. The
// scheduler loop's pause calls OnPause instead of waiting.
#include "scheduler/service/SchedulerClock.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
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

// The local wall-clock moment given.
inline TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return EncodeDateTime(year, month, day, hour, minute, second);
}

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

namespace orvex::testing {

// A clock whose loop passes the test lets through one at a time: each pause waits until the
// test has set the next time, so the test knows exactly which passes saw which time. Release()
// lets every later pause return at once (a loop that must end is never held).
class TSteppedClock : public TSchedulerClock {
public:
    // The offset from UTC of a time zone at a moment of UTC (milliseconds both).
    using TZone = std::function<std::int64_t(std::int64_t utcMs)>;

    explicit TSteppedClock(TDateTime start) : FMs(DateTimeToMilliseconds(start)) { SetSchedulerClock(this); }
    // A clock in a time zone: it keeps UTC (StepUtc moves it) and answers the zone's wall clock.
    TSteppedClock(std::int64_t utcMs, TZone zone) : FMs(utcMs), FZone(std::move(zone)) { SetSchedulerClock(this); }
    ~TSteppedClock() override
    {
        Release();
        SetSchedulerClock(nullptr);
    }

    TDateTime Now() override
    {
        std::int64_t offset = 0;
        return NowWithOffset(offset);
    }
    TDateTime NowWithOffset(std::int64_t& utcOffsetMs) override
    {
        std::lock_guard lock(FLock);
        utcOffsetMs = FZone ? FZone(FMs) : 0;
        return MillisecondsToDateTime(FMs + utcOffsetMs);
    }
    void Pause(int) override
    {
        std::unique_lock lock(FLock);
        ++FDone;
        FChanged.notify_all();
        FChanged.wait(lock, [this] { return FReleased || FDone < FAllowed; });
    }

    // Waits for the pass under way, then lets one whole pass run at `at` and waits for its end.
    void Step(TDateTime at) { StepUtc(DateTimeToMilliseconds(at)); }
    // The same at a moment of UTC (of the wall clock when the clock has no zone).
    void StepUtc(std::int64_t ms)
    {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [this] { return FDone >= FAllowed; });
        FMs = ms;
        ++FAllowed;
        FChanged.notify_all();
        FChanged.wait(lock, [this] { return FDone >= FAllowed; });
    }
    void Release()
    {
        std::lock_guard lock(FLock);
        FReleased = true;
        FChanged.notify_all();
    }
    // Holds the passes again after a Release: the next loop's first pass runs at the time the
    // clock shows, then each waits for a step.
    void Hold()
    {
        std::lock_guard lock(FLock);
        FReleased = false;
        FAllowed = FDone + 1;
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    std::int64_t FMs;
    TZone FZone;
    std::int64_t FDone = 0;
    std::int64_t FAllowed = 1; // the loop's first pass runs at the start time
    bool FReleased = false;
};

} // namespace orvex::testing
