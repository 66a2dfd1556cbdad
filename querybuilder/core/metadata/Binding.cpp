/*
 * Walks a syntax tree and ties its names to what they stand for: from objects to WITH items or
 * metadata objects, columns to sources and fields, parameters to the column they are compared
 * with. Visit calls CreateParam on entry to set up the names in scope, GetChildren to fix the
 * order, and Leave once the children are done, which is where the binding happens. The order
 * matters, because a column can only bind to sources visited before it. Nodes of one query level
 * share the same scope lists, and the results are stored in the nodes, whose names may be
 * rewritten.
 */
#include "querybuilder/core/metadata/Binding.h"

#include "querybuilder/core/QBText.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/Metadata.h"

#include <algorithm>
#include <functional>

namespace orvex {

// ---- scopes

TtlPrepareAndFixupParam::TtlPrepareAndFixupParam(TtlPrepareAndFixupParam* parent, TastNodeBase* node)
    : Parent(parent), Node(node)
{
    // A child copies the pointers, not the lists, so a source added under one node is seen by the
    // siblings visited after it. Only a param without a parent, or one that calls NewScope, owns
    // lists.
    if (parent != nullptr) {
        WithItems = parent->WithItems;
        Sources = parent->Sources;
        Outer = parent->Outer;
    } else {
        NewScope();
    }
}

TtlPrepareAndFixupParam::~TtlPrepareAndFixupParam()
{
    // Cuts the shared lists back to their length at MarkCounts: with 2 sources outside and 3 added
    // by a sub-query, the list goes from 5 back to 2, and the outer query no longer sees the inner
    // names.
    if (FMarked)
        RestoreCounts();
}

void TtlPrepareAndFixupParam::NewScope()
{
    // Points this param, and the children that later copy from it, at empty lists of its own. The
    // lists of the parent are left untouched, and clearing Outer also hides the levels beyond
    // them.
    FOwnWithItems = std::make_unique<std::vector<TSQLWithClauseItem*>>();
    FOwnSources = std::make_unique<std::vector<TSQLFromSource*>>();
    WithItems = FOwnWithItems.get();
    Sources = FOwnSources.get();
    Outer = nullptr;
}

void TtlPrepareAndFixupParam::MarkCounts()
{
    FMarked = true;
    // The lengths are enough to undo the additions, because entries are appended at the end while
    // the walk is below this node.
    FMarkedWithItems = WithItems->size();
    FMarkedSources = Sources->size();
}

void TtlPrepareAndFixupParam::RestoreCounts()
{
    // Checked first because resize would otherwise fill a shorter list up with null entries.
    if (WithItems->size() > FMarkedWithItems)
        WithItems->resize(FMarkedWithItems);
    if (Sources->size() > FMarkedSources)
        Sources->resize(FMarkedSources);
}

void TtlPrepareAndFixupParam::AddWithItems(const std::vector<TSQLWithClauseItem*>& items)
{
    WithItems->insert(WithItems->end(), items.begin(), items.end());
}

void TtlPrepareAndFixupParam::AddSources(const std::vector<TSQLFromSource*>& sources)
{
    Sources->insert(Sources->end(), sources.begin(), sources.end());
}

// ---- the visitor

void TastNodeVisitor::GetChildren(TastNodeBase* node, TtlPrepareAndFixupParam*, TtlPrepareAndFixupParam*,
                                  TastNodeBase*, std::vector<TastNodeBase*>& children)
{
    node->GetChildren(children);
}

void TastNodeVisitor::Visit(TastNodeBase* node, TastNodeBase* parent, TtlPrepareAndFixupParam* parentParam)
{
    // Depth first with a stack of its own rather than by recursion: an operator chain nests one
    // level per operator.
    struct TFrame {
        TastNodeBase* Node;
        TastNodeBase* Parent;
        // Points to the param of the frame below, or to the one the caller of Visit passed in.
        TtlPrepareAndFixupParam* ParentParam;
        // Held through a pointer so that the param keeps its address when the stack grows and
        // moves its frames; the frames above refer to it by that address.
        std::unique_ptr<TtlPrepareAndFixupParam> Param;
        std::vector<TastNodeBase*> Children;
        std::size_t Next = 0;
        bool Leaving = false;
    };
    std::vector<TFrame> stack;
    auto enter = [&](TastNodeBase* n, TastNodeBase* p, TtlPrepareAndFixupParam* pp) {
        // Made before the frame is pushed: if CreateParam throws, this node is not on the stack
        // and gets no Leave. If GetChildren throws further down, the frame is there and Leave
        // still runs for it.
        std::unique_ptr<TtlPrepareAndFixupParam> param = CreateParam(n, p, pp);
        stack.push_back(TFrame{n, p, pp, std::move(param), {}, 0, false});
        TFrame& frame = stack.back();
        GetChildren(n, frame.Param.get(), pp, p, frame.Children);
    };
    try {
        enter(node, parent, parentParam);
        while (!stack.empty()) {
            TFrame& frame = stack.back();
            if (frame.Next < frame.Children.size()) {
                // Child, node and param are copied out before enter is called, because its
                // push_back may move the frames and leave the reference to this one dangling.
                TastNodeBase* child = frame.Children[frame.Next++];
                TastNodeBase* at = frame.Node;
                TtlPrepareAndFixupParam* atParam = frame.Param.get();
                enter(child, at, atParam);
                continue;
            }
            // Set before the call, so that a Leave that throws is not run a second time for the
            // same node by the handler below. The pop after it destroys the param, which ends a
            // marked scope only once Leave has used it.
            frame.Leaving = true;
            Leave(frame.Node, frame.Param.get(), frame.ParentParam, frame.Parent);
            stack.pop_back();
        }
    } catch (...) {
        // Leave work runs also when visiting the children failed; its own errors cannot replace
        // the first one then.
        while (!stack.empty()) {
            TFrame& frame = stack.back();
            if (!frame.Leaving) {
                try {
                    Leave(frame.Node, frame.Param.get(), frame.ParentParam, frame.Parent);
                } catch (...) {
                }
            }
            // Frames are popped one by one from the top, because a param may cut back lists that a
            // lower frame owns. Letting the vector destroy them all would not guarantee that
            // order.
            stack.pop_back();
        }
        throw;
    }
}

void TtlPrepareAndFixupVisitor::Run(TastNodeBase* node, const std::vector<TSQLWithClauseItem*>& withItems,
                                    const std::vector<TSQLFromSource*>& sources)
{
    // The root has no parent and so owns fresh lists. The given entries are copied into them, and
    // the vectors of the caller stay as they were.
    TtlPrepareAndFixupParam root(nullptr, nullptr);
    root.AddWithItems(withItems);
    root.AddSources(sources);
    Execute(node, &root);
}

void TtlPrepareAndFixupVisitor::Run(TastNodeBase* node, TtlNameScope* scope)
{
    TtlPrepareAndFixupParam root(nullptr, nullptr);
    // Set after construction, because the constructor clears Outer through NewScope. The lists
    // start empty, and the names around the node are found level by level through the scope.
    root.Outer = scope;
    Execute(node, &root);
}

void TastNodeBase::PrepareAndFixup(const std::vector<TSQLWithClauseItem*>& withItems,
                                   const std::vector<TSQLFromSource*>& sources)
{
    TtlPrepareAndFixupVisitor visitor;
    visitor.Run(this, withItems, sources);
}

void TastNodeBase::PrepareAndFixup(TtlNameScope* scope)
{
    TtlPrepareAndFixupVisitor visitor;
    visitor.Run(this, scope);
}

namespace {

// Offers each entry in scope, nearest first (the node's lists from the end, then each level
// around), until found answers True; whether one did.
template <class T, class Found>
bool FindNearestFirst(const std::vector<T*>& own, TtlNameScope* outer,
                      const std::vector<T*>& (TtlNameScope::*list)(), Found found)
{
    // Later entries hide earlier ones: with A and B in the own list and C one level out, the order
    // is B, A, C.
    for (auto it = own.rbegin(); it != own.rend(); ++it)
        if (found(*it))
            return true;
    for (TtlNameScope* level = outer; level != nullptr; level = level->OuterScope()) {
        // The list is chosen by a pointer to member, so the same search serves both sources and
        // WITH items.
        const std::vector<T*>& entries = (level->*list)();
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (found(*it))
                return true;
    }
    return false;
}

bool FindSource(TtlPrepareAndFixupParam& param, const std::function<bool(TSQLFromSource*)>& found)
{
    return FindNearestFirst(*param.Sources, param.Outer, &TtlNameScope::ScopeSources, found);
}

} // namespace

namespace {

bool IsSubSelect(const TastNodeBase* node)
{
    return node != nullptr && node->InheritsFrom(TSQLSubSelectStatement::Class);
}

void MoveToFront(std::vector<TastNodeBase*>& list, TastNodeBase* node)
{
    auto it = std::find(list.begin(), list.end(), node);
    if (node == nullptr || it == list.end())
        return;
    list.erase(it);
    list.insert(list.begin(), node);
}

void MoveToEnd(std::vector<TastNodeBase*>& list, TastNodeBase* node)
{
    auto it = std::find(list.begin(), list.end(), node);
    if (node == nullptr || it == list.end())
        return;
    list.erase(it);
    list.push_back(node);
}

const TastTokenIdentifier* AliasIdentifier(const TSQLFromSource& source)
{
    return source.HasAlias() ? source.Alias()->Alias() : nullptr;
}

const TastTokenIdentifier* OnlyIdentifierPart(const TSQLQualifiedName& name)
{
    // A name such as a.b gives null, which makes the callers skip the lookups that work on a
    // single word, namely aliases, alternative names and WITH items.
    if (name.PartCount() != 1 || !name.Part(0)->InheritsFrom(TastTokenIdentifier::Class))
        return nullptr;
    return static_cast<const TastTokenIdentifier*>(name.Part(0));
}

bool AltNameIs(const TSQLFromSource& source, std::u16string_view text)
{
    TtlMetadataObject* object = source.GetMetadataObject();
    // Both sides go through QBUpper, so the identifier comparison of the context plays no part
    // here, unlike for aliases.
    return object != nullptr && !object->AltName().empty() && QBUpper(object->AltName()) == QBUpper(text);
}

void ReplaceName(TSQLQualifiedName& target, const TSQLQualifiedName& source)
{
    // The target is emptied first, so source must be a different name object. The link is cloned
    // into the context of the target, so each name has a node of its own.
    target.ClearName();
    target.InsertNameParts(source);
    if (source.DatabaseLink() != nullptr)
        target.SetDatabaseLink(source.DatabaseLink()->Clone(target.Context()));
}

void CopyFieldsInto(TtlMetadataFieldsList& target, const TtlMetadataFieldsList& source, bool skipVirtual)
{
    for (int i = 0; i < source.Count(); ++i) {
        const TtlMetadataField* field = source.Items(i);
        if (skipVirtual && field->IsVirtualCalculatedField())
            continue;
        target.AddNew()->Assign(*field);
    }
}

void RenameField(TtlMetadataFieldsList& fields, int index, const TastNode* node)
{
    // Fills the list up to the index: with 2 fields and index 3, two fields are added before the
    // fourth is named. A node that is not a token passes null as the name.
    while (fields.Count() <= index)
        fields.AddNew();
    const TastToken* token = node != nullptr && node->InheritsFrom(TastToken::Class) ? static_cast<const TastToken*>(node)
                                                                                     : nullptr;
    fields.Items(index)->SetNameNode(token);
}

TSQLExpressionParameter* ParameterOf(TastNode* node)
{
    // Brackets are looked through, so (:p) counts as a parameter just like :p.
    TastNode* inner = SkipBrackets(node);
    return inner != nullptr && inner->InheritsFrom(TSQLExpressionParameter::Class)
               ? static_cast<TSQLExpressionParameter*>(inner)
               : nullptr;
}

std::u16string ServerText(TastNode& node)
{
    return NodeToSQLText(node, node.Context()->SQLBuilderServer());
}

} // namespace

TSQLObjectColumn* ColumnOfExpression(TastNode* expression)
{
    // Accepts a plain column, bracketed or not; for an expression such as a.b + 1 the result is
    // null.
    TastNode* inner = SkipBrackets(expression);
    if (inner == nullptr || !inner->InheritsFrom(TSQLExpressionColumn::Class))
        return nullptr;
    TastNode* column = static_cast<TSQLExpressionColumn*>(inner)->Column();
    return column != nullptr && column->InheritsFrom(TSQLObjectColumn::Class) ? static_cast<TSQLObjectColumn*>(column)
                                                                              : nullptr;
}

std::unique_ptr<TtlPrepareAndFixupParam> TtlPrepareAndFixupVisitor::CreateParam(TastNodeBase* node,
                                                                                TastNodeBase* parent,
                                                                                TtlPrepareAndFixupParam* parentParam)
{
    auto param = std::make_unique<TtlPrepareAndFixupParam>(parentParam, node);
    // A sub-select outside FROM, for instance in a condition, sees the names of the query around
    // it, but its own WITH items and sources vanish when it is left.
    if (IsSubSelect(node)) {
        // A derived table sees nothing of the query around it.
        if (parent != nullptr && parent->InheritsFrom(TSQLFromQuery::Class) &&
            static_cast<TSQLFromQuery*>(parent)->Statement() == node)
            param->NewScope();
        else
            param->MarkCounts();
    } else if (node->InheritsFrom(TSQLSubQuerySelectExpression::Class)) {
        // Marked for each select block as well, so the second block of a union does not see the
        // sources of the first. WITH items added earlier by the statement lie before the mark and
        // stay visible to both.
        param->MarkCounts();
    } else if (node->InheritsFrom(TSQLFromSource::Class) && !node->InheritsFrom(TSQLFromGroup::Class)) {
        // Added on entry, so that a name node visited below the source can already find it. Its
        // fields are filled only on leaving. Groups are kept out, since their members are added
        // one by one.
        param->AddSource(static_cast<TSQLFromSource*>(node));
    }
    return param;
}

void TtlPrepareAndFixupVisitor::GetChildren(TastNodeBase* node, TtlPrepareAndFixupParam* param,
                                            TtlPrepareAndFixupParam* parentParam, TastNodeBase* parent,
                                            std::vector<TastNodeBase*>& children)
{
    CollectChildren(node, param, parentParam, parent, children);
    // With IntoSubSelects off, nested sub-selects are neither entered nor bound. The node the walk
    // starts from is not filtered, so it is visited even if it is a sub-select itself.
    if (!IntoSubSelects)
        children.erase(std::remove_if(children.begin(), children.end(), IsSubSelect), children.end());
}

void TtlPrepareAndFixupVisitor::CollectChildren(TastNodeBase* node, TtlPrepareAndFixupParam* param,
                                                TtlPrepareAndFixupParam* parentParam, TastNodeBase* parent,
                                                std::vector<TastNodeBase*>& children)
{
    // The items are visited in order and each joins the scope in Leave, so the second item can
    // name the first, while an item does not yet see itself during its own query.
    if (node->InheritsFrom(TSQLWithClause::Class)) {
        auto* with = static_cast<TSQLWithClause*>(node);
        for (int i = 0; i < with->Count(); ++i)
            children.push_back(with->Items(i));
        return;
    }
    if (node->InheritsFrom(TSQLFromGroup::Class)) {
        // The sources in order, then the group's own join condition and alias.
        auto* group = static_cast<TSQLFromGroup*>(node);
        for (int i = 0; i < group->Count(); ++i)
            children.push_back(group->Items(i));
        std::vector<TastNodeBase*> rest;
        TastNodeVisitor::GetChildren(node, param, parentParam, parent, rest);
        // The general child list may hold the sources again, and this check keeps them from being
        // visited twice: a, b followed by a, b, condition becomes a, b, condition. The condition
        // comes last because its columns bind to those sources.
        for (TastNodeBase* child : rest)
            if (std::find(children.begin(), children.end(), child) == children.end())
                children.push_back(child);
        return;
    }
    TastNodeVisitor::GetChildren(node, param, parentParam, parent, children);
    if (IsSubSelect(node)) {
        auto* statement = static_cast<TSQLSubSelectStatement*>(node);
        // The later call ends up in front, which gives the order OrderBy, With, then the rest.
        // With must come before the select blocks, whose from objects look up its items.
        MoveToFront(children, statement->With());
        MoveToFront(children, statement->OrderBy());
    } else if (node->InheritsFrom(TSQLSubQuerySelectExpression::Class)) {
        auto* block = static_cast<TSQLSubQuerySelectExpression*>(node);
        // From goes first so that the sources have their fields before the columns of the select
        // list, the conditions and the sort order are bound against them.
        MoveToFront(children, block->From());
        MoveToEnd(children, block->OrderBy());
    }
}

void TtlPrepareAndFixupVisitor::Leave(TastNodeBase* node, TtlPrepareAndFixupParam* param, TtlPrepareAndFixupParam*,
                                      TastNodeBase*)
{
    // Derived classes are tested before their bases: groups and from objects are sources too, so
    // they must be caught before the general source branch. Groups need nothing here, because
    // their members were handled on their own.
    if (IsSubSelect(node) || node->InheritsFrom(TSQLFromGroup::Class))
        return;
    if (node->InheritsFrom(TSQLSubQuerySelectExpression::Class)) {
        BuildSelectFields(*static_cast<TSQLSubQuerySelectExpression*>(node));
    } else if (node->InheritsFrom(TSQLWithClauseItem::Class)) {
        auto* item = static_cast<TSQLWithClauseItem*>(node);
        // The query of the item has been left by now, so its select block already has its result
        // fields. Only then does the item become visible to what follows.
        BuildWithItemFields(*item);
        param->AddWithItem(item);
    } else if (node->InheritsFrom(TSQLFromObject::Class)) {
        BindFromObject(*static_cast<TSQLFromObject*>(node), *param);
    } else if (node->InheritsFrom(TSQLFromSource::Class)) {
        FillSourceFields(*static_cast<TSQLFromSource*>(node), *param);
    } else if (node->InheritsFrom(TSQLObjectColumn::Class)) {
        BindColumn(*static_cast<TSQLObjectColumn*>(node), *param);
    } else if (node->InheritsFrom(TSQLDatabaseObject::Class)) {
        BindDatabaseObject(*static_cast<TSQLDatabaseObject*>(node), *param);
    } else if (node->InheritsFrom(TSQLExpressionOperatorBinary::Class)) {
        DescribeComparisonParameter(*static_cast<TSQLExpressionOperatorBinary*>(node));
    } else if (node->InheritsFrom(TSQLExpressionBetween::Class)) {
        DescribeBetweenParameters(*static_cast<TSQLExpressionBetween*>(node));
    } else if (node->InheritsFrom(TSQLExpressionLikeTemplate::Class)) {
        DescribeLikeParameter(*static_cast<TSQLExpressionLikeTemplate*>(node));
    } else if (node->InheritsFrom(TSQLExpressionInSet::Class)) {
        DescribeInListParameters(*static_cast<TSQLExpressionInSet*>(node));
    }
}

void TtlPrepareAndFixupVisitor::BindFromObject(TSQLFromObject& object, TtlPrepareAndFixupParam& param)
{
    TtlBaseSQLContext* context = object.Context();
    TSQLDatabaseObject* name = object.Name();
    object.WithItem = nullptr;
    // Undoes an earlier run, which may have replaced an alternative name by the real one. If
    // Customers stands for dbo.T1, the name is set back from dbo.T1 to Customers, so the lookup
    // below finds it again. This has to happen before the old metadata object is dropped.
    if (TtlMetadataObject* bound = object.GetMetadataObject()) {
        if (!bound->AltName().empty() && name != nullptr) {
            name->ClearName();
            name->AddPart(bound->AltName(), false);
        }
    }
    object.SetMetadataObject(nullptr);
    // Taken after the possible rewrite above, because it points to a part of the name that the
    // rewrite would have removed.
    const TastTokenIdentifier* single = name != nullptr ? OnlyIdentifierPart(*name) : nullptr;
    TtlNameScope* outerWith = param.Outer != nullptr && param.Outer->AnyWithItems() ? param.Outer : nullptr;
    if (single != nullptr)
        FindNearestFirst(*param.WithItems, outerWith, &TtlNameScope::ScopeWithItems, [&](TSQLWithClauseItem* item) {
            // Only a one-part name can mean a WITH item, and the nearest match wins. It also takes
            // precedence over a metadata object of the same name, since the container is searched
            // only when no item was found.
            if (item->QueryName() == nullptr || context->CompareIdentifiers(*item->QueryName(), *single) != 0)
                return false;
            object.WithItem = item;
            return true;
        });
    TtlMetadataContainer* container = context->MetadataContainer();
    if (object.WithItem == nullptr && container != nullptr && name != nullptr) {
        TtlMetadataObject* found = nullptr;
        if (single != nullptr) {
            // The alternative name is tried before the real one. On success the node takes over
            // the qualified name of the object, so the SQL is written with the real name.
            found = container->FindObjectByAltName(single->Text());
            if (found != nullptr)
                ReplaceName(*name, found->QualifiedName());
        }
        if (found == nullptr)
            found = container->FindObject(*name);
        object.SetMetadataObject(found);
    }
    // Runs after the WITH item or metadata object is settled, and also when neither was found.
    FillSourceFields(object, param);
    if (name != nullptr)
        name->SetSource(&object);
}

void TtlPrepareAndFixupVisitor::FillSourceFields(TSQLFromSource& source, TtlPrepareAndFixupParam& param)
{
    source.LoadFields(*param.WithItems, *param.Sources);
    TastNodeWithList* aliases = nullptr;
    if (source.InheritsFrom(TSQLFromQuery::Class))
        aliases = static_cast<TSQLFromQuery&>(source).ColumnAliases();
    else if (source.InheritsFrom(TSQLFromNodesList::Class))
        aliases = static_cast<TSQLFromNodesList&>(source).ColumnList();
    // Column aliases rename by position and may be fewer or more than the fields: t (x) over
    // fields a, b gives x, b, while t (x, y, z) adds a third field.
    if (aliases != nullptr)
        for (int i = 0; i < aliases->Count(); ++i)
            RenameField(source.Fields(), i, aliases->Items(i));
}

void TtlPrepareAndFixupVisitor::BindColumn(TSQLObjectColumn& column, TtlPrepareAndFixupParam& param)
{
    TtlBaseSQLContext* context = column.Context();
    TtlBaseSyntaxProvider* provider = context->SyntaxProvider();
    // The old binding is dropped first, so a column that no longer matches, or a context without a
    // syntax provider, leaves it unbound.
    column.SetSource(nullptr);
    column.SetMetadataField(nullptr);
    if (provider == nullptr)
        return;
    TSQLFromSource* bound = nullptr;
    FindSource(param, [&](TSQLFromSource* source) {
        const int parts = column.PartCount();
        // Parts are numbered from the inside: in o.Id, part 0 is Id and part 1 is o.
        TastToken* outer = parts > 0 ? column.Part(parts - 1) : nullptr;
        const bool qualified = parts >= 2 && outer->InheritsFrom(TastTokenIdentifier::Class);
        const TastTokenIdentifier* alias = AliasIdentifier(*source);
        if (qualified && alias != nullptr &&
            context->CompareIdentifiers(*alias, *static_cast<TastTokenIdentifier*>(outer)) == 0) {
            // With alias o, the column o.Id is cut to Id and bound, even if the source has no such
            // field. Changing the column inside the search is possible because the search stops at
            // this source.
            column.DeleteOuterPart();
            bound = source;
        } else if (qualified && alias == nullptr && AltNameIs(*source, outer->Text())) {
            column.DeleteOuterPart();
            bound = source;
        } else {
            // A source with an alias cannot be addressed by its object name, so this is tried only
            // without one. For dbo.Orders.Id and the source dbo.Orders, matched is 2 and Id
            // remains.
            int matched = -1;
            if (parts >= 2 && alias == nullptr && source->InheritsFrom(TSQLFromObject::Class) &&
                static_cast<TSQLFromObject*>(source)->Name() != nullptr)
                matched = provider->MatchQualifiedName(column, *static_cast<TSQLFromObject*>(source)->Name());
            if (matched >= 0) {
                for (int i = 0; i < matched; ++i)
                    column.DeleteOuterPart();
                column.SetDatabaseLink(nullptr);
                bound = source;
            } else if (provider->FindFieldIndex(column, source->Fields()) != -1) {
                bound = source;
            }
        }
        return bound != nullptr;
    });
    if (bound == nullptr)
        return;
    column.SetSource(bound);
    // Looked up again because the column may have lost its outer parts since the search. Without a
    // match the column keeps its source and its name, but has no metadata field.
    const int index = provider->FindFieldIndex(column, bound->Fields());
    if (index >= 0) {
        const TtlMetadataField* field = bound->Fields().Items(index);
        // The column takes over the name as the field has it, so the written SQL follows the
        // metadata rather than the typed text.
        ReplaceName(column, field->Name());
        column.SetMetadataField(field);
    }
}

void TtlPrepareAndFixupVisitor::BindDatabaseObject(TSQLDatabaseObject& name, TtlPrepareAndFixupParam& param)
{
    TtlBaseSQLContext* context = name.Context();
    name.SetSource(nullptr);
    const TastTokenIdentifier* single = OnlyIdentifierPart(name);
    FindSource(param, [&](TSQLFromSource* source) {
        const TastTokenIdentifier* alias = AliasIdentifier(*source);
        bool matches = false;
        if (single != nullptr && alias != nullptr)
            matches = context->CompareIdentifiers(*alias, *single) == 0;
        else if (single != nullptr && alias == nullptr)
            matches = AltNameIs(*source, single->Text());
        // The full name is compared even if the source has an alias, because the name node of the
        // source itself must find its way back to that source here.
        if (!matches) {
            TSQLDatabaseObject* own = nullptr;
            if (source->InheritsFrom(TSQLFromObject::Class))
                own = static_cast<TSQLFromObject*>(source)->Name();
            else if (source->InheritsFrom(TSQLFromFunction::Class))
                own = static_cast<TSQLFromFunction*>(source)->Name();
            matches = own != nullptr && (own == &name || context->QualifiedNamesEqual(own, &name));
        }
        if (!matches)
            return false;
        name.SetSource(source);
        // The name node of the source is what the others are written through, so clearing it would
        // lose the table itself.
        const bool ownName = (source->InheritsFrom(TSQLFromObject::Class) &&
                              static_cast<TSQLFromObject*>(source)->Name() == &name) ||
                             (source->InheritsFrom(TSQLFromFunction::Class) &&
                              static_cast<TSQLFromFunction*>(source)->Name() == &name);
        // Written from now on through its source (alias or name).
        if (!ownName)
            name.ClearName();
        return true;
    });
}

void TtlPrepareAndFixupVisitor::BuildSelectFields(TSQLSubQuerySelectExpression& block)
{
    TtlMetadataFieldsList& result = block.ResultFields();
    // Joins the clearing and all additions into one change notification when the method ends.
    TtlUpdateScope scope(result);
    result.Clear();
    TSQLSelectItems* items = block.SelectList();
    if (items == nullptr)
        return;
    for (int i = 0; i < items->Count(); ++i) {
        TSQLSelectItem* item = items->Item(i);
        if (item->InheritsFrom(TSQLSelectItemExpression::Class)) {
            auto* expressionItem = static_cast<TSQLSelectItemExpression*>(item);
            TastTokenIdentifier* alias = expressionItem->Alias() != nullptr ? expressionItem->Alias()->Name() : nullptr;
            if (TSQLObjectColumn* column = ColumnOfExpression(expressionItem->Expression())) {
                TtlMetadataField* field = result.AddNew();
                // The source was set by BindColumn, since the column was left before its block.
                // IndexOf fails for an unbound column or one the source does not list, and then
                // the field gets only a name and an unknown type.
                const int index = column->Source() != nullptr ? column->Source()->Fields().IndexOf(*column) : -1;
                if (index >= 0) {
                    field->Assign(*column->Source()->Fields().Items(index));
                } else {
                    field->SetName(column);
                    field->FieldType = ftUnknown;
                    field->Size = 0;
                    field->Nullable = true;
                }
                field->SetExpression(u"");
                // Applied last, so the alias replaces the name that came with the field: o.Id as
                // Num keeps the type of Id and is called Num.
                if (alias != nullptr)
                    field->SetNameIdentifier(*alias);
            } else if (alias != nullptr) {
                result.AddNew()->SetNameNode(alias);
            }
        } else if (item->InheritsFrom(TSQLSelectItemAllTableColumns::Class)) {
            TSQLDatabaseObject* object = static_cast<TSQLSelectItemAllTableColumns*>(item)->Object();
            // The source was found by BindDatabaseObject; an item whose object stayed unbound adds
            // nothing.
            if (block.From() != nullptr && object != nullptr && object->Source() != nullptr)
                CopyFieldsInto(result, object->Source()->Fields(), true);
        } else if (item->InheritsFrom(TSQLSelectItemAllColumns::Class) && block.From() != nullptr) {
            std::vector<TSQLFromSource*> sources;
            // Sources in order, bracketed groups opened where they stand.
            std::function<void(TSQLFromGroup*)> walk = [&](TSQLFromGroup* group) {
                for (int k = 0; k < group->Count(); ++k) {
                    TSQLFromSource* source = group->Items(k);
                    if (source->InheritsFrom(TSQLFromGroup::Class))
                        walk(static_cast<TSQLFromGroup*>(source));
                    else
                        sources.push_back(source);
                }
            };
            walk(block.From());
            // For a, (b join c), d the fields come in the order a, b, c, d. Virtual calculated
            // fields are left out here as well.
            for (TSQLFromSource* source : sources)
                CopyFieldsInto(result, source->Fields(), true);
        }
    }
}

void TtlPrepareAndFixupVisitor::BuildWithItemFields(TSQLWithClauseItem& item)
{
    TtlMetadataFieldsList& result = item.ResultFields();
    TtlUpdateScope scope(result);
    result.Clear();
    // The first block alone decides the fields, also for a union. If there is no block, the result
    // holds only what the column list names.
    if (TSQLSubQuerySelectExpression* block = FirstSelectBlock(item.Query()))
        result.Assign(block->ResultFields());
    // Renamed by position after the copy, since Assign would overwrite names set earlier.
    if (TastNodeWithList* columns = item.ColumnList())
        for (int i = 0; i < columns->Count(); ++i)
            RenameField(result, i, columns->Items(i));
}

void TtlPrepareAndFixupVisitor::DescribeParameter(TSQLExpressionParameter& parameter, std::u16string_view operatorText,
                                                  TSQLObjectColumn& column)
{
    parameter.CompareOperator = operatorText;
    // Part 0 is the innermost part, the column name itself.
    TastToken* last = column.PartCount() > 0 ? column.Part(0) : nullptr;
    TSQLFromSource* source = column.Source();
    // Emptied first, so a parameter described once before keeps nothing from its former column.
    parameter.SourceName.clear();
    parameter.MetadataObject = nullptr;
    parameter.MetadataField = nullptr;
    parameter.DataType = 0;
    // An unbound column still gives the operator and the column name; the source and the data type
    // stay empty.
    if (source == nullptr) {
        parameter.FieldName = last != nullptr ? ServerText(*last) : std::u16string();
        return;
    }
    // For Orders o with o.Id = :p, the source name is o and the field name Id. Without an alias
    // the object or function name is used, and other sources leave it empty.
    if (source->HasAlias())
        parameter.SourceName = ServerText(*source->Alias()->Alias());
    else if (source->InheritsFrom(TSQLFromObject::Class) && static_cast<TSQLFromObject*>(source)->Name() != nullptr)
        parameter.SourceName = ServerText(*static_cast<TSQLFromObject*>(source)->Name());
    else if (source->InheritsFrom(TSQLFromFunction::Class) && static_cast<TSQLFromFunction*>(source)->Name() != nullptr)
        parameter.SourceName = ServerText(*static_cast<TSQLFromFunction*>(source)->Name());
    parameter.MetadataObject = source->GetMetadataObject();
    parameter.MetadataField = column.MetadataField();
    const int index = source->Fields().IndexOf(column);
    if (index >= 0) {
        TtlMetadataField* field = source->Fields().Items(index);
        parameter.DataType = field->FieldType;
        parameter.FieldName = ServerText(field->Name());
    } else {
        parameter.FieldName = last != nullptr ? ServerText(*last) : std::u16string();
    }
}

void TtlPrepareAndFixupVisitor::DescribeComparisonParameter(TSQLExpressionOperatorBinary& operation)
{
    // Runs when the operator is left, so both operands are already bound. Operators that are not
    // conditions do not describe their parameters.
    if (!operation.IsCondition())
        return;
    const std::u16string op = operation.OperatorText();
    if (TSQLObjectColumn* column = ColumnOfExpression(operation.Operand())) {
        if (TSQLExpressionParameter* parameter = ParameterOf(operation.RightOperand()))
            DescribeParameter(*parameter, op, *column);
        // A column on the left settles the matter, whether or not a parameter stands on the right,
        // so the mirrored case below starts only from a left side that is no column.
        return;
    }
    TSQLExpressionParameter* parameter = ParameterOf(operation.Operand());
    TSQLObjectColumn* column = ColumnOfExpression(operation.RightOperand());
    if (parameter == nullptr || column == nullptr)
        return;
    // The operator is stored as seen from the column: :p > Age means Age < :p and gives <. An
    // operator outside this list leaves the text empty.
    std::u16string mirrored;
    if (op == u"=" || op == u"<>" || op == u"!=")
        mirrored = op;
    else if (op == u">")
        mirrored = u"<";
    else if (op == u"<")
        mirrored = u">";
    else if (op == u">=")
        mirrored = u"<=";
    else if (op == u"<=")
        mirrored = u">=";
    DescribeParameter(*parameter, mirrored, *column);
}

void TtlPrepareAndFixupVisitor::DescribeBetweenParameters(TSQLExpressionBetween& between)
{
    TSQLObjectColumn* column = ColumnOfExpression(between.Operand());
    if (column == nullptr)
        return;
    // Between is described as two comparisons: Age Between :a And :b gives >= for a and <= for b.
    // With Not the value lies outside, so a gets < and b gets >.
    if (TSQLExpressionParameter* low = ParameterOf(between.LowBound()))
        DescribeParameter(*low, between.IsNot ? u"<" : u">=", *column);
    if (TSQLExpressionParameter* high = ParameterOf(between.HighBound()))
        DescribeParameter(*high, between.IsNot ? u">" : u"<=", *column);
}

void TtlPrepareAndFixupVisitor::DescribeLikeParameter(TSQLExpressionLikeTemplate& like)
{
    TSQLObjectColumn* column = ColumnOfExpression(like.Operand());
    TSQLExpressionParameter* pattern = ParameterOf(like.Pattern());
    // Both sides must fit, a column as the operand and a parameter as the whole pattern; a pattern
    // built from several pieces is not described.
    if (column != nullptr && pattern != nullptr)
        DescribeParameter(*pattern, (like.IsNot ? u"Not " : u"") + like.OperatorWord, *column);
}

void TtlPrepareAndFixupVisitor::DescribeInListParameters(TSQLExpressionInSet& in)
{
    TSQLObjectColumn* column = ColumnOfExpression(in.Operand());
    TSQLExpressionsList* values = in.ValueList();
    if (column == nullptr || values == nullptr)
        return;
    // Each parameter gets the same description, and other values are skipped: Id In (1, :a, :b)
    // describes a and b.
    for (int i = 0; i < values->Count(); ++i)
        if (TSQLExpressionParameter* parameter = ParameterOf(values->Items(i)))
            DescribeParameter(*parameter, in.IsNot ? u"Not In" : u"In", *column);
}

// A virtual object's columns are those of its FROM source, bound on its own.
void LoadVirtualObjectFields(TtlMetadataObject& object)
{
    // Used without a check, so the object must have a FROM source. Empty lists mean that the
    // source sees no names from any surrounding query.
    TSQLFromSource* source = object.FromSource();
    source->PrepareAndFixup({}, {});
    object.SetFields(source->Fields());
    TtlMetadataFieldsList& fields = object.GetFields();
    // Runs from the end, so that deleting a field does not shift those still to be checked.
    for (int i = fields.Count() - 1; i >= 0; --i)
        if (fields.Items(i)->IsVirtualCalculatedField())
            fields.Delete(i);
    // Set last, so the list counts as loaded only when binding and filtering went through without
    // an exception.
    fields.Loaded = true;
}

} // namespace orvex
