// Editing joins: join kinds of links and operands, outer-join notations in WHERE joins, links
// made between columns and from relations, and the other ways of adding datasources.
#include "platform/base/Utf.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/QBText.h"
#include "querybuilder/core/metadata/Metadata.h"

#include <algorithm>

namespace orvex {

namespace {

// A null source gives null, and so does a source whose datasource is not a TtlDatasource, so
// callers can pass a column's source unchecked but must allow for null.
TtlDatasource* DatasourceOf(TSQLFromSource* source)
{
    return source != nullptr ? dynamic_cast<TtlDatasource*>(static_cast<TtlDatasourceBase*>(source->Datasource)) : nullptr;
}

TtlBaseSyntaxProvider* ProviderOf(const TtlQueryBuilderControlOwner& owner)
{
    return owner.SQLContext() != nullptr ? owner.SQLContext()->SyntaxProvider() : nullptr;
}

// True when a join written in WHERE can still say which side keeps all its rows, either by marks
// on columns or by starred equal operators. Without a provider neither is assumed.
bool HasWhereJoinNotation(TtlBaseSyntaxProvider* provider)
{
    return provider != nullptr && (provider->IsSupportOuterJoinMarks() || provider->IsSupportStarEqualJoins());
}

// The one comparison a link's condition is, past its brackets.
TSQLExpressionOperatorBinary* ComparisonOf(TastNode* condition)
{
    // GetBinaryOperation may find an operation that is not the whole condition. Comparing it with
    // the node left after SkipBrackets accepts "(a.x = b.y)" and turns down an operation that only
    // sits inside something larger.
    TSQLExpressionOperatorBinary* binary = GetBinaryOperation(condition);
    return binary != nullptr && binary == SkipBrackets(condition) ? binary : nullptr;
}

// The column references of the tree bound to the source node.
std::vector<TSQLObjectColumn*> ColumnsOf(TastNode* tree, TSQLFromSource* source)
{
    // With a null source every object column is returned, whatever it is bound to. The pointers
    // belong to the tree and are valid only as long as it is.
    std::vector<TastNodeBase*> all;
    CollectColumnReferences(tree, all);
    std::vector<TSQLObjectColumn*> columns;
    for (TastNodeBase* node : all)
        if (auto* column = dynamic_cast<TSQLObjectColumn*>(node))
            if (source == nullptr || column->Source() == source)
                columns.push_back(column);
    return columns;
}

// The operand refers to the source node and to no other.
bool ReferencesAlone(TastNode* operand, TSQLFromSource* source)
{
    if (operand == nullptr || source == nullptr)
        return false;
    std::vector<TSQLFromSource*> sources;
    CollectReferencedSources(operand, sources);
    // The empty check matters because all_of is true for an empty range: an operand with no
    // column, such as a constant, would otherwise count as belonging to whichever source is asked
    // about.
    return !sources.empty() && std::all_of(sources.begin(), sources.end(), [&](TSQLFromSource* s) { return s == source; });
}

// Turns "*=" and "=*" alike into "=", which gives SetJoinKind a plain operator to start from.
std::u16string StripStars(std::u16string text)
{
    text.erase(std::remove(text.begin(), text.end(), u'*'), text.end());
    return text;
}

std::pair<bool, bool> FlagsOfKindClass(const TastClass* kindClass, TtlBaseSQLContext* context)
{
    if (kindClass == nullptr)
        return {false, false};
    // The outer flags are read from an instance, not from the class, so a short-lived node is
    // created just to ask it. A null class, or one that is not a join kind, reads as inner.
    std::unique_ptr<TastNodeBase> probe(kindClass->Create(context));
    auto* kind = dynamic_cast<TSQLJoinKind*>(probe.get());
    return kind != nullptr ? std::pair{kind->IsLeftOuter(), kind->IsRightOuter()} : std::pair{false, false};
}

// The reverse of FlagsOfKindClass: (true, true) is full, (true, false) left, (false, true) right
// and (false, false) inner.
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

// ---- join kinds

void TtlDatasourceBase::SetJoinKindNode(std::unique_ptr<TastNode> kind)
{
    // The join kind lives on the source node, so without one there is nothing to store it in, and
    // the kind passed in is dropped.
    if (FSourceNode == nullptr)
        return;
    FSourceNode->SetJoinKind(std::move(kind));
    // The kind is read back from the node after being set, and the links' flags are derived from
    // that. A null or unknown kind leaves both flags false.
    auto* now = dynamic_cast<TSQLJoinKind*>(FSourceNode->JoinKind());
    // WHERE-style links follow the kind only if the syntax has a notation for outer joins there.
    // Otherwise their flags stay as they are.
    const bool whereToo = HasWhereJoinNotation(ProviderOf(*this));
    if (FGroup != nullptr)
        for (TtlLink* link : FGroup->Links()) {
            if (link->JoinTarget() != this || (link->WhereStyle && !whereToo))
                continue;
            bool left = now != nullptr && now->IsLeftOuter();
            bool right = now != nullptr && now->IsRightOuter();
            // A link written the other way round reads the kind's sides exchanged.
            if (link->Simple() && !Contains(link->RightSource(), true))
                std::swap(left, right);
            link->LeftAllRows = left;
            link->RightAllRows = right;
        }
    Changed();
}

void TtlDatasourceGroup::SetJoinKindClass(TtlDatasourceBase* operand, const TastClass& kindClass)
{
    if (operand == nullptr || operand->SourceNode() == nullptr)
        return;
    // Asking for the class already in place returns before any update is opened, so no change is
    // announced for it.
    TastNode* old = operand->JoinKind();
    if (old != nullptr && &old->ClassType() == &kindClass)
        return;
    TtlModelUpdate update(*operand);
    // The new node takes over the old one's content through Assign before replacing it, so the old
    // kind must still be on the operand at that point.
    std::unique_ptr<TastNode> kind(static_cast<TastNode*>(kindClass.Create(SQLContext())));
    if (old != nullptr)
        kind->Assign(*old);
    operand->SetJoinKindNode(std::move(kind));
    // SetJoinKindNode refreshes flags only on links that have the operand as join target. Links
    // that merely touch it as left or right source are told here too.
    for (TtlLink* link : FLinks)
        if (link->LeftSource() == operand || link->RightSource() == operand || link->JoinTarget() == operand)
            link->Changed();
}

// ---- links: outer joins

bool TtlLink::CanUseOuterJoin() const
{
    TtlBaseSyntaxProvider* provider = ProviderOf(*this);
    if (provider == nullptr)
        return false;
    // A link in JOIN syntax needs nothing from its condition, because the kind is written on the
    // join. The checks below matter when that syntax is not available or not used.
    if (!WhereStyle && provider->IsSupportJoinSyntax())
        return true;
    // Marks go on the columns of any condition; star-equal operators only replace "=".
    if (provider->IsSupportOuterJoinMarks())
        return true;
    if (!provider->IsSupportStarEqualJoins())
        return false;
    TSQLExpressionOperatorBinary* binary = ComparisonOf(FCondition.get());
    if (binary == nullptr)
        return false;
    // Starred forms are accepted along with "=", so a link that is already outer can still be
    // changed. A comparison such as "<" is refused because it has no starred form.
    const std::u16string op = binary->OperatorText();
    return op == u"=" || op == u"*=" || op == u"=*";
}

void TtlLink::SetJoinKind(const TastClass& kindClass)
{
    // In JOIN syntax the kind belongs to the join target, so the change goes through the group,
    // which also updates the flags of the other links with that target. Without a group or target
    // the call does nothing.
    if (!WhereStyle) {
        if (FGroup != nullptr && FJoinTarget != nullptr)
            FGroup->SetJoinKindClass(FJoinTarget, kindClass);
        return;
    }
    // From here on the link is WHERE-style. Only simple links go further, since the marks and
    // stars below are placed by their left and right sources.
    if (!Simple() || FCondition == nullptr)
        return;
    TtlBaseSyntaxProvider* provider = ProviderOf(*this);
    const auto [left, right] = FlagsOfKindClass(&kindClass, SQLContext());
    const bool marks = provider != nullptr && provider->IsSupportOuterJoinMarks();
    // Marks win when the provider supports both notations, so a condition never gets marks and
    // stars from the same call.
    const bool stars = !marks && provider != nullptr && provider->IsSupportStarEqualJoins();
    if (marks || stars) {
        const bool can = CanUseOuterJoin();
        // The flags record what can be written, not what was asked for: a left join on a condition
        // that cannot be outer ends up with both flags false.
        LeftAllRows = left && can;
        RightAllRows = right && can;
    } else {
        // With no notation to write it in, the join can only be inner, whatever kind was asked
        // for.
        LeftAllRows = RightAllRows = false;
    }
    // The loop below assigns the mark on every column of the condition, true or false, so marks
    // from an earlier kind are cleared as the new ones are set.
    TSQLFromSource* leftNode = FLeftSource->SourceNode();
    TSQLFromSource* rightNode = FRightSource->SourceNode();
    // The optional side carries the mark: the right source's columns when all left rows stay.
    for (TSQLObjectColumn* column : ColumnsOf(FCondition.get(), nullptr))
        column->OuterJoinMark = marks && ((column->Source() == leftNode && RightAllRows) ||
                                          (column->Source() == rightNode && LeftAllRows));
    if (TSQLExpressionOperatorBinary* binary = ComparisonOf(FCondition.get())) {
        // Stars are removed before new ones are added. This keeps them from piling up, and it is
        // also how an outer join returns to inner: "*=" becomes "=" and stays so when neither flag
        // is set.
        std::u16string op = StripStars(binary->OperatorText());
        if (stars && op == u"=") {
            // The star goes beside the operand whose rows are all kept, wherever that operand
            // stands. With LeftAllRows and a left source a, "a.x = b.y" becomes "*=", while "b.y =
            // a.x" becomes "=*".
            auto starFor = [&](TSQLFromSource* side) {
                if (ReferencesAlone(binary->Operand(), side))
                    op = u"*" + op;
                else if (ReferencesAlone(binary->RightOperand(), side))
                    op += u"*";
            };
            if (LeftAllRows)
                starFor(leftNode);
            if (RightAllRows)
                starFor(rightNode);
        }
        // The operator node is replaced only when its text really differs, so an unchanged
        // operator keeps its node.
        if (op != binary->OperatorText())
            binary->SetOperatorNode(TSQLOperator::CreateWithText(SQLContext(), op));
    }
    Changed();
}

void TtlLink::SetLeftSource(TtlDatasource* source)
{
    // A simple link takes its sources from its condition's two columns, so setting one here is
    // ignored; only other links accept it.
    if (source == FLeftSource || Simple())
        return;
    FLeftSource = source;
    Changed();
}

void TtlLink::SetRightSource(TtlDatasource* source)
{
    if (source == FRightSource || Simple())
        return;
    FRightSource = source;
    Changed();
}

void TtlLink::SetLeftAllRows(bool flag)
{
    // Goes through the join kind so that the condition or the join is rewritten along with the
    // flag. The other side's current flag is passed on: setting left while right is true asks for
    // a full join.
    SetJoinKind(KindClassOf(flag, RightAllRows));
}

void TtlLink::SetRightAllRows(bool flag)
{
    SetJoinKind(KindClassOf(LeftAllRows, flag));
}

// Works out the flags from the condition as written, the opposite direction to the WHERE branch of
// SetJoinKind. It starts from false, so notation that has gone leaves no flag behind.
void TtlLink::ReadWhereAllRows()
{
    LeftAllRows = RightAllRows = false;
    if (FCondition == nullptr || FJoinTarget == nullptr)
        return;
    for (TSQLObjectColumn* column : ColumnsOf(FCondition.get(), nullptr)) {
        if (!column->OuterJoinMark)
            continue;
        // The mark stands on the optional side. A marked column within the join target therefore
        // means that the left rows all stay, and a marked column elsewhere means that the right
        // rows do.
        if (FJoinTarget->Contains(DatasourceOf(column->Source()), true))
            LeftAllRows = true;
        else
            RightAllRows = true;
    }
    TSQLExpressionOperatorBinary* binary = ComparisonOf(FCondition.get());
    if (binary == nullptr || FLeftSource == nullptr || FRightSource == nullptr)
        return;
    const std::u16string op = binary->OperatorText();
    // A star at either end of the operator belongs to the operand beside it. In "a.x *= b.y" the
    // star is a's: if a is the left source this sets LeftAllRows, and if a is the right source,
    // RightAllRows.
    auto starSide = [&](TSQLFromSource* side) {
        return (op.starts_with(u"*") && ReferencesAlone(binary->Operand(), side)) ||
               (op.ends_with(u"*") && ReferencesAlone(binary->RightOperand(), side));
    };
    // Combined by "or", so a flag already found from a column mark is not lost when the operator
    // has no star.
    LeftAllRows = LeftAllRows || starSide(FLeftSource->SourceNode());
    RightAllRows = RightAllRows || starSide(FRightSource->SourceNode());
}

void TtlLink::SetConditionKeepStyle(std::unique_ptr<TSQLExpressionItem> condition)
{
    TtlModelUpdate update(*this);
    NewLink = false;
    // The present join target is handed back in, so replacing the condition does not move the link
    // to another join. The group is then marked for regrouping because the new condition may refer
    // to other sources.
    SetCondition(FJoinTarget, std::move(condition));
    if (FGroup != nullptr)
        FGroup->MarkRegroup();
}

// ---- cardinality from relations

void TtlLink::ReadCardinality()
{
    // Zero on both sides is the result when no relation matches, and it also stands for every
    // early return below.
    LeftCardinality = RightCardinality = 0;
    if (!Simple() || FLeftSource == nullptr || FRightSource == nullptr)
        return;
    TSQLFromSource* leftNode = FLeftSource->SourceNode();
    TSQLFromSource* rightNode = FRightSource->SourceNode();
    // Relations are looked up in table metadata, so both ends must be plain objects in FROM that
    // resolve to a TtlMetadataTable. A derived table on either side leaves the cardinality at
    // zero.
    if (leftNode == nullptr || rightNode == nullptr || !leftNode->InheritsFrom(TSQLFromObject::Class) ||
        !rightNode->InheritsFrom(TSQLFromObject::Class))
        return;
    auto* leftTable = dynamic_cast<TtlMetadataTable*>(leftNode->GetMetadataObject());
    auto* rightTable = dynamic_cast<TtlMetadataTable*>(rightNode->GetMetadataObject());
    if (leftTable == nullptr || rightTable == nullptr)
        return;
    TtlBaseSQLContext* context = SQLContext();
    // Only part 0 of each name is compared, through the context's own identifier comparison and
    // not as raw text. A name without parts matches nothing.
    auto sameName = [context](const TSQLQualifiedName& a, const TSQLQualifiedName& b) {
        return a.PartCount() > 0 && b.PartCount() > 0 && context->CompareIdentifierTokens(*a.Part(0), *b.Part(0)) == 0;
    };
    // A one-column relation of the key table towards the child whose columns are the link's.
    auto find = [&](TtlMetadataTable* key, TtlMetadataTable* child, TSQLObjectColumn* keyColumn,
                    TSQLObjectColumn* childColumn) -> TtlMetadataRelation* {
        TtlMetadataRelationsList& relations = key->GetRelations();
        for (int i = 0; i < relations.Count(); ++i) {
            TtlMetadataRelation* relation = relations.Items(i);
            // A relation over several columns is passed over: one simple link compares one pair of
            // columns and cannot stand for the whole relation.
            if (!child->NameEquals(relation->ChildQualifiedName()) || relation->KeyFields().Count() != 1 ||
                relation->ChildFields().Count() != 1)
                continue;
            const TSQLQualifiedName& keyField = *relation->KeyFields().Items(0);
            const TSQLQualifiedName& childField = *relation->ChildFields().Items(0);
            // Both columns must also exist in their tables' field lists, so a relation naming a
            // missing field is not used.
            if (key->GetFields().IndexOf(keyField) < 0 || child->GetFields().IndexOf(childField) < 0)
                continue;
            if (sameName(keyField, *keyColumn) && sameName(childField, *childColumn))
                return relation;
        }
        return nullptr;
    };
    // The left table is tried as the key side first. If only the reverse fits, the values cross
    // over: for a link from child to key table, the right end gets the key cardinality and the
    // left end the child cardinality.
    if (TtlMetadataRelation* relation = find(leftTable, rightTable, FLeftColumn, FRightColumn)) {
        LeftCardinality = relation->KeyCardinality();
        RightCardinality = relation->ChildCardinality();
    } else if (TtlMetadataRelation* reverse = find(rightTable, leftTable, FRightColumn, FLeftColumn)) {
        RightCardinality = reverse->KeyCardinality();
        LeftCardinality = reverse->ChildCardinality();
    }
}

// ---- links between columns and from relations

TtlLink* TtlUnionSubQuery::CreateLinkBetween(TtlDatasource* leftSource, const TSQLQualifiedName& leftColumn,
                                             const TSQLQualifiedName& rightColumn, TtlDatasource* rightSource)
{
    // A null result means that no link was made. A datasource cannot be linked to itself, though
    // two datasources showing the same table can.
    if (leftSource == nullptr || rightSource == nullptr || leftSource == rightSource ||
        leftSource->SourceNode() == nullptr || rightSource->SourceNode() == nullptr)
        return nullptr;
    auto condition = TSQLExpressionOperatorBinary::CreateBinary(SQLContext(), MakeColumnReference(*leftSource, leftColumn),
                                                                u"=", MakeColumnReference(*rightSource, rightColumn));
    TtlModelUpdate update(*this);
    // The negated UseJoinSyntax decides the style, so the new link goes to WHERE when the
    // sub-query does not use JOIN syntax.
    return FRootGroup->AddLink(nullptr, std::move(condition), true, !UseJoinSyntax);
}

TtlLink* TtlUnionSubQuery::CreateLinkBetween(TtlDatasource* leftSource, std::u16string_view leftColumn,
                                             std::u16string_view rightColumn, TtlDatasource* rightSource)
{
    std::unique_ptr<TSQLQualifiedName> left = SQLContext()->TryParseQualifiedName(leftColumn);
    std::unique_ptr<TSQLQualifiedName> right = SQLContext()->TryParseQualifiedName(rightColumn);
    // Unlike unusable sources, which give null, an unreadable column name throws. The names are
    // checked first, so a bad name throws even if a source is null.
    if (left == nullptr || right == nullptr || left->PartCount() == 0 || right->PartCount() == 0)
        throw EQueryModelError(QueryModelText("tlQBBadObjectName", "Invalid object name"));
    return CreateLinkBetween(leftSource, *left, *right, rightSource);
}

int TtlUnionSubQuery::CreateLinksFromRelations(TtlDatasource* datasource)
{
    if (QueryBuilder() == nullptr || datasource == nullptr || datasource->SourceNode() == nullptr)
        return 0;
    TtlMetadataObject* added = datasource->SourceNode()->GetMetadataObject();
    if (added == nullptr)
        return 0;
    TtlModelUpdate update(*datasource);
    int count = 0;
    auto linkAll = [&](TtlDatasource* first, TtlMetadataObject* firstObject, TtlDatasource* second,
                       TtlMetadataObject* secondObject) {
        TtlMetadataRelationsList& relations = firstObject->GetRelations();
        for (int i = 0; i < relations.Count(); ++i) {
            TtlMetadataRelation* relation = relations.Items(i);
            TtlMetadataObject* child = nullptr;
            // The child is looked up in the container for each relation. If that does not yield
            // the second object itself, matching by name still can.
            if (TtlMetadataContainer* container = SQLContext()->MetadataContainer())
                child = container->FindObject(relation->ChildQualifiedName());
            if (child != secondObject && !secondObject->NameEquals(relation->ChildQualifiedName()))
                continue;
            ++count;
            // Key and child fields are paired by position, and any surplus on the longer list is
            // left out: two key fields with one child field give one link.
            const int pairs = std::min(relation->KeyFields().Count(), relation->ChildFields().Count());
            for (int k = 0; k < pairs; ++k)
                if (CreateLinkBetween(first, *relation->KeyFields().Items(k), *relation->ChildFields().Items(k), second) != nullptr)
                    ++count;
        }
    };
    for (TtlDatasource* other : Datasources()) {
        if (other == datasource || dynamic_cast<TtlDataSourceObject*>(other) == nullptr || other->SourceNode() == nullptr)
            continue;
        TtlMetadataObject* otherObject = other->SourceNode()->GetMetadataObject();
        if (otherObject == nullptr)
            continue;
        // Relations are stored with the key side, so each pair is tried both ways: once with the
        // added object as key and once with the other one.
        linkAll(datasource, added, other, otherObject);
        linkAll(other, otherObject, datasource, added);
    }
    return count;
}

// ---- other ways of adding datasources

TtlDatasource* TtlUnionSubQuery::AddMetadataObject(TtlMetadataObject& object, TtlPoint position, std::u16string_view alias)
{
    std::unique_ptr<TastTokenIdentifier> aliasIdent;
    // An empty alias leaves the identifier null. The identifier remains owned here and is only
    // lent to the call below.
    if (!alias.empty())
        aliasIdent = SQLContext()->ParseIdentifier(alias);
    TtlDatasource* ds = AddDatasource(CreateFromObjectForMetadataObject(SQLContext(), object, aliasIdent.get()));
    // The position can be set only once the datasource exists, and is skipped if adding it failed.
    if (ds != nullptr) {
        ds->Left = position.X;
        ds->Top = position.Y;
    }
    return ds;
}

std::vector<TtlSubSelectStatementProxy*> GetProxiesOf(TastNode* node)
{
    std::vector<TtlSubSelectStatementProxy*> list;
    if (node == nullptr)
        return list;
    // The starting node is tested by itself, so a tree whose root is a proxy has it first in the
    // list.
    if (auto* proxy = dynamic_cast<TtlSubSelectStatementProxy*>(node))
        list.push_back(proxy);
    // The callback captures nothing and reaches the list through the void pointer, so the type it
    // casts to must stay the same as that of the list passed last.
    ForEachDescendant(
        node,
        [](void* data, TastNodeBase* child) {
            if (auto* proxy = dynamic_cast<TtlSubSelectStatementProxy*>(child))
                static_cast<std::vector<TtlSubSelectStatementProxy*>*>(data)->push_back(proxy);
        },
        &list);
    return list;
}

int CountProxiesOf(TastNode* node)
{
    return static_cast<int>(GetProxiesOf(node).size());
}

TtlDatasource* TtlUnionSubQuery::AddDerivedTable()
{
    // The tree is built from the inside out: an empty select list and FROM go into a block, the
    // block into a statement, the statement into the source node. Each move gives the part to its
    // parent, so the local pointers must not be used afterwards.
    auto block = NewNode<TSQLSubQuerySelectExpression>(SQLContext());
    block->SetSelectList(NewNode<TSQLSelectItems>(SQLContext()));
    block->SetFrom(NewNode<TSQLFromClause>(SQLContext()));
    auto statement = NewNode<TSQLSubSelectStatement>(SQLContext());
    statement->Add(std::move(block));
    auto node = NewNode<TSQLFromQuery>(SQLContext());
    node->SetStatement(std::move(statement));
    auto alias = NewNode<TSQLAliasObjectAlias>(SQLContext());
    alias->SetAlias(SQLContext()->ParseIdentifier(u"Query"));
    node->SetAlias(std::move(alias));
    return AddDatasource(std::move(node));
}

TtlDatasource* TtlUnionSubQuery::AddProcedureCall(std::u16string_view nameText, std::u16string_view aliasText)
{
    std::unique_ptr<TSQLQualifiedName> name = SQLContext()->TryParseQualifiedName(nameText);
    // The name is checked before the handler, so a bad one throws even where no handler is set.
    if (name == nullptr || name->PartCount() == 0)
        throw EQueryModelError(QueryModelText("tlQBBadObjectName", "Invalid object name"));
    TtlBaseSyntaxProvider* provider = ProviderOf(*this);
    if (QueryBuilder() == nullptr || provider == nullptr || !QueryBuilder()->OnProcedureParameters)
        return nullptr;
    std::u16string callText;
    // The handler turns the name into the call's text, and returning false cancels the addition
    // with a null result. Its text is wrapped as the provider's table function and added as if
    // typed.
    if (!QueryBuilder()->OnProcedureParameters(*this, *name, callText))
        return nullptr;
    return AddFromText(provider->WrapTableFunction(callText), aliasText);
}

TtlPoint TtlUnionSubQuery::FindFreePosition(const TtlDatasource& datasource, int availableWidth, int tableWidth,
                                            int gridSize) const
{
    // A width of zero or less counts as 800, and one from 1 to 299 as 500. From 300 up it is used
    // as given.
    int available = availableWidth > 0 ? availableWidth : 800;
    if (available < 300)
        available = 500;
    const std::vector<TtlDatasource*> all = Datasources();
    TtlPoint best{10, 10};
    bool found = false;
    // Tries columns from left to right and finds the first free y in each. With both widths 200
    // and 800 available, x takes 10, 270 and 530; 790 no longer fits. If not even the first column
    // fits, the answer stays at (10, 10).
    for (int x = 10; x + datasource.Width < available; x += tableWidth + 60) {
        int y = 10;
        // Below every box in the way: one placed there, or a wider one reaching over from the left.
        const auto inTheWay = [&](const TtlDatasource& other) {
            if (other.Left == x && other.Top == y)
                return true;
            // Sizes count as at least 1, so a box that has no size yet still occupies its corner.
            const int width = std::max(datasource.Width, 1), otherWidth = std::max(other.Width, 1);
            return other.Left < x + width && x < other.Left + otherWidth && other.Top < y + std::max(datasource.Height, 1) &&
                   y < other.Top + std::max(other.Height, 1);
        };
        // After each move the scan starts again from the first box, since the new y may run into
        // one that was already passed. Each move puts y below the blocking box, so the search
        // ends.
        for (bool moved = true; moved;) {
            moved = false;
            for (TtlDatasource* other : all)
                if (other != &datasource && inTheWay(*other)) {
                    const int below = other->Top + other->Height;
                    y = below + 20;
                    if (gridSize > 0) {
                        // Rounding down to the grid may eat up the gap of 20, so a step is added
                        // if it reaches the box. With a grid of 100, a box ending at 95 gives 115,
                        // then 100, which stands; one ending at 105 gives 125, then 100, then 200.
                        y = y / gridSize * gridSize;
                        if (y <= below)
                            y += gridSize;
                    }
                    moved = true;
                    break;
                }
        }
        // The highest free place wins. The strict comparison keeps the leftmost column when
        // several are equally high.
        if (!found || y < best.Y) {
            best = {x, y};
            found = true;
        }
    }
    return best;
}

// ---- the order of a box's columns

void TtlDatasource::SortFields()
{
    if (SourceNode() == nullptr || QueryBuilder() == nullptr || Destroying())
        return;
    TtlFieldsListOptions& options = QueryBuilder()->FieldsListOptions();
    TtlMetadataFieldsList& fields = SourceNode()->Fields();
    auto field = [](const TtlMetadataCollectionItemBase* item) { return static_cast<const TtlMetadataField*>(item); };
    // The alternative name is used for sorting when there is one, otherwise the unquoted name.
    // Upper case makes the order ignore letter case.
    auto nameKey = [](const TtlMetadataField* f) { return QBUpper(!f->AltName.empty() ? f->AltName : f->NameStrNotQuoted()); };
    if (options.SortType() == flsName) {
        fields.Sort([&](auto* a, auto* b) { return nameKey(field(a)) < nameKey(field(b)); });
    } else if (options.SortType() == flsDescription) {
        const bool longText = options.DescriptionColumnOptions().ShowLongDescription();
        auto key = [&](const TtlMetadataField* f) { return QBUpper(longText ? f->LongDescription : f->ShortDescription); };
        fields.Sort([&](auto* a, auto* b) {
            const std::u16string ka = key(field(a)), kb = key(field(b));
            // Equal descriptions fall back to the name, so fields without a description are still
            // listed in name order.
            return ka != kb ? ka < kb : nameKey(field(a)) < nameKey(field(b));
        });
    }
    // A second sort that compares nothing but the key flag. Whether the order made above survives
    // within each half depends on Sort being stable.
    if (options.KeyFieldsFirst())
        fields.Sort([&](auto* a, auto* b) { return field(a)->PrimaryKey && !field(b)->PrimaryKey; });
    // The handler runs last and gets the list itself, so its changes override the sorting above.
    if (QueryBuilder()->OnCustomizeDatasourceFieldsList)
        QueryBuilder()->OnCustomizeDatasourceFieldsList(*QueryBuilder(), *this, fields);
}

int TtlDatasource::GetImageIndex() const
{
    // Without a query builder there are no options to read an index from, so -1 is returned.
    if (QueryBuilder() == nullptr)
        return -1;
    TtlAddObjectFormOptions& options = QueryBuilder()->AddObjectFormOptions();
    switch (Kind) {
    case dkView:
        return options.ImageIndexViews();
    case dkProcedure:
        return options.ImageIndexProcs();
    case dkDerivedTable:
        return options.ImageIndexQueries();
    default:
        return options.ImageIndexTables();
    }
}

// ---- derived tables follow their sub-query

void TtlDataSourceQuery::NotifyChanged()
{
    auto* node = dynamic_cast<TSQLFromQuery*>(SourceNode());
    auto* proxy = node != nullptr ? dynamic_cast<TtlSubSelectStatementProxy*>(node->Statement()) : nullptr;
    if (!Destroying() && proxy != nullptr && proxy->SubQuery() != nullptr) {
        // The columns are those of the sub-query as regenerated: bind a copy in the proxy's place.
        // The copy holds the sub-queries inside it as references, whose derived tables keep the
        // columns their own levels found: each level binds itself alone, not every level below.
        std::unique_ptr<TastNodeBase> kept(node->ExtractChild(proxy));
        {
            // The building scope covers only the creation and placing of the copy, and has ended
            // by the time Rebind runs.
            TtlBuildingModelNode building;
            node->SetStatement(proxy->CreateStatement(SQLContext()));
        }
        // The destructor puts the proxy back even if Rebind throws. It must be declared after
        // kept, so that it is destroyed first and can still release the proxy to the node.
        struct TRestore {
            TSQLFromQuery* Node;
            std::unique_ptr<TastNodeBase>& Kept;
            ~TRestore() { Node->SetStatement(std::unique_ptr<TastNode>(static_cast<TastNode*>(Kept.release()))); }
        } restore{node, kept};
        Rebind();
    }
    // By now the proxy is back in its place, so the base notification sees the node with its live
    // sub-query and the columns just bound.
    TtlDatasource::NotifyChanged();
}

} // namespace orvex
