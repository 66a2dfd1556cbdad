#pragma once
// Indexes of SQL Server tables and views: ordinary indexes, PRIMARY KEY and UNIQUE constraints,
// XML indexes and (from older catalogs) statistics objects, with their key columns (the parts).
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsObject.h"

#include <memory>
#include <string>
#include <vector>

namespace orvex {

class TMSIndex;

enum TMSIndexOrder { msioAscending = 0, msioDescending = 1 };

// One key or included column of an index.
class TMSIndexPart {
public:
    const std::string& GetFieldName() const { return FFieldName; }
    void SetFieldName(const std::string& value);
    TMSIndexOrder GetOrder() const { return FOrder; }
    void SetOrder(TMSIndexOrder value);
    bool GetIsIncluded() const { return FIsIncluded; }
    void SetIsIncluded(bool value);
    // Copies the values and the modified flag (the flag is copied, not set).
    void Assign(const TMSIndexPart& source);

    bool Modified = false;

private:
    std::string FFieldName;
    TMSIndexOrder FOrder = msioAscending;
    bool FIsIncluded = false;
};

// The parts of an index in key order.
class TMSIndexParts {
public:
    explicit TMSIndexParts(TMSIndex* index) : FIndex(index) {}
    TMSIndex* GetOwner() const { return FIndex; }

    int Count() const { return static_cast<int>(FParts.size()); }
    TMSIndexPart* GetItem(int index) const;
    TMSIndexPart* Add();
    void Delete(int index);
    void Clear() { FParts.clear(); }
    void Assign(const TMSIndexParts& source);
    bool IsModified() const;
    // The first part naming exactly this column (case-sensitive); -1 when none.
    int IndexOfField(const std::string& name) const;
    void ClearModified(bool keep);

private:
    TMSIndex* FIndex;
    std::vector<std::unique_ptr<TMSIndexPart>> FParts;
};

class TMSIndex : public TMSBaseSubItem {
public:
    explicit TMSIndex(TMetaNamedItemCollection* collection);

    TMSIndexParts& Parts() { return FParts; }
    const TMSIndexParts& Parts() const { return FParts; }
    void SetParts(const TMSIndexParts& parts);
    bool GetPrimary() const { return FPrimary; }
    // A new primary key is clustered unless Clustered was written before.
    void SetPrimary(bool value);
    bool GetUnique() const { return FUnique; }
    void SetUnique(bool value);
    bool GetClustered() const { return FClustered; }
    void SetClustered(bool value);
    bool GetIsConstraint() const { return FIsConstraint; }
    void SetIsConstraint(bool value);
    const std::string& GetFileGroup() const { return FFileGroup; }
    void SetFileGroup(const std::string& value);
    const std::string& GetPartitionColumn() const { return FPartitionColumn; }
    void SetPartitionColumn(const std::string& value);
    int GetFillFactor() const { return FFillFactor; }
    void SetFillFactor(int value);
    TMSIndexOptions GetOptions() const { return FOptions; }
    void SetOptions(TMSIndexOptions value);
    int GetMaxDOP() const { return FMaxDOP; }
    void SetMaxDOP(int value);
    bool GetIsXML() const { return FIsXML; }
    void SetIsXML(bool value);
    const std::string& GetPrimaryXMLIndex() const { return FPrimaryXMLIndex; }
    void SetPrimaryXMLIndex(const std::string& value);
    TMSSecondaryXMLIndexType GetSecondaryXMLType() const { return FSecondaryXMLType; }
    void SetSecondaryXMLType(TMSSecondaryXMLIndexType value);

    int IndexId = 0;
    bool Hypothetical = false;
    bool Statistics = false;        // a statistics object rather than an index
    bool AutoCreated = false;
    bool ReadAsConstraint = false;  // decides how the index is dropped and renamed
    bool ClusteredSetByUser = false;

    void Assign(const TMetaPersistent& source) override;
    void BeforeDestruction() override;
    std::string GetCreateSQL() override;
    bool GetModified() const override;
    void Save() override;
    void ClearModifications(bool keep) override;
    void LoadFromRow(TDataSet& row) override;
    std::string GetDropSQL(const std::string& name) override;
    bool HasDependencies() const override { return false; }
    std::string GetExtPropLevels(const std::string& name) override;
    std::string GetAlterSQL(const std::string& name) override;
    std::string GetRenameSQL(const std::string& oldName) override;

    std::string GetColumnList(bool quoted) const;
    std::string GetIncludedColumnList(bool quoted) const;
    std::string BuildCreateSQL(const std::string& name);
    // The clause of this index inside CREATE TABLE.
    std::string GetConstraintClause() const;
    bool HasSystemName() const;
    // A single-column primary or unique index tells its table's column.
    void MarkColumnKeyFlags();
    void AddPartFromRow(TDataSet& row);
    bool DetailLoaded() const { return FDetailLoaded; }

private:
    bool ListsIncludedApart() const;

    TMSIndexParts FParts;
    bool FPrimary = false;
    bool FUnique = false;
    bool FClustered = false;
    bool FIsConstraint = false;
    std::string FFileGroup;
    std::string FPartitionColumn;
    int FFillFactor = 0;
    TMSIndexOptions FOptions;
    int FMaxDOP = -1;
    bool FIsXML = false;
    std::string FPrimaryXMLIndex;
    TMSSecondaryXMLIndexType FSecondaryXMLType = sxtValue;
    bool FDetailLoaded = false;
};

class TMSIndices : public TMSTableSubCollection {
public:
    explicit TMSIndices(TMetaPersistent* owner)
        : TMSTableSubCollection(owner, TMetaItemClass::Of<TMSIndex>()) {}

    TMSIndex* GetItem(int index) const { return static_cast<TMSIndex*>(TMSTableSubCollection::GetItem(index)); }
    TMSIndex* Add() { return static_cast<TMSIndex*>(AddSubItem()); }
    TMSIndex* FindByName(const std::string& name) const;
    void LoadItems() override;
    // Reads the key columns of every index of the parent.
    void LoadAllParts();
    // Clears the parent table's column key flags, then lets every index set them.
    void ResetColumnKeyFlags();
    std::string GetCatalogSQL(const std::string& name, const std::string& owner) override;
    std::string GetKeyColumnsSQL(const std::string& indexName, bool allParents) const;
};

// Index query of one parent (allParents false) or of all parents.
std::string MsIndexesSQL(int version, bool allParents, const std::string& parentName,
                         const std::string& parentOwner, const std::string& indexName);
// Key-column query of one index, of all indexes of a parent, or of all parents.
std::string MsIndexKeyColumnsSQL(int version, bool allParents, const std::string& parentName,
                                 const std::string& parentOwner, const std::string& indexName);

} // namespace orvex
