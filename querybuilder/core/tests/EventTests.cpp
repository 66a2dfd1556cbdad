// Multicast events and the nested update protocol of updatable persistents.
#include "querybuilder/core/Events.h"
#include "querybuilder/core/UpdatablePersistent.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace orvex::test {
namespace {

// Drives the subscriber array of TtlNotificationEvent and the update nesting of
// TtlUpdatablePersistent with small recording objects. A Subscriber logs its Id when called and
// can then remove a subscriber, add one or throw, so the shared log shows who was reached in a
// pass and in what order. EventFixture subscribes n of them in index order and keeps the index
// from Add as the Hint that Remove hands back. Counting plays the same part for updates by
// counting its DoChanged calls.
struct Subscriber {
    std::vector<int>* Log = nullptr;
    int Id = 0;
    TtlEvent* Event = nullptr;
    Subscriber* RemoveOnCall = nullptr;
    Subscriber* AddOnCall = nullptr;
    int Hint = -1;
    bool Throw = false;

    void Handle(void*)
    {
        Log->push_back(Id);
        if (RemoveOnCall != nullptr)
            Event->Remove(RemoveOnCall->Hint, RemoveOnCall->Method());
        if (AddOnCall != nullptr) {
            AddOnCall->Hint = Event->Add(AddOnCall->Method());
            // Cleared after use, so a second call does not subscribe the same object again.
            AddOnCall = nullptr;
        }
        if (Throw)
            throw std::runtime_error("subscriber failed");
    }
    TtlMethod Method() { return MakeMethod<&Subscriber::Handle>(this); }
};

struct EventFixture {
    TtlNotificationEvent Event;
    std::vector<int> Log;
    std::vector<Subscriber> Subs;

    // Subs gets its full size at once and must not grow later: the event holds methods bound to
    // the addresses of its elements.
    explicit EventFixture(int n) : Subs(static_cast<std::size_t>(n))
    {
        for (int i = 0; i < n; ++i) {
            Subs[static_cast<std::size_t>(i)] = Subscriber{&Log, i, &Event};
            Subs[static_cast<std::size_t>(i)].Hint = Event.Add(Subs[static_cast<std::size_t>(i)].Method());
        }
    }
    void Remove(int i) { Event.Remove(Subs[static_cast<std::size_t>(i)].Hint, Subs[static_cast<std::size_t>(i)].Method()); }
};

TEST(EventTest, FullArrayCompactsOnAddOnlyAfterMoreThanEightHoles)
{
    struct Case {
        int Removed;
        bool Compacts;
    };
    // With 8 holes a full array doubles to 32 and the new entry gets index 16. With 9 it closes
    // the holes instead: 7 entries remain, so the new one gets index 7 and the capacity stays 16.
    for (const Case c : {Case{8, false}, Case{9, true}}) {
        EventFixture f(16); // the first growth gives 16 entries: full now
        ASSERT_EQ(f.Event.Capacity(), 16);
        // Starting at 1 keeps entry 0 and the tail alive, so these removals leave holes rather
        // than shorten the array.
        for (int i = 1; i <= c.Removed; ++i)
            f.Remove(i);
        EXPECT_EQ(f.Event.HoleCount(), c.Removed);
        Subscriber extra{&f.Log, 99, &f.Event};
        const int index = f.Event.Add(extra.Method());
        if (c.Compacts) {
            EXPECT_EQ(index, 16 - c.Removed) << c.Removed;
            EXPECT_EQ(f.Event.Capacity(), 16);
            EXPECT_EQ(f.Event.HoleCount(), 0);
        } else {
            EXPECT_EQ(index, 16) << c.Removed;
            EXPECT_EQ(f.Event.Capacity(), 32);
            EXPECT_EQ(f.Event.HoleCount(), c.Removed);
        }
        f.Event.Fire(nullptr);
        std::vector<int> expected{0};
        for (int i = c.Removed + 1; i < 16; ++i)
            expected.push_back(i);
        expected.push_back(99);
        EXPECT_EQ(f.Log, expected) << "subscription order survives compaction";
    }
}

TEST(EventTest, RemovingTheLastEntryShrinksCountWithoutAHole)
{
    EventFixture f(3);
    f.Remove(2);
    EXPECT_EQ(f.Event.Count(), 2);
    EXPECT_EQ(f.Event.HoleCount(), 0);
    f.Remove(2); // already gone
    EXPECT_EQ(f.Event.Count(), 2);
    EXPECT_EQ(f.Event.HoleCount(), 0);
}

TEST(EventTest, HolesLeftAtTheEndAreDroppedWithTheLastEntry)
{
    // A node unsubscribes before its children do: the freed tree must not leave the array
    // full of holes that make every later removal a hole too.
    EventFixture f(5);
    f.Remove(2); // the parent
    EXPECT_EQ(f.Event.HoleCount(), 1);
    f.Remove(4); // its children, last first
    f.Remove(3);
    // Removing 4 and then 3 brings the hole at 2 to the end, where it is dropped too, leaving
    // entries 0 and 1.
    EXPECT_EQ(f.Event.Count(), 2);
    EXPECT_EQ(f.Event.HoleCount(), 0);
    f.Remove(1);
    EXPECT_EQ(f.Event.Count(), 1);
    f.Event.Fire(nullptr);
    EXPECT_EQ(f.Log, std::vector<int>{0});
}

TEST(EventTest, StaleHintAboveTheEntryStillFindsIt)
{
    EventFixture f(20);
    for (int i = 0; i < 10; ++i)
        f.Remove(i);
    f.Event.Compact(); // entry 15 moves down to index 5
    // Ten entries went from the front, so entry 15 now sits at 5, and its old hint lies past the
    // ten that remain. The search must succeed with that hint and also with -1, and give -1 for a
    // removed method.
    EXPECT_EQ(f.Event.IndexOf(f.Subs[15].Method(), 15), 5);
    EXPECT_EQ(f.Event.IndexOf(f.Subs[15].Method(), -1), 5);
    EXPECT_EQ(f.Event.IndexOf(f.Subs[3].Method(), 3), -1);
}

TEST(EventTest, FiringSeesRemovalsAndAdditionsMadeBySubscribers)
{
    EventFixture f(3);
    Subscriber late{&f.Log, 7, &f.Event};
    f.Subs[0].RemoveOnCall = &f.Subs[1];
    f.Subs[2].AddOnCall = &late;
    f.Event.Fire(nullptr);
    // Subscriber 1 is removed before its turn and is skipped; the one added by the last subscriber
    // is still called in the same pass.
    EXPECT_EQ(f.Log, (std::vector<int>{0, 2, 7}));
    EXPECT_TRUE(f.Event.CompactAllowed());
}

TEST(EventTest, ASubscriberErrorEndsThePassAndAllowsCompactionAgain)
{
    EventFixture f(3);
    f.Subs[1].Throw = true;
    EXPECT_THROW(f.Event.Fire(nullptr), std::runtime_error);
    // Subscriber 1 logs its Id before it throws, and subscriber 2 is never reached.
    EXPECT_EQ(f.Log, (std::vector<int>{0, 1}));
    EXPECT_TRUE(f.Event.CompactAllowed());
}

class Counting : public TtlUpdatablePersistent {
public:
    using TtlUpdatablePersistent::TtlUpdatablePersistent;
    int Value = 0;
    int Other = 0;
    void SetValue(int v) { SetProp(Value, v); }
    void SetOther(int v) { SetProp(Other, v); }
    int Fired = 0;
    bool ChangeInHandler = false;

protected:
    void DoChanged() override
    {
        ++Fired;
        // Changes the object while its change is being reported, which must not start another
        // report.
        if (ChangeInHandler)
            SetValue(Value + 100);
        TtlUpdatablePersistent::DoChanged();
    }
};

TEST(UpdatablePersistentTest, ChangesFireOncePerOutermostUpdateAndOnlyWhenSomethingChanged)
{
    Counting o;
    o.SetValue(0);
    EXPECT_EQ(o.Fired, 0) << "same value";
    o.SetValue(1);
    EXPECT_EQ(o.Fired, 1);
    o.BeginUpdate();
    o.SetValue(2);
    o.BeginUpdate();
    o.SetOther(3);
    o.EndUpdate();
    o.SetValue(4);
    // The inner EndUpdate only closes its own level; the outer update still holds the changes
    // back.
    EXPECT_EQ(o.Fired, 1);
    o.EndUpdate();
    EXPECT_EQ(o.Fired, 2);
    o.BeginUpdate();
    o.EndUpdate();
    EXPECT_EQ(o.Fired, 2) << "nothing changed";
}

TEST(UpdatablePersistentTest, ChangesClimbTheOwnerChainAndAChangeInsideTheHandlerIsAbsorbed)
{
    Counting root;
    Counting child(&root);
    int handlerCalls = 0;
    child.OnChanged = [&](TtlUpdatablePersistent*) { ++handlerCalls; };
    child.ChangeInHandler = true;
    child.SetValue(1);
    EXPECT_EQ(child.Fired, 1);
    // 1 + 100: the handler's change is stored once. If it were reported in turn, the handler would
    // add another 100 and go on.
    EXPECT_EQ(child.Value, 101);
    EXPECT_EQ(root.Fired, 1);
    EXPECT_EQ(handlerCalls, 1);
}

} // namespace
} // namespace orvex::test
