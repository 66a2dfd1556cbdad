#pragma once
// Bases of every object and collection of the SQL Server model: reading from the catalog (all
// items, names only, one object again), the change script built from the change log, applying
// it, renames, descriptions (MS_Description) and the name lookup of SQL Server collections.
// A concrete class supplies its catalog query, its row loader and its DDL texts.
#include "metadata/DataSet.h"
#include "metadata/MetaObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

class TMSDatabase;
class TMSBaseCollection;

// Sub-collections of a table or view.
enum TMsSubCollectionKind { msckFields, msckIndices, msckChecks, msckTriggers, msckForeignKeys };

// One row of the dependency catalog, seen from the object asked (all texts right-trimmed).
struct TMSDependencyInfo {
    int Number = 0;             // procedure number (type "P", before 2005), else 0
    std::string UserName;       // owner of the listed object
    std::string ColumnName;     // column of the listed object involved
    std::string Name;
    std::string RefColumnName;  // column on this object's side
    std::uint8_t Flags = 0;     // 1 all columns, 2 updates (result object), 4 reads (selected)
    std::string Type;           // "U", "V", "P", "TR", "T" user type, "XC", "PF", "TD" ...
    std::string ParentName;
    std::string ParentType;
};
using TMSDependencyList = std::vector<std::unique_ptr<TMSDependencyInfo>>;

class TMSBaseObject : public TMetaItem {
public:
    explicit TMSBaseObject(TMetaNamedItemCollection* collection) : TMetaItem(collection) {}

    TMSDatabase* GetDatabase() const;
    TMSBaseCollection* GetMsCollection() const;

    void Assign(const TMetaPersistent& source) override;
    // Reads the object again: the collection's catalog query for this name and owner, the
    // object's row loader for each row; ENoItem when the server has no such object.
    void Load() override;
    // Applies the change script (in a confirmed transaction unless UsesTransaction is false).
    void Save() override;

    // Fills the object from the current row of its catalog query.
    virtual void LoadFromRow(TDataSet& row) = 0;
    virtual bool UsesTransaction() const { return true; }
    virtual std::string GetDropSQL(const std::string& name) = 0;
    virtual void AfterLoad() = 0;

    // A user's default schema (the users collection answers it).
    virtual std::string GetDefaultSchemaName() const { return {}; }
    // A table's or view's sub-collection of that kind (tables and views answer them).
    virtual TMSBaseCollection* GetMsSubCollection(TMsSubCollectionKind kind) const { (void)kind; return nullptr; }

    const std::string& GetPrincipal() const { return Principal; }
    void SetPrincipal(const std::string& value) { Principal = value; }

    // The owning database principal (2005 and later; empty otherwise).
    std::string Principal;
    // The item id of the source object a migration converted this one from (0: none).
    std::int64_t SourceItemId = 0;
};

// Adds the dependency lists (filled by GetDependencies).
class TMSBaseDpndObject : public TMSBaseObject {
public:
    using TMSBaseObject::TMSBaseObject;

    virtual bool HasDependencies() const { return true; }
    // Clears both lists and fills them from the dependency catalog. The caller owns the infos.
    virtual void GetDependencies(TMSDependencyList& usedBy, TMSDependencyList& uses);
    // The dependency query text for this object (see MsDependencies.h).
    virtual std::string GetDependenciesSQL() const;

protected:
    // Sorts one dependency row into the used-by or uses list.
    void AddDependencyRow(TDataSet& row, TMSDependencyList& usedBy, TMSDependencyList& uses) const;
    // Sorts one binding row (onobj true: into bound, else into other).
    void AddBindingRow(TDataSet& row, TMSDependencyList& bound, TMSDependencyList& other) const;
};

// Change flags of ChangedProps: flag 0 is the comment in every class; concrete classes define
// their other flags (at most eight).
using TMSChangedProps = std::uint8_t;

class TMSBaseItem : public TMSBaseDpndObject {
public:
    using TMSBaseDpndObject::TMSBaseDpndObject;

    void Assign(const TMetaPersistent& source) override;
    std::string GetChangeScript() override;
    void Save() override;
    void SetComment(const std::string& text) override;
    bool IsSystemObject() const override { return System; }
    void AfterLoad() override;
    // Forgetting the pending changes also forgets which properties they touched.
    void ClearModifications(bool keep) override;

    // Level arguments of the extended-property procedures for the object under `name`.
    virtual std::string GetExtPropLevels(const std::string& name) { (void)name; return {}; }
    // The ALTER script of one kind-4 change-log entry.
    virtual std::string GetAlterSQL(const std::string& name) = 0;
    virtual std::string GetRenameSQL(const std::string& oldName);

    // sp_addextendedproperty / sp_updateextendedproperty / sp_dropextendedproperty text.
    std::string GetCommentSQL(const std::string& name, bool always);
    // Records kind 4 with the current name, then sets the flag (0..7).
    void MarkChanged(int flag);
    // Adds the description's script to an ALTER script (after a blank line) when the
    // description changed and the server keeps descriptions.
    void AppendCommentChange(std::string& sql, const std::string& name);
    bool HasChanged(int flag) const { return flag >= 0 && flag < 8 && (ChangedProps >> flag) & 1u; }
    // The collection (or the parent object, or the parent's collection) is refreshing.
    bool IsBulkLoading() const;

    bool HasServerComment = false;
    TMSChangedProps ChangedProps = 0;
    bool System = false;
    int ChangeIndex = 0;

protected:
    // The body of the plain property setters: stores a different value (texts compared exactly)
    // and marks the flag; answers whether it changed.
    template <typename T, typename V>
    bool SetMarked(T& field, const V& value, int flag)
    {
        if (field == value)
            return false;
        field = value;
        MarkChanged(flag);
        return true;
    }
};

// Objects inside a table or view.
class TMSBaseSubItem : public TMSBaseItem {
public:
    using TMSBaseItem::TMSBaseItem;
    bool IsSystemObject() const override;
    // The statement that must follow the table's CREATE (default binding, NOCHECK ...).
    virtual std::string GetPostCreateSQL() { return {}; }
    // Owner and name of the table or view the item is in (without one: the item's own owner
    // and no name).
    std::string ParentOwner() const;
    std::string ParentName() const;

protected:
    // Extended-property levels of the item called `name`, of kind `kind` ("column", "index",
    // "constraint", "trigger") under its parent of kind `parentKind` ("table", "view").
    std::string LevelsUnderParent(std::string_view parentKind, std::string_view kind, const std::string& name) const;
    // For table constraints that can be disabled (checks, foreign keys): the ALTER script of
    // the changes (definition: dropped and created again; enabled state: CHECK or NOCHECK
    // CONSTRAINT; description), and the NOCHECK statement that follows a disabled one's CREATE.
    std::string DisablableConstraintAlterSQL(const std::string& name, bool disabled);
    std::string DisablableConstraintPostCreateSQL(bool disabled) const;
};

// Applied statement by statement without a transaction (users, files, file groups).
class TMSItemWOTran : public TMSBaseItem {
public:
    using TMSBaseItem::TMSBaseItem;
    bool UsesTransaction() const override { return false; }
};

// Views, procedures and functions: the full definition text, which follows renames.
class TMSItemWDef : public TMSBaseItem {
public:
    using TMSBaseItem::TMSBaseItem;
    const std::string& GetDef() const { return FDef; }
    virtual void SetDef(const std::string& value) { FDef = value; }
    // Renames the object and the first whole-word occurrence of the old name in Def that stands
    // outside strings and comments.
    void SetName(const std::string& name) override;
    // Def with its leading CREATE turned into ALTER.
    std::string GetAlterDefinition(const std::string& text) const;

protected:
    std::string FDef;
};

// Defaults and rules: bindings to columns and user types, redone when re-created.
struct TMSBinding {
    std::string Target;  // bracketed column "[o].[t].[c]" or type "[t]"
    int Kind = 0;        // 0 column, 4 user type, -1 column bound through its user type
};

class TMSItemWithBinds : public TMSBaseItem {
public:
    using TMSBaseItem::TMSBaseItem;
    void LoadBindings();
    bool IsBindingsFresh() const;
    // Unbind, drop, create, bind again; bindFormat gets {name, target}, unbindFormat {target}
    // as "{0}"/"{1}" placeholders ("EXEC sp_bindefault '{0}', '{1}'\r\nGO").
    std::string GetRebindSQL(const std::string& name, const std::string& bindFormat,
                             const std::string& unbindFormat);
    std::string GetRenameSQL(const std::string& oldName) override;

    TDateTime LoadTime = 0;
    std::vector<TMSBinding> Bindings;
};

// ---------------------------------------------------------------------------------------------
// Collections

class TMSBaseCollection : public TMetaItemsCollection {
public:
    using TMetaItemsCollection::TMetaItemsCollection;

    TMSDatabase* GetMsDatabase() const;
    // The collection's owner object (the table or view of a sub-collection), else none.
    TMetaObject* GetParentMsObject() const;
    TMSBaseObject* GetMsItem(int index) const { return static_cast<TMSBaseObject*>(GetItem(index)); }

    TMetaNamedItem* Find(const std::string& name, const std::string& owner, bool ignoreCase) const override;
    void LoadItems() override;
    void LoadNames() override;

    // Merges one catalog row at LoadPosition (names only, or with details).
    virtual void LoadRow(TDataSet& row, bool namesOnly);
    // The catalog query of all items (empty name) or of the one object.
    virtual std::string GetCatalogSQL(const std::string& name, const std::string& owner) = 0;
    // Runs sql and hands each row whose nameColumn (and ownerColumn, when given) names an item
    // to handler with the item's index; rows of other items are passed over. Rows come in the
    // collection's order, so each search starts at the previous match. Nothing runs without a
    // database or a query.
    void ForEachItemRow(const std::string& sql, const char* nameColumn, const char* ownerColumn,
                        const std::function<void(int index, TDataSet& row)>& handler);

    int LoadPosition = 0;
    TMSBaseObject* LastLoadedItem = nullptr;
};

class TMSBaseOwnedCollection : public TMSBaseCollection {
public:
    using TMSBaseCollection::TMSBaseCollection;
};

class TMSBaseObjCollection : public TMSBaseOwnedCollection {
public:
    using TMSBaseOwnedCollection::TMSBaseOwnedCollection;
    void LoadRow(TDataSet& row, bool namesOnly) override;
};

class TMSItemsWithBindsCollection : public TMSBaseObjCollection {
public:
    using TMSBaseObjCollection::TMSBaseObjCollection;
    // Rows: name, type, usrname, colname, onobj.
    virtual std::string GetBoundObjectsSQL(const std::string& name, const std::string& owner) = 0;
    // Rows: usrname, name, colname.
    virtual std::string GetTypeBoundColumnsSQL(const std::string& name, const std::string& owner) = 0;
};

// Columns, indexes, checks, triggers and keys of a table or view.
class TMSBaseSubObjCollection : public TMSBaseOwnedCollection {
public:
    using TMSBaseOwnedCollection::TMSBaseOwnedCollection;
    TMetaNamedItem* Find(const std::string& name, const std::string& owner, bool ignoreCase) const override;
    void LoadRow(TDataSet& row, bool namesOnly) override;
    // Appends an item owned like the parent table or view.
    TMSBaseObject* AddSubItem();
};

// ---------------------------------------------------------------------------------------------
// Name lookup

// Finds "name", "owner.name" or "name (owner)" in an object collection.
TMetaNamedItem* FindMsItemByName(const TMSBaseCollection& collection, const std::string& name);
// "name (owner)" -> name and owner; owner "dbo" when the text has no such suffix.
void SplitNameAndOwner(const std::string& text, std::string& name, std::string& owner);
// owner.name (or name) of every item, in collection order.
std::vector<std::string> FillQualifiedNameList(const TMetaNamedItemCollection& collection);

// Right-trimmed text of a named column; empty when the row has no such column or it is null.
std::string MsRowText(TDataSet& row, std::string_view column);
bool MsRowHas(TDataSet& row, std::string_view column);
std::int64_t MsRowInt(TDataSet& row, std::string_view column, std::int64_t whenNull = 0);
bool MsRowBool(TDataSet& row, std::string_view column);
bool MsRowIsNull(TDataSet& row, std::string_view column);

} // namespace orvex
