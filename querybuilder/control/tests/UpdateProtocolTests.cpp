// The update tree: locks relayed to the root, changes processed once at the outermost end.
#include "querybuilder/control/QueryModel.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

std::vector<std::string> GLog;

class Probe : public TtlQueryBuilderControlOwner {
public:
    Probe(std::string name, Probe* parent) : Probe(std::move(name), parent, parent) {}
    Probe(std::string name, Probe* parent, Probe* updateParent)
        : TtlQueryBuilderControlOwner(parent, nullptr, updateParent), Name(std::move(name))
    {
    }
    std::string Name;
    int Builds = 0;

protected:
    std::unique_ptr<TastNode> BuildSQLNode() override
    {
        ++Builds;
        GLog.push_back("build " + Name);
        return nullptr;
    }
    void DoUpdate() override { GLog.push_back(Name); }
};

TEST(UpdateProtocol, ChangesInsideOneUpdateAreProcessedOnceDependantsFirst)
{
    GLog.clear();
    Probe root("root", nullptr);
    auto* a = new Probe("a", &root);
    auto* b = new Probe("b", &root);
    auto* a1 = new Probe("a1", a);
    root.BeginUpdate();
    a1->Changed();
    b->Changed();
    a1->BeginUpdate(); // a nested lock on a dependant
    a->Changed();
    a1->Changed();
    a1->EndUpdate();
    b->Changed();
    EXPECT_TRUE(GLog.empty());
    EXPECT_TRUE(a1->IsUpdating());
    root.EndUpdate();
    // Dependants are released last first; each object once; NotifyChanged marks the parent,
    // which is processed after its dependants.
    EXPECT_EQ(GLog, (std::vector<std::string>{"b", "a1", "a", "root"}));
    EXPECT_FALSE(a1->IsUpdating());
}

TEST(UpdateProtocol, UnlockedChangeIsProcessedAtOnceUpTheChain)
{
    GLog.clear();
    Probe root("root", nullptr);
    auto* a = new Probe("a", &root);
    auto* a1 = new Probe("a1", a);
    a1->Changed();
    EXPECT_EQ(GLog, (std::vector<std::string>{"a1", "a", "root"}));
    GLog.clear();
    root.GetSQLNode();
    root.GetSQLNode();
    EXPECT_EQ(GLog, (std::vector<std::string>{"build root", "build root"})); // nil is not cached

    Probe other("other", nullptr);
    a->SetUpdateParent(&other);
    GLog.clear();
    a1->Changed();
    // root is no longer up a's update chain: a's notice reaches it as an unlocked change.
    EXPECT_EQ(GLog, (std::vector<std::string>{"a1", "a", "root", "other"}));
}

TEST(UpdateProtocol, FailingUpdateReleasesItsLock)
{
    struct Failing : Probe {
        using Probe::Probe;
        void DoUpdate() override { throw EQueryModelError("failed"); }
    };
    Probe root("root", nullptr);
    auto* f = new Failing("f", &root);
    EXPECT_THROW(f->Changed(), EQueryModelError);
    EXPECT_FALSE(f->IsUpdating());
    EXPECT_FALSE(root.IsUpdating());
    EXPECT_FALSE(f->ChangedFlag());
}

// An object loaded apart from its chain updates on its own while it loads; joined to a chain
// inside an update, it holds that update's lock, and a later change of a dependant it took
// along is still processed rather than left marked.
TEST(UpdateProtocol, ObjectLoadedApartJoinsTheChainAndItsLaterChangesAreProcessed)
{
    GLog.clear();
    Probe root("root", nullptr);
    root.BeginUpdate();
    auto* a = new Probe("a", &root);
    Probe* a1 = nullptr;
    a->LoadOutsideUpdateChain([&] {
        EXPECT_EQ(a->UpdateParent(), nullptr);
        TtlModelUpdate update(*a);
        a1 = new Probe("a1", a);
        a1->Changed();
    });
    // The load's own update ended at a: a1 and a processed, a's notice marked root.
    EXPECT_EQ(GLog, (std::vector<std::string>{"a1", "a"}));
    EXPECT_EQ(a->UpdateParent(), &root);
    EXPECT_TRUE(a->IsUpdating());
    EXPECT_TRUE(root.ChangedFlag());
    GLog.clear();
    a1->Changed();
    EXPECT_FALSE(a1->ChangedFlag());
    root.EndUpdate();
    EXPECT_EQ(GLog, (std::vector<std::string>{"a1", "a", "root"}));
    EXPECT_FALSE(a->IsUpdating());
    EXPECT_FALSE(a->ChangedFlag());
    EXPECT_FALSE(root.ChangedFlag());
}

// Updates begun at several levels, below one another and side by side, and ended in any order:
// nothing is processed until the last of them ends, then everything changed once.
TEST(UpdateProtocol, OverlappingUpdatesAtSeveralLevelsAreProcessedWhenTheLastEnds)
{
    GLog.clear();
    Probe root("root", nullptr);
    auto* a = new Probe("a", &root);
    auto* a1 = new Probe("a1", a);
    auto* a2 = new Probe("a2", a1);
    auto* b = new Probe("b", &root);
    a->BeginUpdate();
    a2->BeginUpdate();
    a2->BeginUpdate();
    b->BeginUpdate();
    a2->Changed();
    a->EndUpdate();
    b->Changed();
    b->EndUpdate();
    EXPECT_TRUE(GLog.empty());
    for (Probe* p : {&root, a, a1, a2, b})
        EXPECT_TRUE(p->IsUpdating()) << p->Name;
    a2->EndUpdate();
    EXPECT_TRUE(GLog.empty());
    a1->Changed();
    EXPECT_TRUE(GLog.empty());
    a2->EndUpdate();
    EXPECT_EQ(GLog, (std::vector<std::string>{"b", "a2", "a1", "a", "root"}));
    for (Probe* p : {&root, a, a1, a2, b}) {
        EXPECT_FALSE(p->IsUpdating()) << p->Name;
        EXPECT_FALSE(p->ChangedFlag()) << p->Name;
    }
    // The chain is free again: an unlocked change is processed at once.
    GLog.clear();
    a2->Changed();
    EXPECT_EQ(GLog, (std::vector<std::string>{"a2", "a1", "a", "root"}));
}

// An object moved to another chain, or out of any, while an update below it is under way takes
// that update along: the old chain is free at once, the new one holds until the update ends.
TEST(UpdateProtocol, AnUpdateUnderWayMovesWithItsObjectToAnotherChain)
{
    GLog.clear();
    Probe root1("root1", nullptr);
    Probe root2("root2", nullptr);
    Probe x("x", nullptr, &root1);
    auto* x1 = new Probe("x1", &x);
    x1->BeginUpdate();
    EXPECT_TRUE(root1.IsUpdating());
    EXPECT_FALSE(root2.IsUpdating());
    x.SetUpdateParent(&root2);
    EXPECT_FALSE(root1.IsUpdating());
    EXPECT_TRUE(root2.IsUpdating());
    EXPECT_TRUE(x.IsUpdating());
    root1.Changed();
    EXPECT_EQ(GLog, (std::vector<std::string>{"root1"}));
    GLog.clear();
    root2.Changed();
    x1->Changed();
    EXPECT_TRUE(GLog.empty());
    x1->EndUpdate();
    EXPECT_EQ(GLog, (std::vector<std::string>{"x1", "x", "root2"}));
    EXPECT_FALSE(root2.IsUpdating());
    EXPECT_FALSE(x.IsUpdating());

    GLog.clear();
    x1->BeginUpdate();
    x.SetUpdateParent(nullptr);
    EXPECT_FALSE(root2.IsUpdating());
    EXPECT_TRUE(x.IsUpdating());
    x1->Changed();
    EXPECT_TRUE(GLog.empty());
    x1->EndUpdate();
    EXPECT_EQ(GLog, (std::vector<std::string>{"x1", "x"}));
    EXPECT_FALSE(x.IsUpdating());
    EXPECT_FALSE(x1->IsUpdating());
}

} // namespace
} // namespace orvex
