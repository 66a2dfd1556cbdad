#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsDependencies.h"
#include "metadata/mssql/MsSchemas.h"
#include "metadata/mssql/MsTables.h"
#include "metadata/mssql/MsUsers.h"
#include "metadata/mssql/MsViews.h"

namespace orvex {

// The collections a new database owns. Kinds whose classes are not part of the model yet answer
// none; each collection class adds its kind here.
std::unique_ptr<TRefreshableMetaCollection> CreateMsObjectCollection(TMsCollectionKind kind, TMSDatabase& owner)
{
    switch (kind) {
    case mckIndexList: return std::make_unique<TMSIndexList>(&owner);
    case mckTriggerList: return std::make_unique<TMSTriggerList>(&owner);
    case mckTables: return std::make_unique<TMSTables>(&owner);
    case mckViews: return std::make_unique<TMSViews>(&owner);
    case mckSchemas: return std::make_unique<TMSSchemas>(&owner);
    case mckSynonyms: return std::make_unique<TMSSynonyms>(&owner);
    case mckUsers: return std::make_unique<TMSUsers>(&owner);
    default: return nullptr;
    }
}

} // namespace orvex
