// The arrangement of a group's operands into join order: connected sets of operands, each
// joined in an order its links allow, with join kinds from the links' all-rows flags.
#include "querybuilder/control/QueryModel.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace orvex {

namespace {

template <class T>
bool Has(const std::vector<T*>& list, const T* item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

template <class T>
void Erase(std::vector<T*>& list, const T* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// One connected set of operands and the links between them.
struct TDatasourcesSet {
    std::vector<TtlDatasourceBase*> Datasources;
    std::vector<TtlLink*> Links;
};

const TastClass& KindClassOf(bool left, bool right)
{
    if (left && right)
        return TSQLJoinKindFull::Class;
    if (left)
        return TSQLJoinKindLeft::Class;
    if (right)
        return TSQLJoinKindRight::Class;
    return TSQLJoinKindInner::Class;
}

} // namespace

void TtlDatasourceGroup::TakeLink(TtlLink* link)
{
    if (link->FGroup == this)
        return;
    if (link->FGroup != nullptr)
        Erase(link->FGroup->FLinks, link);
    link->FGroup = this;
    FLinks.push_back(link);
    link->SetUpdateParent(this);
}

void TtlDatasourceGroup::TakeItem(TtlDatasourceBase* item, int index)
{
    if (item->FGroup != nullptr)
        Erase(item->FGroup->FItems, item);
    item->FGroup = this;
    FItems.insert(index < 0 || index > static_cast<int>(FItems.size()) ? FItems.end() : FItems.begin() + index, item);
    item->SetUpdateParent(this);
    item->ClearSQLNode();
}

void TtlDatasourceGroup::ArrangeJoins()
{
    struct TFinish {
        TtlDatasourceGroup& Group;
        ~TFinish()
        {
            for (TtlLink* link : Group.FLinks)
                link->NewLink = false;
            for (TtlDatasourceBase* item : Group.FItems)
                item->ClearSQLNode();
        }
    } finish{*this};
    TtlBaseSyntaxProvider* provider = SQLContext() != nullptr ? SQLContext()->SyntaxProvider() : nullptr;
    if (QueryBuilder() == nullptr || !QueryBuilder()->CanReorderDatasources || provider == nullptr)
        return;
    if (!FUnionSubQuery->UseJoinSyntax) {
        ArrangeWhereJoins();
        return;
    }
    for (TtlLink* link : FLinks)
        link->Refresh();

    // Connected sets of operands: the links not in WHERE join the operands they refer to, and the
    // one their left source is in. The sets come in the order of their first operands, each with
    // its operands in the group's order and its links in the group's.
    std::unordered_map<const TtlDatasourceBase*, std::size_t> place;
    for (std::size_t i = 0; i < FItems.size(); ++i)
        place.emplace(FItems[i], i);
    std::vector<std::size_t> parent(FItems.size());
    for (std::size_t i = 0; i < parent.size(); ++i)
        parent[i] = i;
    auto root = [&](std::size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    // The places of the operands a link joins.
    auto joinedBy = [&](TtlLink* link) {
        std::vector<std::size_t> list;
        for (TtlDatasourceBase* operand : link->Operands())
            if (const auto it = place.find(operand); it != place.end())
                list.push_back(it->second);
        if (link->LeftSource() != nullptr)
            if (const auto it = place.find(ItemHolding(link->LeftSource())); it != place.end())
                list.push_back(it->second);
        return list;
    };
    std::vector<std::pair<TtlLink*, std::size_t>> setLinks; // a link and an operand of its set
    for (TtlLink* link : FLinks) {
        if (link->WhereStyle)
            continue;
        const std::vector<std::size_t> operands = joinedBy(link);
        if (operands.empty())
            continue;
        for (std::size_t operand : operands)
            parent[root(operand)] = root(operands.front());
        setLinks.emplace_back(link, operands.front());
    }
    std::vector<TDatasourcesSet> sets;
    std::unordered_map<std::size_t, std::size_t> setOf; // root operand -> set
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        const auto [it, added] = setOf.emplace(root(i), sets.size());
        if (added)
            sets.emplace_back();
        sets[it->second].Datasources.push_back(FItems[i]);
    }
    for (const auto& [link, operand] : setLinks)
        sets[setOf.at(root(operand))].Links.push_back(link);

    // A set of one nested group is dissolved into this group.
    for (TDatasourcesSet& set : sets) {
        auto* nested = set.Datasources.size() == 1 ? dynamic_cast<TtlDatasourceGroup*>(set.Datasources[0]) : nullptr;
        if (nested == nullptr || nested->FItems.empty())
            continue;
        const int at = static_cast<int>(std::find(FItems.begin(), FItems.end(), nested) - FItems.begin());
        const std::vector<TtlDatasourceBase*> items = nested->FItems;
        for (std::size_t k = 0; k < items.size(); ++k)
            TakeItem(items[k], at + 1 + static_cast<int>(k));
        const std::vector<TtlLink*> links = nested->FLinks;
        for (TtlLink* link : links) {
            TakeLink(link);
            if (!link->WhereStyle)
                set.Links.push_back(link);
        }
        for (TtlLink* link : FLinks)
            if (link->FJoinTarget == nested)
                link->FJoinTarget = items.back();
        set.Datasources = items;
        nested->FRegroupPending = false;
        delete nested;
    }
    for (TtlLink* link : FLinks)
        link->Refresh();

    // In a nested group, operands without links leave for the parent group, just after this one.
    if (FGroup != nullptr) {
        for (TDatasourcesSet& set : sets) {
            if (!set.Links.empty())
                continue;
            for (TtlDatasourceBase* moved : set.Datasources) {
                const auto& parentItems = FGroup->FItems;
                const int at = static_cast<int>(std::find(parentItems.begin(), parentItems.end(), this) - parentItems.begin());
                FGroup->TakeItem(moved, at + 1);
                for (TtlLink* link : FGroup->FLinks) {
                    const auto refs = link->ReferencedSources();
                    if (link->FJoinTarget == this &&
                        std::any_of(refs.begin(), refs.end(), [&](TtlDatasource* d) { return moved->Contains(d, true); }))
                        link->FJoinTarget = moved;
                }
            }
            set.Datasources.clear();
            FGroup->FRegroupPending = true;
            FGroup->Changed();
        }
    }

    // Empty sets, and sets of an empty nested group, go.
    for (TDatasourcesSet& set : sets)
        if (set.Datasources.size() == 1)
            if (auto* nested = dynamic_cast<TtlDatasourceGroup*>(set.Datasources[0]); nested != nullptr && nested->FItems.empty()) {
                Erase(FItems, static_cast<TtlDatasourceBase*>(nested));
                delete nested;
                set.Datasources.clear();
            }
    sets.erase(std::remove_if(sets.begin(), sets.end(), [](const TDatasourcesSet& s) { return s.Datasources.empty(); }),
               sets.end());

    // Each set in join order, with a kind for every operand after its first.
    FItems.clear();
    std::unordered_set<const TtlDatasourceBase*> placed;
    const bool cross = provider->IsSupportCrossJoin();
    for (TDatasourcesSet& set : sets) {
        const std::vector<TtlDatasourceBase*>& pending = set.Datasources;
        std::unordered_map<const TtlDatasourceBase*, std::size_t> order;
        for (std::size_t i = 0; i < pending.size(); ++i)
            order.emplace(pending[i], i);
        // The set's links by operand, in the set's order; a link is used once an operand took it.
        std::unordered_map<const TtlDatasourceBase*, std::vector<std::size_t>> linksOf;
        for (std::size_t i = 0; i < set.Links.size(); ++i)
            for (TtlDatasourceBase* operand : set.Links[i]->Operands())
                linksOf[operand].push_back(i);
        std::vector<bool> used(set.Links.size(), false);
        std::vector<bool> done(pending.size(), false);
        std::unordered_set<const TtlDatasourceBase*> joinedSet;
        std::vector<TtlDatasourceBase*> joined;
        auto connects = [](TtlLink* link, TtlDatasourceBase* d) {
            return link->Simple() ? d->Contains(link->LeftSource(), true) || d->Contains(link->RightSource(), true)
                                  : link->JoinTarget() == d;
        };
        // The unused links of d whose other operands are all joined.
        auto relevantTo = [&](TtlDatasourceBase* d) {
            std::vector<std::size_t> list;
            const auto it = linksOf.find(d);
            if (it == linksOf.end())
                return list;
            for (std::size_t i : it->second) {
                TtlLink* link = set.Links[i];
                if (used[i] || !connects(link, d))
                    continue;
                bool onlyThis = true;
                for (TtlDatasourceBase* o : link->Operands())
                    onlyThis = onlyThis && (o == d || joinedSet.count(o) != 0);
                if (onlyThis)
                    list.push_back(i);
            }
            return list;
        };
        // This side's and the other side's all-rows flags as the link reads for d.
        auto sides = [](TtlLink* link, TtlDatasourceBase* d) {
            const bool right = link->JoinTarget() == d || (link->Simple() && d->Contains(link->RightSource(), true));
            return right ? std::pair{link->RightAllRows, link->LeftAllRows} : std::pair{link->LeftAllRows, link->RightAllRows};
        };
        // The operands that may join next, by place: those a link ties to a joined operand, and
        // those with a link of their own alone. Whichever comes first and has links that agree on
        // their sides joins; failing that, the first operand not joined.
        std::set<std::size_t> candidates;
        for (std::size_t i = 0; i < set.Links.size(); ++i)
            if (set.Links[i]->Operands().size() == 1)
                if (const auto it = order.find(set.Links[i]->Operands()[0]); it != order.end())
                    candidates.insert(it->second);
        std::size_t firstPending = 0;
        while (joined.size() < pending.size()) {
            TtlDatasourceBase* chosen = nullptr;
            std::size_t chosenAt = 0;
            std::vector<std::size_t> relevant;
            if (joined.empty()) {
                for (std::size_t k = 0; k < pending.size() && chosen == nullptr; ++k)
                    if (relevantTo(pending[k]).empty()) {
                        chosen = pending[k];
                        chosenAt = k;
                    }
            } else {
                for (std::size_t k : candidates) {
                    TtlDatasourceBase* d = pending[k];
                    std::vector<std::size_t> links = relevantTo(d);
                    if (links.empty())
                        continue;
                    bool agree = true;
                    std::pair<bool, bool> first{};
                    bool fixed = false;
                    for (std::size_t i : links) {
                        TtlLink* link = set.Links[i];
                        if (link->NewLink)
                            continue;
                        if (!fixed) {
                            first = sides(link, d);
                            fixed = true;
                        } else {
                            agree = agree && sides(link, d) == first;
                        }
                    }
                    if (agree) {
                        chosen = d;
                        chosenAt = k;
                        relevant = std::move(links);
                        break;
                    }
                }
            }
            if (chosen == nullptr) {
                while (done[firstPending])
                    ++firstPending;
                chosen = pending[firstPending];
                chosenAt = firstPending;
            }
            done[chosenAt] = true;
            candidates.erase(chosenAt);
            const TastClass* kindClass = nullptr;
            if (!relevant.empty()) {
                std::pair<bool, bool> flags{};
                for (auto it = relevant.rbegin(); it != relevant.rend(); ++it) {
                    TtlLink* link = set.Links[*it];
                    flags = sides(link, chosen);
                    used[*it] = true;
                    if (link->JoinTarget() != chosen) {
                        // Turned round: the condition now belongs to the operand joined here.
                        link->FJoinTarget = chosen;
                        link->Refresh();
                    }
                }
                kindClass = &KindClassOf(flags.second, flags.first);
            } else if (!joined.empty() && cross) {
                kindClass = &TSQLJoinKindCross::Class;
            }
            TastNode* old = chosen->JoinKind();
            if (joined.empty() || kindClass == nullptr) {
                if (old != nullptr)
                    chosen->SetJoinKindNode(nullptr);
            } else if (old == nullptr || &old->ClassType() != kindClass) {
                std::unique_ptr<TastNode> kind(static_cast<TastNode*>(kindClass->Create(SQLContext())));
                if (old != nullptr)
                    kind->Assign(*old);
                else if (auto* inner = dynamic_cast<TSQLJoinKindInner*>(kind.get()))
                    inner->KeywordWritten = false;
                chosen->SetJoinKindNode(std::move(kind));
            }
            joined.push_back(chosen);
            joinedSet.insert(chosen);
            if (const auto it = linksOf.find(chosen); it != linksOf.end())
                for (std::size_t i : it->second)
                    if (!used[i])
                        for (TtlDatasourceBase* o : set.Links[i]->Operands())
                            if (const auto at = order.find(o); at != order.end() && !done[at->second])
                                candidates.insert(at->second);
        }

        // Dialects that bracket join groups nest the first two while more than two remain:
        // ((j0 j1) j2) ... up to the last but one, and the last joins that in this group.
        if (joined.size() > 2 && provider->IsBracketJoinGroups())
            joined = NestJoined(joined);
        for (TtlDatasourceBase* item : joined) {
            if (item->FGroup != this)
                TakeItem(item);
            else if (placed.count(item) == 0)
                FItems.push_back(item);
            placed.insert(item);
            item->ClearSQLNode();
        }
    }
    for (TtlLink* link : FLinks)
        link->Refresh();
    // The block's sources stand in another order.
    FUnionSubQuery->OwnSourcesChanged();
}

std::vector<TtlDatasourceBase*> TtlDatasourceGroup::NestJoined(const std::vector<TtlDatasourceBase*>& joined)
{
    const std::size_t last = joined.size() - 1;
    std::unordered_map<const TtlDatasourceBase*, std::size_t> at;
    for (std::size_t p = 0; p < joined.size(); ++p)
        at.emplace(joined[p], p);
    // nested[p] holds the operands up to p, for p from 1 to the last but one.
    std::vector<TtlDatasourceGroup*> nested(last, nullptr);
    for (std::size_t p = 1; p < last; ++p) {
        auto* group = new TtlDatasourceGroup(FUnionSubQuery, this, QueryBuilder());
        Erase(FItems, static_cast<TtlDatasourceBase*>(group));
        group->TtlDatasourceBase::SetSourceNode(NewNode<TSQLFromGroup>(SQLContext()));
        group->TakeItem(p == 1 ? joined[0] : nested[p - 1]);
        group->TakeItem(joined[p]);
        group->FRegroupPending = false;
        nested[p] = group;
    }
    // A link goes to the innermost group holding every operand it refers to; a target joined
    // before that group's own operand is the group before it.
    std::vector<TtlLink*> stay;
    std::vector<TtlLink*> moved;
    for (TtlLink* link : FLinks) {
        std::size_t innermost = 1;
        bool within = true;
        for (TtlDatasourceBase* operand : link->Operands()) {
            const auto it = at.find(operand);
            within = within && it != at.end();
            if (it != at.end())
                innermost = std::max(innermost, it->second);
        }
        const std::size_t home = within ? innermost : last;
        if (const auto it = at.find(link->FJoinTarget); it != at.end() && home >= 2 && it->second < home)
            link->FJoinTarget = nested[home - 1];
        if (home < last) {
            link->FGroup = nested[home];
            link->FGroup->FLinks.push_back(link);
            link->SetUpdateParent(link->FGroup);
            moved.push_back(link);
        } else {
            stay.push_back(link);
        }
    }
    FLinks = std::move(stay);
    for (TtlLink* link : moved)
        link->Refresh();
    return {nested[last - 1], joined[last]};
}

void TtlDatasourceGroup::ArrangeWhereJoins()
{
    // A new WHERE link between two sources already linked takes the other link's outer join.
    for (TtlLink* link : std::vector<TtlLink*>(FLinks)) {
        if (!link->NewLink || !link->Simple())
            continue;
        for (TtlLink* old : FLinks) {
            if (old == link || old->NewLink || !old->Simple())
                continue;
            const bool same = old->LeftSource() == link->LeftSource() && old->RightSource() == link->RightSource();
            const bool reversed = old->LeftSource() == link->RightSource() && old->RightSource() == link->LeftSource();
            if (!same && !reversed)
                continue;
            bool left = old->LeftAllRows;
            bool right = old->RightAllRows;
            if (reversed)
                std::swap(left, right);
            link->SetJoinKind(left && right ? TSQLJoinKindFull::Class : KindClassOf(left, right));
            break;
        }
    }
}

} // namespace orvex
