/*
 * Keeps finished threads waiting for more work instead of ending them. Start picks an idle worker
 * or makes one, puts the work and its completion record into that worker's slot and wakes it; Loop
 * runs the work, lists the worker as idle again and then marks the record ended, which is what
 * join waits for. FLock guards the two lists, a worker's Lock its slot, and a record's Lock its
 * Ended flag.
 */
#include "engine/WorkerThreads.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

namespace orvex {

// Shared by the handle and the worker: the worker notifies after releasing Lock, when join may
// already have dropped the handle's reference, so its own reference must keep the record alive.
struct TWorkerThread::TDone {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Ended = false;
};

namespace {

struct TWorker {
    std::mutex Lock;
    std::condition_variable Changed;
    std::function<void()> Work;
    std::shared_ptr<TWorkerThread::TDone> Done;
    bool Stopping = false;
    std::thread Thread;
};

} // namespace

class TWorkerThreads {
public:
    ~TWorkerThreads()
    {
        // All workers are told to stop before the first join, so they wind down side by side.
        for (const std::unique_ptr<TWorker>& worker : FAll) {
            {
                std::lock_guard<std::mutex> lock(worker->Lock);
                worker->Stopping = true;
            }
            worker->Changed.notify_one();
        }
        for (const std::unique_ptr<TWorker>& worker : FAll)
            worker->Thread.join();
    }

    void Start(std::function<void()> work, const std::shared_ptr<TWorkerThread::TDone>& done)
    {
        TWorker* worker = nullptr;
        {
            std::lock_guard<std::mutex> lock(FLock);
            if (!FIdle.empty()) {
                worker = FIdle.back();
                FIdle.pop_back();
            } else {
                // Held by pointer because Loop and FIdle keep the worker's address, which must
                // survive growth of FAll.
                FAll.push_back(std::make_unique<TWorker>());
                worker = FAll.back().get();
                try {
                    worker->Thread = std::thread([this, worker] { Loop(*worker); });
                } catch (...) {
                    // A worker without a thread must not stay listed, since joining it in the
                    // destructor would throw.
                    FAll.pop_back();
                    throw;
                }
            }
        }
        {
            std::lock_guard<std::mutex> lock(worker->Lock);
            worker->Work = std::move(work);
            worker->Done = done;
        }
        worker->Changed.notify_one();
    }

private:
    void Loop(TWorker& worker)
    {
        for (;;) {
            std::function<void()> work;
            std::shared_ptr<TWorkerThread::TDone> done;
            {
                std::unique_lock<std::mutex> lock(worker.Lock);
                // The condition also covers work or a stop set before the thread got here, when
                // the notification finds nobody waiting.
                worker.Changed.wait(lock, [&] { return worker.Work || worker.Stopping; });
                // Work is looked at before Stopping, so work already placed still runs.
                if (!worker.Work)
                    return;
                work = std::move(worker.Work);
                // A moved-from std::function has an unspecified state; left non-empty, it would
                // wake the loop again.
                worker.Work = nullptr;
                done = std::move(worker.Done);
            }
            try {
                work();
            } catch (...) {
                std::terminate(); // as on a thread of its own
            }
            work = nullptr; // what it holds goes before it is told done
            // Idle again before it is told done: a join followed by new work finds it.
            {
                std::lock_guard<std::mutex> lock(FLock);
                FIdle.push_back(&worker);
            }
            {
                std::lock_guard<std::mutex> lock(done->Lock);
                done->Ended = true;
            }
            done->Changed.notify_all();
        }
    }

    std::mutex FLock;
    std::vector<std::unique_ptr<TWorker>> FAll; // changed only under FLock, read in the destructor
    std::vector<TWorker*> FIdle;
};

TWorkerThreadsPtr MakeWorkerThreads() { return std::make_shared<TWorkerThreads>(); }

TWorkerThread::TWorkerThread(const TWorkerThreadsPtr& threads, std::function<void()> work)
{
    if (!threads) {
        FThread = std::thread(std::move(work));
        return;
    }
    auto done = std::make_shared<TDone>();
    threads->Start(std::move(work), done);
    FDone = std::move(done);
    FThreads = threads;
}

TWorkerThread& TWorkerThread::operator=(TWorkerThread&& other) noexcept
{
    if (joinable())
        std::terminate(); // as std::thread's
    FThread = std::move(other.FThread);
    FDone = std::move(other.FDone);
    FThreads = std::move(other.FThreads);
    return *this;
}

TWorkerThread::~TWorkerThread()
{
    if (joinable())
        std::terminate(); // as std::thread's
}

bool TWorkerThread::joinable() const { return FThread.joinable() || FDone != nullptr; }

void TWorkerThread::join()
{
    if (FThread.joinable()) {
        FThread.join();
        return;
    }
    if (!FDone)
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), "TWorkerThread::join");
    {
        std::unique_lock<std::mutex> lock(FDone->Lock);
        FDone->Changed.wait(lock, [this] { return FDone->Ended; });
    }
    // Done after the lock's scope, as this may destroy the record and its mutex.
    FDone.reset();
    // If this is the last reference, the kept threads are stopped and joined here, on the caller's
    // thread.
    FThreads.reset();
}

} // namespace orvex
