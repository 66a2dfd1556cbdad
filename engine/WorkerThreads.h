// Threads kept from one table's copy to the next: a table starts several (its row count, its
// reading and formatting threads), and starting and ending a thread costs about as much as
// copying a small table's rows.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace orvex {

class TWorkerThreads;
using TWorkerThreadsPtr = std::shared_ptr<TWorkerThreads>;

// Threads kept idle once their work is done, for the next work started. Work never waits for
// a thread: it takes an idle one, or a new one is started for it, so it runs at once, as on a
// thread of its own. The threads end with the last reference (the work started must have been
// joined).
TWorkerThreadsPtr MakeWorkerThreads();

// A piece of work on a thread of its own, joined as a std::thread is: on a kept thread where
// given threads to keep, else on a std::thread. An exception leaving the work ends the
// program, as it does on a std::thread.
class TWorkerThread {
public:
    TWorkerThread() = default;
    TWorkerThread(const TWorkerThreadsPtr& threads, std::function<void()> work);
    TWorkerThread(TWorkerThread&& other) noexcept = default;
    TWorkerThread& operator=(TWorkerThread&& other) noexcept;
    ~TWorkerThread();

    bool joinable() const;
    // Returns once the work has ended; what it did is then seen by the caller.
    void join();

    struct TDone;

private:
    std::thread FThread;
    std::shared_ptr<TDone> FDone;
    TWorkerThreadsPtr FThreads;
};

} // namespace orvex
