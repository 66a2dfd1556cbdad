#pragma once
// Columns of SQL Server tables, views and table-valued functions: reading them from the catalog
// (one object or all objects of a refreshing parent collection), the column definition inside
// CREATE TABLE and the ALTER TABLE statements that add, drop, alter or rename a column.
#include "metadata/mssql/MsObject.h"
#include "metadata/mssql/MsTypes.h"

#include <cstdint>
#include <string>

namespace orvex {

class TMSTable;
class TMSView;
class TMSFields;

// ---- helpers shared by the table sub-objects ----------------------------------------------
// The major version of the object's database; 0 (newest tier) without a database.
int MsVersionOf(const TMSBaseObject* object);
// "[owner].[name]" or "[name]" without an owner.
std::string MsTableRef(const std::string& owner, const std::string& name);
// "ALTER TABLE [owner].[name]\r\n<body>\r\nGO".
std::string MsAlterTableSQL(const std::string& owner, const std::string& name, const std::string& body);
// The object's parent (the table or view owning its collection).
TMSBaseObject* MsParentOf(const TMetaObject* object);
// The parent object's collection is refreshing (a bulk load of all parents is under way).
bool MsParentCollectionRefreshing(const TMetaNamedItemCollection* collection);

// Changed aspects of a column (bit numbers of TMSField::Aspects).
enum TMSFieldAspect {
    msfaDefinition = 0, msfaRowGuid = 1, msfaPrimaryKey = 2, msfaUnique = 3, msfaComment = 4,
    msfaDefault = 5, msfaDefaultObject = 6, msfaFormula = 7, msfaIdentity = 8, msfaRule = 9,
    msfaPersisted = 10
};

// Right-trimmed text of a column as MsRowText, but kept whole: pieces of long definitions are
// joined as they come.
std::string MsRowRawText(TDataSet& row, std::string_view column);

// Base of the collections inside a table or view. A refresh of all tables reads every
// sub-collection in one query per kind and then marks them loaded with MarkLoaded.
class TMSTableSubCollection : public TMSBaseSubObjCollection {
public:
    using TMSBaseSubObjCollection::TMSBaseSubObjCollection;
    void LoadItems() override;
    // Stamps the collection and its items as freshly loaded without reading anything.
    void MarkLoaded();

protected:
    bool StampOnly = false;
};

// The text of a default that means "no default".
inline const std::string MsNoDefault = std::string(1, '\0');

class TMSField : public TMSBaseSubItem {
public:
    explicit TMSField(TMetaNamedItemCollection* collection);

    // ---- properties (setters record the aspect; equal values change nothing) ----
    TMSFieldType GetFieldType() const { return FFieldType; }
    void SetFieldType(TMSFieldType value);
    const std::string& GetUserType() const { return FUserType; }
    void SetUserType(const std::string& value);
    int GetSize() const { return FSize; }          // precision of decimals; -1 is "(max)"
    void SetSize(int value);
    int GetPrecision() const { return FPrecision; } // the scale of decimals
    void SetPrecision(int value);
    const std::string& GetCollation() const { return FCollation; }
    void SetCollation(const std::string& value);
    bool GetIsNotNull() const { return FIsNotNull; }
    void SetIsNotNull(bool value);
    bool GetIsIdentity() const { return FIsIdentity; }
    void SetIsIdentity(bool value);
    std::int64_t GetIdentitySeed() const { return FIdentitySeed; }
    void SetIdentitySeed(std::int64_t value);
    std::int64_t GetIdentityInc() const { return FIdentityInc; }
    void SetIdentityInc(std::int64_t value);
    bool GetNotForRepl() const { return FNotForRepl; }
    void SetNotForRepl(bool value);
    bool GetIsRowGuidCol() const { return FIsRowGuidCol; }
    void SetIsRowGuidCol(bool value);
    const std::string& GetFormula() const { return FFormula; }
    void SetFormula(const std::string& value);
    bool GetPersisted() const { return FPersisted; }
    void SetPersisted(bool value);
    const std::string& GetDefaultValue() const { return FDefaultValue; }
    void SetDefaultValue(const std::string& value);
    const std::string& GetDefaultConstrName() const { return FDefaultConstrName; }
    void SetDefaultConstrName(const std::string& value);
    bool GetDefaultWithValues() const { return FDefaultWithValues; }
    void SetDefaultWithValues(bool value) { FDefaultWithValues = value; }
    const std::string& GetDefaultObject() const { return FDefaultObject; }
    void SetDefaultObject(const std::string& value);
    const std::string& GetRuleObject() const { return FRuleObject; }
    void SetRuleObject(const std::string& value);
    bool GetIsPrimaryKey() const { return FIsPrimaryKey; }
    void SetIsPrimaryKey(bool value);
    bool GetIsUnique() const { return FIsUnique; }
    void SetIsUnique(bool value);
    bool GetIsXMLDocument() const { return FIsXMLDocument; }
    void SetIsXMLDocument(bool value);
    const std::string& GetXMLSchemaColl() const { return FXMLSchemaColl; }
    void SetXMLSchemaColl(const std::string& value);

    // Key flags as found by the catalog or the indexes: stored without recording a change.
    void StoreKeyFlags(bool primaryKey, bool unique) { FIsPrimaryKey = primaryKey; FIsUnique = unique; }

    // ---- state read from the catalog ----
    int ColumnId = 0;
    std::string SystemTypeName;
    TMSFieldType SystemType = msftUserDefined;
    bool IsComputed = false;
    bool IsAnsiPadded = false;
    std::int64_t Offset = 0;
    std::int64_t ByteLength = 0;
    std::string ReadDefaultConstrName;  // the DEFAULT constraint as read (dropped by name)
    bool HadBoundDefault = false;
    bool HadBoundRule = false;
    std::uint16_t Aspects = 0;
    bool HasAspect(TMSFieldAspect aspect) const { return (Aspects >> aspect) & 1u; }

    // ---- object operations ----
    void Assign(const TMetaPersistent& source) override;
    // Reads the column again when it is dropped before its details were ever read, so that its
    // drop script knows its default constraint and bindings.
    void BeforeDestruction() override;
    std::string GetCreateSQL() override;
    void Save() override;
    void SetComment(const std::string& text) override;
    void LoadFromRow(TDataSet& row) override;
    std::string GetDropSQL(const std::string& name) override;
    bool HasDependencies() const override { return false; }
    std::string GetExtPropLevels(const std::string& name) override;
    std::string GetAlterSQL(const std::string& name) override;
    std::string GetRenameSQL(const std::string& oldName) override;
    std::string GetPostCreateSQL() override;

    // The column's text inside CREATE TABLE (what the migration writes for every column).
    std::string GetColumnDefinition(bool inlineKeyConstraint);
    std::string BuildColumnDefinition(bool inCreateTable, bool allowNotNull, bool inlineKeyConstraint);
    std::string GetTypeText(bool brackets) const;
    std::string GetAlterColumnSQL(const std::string& name) const;
    std::string GetAddKeySQL(const std::string& name, bool primary) const;
    bool HasSystemDefaultName() const;
    // Places one 4000-character chunk of a computed column's text (older catalogs).
    void SetFormulaPart(const std::string& text, int order);

    TMSFields* GetFields() const;
    bool DetailLoaded() const { return FDetailLoaded; }

private:
    void Mark(TMSFieldAspect aspect);
    bool HasDefault() const { return !FDefaultValue.empty() && FDefaultValue != MsNoDefault; }
    // Drop and create texts of the indexes that hold this column (for a changed column).
    void CollectIndexScripts(std::string& drop, std::string& create);

    TMSFieldType FFieldType = msftBigInt;   // value 0, as after construction
    std::string FUserType;
    int FSize = 0;
    int FPrecision = 0;
    std::string FCollation;
    bool FIsNotNull = false;
    bool FIsIdentity = false;
    std::int64_t FIdentitySeed = 0;
    std::int64_t FIdentityInc = 0;
    bool FNotForRepl = false;
    bool FIsRowGuidCol = false;
    std::string FFormula;
    bool FPersisted = false;
    std::string FDefaultValue;
    std::string FDefaultConstrName;
    bool FDefaultWithValues = true;
    std::string FDefaultObject;
    std::string FRuleObject;
    bool FIsPrimaryKey = false;
    bool FIsUnique = false;
    bool FIsXMLDocument = false;
    std::string FXMLSchemaColl;
    bool FDetailLoaded = false;
};

class TMSFields : public TMSTableSubCollection {
public:
    explicit TMSFields(TMetaPersistent* owner)
        : TMSTableSubCollection(owner, TMetaItemClass::Of<TMSField>()) {}

    TMSField* GetItem(int index) const { return static_cast<TMSField*>(TMSTableSubCollection::GetItem(index)); }
    TMSField* Add() { return static_cast<TMSField*>(AddSubItem()); }
    TMSField* FindByName(const std::string& name) const;
    // The base load, then (unless a parent-wide load reads them) the key flags of the columns.
    void LoadItems() override;
    void LoadRow(TDataSet& row, bool namesOnly) override;
    std::string GetCatalogSQL(const std::string& name, const std::string& owner) override;
    // The column with this column id; none when not loaded.
    TMSField* FindById(int columnId) const;

    // Whether the all-objects form of the catalog query is in force.
    bool UsesAllObjectsForm() const;
};

// Parent kinds of a column collection.
enum TMsFieldParentKind { mfpTable, mfpView, mfpFunction };

// The column query of one parent (allObjects false) or of all parents of that kind.
std::string MsColumnsSQL(int version, TMsFieldParentKind kind, bool allObjects, const std::string& parentName,
                         const std::string& parentOwner, const std::string& columnName);
// The single-column key query (columnId > 0) or the one for all columns of the parent.
std::string MsColumnKeysSQL(int version, const std::string& parentName, const std::string& parentOwner,
                            int columnId);

} // namespace orvex
