#pragma once
// User-defined data types of a SQL Server database: alias types of a system type (with their
// nullability and bound default and rule) and, from 2005 on, assembly types; their create, drop,
// rename and binding scripts and what depends on them.
#include "metadata/mssql/MsObject.h"
#include "metadata/mssql/MsTypes.h"

#include <string>

namespace orvex {

class TMSDomain : public TMSBaseItem {
public:
    using TMSBaseItem::TMSBaseItem;

    const std::string& GetDefObject() const { return FDefObject; }
    void SetDefObject(const std::string& value) { SetMarked(FDefObject, value, 2); }
    const std::string& GetRuleObject() const { return FRuleObject; }
    void SetRuleObject(const std::string& value) { SetMarked(FRuleObject, value, 2); }

    void Assign(const TMetaPersistent& source) override;
    std::string GetCreateSQL() override;
    bool IsSystemObject() const override { return GetName() == "sysname"; }
    void LoadFromRow(TDataSet& row) override;
    std::string GetDropSQL(const std::string& name) override;
    void GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses) override;
    std::string GetExtPropLevels(const std::string& name) override;
    std::string GetAlterSQL(const std::string& name) override;
    std::string GetRenameSQL(const std::string& oldName) override;

    // The base type with its size ("nvarchar(20)", "decimal(10, 2)", "varchar(max)").
    std::string GetBaseDeclaration() const;

    bool DefFutureOnly = false;
    bool RuleFutureOnly = false;
    std::string AssemblyName;
    std::string AssemblyClass;
    TMSFieldType BaseType = msftInt;
    bool NotNull = false;
    int Precision = 0;   // the declared length in characters for character and binary types
    int Scale = 0;
    int Length = 0;      // bytes, as the catalog gives it
    std::string Collation;
    std::string LoadedDefObject;
    std::string LoadedRuleObject;
    int TypeId = 0;
    std::string CatalogOwner;   // the owner read before 2005, where the model keeps none

private:
    std::string FDefObject;
    std::string FRuleObject;
};

class TMSDomains : public TMSBaseObjCollection {
public:
    explicit TMSDomains(TMetaPersistent* owner) : TMSBaseObjCollection(owner, TMetaItemClass::Of<TMSDomain>()) {}

    TMSDomain* GetItem(int index) const { return static_cast<TMSDomain*>(TMSBaseObjCollection::GetItem(index)); }
    TMSDomain* Add() { return static_cast<TMSDomain*>(TMSBaseObjCollection::Add()); }
    TMSDomain* Find(const std::string& name, const std::string& owner) const
    {
        return static_cast<TMSDomain*>(FindByNameAndOwner(name, owner));
    }
    void Assign(const TMetaCollection& source) override;
    void LoadRow(TDataSet& row, bool namesOnly) override;
    std::string GetCatalogSQL(const std::string& name, const std::string& owner) override;
};

std::string MsDomainsSQL(int version, bool namesOnly, const std::string& name, const std::string& owner);
std::string MsDomainDependenciesSQL(int version, const std::string& name, const std::string& owner);

TMSDomains* MsDomainsOf(const TMSDatabase& database);

} // namespace orvex
