#pragma once
// Dependency catalog queries and the database-wide name lists of triggers and indexes.
#include "metadata/MetaObject.h"
#include "metadata/mssql/MsObject.h"

#include <string>
#include <string_view>

namespace orvex {

// Extra conditions of the dependency query: x joins the referencing side, y the referenced side.
struct TMsDependencyExtras {
    std::string X;
    std::string Y;
};
// Tables and views: the dependencies of their triggers and constraints count as their own.
TMsDependencyExtras MsParentDependencyExtras(std::string_view name);
// A numbered procedure before 2005: only its own number.
TMsDependencyExtras MsNumberedDependencyExtras(int number);

// The dependency query of the object owner.name for the server version.
std::string MsDependenciesSQL(int version, std::string_view owner, std::string_view name,
                              const TMsDependencyExtras& extras);

// ---- name lists ---------------------------------------------------------------------------
class TMSList;

class TMSListItem : public TMetaNamedItem {
public:
    explicit TMSListItem(TMetaNamedItemCollection* collection) : TMetaNamedItem(collection) {}
    TMSDatabase* GetDatabase() const;
    virtual bool GetSystem() const { return System; }
    // The object the entry stands for; none when its table or the object is gone.
    virtual TMSBaseObject* GetObject() const = 0;
    void Assign(const TMetaPersistent& source) override;

    int Oid = 0;
    std::string TableName;
    std::string Comment;
    bool System = false;

protected:
    TMSBaseObject* FindInTable(TMsSubCollectionKind kind) const;
};

class TMSList : public TRefreshableMetaCollection {
public:
    TMSList(TMSDatabase* database, TMetaItemClass itemClass);
    TMSDatabase* GetMsDatabase() const { return FDatabase; }
    TMetaPersistent* GetOwner() const override;
    bool UsesOwnerNames() const override { return true; }
    TMSListItem* GetListItem(int index) const { return static_cast<TMSListItem*>(GetItem(index)); }

    void LoadItems() override;
    void LoadNames() override { LoadItems(); }
    virtual void LoadRow(TDataSet& row);
    virtual std::string GetCatalogSQL() const = 0;

    TMSListItem* FindItem(const std::string& name, const std::string& tableName, const std::string& owner) const;
    // "table.name" with an owner; refreshes the list first when it is not loaded.
    TMSListItem* FindEntry(const std::string& text, const std::string& owner);
    void Assign(const TMSList& source);

private:
    TMSDatabase* FDatabase;
};

class TMSTriggerItem : public TMSListItem {
public:
    using TMSListItem::TMSListItem;
    TMSBaseObject* GetObject() const override { return FindInTable(msckTriggers); }
};

class TMSIndexItem : public TMSListItem {
public:
    using TMSListItem::TMSListItem;
    TMSBaseObject* GetObject() const override { return FindInTable(msckIndices); }
};

class TMSTriggerList : public TMSList {
public:
    explicit TMSTriggerList(TMSDatabase* database) : TMSList(database, TMetaItemClass::Of<TMSTriggerItem>()) {}
    std::string GetCatalogSQL() const override;
};

class TMSIndexList : public TMSList {
public:
    explicit TMSIndexList(TMSDatabase* database) : TMSList(database, TMetaItemClass::Of<TMSIndexItem>()) {}
    std::string GetCatalogSQL() const override;
    void LoadRow(TDataSet& row) override;
};

// Where the rows of a related-objects query go: all to the dependents, all to the objects used,
// or by the onobj column (1 dependent, 0 used).
enum TMsRelatedKind { msrDependents, msrUses, msrByOnObj };
// Runs a query of objects related to `object` and appends one entry per row (name, type,
// usrname, colname, parname, partype). On failure both lists are emptied and the error passes on.
void AppendMsRelatedObjects(const TMSBaseObject& object, const std::string& sql, TMsRelatedKind kind,
                            TMSDependencyList& usedBy, TMSDependencyList& uses);

std::string MsTriggerListSQL(int version);
std::string MsIndexListSQL(int version);

} // namespace orvex
