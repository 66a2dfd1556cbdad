// A block of INSERT statements executed on a thread of its own while the next one is formatted.
#include "engine/TableImport.h"
#include "platform/base/Cores.h"

#include <chrono>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvex {

// ---- blocks executed while the next one is formatted ----------------------------------------

TBlockSender::TBlockSender(std::function<void(TSentBlock&)> execute, const TWorkerThreadsPtr& threads)
    : FExecute(std::move(execute))
{
    FThread = TWorkerThread(threads, [this] { Loop(); });
}

TBlockSender::~TBlockSender()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
}

void TBlockSender::Send(std::string& text, TBlockRows& rows, const TBlockStep& step)
{
    std::swap(FSent.Text, text);
    std::swap(FSent.Rows, rows);
    text.clear();
    rows.Clear();
    rows.KeyNames = FSent.Rows.KeyNames;
    FSent.Step = step;
    FSent.Error = nullptr;
    FInFlight = true;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FWork = true;
    }
    FChanged.notify_all();
}

namespace {

// Blocks of a hundred rows go back and forth thousands of times a table, and waking a sleeping
// thread costs about as much as executing a block: each side looks for the other a little while
// before it sleeps. The flag is only read here; it changes under the lock.
template <typename TReady>
void SpinBriefly(TReady ready)
{
    // With few cores the thread looked for may need this one.
    static const bool spin = UsableCores() >= 4;
    if (!spin)
        return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    for (int i = 1; !ready(); ++i) {
#if defined(__SSE2__)
        _mm_pause();
#endif
        if (i % 64 == 0 && std::chrono::steady_clock::now() > until)
            return;
    }
}

} // namespace

TSentBlock& TBlockSender::Wait()
{
    SpinBriefly([this] { return !FWork.load(std::memory_order_acquire); });
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [this] { return !FWork; });
    FInFlight = false;
    return FSent;
}

void TBlockSender::Loop()
{
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        if (!FWork && !FStop) {
            lock.unlock();
            SpinBriefly([this] { return FWork.load(std::memory_order_acquire); });
            lock.lock();
        }
        FChanged.wait(lock, [this] { return FWork || FStop; });
        if (!FWork)
            return;
        lock.unlock();
        try {
            FExecute(FSent);
        } catch (...) {
            FSent.Error = std::current_exception();
        }
        lock.lock();
        FWork = false;
        FChanged.notify_all();
    }
}

} // namespace orvex
