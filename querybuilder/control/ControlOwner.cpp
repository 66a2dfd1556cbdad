#include "framework/NamedStrings.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/core/QBText.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <unordered_set>

namespace orvex {

namespace {
// Moves on whenever a change flag is cleared or an update parent changes: an object flagged in
// the current period has its whole update chain flagged.
std::atomic<std::uint64_t> gMarkPeriod{1};

std::uint64_t MarkPeriod()
{
    return gMarkPeriod.load(std::memory_order_relaxed);
}

void NextMarkPeriod()
{
    gMarkPeriod.fetch_add(1, std::memory_order_relaxed);
}

// The releases under way on this thread, and the period the outermost one began in.
thread_local int tReleases = 0;
thread_local std::uint64_t tReleasesFrom = 0;
} // namespace

bool SameTextIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    return QBUpper(a) == QBUpper(b);
}

std::string QueryModelText(std::string_view key, std::string_view defaultText)
{
    return GetNamedString(key, defaultText);
}

TtlQueryBuilderControlOwner::TtlQueryBuilderControlOwner(TtlQueryBuilderControlOwner* parent, TtlQueryBuilder* builder,
                                                         TtlQueryBuilderControlOwner* updateParent)
    : FSQLContext(builder != nullptr ? &builder->SQLContext() : nullptr), FParent(parent), FQueryBuilder(builder)
{
    if (FParent != nullptr)
        FParent->FChildren.push_back(this);
    SetUpdateParent(updateParent);
}

void TtlQueryBuilderControlOwner::BeginDestroy()
{
    if (FDestroying)
        return;
    FDestroying = true;
    if (OnDestroy)
        OnDestroy(*this);
    DestroyControls();
}

TtlQueryBuilderControlOwner::~TtlQueryBuilderControlOwner()
{
    BeginDestroy();
    while (!FChildren.empty())
        delete FChildren.back();
    SetUpdateParent(nullptr);
    // Dependants that outlive this object (held elsewhere) lose their update parent.
    for (TtlQueryBuilderControlOwner* dependant : FUpdateDependants)
        dependant->FUpdateParent = nullptr;
    if (!FUpdateDependants.empty())
        NextMarkPeriod();
    FUpdateDependants.clear();
    FCachedNode.reset();
    if (FParent != nullptr)
        EraseFromModelList(FParent->FChildren, this);
}

void TtlQueryBuilderControlOwner::SetModelParent(TtlQueryBuilderControlOwner* parent)
{
    if (parent == FParent)
        return;
    if (FParent != nullptr) {
        auto& siblings = FParent->FChildren;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    FParent = parent;
    if (FParent != nullptr)
        FParent->FChildren.push_back(this);
}

// ---- update protocol

void TtlQueryBuilderControlOwner::BeginUpdate()
{
    if (FLocalLocks++ == 0)
        Relay();
}

void TtlQueryBuilderControlOwner::EndUpdate()
{
    if (--FLocalLocks != 0)
        return;
    Unrelay();
    // An object that joined a chain already inside an update holds none of the chain's locks,
    // so the chain's release passes it by: it brings its own change up to date here.
    if (FHeldLocks == 0 && FChangedFlag && FUpdateParent != nullptr && !FDestroying) {
        Lock();
        Release();
    }
}

void TtlQueryBuilderControlOwner::LoadOutsideUpdateChain(const std::function<void()>& load)
{
    TtlQueryBuilderControlOwner* parent = FUpdateParent;
    if (parent == nullptr || !FUpdateDependants.empty() || FLocalLocks != 0 || FRelayedLocks != 0 ||
        FRootOnlyLocks != 0) {
        load();
        return;
    }
    // The locks it took from the chain stay with the chain.
    SetUpdateParent(nullptr);
    FHeldLocks = 0;
    FHeldLocksPending = 0;
    struct TRejoin {
        TtlQueryBuilderControlOwner& Object;
        TtlQueryBuilderControlOwner* Parent;
        ~TRejoin() { Object.SetUpdateParent(Parent); }
    } rejoin{*this, parent};
    load();
}

void TtlQueryBuilderControlOwner::Relay()
{
    ++FRelayedLocks;
    if (FUpdateParent != nullptr)
        FUpdateParent->Relay();
    else
        Lock();
}

void TtlQueryBuilderControlOwner::Unrelay()
{
    --FRelayedLocks;
    if (FUpdateParent != nullptr)
        FUpdateParent->Unrelay();
    else
        Release();
}

void TtlQueryBuilderControlOwner::Lock()
{
    ++FHeldLocks;
    ++FHeldLocksPending;
    // A lock inside another one, with no release under way, changes no dependant's state: only
    // the root counts it, so nested updates cost nothing per object of the tree.
    if (FHeldLocks > 1 && FUpdateParent == nullptr && !FReleasing) {
        ++FRootOnlyLocks;
        return;
    }
    const auto dependants = FUpdateDependants;
    for (TtlQueryBuilderControlOwner* dependant : dependants)
        dependant->Lock();
}

void TtlQueryBuilderControlOwner::Release()
{
    if (FRootOnlyLocks > 0) {
        --FRootOnlyLocks;
        --FHeldLocksPending;
        --FHeldLocks;
        return;
    }
    struct TReleasing {
        bool& Flag;
        bool Old;
        ~TReleasing() { Flag = Old; }
    } releasing{FReleasing, FReleasing};
    FReleasing = true;
    struct TInRelease {
        bool& Flag;
        bool Old;
        ~TInRelease()
        {
            Flag = Old;
            --tReleases;
        }
    } inRelease{FInRelease, FInRelease};
    if (tReleases++ == 0)
        tReleasesFrom = MarkPeriod();
    FInRelease = true;
    // Processing may create or free dependants: each round takes the list afresh and releases
    // the last one not yet released. A failure is passed on once every lock is released.
    std::exception_ptr failure;
    std::unordered_set<TtlQueryBuilderControlOwner*> released;
    std::size_t position = FUpdateDependants.size();
    for (;;) {
        TtlQueryBuilderControlOwner* next = nullptr;
        position = std::min(position, FUpdateDependants.size());
        while (position > 0 && next == nullptr) {
            TtlQueryBuilderControlOwner* candidate = FUpdateDependants[--position];
            if (released.insert(candidate).second)
                next = candidate;
        }
        if (next == nullptr) {
            // Dependants added behind the scan while it ran are released too.
            const bool more = std::any_of(FUpdateDependants.begin(), FUpdateDependants.end(),
                                          [&](TtlQueryBuilderControlOwner* d) { return released.count(d) == 0; });
            if (!more)
                break;
            position = FUpdateDependants.size();
            continue;
        }
        if (next->FHeldLocks > 0)
            try {
                next->Release();
            } catch (...) {
                if (failure == nullptr)
                    failure = std::current_exception();
            }
    }
    --FHeldLocksPending;
    FInRelease = false;
    if (FHeldLocks == 1 && !FDestroying && failure == nullptr)
        try {
            while (FChangedFlag) {
                NextMarkPeriod();
                FChangedFlag = false;
                DoUpdate();
                FCachedNode.reset();
                NotifyChanged();
            }
        } catch (...) {
            failure = std::current_exception();
        }
    --FHeldLocks;
    if (failure != nullptr)
        std::rethrow_exception(failure);
}

void TtlQueryBuilderControlOwner::MarkChanged()
{
    // Every object up the update tree is flagged. The walk stops at a flagged object whose chain
    // is known to be flagged: one flagged in the current period (no flag cleared, no parent moved
    // since), or one flagged since the release under way began and not yet processed by it (the
    // objects above it are processed after it, so none of their flags has been cleared since it
    // was flagged). So flagging every object of a
    // deep tree, or one per level as each level is processed, costs time linear in the tree.
    const std::uint64_t period = MarkPeriod();
    for (TtlQueryBuilderControlOwner* o = this; o != nullptr; o = o->FUpdateParent) {
        if (o->FChangedFlag && (o->FMarkedIn == period || (o->FInRelease && o->FMarkedIn >= tReleasesFrom)))
            break;
        o->FChangedFlag = true;
        o->FMarkedIn = period;
    }
}

void TtlQueryBuilderControlOwner::MarkWithDependants()
{
    // In a loop, and once per object and period: the dependants of a deep tree nest as deep.
    const std::uint64_t period = MarkPeriod();
    std::vector<TtlQueryBuilderControlOwner*> pending{this};
    while (!pending.empty()) {
        TtlQueryBuilderControlOwner* o = pending.back();
        pending.pop_back();
        if (o->FMarkedWithDependantsIn == period)
            continue;
        o->MarkChanged();
        o->FMarkedWithDependantsIn = period;
        pending.insert(pending.end(), o->FUpdateDependants.begin(), o->FUpdateDependants.end());
    }
}

void TtlQueryBuilderControlOwner::Changed()
{
    if (FDestroying)
        return;
    if (IsUpdating()) {
        MarkChanged();
        return;
    }
    TtlModelUpdate update(*this);
    MarkChanged();
}

void TtlQueryBuilderControlOwner::ChangedWithDependants()
{
    if (FDestroying)
        return;
    if (IsUpdating()) {
        MarkWithDependants();
        return;
    }
    TtlModelUpdate update(*this);
    MarkWithDependants();
}

void TtlQueryBuilderControlOwner::NotifyChanged()
{
    if (FParent != nullptr)
        FParent->Changed();
}

void TtlQueryBuilderControlOwner::SetUpdateParent(TtlQueryBuilderControlOwner* newParent)
{
    if (newParent == FUpdateParent)
        return;
    // A root joining a chain passes its root-only locks on to its dependants first.
    for (; FRootOnlyLocks > 0; --FRootOnlyLocks) {
        const auto dependants = FUpdateDependants;
        for (TtlQueryBuilderControlOwner* dependant : dependants)
            dependant->Lock();
    }
    TtlQueryBuilderControlOwner* old = FUpdateParent;
    // A new chain above: what was known of the old one no longer holds.
    NextMarkPeriod();
    FMarkedIn = 0;
    FMarkedWithDependantsIn = 0;
    if (old != nullptr)
        EraseFromModelList(old->FUpdateDependants, this);
    // Relayed locks follow the object to its new chain; without a chain the object is its own root.
    for (int i = 0; i < FRelayedLocks; ++i) {
        if (newParent != nullptr)
            newParent->Relay();
        if (old != nullptr)
            old->Unrelay();
    }
    // Locks only the root counted never reached its dependants.
    const int parentPending = newParent != nullptr ? newParent->FHeldLocksPending - newParent->FRootOnlyLocks : 0;
    const int target = newParent != nullptr ? parentPending : FRelayedLocks;
    if (FHeldLocks < target) {
        FHeldLocksPending += target - FHeldLocks;
        FHeldLocks = target;
    }
    if (old != nullptr && newParent != nullptr && FHeldLocks > parentPending) {
        FHeldLocksPending -= FHeldLocks - parentPending;
        FHeldLocks = parentPending;
    }
    FUpdateParent = newParent;
    // An object is among the dependants of its update parent alone, and of this one not yet.
    if (newParent != nullptr)
        newParent->FUpdateDependants.push_back(this);
}

// ---- nodes

namespace {
thread_local int GBuildingNodes = 0;
} // namespace

bool BuildingModelNode()
{
    return GBuildingNodes > 0;
}

TtlBuildingModelNode::TtlBuildingModelNode()
{
    ++GBuildingNodes;
}

TtlBuildingModelNode::~TtlBuildingModelNode()
{
    --GBuildingNodes;
}

TastNode* TtlQueryBuilderControlOwner::GetSQLNode()
{
    if (FCachedNode == nullptr) {
        TtlBuildingModelNode building;
        FCachedNode = BuildSQLNode();
    }
    return FCachedNode.get();
}

std::unique_ptr<TastNode> TtlQueryBuilderControlOwner::CloneSQLNode()
{
    TastNode* node = GetSQLNode();
    return node != nullptr ? node->Clone(FSQLContext) : nullptr;
}

std::u16string TtlQueryBuilderControlOwner::GetSQLText(TSQLBuilder& builder)
{
    TastNode* node = GetSQLNode();
    return node != nullptr ? NodeToSQLText(*node, builder) : std::u16string();
}

bool TtlQueryBuilderControlOwner::RemoveDatasourceFromTree(TtlDatasource* datasource)
{
    // One update round the whole walk: one per object would climb every level above it.
    thread_local int walking = 0;
    std::optional<TtlModelUpdate> update;
    if (walking == 0)
        update.emplace(*this);
    struct TWalk {
        TWalk() { ++walking; }
        ~TWalk() { --walking; }
    } walk;
    if (DatasourceRemoved(datasource))
        return true;
    for (std::size_t i = FChildren.size(); i-- > 0;) {
        if (i >= FChildren.size())
            continue;
        TtlQueryBuilderControlOwner* child = FChildren[i];
        if (child->RemoveDatasourceFromTree(datasource)) {
            delete child;
            Changed();
        }
    }
    return false;
}

// ---- controls

bool TtlQueryBuilderControlOwner::CanCreateControls() const
{
    return FParent != nullptr && FParent->FControlsCreated;
}

void TtlQueryBuilderControlOwner::CreateControls()
{
    if (FControlsCreated || !CanCreateControls())
        return;
    for (int i = 0; i < GetControlCount(); ++i)
        CreateControl(i);
    FControlsCreated = true;
    for (TtlQueryBuilderControlOwner* child : FChildren)
        child->CreateControls();
}

void TtlQueryBuilderControlOwner::DestroyControls()
{
    if (!FControlsCreated)
        return;
    for (TtlQueryBuilderControlOwner* child : FChildren)
        child->DestroyControls();
    FControlsCreated = false;
}

TtlNameScope* TtlQueryBuilderControlOwner::NameScope()
{
    return FParent != nullptr ? FParent->NameScope() : nullptr;
}

TtlQBObjectKind PropertiesKindOf(const TtlQueryBuilderControlOwner& object)
{
    if (dynamic_cast<const TtlLink*>(&object) != nullptr)
        return TtlQBObjectKind::Link;
    if (dynamic_cast<const TtlDatasource*>(&object) != nullptr)
        return TtlQBObjectKind::Datasource;
    if (dynamic_cast<const TtlUnionSubQuery*>(&object) != nullptr)
        return TtlQBObjectKind::UnionSubQuery;
    return TtlQBObjectKind::Other;
}

std::string PropertiesFormClassOf(const TtlQueryBuilderControlOwner& object)
{
    const TtlBaseSQLContext* context = object.SQLContext();
    const TtlBaseSyntaxProvider* provider = context == nullptr ? nullptr : context->SyntaxProvider();
    return provider == nullptr ? std::string() : provider->GetPropertiesFormClass(PropertiesKindOf(object));
}

} // namespace orvex
