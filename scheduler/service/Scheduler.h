#pragma once
// The schedule list and the loop that decides, many times a second, which schedules are due.
// It knows nothing of products or runs: for a due schedule it calls OnStartTask and moves the
// schedule's next run on. The loop runs on a TSchedulerThread; other threads add, replace and
// remove schedules meanwhile.
#include "scheduler/service/TaskModel.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvex {

ORVEX_EXCEPTION(ESchedulerError, Exception);

// Called on the loop's thread, with the lock held: it must not wait for another thread.
using TStartTaskEvent = std::function<void(TSchedulerTask& activeSchedule)>;

class TScheduler {
public:
    TScheduler() = default;
    TScheduler(const TScheduler&) = delete;
    TScheduler& operator=(const TScheduler&) = delete;

    int Interval = 10; // pause between two passes, in milliseconds
    TStartTaskEvent OnStartTask;

    // The list does not own the schedules. Adding and replacing compute the next run from now.
    void AddSchedule(TSchedulerTask* schedule);
    // Raises "Unable to find '%s' task!" when no schedule has that name; the list is unchanged.
    void UpdateSchedule(TSchedulerTask* schedule);
    void DeleteSchedule(std::string_view name);
    // Letter case counts; -1 when absent.
    int IndexOf(std::string_view name) const;
    int Count() const;
    // The next run of a listed schedule, read under the lock.
    TDateTime NextRunOf(const TSchedulerTask& schedule) const;

    // The loop; returns once Terminate was called (after the current pause).
    void Run();
    void Terminate() { FTerminated.store(true); }
    bool Running() const { return FRunning.load(); }
    bool Terminated() const { return FTerminated.load(); }

    // Guards the list and the schedules' NextRun; re-entrant.
    std::recursive_mutex& Lock() const { return FLock; }

private:
    friend class TSchedulerThread;
    int IndexOfLocked(std::string_view name) const;
    void Loop();

    std::vector<TSchedulerTask*> FList;
    mutable std::recursive_mutex FLock;
    std::atomic<bool> FRunning{false};
    std::atomic<bool> FTerminated{false};
};

// Runs TScheduler::Run on a thread of its own once started.
class TSchedulerThread {
public:
    explicit TSchedulerThread(TScheduler& scheduler) : FScheduler(scheduler) {}
    TSchedulerThread(const TSchedulerThread&) = delete;
    TSchedulerThread& operator=(const TSchedulerThread&) = delete;
    // Asks the loop to end and waits for the thread.
    ~TSchedulerThread();

    void Start();
    // Waits until the loop has returned (call Terminate on the scheduler first).
    void WaitFor();
    // The message of an error that ended the loop; empty when it ended normally.
    std::string FatalError() const;

private:
    TScheduler& FScheduler;
    std::thread FThread;
    mutable std::mutex FErrorLock;
    std::string FFatalError;
};

} // namespace orvex
