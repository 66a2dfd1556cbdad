/*
 * Answers questions about one database from values already held in memory, chiefly the server
 * version, the compatibility level and the array of object collections. The version decides which
 * collections browsing code gets to see and whether default schemas exist. Most methods only look
 * things up, but GetTableSubCollection and GetDefaultSchema may refresh a collection or reload an
 * object first.
 */
#include "metadata/mssql/MsDatabase.h"

#include "metadata/MetaExceptions.h"
#include "platform/base/Utf.h"

#include <fmt/format.h>

namespace orvex {

void TMSDatabase::SetHost(const std::string& text)
{
    // The comparison is exact, so a change of letter case alone still reaches the base setter.
    if (text != GetHost())
        TManagerDatabase::SetHost(text);
}

void TMSDatabase::SetName(const std::string& name)
{
    if (name != GetName())
        TManagerDatabase::SetName(name);
}

std::string TMSDatabase::GetServerVersionText() const
{
    std::string text = VersionInfo.Get("ProductName") + "  " + VersionInfo.Get("ProductVersion");
    // Trims spaces at both ends, since either part may be empty: "A" with no version gives "A  ",
    // cut to "A". With both empty only the two separators remain, and the result is empty.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

int TMSDatabase::GetCompatibilityLevelIndex() const
{
    switch (CompatibilityLevel) {
    case 90: return 0;
    case 80: return 1;
    case 70: return 2;
    case 65: return 3;
    case 60: return 4;
    // A level not listed, such as the initial 0, falls back on the server version: index 1 (level
    // 80) from SQL Server 2000 on, otherwise index 2 (level 70).
    default: return IsMsSql2000OrLater(ServerVersion) ? 1 : 2;
    }
}

bool TMSDatabase::IsSystemDatabase() const
{
    const std::string name = GetName();
    for (const char* system : {"master", "model", "msdb", "tempdb"})
        if (SameTextAscii(name, system))
            return true;
    return false;
}

bool TMSDatabase::UsesOwnerNames(const TMetaNamedItemCollection& collection) const
{
    if (collection.GetOwner() != this)
        return false;
    // Users, files and file groups are not contained in a schema, so their names take no owner
    // prefix.
    for (TMsCollectionKind kind : {mckUsers, mckFiles, mckFileGroups})
        if (FCollections[kind].get() == &collection)
            return false;
    return true;
}

namespace {
// Object kinds offered to browsing code, per tier.
const TMsCollectionKind k2005Kinds[] = {
    mckTables, mckViews, mckProcedures, mckTriggerList, mckIndexList, mckDomains, mckUDFs, mckSchemas, mckUsers,
    mckDefaults, mckRules, mckAssemblies, mckPartitionFuncs, mckPartitionSchemes, mckSynonyms, mckDDLTriggers,
    mckAggregates, mckXMLSchemaColls};
// mckUDFs must stay last: servers before SQL Server 2000 have no user-defined functions, and the
// count of 9 cuts off just that entry.
const TMsCollectionKind kOlderKinds[] = {mckTables, mckViews,    mckProcedures, mckTriggerList, mckIndexList,
                                         mckDomains, mckUsers,   mckDefaults,   mckRules,       mckUDFs};
} // namespace

int TMSDatabase::GetObjectCollectionCount() const
{
    // These counts must match the lengths of the two arrays above, because GetObjectCollection
    // checks its index against them alone.
    if (IsMsSql2005OrLater(ServerVersion))
        return 18;
    return IsMsSql2000OrLater(ServerVersion) ? 10 : 9;
}

TRefreshableMetaCollection* TMSDatabase::GetObjectCollection(int index) const
{
    if (index < 0 || index >= GetObjectCollectionCount())
        return nullptr;
    const TMsCollectionKind kind = IsMsSql2005OrLater(ServerVersion) ? k2005Kinds[index] : kOlderKinds[index];
    // Can be null even for a valid index, when no collection was made for that kind.
    return FCollections[kind].get();
}

TMSBaseCollection* TMSDatabase::GetTableSubCollection(TMsSubCollectionKind kind, const std::string& tableName,
                                                      const std::string& owner, bool forceRefresh)
{
    TMSBaseObject* parent = nullptr;
    // Tables are tried first and views only if no table matched; the cast also yields null for a
    // collection that does not exist.
    for (TMsCollectionKind holder : {mckTables, mckViews}) {
        auto* collection = dynamic_cast<TMSBaseCollection*>(FCollections[holder].get());
        if (collection && !parent)
            parent = dynamic_cast<TMSBaseObject*>(collection->FindByNameAndOwner(tableName, owner));
    }
    if (!parent)
        return nullptr;
    TMSBaseCollection* sub = parent->GetMsSubCollection(kind);
    // A loaded sub-collection is returned as it is unless forceRefresh is set, and even then
    // RefreshIfExpired decides on the reading.
    if (sub && (forceRefresh || !sub->GetLoaded()))
        sub->RefreshIfExpired();
    return sub;
}

std::string TMSDatabase::GetDefaultSchema()
{
    // Before SQL Server 2005 a user had no separate default schema, so the answer is empty, as it
    // is when CurrentUser is not found.
    if (!IsMsSql2005OrLater(ServerVersion))
        return {};
    auto* users = dynamic_cast<TMSBaseCollection*>(FCollections[mckUsers].get());
    if (!users)
        return {};
    users->RefreshNamesIfNeeded();
    auto* user = dynamic_cast<TMSBaseObject*>(users->FindByName(CurrentUser));
    if (!user)
        return {};
    // The names refresh above need not load the user itself, so it is reloaded before its default
    // schema is read.
    if (!user->IsLoaded())
        user->Reload();
    return user->GetDefaultSchemaName();
}

} // namespace orvex
