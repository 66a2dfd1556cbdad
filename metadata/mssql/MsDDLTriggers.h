/*
 * Holds DDL triggers and CLR aggregates in memory and declares the SQL that reads, creates, alters
 * and drops them. An item is filled from a catalog row by LoadFromRow, may then be edited, and is
 * turned into T-SQL by its GetCreateSQL, GetAlterSQL and GetDropSQL overrides. Trigger properties
 * are edited through setters that go through SetMarked, while aggregate fields are public and need
 * a call to MarkDefinitionChanged after an edit. The two collections supply the catalog queries
 * and typed access to the items.
 */
#pragma once
// DDL triggers (of the database or of the whole server) and CLR aggregates of a SQL Server 2005
// or later database.
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsObject.h"
#include "metadata/mssql/MsTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvex {

// Private fields hold the editable state; the public ones below the setters are written directly
// and bypass SetMarked.
class TMSDDLTrigger : public TMSBaseItem {
public:
    using TMSBaseItem::TMSBaseItem;

    bool GetDisabled() const { return FDisabled; }
    void SetDisabled(bool v) { SetMarked(FDisabled, v, 1); }
    bool GetNotForRepl() const { return FNotForRepl; }
    void SetNotForRepl(bool v) { SetMarked(FNotForRepl, v, 1); }
    bool GetWithEncryption() const { return FWithEncryption; }
    void SetWithEncryption(bool v) { SetMarked(FWithEncryption, v, 1); }
    bool GetIsCLR() const { return FIsCLR; }
    void SetIsCLR(bool v) { SetMarked(FIsCLR, v, 1); }
    bool GetIsOnServer() const { return FIsOnServer; }
    void SetIsOnServer(bool v) { SetMarked(FIsOnServer, v, 1); }
    const std::string& GetSQL() const { return FSQL; }
    void SetSQL(const std::string& v) { SetMarked(FSQL, v, 1); }
    TMSExecContext GetExecAs() const { return FExecAs; }
    void SetExecAs(TMSExecContext v) { SetMarked(FExecAs, v, 1); }
    const std::string& GetExecAsUser() const { return FExecAsUser; }
    void SetExecAsUser(const std::string& v) { SetMarked(FExecAsUser, v, 1); }
    // Event type descriptions, e.g. CREATE_TABLE.
    const std::vector<std::string>& GetEvents() const { return FEvents; }
    // Replaces the whole list. GetEvents hands out a const reference, so adding one event means
    // copying the list, changing the copy and setting it here.
    void SetEvents(const std::vector<std::string>& v) { SetMarked(FEvents, v, 1); }

    int TriggerId = 0;
    // SetIsOnServer changes only FIsOnServer, so after an edit the two can differ and the scope
    // the trigger was read with is still known.
    bool LoadedOnServer = false;   // the scope as read
    std::string Definition;        // as read
    std::string Preamble;          // the definition's text before CREATE
    // A CLR trigger is bound to a static method, so it needs all three parts of the EXTERNAL NAME
    // clause and has no T-SQL body.
    std::string AssemblyName, AssemblyClass, AssemblyMethod;

    // Preamble and body from Definition (T-SQL triggers that are not encrypted).
    void ParseDefinition();
    std::string CreateStatement(bool alter) const;

    void Assign(const TMetaPersistent& source) override;
    std::string GetCreateSQL() override;
    void LoadFromRow(TDataSet& row) override;
    std::string GetDropSQL(const std::string& name) override;
    void GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses) override;
    std::string GetExtPropLevels(const std::string& name) override;
    std::string GetAlterSQL(const std::string& name) override;
    std::string GetRenameSQL(const std::string& oldName) override;

    void AddEventRow(TDataSet& row);

private:
    // Follows the edited scope, not LoadedOnServer: a trigger read from the database and then
    // switched to the server gives ALL SERVER here.
    std::string ScopeText() const { return FIsOnServer ? "ALL SERVER" : "DATABASE"; }
    bool FDisabled = false, FNotForRepl = false, FWithEncryption = false, FIsCLR = false, FIsOnServer = false;
    std::string FSQL;
    // EXECUTE AS CALLER is also what SQL Server assumes when a trigger names no context.
    TMSExecContext FExecAs = msecCaller;
    std::string FExecAsUser;
    std::vector<std::string> FEvents;
};

class TMSDDLTriggers : public TMSBaseObjCollection {
public:
    // The item class passed here has to match the unchecked static_casts in GetItem and Add; an
    // item of another class would make them undefined behaviour.
    explicit TMSDDLTriggers(TMetaPersistent* owner) : TMSBaseObjCollection(owner, TMetaItemClass::Of<TMSDDLTrigger>()) {}
    TMSDDLTrigger* GetItem(int index) const { return static_cast<TMSDDLTrigger*>(TMSBaseObjCollection::GetItem(index)); }
    TMSDDLTrigger* Add() { return static_cast<TMSDDLTrigger*>(TMSBaseObjCollection::Add()); }
    // DDL triggers belong to no schema, which is why MsDDLTriggersSQL takes a name but no owner.
    std::string GetCatalogSQL(const std::string& name, const std::string& owner) override;
    void LoadItems() override;
};

class TMSAggregate : public TMSBaseItem {
public:
    using TMSBaseItem::TMSBaseItem;

    std::string ParamName;
    TMSFieldType ParamType = msftInt, ReturnType = msftInt;
    std::string ParamUserType, ReturnUserType;   // schema.type as read
    int ParamSize = 0, ReturnSize = 0;
    std::uint16_t ParamPrecision = 0, ReturnPrecision = 0;   // the scales
    // An aggregate is implemented by a whole class, so there is no method name as there is for a
    // CLR trigger.
    std::string AssemblyName, AssemblyClass;
    int AggregateId = 0;
    // Every change of the definition drops and creates the aggregate.
    void MarkDefinitionChanged() { MarkChanged(1); }

    void Assign(const TMetaPersistent& source) override;
    std::string GetCreateSQL() override;
    void LoadFromRow(TDataSet& row) override;
    std::string GetDropSQL(const std::string& name) override;
    void GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses) override;
    std::string GetExtPropLevels(const std::string& name) override;
    // T-SQL has no ALTER AGGREGATE, so a changed definition cannot be altered in place.
    std::string GetAlterSQL(const std::string& name) override;
};

class TMSAggregates : public TMSBaseObjCollection {
public:
    explicit TMSAggregates(TMetaPersistent* owner) : TMSBaseObjCollection(owner, TMetaItemClass::Of<TMSAggregate>()) {}
    TMSAggregate* GetItem(int index) const { return static_cast<TMSAggregate*>(TMSBaseObjCollection::GetItem(index)); }
    TMSAggregate* Add() { return static_cast<TMSAggregate*>(TMSBaseObjCollection::Add()); }
    std::string GetCatalogSQL(const std::string& name, const std::string& owner) override;
};

// Catalog and event queries; below compatibility level 80 without COLLATE clauses.
std::string MsDDLTriggersSQL(const std::string& name, bool withCollate);
// onServer: -1 all triggers, 0 one database trigger, 1 one server trigger.
std::string MsDDLTriggerEventsSQL(const std::string& name, int onServer, bool withCollate);
std::string MsAggregatesSQL(const std::string& name, const std::string& owner);

} // namespace orvex
