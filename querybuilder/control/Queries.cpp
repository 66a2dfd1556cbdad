/*
 * Loads parsed statements into a tree of editable query objects and writes that tree back as
 * syntax nodes. Loading moves operands and clauses out of the parsed node and keeps the remainder
 * as a template; building clones the template and puts the model's current parts in. Sub-selects
 * met on the way are replaced by proxies that own a nested sub-query, so both directions recurse.
 * Query blocks also add and delete datasources, turn WHERE conditions into links and cache the
 * name scope that inner levels bind against. Changes run inside a TtlModelUpdate.
 */
#include "platform/base/Utf.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/core/Scanner.h"
#include "querybuilder/core/SyntaxProvider.h"
#include "querybuilder/core/metadata/Binding.h"
#include "querybuilder/core/metadata/Metadata.h"

#include <algorithm>

namespace orvex {

namespace {

// Moves a child out of its node, so the node left behind as a template no longer holds it. A
// missing owner or child gives null, which lets callers pass an absent clause directly.
template <class T>
std::unique_ptr<T> Take(TastNodeBase* owner, T* child)
{
    if (owner == nullptr || child == nullptr)
        return nullptr;
    return std::unique_ptr<T>(static_cast<T*>(owner->ExtractChild(child)));
}

bool IsSubSelectNode(const TastNodeBase* node)
{
    return node->InheritsFrom(TSQLSubSelectStatement::Class);
}

// Returning false keeps the walk out of a node's children. The starting node is exempt from both
// tests, so a tree that begins with a sub-select or a source is still entered.
void FixBindingOutsideSubSelects(TastNodeBase* node)
{
    WalkTree(node, [node](TastNodeBase* n) {
        if (n != node && IsSubSelectNode(n))
            return false;
        // Sources bind their own way (not their own names).
        if (n != node && n->InheritsFrom(TSQLFromSource::Class)) {
            n->FixBindingTree(true);
            return false;
        }
        n->FixBinding();
        return true;
    });
}

[[noreturn]] void Fail(std::string_view key, std::string_view text)
{
    throw EQueryModelError(QueryModelText(key, text));
}

} // namespace

// ---- query base and union groups

std::u16string TtlQueryBase::OperatorText() const
{
    // An operand that was not loaded from a node joins as a plain "Union", without All.
    return FSourceNode != nullptr ? FSourceNode->OperatorText : std::u16string(u"Union");
}

bool TtlQueryBase::OperatorAll() const
{
    return FSourceNode != nullptr && FSourceNode->OperatorAll;
}

TtlUnionGroup::TtlUnionGroup(TtlQueryBuilderControlOwner* parent, TtlQueryBuilder* builder)
    : TtlQueryBase(parent, builder, parent)
{
}

TtlUnionGroup::~TtlUnionGroup()
{
    BeginDestroy();
    // The operands are children, deleted by the base destructor once the item list is gone:
    // they must not look for it then.
    for (TtlQueryBase* item : FItems)
        item->FParentGroup = nullptr;
    FItems.clear();
    // A parent group that is itself being destroyed has already cleared this pointer, so its list
    // is left alone then.
    if (FParentGroup != nullptr) {
        auto& items = FParentGroup->FItems;
        items.erase(std::remove(items.begin(), items.end(), this), items.end());
    }
}

// Sets both directions of the link. The operand's destructor needs FParentGroup to take itself out
// of FItems.
void TtlUnionGroup::Append(TtlQueryBase* operand)
{
    operand->FParentGroup = this;
    FItems.push_back(operand);
    Changed();
}

void TtlUnionGroup::Clear()
{
    TtlModelUpdate update(*this);
    // The loop ends because the destructors of blocks and groups erase themselves from FItems; an
    // operand without its FParentGroup would stay there and be deleted again.
    while (!FItems.empty())
        delete FItems.back();
    // With the template gone, the next build starts from an empty node and the operator reads as
    // "Union" again.
    FSourceNode.reset();
    Changed();
}

void TtlUnionGroup::LoadFromNode(std::unique_ptr<TSQLSubQueryExpressions> node)
{
    TtlModelUpdate update(*this);
    // Operands are taken from the back so that the remaining indices hold, and inserted at the
    // front to restore their order: 2, 1, 0 are extracted and the list reads 0, 1, 2.
    std::vector<TSQLSubQueryExpression*> operands;
    for (int i = node->Count() - 1; i >= 0; --i)
        operands.insert(operands.begin(), node->ExtractAt(i));
    // The node, now without operands, stays as the template that carries the other fields.
    FSourceNode = std::move(node);
    for (TSQLSubQueryExpression* operand : operands) {
        // "union All" as typed would stay so: the word takes the dialect's spelling, as "All" has.
        operand->OperatorText = DialectUnionOperator(operand->OperatorText);
        // From extraction until here the operands are raw owned pointers. A block or a nested
        // chain passes to its new object; an operand of another kind has no place in the model and
        // is freed.
        if (operand->InheritsFrom(TSQLSubQuerySelectExpression::Class))
            AddUnionSubQueryFromNode(std::unique_ptr<TSQLSubQuerySelectExpression>(static_cast<TSQLSubQuerySelectExpression*>(operand)));
        else if (operand->InheritsFrom(TSQLSubQueryExpressions::Class))
            AddUnionGroupFromNode(std::unique_ptr<TSQLSubQueryExpressions>(static_cast<TSQLSubQueryExpressions*>(operand)));
        else
            delete operand;
    }
    Changed();
}

TtlUnionSubQuery* TtlUnionGroup::AddUnionSubQueryFromNode(std::unique_ptr<TSQLSubQuerySelectExpression> block)
{
    TtlModelUpdate update(*this);
    // The new block belongs to this group as its child. It is appended before loading, so it
    // already stands at its position while its content is read.
    auto* query = new TtlUnionSubQuery(this, QueryBuilder());
    Append(query);
    query->LoadFromSelectExpression(std::move(block));
    return query;
}

// Calls back into LoadFromNode, so nesting is kept: "(A union B) union C" becomes a group holding
// a group of A and B, followed by C.
TtlUnionGroup* TtlUnionGroup::AddUnionGroupFromNode(std::unique_ptr<TSQLSubQueryExpressions> node)
{
    TtlModelUpdate update(*this);
    auto* group = new TtlUnionGroup(this, QueryBuilder());
    Append(group);
    group->LoadFromNode(std::move(node));
    return group;
}

TtlUnionSubQuery* TtlUnionGroup::AddUnionSubQuery(std::u16string_view operatorText, bool all)
{
    if (Destroying())
        return nullptr;
    // Checked before any node or object is made.
    CheckUnionsAllowed();
    auto block = NewNode<TSQLSubQuerySelectExpression>(SQLContext());
    // Used as given, unlike in LoadFromNode, which first maps the word to the dialect's spelling.
    block->OperatorText = operatorText;
    block->OperatorAll = all;
    return AddUnionSubQueryFromNode(std::move(block));
}

// Searches depth first in written order. An empty nested group is passed over, and null means
// there is no block at all.
TtlUnionSubQuery* TtlUnionGroup::GetFirstUnionSubQuery() const
{
    for (TtlQueryBase* item : FItems) {
        if (auto* block = dynamic_cast<TtlUnionSubQuery*>(item))
            return block;
        if (auto* group = dynamic_cast<TtlUnionGroup*>(item))
            if (TtlUnionSubQuery* found = group->GetFirstUnionSubQuery())
                return found;
    }
    return nullptr;
}

std::unique_ptr<TastNode> TtlUnionGroup::BuildSQLNode()
{
    std::unique_ptr<TSQLSubQueryExpressions> node;
    // The template lost its operands when it was loaded, so the clone brings just the other fields
    // and the operands added below are not doubled.
    if (FSourceNode != nullptr)
        node.reset(static_cast<TSQLSubQueryExpressions*>(FSourceNode->CreateClone(SQLContext())));
    else
        node = NewNode<TSQLSubQueryExpressions>(SQLContext());
    for (TtlQueryBase* item : FItems) {
        std::unique_ptr<TastNode> operand = item->CloneSQLNode();
        // An operand that gives no node is left out of the chain.
        if (operand != nullptr)
            node->Add(std::unique_ptr<TSQLSubQueryExpression>(static_cast<TSQLSubQueryExpression*>(operand.release())));
    }
    return node;
}

// ---- sub-queries

TtlSubQuery::TtlSubQuery(TtlQueryBuilderControlOwner* parent, TtlQueryBuilder* builder) : TtlUnionGroup(parent, builder)
{
}

TtlSubQuery::~TtlSubQuery()
{
    BeginDestroy();
    // Its blocks are freed once this object can no longer be told for a sub-query: looking
    // for their owner then would climb every enclosing level.
    for (TtlUnionSubQuery* block : UnionSubQueries())
        block->FOwnerGone = true;
    // Holders of the anchor share this cell; from now on they read null instead of a pointer to a
    // freed object.
    if (FAnchor != nullptr)
        *FAnchor = nullptr;
    // A proxy that is deleting this sub-query clears Proxy beforehand, so it is not called back
    // from here.
    if (Proxy != nullptr)
        Proxy->Detach();
    if (QueryBuilder() != nullptr)
        QueryBuilder()->SubQueryDestroyed(this);
}

// Made at the first request and shared by later ones. It tells holders whether the sub-query still
// exists without keeping it alive.
std::shared_ptr<TtlSubQuery* const> TtlSubQuery::Anchor()
{
    if (FAnchor == nullptr)
        FAnchor = std::make_shared<TtlSubQuery*>(this);
    return FAnchor;
}

TtlQuery::TtlQuery(TtlQueryBuilder* builder) : TtlSubQuery(nullptr, builder)
{
}

void TtlSubQuery::LoadFromStatement(std::unique_ptr<TSQLSubSelectStatement> statement)
{
    TtlModelUpdate update(*this);
    TSQLSubSelectStatement* raw = statement.get();
    // Taken out before the node becomes the template, because the order normally moves into the
    // first block's select list.
    std::unique_ptr<TSQLOrderByClause> orderBy = Take(raw, raw->OrderBy());
    LoadFromNode(std::move(statement));
    // The statement now lives in FSourceNode, which is why it is read from there. Sub-selects
    // inside the WITH clause become sub-queries of this object.
    if (auto* with = static_cast<TSQLSubSelectStatement*>(FSourceNode.get())->With())
        LoadSubQueries(with);
    TtlUnionSubQuery* first = GetFirstUnionSubQuery();
    if (first != nullptr) {
        TSQLSubQuerySelectExpression* block = first->SelectNode();
        // A clause on the first block takes precedence over the statement's own. The second
        // argument tells LoadOrderBy which of the two it gets: true for the block's, false for the
        // statement's.
        if (block != nullptr && block->OrderBy() != nullptr) {
            first->SelectList().LoadOrderBy(block->OrderBy(), true);
            // The statement-level clause stays in the template (it is not written back).
            if (orderBy != nullptr)
                static_cast<TSQLSubSelectStatement*>(FSourceNode.get())->SetOrderBy(std::move(orderBy));
        } else if (orderBy != nullptr) {
            first->SelectList().LoadOrderBy(orderBy.get(), false);
        }
    } else if (orderBy != nullptr) {
        // Without a block there is no select list to hold the order. The clause returns to the
        // template, and BuildSQLNode writes it from there.
        static_cast<TSQLSubSelectStatement*>(FSourceNode.get())->SetOrderBy(std::move(orderBy));
    }
    Changed();
}

std::unique_ptr<TastNode> TtlSubQuery::BuildSQLNode()
{
    std::unique_ptr<TastNode> built = TtlUnionGroup::BuildSQLNode();
    // A sub-query that was not loaded from a statement builds a bare chain. Its operands move into
    // a new select statement; taking index 0 each time keeps their order.
    if (!built->InheritsFrom(TSQLSubSelectStatement::Class)) {
        auto statement = NewNode<TSQLSelectStatement>(SQLContext());
        auto* chain = static_cast<TSQLSubQueryExpressions*>(built.get());
        while (chain->Count() > 0)
            statement->Add(chain->ExtractAt(0));
        built = std::move(statement);
    }
    auto* statement = static_cast<TSQLSubSelectStatement*>(built.get());
    TtlUnionSubQuery* first = GetFirstUnionSubQuery();
    // The order, if any, came with the clone of the template, so nothing is left to set.
    if (first == nullptr)
        return built;
    std::unique_ptr<TSQLOrderByClause> orderBy = first->SelectList().BuildOrderBy();
    // A single block carries the order itself and the statement's clause is removed, so it is not
    // written twice. With several operands, or one nested group, the order belongs to the whole
    // result and goes on the statement.
    if (statement->Count() == 1 && statement->Items(0)->InheritsFrom(TSQLSubQuerySelectExpression::Class)) {
        static_cast<TSQLSubQuerySelectExpression*>(statement->Items(0))->SetOrderBy(std::move(orderBy));
        statement->SetOrderBy(nullptr);
    } else {
        // The first block's own clause was loaded into the model; it is written at the end.
        if (TSQLSubQuerySelectExpression* block = FirstSelectBlock(statement))
            if (block->OrderBy() != nullptr && block->OrderBy()->Count() == 0)
                block->SetOrderBy(nullptr);
        statement->SetOrderBy(std::move(orderBy));
    }
    return built;
}

TtlNameScope* TtlSubQuery::NameScope()
{
    // A derived table sees neither the sources around it nor its own WITH items. Its parent is
    // set for good when it is made; the answer is kept.
    if (FDerivedTable < 0)
        FDerivedTable = dynamic_cast<TtlDatasource*>(Parent()) != nullptr ? 1 : 0;
    // FDerivedTable is below 0 until the first question, then 0 or 1. Null means that names inside
    // a derived table have no outer level to be looked up in.
    if (FDerivedTable == 1)
        return nullptr;
    return TtlQueryBuilderControlOwner::NameScope();
}

// ---- proxies

AST_CLASS_DEF(TtlSubSelectStatementProxy, TSQLSubSelectStatementProxy);

// The proxy owns its sub-query. The back pointer is cleared first, otherwise the sub-query's
// destructor would call Detach on a proxy that is already being destroyed.
TtlSubSelectStatementProxy::~TtlSubSelectStatementProxy()
{
    if (FSubQuery != nullptr) {
        FSubQuery->Proxy = nullptr;
        delete FSubQuery;
    }
}

// Does not return null: a missing sub-query, or one that builds no sub-select statement, gives an
// empty statement.
std::unique_ptr<TSQLSubSelectStatement> SubQueryStatement(TtlSubQuery* subQuery, TtlBaseSQLContext* context)
{
    if (subQuery == nullptr)
        return NewNode<TSQLSubSelectStatement>(context);
    std::unique_ptr<TastNode> node = subQuery->CloneSQLNode();
    if (node == nullptr || !node->InheritsFrom(TSQLSubSelectStatement::Class))
        return NewNode<TSQLSubSelectStatement>(context);
    // A sub-select is written as a plain sub-select statement, whatever the root class.
    auto statement = NewNode<TSQLSubSelectStatement>(context);
    // A result built for another context is copied by Assign, not moved.
    if (node->Context() != context) {
        statement->Assign(*node);
        return statement;
    }
    // Compares the exact class. InheritsFrom would also accept derived statement classes, which
    // have to be converted to the plain one below.
    if (&node->ClassType() == &TSQLSubSelectStatement::Class)
        return std::unique_ptr<TSQLSubSelectStatement>(static_cast<TSQLSubSelectStatement*>(node.release()));
    // The clone is new: its operands and fields move rather than being copied once more.
    auto* source = static_cast<TSQLSubSelectStatement*>(node.get());
    // Operands are taken from the last to the first so that indices stay valid, and slot i
    // receives operand i. With two operands the loop visits 1, then 0. They are out of the source
    // before AssignTaking moves the rest.
    std::vector<std::unique_ptr<TSQLSubQueryExpression>> operands(static_cast<std::size_t>(source->Count()));
    for (int i = source->Count(); i-- > 0;)
        operands[static_cast<std::size_t>(i)].reset(source->ExtractAt(i));
    statement->AssignTaking(*source);
    for (auto& operand : operands)
        statement->Add(std::move(operand));
    return statement;
}

std::unique_ptr<TSQLSubSelectStatement> TtlSubSelectStatementProxy::CreateStatement(TtlBaseSQLContext* context) const
{
    return SubQueryStatement(FSubQuery, context);
}

TastNodeBase* TtlSubSelectStatementProxy::CreateClone(TtlBaseSQLContext* context) const
{
    // While a model node is being built, the clone is a light reference to the live sub-query. It
    // does not own it, so deleting the clone leaves the sub-query alone. At other times the base
    // class makes the clone.
    if (FSubQuery == nullptr || !BuildingModelNode())
        return TSQLSubSelectStatementProxy::CreateClone(context);
    auto reference = NewNode<TtlSubSelectStatementReference>(context);
    reference->SetTarget(FSubQuery->Anchor());
    return reference.release();
}

AST_CLASS_DEF(TtlSubSelectStatementReference, TSQLSubSelectStatementProxy);

// A target that has been destroyed meanwhile reads as null and gives an empty statement.
std::unique_ptr<TSQLSubSelectStatement> TtlSubSelectStatementReference::CreateStatement(TtlBaseSQLContext* context) const
{
    return SubQueryStatement(Target(), context);
}

TastNodeBase* TtlSubSelectStatementReference::CreateClone(TtlBaseSQLContext* context) const
{
    if (Target() == nullptr || !BuildingModelNode())
        return TSQLSubSelectStatementProxy::CreateClone(context);
    auto reference = NewNode<TtlSubSelectStatementReference>(context);
    // Passes on the same shared cell, so all copies see the sub-query disappear at once.
    reference->SetTarget(FTarget);
    return reference.release();
}

void TtlSubSelectStatementProxy::TakeStatement(std::unique_ptr<TSQLSubSelectStatement> statement, void* data)
{
    // The data pointer is the loader that LoadSubQueries keeps on its stack, so it may be used
    // during this call and must not be stored.
    auto* loader = static_cast<TInternalSubqueriesLoader*>(data);
    FSubQuery = new TtlSubQuery(loader->Owner, loader->Builder);
    // Set before loading, so the two objects already know each other while nested levels are read.
    FSubQuery->Proxy = this;
    FSubQuery->LoadOutsideUpdateChain([&] { FSubQuery->LoadFromStatement(std::move(statement)); });
}

void TtlQueryBuilderControlOwner::LoadSubQueries(TastNode* node)
{
    if (node == nullptr)
        return;
    // Tells the proxies which object becomes the parent of the sub-queries and which builder they
    // belong to. It needs to last just for the replacement call.
    TInternalSubqueriesLoader loader{this, FQueryBuilder};
    ReplaceSubSelectsInTree(node, &loader, &TSQLSubSelectStatementProxy::CreateProxy<TtlSubSelectStatementProxy>);
}

// ---- union sub-queries

TtlUnionSubQuery::TtlUnionSubQuery(TtlQueryBuilderControlOwner* parent, TtlQueryBuilder* builder)
    : TtlQueryBase(parent, builder, parent)
{
    FRootGroup = new TtlDatasourceGroup(this, nullptr, builder);
    FSelectList = new TtlSelectList(this, builder);
    // The first block made under a sub-query becomes its active one; later blocks do not displace
    // it.
    if (TtlSubQuery* owner = OwnerSubQuery())
        if (owner->FActiveUnionSubQuery == nullptr)
            owner->FActiveUnionSubQuery = this;
    if (SQLContext() != nullptr)
        FProviderSubscription = SQLContext()->ProviderChangedEvent().Add(MakeMethod<&TtlUnionSubQuery::ProviderChanged>(this));
}

// Compares the builder's change counter with the one this block last handled. If both are 3, the
// builder has already updated the block and the event does nothing.
void TtlUnionSubQuery::ProviderChanged(void* /*sender*/)
{
    // The builder brings every block of its tree up to date at once, inside one update, before
    // the blocks hear of the change themselves.
    if (Destroying() || (QueryBuilder() != nullptr && FProviderChangeDone == QueryBuilder()->ProviderChanges()))
        return;
    TtlModelUpdate update(*this);
    ApplyProviderChange();
}

void TtlUnionSubQuery::ApplyProviderChange()
{
    if (Destroying())
        return;
    // Recorded first, so an event for the same change is recognised as done.
    if (QueryBuilder() != nullptr)
        FProviderChangeDone = QueryBuilder()->ProviderChanges();
    TtlBaseSyntaxProvider* provider = SQLContext()->SyntaxProvider();
    // Existing links have to move into WHERE when the new dialect cannot write JOIN. Without links
    // there is nothing to switch.
    if (provider != nullptr && !provider->IsSupportJoinSyntax() && !Links().empty())
        FRootGroup->SwitchToWhereJoins();
    // No provider counts as one that supports JOIN.
    UseJoinSyntax = provider == nullptr || provider->IsSupportJoinSyntax();
    // Bindings and generated nodes were made under the earlier provider, so they are renewed for
    // the datasources of this block.
    if (provider != nullptr)
        for (TtlDatasource* ds : Datasources()) {
            ds->Rebind();
            ds->ClearSQLNode();
        }
    FRootGroup->MarkRegroup();
    ChangedWithDependants();
}

TtlUnionSubQuery::~TtlUnionSubQuery()
{
    BeginDestroy();
    // The event would otherwise call a method of a freed block at the next provider change.
    if (FProviderSubscription >= 0 && SQLContext() != nullptr)
        SQLContext()->ProviderChangedEvent().Remove(FProviderSubscription,
                                                    MakeMethod<&TtlUnionSubQuery::ProviderChanged>(this));
    // The active role goes to the next block, else the previous one.
    TtlSubQuery* owner = FOwnerGone ? nullptr : OwnerSubQuery();
    if (owner != nullptr && owner->FActiveUnionSubQuery == this) {
        TtlUnionSubQuery* next = nullptr;
        // An owner that is being destroyed gets no successor. Otherwise the block is still in its
        // list, since it is erased further down: of A, B, C, deleting B activates C, deleting C
        // activates B, and a sole block leaves none.
        if (!owner->Destroying()) {
            const std::vector<TtlUnionSubQuery*> blocks = owner->UnionSubQueries();
            const auto it = std::find(blocks.begin(), blocks.end(), this);
            if (it != blocks.end() && it + 1 != blocks.end())
                next = *(it + 1);
            else if (it != blocks.end() && it != blocks.begin())
                next = *(it - 1);
        }
        // Cleared first, so the switch does not start from a block that is being destroyed.
        owner->FActiveUnionSubQuery = nullptr;
        owner->SetActiveUnionSubQuery(next);
    }
    if (FParentGroup != nullptr) {
        auto& items = FParentGroup->FItems;
        items.erase(std::remove(items.begin(), items.end(), this), items.end());
    }
    // The select list goes before the datasources its rows are bound to.
    delete FSelectList;
    delete FRootGroup;
}

// Null until a node has been loaded. The cast holds because a block takes its node from a select
// expression.
TSQLSubQuerySelectExpression* TtlUnionSubQuery::SelectNode() const
{
    return static_cast<TSQLSubQuerySelectExpression*>(FSourceNode.get());
}

// Climbs past nested union groups to the nearest sub-query; null when the block stands in none.
TtlSubQuery* TtlUnionSubQuery::OwnerSubQuery() const
{
    for (TtlQueryBuilderControlOwner* o = Parent(); o != nullptr; o = o->Parent())
        if (auto* sub = dynamic_cast<TtlSubQuery*>(o))
            return sub;
    return nullptr;
}

void TtlUnionSubQuery::LoadFromSelectExpression(std::unique_ptr<TSQLSubQuerySelectExpression> block)
{
    // Stays valid after the move, as FSourceNode then owns the same node.
    TSQLSubQuerySelectExpression* raw = block.get();
    FSourceNode = std::move(block);
    TtlModelUpdate update(*this);
    TtlBaseSyntaxProvider* provider = SQLContext() != nullptr ? SQLContext()->SyntaxProvider() : nullptr;
    // Held apart from the template, because join conditions may be taken out of it before the rest
    // becomes criteria.
    std::unique_ptr<TSQLExpressionItem> where = Take(raw, raw->Where());
    if (raw->From() != nullptr) {
        // The sources come first: select items and the WHERE clause refer to them, and NameScope
        // lists the sources held by the root group.
        const bool hadJoinKinds = FRootGroup->SetSourceNode(Take<TSQLFromSource>(raw, raw->From()));
        FSelectList->LoadSelectItems(Take(raw, raw->SelectList()));
        FSelectList->ClearCriteriaTypes();
        if (where != nullptr) {
            // Its sub-selects become sub-queries, each bound as it is loaded; binding them here
            // too would bind every level once for each level above it.
            FixBindingOutsideSubSelects(where.get());
            TtlPrepareAndFixupVisitor visitor;
            visitor.IntoSubSelects = false;
            visitor.Run(where.get(), NameScope());
        }
        const bool loadWhereJoins = QueryBuilder() != nullptr && QueryBuilder()->LoadJoinsFromWhereClause;
        // Turns true as soon as one WHERE condition has become a link; it helps decide the join
        // style below.
        bool found = false;
        // Without a provider the links are not read from either clause and a rebuilt statement
        // uses JOIN.
        if (provider == nullptr) {
            UseJoinSyntax = true;
        } else if (provider->IsSupportJoinSyntax() && hadJoinKinds) {
            // The source text used JOIN, so the links come from the ON conditions. Joins in WHERE
            // are added to them when the builder asks for it.
            FRootGroup->LoadLinksFromOn();
            UseJoinSyntax = true;
            if (loadWhereJoins)
                where = ExtractLinksFromWhere(std::move(where), found);
        } else {
            if (loadWhereJoins)
                where = ExtractLinksFromWhere(std::move(where), found);
            // Where the dialect also has outer-join marks or star-equal joins, the style found in
            // the text is kept: "FROM a, b WHERE a.x = b.x" read as a link sets UseJoinSyntax to
            // false. Without such a link, or in a dialect without those marks, JOIN is used.
            if (provider->IsSupportJoinSyntax())
                UseJoinSyntax = provider->IsSupportOuterJoinMarks() || provider->IsSupportStarEqualJoins() ? !found : true;
            else
                UseJoinSyntax = false;
        }
    } else {
        FSelectList->LoadSelectItems(Take(raw, raw->SelectList()));
        FSelectList->ClearCriteriaTypes();
    }
    FSelectList->LoadGroupBy(Take(raw, raw->GroupBy()));
    // What is left after the joins were taken out; it is null when all of the clause became links.
    if (where != nullptr)
        FSelectList->LoadCriteria(std::move(where), TtlSelectItem::ctForValues);
    if (raw->Having() != nullptr)
        FSelectList->LoadCriteria(Take(raw, raw->Having()), TtlSelectItem::ctForGroups);
    // Runs last, when select items, grouping and both kinds of criteria are in the list.
    FSelectList->FixAfterLoad();
    Changed();
}

std::vector<TtlDatasource*> TtlUnionSubQuery::Datasources() const
{
    std::vector<TtlDatasource*> list;
    FRootGroup->CollectDatasources(list);
    return list;
}

std::vector<TtlLink*> TtlUnionSubQuery::Links() const
{
    std::vector<TtlLink*> list;
    // Walks the groups level by level. The list grows during the loop, so it is indexed; iterators
    // would break when it reallocates.
    std::vector<const TtlDatasourceGroup*> groups = {FRootGroup};
    for (std::size_t i = 0; i < groups.size(); ++i) {
        list.insert(list.end(), groups[i]->Links().begin(), groups[i]->Links().end());
        for (TtlDatasourceBase* item : groups[i]->Items())
            if (auto* nested = dynamic_cast<TtlDatasourceGroup*>(item))
                groups.push_back(nested);
    }
    // A separate list, so DeleteDatasource can delete links while going through it.
    return list;
}

TtlLink* TtlUnionSubQuery::FindLink(TtlDatasource* leftSource, std::u16string_view leftColumn,
                                    std::u16string_view rightColumn, TtlDatasource* rightSource) const
{
    auto columnName = [](TSQLObjectColumn* column) {
        return column->PartCount() > 0 ? column->Part(column->PartCount() - 1)->Text() : std::u16string();
    };
    // The direction counts: a link from A to B is not found when asked for B to A. Links that are
    // not simple are passed over before their columns are read, and names are compared without
    // regard to case.
    for (TtlLink* link : Links())
        if (link->Simple() && link->LeftSource() == leftSource && link->RightSource() == rightSource &&
            SameTextIgnoringCase(columnName(link->LeftColumn()), leftColumn) &&
            SameTextIgnoringCase(columnName(link->RightColumn()), rightColumn))
            return link;
    return nullptr;
}

TtlNameScope* TtlUnionSubQuery::NameScope()
{
    // Asked by the block's own objects: the list is made as the block stands now (every change of
    // its sources or of their order forgets it). Its link to the level around is made too, so
    // that a level inside links to it only once it has its own (ForgetScopes stops at a block
    // without one).
    if (!FScope.SourcesKnown)
        FScope.Collect();
    FScope.OuterScope();
    return &FScope;
}

TtlNameScope* TtlUnionSubQuery::TScope::OuterScope()
{
    if (!OuterKnown) {
        // Calls the base version by name; the block's own override would answer with this very
        // scope.
        Outer = Block.TtlQueryBuilderControlOwner::NameScope();
        OuterKnown = true;
    }
    return Outer;
}

// The reference points to the cached list, which the next OwnSourcesChanged empties.
const std::vector<TSQLFromSource*>& TtlUnionSubQuery::TScope::ScopeSources()
{
    if (!SourcesKnown)
        Collect();
    return Sources;
}

void TtlUnionSubQuery::TScope::Collect()
{
    Sources.clear();
    SourcesKnown = true;
    // Every level below asks this for each binding: no list is made per call.
    thread_local std::vector<TtlDatasource*> own;
    // The vector survives between calls on the same thread to keep its capacity, so it still holds
    // the pointers of the previous call.
    own.clear();
    Block.FRootGroup->CollectDatasources(own);
    // A datasource that has no node yet offers no names and is left out.
    for (TtlDatasource* ds : own)
        if (ds->SourceNode() != nullptr)
            Sources.push_back(ds->SourceNode());
}

void TtlUnionSubQuery::ForgetScopes(TtlQueryBuilderControlOwner& object, bool includeObject)
{
    if (includeObject)
        if (auto* block = dynamic_cast<TtlUnionSubQuery*>(&object)) {
            // A block that never asked has no level inside that asked: each asks the one around.
            if (!block->FScope.OuterKnown)
                return;
            block->FScope.OuterKnown = false;
            block->FScope.Outer = nullptr;
        }
    // Children are included in any case; passing false at the top keeps the starting object's own
    // link and clears those below it.
    for (TtlQueryBuilderControlOwner* child : object.Children())
        ForgetScopes(*child, true);
}

// The link to the outer level stays, since it depends on where the block stands and not on its own
// sources.
void TtlUnionSubQuery::OwnSourcesChanged()
{
    FScope.SourcesKnown = false;
    FScope.Sources.clear();
}

std::unique_ptr<TastNode> TtlUnionSubQuery::BuildSQLNode()
{
    std::unique_ptr<TSQLSubQuerySelectExpression> block;
    // The clone keeps what the model does not manage. The clauses set below replace the
    // template's, so one that is empty in the model disappears from the result.
    if (FSourceNode != nullptr)
        block.reset(static_cast<TSQLSubQuerySelectExpression*>(FSourceNode->CreateClone(SQLContext())));
    else
        block = NewNode<TSQLSubQuerySelectExpression>(SQLContext());
    std::unique_ptr<TastNode> list = FSelectList->CloneSQLNode();
    block->SetSelectList(std::unique_ptr<TSQLSelectItems>(static_cast<TSQLSelectItems*>(list.release())));
    std::unique_ptr<TastNode> from = FRootGroup->CloneSQLNode();
    block->SetFrom(std::unique_ptr<TSQLFromClause>(static_cast<TSQLFromClause*>(from.release())));
    // Join links that belong in WHERE are merged with the value criteria into one condition.
    // Criteria on groups go to HAVING separately.
    block->SetWhere(FRootGroup->MergeWhereLinks(FSelectList->BuildCriteriaCondition(TtlSelectItem::ctForValues)));
    block->SetGroupBy(FSelectList->BuildGroupBy());
    block->SetHaving(FSelectList->BuildCriteriaCondition(TtlSelectItem::ctForGroups));
    return block;
}

// ---- adding and removing datasources

TtlDatasource* TtlUnionSubQuery::AddObject(std::u16string_view name, std::u16string_view alias)
{
    std::unique_ptr<TSQLQualifiedName> parsed = SQLContext()->TryParseQualifiedName(name);
    if (parsed == nullptr)
        Fail("tlQBBadObjectName", "Invalid object name");
    std::unique_ptr<TastTokenIdentifier> aliasIdent;
    if (!alias.empty())
        aliasIdent = SQLContext()->ParseIdentifier(alias);
    // Both arguments are passed as plain pointers, so the parsed nodes remain owned here and are
    // freed on return.
    return AddDatasource(SQLContext()->CreateFromObject(parsed.get(), aliasIdent.get()));
}

TtlDatasource* TtlUnionSubQuery::AddFromText(std::u16string_view text, std::u16string_view alias)
{
    std::unique_ptr<TSQLFromSource> node;
    std::unique_ptr<TastTokenIdentifier> aliasIdent;
    // Model errors keep their own message and must be caught first. Other exceptions become an
    // empty node and end in the common message below.
    try {
        node = SQLContext()->ParseFromObject(text);
        if (!alias.empty())
            aliasIdent = SQLContext()->ParseIdentifier(alias);
    } catch (const EQueryModelError&) {
        throw;
    } catch (const std::exception&) {
        node.reset();
    }
    // An alias that was given but gave no identifier counts as an error too, rather than being
    // ignored.
    if (node == nullptr || (!alias.empty() && aliasIdent == nullptr))
        Fail("tlQBBadFromObjectExpression", "Invalid FROM object expression");
    return AddSource(std::move(node), std::move(aliasIdent));
}

// Returns null when the builder, the provider or the node is missing, whereas AddDatasource
// reports a missing provider with an exception.
TtlDatasource* TtlUnionSubQuery::AddSource(std::unique_ptr<TSQLFromSource> node, std::unique_ptr<TastTokenIdentifier> alias)
{
    if (QueryBuilder() == nullptr || SQLContext()->SyntaxProvider() == nullptr || node == nullptr)
        return nullptr;
    if (alias != nullptr) {
        auto aliasNode = NewNode<TSQLAliasObjectAlias>(SQLContext());
        aliasNode->SetAlias(std::move(alias));
        node->SetAlias(std::move(aliasNode));
    }
    return AddDatasource(std::move(node));
}

namespace {

std::u16string ObjectNameOf(TSQLFromSource* node)
{
    if (node == nullptr)
        return {};
    // A resolved source gives its metadata name. Otherwise the last part of the written name is
    // used, so "db.s.t" gives "t".
    if (TtlMetadataObject* object = node->GetMetadataObject())
        return object->Name().Text();
    if (node->InheritsFrom(TSQLFromObject::Class)) {
        TSQLDatabaseObject* name = static_cast<TSQLFromObject*>(node)->Name();
        if (name != nullptr && name->PartCount() > 0) {
            // Works on a copy, because outer parts are deleted until one is left and the source
            // must keep its full name.
            auto last = name->Clone(node->Context());
            while (last->PartCount() > 1)
                last->DeleteOuterPart();
            return last->GetUnquotedText();
        }
    }
    return {};
}

std::u16string AliasOf(TSQLFromSource* node)
{
    if (node == nullptr || node->Alias() == nullptr || node->Alias()->Alias() == nullptr)
        return {};
    auto* alias = node->Alias()->Alias();
    // Quotes are removed so that a quoted alias and the same word without quotes count as equal.
    return UnquoteIdentifierText(alias->Text(), u"\"", u"\"");
}

} // namespace

// The name other parts of the query know this source by, and so the one a new alias must not
// repeat.
std::u16string TtlDatasource::NameForAlias() const
{
    std::u16string alias = AliasOf(SourceNode());
    return !alias.empty() ? alias : ObjectNameOf(SourceNode());
}

std::u16string TtlUnionSubQuery::MakeUniqueAlias(std::u16string_view text) const
{
    if (text.empty())
        return {};
    const std::vector<TtlDatasource*> all = Datasources();
    auto used = [&](const std::u16string& candidate) {
        for (TtlDatasource* ds : all)
            if (SameTextIgnoringCase(ds->NameForAlias(), candidate))
                return true;
        return false;
    };
    // The bare text is tried first, then numbers from 1 up: with Orders and Orders1 taken the
    // result is Orders2. The comparison ignores case, and the loop ends because the block has a
    // finite number of datasources.
    std::u16string candidate(text);
    for (int n = 1; used(candidate); ++n)
        candidate = std::u16string(text) + Utf8ToUtf16(std::to_string(n));
    return candidate;
}

TtlDatasource* TtlUnionSubQuery::AddDatasource(std::unique_ptr<TSQLFromSource> node)
{
    if (SQLContext() == nullptr || SQLContext()->SyntaxProvider() == nullptr)
        Fail("tlQBNoSyntaxProvider", "Syntax provider is not specified");
    TtlNameScope* scope = OuterNameScope();
    // Binding comes before the naming below, since ObjectNameOf prefers the name of the bound
    // metadata object.
    node->FixBindingTree(true);
    node->PrepareAndFixup(scope);

    std::u16string alias = AliasOf(node.get());
    const std::u16string objectName = ObjectNameOf(node.get());
    // A source without an alias competes with its object name. The first Orders stays Orders,
    // which equals the object name, so no alias is written. The second becomes Orders1 and does
    // get an alias.
    if (alias.empty())
        alias = objectName;
    alias = MakeUniqueAlias(alias);
    if (SameTextIgnoringCase(alias, objectName))
        alias.clear();
    // The alias node is replaced in both cases, so one that merely repeats the object name is
    // removed.
    if (alias.empty()) {
        node->SetAlias(nullptr);
    } else {
        auto aliasNode = NewNode<TSQLAliasObjectAlias>(SQLContext());
        aliasNode->SetAlias(SQLContext()->ParseIdentifier(alias));
        node->SetAlias(std::move(aliasNode));
    }
    bool allow = true;
    if (QueryBuilder() != nullptr && QueryBuilder()->OnBeforeAddDatasource) {
        QueryBuilder()->OnBeforeAddDatasource(*this, allow, *node);
        // The handler receives the node itself and may change it, so it is bound again before use.
        if (allow) {
            node->FixBindingTree(true);
            node->PrepareAndFixup(scope);
        }
    }
    // The model has not been touched yet; the refused node is freed on return and the caller gets
    // null.
    if (!allow)
        return nullptr;
    TtlModelUpdate update(*FRootGroup);
    TtlDatasource* ds;
    // The kind of node decides the datasource class; anything that is neither an object nor a
    // query gets the general one.
    if (node->InheritsFrom(TSQLFromObject::Class))
        ds = new TtlDataSourceObject(this, FRootGroup, QueryBuilder());
    else if (node->InheritsFrom(TSQLFromQuery::Class))
        ds = new TtlDataSourceQuery(this, FRootGroup, QueryBuilder());
    else
        ds = new TtlDatasource(this, FRootGroup, QueryBuilder());
    ds->SetSourceNode(std::move(node));
    FRootGroup->MarkRegroup();
    // Runs while the update is still open, with the datasource already holding its node.
    if (QueryBuilder() != nullptr && QueryBuilder()->OnAfterAddDatasource)
        QueryBuilder()->OnAfterAddDatasource(*this, *ds);
    return ds;
}

bool TtlUnionSubQuery::DeleteDatasource(TtlDatasource* datasource)
{
    if (datasource == nullptr)
        return false;
    // The flag makes the question a one-time matter: a datasource that has been confirmed is
    // deleted without asking the handler again.
    if (!datasource->DeleteConfirmed) {
        bool allow = true;
        if (QueryBuilder() != nullptr && QueryBuilder()->OnBeforeDeleteDatasource)
            QueryBuilder()->OnBeforeDeleteDatasource(*this, allow, *datasource);
        if (!allow)
            return false;
        datasource->DeleteConfirmed = true;
    }
    TtlModelUpdate update(*this);
    // Fetched before the datasource is deleted, since it is reached through it.
    TtlDatasourceGroup* group = datasource->Group();
    if (group != nullptr)
        group->MarkRegroup();
    // Everything that uses the datasource goes first, while its node still binds them.
    for (TtlLink* link : Links())
        if (link->DatasourceRemoved(datasource))
            delete link;
    // Must come before the delete, because the rows of the select list are bound to the
    // datasource.
    FSelectList->RemoveDatasourceFromTree(datasource);
    delete datasource;
    Changed();
    return true;
}

// ---- WHERE joins

bool TtlUnionSubQuery::IsJoinCondition(TastNode* condition) const
{
    // The operation has to be the whole condition apart from brackets; one buried inside a larger
    // expression does not qualify.
    TSQLExpressionOperatorBinary* binary = GetBinaryOperation(condition);
    if (binary == nullptr || binary != SkipBrackets(condition) || !binary->IsCondition())
        return false;
    std::vector<TastNodeBase*> columns;
    CollectColumnReferences(binary, columns);
    TtlDatasource* first = nullptr;
    TtlDatasource* second = nullptr;
    // Counts references, not distinct columns: "a.x = b.y" has two and passes, "a.x = b.y + b.z"
    // has three and fails.
    int count = 0;
    for (TastNodeBase* node : columns) {
        auto* column = dynamic_cast<TSQLObjectColumn*>(node);
        if (column == nullptr)
            continue;
        ++count;
        TSQLFromSource* source = column->Source();
        // A column that is unbound or belongs to another block, such as an outer query, rules out
        // a link within this block.
        auto* ds = source != nullptr ? static_cast<TtlDatasource*>(source->Datasource) : nullptr;
        if (ds == nullptr || ds->UnionSubQuery() != this)
            return false;
        if (first == nullptr)
            first = ds;
        else if (second == nullptr)
            second = ds;
    }
    // "a.x = 5" leaves second null, and "a.x = a.y" sets both to the same datasource; neither is a
    // join.
    return count == 2 && first != nullptr && second != nullptr && first != second;
}

std::unique_ptr<TSQLExpressionItem> TtlUnionSubQuery::ExtractLinksFromWhere(std::unique_ptr<TSQLExpressionItem> condition,
                                                                           bool& found)
{
    if (condition == nullptr)
        return nullptr;
    TtlModelUpdate update(*FRootGroup);
    TastNode* inner = SkipBrackets(condition.get());
    if (!inner->InheritsFrom(TSQLExpressionAnd::Class)) {
        // An OR cannot be split without changing its meaning, so it goes back whole, as does a
        // single condition that is not a join.
        if (inner->InheritsFrom(TSQLExpressionOr::Class) || !IsJoinCondition(condition.get()))
            return condition;
        found = true;
        // The link takes over the condition with its brackets. Null tells the caller that nothing
        // is left for WHERE.
        FRootGroup->AddLink(nullptr, std::move(condition), false, true);
        return nullptr;
    }
    auto* conjunction = static_cast<TSQLExpressionAnd*>(inner);
    // There is no step after an extraction, because the next operand has moved to index i.
    for (int i = 0; i < conjunction->Count();) {
        TastNode* operand = SkipBrackets(conjunction->Operand(i));
        if (operand->InheritsFrom(TSQLExpressionAnd::Class)) {
            // A nested AND is taken out and searched by the same rules. Its remainder returns to
            // the same position; if nothing remains, i already points to the next operand.
            std::unique_ptr<TSQLExpressionItem> nested(conjunction->ExtractOperand(i));
            nested = ExtractLinksFromWhere(std::move(nested), found);
            if (nested != nullptr)
                conjunction->Insert(i++, nested.release());
        } else if (IsJoinCondition(conjunction->Operand(i))) {
            found = true;
            std::unique_ptr<TSQLExpressionItem> taken(conjunction->ExtractOperand(i));
            FRootGroup->AddLink(nullptr, std::move(taken), false, true);
        } else {
            ++i;
        }
    }
    if (conjunction->Count() == 0)
        return nullptr;
    // An AND needs two operands, so a lone one is returned by itself: "a.x = b.x AND a.y > 1"
    // leaves "a.y > 1". It is extracted first because the old condition is freed on return.
    if (conjunction->Count() == 1)
        return std::unique_ptr<TSQLExpressionItem>(conjunction->ExtractOperand(0));
    return condition;
}

} // namespace orvex
