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
    explicit TSteppedClock(TDateTime start) : FMs(DateTimeToMilliseconds(start)) { SetSchedulerClock(this); }
    ~TSteppedClock() override
    {
        Release();
        SetSchedulerClock(nullptr);
    }

    TDateTime Now() override
    {
        std::lock_guard lock(FLock);
        return MillisecondsToDateTime(FMs);
    }
    void Pause(int) override
    {
        std::unique_lock lock(FLock);
        ++FDone;
        FChanged.notify_all();
        FChanged.wait(lock, [this] { return FReleased || FDone < FAllowed; });
    }

    // Waits for the pass under way, then lets one whole pass run at `at` and waits for its end.
    void Step(TDateTime at)
    {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [this] { return FDone >= FAllowed; });
        FMs = DateTimeToMilliseconds(at);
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

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    std::int64_t FMs;
    std::int64_t FDone = 0;
    std::int64_t FAllowed = 1; // the loop's first pass runs at the start time
    bool FReleased = false;
};

} // namespace orvex::testing
