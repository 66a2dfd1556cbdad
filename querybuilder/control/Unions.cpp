// Editing the shape of a query: set operators, union operands moved between brackets, new and
// copied SELECT blocks, the active block of a sub-query and its caption.
#include "platform/base/Utf.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/core/QBText.h"

#include <pugixml.hpp>

#include <algorithm>

namespace orvex {

namespace {

// Edits the set-operator chain of a query, where operands sit in the ordered FItems list of a
// group, nested groups act as brackets and a sub-query is itself the outermost group. Moves
// between groups pass through SetParentGroup and moves within one through MoveOperand, so the
// stepping, bracket and drop methods mostly work out indexes for these two. New brackets and
// copied blocks are first checked against what the dialect's syntax provider supports, and a
// refusal is thrown as EQueryModelError. Methods that take several steps hold a TtlModelUpdate on
// an object that outlives the edit. The sub-query part lists the blocks, tracks the active one and
// derives the caption.
[[noreturn]] void Fail(std::string_view key, std::string_view text)
{
    throw EQueryModelError(QueryModelText(key, text));
}

// The search starts at the object itself, so a sub-query passed in is returned as its own owner.
// Callers that want the enclosing one must start from Parent(), as ParentSubQuery does.
TtlSubQuery* OwnerSubQueryOf(const TtlQueryBuilderControlOwner* object)
{
    for (const TtlQueryBuilderControlOwner* o = object; o != nullptr; o = o->Parent())
        if (auto* sub = dynamic_cast<const TtlSubQuery*>(o))
            return const_cast<TtlSubQuery*>(sub);
    return nullptr;
}

// Looks only at the nearest sub-query: a block inside a nested sub-query counts as not main, even
// though a TtlQuery stands further up.
bool IsMainQuery(const TtlQueryBuilderControlOwner* object)
{
    return dynamic_cast<TtlQuery*>(OwnerSubQueryOf(object)) != nullptr;
}

std::u16string RemoveAll(std::u16string text)
{
    // The search runs on an uppercased copy but the erase hits the original, so the rest keeps its
    // case: "Union All" becomes "Union". This relies on QBUpper keeping character positions.
    for (std::size_t at; (at = QBUpper(text).find(u" ALL")) != std::u16string::npos;)
        text.erase(at, 4);
    return text;
}

// Gives -1 when the item is not in the list; the loops and MoveOperand below treat that as nothing
// to do.
int IndexIn(const std::vector<TtlQueryBase*>& items, const TtlQueryBase* item)
{
    const auto it = std::find(items.begin(), items.end(), item);
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

} // namespace

// ---- set operators

std::u16string TtlQueryBase::GetUnionOperatorName() const
{
    return FSourceNode != nullptr ? FSourceNode->OperatorText : std::u16string();
}

// Builds the combined form from the two stored parts, for example "Union" with the flag set gives
// "Union All". SetUnionOperatorText is the way back.
std::u16string TtlQueryBase::GetUnionOperatorText() const
{
    if (FSourceNode == nullptr)
        return {};
    return FSourceNode->OperatorText + (FSourceNode->OperatorAll ? u" All" : u"");
}

// Splits combined text into operator and flag. "union all" gives all = true and "UNION", which
// SetUnionOperatorName then respells the dialect's way. Without a source node both setters return
// early and nothing is stored.
void TtlQueryBase::SetUnionOperatorText(std::u16string_view text)
{
    if (SameTextIgnoringCase(text, GetUnionOperatorText()))
        return;
    std::u16string upper = QBUpper(text);
    // Must be read before RemoveAll strips the word, otherwise the flag would be lost.
    const bool all = upper.find(u" ALL") != std::u16string::npos;
    upper = RemoveAll(upper);
    TtlModelUpdate update(*this);
    SetUnionOperatorName(upper);
    SetUnionAll(all);
}

void TtlQueryBase::SetUnionOperatorName(std::u16string_view name)
{
    if (FSourceNode == nullptr || SameTextIgnoringCase(name, FSourceNode->OperatorText))
        return;
    // An ALL inside the name is dropped here and OperatorAll stays as it was, so the text never
    // carries the word twice.
    FSourceNode->OperatorText = DialectUnionOperator(RemoveAll(std::u16string(name)));
    Changed();
}

std::u16string TtlQueryBase::DialectUnionOperator(std::u16string_view name) const
{
    // Written as the dialect spells its operator, so the statement keeps one style.
    std::vector<std::u16string> known;
    // With no context or provider the list stays empty and the name comes back as given.
    if (SQLContext() != nullptr && SQLContext()->SyntaxProvider() != nullptr)
        SQLContext()->SyntaxProvider()->GetUnionOperators(known);
    for (const std::u16string& op : known)
        if (SameTextIgnoringCase(op, name))
            return op;
    return std::u16string(name);
}

void TtlQueryBase::SetUnionAll(bool all)
{
    if (FSourceNode == nullptr || FSourceNode->OperatorAll == all)
        return;
    FSourceNode->OperatorAll = all;
    Changed();
}

void TtlQueryBase::GroupNotify(int value)
{
    if (dynamic_cast<TtlUnionGroup*>(this) != nullptr && FParentGroup != nullptr)
        FParentGroup->GroupNotify(value);
}

// ---- operands between groups

void TtlQueryBase::SetParentGroup(TtlUnionGroup* group, int index)
{
    // A negative index means "anywhere in this group", so an operand already there stays put. With
    // an explicit index the same group is allowed and the operand is repositioned.
    if (group == FParentGroup && index < 0)
        return;
    TtlUnionGroup* old = FParentGroup;
    if (old != nullptr) {
        auto& items = old->FItems;
        // Removal comes before insertion, so for a move within one group the index counts
        // positions in the list without this operand.
        items.erase(std::remove(items.begin(), items.end(), this), items.end());
        // A group being torn down is not notified about losing its operands.
        if (!old->Destroying())
            old->Changed();
    }
    FParentGroup = group;
    if (group != nullptr) {
        auto& items = group->FItems;
        // An index that is negative or past the end appends.
        items.insert(index < 0 || index > static_cast<int>(items.size()) ? items.end() : items.begin() + index, this);
        SetModelParent(group);
        SetUpdateParent(group);
        // Moved into another group: what the levels around offer may differ there.
        TtlUnionSubQuery::ForgetScopes(*this, true);
        group->Changed();
    }
    Changed();
}

// The target is the operand's final index, because it is taken out before being put back: in A, B,
// C a move from 0 to 2 gives B, C, A. Out-of-range indexes, including the -1 of a failed lookup,
// leave the list alone.
void TtlUnionGroup::MoveOperand(int from, int to)
{
    const int count = static_cast<int>(FItems.size());
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    TtlQueryBase* item = FItems[static_cast<std::size_t>(from)];
    FItems.erase(FItems.begin() + from);
    FItems.insert(FItems.begin() + to, item);
    Changed();
}

// Pulls neighbours on the left into the brackets, nearest first, until upto has been taken. If
// upto is null or not on that side, everything to the left goes in.
void TtlUnionGroup::TakeInFromLeft(TtlQueryBase* upto)
{
    if (FParentGroup == nullptr)
        return;
    TtlModelUpdate update(*FParentGroup);
    // The position is looked up again on each round because every operand taken shortens the
    // parent list.
    for (int at; (at = IndexIn(FParentGroup->FItems, this)) > 0;) {
        TtlQueryBase* operand = FParentGroup->FItems[static_cast<std::size_t>(at - 1)];
        // Inserting at 0 keeps the reading order: A, B, (C) becomes A, (B, C) and then (A, B, C).
        operand->SetParentGroup(this, 0);
        if (operand == upto)
            break;
    }
}

void TtlUnionGroup::TakeInFromRight(TtlQueryBase* upto)
{
    if (FParentGroup == nullptr)
        return;
    TtlModelUpdate update(*FParentGroup);
    for (int at; (at = IndexIn(FParentGroup->FItems, this)) >= 0 && at + 1 < static_cast<int>(FParentGroup->FItems.size());) {
        TtlQueryBase* operand = FParentGroup->FItems[static_cast<std::size_t>(at + 1)];
        // Appending keeps the order here, as operands come in from nearest to farthest: (A), B, C
        // becomes (A, B), C and then (A, B, C).
        operand->SetParentGroup(this);
        if (operand == upto)
            break;
    }
}

// Empties the brackets from the front until upto is out; a null upto moves everything. The group
// itself stays in the parent, even when empty.
void TtlUnionGroup::MoveOutLeft(TtlQueryBase* upto)
{
    if (FParentGroup == nullptr)
        return;
    TtlModelUpdate update(*FParentGroup);
    while (!FItems.empty()) {
        TtlQueryBase* operand = FItems.front();
        // Inserting at the group's own index puts the operand just before the brackets and shifts
        // them right, so the next one lands behind it: (A, B) gives A, (B) and then A, B, ().
        operand->SetParentGroup(FParentGroup, IndexIn(FParentGroup->FItems, this));
        if (operand == upto)
            break;
    }
}

void TtlUnionGroup::MoveOutRight(TtlQueryBase* upto)
{
    if (FParentGroup == nullptr)
        return;
    TtlModelUpdate update(*FParentGroup);
    while (!FItems.empty()) {
        TtlQueryBase* operand = FItems.back();
        // Operands leave from the back and land directly after the brackets, so order holds: (A,
        // B) gives (A), B and then (), A, B.
        operand->SetParentGroup(FParentGroup, IndexIn(FParentGroup->FItems, this) + 1);
        if (operand == upto)
            break;
    }
}

// Dissolves the brackets and keeps their operands in place. The object deletes itself, so callers
// must drop their pointer afterwards. The outermost group has no parent and is left alone.
void TtlUnionGroup::RemoveBrackets()
{
    TtlUnionGroup* parent = FParentGroup;
    if (parent == nullptr)
        return;
    // Opened on the parent because this scope ends after the delete below, when the brackets no
    // longer exist.
    TtlModelUpdate update(*parent);
    if (!FItems.empty())
        MoveOutLeft(FItems.back());
    parent->Changed();
    delete this;
}

// Inside brackets a move is possible even from the first place, since the operand can step out.
// Only in the outermost group does the position decide.
bool TtlQueryBase::CanMoveLeft() const
{
    return FParentGroup != nullptr && (FParentGroup->FParentGroup != nullptr || IndexIn(FParentGroup->FItems, this) > 0);
}

bool TtlQueryBase::CanMoveRight() const
{
    return FParentGroup != nullptr &&
           (FParentGroup->FParentGroup != nullptr ||
            IndexIn(FParentGroup->FItems, this) + 1 < static_cast<int>(FParentGroup->FItems.size()));
}

// Takes one visual step. A plain neighbour is swapped with, a bracket group is entered at its near
// end, and the last operand of a nested group steps out: from A, (B), C, moving A gives (A, B), C.
void TtlQueryBase::MoveRight()
{
    TtlUnionGroup* group = FParentGroup;
    if (group == nullptr)
        return;
    const int at = IndexIn(group->FItems, this);
    if (at + 1 < static_cast<int>(group->FItems.size())) {
        TtlQueryBase* next = group->FItems[static_cast<std::size_t>(at + 1)];
        if (auto* brackets = dynamic_cast<TtlUnionGroup*>(next))
            brackets->TakeInFromLeft(this);
        else
            group->MoveOperand(at, at + 1);
    } else if (group->FParentGroup != nullptr) {
        group->MoveOutRight(this);
    }
}

void TtlQueryBase::MoveLeft()
{
    // Mirror of MoveRight: a bracket group on the left is entered at its end, and the first
    // operand of a nested group steps out in front of it.
    TtlUnionGroup* group = FParentGroup;
    if (group == nullptr)
        return;
    const int at = IndexIn(group->FItems, this);
    if (at > 0) {
        TtlQueryBase* previous = group->FItems[static_cast<std::size_t>(at - 1)];
        if (auto* brackets = dynamic_cast<TtlUnionGroup*>(previous))
            brackets->TakeInFromRight(this);
        else
            group->MoveOperand(at, at - 1);
    } else if (group->FParentGroup != nullptr) {
        group->MoveOutLeft(this);
    }
}

TtlUnionGroup* TtlQueryBase::EncloseInBrackets()
{
    TtlUnionGroup* group = FParentGroup;
    if (group == nullptr)
        return nullptr;
    TtlModelUpdate update(*group);
    // Throws if the dialect has no union brackets, before any operand has moved.
    TtlUnionGroup* brackets = group->AddUnionGroup();
    if (brackets == nullptr)
        return nullptr;
    // The empty brackets go to this operand's index first, then the operand goes inside, so the
    // place in the chain is kept: enclosing B in A, B, C passes through A, (), B, C to A, (B), C.
    group->MoveOperand(IndexIn(group->FItems, brackets), IndexIn(group->FItems, this));
    SetParentGroup(brackets);
    return brackets;
}

int TtlQueryBase::MoveOperandAfter(TtlQueryBase* target, TtlQueryBase* moved)
{
    if (target == nullptr || moved == nullptr || target == moved || target->FParentGroup == nullptr)
        return -1;
    TtlUnionGroup* group = target->FParentGroup;
    TtlModelUpdate update(*group);
    const bool fromOther = moved->FParentGroup != group;
    // An operand from another group is appended first and then brought to the place behind the
    // target: with T at 0 in T, X, M it moves to 1, giving T, M, X.
    if (fromOther)
        moved->SetParentGroup(group);
    const int to = IndexIn(group->FItems, target) + (fromOther ? 1 : 0);
    group->MoveOperand(IndexIn(group->FItems, moved), std::min(to, static_cast<int>(group->FItems.size()) - 1));
    target->Changed();
    return IndexIn(group->FItems, moved);
}

int TtlQueryBase::MoveOperandBefore(TtlQueryBase* target, TtlQueryBase* moved)
{
    if (target == nullptr || moved == nullptr || target == moved || target->FParentGroup == nullptr)
        return -1;
    TtlUnionGroup* group = target->FParentGroup;
    TtlModelUpdate update(*group);
    // An arrival from another group is appended, so it stands right of the target, and moving it
    // to the target's index pushes the target back: A, T, M becomes A, M, T.
    if (moved->FParentGroup != group)
        moved->SetParentGroup(group);
    group->MoveOperand(IndexIn(group->FItems, moved), IndexIn(group->FItems, target));
    return IndexIn(group->FItems, moved);
}

// ---- new operands

void TtlUnionGroup::CheckUnionsAllowed() const
{
    TtlSubQuery* owner = OwnerSubQueryOf(this);
    // The first SELECT of a sub-query makes no union yet, so it is accepted in any dialect.
    if (owner == nullptr || owner->UnionSubQueries().empty())
        return;
    // Without a provider there is nothing to check against and the union is let through.
    TtlBaseSyntaxProvider* provider = SQLContext() != nullptr ? SQLContext()->SyntaxProvider() : nullptr;
    if (IsMainQuery(this)) {
        if (provider != nullptr && !provider->IsSupportUnions())
            Fail("tlQBDialectDontSupportUnions", "The server doesn't support unions.");
    } else if (provider != nullptr && !provider->IsSupportUnionsInSubQueries()) {
        Fail("tlQBDialectDontSupportUnionsInSubQueries", "The server doesn't support unions in sub-queries.");
    }
}

TtlUnionGroup* TtlUnionGroup::AddUnionGroup()
{
    if (Destroying())
        return nullptr;
    // Main query and sub-queries have separate bracket settings in the dialect, so the place of
    // this group picks which one applies.
    TtlBaseSyntaxProvider* provider = SQLContext() != nullptr ? SQLContext()->SyntaxProvider() : nullptr;
    if (IsMainQuery(this)) {
        if (provider != nullptr && !provider->IsSupportUnionBrackets())
            Fail("tlQBDialectDontSupportUnionsBrackets", "The server doesn't support brackets in unions.");
    } else if (provider != nullptr && !provider->IsSupportUnionBracketsInSubQueries()) {
        Fail("tlQBDialectDontSupportUnionsBracketsInSubQuery", "The server doesn't support brackets in unions in sub-queries.");
    }
    return AddUnionGroupFromNode(NewNode<TSQLSubQueryExpressions>(SQLContext()));
}

TtlUnionSubQuery* TtlUnionSubQuery::NewUnionSubQuery()
{
    TtlUnionGroup* group = ParentGroup();
    if (group == nullptr)
        return nullptr;
    TtlModelUpdate update(*group);
    // The new block goes into the same brackets as this one and becomes the active block of the
    // owner.
    TtlUnionSubQuery* added = group->AddUnionSubQuery();
    if (added != nullptr && OwnerSubQuery() != nullptr)
        OwnerSubQuery()->SetActiveUnionSubQuery(added);
    return added;
}

TtlUnionSubQuery* TtlUnionSubQuery::CopyToNewUnionSubQuery()
{
    TtlUnionGroup* group = ParentGroup();
    if (group == nullptr)
        return nullptr;
    TtlModelUpdate update(*group);
    // Checked before cloning, so a refusal throws with the model unchanged.
    group->CheckUnionsAllowed();
    std::unique_ptr<TastNode> built = CloneSQLNode();
    if (built == nullptr || !built->InheritsFrom(TSQLSubQuerySelectExpression::Class))
        return nullptr;
    // Ownership passes to the typed pointer; the cast is valid because the class was tested just
    // above. On a mismatch the clone is freed by built.
    std::unique_ptr<TSQLSubQuerySelectExpression> block(static_cast<TSQLSubQuerySelectExpression*>(built.release()));
    // The copy joins the chain with a plain Union, whatever operator the copied block had.
    block->OperatorText = u"Union";
    block->OperatorAll = false;
    block->FixBindingTree(true);
    // Names are resolved against the outer scope before the node is handed to the group.
    block->PrepareAndFixup(OuterNameScope());
    TtlUnionSubQuery* copy = group->AddUnionSubQueryFromNode(std::move(block));
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("root");
    // Layout is not part of the SQL node, so it travels through a temporary XML document. Both
    // calls use the same plain SQL builder, so what is written can be read back.
    SaveLayout(root, SQLContext()->SQLBuilderPlain());
    copy->LoadLayout(root.child("UnionSubQuery"), SQLContext()->SQLBuilderPlain());
    if (OwnerSubQuery() != nullptr)
        OwnerSubQuery()->SetActiveUnionSubQuery(copy);
    return copy;
}

// A sub-query must keep at least one SELECT block.
bool TtlUnionSubQuery::CanRemove() const
{
    TtlSubQuery* owner = OwnerSubQuery();
    return owner != nullptr && owner->UnionSubQueries().size() > 1;
}

bool TtlUnionSubQuery::Remove()
{
    if (!CanRemove())
        return false;
    TtlUnionGroup* group = ParentGroup();
    // Held on the owner sub-query, since this block is gone by the time the scope closes. Callers
    // must not touch the block after a true result.
    TtlModelUpdate update(*OwnerSubQuery());
    if (group != nullptr)
        group->Changed();
    delete this;
    return true;
}

// ---- sub-queries: blocks, the active one, captions

std::vector<TtlUnionSubQuery*> TtlSubQuery::UnionSubQueries() const
{
    std::vector<TtlUnionSubQuery*> list;
    // Depth first, in chain order.
    auto walk = [&list](auto&& self, const TtlUnionGroup* group) -> void {
        for (TtlQueryBase* item : group->Items()) {
            if (auto* block = dynamic_cast<TtlUnionSubQuery*>(item))
                list.push_back(block);
            else if (auto* nested = dynamic_cast<TtlUnionGroup*>(item))
                self(self, nested);
        }
    };
    walk(walk, this);
    return list;
}

void TtlSubQuery::SetActiveUnionSubQuery(TtlUnionSubQuery* block)
{
    if (block == FActiveUnionSubQuery)
        return;
    // Stored before the window and the event handler are told, so both see the new block when they
    // ask. Setting the same block again notifies nobody.
    FActiveUnionSubQuery = block;
    if (QueryBuilder() != nullptr && QueryBuilder()->ControlsCreated())
        QueryBuilder()->Window()->ActiveUnionSubQueryShown(*this);
    if (QueryBuilder() != nullptr && QueryBuilder()->OnActiveUnionSubQueryChanged)
        QueryBuilder()->OnActiveUnionSubQueryChanged(*this);
}

TtlSubQuery* TtlSubQuery::ParentSubQuery() const
{
    return Parent() != nullptr ? OwnerSubQueryOf(Parent()) : nullptr;
}

// Returns only the nearest level: the walk does not go below a sub-query it finds, so deeper ones
// come from calling this on that child.
std::vector<TtlSubQuery*> TtlSubQuery::ChildSubQueries() const
{
    std::vector<TtlSubQuery*> list;
    auto walk = [&list](auto&& self, const TtlQueryBuilderControlOwner* object) -> void {
        for (TtlQueryBuilderControlOwner* child : object->Children()) {
            if (auto* sub = dynamic_cast<TtlSubQuery*>(child))
                list.push_back(sub);
            else
                self(self, child);
        }
    };
    walk(walk, this);
    return list;
}

// A caption set by hand wins, then the main query's fixed label, then the shortened SQL of the
// sub-query. The result is worked out on each call and not stored in Caption.
std::u16string TtlSubQuery::GetCaption()
{
    std::u16string caption = Caption;
    if (caption.empty()) {
        if (dynamic_cast<TtlQuery*>(this) != nullptr)
            caption = Utf8ToUtf16(QueryModelText("tlQBMainQuery", "Main"));
        else
            caption = AbbreviateSQL(GetSQLText(SQLContext()->SQLBuilderPlain()));
    }
    // The handler runs last, so it also sees captions that were set by hand.
    if (QueryBuilder() != nullptr && QueryBuilder()->OnGetTabHeaderText)
        QueryBuilder()->OnGetTabHeaderText(*this, caption);
    return caption;
}

// An empty text makes GetCaption derive the caption again.
void TtlSubQuery::SetCaption(std::u16string_view text)
{
    Caption = text;
}

} // namespace orvex
