#pragma once
// Stand-alone defaults and rules (CREATE DEFAULT, CREATE RULE) of a SQL Server database: their
// stored definition and value, the columns and user types they are bound to, and the scripts
// that create, drop, describe and re-create them with their bindings.
#include "metadata/mssql/MsObject.h"

#include <string>

namespace orvex {

// What tells a default from a rule in texts and queries.
struct TMsBoundKindTexts {
    const char* Word;           // "default" / "rule": the extended-property level and DROP keyword
    const char* CreateFormat;   // {0} owner prefix, {1} bracketed name, {2} value
    const char* BindFormat;     // {0} object, {1} target (both quote-doubled)
    const char* UnbindFormat;   // {0} target
    const char* TypeFilter;     // catalog filter of all objects; {0} the parent column
    const char* ColumnLink;     // column of syscolumns naming the bound object
    const char* TypeLink2000;   // column of systypes naming it
    const char* TypeLink2005;   // column of sys.types naming it
    const char* TypeBoundFilter;
};
extern const TMsBoundKindTexts MsDefaultTexts;
extern const TMsBoundKindTexts MsRuleTexts;

// The family of defaults and rules; the member supplies its texts.
class TMSBoundObject : public TMSItemWithBinds {
public:
    using TMSItemWithBinds::TMSItemWithBinds;
    virtual const TMsBoundKindTexts& Texts() const = 0;

    const std::string& GetDefinition() const { return FDefinition; }
    const std::string& GetValue() const { return FValue; }
    // Stores the definition and the value after its first AS (no change recorded).
    void LoadDefinition(const std::string& definition);

    void Assign(const TMetaPersistent& source) override;
    std::string GetCreateSQL() override;
    void LoadFromRow(TDataSet& row) override;
    std::string GetDropSQL(const std::string& name) override;
    void GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses) override;
    std::string GetExtPropLevels(const std::string& name) override;
    std::string GetAlterSQL(const std::string& name) override;

    int ObjectId = 0;

private:
    std::string FDefinition;
    std::string FValue;
};

class TMSDefault : public TMSBoundObject {
public:
    using TMSBoundObject::TMSBoundObject;
    const TMsBoundKindTexts& Texts() const override { return MsDefaultTexts; }
};

class TMSRule : public TMSBoundObject {
public:
    using TMSBoundObject::TMSBoundObject;
    const TMsBoundKindTexts& Texts() const override { return MsRuleTexts; }
};

class TMSBoundObjects : public TMSItemsWithBindsCollection {
public:
    TMSBoundObjects(TMetaPersistent* owner, TMetaItemClass itemClass, const TMsBoundKindTexts& texts)
        : TMSItemsWithBindsCollection(owner, itemClass), FTexts(texts) {}
    TMSBoundObject* GetItem(int index) const
    {
        return static_cast<TMSBoundObject*>(TMSItemsWithBindsCollection::GetItem(index));
    }
    TMSBoundObject* Find(const std::string& name, const std::string& owner) const
    {
        return static_cast<TMSBoundObject*>(FindByNameAndOwner(name, owner));
    }
    std::string BuildCreateSQL(const std::string& name, const std::string& owner, const std::string& value) const;
    std::string GetCatalogSQL(const std::string& name, const std::string& owner) override;
    std::string GetBoundObjectsSQL(const std::string& name, const std::string& owner) override;
    std::string GetTypeBoundColumnsSQL(const std::string& name, const std::string& owner) override;
    int Version() const;

private:
    const TMsBoundKindTexts& FTexts;
};

class TMSDefaults : public TMSBoundObjects {
public:
    explicit TMSDefaults(TMetaPersistent* owner)
        : TMSBoundObjects(owner, TMetaItemClass::Of<TMSDefault>(), MsDefaultTexts) {}
    TMSDefault* Add() { return static_cast<TMSDefault*>(TMSBoundObjects::Add()); }
};

class TMSRules : public TMSBoundObjects {
public:
    explicit TMSRules(TMetaPersistent* owner) : TMSBoundObjects(owner, TMetaItemClass::Of<TMSRule>(), MsRuleTexts) {}
    TMSRule* Add() { return static_cast<TMSRule*>(TMSBoundObjects::Add()); }
};

std::string MsBoundObjectsCatalogSQL(int version, const TMsBoundKindTexts& texts, const std::string& name,
                                     const std::string& owner);
std::string MsBoundObjectsBindingsSQL(int version, const TMsBoundKindTexts& texts, const std::string& name,
                                      const std::string& owner);
std::string MsTypeBoundColumnsSQL(int version, const TMsBoundKindTexts& texts, const std::string& name,
                                  const std::string& owner);

TMSDefaults* MsDefaultsOf(const TMSDatabase& database);
TMSRules* MsRulesOf(const TMSDatabase& database);

} // namespace orvex
