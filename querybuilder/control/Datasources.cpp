/*
 * Turns the FROM clause of one query block into an editable tree of groups, datasources and links,
 * and builds SQL nodes back from it. SetSourceNode takes over the parsed nodes and sets each ON
 * condition aside; LoadLinksFromOn later binds those conditions and hands them to AddLink. Groups
 * hold items and links in ordered lists, and each source node points back to its datasource, which
 * is how columns in a condition lead to the items they join. Structural changes mark groups for
 * regrouping, done in DoUpdate. BuildSQLNode puts join conditions back on the items they target,
 * while where-style links go through MergeWhereLinks.
 */
#include "querybuilder/control/QueryModel.h"
#include "platform/base/Utf.h"
#include "querybuilder/core/metadata/Metadata.h"

#include <pugixml.hpp>

#include <algorithm>
#include <optional>

namespace orvex {

namespace {

// SetSourceNode stores the back pointer as a TtlDatasourceBase, so it is cast to that type first.
// A source owned by a group fails the dynamic cast and gives null, as does a source with no
// datasource.
TtlDatasource* DatasourceOf(TSQLFromSource* source)
{
    return source != nullptr ? dynamic_cast<TtlDatasource*>(static_cast<TtlDatasourceBase*>(source->Datasource)) : nullptr;
}

// Gives a column only when the whole expression is one, brackets aside: (a.id) yields a.id, while
// a.id + 1 yields null. Callers rely on null to tell a plain column comparison from other
// conditions.
TSQLObjectColumn* ColumnOf(TastNode* node)
{
    TastNode* inner = SkipBrackets(node);
    if (inner == nullptr || !inner->InheritsFrom(TSQLExpressionColumn::Class))
        return nullptr;
    TastNode* column = static_cast<TSQLExpressionColumn*>(inner)->Column();
    return column != nullptr && column->InheritsFrom(TSQLObjectColumn::Class) ? static_cast<TSQLObjectColumn*>(column)
                                                                                : nullptr;
}

// While a root group loads links from ON conditions: the sources of its items up to the one
// loading, the scope its condition binds in (a join condition names what is joined before it or
// in it). A name is then found among the last sources rather than after every source of the block.
class TJoinedSoFar : public TtlNameScope {
public:
    explicit TJoinedSoFar(TtlUnionSubQuery& block) : Block(block) {}
    TtlNameScope* OuterScope() override { return Block.OuterNameScope(); }
    const std::vector<TSQLWithClauseItem*>& ScopeWithItems() override
    {
        // The override returns a reference, so the empty list must outlive the call.
        static const std::vector<TSQLWithClauseItem*> none;
        return none;
    }
    bool AnyWithItems() override { return OuterScope() != nullptr && OuterScope()->AnyWithItems(); }
    const std::vector<TSQLFromSource*>& ScopeSources() override { return Sources; }
    TtlUnionSubQuery& Block;
    std::vector<TSQLFromSource*> Sources;
};

// Points at an object on the stack of the root group now loading its links, and is null outside
// such a load. Root groups can load inside one another, so LoadLinksFromOn puts the previous value
// back when it ends.
thread_local TJoinedSoFar* GJoinedSoFar = nullptr;

} // namespace

// ---- datasource base

TtlDatasourceBase::TtlDatasourceBase(TtlUnionSubQuery* unionSubQuery, TtlDatasourceGroup* group, TtlQueryBuilder* builder)
    : TtlQueryBuilderControlOwner(group != nullptr ? static_cast<TtlQueryBuilderControlOwner*>(group->RootGroup())
                                                   : unionSubQuery,
                                  builder,
                                  group != nullptr ? static_cast<TtlQueryBuilderControlOwner*>(group) : unionSubQuery),
      FGroup(group), FUnionSubQuery(unionSubQuery)
{
    // Registers at the end of the group's list, so the order in which items are created is their
    // order in FROM.
    if (FGroup != nullptr)
        FGroup->FItems.push_back(this);
    if (FUnionSubQuery != nullptr)
        FUnionSubQuery->OwnSourcesChanged();
}

TtlDatasourceBase::~TtlDatasourceBase()
{
    // The group's list, the source node's back pointer and the block's sources are all detached
    // here, so none of them is left pointing at a dead datasource. FGroup is already null when the
    // group went first.
    BeginDestroy();
    if (FGroup != nullptr)
        EraseFromModelList(FGroup->FItems, this);
    if (FSourceNode != nullptr)
        FSourceNode->Datasource = nullptr;
    if (FUnionSubQuery != nullptr)
        FUnionSubQuery->OwnSourcesChanged();
}

// Takes ownership of the node; null clears the source and returns false. The result tells whether
// the node carries a join kind, which lets a group report whether explicit joins occur anywhere
// below it.
bool TtlDatasourceBase::SetSourceNode(std::unique_ptr<TSQLFromSource> node)
{
    FSourceNode = std::move(node);
    // Told before the null check, because losing a source changes the block's sources as much as
    // gaining one.
    if (FUnionSubQuery != nullptr)
        FUnionSubQuery->OwnSourcesChanged();
    if (FSourceNode == nullptr)
        return false;
    FSourceNode->Datasource = this;
    // The condition cannot be bound yet, as the datasources it names may not exist. It is taken
    // out of the node and waits in FPendingOn for LoadLinksFromOn, so the stored node no longer
    // holds it.
    if (FSourceNode->JoinCondition() != nullptr)
        FPendingOn.reset(static_cast<TastNode*>(FSourceNode->ExtractChild(FSourceNode->JoinCondition())));
    Changed();
    return FSourceNode->JoinKind() != nullptr;
}

void TtlDatasourceBase::CollectDatasources(std::vector<TtlDatasource*>& /*list*/) {}

void TtlDatasourceBase::SetGroup(TtlDatasourceGroup* group, int index)
{
    // With the same group the index is ignored too, so this call does not reorder an item within
    // its group.
    if (group == FGroup)
        return;
    if (FGroup != nullptr) {
        EraseFromModelList(FGroup->FItems, this);
        FGroup->MarkRegroup();
    }
    FGroup = group;
    if (group != nullptr) {
        auto& items = group->FItems;
        // A negative index, or one past the end, appends. With three items, index 3 still inserts
        // at the end through begin() + 3, and index 4 takes the append case.
        items.insert(index < 0 || index > static_cast<int>(items.size()) ? items.end() : items.begin() + index, this);
        group->MarkRegroup();
    }
    if (FUnionSubQuery != nullptr)
        FUnionSubQuery->OwnSourcesChanged();
    // Ownership stays as it was; only the parent that updates travel to follows the new group, or
    // the block when there is none.
    SetUpdateParent(group != nullptr ? static_cast<TtlQueryBuilderControlOwner*>(group) : FUnionSubQuery);
    Changed();
}

// Splits the pending ON condition into links. Each comparison joining a column of this item to a
// column of an earlier item becomes its own link, and whatever is left becomes one more link with
// the same target, so no part of the condition is lost.
void TtlDatasourceBase::LoadLinksFromOn()
{
    // The condition is released below, so a second call finds nothing and returns here.
    if (FPendingOn == nullptr || FGroup == nullptr)
        return;
    TtlModelUpdate update(*FGroup);
    std::unique_ptr<TSQLExpressionItem> on(static_cast<TSQLExpressionItem*>(FPendingOn.release()));
    {
        on->FixBindingTree(true);
        // The narrow scope of sources joined so far applies only when it belongs to this block.
        // Otherwise the names bind in the scope of the whole block.
        on->PrepareAndFixup(GJoinedSoFar != nullptr && &GJoinedSoFar->Block == FUnionSubQuery
                                ? static_cast<TtlNameScope*>(GJoinedSoFar)
                                : FUnionSubQuery->NameScope());
    }
    // One column inside this datasource, the other in an item before it.
    auto isOwnJoin = [&](TastNode* node) {
        TSQLExpressionOperatorBinary* binary = GetBinaryOperation(node);
        // The comparison must be the whole operand, brackets aside. An operation found deeper
        // inside some other expression does not count as a join of two columns.
        if (binary == nullptr || binary != SkipBrackets(node) || !binary->IsCondition())
            return false;
        TSQLObjectColumn* a = ColumnOf(binary->Operand());
        TSQLObjectColumn* b = ColumnOf(binary->RightOperand());
        if (a == nullptr || b == nullptr)
            return false;
        TtlDatasource* da = DatasourceOf(a->Source());
        TtlDatasource* db = DatasourceOf(b->Source());
        if (da == nullptr || db == nullptr || da == db)
            return false;
        // Compares places recorded by the group's LoadLinksFromOn before its items load, so that
        // method must have numbered the items first. A datasource nested in a sibling group counts
        // at the place of that sibling.
        auto before = [&](TtlDatasource* d) {
            const TtlDatasourceBase* item = FGroup->ItemHolding(d);
            return item != nullptr && item != this && item->FLoadPlace < FLoadPlace;
        };
        return (Contains(da, true) && before(db)) || (Contains(db, true) && before(da));
    };
    TastNode* inner = SkipBrackets(on.get());
    if (inner->InheritsFrom(TSQLExpressionAnd::Class)) {
        auto* conjunction = static_cast<TSQLExpressionAnd*>(inner);
        // Extracting an operand moves the following ones down, so the index advances only when the
        // operand stays. For b.id = a.id AND b.k = a.k AND b.x > 1 on item b, the first two leave
        // as links at index 0 and b.x > 1 remains.
        for (int i = 0; i < conjunction->Count();) {
            if (isOwnJoin(conjunction->Operand(i)))
                FGroup->AddLink(this, std::unique_ptr<TSQLExpressionItem>(conjunction->ExtractOperand(i)), false, false);
            else
                ++i;
        }
        // An emptied conjunction is dropped, and a single remaining operand replaces it, so the
        // last link does not carry an AND with one operand.
        if (conjunction->Count() == 0)
            on.reset();
        else if (conjunction->Count() == 1)
            on.reset(conjunction->ExtractOperand(0));
    } else if (isOwnJoin(on.get())) {
        FGroup->AddLink(this, std::move(on), false, false);
    }
    if (on != nullptr)
        FGroup->AddLink(this, std::move(on), false, false);
}

// Works on a clone, leaving the stored node untouched. Its join condition comes from the links in
// the group that target this item: one is cloned as it is, several are joined with AND.
// Where-style links are skipped because MergeWhereLinks puts them in the WHERE condition.
std::unique_ptr<TastNode> TtlDatasourceBase::BuildSQLNode()
{
    if (FSourceNode == nullptr)
        return nullptr;
    std::unique_ptr<TSQLFromSource> node(static_cast<TSQLFromSource*>(FSourceNode->CreateClone(SQLContext())));
    std::vector<TSQLExpressionItem*> conditions;
    if (FGroup != nullptr)
        for (TtlLink* link : FGroup->Links())
            if (!link->WhereStyle && link->JoinTarget() == this && link->Condition() != nullptr)
                conditions.push_back(link->Condition());
    if (conditions.size() == 1) {
        node->SetJoinCondition(conditions[0]->Clone(SQLContext()));
    } else if (conditions.size() > 1) {
        auto conjunction = NewNode<TSQLExpressionAnd>(SQLContext());
        for (TSQLExpressionItem* c : conditions)
            conjunction->Add(c->Clone(SQLContext()));
        node->SetJoinCondition(NormalizeCondition(std::move(conjunction)));
    } else if (FPendingOn != nullptr) {
        // An ON condition no link was made of (a dialect without JOIN syntax) is kept as written.
        node->SetJoinCondition(FPendingOn->Clone(SQLContext()));
    }
    return node;
}

// ---- datasources

std::u16string TtlDatasource::GetAlias() const
{
    TSQLFromSource* node = SourceNode();
    if (node == nullptr || node->Alias() == nullptr || node->Alias()->Alias() == nullptr)
        return {};
    return node->Alias()->Alias()->Text();
}

// Empty text removes the alias. Text equal to the present alias changes nothing, so dependants are
// not notified needlessly.
void TtlDatasource::SetAlias(std::u16string_view text)
{
    TSQLFromSource* node = SourceNode();
    if (node == nullptr || text == GetAlias())
        return;
    if (text.empty()) {
        node->SetAlias(nullptr);
    } else {
        auto alias = NewNode<TSQLAliasObjectAlias>(SQLContext());
        alias->SetAlias(SQLContext()->ParseIdentifier(text));
        node->SetAlias(std::move(alias));
    }
    UnionSubQuery()->ChangedWithDependants();
}

std::u16string TtlDatasource::GetCaption()
{
    std::u16string alias = GetAlias();
    if (!alias.empty())
        return alias;
    return SourceNode() != nullptr ? SourceNode()->GetSourceSQLText(SQLContext()->SQLBuilderPlain()) : std::u16string();
}

// With an alias the caption is the alias followed by the source text, so dbo.Customers with alias
// c reads "c (dbo.Customers)". Without one, the object's own name comes first and its prefix
// follows in brackets.
std::u16string TtlDataSourceObject::GetCaption()
{
    TSQLFromSource* node = SourceNode();
    if (node == nullptr)
        return {};
    const std::u16string text = node->GetSourceSQLText(SQLContext()->SQLBuilderPlain());
    std::u16string alias = GetAlias();
    if (!alias.empty())
        return alias + u" (" + text + u")";
    TSQLBuilderFast& plain = SQLContext()->SQLBuilderPlain();
    if (TtlMetadataObject* object = node->GetMetadataObject()) {
        // When alternative names are in use and this object has one, the source text is returned
        // whole, without splitting off a prefix.
        if (plain.UseAltNames() && !object->AltName().empty())
            return text;
        std::u16string caption = object->Name().Text();
        std::unique_ptr<TSQLQualifiedName> prefix = object->BuildQualifiedName(true, true, plain.ObjectPrefixSkipping(), false);
        if (prefix != nullptr && prefix->PartCount() > 0)
            caption += u" (" + prefix->GetUnquotedText() + u")";
        return caption;
    }
    // Unbound: the last name part, the others after it in brackets.
    if (node->InheritsFrom(TSQLFromObject::Class))
        if (TSQLDatabaseObject* name = static_cast<TSQLFromObject*>(node)->Name(); name != nullptr && name->PartCount() > 1) {
            // For an unbound dbo.Customers, extracting the object part leaves dbo in rest, and the
            // result is "Customers (dbo)". The extracted token is handed to lastName, which then
            // owns it.
            auto rest = NewNode<TSQLQualifiedName>(SQLContext());
            rest->InsertNameParts(*name);
            std::unique_ptr<TastToken> last(rest->ExtractObjectPart());
            auto lastName = NewNode<TSQLQualifiedName>(SQLContext());
            lastName->InsertPart(last.release());
            return lastName->GetUnquotedText() + u" (" + rest->GetUnquotedText() + u")";
        }
    return NameForAlias();
}

std::u16string TtlDatasource::UpdateCaption(bool withCheckCount)
{
    std::u16string caption = GetCaption();
    if (withCheckCount && !FCheckedFields.empty()) {
        const int n = static_cast<int>(FCheckedFields.size());
        // A null entry in FCheckedFields stands for the all-columns row. Three plain fields give
        // "(3)", the null entry alone gives "(*)", and the null entry with two fields gives
        // "(*2)", since n - 1 leaves it out of the count.
        const bool allColumns = std::find(FCheckedFields.begin(), FCheckedFields.end(), nullptr) != FCheckedFields.end();
        std::u16string prefix = u"(";
        if (allColumns)
            prefix += n == 1 ? u"*" : u"*" + Utf8ToUtf16(std::to_string(n - 1));
        else
            prefix += Utf8ToUtf16(std::to_string(n));
        caption = prefix + u")" + caption;
    }
    if (QueryBuilder() != nullptr && QueryBuilder()->OnCustomizeDatasourceCaption)
        QueryBuilder()->OnCustomizeDatasourceCaption(*UnionSubQuery(), caption, *this);
    CaptionText = caption;
    return caption;
}

bool TtlDatasource::SetSourceNode(std::unique_ptr<TSQLFromSource> node)
{
    TtlModelUpdate update(*this);
    const bool hadKind = TtlDatasourceBase::SetSourceNode(std::move(node));
    // Sub-selects become sub-queries first, each bound as it loads: bound here as they stand, every
    // level below would be bound once for each level above it.
    LoadSubQueries(SourceNode());
    Rebind();
    // Comes after Rebind because the kind is chosen from the metadata object the node reports.
    UpdateKind();
    return hadKind;
}

void TtlDatasource::Rebind()
{
    if (SourceNode() == nullptr || QueryBuilder() == nullptr || SQLContext()->SyntaxProvider() == nullptr || Destroying())
        return;
    SourceNode()->FixBindingTree(true);
    // The source is bound in the scope outside the block, not in the block's own scope, which
    // would include the sources standing beside it.
    SourceNode()->PrepareAndFixup(UnionSubQuery()->OuterNameScope());
    SortFields();
}

// A derived table is recognised by its node alone. The other specific kinds also depend on the
// type of the metadata object, so an object or function without one ends up as dkOther.
void TtlDatasource::UpdateKind()
{
    TSQLFromSource* node = SourceNode();
    if (node == nullptr) {
        Kind = dkOther;
        return;
    }
    if (node->InheritsFrom(TSQLFromQuery::Class)) {
        Kind = dkDerivedTable;
        return;
    }
    TtlMetadataObject* object = node->GetMetadataObject();
    if (node->InheritsFrom(TSQLFromObject::Class) && object != nullptr) {
        if (dynamic_cast<TtlMetadataTable*>(object) != nullptr)
            Kind = dkTable;
        else if (dynamic_cast<TtlMetadataView*>(object) != nullptr)
            Kind = dkView;
        else if (dynamic_cast<TtlMetadataProcedure*>(object) != nullptr)
            Kind = dkProcedure;
        else
            Kind = dkOther;
        return;
    }
    Kind = node->InheritsFrom(TSQLFromFunction::Class) && dynamic_cast<TtlMetadataProcedure*>(object) != nullptr
               ? dkFunction
               : dkOther;
}

// ---- checked columns

void TtlDatasource::RefreshFields()
{
    // Cleared before the checks, so a datasource without a node or block ends with no checked
    // fields rather than stale ones. The list is rebuilt with the all-columns entry first and then
    // the fields in metadata order, whatever the order of the select rows.
    FCheckedFields.clear();
    TSQLFromSource* node = SourceNode();
    if (node == nullptr || UnionSubQuery() == nullptr || Destroying())
        return;
    TtlSelectList& list = UnionSubQuery()->SelectList();
    std::vector<TtlSelectItem*> rows;
    for (int i = 0; i < list.Count(); ++i)
        if (list.Items(i)->BoundSource() == node)
            rows.push_back(list.Items(i));
    TtlBaseSyntaxProvider* provider = SQLContext()->SyntaxProvider();
    if (provider != nullptr && provider->IsShowAllColumnsItem())
        for (TtlSelectItem* row : rows)
            if (row->ColumnName() == nullptr) {
                if (row->Output())
                    FCheckedFields.push_back(nullptr);
                break;
            }
    TtlMetadataFieldsList& fields = node->Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        TtlMetadataField* field = fields.Items(i);
        // The first row matching the field settles it: found but not in the output means
        // unchecked, and later rows for the same column are not looked at. The break also keeps a
        // field from being listed twice when several rows use it.
        for (TtlSelectItem* row : rows) {
            TSQLObjectColumn* column = row->ColumnName();
            if (column == nullptr || column->PartCount() == 0 || field->Name().PartCount() == 0 ||
                SQLContext()->CompareIdentifierTokens(*column->Part(0), *field->Name().Part(0)) != 0)
                continue;
            if (row->Output())
                FCheckedFields.push_back(field);
            break;
        }
    }
}

void TtlDatasource::SetFieldChecked(std::u16string_view column, bool checked)
{
    TtlSelectList& list = UnionSubQuery()->SelectList();
    TtlModelUpdate update(list);
    if (!checked) {
        list.RemoveField(this, column);
        return;
    }
    // An existing row is reused, so a column already listed without output is switched on instead
    // of getting a second row.
    TtlSelectItem* row = list.FindField(this, column);
    if (row == nullptr)
        row = list.AddField(this, column);
    row->SetOutputByUser(true);
}

void TtlDatasource::CheckAll()
{
    if (SourceNode() == nullptr)
        return;
    // One update spans the whole loop; the updates opened by each SetFieldChecked call nest inside
    // it.
    TtlModelUpdate update(UnionSubQuery()->SelectList());
    TtlMetadataFieldsList& fields = SourceNode()->Fields();
    for (int i = 0; i < fields.Count(); ++i)
        SetFieldChecked(fields.Items(i)->NameStr(), true);
}

void TtlDatasource::UncheckAll()
{
    if (SourceNode() == nullptr)
        return;
    TtlModelUpdate update(UnionSubQuery()->SelectList());
    TtlMetadataFieldsList& fields = SourceNode()->Fields();
    for (int i = 0; i < fields.Count(); ++i)
        SetFieldChecked(fields.Items(i)->NameStr(), false);
}

// ---- layout

void TtlUnionSubQuery::SaveLayout(pugi::xml_node parent, TSQLBuilder& builder)
{
    pugi::xml_node element = parent.append_child("UnionSubQuery");
    for (TtlDatasource* ds : Datasources()) {
        pugi::xml_node item = element.append_child("DataSource");
        item.append_attribute("SQL") = Utf16ToUtf8(ds->GetSQLText(builder)).c_str();
        item.append_attribute("X") = ds->Left;
        item.append_attribute("Y") = ds->Top;
        item.append_attribute("Height") = ds->Height;
        item.append_attribute("Width") = ds->Width;
    }
}

void TtlUnionSubQuery::LoadLayout(const pugi::xml_node& element, TSQLBuilder& builder)
{
    // The first element with equal SQL text supplies position and size. A datasource with no match
    // keeps the values it has, and elements without a matching datasource are ignored.
    for (TtlDatasource* ds : Datasources()) {
        const std::string text = Utf16ToUtf8(ds->GetSQLText(builder));
        for (pugi::xml_node item : element.children("DataSource"))
            if (text == item.attribute("SQL").as_string()) {
                ds->Left = item.attribute("X").as_int();
                ds->Top = item.attribute("Y").as_int();
                ds->Height = item.attribute("Height").as_int();
                ds->Width = item.attribute("Width").as_int();
                break;
            }
    }
}

// ---- groups

TtlDatasourceGroup::TtlDatasourceGroup(TtlUnionSubQuery* unionSubQuery, TtlDatasourceGroup* group, TtlQueryBuilder* builder)
    : TtlDatasourceBase(unionSubQuery, group, builder), FRootGroup(group != nullptr ? group->RootGroup() : this)
{
}

// Items and links have their group pointer cleared first, so their own destructors do not reach
// back into this group's lists. Only the root group goes on to delete children, because nested
// groups do not own theirs.
TtlDatasourceGroup::~TtlDatasourceGroup()
{
    BeginDestroy();
    // Items and links stay children of the root group; they only lose this group.
    for (TtlDatasourceBase* item : FItems)
        item->FGroup = nullptr;
    for (TtlLink* link : FLinks)
        link->FGroup = nullptr;
    FItems.clear();
    FLinks.clear();
    if (FRootGroup == this) {
        // Free children while this group is whole: links first, then the datasources.
        while (!Children().empty())
            delete Children().back();
    }
}

// Builds the tree below this group and returns true if the group node or any node beneath it has a
// join kind. Nested groups are handled by the same method through the virtual call on each new
// item.
bool TtlDatasourceGroup::SetSourceNode(std::unique_ptr<TSQLFromSource> node)
{
    TtlModelUpdate update(*this);
    bool anyKind = TtlDatasourceBase::SetSourceNode(std::move(node));
    auto* groupNode = dynamic_cast<TSQLFromGroup*>(FSourceNode.get());
    if (groupNode == nullptr)
        return anyKind;
    // Items are always taken from the front until the node is empty, which keeps their order,
    // since each constructor appends to FItems. The emptied node stays as the shell that
    // BuildSQLNode clones and fills again.
    while (groupNode->Count() > 0) {
        std::unique_ptr<TSQLFromSource> source(groupNode->ExtractItem(0));
        TtlDatasourceBase* ds;
        if (source->InheritsFrom(TSQLFromGroup::Class))
            ds = new TtlDatasourceGroup(FUnionSubQuery, this, QueryBuilder());
        else if (source->InheritsFrom(TSQLFromObject::Class))
            ds = new TtlDataSourceObject(FUnionSubQuery, this, QueryBuilder());
        else if (source->InheritsFrom(TSQLFromQuery::Class))
            ds = new TtlDataSourceQuery(FUnionSubQuery, this, QueryBuilder());
        else
            ds = new TtlDatasource(FUnionSubQuery, this, QueryBuilder());
        if (ds->SetSourceNode(std::move(source)))
            anyKind = true;
    }
    return anyKind;
}

void TtlDatasourceGroup::LoadLinksFromOn()
{
    TtlModelUpdate update(*this);
    // The group's own ON condition belongs to its parent group, which has already numbered this
    // group as one of its items. The items inside are numbered only afterwards.
    TtlDatasourceBase::LoadLinksFromOn();
    // A copy is walked, so changes to FItems during loading cannot disturb the loop.
    const auto items = FItems;
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i]->FLoadPlace = i;
    std::optional<TJoinedSoFar> joined;
    TJoinedSoFar* outer = GJoinedSoFar;
    // Only the root group opens a new scope. Nested groups keep using the root's, where their
    // leaves were already added when the root reached the item holding them.
    if (FRootGroup == this && FUnionSubQuery != nullptr) {
        joined.emplace(*FUnionSubQuery);
        GJoinedSoFar = &*joined;
    }
    // Declared after joined, so it is destroyed first: the thread's pointer is restored before the
    // scope it points to goes away, also when an exception leaves the method.
    struct TRestore {
        TJoinedSoFar* Outer;
        ~TRestore() { GJoinedSoFar = Outer; }
    } restore{outer};
    std::vector<TtlDatasource*> leaves;
    for (TtlDatasourceBase* item : items) {
        // An item's leaves join the scope before its condition loads, as the condition names the
        // item itself. In a JOIN b ON ... JOIN c ON ..., the condition of b sees a and b but not
        // yet c.
        if (joined) {
            leaves.clear();
            item->CollectDatasources(leaves);
            for (TtlDatasource* leaf : leaves)
                if (leaf->SourceNode() != nullptr)
                    joined->Sources.push_back(leaf->SourceNode());
        }
        item->LoadLinksFromOn();
    }
}

void TtlDatasourceGroup::CollectDatasources(std::vector<TtlDatasource*>& list)
{
    for (TtlDatasourceBase* item : FItems)
        item->CollectDatasources(list);
}

// A group contains itself. Without deep, only direct items count; with deep, anything nested at
// any level does.
bool TtlDatasourceGroup::Contains(const TtlDatasourceBase* datasource, bool deep) const
{
    if (datasource == this)
        return true;
    const TtlDatasourceBase* item = ItemHolding(datasource);
    return item != nullptr && (deep || item == datasource);
}

TtlDatasourceBase* TtlDatasourceGroup::ItemHolding(const TtlDatasourceBase* datasource) const
{
    // Up the groups around the datasource rather than down every item: as deep as the datasource
    // is nested, however many items the group has.
    for (const TtlDatasourceBase* d = datasource; d != nullptr; d = d->FGroup)
        if (d->FGroup == this)
            return const_cast<TtlDatasourceBase*>(d);
    return nullptr;
}

TtlDatasource* TtlDatasourceGroup::FirstLeaf()
{
    // Goes depth first and passes over groups without leaves, so null means no datasource anywhere
    // below.
    for (TtlDatasourceBase* item : FItems)
        if (TtlDatasource* leaf = item->FirstLeaf())
            return leaf;
    return nullptr;
}

// Takes ownership of the condition and creates a link in the group of its target. A null target is
// worked out from the datasources the condition refers to; null is returned when there is no
// condition or no target can be found.
TtlLink* TtlDatasourceGroup::AddLink(TtlDatasourceBase* target, std::unique_ptr<TSQLExpressionItem> condition, bool newLink,
                                     bool whereStyle)
{
    if (condition == nullptr)
        return nullptr;
    if (target == nullptr) {
        // The chains of groups from the root down to each referenced datasource part somewhere;
        // the target is the latest of the items where they part.
        std::vector<TSQLFromSource*> sources;
        CollectReferencedSources(condition.get(), sources);
        std::vector<std::vector<TtlDatasourceBase*>> chains;
        for (TSQLFromSource* source : sources) {
            TtlDatasource* ds = DatasourceOf(source);
            // Sources of other blocks, such as an outer query's in a correlated condition, have no
            // place in this tree and do not influence the target.
            if (ds == nullptr || ds->UnionSubQuery() != FUnionSubQuery)
                continue;
            std::vector<TtlDatasourceBase*> chain;
            for (TtlDatasourceBase* d = ds; d != nullptr && d != FRootGroup; d = d->Group())
                chain.insert(chain.begin(), d);
            chains.push_back(chain);
        }
        if (chains.empty())
            return nullptr;
        std::size_t depth = 0;
        // Advances while all chains share the same item and each has another one below it, which
        // keeps chain[depth] valid for every chain. Chains G, a and G, b share G at depth 0 and
        // stop at depth 1, so they part inside G and the later of a and b is the target.
        for (;; ++depth) {
            bool same = depth + 1 < chains[0].size();
            for (const auto& chain : chains)
                same = same && depth + 1 < chain.size() && chain[depth] == chains[0][depth];
            if (!same)
                break;
        }
        // The entry above the parting depth has an item below it in the chain, so it must be a
        // group and the static cast holds.
        TtlDatasourceGroup* parting = depth == 0 ? FRootGroup : static_cast<TtlDatasourceGroup*>(chains[0][depth - 1]);
        int best = -1;
        for (const auto& chain : chains) {
            const auto& items = parting->Items();
            const auto it = std::find(items.begin(), items.end(), chain[depth]);
            const int index = static_cast<int>(it - items.begin());
            if (it != items.end() && index > best) {
                best = index;
                target = chain[depth];
            }
        }
        if (target == nullptr)
            return nullptr;
    }
    // The root group itself has no parent group, so a link targeting it is kept in the root.
    TtlDatasourceGroup* group = target->Group() != nullptr ? target->Group() : FRootGroup;
    TtlModelUpdate update(*group);
    auto* link = new TtlLink(group, QueryBuilder());
    // Set before SetCondition, whose Refresh reads WhereStyle to decide how operands and outer
    // sides are found.
    link->WhereStyle = whereStyle;
    link->NewLink = newLink;
    link->SetCondition(target, std::move(condition));
    group->MarkRegroup();
    return link;
}

// Flags this group and every group around it up to the root, so that a change deep in the tree
// also makes the enclosing groups arrange their joins again.
void TtlDatasourceGroup::MarkRegroup()
{
    auto mark = [this] {
        for (TtlDatasourceGroup* g = this; g != nullptr; g = g->Group()) {
            g->FRegroupPending = true;
            g->Changed();
        }
    };
    // A root group holding a lock of its chain is processed when that lock goes, after every
    // group inside it: the flags are enough. One more update would climb every enclosing level,
    // once per block as a change of dialect goes through the blocks of a deep tree.
    if (FRootGroup->IsUpdating()) {
        mark();
        return;
    }
    TtlModelUpdate update(*FRootGroup);
    mark();
}

void TtlDatasourceGroup::DoUpdate()
{
    if (FRegroupPending) {
        // Cleared before ArrangeJoins runs, so a MarkRegroup made during that call stays pending
        // instead of being wiped out.
        FRegroupPending = false;
        ArrangeJoins();
    }
}

// Links of nested groups come first, then this group's own; MergeWhereLinks keeps that order in
// the condition.
void TtlDatasourceGroup::CollectWhereLinks(std::vector<TtlLink*>& list) const
{
    for (TtlDatasourceBase* item : FItems)
        if (auto* nested = dynamic_cast<TtlDatasourceGroup*>(item))
            nested->CollectWhereLinks(list);
    for (TtlLink* link : FLinks)
        if (link->WhereStyle)
            list.push_back(link);
}

// Puts clones of the where-style links in front of the given condition, leaving the links' own
// conditions in place. Links L1 and L2 with c1 AND c2 give L1 AND L2 AND c1 AND c2, inserted into
// the existing conjunction. Any other condition becomes the last operand of a new one.
std::unique_ptr<TSQLExpressionItem> TtlDatasourceGroup::MergeWhereLinks(std::unique_ptr<TSQLExpressionItem> condition)
{
    std::vector<TtlLink*> links;
    CollectWhereLinks(links);
    if (links.empty())
        return condition;
    if (condition != nullptr && condition->InheritsFrom(TSQLExpressionAnd::Class)) {
        auto* conjunction = static_cast<TSQLExpressionAnd*>(condition.get());
        for (std::size_t i = 0; i < links.size(); ++i)
            conjunction->Insert(static_cast<int>(i), links[i]->Condition()->Clone(SQLContext()).release());
        return condition;
    }
    auto conjunction = NewNode<TSQLExpressionAnd>(SQLContext());
    for (TtlLink* link : links)
        conjunction->Add(std::unique_ptr<TSQLExpressionItem>(static_cast<TSQLExpressionItem*>(link->Condition()->Clone(SQLContext()).release())));
    if (condition != nullptr)
        conjunction->Add(std::move(condition));
    return conjunction;
}

void TtlDatasourceGroup::SwitchToWhereJoins()
{
    TtlModelUpdate update(*FUnionSubQuery);
    for (TtlLink* link : FUnionSubQuery->Links()) {
        if (link->WhereStyle || link->Condition() == nullptr)
            continue;
        TtlDatasourceGroup* group = link->Group() != nullptr ? link->Group() : FRootGroup;
        // The link is recreated with the same target but where-style, using a clone because the
        // old link still owns its condition until it is deleted.
        group->AddLink(link->JoinTarget(), std::unique_ptr<TSQLExpressionItem>(static_cast<TSQLExpressionItem*>(link->Condition()->Clone(SQLContext()).release())), false, true);
        delete link;
    }
    std::vector<TtlDatasourceBase*> all = {FRootGroup};
    // The list grows while it is walked, gathering all nested items. Indexing is needed because
    // insert may reallocate and invalidate iterators.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (auto* g = dynamic_cast<TtlDatasourceGroup*>(all[i]))
            all.insert(all.end(), g->Items().begin(), g->Items().end());
    for (TtlDatasourceBase* item : all) {
        if (item->JoinKind() != nullptr)
            item->SetJoinKindNode(nullptr);
        item->ClearSQLNode();
    }
    FUnionSubQuery->UseJoinSyntax = false;
}

std::unique_ptr<TastNode> TtlDatasourceGroup::BuildSQLNode()
{
    // An empty group yields no node, and the loop below in the enclosing group skips it, so no
    // empty brackets reach the SQL.
    if (FItems.empty())
        return nullptr;
    std::unique_ptr<TastNode> built = TtlDatasourceBase::BuildSQLNode();
    std::unique_ptr<TSQLFromGroup> node;
    // The clone of the stored group node is reused when there is one, keeping what the base class
    // put on it. Otherwise the root starts a FROM clause and a nested group a plain group node.
    if (built != nullptr && built->InheritsFrom(TSQLFromGroup::Class))
        node.reset(static_cast<TSQLFromGroup*>(built.release()));
    else if (FRootGroup == this)
        node = NewNode<TSQLFromClause>(SQLContext());
    else
        node = NewNode<TSQLFromGroup>(SQLContext());
    for (TtlDatasourceBase* item : FItems) {
        std::unique_ptr<TastNode> source = item->CloneSQLNode();
        if (source != nullptr)
            node->Add(std::unique_ptr<TSQLFromSource>(static_cast<TSQLFromSource*>(source.release())));
    }
    return node;
}

// ---- links

TtlLink::TtlLink(TtlDatasourceGroup* group, TtlQueryBuilder* builder)
    : TtlQueryBuilderControlOwner(group->RootGroup(), builder, group), FGroup(group)
{
    // The group must not be null, as it also supplies the root group that owns the link.
    FGroup->FLinks.push_back(this);
}

TtlLink::~TtlLink()
{
    BeginDestroy();
    if (FGroup != nullptr) {
        EraseFromModelList(FGroup->FLinks, this);
        // Regrouping is asked for only while the group is going to live on.
        if (!FGroup->Destroying())
            FGroup->MarkRegroup();
    }
}

// Lists each datasource once, in the order its source is first collected. Sources that do not lead
// to a single datasource are left out.
std::vector<TtlDatasource*> TtlLink::ReferencedSources() const
{
    std::vector<TtlDatasource*> list;
    if (FCondition == nullptr)
        return list;
    std::vector<TSQLFromSource*> sources;
    CollectReferencedSources(FCondition.get(), sources);
    for (TSQLFromSource* source : sources)
        if (TtlDatasource* ds = DatasourceOf(source))
            if (std::find(list.begin(), list.end(), ds) == list.end())
                list.push_back(ds);
    return list;
}

void TtlLink::SetCondition(TtlDatasourceBase* target, std::unique_ptr<TSQLExpressionItem> condition)
{
    FCondition = std::move(condition);
    // Condition and target must both be in place before Refresh, which derives columns, sides and
    // operands from them.
    FJoinTarget = target;
    Refresh();
    LoadSubQueries(FCondition.get());
    Changed();
}

// Recomputes what is derived from condition, target and group, so it must run after any of them
// changes. Operands are the group's direct items: a column of a datasource inside nested group G
// counts as operand G.
void TtlLink::Refresh()
{
    FLeftColumn = FRightColumn = nullptr;
    FLeftSource = FRightSource = nullptr;
    FOperands.clear();
    if (FGroup == nullptr)
        return;
    for (TtlDatasource* ds : ReferencedSources())
        if (TtlDatasourceBase* item = FGroup->ItemHolding(ds))
            if (std::find(FOperands.begin(), FOperands.end(), item) == FOperands.end())
                FOperands.push_back(item);
    if (FJoinTarget != nullptr && !WhereStyle) {
        // The target is an operand even if the condition does not mention it, as in a join ON 1 =
        // 1.
        if (std::find(FOperands.begin(), FOperands.end(), FJoinTarget) == FOperands.end())
            FOperands.push_back(FJoinTarget);
        // The outer sides of a join link come from the target's join kind, whereas a where-style
        // link reads them later through ReadWhereAllRows.
        auto* kind = dynamic_cast<TSQLJoinKind*>(FJoinTarget->JoinKind());
        LeftAllRows = kind != nullptr && kind->IsLeftOuter();
        RightAllRows = kind != nullptr && kind->IsRightOuter();
    }
    TSQLExpressionOperatorBinary* binary = GetBinaryOperation(FCondition.get());
    if (binary != nullptr && binary == SkipBrackets(FCondition.get())) {
        TSQLObjectColumn* left = ColumnOf(binary->Operand());
        TSQLObjectColumn* right = ColumnOf(binary->RightOperand());
        TtlDatasource* dl = left != nullptr ? DatasourceOf(left->Source()) : nullptr;
        TtlDatasource* dr = right != nullptr ? DatasourceOf(right->Source()) : nullptr;
        // The right side is the one the target joins; a condition naming them the other way
        // round is read swapped.
        if (dl != nullptr && dr != nullptr && dl != dr && FJoinTarget != nullptr && !FJoinTarget->Contains(dr, true) &&
            FJoinTarget->Contains(dl, true)) {
            std::swap(left, right);
            std::swap(dl, dr);
        }
        // Columns and cardinality are set only when the whole condition compares columns of two
        // different datasources and the right one lies within the target. Everything else falls
        // through to the choice of sides below.
        if (dl != nullptr && dr != nullptr && dl != dr && (FJoinTarget == nullptr || FJoinTarget->Contains(dr, true))) {
            FLeftColumn = left;
            FRightColumn = right;
            FLeftSource = dl;
            FRightSource = dr;
            if (WhereStyle)
                ReadWhereAllRows();
            ReadCardinality();
            return;
        }
    }
    // Without a column pair the link still gets two ends. The right is the target's first leaf;
    // the left comes from the latest other operand. With items a, b, c and target c, a condition
    // naming a and c gives a, while one naming only c falls back to b, the item just before the
    // target.
    LeftCardinality = RightCardinality = 0;
    if (FJoinTarget != nullptr) {
        FRightSource = FJoinTarget->FirstLeaf();
        TtlDatasourceBase* before = nullptr;
        int best = -1;
        const auto& items = FGroup->Items();
        for (TtlDatasourceBase* operand : FOperands) {
            const int index = static_cast<int>(std::find(items.begin(), items.end(), operand) - items.begin());
            // An operand missing from the group's items gets an index equal to the list size and
            // is passed over.
            if (operand != FJoinTarget && index < static_cast<int>(items.size()) && index > best) {
                best = index;
                before = operand;
            }
        }
        if (before == nullptr) {
            const auto it = std::find(items.begin(), items.end(), FJoinTarget);
            if (it != items.end() && it != items.begin())
                before = *(it - 1);
        }
        FLeftSource = before != nullptr ? before->FirstLeaf() : nullptr;
    }
}

void TtlLink::SetGroup(TtlDatasourceGroup* group)
{
    if (group == FGroup)
        return;
    if (FGroup != nullptr) {
        EraseFromModelList(FGroup->FLinks, this);
        FGroup->MarkRegroup();
    }
    FGroup = group;
    if (group != nullptr) {
        group->FLinks.push_back(this);
        group->MarkRegroup();
    }
    SetUpdateParent(group);
    // Operands are relative to the group holding the link, so they are worked out again after the
    // move.
    Refresh();
}

// Tells whether the link loses its meaning when the datasource goes; it deletes nothing itself.
// That holds when the condition or target uses the datasource, and also when it is one of just two
// items in the group, since a condition such as 1 = 1 then has nothing left to join.
bool TtlLink::DatasourceRemoved(TtlDatasource* datasource)
{
    const auto refs = ReferencedSources();
    if (std::find(refs.begin(), refs.end(), datasource) != refs.end() || FJoinTarget == datasource)
        return true;
    return FGroup != nullptr && FGroup->Items().size() == 2 &&
           (FGroup->Items()[0] == datasource || FGroup->Items()[1] == datasource);
}

} // namespace orvex
