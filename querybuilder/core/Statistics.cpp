#include "querybuilder/core/Statistics.h"

#include "querybuilder/core/SQLContext.h"

namespace orvex {

namespace {
std::unique_ptr<TSQLQualifiedName> CloneName(TtlBaseSQLContext* context, const TSQLQualifiedName* name)
{
    if (name == nullptr)
        return NewNode<TSQLQualifiedName>(context);
    return name->Clone(context);
}

bool NamesEqual(TtlBaseSQLContext* context, const TSQLQualifiedName* a, const TSQLQualifiedName* b)
{
    return context != nullptr ? context->QualifiedNamesEqual(a, b) : a == b;
}
} // namespace

TtlStatsObject::TtlStatsObject(TtlBaseSQLContext* context, const TSQLQualifiedName* name,
                               TtlMetadataObject* metadataObject)
    : MetadataObject(metadataObject),
      FContext(context),
      FObjectName(CloneName(context, name)),
      FAliases(NewNode<TastIdentifiersList>(context))
{
}

TtlStatsObject::~TtlStatsObject() = default;

void TtlStatsObject::Assign(const TtlStatsObject& source)
{
    MetadataObject = source.MetadataObject;
    FObjectName->Assign(*source.FObjectName);
    FAliases->Assign(*source.FAliases);
}

TtlStatsObject* TtlStatsObjects::Add(TtlMetadataObject* metadataObject, const TSQLQualifiedName* name)
{
    FItems.push_back(std::make_unique<TtlStatsObject>(FContext, name, metadataObject));
    return FItems.back().get();
}

TtlStatsObject* TtlStatsObjects::Find(TtlMetadataObject* metadataObject, const TSQLQualifiedName* name) const
{
    for (const auto& item : FItems) {
        if (metadataObject != nullptr) {
            if (item->MetadataObject == metadataObject)
                return item.get();
        } else if (item->MetadataObject == nullptr && NamesEqual(FContext, item->ObjectName(), name)) {
            return item.get();
        }
    }
    return nullptr;
}

bool TtlStatsObjects::AddUsage(TtlMetadataObject* metadataObject, const TSQLQualifiedName* name,
                               const TSQLAliasObjectAlias* alias)
{
    bool added = false;
    TtlStatsObject* object = Find(metadataObject, name);
    if (object == nullptr) {
        object = Add(metadataObject, name);
        added = true;
    }
    if (alias != nullptr && alias->Alias() != nullptr && !alias->Alias()->Text().empty() &&
        object->Aliases().IndexOf(*alias->Alias()) < 0)
        object->Aliases().Add(alias->Alias()->Clone(FContext).release());
    return added;
}

int TtlStatsObjects::Merge(const TtlStatsObjects& other)
{
    int added = 0;
    for (const auto& theirs : other.FItems) {
        TtlStatsObject* mine = Find(theirs->MetadataObject, theirs->ObjectName());
        if (mine == nullptr) {
            mine = Add(theirs->MetadataObject, theirs->ObjectName());
            ++added;
        }
        TastIdentifiersList& aliases = theirs->Aliases();
        for (int i = 0; i < aliases.Count(); ++i)
            if (mine->Aliases().IndexOf(*aliases.Identifier(i)) < 0)
                mine->Aliases().Add(aliases.Identifier(i)->Clone(FContext).release());
    }
    return added;
}

void TtlStatsObjects::Assign(const TtlStatsObjects& source)
{
    if (&source == this)
        return;
    Clear();
    for (const auto& item : source.FItems)
        Add(item->MetadataObject, item->ObjectName());
}

TtlStatsColumn::TtlStatsColumn(TtlBaseSQLContext* context, TtlMetadataObject* metadataObject,
                               const TSQLQualifiedName* objectName, TtlMetadataField* metadataField,
                               const TSQLQualifiedName* columnName)
    : MetadataField(metadataField),
      MetadataObject(metadataObject),
      FContext(context),
      FObjectName(CloneName(context, objectName)),
      FColumnName(CloneName(context, columnName))
{
}

TtlStatsColumn::~TtlStatsColumn() = default;

void TtlStatsColumn::Assign(const TtlStatsColumn& source)
{
    MetadataField = source.MetadataField;
    MetadataObject = source.MetadataObject;
    FObjectName->Assign(*source.FObjectName);
    FColumnName->Assign(*source.FColumnName);
}

TtlStatsColumn* TtlStatsColumns::Add(TtlMetadataObject* metadataObject, const TSQLQualifiedName* objectName,
                                     TtlMetadataField* metadataField, const TSQLQualifiedName* columnName)
{
    FItems.push_back(std::make_unique<TtlStatsColumn>(FContext, metadataObject, objectName, metadataField, columnName));
    return FItems.back().get();
}

TtlStatsColumn* TtlStatsColumns::FindColumn(TtlMetadataObject* metadataObject, const TSQLQualifiedName* objectName,
                                            TtlMetadataField* metadataField,
                                            const TSQLQualifiedName* columnName) const
{
    for (const auto& c : FItems) {
        bool match;
        if (metadataObject != nullptr && metadataField != nullptr)
            match = c->MetadataObject == metadataObject && c->MetadataField == metadataField;
        else if (metadataObject != nullptr)
            match = c->MetadataObject == metadataObject && NamesEqual(FContext, c->ColumnName(), columnName);
        else if (metadataField != nullptr)
            match = NamesEqual(FContext, c->ObjectName(), objectName) && c->MetadataField == metadataField;
        else
            match = NamesEqual(FContext, c->ObjectName(), objectName) && NamesEqual(FContext, c->ColumnName(), columnName);
        if (match)
            return c.get();
    }
    return nullptr;
}

int TtlStatsColumns::AddUnique(TtlMetadataObject* metadataObject, const TSQLQualifiedName* objectName,
                               TtlMetadataField* metadataField, const TSQLQualifiedName* columnName)
{
    if (FindColumn(metadataObject, objectName, metadataField, columnName) != nullptr)
        return 0;
    Add(metadataObject, objectName, metadataField, columnName);
    return 1;
}

int TtlStatsColumns::Merge(const TtlStatsColumns& other)
{
    int added = 0;
    for (const auto& c : other.FItems)
        added += AddUnique(c->MetadataObject, c->ObjectName(), c->MetadataField, c->ColumnName());
    return added;
}

void TtlStatsColumns::Assign(const TtlStatsColumns& source)
{
    if (&source == this)
        return;
    Clear();
    for (const auto& c : source.FItems)
        Add(c->MetadataObject, c->ObjectName(), c->MetadataField, c->ColumnName());
}

} // namespace orvex
