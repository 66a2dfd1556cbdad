#pragma once
// Foreign keys of SQL Server tables: the clause of CREATE TABLE, the stand-alone ALTER TABLE ADD,
// drop, enable/disable and descriptions, read from the catalog per version tier.
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsObject.h"

#include <string>
#include <vector>

namespace orvex {

class TMSTable;

// A key column: its name and the catalog column id it was read with (0 when set by a program).
struct TMSKeyColumn {
    std::string Name;
    int ColumnId = 0;
    bool operator==(const TMSKeyColumn&) const = default;
};
using TMSKeyColumnList = std::vector<TMSKeyColumn>;

class TMSForeignKey : public TMSBaseSubItem {
public:
    explicit TMSForeignKey(TMetaNamedItemCollection* collection) : TMSBaseSubItem(collection) {}

    TMSFKAction GetDeleteAction() const { return FDeleteAction; }
    void SetDeleteAction(TMSFKAction value);
    TMSFKAction GetUpdateAction() const { return FUpdateAction; }
    void SetUpdateAction(TMSFKAction value);
    bool GetDisabled() const { return FDisabled; }
    void SetDisabled(bool value);
    const std::string& GetForeignTable() const { return FForeignTable; }
    void SetForeignTable(const std::string& value);
    const std::string& GetForeignTableOwner() const { return FForeignTableOwner; }
    void SetForeignTableOwner(const std::string& value);
    const TMSKeyColumnList& GetForeignTableFields() const { return FForeignTableFields; }
    // Nothing when the names equal the current ones ignoring case; else copies and records.
    void SetForeignTableFields(const TMSKeyColumnList& value);
    void SetForeignTableFields(const std::vector<std::string>& names);
    const TMSKeyColumnList& GetTableFields() const { return FTableFields; }
    void SetTableFields(const TMSKeyColumnList& value);
    void SetTableFields(const std::vector<std::string>& names);
    bool GetNotForRepl() const { return FNotForRepl; }
    void SetNotForRepl(bool value);
    // False makes the ADD statement skip the check of existing rows; records no change.
    bool WithCheck = true;

    void Assign(const TMetaPersistent& source) override;
    std::string GetCreateSQL() override;
    void LoadFromRow(TDataSet& row) override;
    std::string GetDropSQL(const std::string& name) override;
    std::string GetExtPropLevels(const std::string& name) override;
    std::string GetAlterSQL(const std::string& name) override;
    std::string GetPostCreateSQL() override;

    TMSTable* GetTable() const;
    std::string GetTableFieldsText(bool bracketed) const;
    std::string GetForeignTableFieldsText(bool bracketed) const;
    bool IsSystemNamed() const;
    std::string GetConstraintClause() const;
    // Names the referenced columns from their column ids (after a whole-collection load).
    void ResolveForeignFieldNames();

private:
    // The name written in DDL: empty for a server-generated name that needs no keeping.
    std::string WrittenName() const;
    TMsForeignKeyParams Params() const;

    TMSFKAction FDeleteAction = msfkaNo;
    TMSFKAction FUpdateAction = msfkaNo;
    bool FDisabled = false;
    std::string FForeignTable;
    std::string FForeignTableOwner;
    TMSKeyColumnList FForeignTableFields;
    bool FNotForRepl = false;
    TMSKeyColumnList FTableFields;
};

class TMSForeignKeys : public TMSTableSubCollection {
public:
    explicit TMSForeignKeys(TMetaPersistent* owner)
        : TMSTableSubCollection(owner, TMetaItemClass::Of<TMSForeignKey>()) {}
    TMSForeignKey* GetItem(int index) const
    {
        return static_cast<TMSForeignKey*>(TMSTableSubCollection::GetItem(index));
    }
    TMSForeignKey* Add() { return static_cast<TMSForeignKey*>(AddSubItem()); }
    // The keys of the owning table, or of all tables while the table collection refreshes.
    std::string GetCatalogSQL(const std::string& name, const std::string& owner) override;
};

std::string MsForeignKeysSQL(int version, bool allTables, const std::string& tableName,
                             const std::string& tableOwner, const std::string& keyName);

} // namespace orvex
