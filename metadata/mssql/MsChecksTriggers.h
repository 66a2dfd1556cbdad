#pragma once
// CHECK constraints of tables and DML triggers of tables and views.
#include "metadata/mssql/MsDDL.h"
#include "metadata/mssql/MsColumns.h"
#include "metadata/mssql/MsObject.h"

#include <string>

namespace orvex {

class TMSCheck : public TMSBaseSubItem {
public:
    explicit TMSCheck(TMetaNamedItemCollection* collection) : TMSBaseSubItem(collection) {}

    const std::string& GetCondition() const { return FCondition; }
    void SetCondition(const std::string& value);
    bool GetDisabled() const { return FDisabled; }
    void SetDisabled(bool value);
    bool GetNotForRepl() const { return FNotForRepl; }
    void SetNotForRepl(bool value);
    // False adds "WITH NOCHECK " to the ADD statement; records no change.
    bool WithCheck = true;

    void Assign(const TMetaPersistent& source) override;
    std::string GetCreateSQL() override;
    void LoadFromRow(TDataSet& row) override;
    std::string GetDropSQL(const std::string& name) override;
    std::string GetExtPropLevels(const std::string& name) override;
    std::string GetAlterSQL(const std::string& name) override;
    std::string GetPostCreateSQL() override;

    std::string GetConstraintClause() const;
    bool IsSystemNamed() const;

private:
    std::string FCondition;
    bool FDisabled = false;
    bool FNotForRepl = false;
};

class TMSChecks : public TMSTableSubCollection {
public:
    explicit TMSChecks(TMetaPersistent* owner) : TMSTableSubCollection(owner, TMetaItemClass::Of<TMSCheck>()) {}
    TMSCheck* GetItem(int index) const { return static_cast<TMSCheck*>(TMSTableSubCollection::GetItem(index)); }
    TMSCheck* GetItems(int index) const { return GetItem(index); }
    // Copies the check into the item at the index unless it is that very item.
    void SetItems(int index, const TMSCheck& value);
    TMSCheck* Add() { return static_cast<TMSCheck*>(AddSubItem()); }
    std::string GetCatalogSQL(const std::string& name, const std::string& owner) override;
};

enum TMSTriggerType { msttAfter = 0, msttInsteadOf = 1 };

class TMSTrigger : public TMSBaseSubItem {
public:
    explicit TMSTrigger(TMetaNamedItemCollection* collection);

    bool GetDisabled() const { return FDisabled; }
    void SetDisabled(bool value);
    TMSTriggerEvents GetEvents() const { return FEvents; }
    void SetEvents(TMSTriggerEvents value);
    bool GetNotForRepl() const { return FNotForRepl; }
    void SetNotForRepl(bool value);
    const std::string& GetSQL() const { return FSQL; }
    void SetSQL(const std::string& value);
    TMSTriggerType GetTrigType() const { return FTrigType; }
    void SetTrigType(TMSTriggerType value);
    bool GetWithEncryption() const { return FWithEncryption; }
    void SetWithEncryption(bool value);
    bool GetIsCLR() const { return FIsCLR; }
    void SetIsCLR(bool value);
    TMSExecContext GetExecAs() const { return FExecAs; }
    void SetExecAs(TMSExecContext value);
    const std::string& GetExecAsUser() const { return FExecAsUser; }
    void SetExecAsUser(const std::string& value);
    // WITH APPEND; records no change.
    bool WithAppend = false;

    std::string Definition;   // the full definition as stored on the server
    std::string Header;       // text before CREATE, leading blank lines removed
    std::string AssemblyName, AssemblyClass, AssemblyMethod;
    bool HasMorePieces = false;   // older catalogs: the definition continues in further rows

    void Assign(const TMetaPersistent& source) override;
    std::string GetCreateSQL() override;
    void LoadFromRow(TDataSet& row) override;
    std::string GetDropSQL(const std::string& name) override;
    std::string GetExtPropLevels(const std::string& name) override;
    std::string GetAlterSQL(const std::string& name) override;
    std::string GetPostCreateSQL() override;

    std::string GetAlterTriggerSQL();
    std::string GetEventsText() const { return MsTriggerEventsText(FEvents); }
    // Splits the definition into header and body.
    void ParseDefinition();
    bool OnView() const;

private:
    TMsTriggerDDLParams Params(const std::string& header, bool withAppend) const;
    // The enable or disable statement in the form the parent accepts.
    std::string EnableSQL(const std::string& name, bool disable) const;

    bool FDisabled = false;
    TMSTriggerEvents FEvents;
    bool FNotForRepl = false;
    std::string FSQL;
    TMSTriggerType FTrigType = msttAfter;
    bool FWithEncryption = false;
    bool FIsCLR = false;
    TMSExecContext FExecAs = msecCaller;
    std::string FExecAsUser;
};

class TMSTriggers : public TMSTableSubCollection {
public:
    explicit TMSTriggers(TMetaPersistent* owner)
        : TMSTableSubCollection(owner, TMetaItemClass::Of<TMSTrigger>()) {}
    TMSTrigger* GetItem(int index) const { return static_cast<TMSTrigger*>(TMSTableSubCollection::GetItem(index)); }
    TMSTrigger* Add() { return static_cast<TMSTrigger*>(AddSubItem()); }
    TMSTrigger* FindByName(const std::string& name) const;
    void LoadItems() override;
    // Older catalogs: appends the text pieces after the second to the triggers (all of this
    // collection, or all parents' when the parent collection refreshes), then parses them.
    std::string GetTextChunksSQL(const std::string& name, const std::string& owner) const;
    // A row of the text pieces of all parents: its text goes to the trigger named by "name"
    // unless that one is encrypted.
    void AppendTextChunkRow(TDataSet& row);
    std::string GetCatalogSQL(const std::string& name, const std::string& owner) override;
};

std::string MsChecksSQL(int version, bool allTables, const std::string& tableName, const std::string& tableOwner,
                        const std::string& checkName);
std::string MsTriggersSQL(int version, bool allParents, const std::string& parentName,
                          const std::string& parentOwner, const std::string& triggerName);
// Older catalogs only (empty on 2005 and later).
std::string MsTriggerChunksSQL(int version, bool allParents, bool collectionRefreshing,
                               const std::string& parentName, const std::string& parentOwner,
                               const std::string& triggerName);

} // namespace orvex
