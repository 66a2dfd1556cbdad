#pragma once
// The catalog objects of one MySQL database: tables with their columns, keys, foreign keys,
// options and triggers; loadable functions; stored procedures and functions; views; events.
// Each reads itself from the server, renders its DDL, turns pending changes into a script run
// by Save, and records the statements (kind 11) that undo a replacement when Save fails.
#include "metadata/MetaItems.h"
#include "metadata/mysql/MyDependencies.h"
#include "metadata/mysql/MyTexts.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace orvex {

class TMyDatabase;
class TMyQuery;
class TMyTable;

// A save ran its script on the server: Revert then runs the pending undo statements.
inline constexpr std::uint8_t osChangeApplied = 2;

// The object's MySQL database, if it has one.
TMyDatabase* MyDatabaseOf(const TMetaNamedItem* item);
// The pending undo statements (kind 11), each followed by CR LF.
std::string GetUndoScript(const TModifyList& changes);
void DeleteUndoEntries(TModifyList& changes);
// Records a change with its own text unless the object is loading.
void AddTextModification(TMetaObject& object, TModifyKind kind, const std::string& text);
// Save and Revert of the objects that keep undo statements: the script runs through the
// database's ExecuteScript (its failure keeps every pending change); Revert runs the undo
// statements of a failed save and swallows their errors.
void RunMyChangeScript(TMetaObject& object, TMyDatabase* database);
void RunMyRevertScript(TMetaObject& object, TMyDatabase* database, const std::string& script);

// ---------------------------------------------------------------------------------------------
// Catalog object base

// The session settings a stored object was created under, as the server keeps them with it: its
// text means what it meant only under them.
struct TMyCreationContext {
    bool HasSqlMode = false;  // views keep none
    std::string SqlMode;
    std::string CharacterSetClient;
    std::string CollationConnection;
    std::string TimeZone;  // events only
    bool Known() const { return HasSqlMode || !CharacterSetClient.empty(); }
};

// The statement run under the context's settings, the session's own ones restored after it.
std::string InCreationContext(const TMyCreationContext& context, const std::string& statement);
// The statements run under a non-UTF-8 character_set_client in that character set's bytes; a text
// it cannot hold stops the named object (EMySQLUncarried; without a name, the statement's first
// line names it).
std::string InClientCharsets(const std::string& script, const std::string& objectName);
// Bytes the server keeps as the client sent them (a routine's body) in UTF-8.
std::string ClientTextToUtf8(const std::string& text, const std::string& charset);
// The statement that brings the session's settings back after a failed InCreationContext script.
std::string RestoreSessionContextSQL(const std::string& script);

class TMyMetaItem : public TMetaItem {
public:
    explicit TMyMetaItem(TMetaNamedItemCollection* collection) : TMetaItem(collection) {}

    std::string CreateDefinition;
    TMyCreationContext CreationContext;
    // The CREATE statement alone; GetCreateSQL runs it under the object's creation context.
    virtual std::string GetCreateStatement() { return {}; }
    std::string GetCreateSQL() override { return InCreationContext(CreationContext, GetCreateStatement()); }
    const std::string& GetDefiner() const { return FDefiner; }
    void SetDefiner(const std::string& text);
    void SetDefinerRaw(const std::string& text) { FDefiner = text; }

    virtual void SetCreateDefinition(const std::string& text) { CreateDefinition = text; }
    virtual void LoadCreateDefinition() {}
    virtual std::string GetDropIfExistsSQL(const std::string& name) { (void)name; return {}; }
    virtual std::string GetDropSQL(const std::string& name) { (void)name; return {}; }
    // The objects that use this one, and those it uses.
    virtual void GetDependencies(TMyDepList* usedBy, TMyDepList* uses, bool reload)
    {
        (void)usedBy, (void)uses, (void)reload;
    }
    virtual std::string GetRevertScript() { return GetUndoScript(GetModifyList()); }

    TMyDatabase* GetMyDatabase() const { return MyDatabaseOf(this); }
    void Save() override;
    void Revert() override;
    void SetComment(const std::string& text) override;
    void Assign(const TMetaPersistent& source) override;
    std::string GetDropText(const std::string& name) override { return GetDropSQL(name); }

protected:
    // The common first steps of a change script: undo entries deleted; a drop; a creation.
    // True when one of them answered the script.
    bool CommonChangeScript(std::string& script);
    std::string FDefiner;
};

class TMySubItem : public TMyMetaItem {
public:
    using TMyMetaItem::TMyMetaItem;
};

class TMyMetaItemsCollection : public TMetaItemsCollection {
public:
    using TMetaItemsCollection::TMetaItemsCollection;
    virtual std::uint8_t GetObjectKind() const { return kMyObjUnplaced; }
    TMyDatabase* GetMyDatabase() const;
    TMyMetaItem* GetItem(int index) const { return static_cast<TMyMetaItem*>(TMetaItemsCollection::GetItem(index)); }
    TMyMetaItem* FindByName(const std::string& name) const
    {
        return static_cast<TMyMetaItem*>(TMetaItemsCollection::FindByName(name));
    }
};

using TMySubItems = TMyMetaItemsCollection;

// Appends every object of the collection whose definition refers to `name` (of kind refKind).
void FindReferencingObjects(TMyDepList& result, TMyMetaItemsCollection& collection, TMyDatabase& database,
                            std::uint8_t itemKind, std::uint8_t ownKind, const std::string& name,
                            std::uint8_t refKind);
// The collector over one object of this model.
void CollectDependencies(TMyDepList* target, TMetaObject& object, TMyDatabase& database, std::uint8_t excludedType);

// A database-wide list of names (triggers).
class TMyList;
class TMyListItem : public TMetaNamedItem {
    ORVEX_PERSISTENT(TMyListItem, TMetaNamedItem)
    explicit TMyListItem(TMetaNamedItemCollection* collection) : TMetaNamedItem(collection) {}
    TMyDatabase* GetDatabase() const;
    std::string TableName;
    std::string Comment;
    bool System = false;
    virtual TMetaObject* GetObject() { return nullptr; }
    void Assign(const TMetaPersistent& source) override;
};

class TMyList : public TRefreshableMetaCollection {
public:
    TMyList(TMyDatabase* database, TMetaItemClass itemClass = TMetaItemClass::Of<TMyListItem>());
    TMyDatabase* GetDatabase() const { return FDatabase; }
    TMetaPersistent* GetOwner() const override;
    virtual std::string GetListSQL() { return {}; }
    virtual void LoadListRow(TMyQuery& row);
    void LoadItems() override { Read(); }
    void LoadNames() override { Read(); }
    // The object of the first entry with that name (and table, when given).
    TMetaObject* Find(const std::string& name, const std::string& tableName, bool caseSensitive);
    TMyListItem* GetItem(int index) const { return static_cast<TMyListItem*>(TRefreshableMetaCollection::GetItem(index)); }
    void Assign(const TMyList& source);

private:
    void Read();
    TMyDatabase* FDatabase;
};

// ---------------------------------------------------------------------------------------------
// Columns

ORVEX_ENUM(TMyFieldFlag, myffAutoIncrement, myffBinary, myffNotNull, myffUnsigned, myffZeroFill, myffPriKey,
           myffUnique, myffASCII, myffUnicode);
using TMyFieldFlags = std::uint16_t;
constexpr TMyFieldFlags FlagOf(TMyFieldFlag flag) { return static_cast<TMyFieldFlags>(1u << flag); }

// The default value that means "no default".
inline const std::string kMyNoDefault(1, '\0');

class TMyField : public TMetaField {
    ORVEX_PERSISTENT(TMyField, TMetaField)
    explicit TMyField(TMetaNamedItemCollection* collection) : TMetaField(collection) {}

    TMyFieldFlags GetFlags() const { return FFlags; }
    bool HasFlag(TMyFieldFlag flag) const { return (FFlags & FlagOf(flag)) != 0; }
    void SetFlags(TMyFieldFlags flags);
    TMyFieldType GetFieldType() const { return FFieldType; }
    void SetFieldType(TMyFieldType type);
    const std::string& GetDefaultValue() const { return FDefaultValue; }
    void SetDefaultValue(const std::string& value);
    const std::string& GetValues() const { return FValues; }
    void SetValues(const std::string& values);
    const std::string& GetCollation() const { return FCollation; }
    void SetCollation(const std::string& collation);
    void SetComment(const std::string& text) override;
    std::string GetPureValues() const;
    // The default is an expression written as it stands (current_timestamp(), (a + 1)).
    bool GetDefaultIsExpression() const { return FDefaultIsExpression; }
    void SetDefaultIsExpression(bool value);
    // ON UPDATE current_timestamp(n); empty for none.
    const std::string& GetOnUpdate() const { return FOnUpdate; }
    void SetOnUpdate(const std::string& value);
    // A generated column's expression (without its parentheses) and whether it is stored.
    const std::string& GetGenerated() const { return FGenerated; }
    bool GetGeneratedStored() const { return FGeneratedStored; }
    void SetGenerated(const std::string& expression, bool stored);
    // The column's CHECK condition (without its parentheses); empty for none.
    const std::string& GetCheck() const { return FCheck; }
    void SetCheck(const std::string& condition);
    // Left out of SELECT * (INVISIBLE).
    bool Invisible = false;
    // The type as written: the spatial kinds (POINT, POLYGON, ...) are kinds of GEOMETRY.
    std::string GetTypeWritten() const;

    std::string GetTypeName() const override { return FieldTypeText(FFieldType); }
    std::string GetTypeText() const override { return FTypeText; }
    // The type as the server names it (with its parenthesised part), for a type the model lacks.
    std::string ServerTypeName() const;
    bool IsAutoIncrement() const override { return HasFlag(myffAutoIncrement); }
    std::string GetCreateSQL() override;
    std::string GetChangeScript() override;
    void Save() override;
    void Load() override;
    void Assign(const TMetaPersistent& source) override;
    // One row of SHOW FULL COLUMNS.
    void ReadRow(TMyQuery& row);
    // The table or view that owns the column.
    TMetaItem* GetParentItem() const;

private:
    bool Allowed(TMyFieldFlag flag) const;
    TMyFieldFlags FFlags = 0;
    TMyFieldType FFieldType = myftInteger;
    std::string FDefaultValue = kMyNoDefault;
    std::string FValues;
    std::string FCollation;
    std::string FTypeText;
    bool FDefaultIsExpression = false;
    std::string FOnUpdate;
    std::string FGenerated;
    bool FGeneratedStored = false;
    std::string FCheck;
};

class TMyFields : public TMetaFields {
public:
    explicit TMyFields(TMetaPersistent* owner) : TMetaFields(owner, TMetaItemClass::Of<TMyField>()) {}
    TMyField* GetItem(int index) const { return static_cast<TMyField*>(TMetaFields::GetItem(index)); }
    TMyField* FindByName(const std::string& name) const { return static_cast<TMyField*>(TMetaFields::FindByName(name)); }
    bool IsCaseSensitive() const override { return false; }
    void LoadItems() override { Read(false); }
    void LoadNames() override { Read(true); }

private:
    void Read(bool namesOnly);
};

// ---------------------------------------------------------------------------------------------
// Keys

ORVEX_ENUM(TMyIndexCollation, icAscending, icNotSorted);

class TMyIndex;
class TMyIndexParts;

class TMyIndexPart {
public:
    explicit TMyIndexPart(TMyIndexParts* parts) : FParts(parts) {}
    const std::string& GetFieldName() const { return FFieldName; }
    void SetFieldName(const std::string& name);
    std::int64_t GetCardinality() const { return FCardinality; }
    void SetCardinality(std::int64_t value);
    int GetSubPart() const { return FSubPart; }
    void SetSubPart(int value);
    bool GetDescending() const { return FDescending; }
    void SetDescending(bool value);
    bool GetNotNull() const;
    std::uint8_t Modified = 0;  // 1 field name, 2 cardinality, 4 prefix length, 8 order
    void Assign(const TMyIndexPart& source);

private:
    bool Recording() const;
    TMyIndexParts* FParts;
    std::string FFieldName;
    std::int64_t FCardinality = 0;
    int FSubPart = 0;
    bool FDescending = false;
};

class TMyIndexParts {
public:
    explicit TMyIndexParts(TMyIndex* index) : FIndex(index) {}
    TMyIndex* GetOwner() const { return FIndex; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TMyIndexPart* GetItem(int index) const { return FItems.at(static_cast<std::size_t>(index)).get(); }
    TMyIndexPart* Add();
    void Clear() { FItems.clear(); }
    bool IsModified() const;
    void Assign(const TMyIndexParts& source);

private:
    TMyIndex* FIndex;
    std::vector<std::unique_ptr<TMyIndexPart>> FItems;
};

class TMyIndex : public TMetaIndex {
    ORVEX_PERSISTENT(TMyIndex, TMetaIndex)
    explicit TMyIndex(TMetaNamedItemCollection* collection) : TMetaIndex(collection), FParts(this) {}
    TMyIndexCollation Collation = icAscending;
    TMyIndexParts& Parts() { return FParts; }
    const TMyIndexParts& Parts() const { return FParts; }
    void SetParts(const TMyIndexParts& parts);
    bool GetFullText() const { return FFullText; }
    void SetFullText(bool value);
    bool GetSpatial() const { return FSpatial; }
    void SetSpatial(bool value);
    bool IsPrimary() const;

    std::string GetCreateSQL() override;
    std::string GetColumnsText() const override { return GetPartsText(); }
    std::string GetPartsText() const;
    bool GetModified() const override;
    void ClearModifications(bool keep) override;
    std::string GetAddClause() const;
    std::string GetDropClause(const std::string& name) const;
    bool AllPartsNotNull();
    std::string GetChangeScript() override;
    void Save() override;
    void Load() override;
    void Assign(const TMetaPersistent& source) override;
    void ReadRow(TMyQuery& row);
    TMyTable* GetTable() const;

private:
    TMyIndexParts FParts;
    bool FFullText = false;
    bool FSpatial = false;
};

class TMyIndices : public TMetaIndices {
public:
    explicit TMyIndices(TMetaPersistent* owner) : TMetaIndices(owner, TMetaItemClass::Of<TMyIndex>()) {}
    TMyIndex* GetItem(int index) const { return static_cast<TMyIndex*>(TMetaIndices::GetItem(index)); }
    TMyIndex* FindByName(const std::string& name) const { return static_cast<TMyIndex*>(TMetaIndices::FindByName(name)); }
    bool IsCaseSensitive() const override { return false; }
    void LoadItems() override { Read(false); }
    void LoadNames() override { Read(true); }
    // The key that received the last catalog row.
    std::string LastKeyName;

private:
    void Read(bool namesOnly);
};

// ---------------------------------------------------------------------------------------------
// Foreign keys

class TMyForeignKey : public TMetaForeignKey {
public:
    explicit TMyForeignKey(TMetaNamedItemCollection* collection) : TMetaForeignKey(collection) {}
    const std::string& GetReferencedDatabase() const { return FReferencedDatabase; }
    void SetReferencedDatabase(const std::string& name);
    std::uint8_t GetOnDelete() const { return FOnDelete; }
    std::uint8_t GetOnUpdate() const { return FOnUpdate; }
    void SetOnDelete(std::uint8_t action);
    void SetOnUpdate(std::uint8_t action);
    void SetName(const std::string& name) override;
    void SetKeyColumns(const TStringList& list) override;
    void SetReferencedColumns(const TStringList& list) override;
    void SetReferencedTable(const std::string& text) override;

    std::string GetCreateSQL() override;
    std::string GetDropSQL(const std::string& name);
    std::string GetDropText(const std::string& name) override { return GetDropSQL(name); }
    std::string GetChangeScript() override;
    void Save() override;
    void Revert() override;
    std::string GetRevertScript() { return GetUndoScript(GetModifyList()); }
    void Assign(const TMetaPersistent& source) override;
    TMyTable* GetTable() const;

    // Loaders fill the key without recording changes.
    TStringList& KeyColumnsRef() { return FKeyColumns; }
    TStringList& ReferencedColumnsRef() { return FReferencedColumns; }
    void SetReferencedTableRaw(const std::string& table) { FReferencedTable = table; }

private:
    void RecordDefinition();
    std::string FReferencedDatabase;
    std::uint8_t FOnDelete = 0;
    std::uint8_t FOnUpdate = 0;
};

class TMyForeignKeys : public TMetaForeignKeys {
public:
    explicit TMyForeignKeys(TMetaPersistent* owner) : TMetaForeignKeys(owner, TMetaItemClass::Of<TMyForeignKey>()) {}
    TMyForeignKey* GetItem(int index) const { return static_cast<TMyForeignKey*>(TMetaForeignKeys::GetItem(index)); }
    TMyForeignKey* Add() { return static_cast<TMyForeignKey*>(TMetaForeignKeys::Add()); }
    TMyForeignKey* FindByName(const std::string& name) const
    {
        return static_cast<TMyForeignKey*>(TMetaForeignKeys::FindByName(name));
    }
    void LoadItems() override { Read(); }
    void LoadNames() override { Read(); }
    // The keys of a SHOW CREATE TABLE text, and of an InnoDB table comment (old servers).
    void ParseCreateText(const std::string& text);
    void ParseComment(const std::string& comment);

private:
    void Read();
};

// ---------------------------------------------------------------------------------------------
// Triggers

class TMyTrigger : public TMySubItem {
public:
    explicit TMyTrigger(TMetaNamedItemCollection* collection) : TMySubItem(collection) {}
    const std::string& GetActionStatement() const { return FActionStatement; }
    std::uint8_t GetTriggerEvent() const { return FTriggerEvent; }
    std::uint8_t GetTriggerTiming() const { return FTriggerTiming; }
    void SetActionStatement(const std::string& text);
    void SetTriggerEvent(std::uint8_t value);
    void SetTriggerTiming(std::uint8_t value);
    void SetName(const std::string& name) override;

    std::string GetCreateStatement() override;
    std::string GetDropSQL(const std::string& name) override;
    std::string GetChangeScript() override;
    void Load() override;
    void GetDependencies(TMyDepList* usedBy, TMyDepList* uses, bool reload) override;
    void Assign(const TMetaPersistent& source) override;
    TMyTable* GetTable() const;
    // Fields from a catalog row without change records.
    void SetFields(std::uint8_t event, std::uint8_t timing, const std::string& statement);
    // The CREATE statement as the server keeps it (its author's text), into CreateDefinition.
    void ReadOriginalStatement();

private:
    void RecordDefinition();
    std::string FReadTable;
    std::string FReadName;
    std::string FActionStatement;
    std::uint8_t FTriggerEvent = 0;
    std::uint8_t FTriggerTiming = 0;
};

class TMyTriggers : public TMyMetaItemsCollection {
public:
    explicit TMyTriggers(TMetaPersistent* owner) : TMyMetaItemsCollection(owner, TMetaItemClass::Of<TMyTrigger>()) {}
    std::uint8_t GetObjectKind() const override { return kMyObjTrigger; }
    TMyTrigger* GetItem(int index) const { return static_cast<TMyTrigger*>(TMyMetaItemsCollection::GetItem(index)); }
    TMyTrigger* Add() { return static_cast<TMyTrigger*>(TMyMetaItemsCollection::Add()); }
    TMyTrigger* FindByName(const std::string& name) const
    {
        return static_cast<TMyTrigger*>(TMyMetaItemsCollection::FindByName(name));
    }
    void LoadItems() override { Read(false); }
    void LoadNames() override { Read(true); }

private:
    void Read(bool namesOnly);
};

class TMyTriggerItem : public TMyListItem {
public:
    using TMyListItem::TMyListItem;
    TMetaObject* GetObject() override;
};

class TMyTriggerList : public TMyList {
public:
    explicit TMyTriggerList(TMyDatabase* database) : TMyList(database, TMetaItemClass::Of<TMyTriggerItem>()) {}
    std::string GetListSQL() override;
    void LoadListRow(TMyQuery& row) override;
};

// ---------------------------------------------------------------------------------------------
// Tables

class TMyTableOptions : public TPersistent {
    ORVEX_PERSISTENT(TMyTableOptions, TPersistent)
    explicit TMyTableOptions(TMyTable* table = nullptr) : FTable(table) {}
    std::int64_t AutoIncrement() const { return FAutoIncrement; }
    std::int64_t AvgRowLength() const { return FAvgRowLength; }
    bool CheckSum() const { return FCheckSum; }
    bool DelayKeyWrite() const { return FDelayKeyWrite; }
    std::int64_t MaxRows() const { return FMaxRows; }
    std::int64_t MinRows() const { return FMinRows; }
    bool PackKeys() const { return FPackKeys; }
    const std::string& Password() const { return FPassword; }
    TMyRowFormat RowFormat() const { return FRowFormat; }
    const std::string& Collation() const { return FCollation; }
    const std::string& Union() const { return FUnion; }
    TMyTable* Table() const { return FTable; }
    void SetAutoIncrement(std::int64_t v);
    void SetAvgRowLength(std::int64_t v);
    void SetCheckSum(bool v);
    void SetDelayKeyWrite(bool v);
    void SetMaxRows(std::int64_t v);
    void SetMinRows(std::int64_t v);
    void SetPackKeys(bool v);
    void SetPassword(const std::string& v);
    void SetRowFormat(TMyRowFormat v);
    void SetCollation(const std::string& v);
    void SetUnion(const std::string& v);

    std::string GetFullOptionsText() const;
    std::string GetChangedOptionsText() const;
    bool IsModified() const { return Modified != 0; }
    void Assign(const TMyTableOptions& source);
    std::uint16_t Modified = 0;

private:
    void Touch(std::uint16_t bit);
    TMyTable* FTable;
    std::int64_t FAutoIncrement = 0;
    std::int64_t FAvgRowLength = 0;
    bool FCheckSum = false;
    bool FDelayKeyWrite = false;
    std::int64_t FMaxRows = 0;
    std::int64_t FMinRows = 0;
    bool FPackKeys = false;
    std::string FPassword;
    TMyRowFormat FRowFormat = myrfDefault;
    std::string FCollation;
    std::string FUnion;
};

// One table-option clause (codes 0..11) for the database's server; nothing for a default
// value while the table is being created, and nothing without a database.
std::string TableOptionText(const TMyTableOptions& options, int code, const TMyDatabase* database);
// The same clause without the version and creation conditions.
std::string TableOptionClause(const TMyTableOptions& options, int code);

class TMyTable : public TMetaTable {
    ORVEX_PERSISTENT(TMyTable, TMetaTable)
    explicit TMyTable(TMetaNamedItemCollection* collection);
    ~TMyTable() override;

    TMyFields* Fields() const { return static_cast<TMyFields*>(GetFields()); }
    TMyIndices* Indices() const { return static_cast<TMyIndices*>(GetIndices()); }
    TMyForeignKeys* ForeignKeys() const { return FForeignKeys.get(); }
    TMyTriggers* Triggers() const { return FTriggers.get(); }
    TMyTableOptions& Options() { return FOptions; }
    const TMyTableOptions& Options() const { return FOptions; }
    void SetFieldsFrom(const TMyFields& fields);
    void SetIndicesFrom(const TMyIndices& indices);
    void SetForeignKeysFrom(const TMyForeignKeys& keys);
    void SetTriggersFrom(const TMyTriggers& triggers);
    void SetOptions(const TMyTableOptions& options);
    TMyTableType GetTableType() const { return FTableType; }
    void SetTableType(TMyTableType type);
    bool Temporary = false;
    void SetComment(const std::string& text) override;
    void SetName(const std::string& name) override;
    // The table's CHECK constraints: name and condition (without its parentheses).
    struct TCheck {
        std::string Name;
        std::string Condition;
        bool operator==(const TCheck&) const = default;
    };
    std::vector<TCheck> Checks;
    // What the server's CREATE TABLE text holds that this model cannot write back; a copy of
    // the table is refused while it is not empty.
    std::vector<std::string> Uncarried;
    // Table options of the server's CREATE TABLE text that the option model has no field for
    // (AVG_ROW_LENGTH=100, STATS_PERSISTENT=1, KEY_BLOCK_SIZE=8, PAGE_CHECKSUM=1), written back
    // as they stand; and the engine's name when the engine list has none for it.
    std::vector<std::string> ExtraOptions;
    std::string EngineName;
    // A sequence (SEQUENCE=1), and the options of its CREATE SEQUENCE text after its name.
    bool Sequence = false;
    std::string SequenceOptions;
    // Key options after a key's column list (USING BTREE, COMMENT 'x', IGNORED), by key name, as
    // the server shows them; written back with the key.
    std::map<std::string, std::string> KeyOptions;
    // Reads generation expressions, CHECK constraints and expression defaults from the
    // server's CREATE TABLE text into the columns and Checks, and lists in Uncarried what
    // the model does not hold.
    void ReadCreateText(const std::string& text);
    // The server's SHOW CREATE TABLE text, empty when it has none.
    std::string ShowCreateTable() const;

    // Status the server reports.
    std::uint64_t RowCount = 0;
    std::uint64_t DataLength = 0;
    std::uint64_t MaxDataLength = 0;
    std::uint64_t IndexLength = 0;
    std::uint64_t DataFree = 0;
    std::string EngineVersion;
    std::uint64_t NextAutoIncrement = 0;
    std::string LiveChecksum;
    std::string CreateTime, UpdateTime, CheckTime;
    std::string CreateTableText;

    std::string GetCreateSQL() override;
    std::string GetChangeScript() override;
    void Load() override;
    void Save() override;
    bool GetModified() const override;
    void ClearModifications(bool keep) override;
    void Assign(const TMetaPersistent& source) override;
    std::string GetFieldList() const;
    void AddCopyRowsFrom(TMetaTable* source);
    void RefreshCreateText();
    // The server's CREATE SEQUENCE text as the shown text, and its options.
    void ReadSequenceText();
    // One row of SHOW TABLE STATUS (or SHOW TABLES on old servers).
    void ReadRow(TMyQuery& row);
    TMyDatabase* GetMyDatabase() const { return MyDatabaseOf(this); }

protected:
    std::unique_ptr<TMetaFields> CreateFields() override;
    std::unique_ptr<TMetaIndices> CreateIndices() override;

private:
    std::string AlterText(bool anyChange);
    std::string CreateText();
    std::unique_ptr<TMyForeignKeys> FForeignKeys;
    std::unique_ptr<TMyTriggers> FTriggers;
    TMyTableOptions FOptions;
    TMyTableType FTableType = myttMyISAM;
};

class TMyTables : public TMetaTables {
public:
    explicit TMyTables(TMetaPersistent* owner) : TMetaTables(owner, TMetaItemClass::Of<TMyTable>()) {}
    TMyTable* GetItem(int index) const { return static_cast<TMyTable*>(TMetaTables::GetItem(index)); }
    TMyTable* Add() { return static_cast<TMyTable*>(TMetaTables::Add()); }
    TMyTable* FindByName(const std::string& name) const { return static_cast<TMyTable*>(TMetaTables::FindByName(name)); }
    bool IsCaseSensitive() const override;
    void LoadItems() override { Read(false); }
    void LoadNames() override { Read(true); }
    bool LowerCaseNames = false;
    bool NamesMode = false;

private:
    void Read(bool namesOnly);
};

// ---------------------------------------------------------------------------------------------
// Loadable functions

ORVEX_ENUM(TMyUDFResType, myrtString, myrtReal, myrtInteger);

class TMyUDF : public TMetaUDF {
    ORVEX_PERSISTENT(TMyUDF, TMetaUDF)
    explicit TMyUDF(TMetaNamedItemCollection* collection) : TMetaUDF(collection) {}
    bool GetAggregate() const { return FAggregate; }
    void SetAggregate(bool value);
    TMyUDFResType GetReturns() const { return FReturns; }
    void SetReturns(TMyUDFResType value);
    void SetLib(const std::string& library);
    void SetName(const std::string& name) override;
    std::string RefreshedDDL;

    std::string GetCreateSQL() override;
    std::string GetDropSQL(const std::string& name);
    std::string GetDropText(const std::string& name) override { return GetDropSQL(name); }
    std::string GetRevertScript() { return GetUndoScript(GetModifyList()); }
    std::string GetChangeScript() override;
    void Save() override;
    void Revert() override;
    void Load() override;
    void Assign(const TMetaPersistent& source) override;
    void ReadRow(TMyQuery& row);

private:
    void RecordDefinition();
    bool FAggregate = false;
    TMyUDFResType FReturns = myrtString;
};

class TMyUDFs : public TMetaUDFs {
public:
    explicit TMyUDFs(TMetaPersistent* owner) : TMetaUDFs(owner, TMetaItemClass::Of<TMyUDF>()) {}
    TMyUDF* GetItem(int index) const { return static_cast<TMyUDF*>(TMetaUDFs::GetItem(index)); }
    TMyUDF* Add() { return static_cast<TMyUDF*>(TMetaUDFs::Add()); }
    void LoadItems() override { Read(false); }
    void LoadNames() override { Read(true); }

private:
    void Read(bool namesOnly);
};

// ---------------------------------------------------------------------------------------------
// Stored procedures and functions

ORVEX_ENUM(TMyParamType, myptIn, myptOut, myptInOut);
ORVEX_ENUM(TMyProcLanguage, myplSQL);
ORVEX_ENUM(TMyProcSQLSecurity, mypssUnknown, mypssDefiner, mypssInvoker);

class TMyParameter : public TMetaObject {
    ORVEX_PERSISTENT(TMyParameter, TMetaObject)
    explicit TMyParameter(TMetaNamedItemCollection* collection) : TMetaObject(collection) {}
    std::string Name;
    TMyParamType ParamType = myptIn;
    TMyFieldType DataType = myftUnknown;
    std::int32_t DataSize = 0;
    std::int32_t DataPrec = 0;
    std::string DataEnum;
    std::string GetName() const override { return Name; }
    // The parameter's type text.
    std::string GetCreateSQL() override;
    void Assign(const TMetaPersistent& source) override;
    TMyDatabase* GetMyDatabase() const;
};

class TMyParameters : public TMetaCollection {
public:
    explicit TMyParameters(TMetaPersistent* owner) : TMetaCollection(owner, TMetaItemClass::Of<TMyParameter>()) {}
    TMyParameter* GetItem(int index) const { return static_cast<TMyParameter*>(TMetaCollection::GetItem(index)); }
    TMyParameter* Add() { return static_cast<TMyParameter*>(TMetaCollection::Add()); }
    std::string ParametersText() const;
    bool SameAs(const TMyParameters& other) const;
};

class TMyStoredObject : public TMyMetaItem {
    ORVEX_PERSISTENT(TMyStoredObject, TMyMetaItem)
    explicit TMyStoredObject(TMetaNamedItemCollection* collection);
    ~TMyStoredObject() override;
    TMyProcLanguage GetLanguage() const { return FLanguage; }
    bool GetDeterministic() const { return FDeterministic; }
    // CONTAINS SQL, NO SQL, READS SQL DATA or MODIFIES SQL DATA; empty when not known.
    const std::string& GetSQLDataAccess() const { return FSQLDataAccess; }
    void SetSQLDataAccess(const std::string& value);
    TMyProcSQLSecurity GetSQLSecurity() const { return FSQLSecurity; }
    // An aggregate function (CREATE AGGREGATE FUNCTION, its body fetching the group's rows).
    bool Aggregate = false;
    TMyParameters& Parameters() { return *FParameters; }
    const std::string& GetParametersAsStr() const { return FParametersAsStr; }
    const std::string& GetBody() const { return FBody; }
    void SetLanguage(TMyProcLanguage value);
    void SetDeterministic(bool value);
    void SetSQLSecurity(TMyProcSQLSecurity value);
    void SetParameters(const TMyParameters& parameters);
    void SetParametersAsStr(const std::string& text);
    void SetBody(const std::string& text);
    bool IsGetDefinitionAccessDenied() const { return IsLoaded() && FBody.empty(); }

    std::string GetCreateStatement() override;
    std::string GetDropSQL(const std::string& name) override;
    std::string GetDropIfExistsSQL(const std::string& name) override;
    std::string GetChangeScript() override;
    void Load() override;
    void LoadCreateDefinition() override;
    bool GetModified() const override;
    void ClearModifications(bool keep) override;
    void Assign(const TMetaPersistent& source) override;
    // One row of the routine catalog query.
    void ReadRow(TMyQuery& row);
    virtual bool IsFunction() const = 0;
    // Bounds of the random suffix of temporary names (tests fix it).
    static std::function<int()> RandomSuffix;

protected:
    std::string Keyword() const { return IsFunction() ? "FUNCTION" : "PROCEDURE"; }
    virtual std::string OptionsPrefix() const { return {}; }
    void RecordDefinition();
    std::unique_ptr<TMyParameters> FParameters;
    TMyProcLanguage FLanguage = myplSQL;
    bool FDeterministic = false;
    std::string FSQLDataAccess;
    TMyProcSQLSecurity FSQLSecurity = mypssUnknown;
    std::string FBody;
    std::string FParametersAsStr;
};

class TMyProcedure : public TMyStoredObject {
public:
    using TMyStoredObject::TMyStoredObject;
    bool IsFunction() const override { return false; }
    void GetDependencies(TMyDepList* usedBy, TMyDepList* uses, bool reload) override;
};

class TMyFunction : public TMyStoredObject {
    ORVEX_PERSISTENT(TMyFunction, TMyStoredObject)
    using TMyStoredObject::TMyStoredObject;
    bool IsFunction() const override { return true; }
    const std::string& GetReturns() const { return FReturns; }
    void SetReturns(const std::string& text);
    void GetDependencies(TMyDepList* usedBy, TMyDepList* uses, bool reload) override;
    void Assign(const TMetaPersistent& source) override;
    void SetReturnsRaw(const std::string& text) { FReturns = text; }

protected:
    std::string OptionsPrefix() const override;

private:
    std::string FReturns;
};

class TMyStoredObjects : public TMyMetaItemsCollection {
public:
    using TMyMetaItemsCollection::TMyMetaItemsCollection;
    TMyStoredObject* GetItem(int index) const
    {
        return static_cast<TMyStoredObject*>(TMyMetaItemsCollection::GetItem(index));
    }
    TMyStoredObject* FindByName(const std::string& name) const
    {
        return static_cast<TMyStoredObject*>(TMyMetaItemsCollection::FindByName(name));
    }
    void LoadItems() override { Read(false); }
    void LoadNames() override { Read(true); }
    bool IsFunctions() const { return GetObjectKind() == kMyObjFunction; }

private:
    void Read(bool namesOnly);
};

class TMyProcedures : public TMyStoredObjects {
public:
    explicit TMyProcedures(TMetaPersistent* owner) : TMyStoredObjects(owner, TMetaItemClass::Of<TMyProcedure>()) {}
    std::uint8_t GetObjectKind() const override { return kMyObjProcedure; }
};

class TMyFunctions : public TMyStoredObjects {
public:
    explicit TMyFunctions(TMetaPersistent* owner) : TMyStoredObjects(owner, TMetaItemClass::Of<TMyFunction>()) {}
    std::uint8_t GetObjectKind() const override { return kMyObjFunction; }
};

// The routine catalog statement (mysql.proc, or information_schema when that is refused).
std::string MyRoutineQuery(const TMyDatabase& database, bool function, bool fromInformationSchema,
                           const std::string& name);

// ---------------------------------------------------------------------------------------------
// Views

class TMyView : public TMyMetaItem {
public:
    explicit TMyView(TMetaNamedItemCollection* collection);
    ~TMyView() override;
    const std::string& GetViewText() const { return FViewText; }
    // Records a definition change (kind 10) when the text differs.
    void SetViewText(const std::string& text);
    TMyFields* Fields() const { return FFields.get(); }
    void SetName(const std::string& name) override;

    std::string GetCreateStatement() override;
    std::string GetDropSQL(const std::string& name) override;
    std::string GetDropIfExistsSQL(const std::string& name) override;
    std::string GetChangeScript() override;
    void Load() override;
    void LoadCreateDefinition() override;
    void GetDependencies(TMyDepList* usedBy, TMyDepList* uses, bool reload) override;
    void Assign(const TMetaPersistent& source) override;

private:
    std::string FViewText;
    std::unique_ptr<TMyFields> FFields;
};

class TMyViews : public TMyMetaItemsCollection {
public:
    explicit TMyViews(TMetaPersistent* owner) : TMyMetaItemsCollection(owner, TMetaItemClass::Of<TMyView>()) {}
    std::uint8_t GetObjectKind() const override { return kMyObjView; }
    TMyView* GetItem(int index) const { return static_cast<TMyView*>(TMyMetaItemsCollection::GetItem(index)); }
    TMyView* FindByName(const std::string& name) const
    {
        return static_cast<TMyView*>(TMyMetaItemsCollection::FindByName(name));
    }
    void LoadItems() override { Read(false); }
    void LoadNames() override { Read(true); }

private:
    void Read(bool namesOnly);
};

// ---------------------------------------------------------------------------------------------
// Events

class TMyEvent : public TMyMetaItem {
public:
    explicit TMyEvent(TMetaNamedItemCollection* collection) : TMyMetaItem(collection) {}
    const std::string& GetEventBody() const { return FEventBody; }
    bool GetPreserve() const { return FPreserve; }
    bool GetEnabled() const { return FEnabled; }
    // DISABLE ON SLAVE: the event runs on the source server only.
    bool GetDisabledOnSlave() const { return FDisabledOnSlave; }
    void SetDisabledOnSlave(bool v);
    const std::string& GetIntervalValue() const { return FIntervalValue; }
    const std::string& GetExecuteAt() const { return FExecuteAt; }
    const std::string& GetStarts() const { return FStarts; }
    const std::string& GetEnds() const { return FEnds; }
    std::uint8_t GetIntervalField() const { return FIntervalField; }
    std::uint8_t GetEventType() const { return FEventType; }
    void SetEventBody(const std::string& v);
    void SetPreserve(bool v);
    void SetEnabled(bool v);
    void SetIntervalValue(const std::string& v);
    void SetExecuteAt(const std::string& v);
    void SetStarts(const std::string& v);
    void SetEnds(const std::string& v);
    void SetIntervalField(std::uint8_t v);
    void SetEventType(std::uint8_t v);
    void SetComment(const std::string& text) override;
    std::string LastExecuted;

    std::string GetCreateStatement() override;
    std::string GetDropSQL(const std::string& name) override;
    std::string GetDropIfExistsSQL(const std::string& name) override;
    std::string GetChangeScript() override;
    void Load() override;
    void Assign(const TMetaPersistent& source) override;
    void ReadRow(TMyQuery& row);
    std::string ClauseText(const std::string& renameTarget, bool renameOnly);

private:
    void Touch();
    std::string FEventBody;
    bool FPreserve = false;
    bool FEnabled = false;
    bool FDisabledOnSlave = false;
    std::string FIntervalValue;
    std::string FExecuteAt;
    std::string FStarts;
    std::string FEnds;
    std::uint8_t FIntervalField = 0;
    std::uint8_t FEventType = 0;
};

// The time value of a schedule as written in a statement.
std::string EventTimeValue(const std::string& value);

class TMyEvents : public TMyMetaItemsCollection {
public:
    explicit TMyEvents(TMetaPersistent* owner) : TMyMetaItemsCollection(owner, TMetaItemClass::Of<TMyEvent>()) {}
    TMyEvent* GetItem(int index) const { return static_cast<TMyEvent*>(TMyMetaItemsCollection::GetItem(index)); }
    TMyEvent* FindByName(const std::string& name) const
    {
        return static_cast<TMyEvent*>(TMyMetaItemsCollection::FindByName(name));
    }
    void LoadItems() override { Read(false); }
    void LoadNames() override { Read(true); }

private:
    void Read(bool namesOnly);
};

// ---------------------------------------------------------------------------------------------
// Packages

// A package or a package body (sql_mode ORACLE): its CREATE text as the server keeps it, written
// back as it stands under its own settings.
class TMyPackage : public TMyMetaItem {
public:
    using TMyMetaItem::TMyMetaItem;
    bool IsBody() const;
    std::string GetCreateStatement() override;
    std::string GetDropSQL(const std::string& name) override;
    std::string GetDropIfExistsSQL(const std::string& name) override;
    std::string GetChangeScript() override;
    void Load() override { LoadCreateDefinition(); }
    void LoadCreateDefinition() override;

private:
    std::string Keyword() const { return IsBody() ? "PACKAGE BODY" : "PACKAGE"; }
};

class TMyPackages : public TMyMetaItemsCollection {
public:
    TMyPackages(TMetaPersistent* owner, bool bodies)
        : TMyMetaItemsCollection(owner, TMetaItemClass::Of<TMyPackage>()), Bodies(bodies) {}
    const bool Bodies;
    void LoadItems() override { Read(false); }
    void LoadNames() override { Read(true); }

private:
    void Read(bool namesOnly);
};

// The event catalog statement (the names-only form or the full one, optionally for one name).
std::string MyEventQuery(const TMyDatabase& database, bool namesOnly, const std::string& name);

} // namespace orvex
