/*
 * Connects the general database model to its concrete SQL Server classes in two places: a factory
 * that turns a collection kind into a new collection object, and a registration that pairs the
 * kinds of the statement splitter with C++ types. The factory keeps no state and builds a fresh
 * collection on each call. The registration must have run before a lookup can find these classes,
 * and repeating it does no harm. A new object class usually needs an entry in both functions.
 */
#include "metadata/MetaDatabase.h"
#include "metadata/mssql/MsAssemblies.h"
#include "metadata/mssql/MsChecksTriggers.h"
#include "metadata/mssql/MsDDLTriggers.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/MsDefaultsRules.h"
#include "metadata/mssql/MsDependencies.h"
#include "metadata/mssql/MsDomains.h"
#include "metadata/mssql/MsFiles.h"
#include "metadata/mssql/MsFunctions.h"
#include "metadata/mssql/MsIndexes.h"
#include "metadata/mssql/MsPartitions.h"
#include "metadata/mssql/MsProcedures.h"
#include "metadata/mssql/MsSchemas.h"
#include "metadata/mssql/MsSplitter.h"
#include "metadata/mssql/MsTables.h"
#include "metadata/mssql/MsUsers.h"
#include "metadata/mssql/MsViews.h"
#include "metadata/mssql/MsXmlSchemas.h"

#include <mutex>

namespace orvex {

// The collections a new database owns. Kinds whose classes are not part of the model yet answer
// none; each collection class adds its kind here.
std::unique_ptr<TRefreshableMetaCollection> CreateMsObjectCollection(TMsCollectionKind kind, TMSDatabase& owner)
{
    // The caller owns the new collection through the unique_ptr, while the collection gets only
    // the address of the database. Because of the default label, a compiler's usual switch warning
    // stays quiet about a forgotten kind, which then comes out as a null pointer.
    switch (kind) {
    case mckIndexList: return std::make_unique<TMSIndexList>(&owner);
    case mckTriggerList: return std::make_unique<TMSTriggerList>(&owner);
    case mckTables: return std::make_unique<TMSTables>(&owner);
    case mckViews: return std::make_unique<TMSViews>(&owner);
    case mckProcedures: return std::make_unique<TMSProcedures>(&owner);
    case mckUDFs: return std::make_unique<TMSUDFs>(&owner);
    case mckDefaults: return std::make_unique<TMSDefaults>(&owner);
    case mckRules: return std::make_unique<TMSRules>(&owner);
    case mckDomains: return std::make_unique<TMSDomains>(&owner);
    case mckSchemas: return std::make_unique<TMSSchemas>(&owner);
    case mckSynonyms: return std::make_unique<TMSSynonyms>(&owner);
    case mckUsers: return std::make_unique<TMSUsers>(&owner);
    case mckAssemblies: return std::make_unique<TMSAssemblies>(&owner);
    case mckPartitionFuncs: return std::make_unique<TMSPartitionFuncs>(&owner);
    case mckPartitionSchemes: return std::make_unique<TMSPartitionSchemes>(&owner);
    case mckDDLTriggers: return std::make_unique<TMSDDLTriggers>(&owner);
    case mckAggregates: return std::make_unique<TMSAggregates>(&owner);
    case mckXMLSchemaColls: return std::make_unique<TMSXMLSchemaColls>(&owner);
    case mckFiles: return std::make_unique<TMSFiles>(&owner);
    case mckFileGroups: return std::make_unique<TMSFileGroups>(&owner);
    default: return nullptr;
    }
}

// The classes the statement splitter names for what a statement acts on. Each object class adds
// its line here when it joins the model.
void RegisterMsStatementClasses()
{
    // The flag is shared by every call, so threads that arrive together wait until one of them has
    // finished registering. If the lambda throws, the flag stays unset and the next call runs the
    // whole list again.
    static std::once_flag once;
    std::call_once(once, [] {
        // The database kind is paired with the general TMetaDatabase. A typeid stands for exactly
        // one class, so it does not compare equal to that of a derived class.
        RegisterMsStatementClass(msoDatabase, typeid(TMetaDatabase));
        RegisterMsStatementClass(msoTable, typeid(TMSTable));
        RegisterMsStatementClass(msoView, typeid(TMSView));
        RegisterMsStatementClass(msoProcedure, typeid(TMSProcedure));
        RegisterMsStatementClass(msoUDF, typeid(TMSUDF));
        RegisterMsStatementClass(msoDefault, typeid(TMSDefault));
        RegisterMsStatementClass(msoRule, typeid(TMSRule));
        RegisterMsStatementClass(msoDomain, typeid(TMSDomain));
        RegisterMsStatementClass(msoIndex, typeid(TMSIndex));
        // DML triggers of tables and views are registered here; DDL triggers have a class and a
        // kind of their own below.
        RegisterMsStatementClass(msoTrigger, typeid(TMSTrigger));
        RegisterMsStatementClass(msoUser, typeid(TMSUser));
        RegisterMsStatementClass(msoSchema, typeid(TMSSchema));
        RegisterMsStatementClass(msoSynonym, typeid(TMSSynonym));
        RegisterMsStatementClass(msoAssembly, typeid(TMSAssembly));
        RegisterMsStatementClass(msoPartitionFunc, typeid(TMSPartitionFunc));
        RegisterMsStatementClass(msoPartitionScheme, typeid(TMSPartitionScheme));
        RegisterMsStatementClass(msoDDLTrigger, typeid(TMSDDLTrigger));
        RegisterMsStatementClass(msoAggregate, typeid(TMSAggregate));
        RegisterMsStatementClass(msoXMLSchemaColl, typeid(TMSXMLSchemaColl));
    });
}

} // namespace orvex
