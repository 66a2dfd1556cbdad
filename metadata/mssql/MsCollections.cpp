#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsDependencies.h"

namespace orvex {

// The collections a new database owns. Kinds whose classes are not part of the model yet answer
// none; each collection class adds its kind here.
std::unique_ptr<TRefreshableMetaCollection> CreateMsObjectCollection(TMsCollectionKind kind, TMSDatabase& owner)
{
    switch (kind) {
    case mckIndexList: return std::make_unique<TMSIndexList>(&owner);
    case mckTriggerList: return std::make_unique<TMSTriggerList>(&owner);
    default: return nullptr;
    }
}

} // namespace orvex
