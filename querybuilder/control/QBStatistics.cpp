/*
 * Reads a statement's syntax tree into flat lists whose entries hold their own copies of the
 * names. One call of TtlQueryStatistics::Fill hands the same statement to the object, column and
 * output-column lists; they empty themselves, rebuild and mark themselves ready. Names come from
 * the metadata object where one is known, otherwise the written name is taken apart from its right
 * end. Metadata, field and statement pointers are borrowed and last as long as their owners do.
 * Parameters are gathered by a separate walk, and the last class ties an editor's text to a select
 * item through that item's OnDestroy handler.
 */
#include "querybuilder/control/QBStatistics.h"

#include "platform/base/Utf.h"
#include "querybuilder/control/QueryBuilder.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/Statistics.h"
#include "querybuilder/core/SyntaxProvider.h"
#include "querybuilder/core/metadata/Binding.h"
#include "querybuilder/core/metadata/Metadata.h"

#include <algorithm>
#include <set>

namespace orvex {

namespace {

template <class T>
std::unique_ptr<T> CloneOf(const T& node, TtlBaseSQLContext* context)
{
    // CreateClone hands back a raw pointer of a base type. The cast relies on the clone being of
    // the same kind as the node, and the unique_ptr becomes its owner.
    return std::unique_ptr<T>(static_cast<T*>(node.CreateClone(context)));
}

// A bound object name writes its FROM source's name: the clone is unbound so it writes its own.
std::unique_ptr<TSQLQualifiedName> Unbound(std::unique_ptr<TSQLQualifiedName> name)
{
    // Only a database object carries a source, so other qualified names, and null, pass through
    // unchanged.
    if (name != nullptr && name->InheritsFrom(TSQLDatabaseObject::Class))
        static_cast<TSQLDatabaseObject*>(name.get())->SetSource(nullptr);
    return name;
}

// A missing context or syntax provider counts as no schema support; the part left of the object
// name then stays in Database.
bool SupportsSchemas(TtlBaseSQLContext* context)
{
    return context != nullptr && context->SyntaxProvider() != nullptr && context->SyntaxProvider()->IsSupportSchemas();
}

// Stands in where no schema was written, so that Schema can be read without a null check, as the
// column list does when it builds FullName.
std::unique_ptr<TastTokenIdentifier> EmptyIdentifier(TtlBaseSQLContext* context)
{
    return NewNode<TastTokenIdentifier>(context);
}

// Takes part 0 (the rightmost) out of the name when it is an identifier.
std::unique_ptr<TastTokenIdentifier> TakeIdentifierPart(TSQLQualifiedName& name)
{
    // The count is tested first because an empty name has no part 0. On null the name is left as
    // it was.
    if (name.PartCount() == 0 || !name.Part(0)->InheritsFrom(TastTokenIdentifier::Class))
        return nullptr;
    // Extraction shortens the name, so a second call yields the next part to the left: "a.b.c"
    // gives c, then b, and "a" remains.
    return std::unique_ptr<TastTokenIdentifier>(static_cast<TastTokenIdentifier*>(name.ExtractObjectPart()));
}

// A null node gives an empty text; for any other node the context must not be null.
std::u16string SingleLine(TastNode* node, TtlBaseSQLContext* context)
{
    return node != nullptr ? NodeToSQLText(*node, context->SQLBuilderNoQuotes()) : std::u16string();
}

// Both the alias node and the identifier inside it can be absent, and either case reads as no
// alias.
std::u16string AliasText(TSQLFromSource& source)
{
    if (source.Alias() == nullptr || source.Alias()->Alias() == nullptr)
        return {};
    return source.Alias()->Alias()->Text();
}

void CollectBlocks(TastNodeBase* node, std::vector<TSQLSubQuerySelectExpression*>& blocks)
{
    if (node == nullptr)
        return;
    if (node->InheritsFrom(TSQLSubQuerySelectExpression::Class)) {
        blocks.push_back(static_cast<TSQLSubQuerySelectExpression*>(node));
        return;
    }
    if (node->InheritsFrom(TSQLSubQueryExpressions::Class)) {
        auto* chain = static_cast<TSQLSubQueryExpressions*>(node);
        for (int i = 0; i < chain->Count(); ++i)
            CollectBlocks(chain->Items(i), blocks);
    }
}

// Expands nested groups depth first, left to right, so that the columns of "*" come out in FROM
// order: a group of A and an inner group of B and C gives A, B, C.
void FlattenSources(TSQLFromSource* source, std::vector<TSQLFromSource*>& list)
{
    if (source == nullptr)
        return;
    if (source->InheritsFrom(TSQLFromGroup::Class)) {
        auto* group = static_cast<TSQLFromGroup*>(source);
        for (int i = 0; i < group->Count(); ++i)
            FlattenSources(group->Items(i), list);
        return;
    }
    list.push_back(source);
}

} // namespace

// The list stays not ready until the next MarkReady, which the Fill methods call at their end.
// DoClear is the part a derived class supplies.
void TtlStatisticsBase::Clear()
{
    FReady = false;
    DoClear();
}

// The alias list exists from the start because Fill adds to it without a check.
TtlStatisticsDatabaseObject::TtlStatisticsDatabaseObject(TtlQueryBuilder* builder, TtlBaseSQLContext* context)
    : TtlStatisticsBase(builder, context), Aliases(NewNode<TastIdentifiersList>(context))
{
}

TtlStatisticsDatabaseObject::~TtlStatisticsDatabaseObject() = default;

TtlStatisticsColumn::TtlStatisticsColumn(TtlQueryBuilder* builder, TtlBaseSQLContext* context)
    : TtlStatisticsBase(builder, context)
{
}

TtlStatisticsColumn::~TtlStatisticsColumn() = default;

// ---- used objects

void TtlStatisticsDatabaseObjectsList::Fill(TastNodeBase* statement)
{
    // Old entries go first, so a null statement leaves an empty list that still ends up marked
    // ready.
    FItems.clear();
    TtlStatsObjects* objects = statement != nullptr ? statement->StatsObjects() : nullptr;
    for (int i = 0; objects != nullptr && i < objects->Count(); ++i) {
        TtlStatsObject& object = *objects->Items(i);
        TtlStatisticsDatabaseObject* entry = nullptr;
        // A resolved object is described by its metadata, whatever spelling the statement used. An
        // unresolved one is described by its written name.
        if (TtlMetadataObject* metadata = object.MetadataObject) {
            entry = &AddEntry();
            entry->Schema = CloneOf(metadata->Schema(), Context());
            entry->Name = CloneOf(metadata->Name(), Context());
            entry->Database = CloneOf(metadata->Database(), Context());
            entry->FullName = CloneOf(metadata->QualifiedName(), Context());
            entry->MetadataObject = metadata;
        } else {
            // Both skips in this branch come before AddEntry, so an object that cannot be named
            // leaves no half-filled entry behind.
            if (object.ObjectName() == nullptr)
                continue;
            // This copy is used up part by part. With schemas supported, "db.s.t" gives Name t and
            // Schema s, and "db" is left for Database; without them "db.s" is left.
            std::unique_ptr<TSQLQualifiedName> name = Unbound(CloneOf(*object.ObjectName(), Context()));
            std::unique_ptr<TastTokenIdentifier> plain = TakeIdentifierPart(*name);
            if (plain == nullptr)
                continue;
            entry = &AddEntry();
            entry->Name = std::move(plain);
            if (name->PartCount() > 0 && SupportsSchemas(Context()))
                entry->Schema = TakeIdentifierPart(*name);
            // Reached when there is no part left, when schemas are not supported, or when the next
            // part is not an identifier.
            if (entry->Schema == nullptr)
                entry->Schema = EmptyIdentifier(Context());
            // Whatever is left goes here, possibly a name with no parts. The name must not be used
            // after this move.
            entry->Database = std::move(name);
            // Copied afresh from the statement, since the first copy has been taken apart.
            entry->FullName = Unbound(CloneOf(*object.ObjectName(), Context()));
        }
        for (int a = 0; a < object.Aliases().Count(); ++a)
            entry->Aliases->Add(object.Aliases().Items(a)->Clone(Context()));
    }
    MarkReady();
}

// ---- used columns

void TtlStatisticsColumnsList::Fill(TastNodeBase* statement)
{
    FItems.clear();
    TtlStatsColumns* columns = statement != nullptr ? statement->StatsColumns() : nullptr;
    // No column statistics is a valid, finished result, so the empty list is marked ready as well.
    if (columns == nullptr) {
        MarkReady();
        return;
    }
    // Holds pointers into the statement's own column list; the loop that builds the entries tests
    // membership by identity, not by name.
    std::set<const TtlStatsColumn*> selected;
    std::vector<TSQLSubQuerySelectExpression*> blocks;
    std::vector<TastNodeBase*> descendants;
    CollectDescendants(statement, descendants);
    // The statement itself may be a select block, so it is searched along with its descendants.
    descendants.insert(descendants.begin(), statement);
    for (TastNodeBase* node : descendants)
        if (node->InheritsFrom(TSQLSubQuerySelectExpression::Class))
            blocks.push_back(static_cast<TSQLSubQuerySelectExpression*>(node));
    for (TSQLSubQuerySelectExpression* block : blocks) {
        TSQLSelectItems* items = block->SelectList();
        for (int i = 0; items != nullptr && i < items->Count(); ++i) {
            // A select item keeps its own column statistics in separate objects, so a pointer from
            // here would not be found in the statement's list. FindColumn maps it to the matching
            // statement-level column. As all blocks found are visited, a column in a sub-query's
            // select list counts as selected too.
            TtlStatsColumns* itemColumns = items->Item(i)->StatsColumns();
            for (int c = 0; itemColumns != nullptr && c < itemColumns->Count(); ++c) {
                TtlStatsColumn& column = *itemColumns->Items(c);
                if (TtlStatsColumn* root = columns->FindColumn(column.MetadataObject, column.ObjectName(),
                                                               column.MetadataField, column.ColumnName()))
                    selected.insert(root);
            }
        }
    }
    for (int i = 0; i < columns->Count(); ++i) {
        TtlStatsColumn& column = *columns->Items(i);
        // The entry joins FItems at the end of the loop body, so the "continue" below simply
        // discards it.
        std::unique_ptr<TtlStatisticsColumn> entry = std::make_unique<TtlStatisticsColumn>(Builder(), Context());
        entry->Selected = selected.count(&column) != 0;
        if (TtlMetadataObject* metadata = column.MetadataObject) {
            entry->Database = CloneOf(metadata->Database(), Context());
            entry->ObjectName = CloneOf(metadata->Name(), Context());
            entry->Schema = CloneOf(metadata->Schema(), Context());
            // A resolved field gives its metadata name; a column whose object is known but whose
            // field is not keeps the name as written.
            if (column.MetadataField != nullptr)
                entry->FieldName = CloneOf(column.MetadataField->Name(), Context());
            else if (column.ColumnName() != nullptr)
                entry->FieldName = CloneOf(*column.ColumnName(), Context());
            entry->MetadataObject = metadata;
            entry->MetadataField = column.MetadataField;
        } else {
            // A column without a usable object name is left out of the list. The part count
            // checked here also ensures that there is a part to extract below.
            if (column.ObjectName() == nullptr || column.ObjectName()->PartCount() == 0)
                continue;
            std::unique_ptr<TSQLQualifiedName> name = CloneOf(*column.ObjectName(), Context());
            name = Unbound(std::move(name));
            entry->ObjectName = TakeIdentifierPart(*name);
            // Unlike the object list, which drops such a name, a rightmost part that is not an
            // identifier is turned into one from its text, so the column is kept.
            if (entry->ObjectName == nullptr) {
                std::unique_ptr<TastNodeBase> part(name->ExtractObjectPart());
                entry->ObjectName = TastTokenIdentifier::CreateFromText(Context(), static_cast<TastToken*>(part.get())->Text());
            }
            if (name->PartCount() > 0 && SupportsSchemas(Context()))
                entry->Schema = TakeIdentifierPart(*name);
            if (entry->Schema == nullptr)
                entry->Schema = EmptyIdentifier(Context());
            entry->Database = std::move(name);
            if (column.ColumnName() != nullptr)
                entry->FieldName = CloneOf(*column.ColumnName(), Context());
        }
        // From here on FieldName is not null; a column without a name has zero parts, and the loop
        // over its parts does nothing.
        if (entry->FieldName == nullptr)
            entry->FieldName = NewNode<TSQLQualifiedName>(Context());
        // The full name is put together from left to right: database "db", then schema "s", object
        // "t" and field "f" give "db.s.t.f".
        entry->FullName = CloneOf(*entry->Database, Context());
        // An empty schema is skipped, as it would add a blank part between database and object.
        if (!entry->Schema->Text().empty())
            entry->FullName->InsertPart(entry->Schema->Clone(Context()).release());
        entry->FullName->InsertPart(entry->ObjectName->Clone(Context()).release());
        // Part 0 is the rightmost, so counting down inserts the field's parts in their written
        // order.
        for (int p = entry->FieldName->PartCount() - 1; p >= 0; --p)
            entry->FullName->InsertPart(static_cast<TastToken*>(entry->FieldName->Part(p)->Clone(Context()).release()));
        FItems.push_back(std::move(entry));
    }
    MarkReady();
}

// ---- output columns

void TtlStatisticsOutputColumnsList::AddSourceColumns(TSQLFromSource& source)
{
    // A source without a metadata object offers its own field list instead.
    TtlMetadataObject* metadata = source.GetMetadataObject();
    TtlMetadataFieldsList& fields = metadata != nullptr ? metadata->GetFields() : source.Fields();
    const std::u16string alias = AliasText(source);
    const std::u16string objectName = metadata != nullptr ? metadata->GetNameStr() : std::u16string();
    // The alias wins over the object name. Field Id of Orders is written as "o.Id" under alias o,
    // as "Orders.Id" without an alias, and as plain "Id" when neither is known.
    std::u16string prefix;
    if (!alias.empty())
        prefix = alias + u".";
    else if (!objectName.empty())
        prefix = objectName + u".";
    for (int i = 0; i < fields.Count(); ++i) {
        TtlMetadataField* field = fields.Items(i);
        TtlStatisticsOutputColumn& entry = AddEntry();
        entry.ObjectName = objectName;
        entry.MetadataObject = metadata;
        entry.SourceAlias = alias;
        // FieldName takes the server spelling of the name, while Expression uses its SQL text
        // behind the prefix. Alias stays empty for these expanded columns.
        entry.FieldName = field->Name().GetServerSQLText();
        entry.Expression = prefix + field->Name().GetSQLText();
        entry.MetadataField = field;
    }
}

void TtlStatisticsOutputColumnsList::Fill(TastNodeBase* statement)
{
    // Output comes from the first select block alone. Without a block, items is null and the loop
    // does not run, so block needs no check inside it.
    FItems.clear();
    TSQLSubQuerySelectExpression* block = FirstSelectBlock(statement);
    TSQLSelectItems* items = block != nullptr ? block->SelectList() : nullptr;
    for (int i = 0; items != nullptr && i < items->Count(); ++i) {
        TSQLSelectItem* item = items->Item(i);
        if (item->InheritsFrom(TSQLSelectItemExpression::Class)) {
            auto* expression = static_cast<TSQLSelectItemExpression*>(item);
            TtlStatisticsOutputColumn& entry = AddEntry();
            entry.Expression = SingleLine(expression->Expression(), Context());
            if (expression->Alias() != nullptr && expression->Alias()->Name() != nullptr)
                entry.Alias = SingleLine(expression->Alias()->Name(), Context());
            // When no column is found for the expression, the entry keeps just its Expression and
            // Alias, and the source and metadata members stay empty.
            if (TSQLObjectColumn* column = ColumnOfExpression(expression->Expression())) {
                entry.FieldName = column->GetPartsText();
                if (TSQLFromSource* source = column->Source()) {
                    entry.SourceAlias = AliasText(*source);
                    if (TtlMetadataObject* metadata = source->GetMetadataObject()) {
                        entry.MetadataObject = metadata;
                        entry.ObjectName = metadata->GetNameStr();
                    }
                    // The field is looked up by its text in the source's fields. If it is not
                    // there, FieldName is kept and MetadataField is null.
                    const int index = source->Fields().IndexOfName(entry.FieldName);
                    entry.MetadataField = index >= 0 ? source->Fields().Items(index) : nullptr;
                }
            }
        } else if (item->InheritsFrom(TSQLSelectItemAllTableColumns::Class)) {
            // "table.*" can be expanded only through the bound source; an unbound one adds no
            // entries.
            TSQLDatabaseObject* object = static_cast<TSQLSelectItemAllTableColumns*>(item)->Object();
            if (object != nullptr && object->Source() != nullptr)
                AddSourceColumns(*object->Source());
        } else if (item->InheritsFrom(TSQLSelectItemAllColumns::Class)) {
            // A plain "*" covers all sources of the block, those inside nested join groups
            // included.
            std::vector<TSQLFromSource*> sources;
            FlattenSources(block->From(), sources);
            for (TSQLFromSource* source : sources)
                AddSourceColumns(*source);
        }
    }
    MarkReady();
}

// ---- query statistics

TtlQueryStatistics::TtlQueryStatistics(TtlQueryBuilder* builder, TtlBaseSQLContext* context)
    : TtlStatisticsBase(builder, context),
      FUsedObjects(std::make_unique<TtlStatisticsDatabaseObjectsList>(builder, context)),
      FUsedColumns(std::make_unique<TtlStatisticsColumnsList>(builder, context)),
      FOutputColumns(std::make_unique<TtlStatisticsOutputColumnsList>(builder, context))
{
}

TtlQueryStatistics::~TtlQueryStatistics() = default;

// The three lists are cleared through their own Clear, so they turn not ready together with this
// object.
void TtlQueryStatistics::DoClear()
{
    FStatement = nullptr;
    FUsedObjects->Clear();
    FUsedColumns->Clear();
    FOutputColumns->Clear();
}

// The statement is borrowed: the lists copy its names, but Statement() points into the caller's
// tree.
void TtlQueryStatistics::Fill(TastNodeBase* statement)
{
    FUsedObjects->Fill(statement);
    FUsedColumns->Fill(statement);
    FOutputColumns->Fill(statement);
    FStatement = statement;
    MarkReady();
}

// ---- parameters

TtlParameter::TtlParameter(TSQLExpressionParameter& node)
    : DataType(node.DataType), CompareOperator(node.CompareOperator), FieldName(node.FieldName),
      SourceName(node.SourceName), MetadataObject(node.MetadataObject), MetadataField(node.MetadataField)
{
    // Prefix and name are rendered separately, so ":id" gives ":" and "id". A part the node lacks
    // stays an empty string.
    TSQLBuilder& builder = node.Context()->SQLBuilderNoQuotes();
    if (node.Prefix() != nullptr)
        Prefix = NodeToSQLText(*node.Prefix(), builder);
    if (node.ParameterName() != nullptr)
        Name = NodeToSQLText(*node.ParameterName(), builder);
}

// Goes further than Clear, which drops the items alone: the node pointers go too, and the list is
// no longer ready.
void TtlParametersList::Reset()
{
    FReady = false;
    Clear();
    FNodes.clear();
}

void TtlParametersList::Fill(TastNodeBase* statement)
{
    Clear();
    if (statement != nullptr) {
        FNodes.clear();
        // The lambda captures nothing and receives the vector through the data pointer, so the
        // type passed at the end of the call must match the cast inside.
        ForEachDescendant(
            statement,
            [](void* data, TastNodeBase* child) {
                if (child->InheritsFrom(TSQLExpressionParameter::Class))
                    static_cast<std::vector<TSQLExpressionParameter*>*>(data)->push_back(
                        static_cast<TSQLExpressionParameter*>(child));
            },
            &FNodes);
        // Item i describes node i. A parameter used twice in the statement gives two items, since
        // equal names are not merged.
        for (TSQLExpressionParameter* node : FNodes)
            FItems.push_back(std::make_unique<TtlParameter>(*node));
    }
    FReady = true;
}

// ---- expression-builder parameters

TtlExpressionBuilderParams::TtlExpressionBuilderParams(TtlSelectItem* item, int criteriaIndex, int left, int top,
                                                       int width, int height, std::u16string text)
    : FItem(item), FCriteriaIndex(criteriaIndex), FLeft(left), FTop(top), FWidth(width), FHeight(height),
      FText(std::move(text))
{
    // Hooks into the item's OnDestroy. The handler clears FItem and then calls the handler it
    // replaced. It captures this object, so it has to be taken off again before this object goes
    // away; the destructor does that through Detach.
    if (FItem != nullptr) {
        auto previous = FItem->OnDestroy;
        FItem->OnDestroy = [this, previous](TtlQueryBuilderControlOwner& owner) {
            FItem = nullptr;
            if (previous)
                previous(owner);
        };
        FPrevious = std::move(previous);
    }
}

TtlExpressionBuilderParams::~TtlExpressionBuilderParams()
{
    Detach();
}

// Puts back the handler found at construction, so several holders on one item must detach in
// reverse order of their creation. Once the item is gone FItem is null and nothing is touched,
// which also makes a second call harmless.
void TtlExpressionBuilderParams::Detach()
{
    if (FItem == nullptr)
        return;
    FItem->OnDestroy = FPrevious;
    FItem = nullptr;
}

// The exception does not reach the editor: SetExpression catches it and answers with an error
// code.
void TtlExpressionBuilderParams::CheckValid() const
{
    if (FItem == nullptr)
        throw EQueryModelError("This TtlExpressionBuilderParams object is not valid.");
}

int TtlExpressionBuilderParams::GetLeft(std::int32_t& value)
{
    value = FLeft;
    return 0;
}

int TtlExpressionBuilderParams::GetTop(std::int32_t& value)
{
    value = FTop;
    return 0;
}

int TtlExpressionBuilderParams::GetWidth(std::int32_t& value)
{
    value = FWidth;
    return 0;
}

int TtlExpressionBuilderParams::GetHeight(std::int32_t& value)
{
    value = FHeight;
    return 0;
}

int TtlExpressionBuilderParams::GetExpression(std::u16string& value)
{
    value = FText;
    return 0;
}

int TtlExpressionBuilderParams::SetExpression(std::u16string_view value)
{
    try {
        CheckValid();
        // A negative index writes the expression cell; from 0 up it picks a criteria cell of the
        // item.
        if (FCriteriaIndex < 0)
            FItem->SetExpressionText(value);
        else
            FItem->SetCriteriaText(FCriteriaIndex, value);
        // Stored after the item has accepted the text, so a failed call leaves GetExpression at
        // the earlier value.
        FText = value;
        return 0;
    } catch (const std::exception& error) {
        // The message is kept until the next failure; a later success does not clear it.
        FLastError = error.what();
        return QB_E_FAIL;
    }
}

int TtlExpressionBuilderParams::GetValid(std::int16_t& value)
{
    // True is -1, as in the COM convention for 16-bit booleans, so callers should test for
    // non-zero and not for 1.
    value = FItem != nullptr ? -1 : 0;
    return 0;
}

int TtlExpressionBuilderParams::GetSelectItem(TtlSelectItem*& value)
{
    // Answers 0 even when the item is gone; the caller then gets a null pointer.
    value = FItem;
    return 0;
}

} // namespace orvex
