#pragma once
// Threads waiting, under a mutex, for a change others make under it: a condition variable's
// use, without its cost in system calls. The C library gives a thread woken from a condition
// wait its mutex back marked as contended, so that its next unlock makes a wake call whether
// anyone waits or not; here a waiter sleeps on a word of this object's own and takes the mutex
// back as any other locker does. Announcing a change makes no system call while nobody sleeps.
#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvex {

class TChangeWait {
public:
    // Holding lock: returns once done() holds, sleeping (the lock let go) until changes are
    // announced.
    template <typename TDone>
    void Wait(std::unique_lock<std::mutex>& lock, TDone done)
    {
        while (!done())
            Sleep(lock);
    }
    // Holding lock: lets it go until a change is announced (or at once where one was since the
    // lock was taken; callers look again whatever woke them), then takes it back.
    void Sleep(std::unique_lock<std::mutex>& lock)
    {
        // Read under the lock: a change made under it after this is announced after it.
        const std::uint32_t seen = FCount.load(std::memory_order_seq_cst);
        FSleepers.fetch_add(1, std::memory_order_seq_cst);
        lock.unlock();
        ::syscall(SYS_futex, Word(), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
        FSleepers.fetch_sub(1, std::memory_order_seq_cst);
        lock.lock();
    }
    // After a change was made under the mutex (held or let go since): one waiter, or all.
    void NotifyOne() { Announce(1); }
    void NotifyAll() { Announce(INT_MAX); }

private:
    void Announce(int count)
    {
        FCount.fetch_add(1, std::memory_order_seq_cst);
        if (FSleepers.load(std::memory_order_seq_cst) > 0)
            ::syscall(SYS_futex, Word(), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
    }
    std::uint32_t* Word() { return reinterpret_cast<std::uint32_t*>(&FCount); }

    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) && std::atomic<std::uint32_t>::is_always_lock_free);
    std::atomic<std::uint32_t> FCount{0};
    std::atomic<int> FSleepers{0};
};

} // namespace orvex
