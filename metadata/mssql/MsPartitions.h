#pragma once
// Partition functions and partition schemes of a SQL Server 2005 or later database.
#include "metadata/mssql/MsObject.h"
#include "metadata/mssql/MsTypes.h"
#include "platform/base/Variant.h"

#include <string>
#include <utility>
#include <vector>

namespace orvex {

// A boundary value as a T-SQL literal that reads the same on every server: date-times as
// 'yyyymmdd hh:mm:ss.mmm', numbers with "." as decimal point, texts quoted when `quoted`.
std::string MsBoundaryLiteral(const TVariant& value, bool quoted);
// Parameter types whose values are written as quoted literals.
bool MsPartitionTypeIsQuoted(TMSFieldType type);

class TMSPartitionFunc : public TMSBaseItem {
public:
    using TMSBaseItem::TMSBaseItem;

    bool RangeRight = false;
    TMSFieldType ParamType = msftInt;
    int Size = 0;        // precision, or the length of character and binary types; -1 max
    int Scale = 0;
    std::string CollationName;
    TDateTime CreateDate = 0, ModifyDate = 0;
    int FunctionId = 0;

    const std::vector<std::string>& GetValues() const { return FValues; }
    void SetValues(const std::vector<std::string>& values) { SetMarked(FValues, values, 1); }
    // The values as last loaded or saved: SPLIT and MERGE are the difference.
    std::vector<std::string> BaselineValues;

    std::string ValueListText() const;
    // Whether a partition scheme uses the function the server knows under `serverName`.
    bool IsInUse(const std::string& serverName);

    void Assign(const TMetaPersistent& source) override;
    std::string GetCreateSQL() override;
    void Save() override;
    // Changes applied with the database's script: the values are the server's now.
    void ClearModifications(bool keep) override;
    void LoadFromRow(TDataSet& row) override;
    std::string GetDropSQL(const std::string& name) override;
    void GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses) override;
    std::string GetExtPropLevels(const std::string& name) override;
    std::string GetAlterSQL(const std::string& name) override;
    std::string GetRenameSQL(const std::string& oldName) override;

    void AddValueRow(TDataSet& row);

private:
    std::vector<std::string> FValues;
};

class TMSPartitionScheme : public TMSBaseItem {
public:
    using TMSBaseItem::TMSBaseItem;

    bool IsDefault = false;
    std::string FunctionName;
    int DataSpaceId = 0;
    const std::vector<std::string>& GetFileGroups() const { return FFileGroups; }
    void SetFileGroups(const std::vector<std::string>& groups) { SetMarked(FFileGroups, groups, 1); }
    // New boundary value -> the file group it goes to, filled before values are added to the
    // function (not loaded, not copied).
    std::vector<std::pair<std::string, std::string>> NextUsed;

    std::string FileGroupListText() const;
    void Assign(const TMetaPersistent& source) override;
    std::string GetCreateSQL() override;
    void LoadFromRow(TDataSet& row) override;
    std::string GetDropSQL(const std::string& name) override;
    void GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses) override;
    std::string GetExtPropLevels(const std::string& name) override;
    std::string GetAlterSQL(const std::string& name) override;
    std::string GetRenameSQL(const std::string& oldName) override;

    void AddFileGroupRow(TDataSet& row);

private:
    std::vector<std::string> FFileGroups;
};

class TMSPartitionFuncs : public TMSBaseObjCollection {
public:
    explicit TMSPartitionFuncs(TMetaPersistent* owner)
        : TMSBaseObjCollection(owner, TMetaItemClass::Of<TMSPartitionFunc>()) {}
    TMSPartitionFunc* GetItem(int index) const { return static_cast<TMSPartitionFunc*>(TMSBaseObjCollection::GetItem(index)); }
    TMSPartitionFunc* Add() { return static_cast<TMSPartitionFunc*>(TMSBaseObjCollection::Add()); }
    std::string GetCatalogSQL(const std::string& name, const std::string& owner) override;
    void LoadItems() override;
};

class TMSPartitionSchemes : public TMSBaseObjCollection {
public:
    explicit TMSPartitionSchemes(TMetaPersistent* owner)
        : TMSBaseObjCollection(owner, TMetaItemClass::Of<TMSPartitionScheme>()) {}
    TMSPartitionScheme* GetItem(int index) const { return static_cast<TMSPartitionScheme*>(TMSBaseObjCollection::GetItem(index)); }
    TMSPartitionScheme* Add() { return static_cast<TMSPartitionScheme*>(TMSBaseObjCollection::Add()); }
    std::string GetCatalogSQL(const std::string& name, const std::string& owner) override;
    void LoadItems() override;
};

std::string MsPartitionFuncsSQL(const std::string& name);
std::string MsPartitionValuesSQL(const std::string& name);
std::string MsPartitionFuncInUseSQL(const std::string& name);
std::string MsPartitionSchemesSQL(const std::string& name);
std::string MsPartitionFileGroupsSQL(const std::string& name);

} // namespace orvex
