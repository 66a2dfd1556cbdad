/*
 * Exercises message name registration and the queue through its public calls. The queue tests
 * check three things: order per sender under concurrent posts, the match between the fd's readable
 * state and the queue's content, and the release of payloads. TCounted carries the last of these,
 * as its live count must return to 0 once messages are taken, dropped or refused.
 */
#include "platform/messages/MessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <poll.h>

using namespace orvex;

namespace {

// Counts live payloads so a leak or a double free shows.
struct TCounted {
    static std::atomic<int> Live;
    int Sender;
    int Seq;
    std::string Text; // heap-held, so a payload read after free shows under a sanitizer
    TCounted(int sender, int seq) : Sender(sender), Seq(seq), Text(std::string(40, 'x') + std::to_string(seq)) { ++Live; }
    TCounted(const TCounted& o) : Sender(o.Sender), Seq(o.Seq), Text(o.Text) { ++Live; }
    // The moved-from object is destroyed later as well, so a move has to count as one more live
    // object or the total would go negative.
    TCounted(TCounted&& o) noexcept : Sender(o.Sender), Seq(o.Seq), Text(std::move(o.Text)) { ++Live; }
    ~TCounted() { --Live; }
};
std::atomic<int> TCounted::Live{0};

bool Readable(int fd)
{
    // A timeout of 0 makes poll report the present state without waiting.
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

} // namespace

TEST(MessageNames, SameNameSameIdOtherNameOtherId)
{
    const TMessageId start = RegisterMessageName("ORVEX_TEST_START");
    EXPECT_GE(start, 0xC000u);
    EXPECT_EQ(RegisterMessageName("orvex_test_start"), start);
    EXPECT_NE(RegisterMessageName("ORVEX_TEST_FINISHED"), start);
    EXPECT_THROW(RegisterMessageName(""), EMessageQueueError);
}

TEST(MessageQueue, EightSendersArriveOnceInOrderPerSenderWhileOwnerPolls)
{
    constexpr int kSenders = 8;
    constexpr int kEach = 5000;
    const TMessageId id = RegisterMessageName("ORVEX_TEST_PAYLOAD");
    TMessageQueue queue;
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i)
                ASSERT_TRUE(queue.Post(MakeMessage(id, TCounted(s, i), s)));
        });

    // The sequence number expected next from each sender. Messages of different senders may
    // interleave freely, so order is checked per sender and not across them.
    std::vector<int> next(kSenders, 0);
    int received = 0;
    while (received < kSenders * kEach) {
        pollfd p{queue.Fd(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1) << "no message within 10 s after " << received;
        // Drains the queue before polling again; m is destroyed at the end of each turn, and its
        // payload with it.
        while (auto m = queue.Take()) {
            ASSERT_EQ(m->Id, id);
            const TCounted* c = m->PayloadAs<TCounted>();
            ASSERT_NE(c, nullptr);
            ASSERT_EQ(c->Sender, m->Param);
            ASSERT_EQ(c->Seq, next[c->Sender]) << "sender " << c->Sender;
            ASSERT_EQ(c->Text, std::string(40, 'x') + std::to_string(c->Seq));
            ++next[c->Sender];
            ++received;
        }
    }
    for (auto& t : senders)
        t.join();
    EXPECT_FALSE(Readable(queue.Fd())) << "the fd stays readable with nothing queued";
    EXPECT_FALSE(queue.Take());
    EXPECT_EQ(TCounted::Live.load(), 0);
}

TEST(MessageQueue, FdIsReadableExactlyWhileSomethingIsQueued)
{
    TMessageQueue queue;
    EXPECT_FALSE(Readable(queue.Fd()));
    queue.Post(1, 10);
    queue.Post(2, 20);
    EXPECT_TRUE(Readable(queue.Fd()));
    EXPECT_EQ(queue.Take()->Param, 10);
    // One of two messages is left: the fd was signalled by the first post and is reset when the
    // last message goes.
    EXPECT_TRUE(Readable(queue.Fd()));
    EXPECT_EQ(queue.Take()->Param, 20);
    EXPECT_FALSE(Readable(queue.Fd()));
    EXPECT_FALSE(queue.Wait(0));
}

TEST(MessageQueue, QueuedPayloadsAreFreedWithTheQueueOrOnClose)
{
    {
        // The inner scope ends with ten messages still queued, so the queue's destructor has to
        // free them.
        TMessageQueue queue;
        for (int i = 0; i < 10; ++i)
            queue.Post(MakeMessage(7, TCounted(0, i)));
        EXPECT_EQ(TCounted::Live.load(), 10);
    }
    EXPECT_EQ(TCounted::Live.load(), 0);

    TMessageQueue queue;
    queue.Post(MakeMessage(7, TCounted(0, 0)));
    queue.Close();
    EXPECT_EQ(TCounted::Live.load(), 0);
    EXPECT_FALSE(queue.Post(MakeMessage(7, TCounted(0, 1)))) << "a closed queue refuses posts";
    EXPECT_EQ(TCounted::Live.load(), 0) << "a refused payload is freed";
    EXPECT_FALSE(Readable(queue.Fd()));
}

TEST(MessageQueue, WaitWakesForAPostFromAnotherThread)
{
    TMessageQueue queue;
    // The post may land before or after Wait starts polling; Wait's first Take covers the one case
    // and its poll the other.
    std::thread poster([&] { queue.Post(MakeMessage(3, std::string("task one"))); });
    auto m = queue.Wait(10000);
    poster.join();
    ASSERT_TRUE(m);
    ASSERT_NE(m->PayloadAs<std::string>(), nullptr);
    EXPECT_EQ(*m->PayloadAs<std::string>(), "task one");
    EXPECT_EQ(m->PayloadAs<int>(), nullptr) << "a payload of another type is not handed out";
}
