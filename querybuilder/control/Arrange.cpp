// The arrangement of a group's operands into join order: connected sets of operands, each
// joined in an order its links allow, with join kinds from the links' all-rows flags.
#include "querybuilder/control/QueryModel.h"

#include <algorithm>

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
    bool Contains(const TtlDatasourceBase* datasource) const
    {
        return std::any_of(Datasources.begin(), Datasources.end(),
                           [&](TtlDatasourceBase* d) { return d->Contains(datasource, true); });
    }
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

    // Connected sets, by flood fill from the first operand not yet in a set.
    std::vector<TtlLink*> free;
    for (TtlLink* link : FLinks)
        if (!link->WhereStyle)
            free.push_back(link);
    std::vector<TtlDatasourceBase*> remaining = FItems;
    std::vector<TDatasourcesSet> sets;
    while (!remaining.empty()) {
        TDatasourcesSet set;
        auto fill = [&](auto&& self, TtlDatasourceBase* operand) -> void {
            Erase(remaining, operand);
            set.Datasources.push_back(operand);
            for (int i = static_cast<int>(free.size()) - 1; i >= 0; --i) {
                if (i >= static_cast<int>(free.size()))
                    i = static_cast<int>(free.size()) - 1;
                if (i < 0)
                    break;
                TtlLink* link = free[static_cast<std::size_t>(i)];
                if (!Has(link->Operands(), operand) && !(link->LeftSource() != nullptr && set.Contains(link->LeftSource())))
                    continue;
                free.erase(free.begin() + i);
                set.Links.push_back(link);
                for (TtlDatasourceBase* other : link->Operands())
                    if (Has(remaining, other))
                        self(self, other);
            }
        };
        fill(fill, remaining.front());
        std::sort(set.Datasources.begin(), set.Datasources.end(), [&](TtlDatasourceBase* a, TtlDatasourceBase* b) {
            return std::find(FItems.begin(), FItems.end(), a) < std::find(FItems.begin(), FItems.end(), b);
        });
        sets.push_back(std::move(set));
    }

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
    const bool cross = provider->IsSupportCrossJoin();
    for (TDatasourcesSet& set : sets) {
        std::vector<TtlDatasourceBase*> joined;
        std::vector<TtlDatasourceBase*> pending = set.Datasources;
        auto connects = [](TtlLink* link, TtlDatasourceBase* d) {
            return link->Simple() ? d->Contains(link->LeftSource(), true) || d->Contains(link->RightSource(), true)
                                  : link->JoinTarget() == d;
        };
        auto relevantTo = [&](TtlDatasourceBase* d) {
            std::vector<TtlLink*> list;
            for (TtlLink* link : set.Links) {
                if (!connects(link, d))
                    continue;
                bool onlyThis = Has(link->Operands(), d);
                for (TtlDatasourceBase* o : link->Operands())
                    onlyThis = onlyThis && (o == d || Has(joined, o));
                if (onlyThis)
                    list.push_back(link);
            }
            return list;
        };
        // This side's and the other side's all-rows flags as the link reads for d.
        auto sides = [](TtlLink* link, TtlDatasourceBase* d) {
            const bool right = link->JoinTarget() == d || (link->Simple() && d->Contains(link->RightSource(), true));
            return right ? std::pair{link->RightAllRows, link->LeftAllRows} : std::pair{link->LeftAllRows, link->RightAllRows};
        };
        while (!pending.empty()) {
            TtlDatasourceBase* chosen = nullptr;
            std::vector<TtlLink*> relevant;
            for (TtlDatasourceBase* d : pending) {
                std::vector<TtlLink*> links = relevantTo(d);
                if (joined.empty()) {
                    if (links.empty()) {
                        chosen = d;
                        break;
                    }
                    continue;
                }
                if (links.empty())
                    continue;
                bool agree = true;
                std::pair<bool, bool> first{};
                bool fixed = false;
                for (TtlLink* link : links) {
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
                    relevant = std::move(links);
                    break;
                }
            }
            if (chosen == nullptr)
                chosen = pending.front();
            Erase(pending, chosen);
            const TastClass* kindClass = nullptr;
            if (!relevant.empty()) {
                std::pair<bool, bool> flags{};
                for (auto it = relevant.rbegin(); it != relevant.rend(); ++it) {
                    TtlLink* link = *it;
                    flags = sides(link, chosen);
                    Erase(set.Links, link);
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
        }

        // Dialects that bracket join groups nest the first two while more than two remain.
        if (joined.size() > 2 && provider->IsBracketJoinGroups()) {
            while (joined.size() > 2) {
                TtlDatasourceBase* first = joined[0];
                TtlDatasourceBase* second = joined[1];
                auto* nested = new TtlDatasourceGroup(FUnionSubQuery, this, QueryBuilder());
                Erase(FItems, static_cast<TtlDatasourceBase*>(nested));
                nested->TtlDatasourceBase::SetSourceNode(NewNode<TSQLFromGroup>(SQLContext()));
                nested->TakeItem(first);
                nested->TakeItem(second);
                for (TtlLink* link : std::vector<TtlLink*>(FLinks)) {
                    bool inside = true;
                    for (TtlDatasourceBase* operand : link->Operands())
                        inside = inside && (operand == first || operand == second);
                    if (inside)
                        nested->TakeLink(link);
                    else if (link->FJoinTarget == first || link->FJoinTarget == second)
                        link->FJoinTarget = nested;
                }
                for (TtlLink* link : nested->FLinks)
                    link->Refresh();
                nested->FRegroupPending = false;
                // The nested group takes the first operand's place, without a kind.
                joined.erase(joined.begin(), joined.begin() + 2);
                joined.insert(joined.begin(), nested);
            }
        }
        for (TtlDatasourceBase* item : joined) {
            if (item->FGroup != this)
                TakeItem(item);
            else if (!Has(FItems, item))
                FItems.push_back(item);
            item->ClearSQLNode();
        }
    }
    for (TtlLink* link : FLinks)
        link->Refresh();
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
