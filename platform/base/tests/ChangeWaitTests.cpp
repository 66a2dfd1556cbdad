// Waiting for changes made under a mutex: a wake-up lost here stops a copy for good (the test
// then never ends and CTest's time limit fails it).
#include "platform/base/ChangeWait.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <thread>
#include <vector>

using namespace orvex;

namespace {

// A queue of two places between producers and consumers, each side waiting for the other, as
// a copy's readers and formatting threads do: most hand-overs find the other side asleep.
struct TSmallQueue {
    std::mutex Lock;
    TChangeWait Items, Room;
    std::deque<std::uint64_t> Queue;
    bool Closed = false;
};

} // namespace

TEST(ChangeWait, EveryItemOfABusyQueueArrivesOnceAndInItsProducersOrder)
{
    // One waker and one sleeper per side, and several on each side (waking one of many).
    struct TCase {
        int Producers, Consumers;
        bool WakeAllForRoom;
    };
    const TCase cases[] = {{1, 1, false}, {2, 3, false}, {3, 2, true}};
    constexpr std::uint64_t kPerProducer = 20000;
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Producers << " producers, " << c.Consumers << " consumers");
        TSmallQueue q;
        std::vector<std::vector<std::uint64_t>> got(static_cast<std::size_t>(c.Consumers));
        std::vector<std::thread> threads;
        for (int p = 0; p < c.Producers; ++p)
            threads.emplace_back([&q, p] {
                for (std::uint64_t i = 0; i < kPerProducer; ++i) {
                    std::unique_lock<std::mutex> lock(q.Lock);
                    q.Room.Wait(lock, [&] { return q.Queue.size() < 2; });
                    q.Queue.push_back(static_cast<std::uint64_t>(p) << 32 | i);
                    lock.unlock();
                    q.Items.NotifyOne();
                }
            });
        for (int k = 0; k < c.Consumers; ++k)
            threads.emplace_back([&q, &c, &got, k] {
                for (;;) {
                    std::unique_lock<std::mutex> lock(q.Lock);
                    q.Items.Wait(lock, [&] { return !q.Queue.empty() || q.Closed; });
                    if (q.Queue.empty())
                        return;
                    got[static_cast<std::size_t>(k)].push_back(q.Queue.front());
                    q.Queue.pop_front();
                    lock.unlock();
                    if (c.WakeAllForRoom)
                        q.Room.NotifyAll();
                    else
                        q.Room.NotifyOne();
                }
            });
        for (int p = 0; p < c.Producers; ++p)
            threads[static_cast<std::size_t>(p)].join();
        {
            std::lock_guard<std::mutex> lock(q.Lock);
            q.Closed = true;
        }
        q.Items.NotifyAll(); // every consumer asleep wakes to the end
        for (std::size_t t = static_cast<std::size_t>(c.Producers); t < threads.size(); ++t)
            threads[t].join();

        const std::size_t producers = static_cast<std::size_t>(c.Producers);
        std::uint64_t total = 0;
        for (const auto& items : got) {
            std::vector<std::int64_t> last(producers, -1);
            for (const std::uint64_t item : items) {
                const std::size_t p = static_cast<std::size_t>(item >> 32);
                const auto i = static_cast<std::int64_t>(item & 0xFFFFFFFFu);
                ASSERT_LT(p, producers);
                EXPECT_GT(i, last[p]) << "a consumer saw a producer's items out of order";
                last[p] = i;
                ++total;
            }
        }
        EXPECT_EQ(total, kPerProducer * static_cast<std::uint64_t>(c.Producers)) << "items lost or doubled";
    }
}
