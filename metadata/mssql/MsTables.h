#pragma once
// Tables of a SQL Server database with their columns, indexes, checks, triggers and foreign keys:
// the full create script, the plain CREATE TABLE statement, drop, change scripts, and the
// refresh of all tables that reads every kind of sub-object with one query.
#include "metadata/mssql/MsChecksTriggers.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsForeignKeys.h"
#include "metadata/mssql/MsIndexes.h"
#include "metadata/mssql/MsObject.h"

#include <memory>
#include <string>
#include <typeindex>

namespace orvex {

class TMSDatabase;
class TMSTables;

class TMSTable : public TMSBaseItem {
public:
    // What is granted or denied on the object, as statements.
    std::string GetGrantsSQL() const;
    explicit TMSTable(TMetaNamedItemCollection* collection);
    ~TMSTable() override;

    TMSFields& Fields() const { return *FFields; }
    TMSIndices& Indices() const { return *FIndices; }
    TMSChecks& Checks() const { return *FChecks; }
    TMSTriggers& Triggers() const { return *FTriggers; }
    TMSForeignKeys& ForeignKeys() const { return *FForeignKeys; }
    // Each copies the given collection's items and records a change.
    void SetFields(const TMSFields& value);
    void SetIndices(const TMSIndices& value);
    void SetChecks(const TMSChecks& value);
    void SetTriggers(const TMSTriggers& value);
    void SetForeignKeys(const TMSForeignKeys& value);

    std::string FileGroup;         // ON; empty for the default
    std::string PartitionColumn;   // partitioning column (2005+)
    std::string TextFileGroup;     // TEXTIMAGE_ON
    int ObjectId = 0;

    void Assign(const TMetaPersistent& source) override;
    // CREATE TABLE, then bindings, descriptions, indexes and triggers.
    std::string GetCreateSQL() override;
    // The same, without the foreign keys when a database script adds them after all its tables
    // (a key may refer to a table created later).
    std::string GetCreateScript(bool withForeignKeys);
    // The CREATE TABLE statement alone (one batch: no descriptions, bindings, indexes or
    // triggers), e.g. for work tables built like this one.
    std::string GetCreateTableSQL();
    bool GetModified() const override;
    std::string GetChangeScript() override;
    void ClearModifications(bool keep) override;
    void LoadFromRow(TDataSet& row) override;
    std::string GetDropSQL(const std::string& name) override;
    std::string GetDependenciesSQL() const override;
    // The dependency catalog's rows, then what the table's columns and keys tie it to.
    void GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses) override;
    std::string GetExtPropLevels(const std::string& name) override;
    std::string GetAlterSQL(const std::string& name) override;
    TMSBaseCollection* GetMsSubCollection(TMsSubCollectionKind kind) const override;

    TMSField* FindField(const std::string& name) const { return FFields->FindByName(name); }
    TMSIndex* FindIndex(const std::string& name) const { return FIndices->FindByName(name); }
    TMSBaseCollection* GetSubCollection(std::type_index itemClass) const;
    // The loaded column of that id, else the catalog's answer, else empty.
    std::string GetColumnNameById(int columnId) const;

    TMSTables* GetTables() const;

private:
    std::string CreateTableStatement(bool withForeignKeys);

    std::unique_ptr<TMSFields> FFields;
    std::unique_ptr<TMSIndices> FIndices;
    std::unique_ptr<TMSChecks> FChecks;
    std::unique_ptr<TMSTriggers> FTriggers;
    std::unique_ptr<TMSForeignKeys> FForeignKeys;
};

class TMSTables : public TMSBaseObjCollection {
public:
    explicit TMSTables(TMetaPersistent* owner) : TMSBaseObjCollection(owner, TMetaItemClass::Of<TMSTable>()) {}

    TMSTable* GetItem(int index) const { return static_cast<TMSTable*>(TMSBaseObjCollection::GetItem(index)); }
    TMSTable* Add() { return static_cast<TMSTable*>(TMSBaseObjCollection::Add()); }
    // "name", "owner.name" or "name (owner)".
    TMSTable* FindByName(const std::string& name) const;
    TMSTable* Find(const std::string& name, const std::string& owner) const
    {
        return static_cast<TMSTable*>(FindByNameAndOwner(name, owner));
    }
    void Assign(const TMetaCollection& source) override;
    // All tables, then every kind of sub-object of all tables with one query each.
    void LoadItems() override;
    void LoadRow(TDataSet& row, bool namesOnly) override;
    std::string GetCatalogSQL(const std::string& name, const std::string& owner) override;

private:
    // Runs a query of all parents and hands each row to the table named by tblname/uname.
    void ForEachTableRow(const std::string& sql, const std::function<void(TMSTable&, TDataSet&)>& handler);
};

std::string MsTablesSQL(int version, const std::string& name, const std::string& owner);
// What a table's columns and keys tie it to, which the dependency catalog does not list: bound
// defaults and rules, foreign keys of other tables on its columns (onobj 1), the tables its keys
// reference, the user-defined types of its columns and, from 2005, their XML schema collections.
std::string MsTableBindingsSQL(int version, const std::string& name, const std::string& owner);

// The database's table collection.
TMSTables* MsTablesOf(const TMSDatabase& database);
// The table found by the name lookup of tables; reloaded when expired and asked to.
TMSTable* MsFindTable(const TMSDatabase& database, const std::string& name, bool reloadIfExpired);

} // namespace orvex
