#include "scheduler/service/Scheduler.h"

#include "framework/NamedStrings.h"
#include "scheduler/service/SchedulerClock.h"

#include <algorithm>

namespace orvex {

namespace {

ESchedulerError TaskNotFound(std::string_view name)
{
    return ESchedulerError(FormatNamedString("sSchedulerTaskNotFound", "Unable to find '%s' task!", name));
}

// Whether the loop started the schedule for this moment already. A schedule that names a time
// of day (once, daily, weekly, monthly) means that wall-clock time, which a repeated hour shows
// twice but which is one moment; one that repeats every few minutes or hours means moments of
// time itself, which a repeated hour does not repeat. Time that went back below the last start
// (the clock was set back) shows moments that were started already.
bool AlreadyStarted(const TSchedulerTask& s, TDateTime moment, std::int64_t utc)
{
    if (s.FiredUtc != TaskEmptyDate && utc <= DateTimeToMilliseconds(s.FiredUtc))
        return true;
    const bool timeOfDay = s.TaskType == ttRunOnce || (s.RepeatPeriod != rpMinute && s.RepeatPeriod != rpHour);
    return timeOfDay && s.FiredMoment != TaskEmptyDate && moment <= s.FiredMoment;
}

} // namespace

void TScheduler::AddSchedule(TSchedulerTask* schedule)
{
    std::lock_guard guard(FLock);
    FList.push_back(schedule);
    schedule->CalculateNextRun(SchedulerNow());
}

void TScheduler::UpdateSchedule(TSchedulerTask* schedule)
{
    std::lock_guard guard(FLock);
    int i = IndexOfLocked(schedule->Name);
    if (i < 0) throw TaskNotFound(schedule->Name);
    FList[static_cast<std::size_t>(i)] = schedule;
    schedule->CalculateNextRun(SchedulerNow());
}

void TScheduler::DeleteSchedule(std::string_view name)
{
    std::lock_guard guard(FLock);
    int i = IndexOfLocked(name);
    if (i < 0) throw TaskNotFound(name);
    FList.erase(FList.begin() + i);
}

int TScheduler::IndexOf(std::string_view name) const
{
    std::lock_guard guard(FLock);
    return IndexOfLocked(name);
}

int TScheduler::IndexOfLocked(std::string_view name) const
{
    for (std::size_t i = 0; i < FList.size(); ++i)
        if (FList[i]->Name == name) return static_cast<int>(i);
    return -1;
}

int TScheduler::Count() const
{
    std::lock_guard guard(FLock);
    return static_cast<int>(FList.size());
}

TDateTime TScheduler::NextRunOf(const TSchedulerTask& schedule) const
{
    std::lock_guard guard(FLock);
    return schedule.NextRun;
}

void TScheduler::Run()
{
    FTerminated.store(false);
    FRunning.store(true);
    Loop();
}

void TScheduler::Loop()
{
    struct RunningReset {
        std::atomic<bool>& flag;
        ~RunningReset() { flag.store(false); }
    } reset{FRunning};

    TSchedulerClock& clock = SchedulerClock();
    bool first = true;
    TDateTime recalc = 0;
    std::int64_t previousOffset = 0;
    std::int64_t previousUtc = DateTimeToMilliseconds(clock.NowWithOffset(previousOffset)) - previousOffset;
    while (!FTerminated.load()) {
        TDateTime now = 0;
        std::int64_t offset = 0;
        std::int64_t utc = 0;
        {
            std::lock_guard guard(FLock);
            now = clock.NowWithOffset(offset);
            utc = DateTimeToMilliseconds(now) - offset;
            // Time is measured in UTC: a change of daylight-saving time moves the wall clock by
            // an hour but is no jump of time. As cron does, a run whose wall-clock time fell into
            // the skipped hour is due at once (its next run stays where it was), one in a repeated
            // hour runs once (its next run has already moved on). Schedules of every minute or
            // hour take the same rule: when the clock skips ahead they run once right after the
            // gap for what fell into it and step on to their next time after it; when it goes
            // back they run what was due at that moment and go on from the new wall-clock time.
            const std::int64_t elapsed = utc - previousUtc;
            const bool full = first || elapsed < 0 || elapsed > std::max(1000, 5 * Interval);
            const bool zoneChanged = !full && offset != previousOffset;
            if (full) recalc = now;
            for (TSchedulerTask* schedule : FList) {
                bool dueNow = false;
                if (full) {
                    schedule->CalculateNextRun(now);
                } else if (zoneChanged && schedule->TaskType == ttRecurring &&
                           (schedule->RepeatPeriod == rpMinute || schedule->RepeatPeriod == rpHour)) {
                    if (offset < previousOffset) {
                        // A run due at this moment by the clock before the change runs now.
                        const TDateTime before =
                            MillisecondsToDateTime(DateTimeToMilliseconds(now) + previousOffset - offset);
                        dueNow = before >= schedule->NextRun;
                        schedule->CalculateNextRun(now);
                    } else if (now >= schedule->NextRun) {
                        dueNow = true;
                        // At most the shift (an hour or two) divided by the interval of steps.
                        while (now >= schedule->NextRun && schedule->NextRun < TaskNeverDate)
                            schedule->AdvanceNextRun();
                    }
                }
                if (schedule->Disabled) continue;
                if (schedule->TaskType == ttRecurring && schedule->FinishByDate && now >= schedule->FinishDate) continue;
                if (schedule->TaskType == ttRunOnce && recalc > schedule->RunOnceDate) continue;
                if (!dueNow && now < schedule->NextRun) continue;
                // The moment is recorded before the start: OnStartTask keeps it where a restart
                // finds it.
                const TDateTime moment = dueNow ? now : schedule->NextRun;
                if (AlreadyStarted(*schedule, moment, utc)) {
                    // On to the first moment after the one started last, never once per pass.
                    const TDateTime after =
                        MillisecondsToDateTime(std::max(DateTimeToMilliseconds(schedule->FiredMoment) + 1,
                                                        DateTimeToMilliseconds(now)));
                    schedule->CalculateNextRun(after);
                    continue;
                }
                schedule->FiredMoment = moment;
                schedule->FiredUtc = MillisecondsToDateTime(utc);
                if (OnStartTask) OnStartTask(*schedule);
                if (!dueNow) schedule->AdvanceNextRun();
            }
        }
        first = false;
        previousUtc = utc;
        previousOffset = offset;
        clock.Pause(Interval);
    }
}

TSchedulerThread::~TSchedulerThread()
{
    if (FThread.joinable()) {
        FScheduler.Terminate();
        FThread.join();
    }
}

void TSchedulerThread::Start()
{
    if (FThread.joinable()) return;
    // Running from here on: a Terminate before the thread gets going is not lost, and the
    // scheduler reads as running at once.
    FScheduler.FTerminated.store(false);
    FScheduler.FRunning.store(true);
    FThread = std::thread([this] {
        try {
            FScheduler.Loop();
        } catch (const std::exception& e) {
            std::lock_guard guard(FErrorLock);
            FFatalError = e.what();
        }
    });
}

void TSchedulerThread::WaitFor()
{
    if (FThread.joinable()) FThread.join();
}

std::string TSchedulerThread::FatalError() const
{
    std::lock_guard guard(FErrorLock);
    return FFatalError;
}

} // namespace orvex
