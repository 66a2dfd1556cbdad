#include "querybuilder/core/Statistics.h"

#include "querybuilder/core/SQLContext.h"

#include <cstring>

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

namespace {
std::string PointerKey(const void* a, const void* b)
{
    std::string key(2 * sizeof(void*), '\0');
    std::memcpy(key.data(), &a, sizeof(void*));
    std::memcpy(key.data() + sizeof(void*), &b, sizeof(void*));
    return key;
}

std::string Joined(const std::string& a, const std::string& b)
{
    return std::to_string(a.size()) + ':' + a + b;
}
} // namespace

void TtlStatsColumns::Clear()
{
    FItems.clear();
    FByReferences.clear();
    FByObjectAndName.clear();
    FByNameAndField.clear();
    FByNames.clear();
    FUnkeyed.clear();
}

TtlStatsColumn* TtlStatsColumns::Add(TtlMetadataObject* metadataObject, const TSQLQualifiedName* objectName,
                                     TtlMetadataField* metadataField, const TSQLQualifiedName* columnName)
{
    FItems.push_back(std::make_unique<TtlStatsColumn>(FContext, metadataObject, objectName, metadataField, columnName));
    const int index = static_cast<int>(FItems.size()) - 1;
    const TtlStatsColumn& c = *FItems.back();
    FByReferences.emplace(PointerKey(c.MetadataObject, c.MetadataField), index);
    std::string objectKey, columnKey;
    // A name of just an empty link equals no name, though their parts differ: compared one by one.
    auto emptyLink = [](const TSQLQualifiedName* name) {
        return name->Count() == 0 && name->DatabaseLink() != nullptr && name->DatabaseLink()->Text().empty();
    };
    const bool keyed = FContext != nullptr && !emptyLink(c.ObjectName()) && !emptyLink(c.ColumnName()) &&
                       FContext->QualifiedNameKey(c.ObjectName(), objectKey) &&
                       FContext->QualifiedNameKey(c.ColumnName(), columnKey);
    if (!keyed) {
        FUnkeyed.push_back(index);
        return FItems.back().get();
    }
    FByObjectAndName.emplace(PointerKey(c.MetadataObject, nullptr) + columnKey, index);
    FByNameAndField.emplace(Joined(objectKey, PointerKey(c.MetadataField, nullptr)), index);
    FByNames.emplace(Joined(objectKey, columnKey), index);
    return FItems.back().get();
}

bool TtlStatsColumns::Matches(const TtlStatsColumn& c, TtlMetadataObject* metadataObject,
                              const TSQLQualifiedName* objectName, TtlMetadataField* metadataField,
                              const TSQLQualifiedName* columnName) const
{
    if (metadataObject != nullptr && metadataField != nullptr)
        return c.MetadataObject == metadataObject && c.MetadataField == metadataField;
    if (metadataObject != nullptr)
        return c.MetadataObject == metadataObject && NamesEqual(FContext, c.ColumnName(), columnName);
    if (metadataField != nullptr)
        return NamesEqual(FContext, c.ObjectName(), objectName) && c.MetadataField == metadataField;
    return NamesEqual(FContext, c.ObjectName(), objectName) && NamesEqual(FContext, c.ColumnName(), columnName);
}

TtlStatsColumn* TtlStatsColumns::FindColumn(TtlMetadataObject* metadataObject, const TSQLQualifiedName* objectName,
                                            TtlMetadataField* metadataField,
                                            const TSQLQualifiedName* columnName) const
{
    auto firstOf = [](const std::unordered_map<std::string, int>& table, const std::string& key) {
        const auto it = table.find(key);
        return it != table.end() ? it->second : -1;
    };
    int found = -1;
    if (metadataObject != nullptr && metadataField != nullptr) {
        found = firstOf(FByReferences, PointerKey(metadataObject, metadataField));
        return found >= 0 ? FItems[static_cast<std::size_t>(found)].get() : nullptr;
    }
    std::string objectKey, columnKey;
    const bool keyed = FContext != nullptr && FContext->QualifiedNameKey(objectName, objectKey) &&
                       FContext->QualifiedNameKey(columnName, columnKey);
    if (!keyed) {
        for (const auto& c : FItems)
            if (Matches(*c, metadataObject, objectName, metadataField, columnName))
                return c.get();
        return nullptr;
    }
    if (metadataObject != nullptr)
        found = firstOf(FByObjectAndName, PointerKey(metadataObject, nullptr) + columnKey);
    else if (metadataField != nullptr)
        found = firstOf(FByNameAndField, Joined(objectKey, PointerKey(metadataField, nullptr)));
    else
        found = firstOf(FByNames, Joined(objectKey, columnKey));
    for (int index : FUnkeyed) {
        if (found >= 0 && index > found)
            break;
        if (Matches(*FItems[static_cast<std::size_t>(index)], metadataObject, objectName, metadataField, columnName)) {
            found = index;
            break;
        }
    }
    return found >= 0 ? FItems[static_cast<std::size_t>(found)].get() : nullptr;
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
