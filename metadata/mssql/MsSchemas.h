#pragma once
// Schemas and synonyms of a SQL Server 2005 or later database.
#include "metadata/mssql/MsObject.h"

#include <string>

namespace orvex {

class TMSDatabase;

// The fixed principal names; the first is "dbo".
extern const char* const MsFixedPrincipalNames[14];
// A schema named exactly like a fixed principal other than "dbo".
bool IsMsSystemSchemaName(const std::string& name);

class TMSSchema : public TMSBaseItem {
public:
    using TMSBaseItem::TMSBaseItem;
    int SchemaId = 0;

    std::string GetCreateSQL() override;
    void LoadFromRow(TDataSet& row) override;
    std::string GetDropSQL(const std::string& name) override;
    void GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses) override;
    std::string GetExtPropLevels(const std::string& name) override;
    std::string GetAlterSQL(const std::string& name) override;
    // No rename reaches the server: the schema takes back the name recorded with the rename.
    std::string GetRenameSQL(const std::string& oldName) override;
};

class TMSSchemas : public TMSBaseObjCollection {
public:
    explicit TMSSchemas(TMetaPersistent* owner) : TMSBaseObjCollection(owner, TMetaItemClass::Of<TMSSchema>()) {}
    TMSSchema* GetItem(int index) const { return static_cast<TMSSchema*>(TMSBaseObjCollection::GetItem(index)); }
    TMSSchema* Add() { return static_cast<TMSSchema*>(TMSBaseObjCollection::Add()); }
    void Assign(const TMetaCollection& source) override;
    std::string GetCatalogSQL(const std::string& name, const std::string& owner) override;
};

class TMSSynonym : public TMSBaseItem {
public:
    using TMSBaseItem::TMSBaseItem;
    int ObjectId = 0;
    // The base object exactly as the catalog gives it (already bracketed, possibly multi-part).
    const std::string& GetObjectName() const { return FObjectName; }
    void SetObjectName(const std::string& value);

    void Assign(const TMetaPersistent& source) override;
    std::string GetCreateSQL() override;
    void LoadFromRow(TDataSet& row) override;
    std::string GetDropSQL(const std::string& name) override;
    std::string GetExtPropLevels(const std::string& name) override;
    std::string GetAlterSQL(const std::string& name) override;

private:
    std::string CreateStatement() const;
    std::string FObjectName;
};

class TMSSynonyms : public TMSBaseObjCollection {
public:
    explicit TMSSynonyms(TMetaPersistent* owner) : TMSBaseObjCollection(owner, TMetaItemClass::Of<TMSSynonym>()) {}
    TMSSynonym* GetItem(int index) const { return static_cast<TMSSynonym*>(TMSBaseObjCollection::GetItem(index)); }
    TMSSynonym* Add() { return static_cast<TMSSynonym*>(TMSBaseObjCollection::Add()); }
    void Assign(const TMetaCollection& source) override;
    std::string GetCatalogSQL(const std::string& name, const std::string& owner) override;
};

std::string MsSchemasSQL(const std::string& name);
std::string MsSynonymsSQL(int version, const std::string& name, const std::string& owner);
std::string MsSchemaDependentsSQL(const std::string& schemaName);

TMSSchemas* MsSchemasOf(const TMSDatabase& database);

} // namespace orvex
