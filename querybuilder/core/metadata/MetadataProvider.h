#pragma once
// The library's one door to a live database: an SQL text becomes a data set, a connected state
// with its events, and the metadata requests the syntax provider routes here when no catalog
// loader of the dialect answered them. Concrete providers supply the data set of a text.
#include "metadata/DataSet.h"
#include "platform/base/Exception.h"
#include "querybuilder/core/Events.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvex {

class TCoreDatabase;
class TtlBaseSQLContext;
class TtlMetadataContainer;
class TtlMetadataFilter;
class TtlMetadataObject;
class TtlMetadataTable;
class TtlMetadataView;
class TtlMetadataProcedure;
class TtlMetadataSynonym;
class TtlMetadataFieldsList;
class TtlMetadataField;
class TSQLQualifiedName;
class TSQLQualifiedNamesList;
class TSQLIdentifiersCollection;

ORVEX_EXCEPTION(EtlQueryBuilderError, Exception);

// "Error executing query:\r<sql>\rMessage:\r<message>"
std::u16string QueryErrorText(std::u16string_view sql, std::u16string_view message);

class TtlBaseMetadataProvider {
public:
    TtlBaseMetadataProvider() = default;
    // Fires the destruction notification first, so contexts drop their references.
    virtual ~TtlBaseMetadataProvider();
    TtlBaseMetadataProvider(const TtlBaseMetadataProvider&) = delete;
    TtlBaseMetadataProvider& operator=(const TtlBaseMetadataProvider&) = delete;

    std::function<void(TtlBaseMetadataProvider*)> OnBeforeConnect, OnAfterConnect;
    std::function<void(TtlBaseMetadataProvider*)> OnBeforeDisconnect, OnAfterDisconnect;
    std::u16string Name;

    virtual bool CanExecuteSQL() { return true; }
    virtual bool GetConnected() { return FConnected; }
    virtual void DoConnect() { FConnected = true; }
    virtual void DoDisconnect() { FConnected = false; }
    virtual void BeforeExecute() {}
    // A new data set for the text, not opened.
    virtual TDataSetPtr CreateQueryDataset(std::u16string_view sql) = 0;
    // Opens and frees the data set; errors pass unchanged.
    virtual void ExecSQL(std::u16string_view sql);
    // An open data set owned by the caller; any failure raises EtlQueryBuilderError.
    virtual TDataSetPtr OpenQuery(std::u16string_view sql);
    // The same, not opened: for reading the column definitions without rows.
    virtual TDataSetPtr PrepareQuery(std::u16string_view sql);

    virtual void GetDatabasesList(TtlBaseSQLContext& context, TSQLQualifiedNamesList& list);
    virtual void GetSchemasList(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list,
                                const TSQLQualifiedName* database);
    virtual void LoadMetadataObjects(TtlBaseSQLContext& context, TtlMetadataContainer& container,
                                     const TtlMetadataFilter* filter, const TSQLQualifiedName* database);
    virtual void LoadMetadataRelations(TtlBaseSQLContext& /*context*/, TtlMetadataContainer& /*container*/,
                                       const TtlMetadataFilter* /*filter*/, const TSQLQualifiedName* /*database*/)
    {
    }
    virtual std::unique_ptr<TSQLQualifiedName> GetDefaultDatabaseName(TtlBaseSQLContext& /*context*/)
    {
        return nullptr;
    }
    virtual void GetDefaultSchemaNames(TtlBaseSQLContext& context, TSQLIdentifiersCollection& list);
    virtual void LoadTableFields(TtlBaseSQLContext& context, TtlMetadataTable& table);
    virtual void LoadViewFields(TtlBaseSQLContext& context, TtlMetadataView& view);
    virtual void LoadProcedureFields(TtlBaseSQLContext& context, TtlMetadataProcedure& procedure);
    virtual void LoadSynonymFields(TtlBaseSQLContext& context, TtlMetadataSynonym& synonym);
    virtual void LoadObjectFieldsByFieldDefs(TtlBaseSQLContext& context, TtlMetadataObject& object);
    virtual void LoadTableFieldsByQuery(TtlBaseSQLContext& context, TtlMetadataTable& table);
    virtual void LoadViewFieldsByQuery(TtlBaseSQLContext& context, TtlMetadataView& view);
    virtual void LoadProcedureParameters(TtlBaseSQLContext& /*context*/, TtlMetadataProcedure& /*procedure*/) {}
    virtual void LoadProcedureFieldsByQuery(TtlBaseSQLContext& context, TtlMetadataProcedure& procedure);
    virtual void LoadSynonymFieldsByQuery(TtlBaseSQLContext& context, TtlMetadataSynonym& synonym);
    virtual void LoadQueryFields(TtlBaseSQLContext& context, std::u16string_view sql, TtlMetadataFieldsList& fields);
    virtual std::u16string GetDescription() const { return u"TtlBaseMetadataProvider"; }
    // The migration engine's source over the same database, where the provider has one: its
    // catalog reading (declared types, NOT NULL, keys, foreign keys) serves catalogs whose own
    // tables tell too little, as SQLite's do. Nil: none.
    virtual TCoreDatabase* SourceDatabase() { return nullptr; }
    virtual bool ReservedFlag() { return false; }
    virtual void ClearOwnedObjects() { FOwnedObjects.clear(); }
    virtual void* ReservedLookup(void* /*argument*/) { return nullptr; }

    // Fires OnBeforeConnect, DoConnect, OnAfterConnect unless connected already.
    void Connect();
    TtlNotificationEvent& DestroyEvent() { return FDestroyEvent; }

private:
    bool FConnected = false;
    std::vector<std::shared_ptr<void>> FOwnedObjects;
    TtlNotificationEvent FDestroyEvent;
};

// Applies a column definition to a metadata field: a new field takes the quoted name; flags
// already set on an existing field (not nullable, read-only) are kept.
void ApplyFieldDef(TtlBaseSQLContext& context, TtlMetadataField& field, const TFieldDef& definition, bool isNew);

// The text of a catalog value: texts as they are, numbers and others converted; empty for null.
std::u16string VariantText(const TVariant& value);

} // namespace orvex
