#pragma once
// Read-only catalog model of a source database. Source adapters derive from TCoreDatabase and
// fill its collections through one refresh provider per collection kind.
#include "framework/Classes.h"
#include "metadata/DataSet.h"
#include "metadata/FieldTypes.h"

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvex {

// Dialect of the server behind a database (one byte; 7 is never assigned).
enum TServerKind : std::uint8_t {
    skUnknown = 0,
    skMsSql = 1,
    skAccess = 2,
    skOracle = 3,
    skInterBase = 4,
    skMySql = 5,
    skPostgreSql = 6,
    skParadox = 8,
    skDb2 = 9,
    skFirebird = 10,
    skGenesis = 11,
    skInformix = 12,
};

// How a server tells names apart: byte for byte, blind to case, or blind to the case of A-Z only.
enum class TNameCase : std::uint8_t { Exact, Blind, AsciiBlind };

class TCoreDatabase;
class TCoreNamedItem;
class TCoreNamedItemCollection;
class TCoreFields;
class TCoreIndexes;
class TCoreForeignKeys;
class TCoreTable;
class TCoreView;

// Warning codes of the database's warning list.
enum : int {
    cwUnknownFieldType = 100, // a column's type could not be classified
    cwNoFields = 101,         // a full refresh left a table or view without columns
};

// Process-wide item id: answers the current value (first 1), then increments. Never reset.
std::int64_t NextCoreItemId();

// ---------------------------------------------------------------------------------------------
// Refresh providers: one stateless class per collection kind and adapter. Databases and items
// answer a pointer to a static instance (nullptr when they have none).
//
// Contract: `collection` has just been cleared; `owner` is nullptr for Tables and Views, the
// table or view otherwise. Append items with the collection's Add (so every item gets an id),
// set at least Name (and NameSpace for tables and views); unless namesOnly, set every detail
// that can be read and, for columns, FieldType, TypeName, Size, Precision, NotNull and
// DefaultValue, then call database.DeriveFieldType(owner, field) and record the type name with
// database.DataTypes().AddType(...).
class TRefreshCollectionProvider {
public:
    virtual ~TRefreshCollectionProvider() = default;
    virtual void Refresh(TCoreDatabase& database, TCoreNamedItem* owner, bool namesOnly,
                         TCoreNamedItemCollection& collection) const = 0;
};

// For a list an adapter cannot read: it stays empty.
class TEmptyRefreshProvider final : public TRefreshCollectionProvider {
public:
    void Refresh(TCoreDatabase&, TCoreNamedItem*, bool, TCoreNamedItemCollection&) const override {}
};

// The adapters' providers run one routine of the adapter, and do nothing when the database
// (or the owner, or the collection) is not of the adapter's classes.
//
// The tables or the views list of a database.
template <class Database>
class TListRefreshProvider final : public TRefreshCollectionProvider {
public:
    using TRoutine = void (*)(Database& database, TCoreNamedItemCollection& collection);
    explicit TListRefreshProvider(TRoutine routine) : FRoutine(routine) {}
    void Refresh(TCoreDatabase& database, TCoreNamedItem*, bool, TCoreNamedItemCollection& collection) const override
    {
        if (auto* db = dynamic_cast<Database*>(&database))
            FRoutine(*db, collection);
    }

private:
    TRoutine FRoutine;
};

// A sub-collection (fields, indexes, foreign keys) of a table or view.
template <class Database, class Owner, class Collection>
class TSubListRefreshProvider final : public TRefreshCollectionProvider {
public:
    using TRoutine = void (*)(Database& database, Owner& owner, bool namesOnly, Collection& collection);
    explicit TSubListRefreshProvider(TRoutine routine) : FRoutine(routine) {}
    void Refresh(TCoreDatabase& database, TCoreNamedItem* owner, bool namesOnly,
                 TCoreNamedItemCollection& collection) const override
    {
        auto* db = dynamic_cast<Database*>(&database);
        auto* item = dynamic_cast<Owner*>(owner);
        auto* items = dynamic_cast<Collection*>(&collection);
        if (db && item && items)
            FRoutine(*db, *item, namesOnly, *items);
    }

private:
    TRoutine FRoutine;
};

// One adapter's providers. Its database, tables and views answer GetRefreshProviderClass
// through ForDatabase, ForTable and ForView: the provider for the collection's class, nullptr
// for a collection they do not fill.
struct TRefreshProviderSet {
    const TRefreshCollectionProvider* Tables = nullptr;
    const TRefreshCollectionProvider* Views = nullptr;
    const TRefreshCollectionProvider* TableFields = nullptr;
    const TRefreshCollectionProvider* TableIndexes = nullptr;
    const TRefreshCollectionProvider* TableForeignKeys = nullptr;
    const TRefreshCollectionProvider* ViewFields = nullptr;

    const TRefreshCollectionProvider* ForDatabase(const TCoreNamedItemCollection& collection) const;
    const TRefreshCollectionProvider* ForTable(const TCoreNamedItemCollection& collection) const;
    const TRefreshCollectionProvider* ForView(const TCoreNamedItemCollection& collection) const;
};

// What the row-filter designer reads of a table or view.
class ICoreFieldsSource {
public:
    virtual TCoreFields& GetFields() = 0;
    virtual std::string GetQualifiedName(bool quote) const = 0;

protected:
    ~ICoreFieldsSource() = default;
};

// Forward iteration over a collection's items as Item pointers.
template <class Item, class Collection>
class TCoreItemIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Item*;
    using difference_type = std::ptrdiff_t;
    using pointer = Item**;
    using reference = Item*;
    TCoreItemIterator() = default;
    TCoreItemIterator(const Collection* c, int i) : FCollection(c), FIndex(i) {}
    Item* operator*() const { return static_cast<Item*>(&FCollection->ItemAt(FIndex)); }
    Item* operator->() const { return **this; }
    TCoreItemIterator& operator++() { ++FIndex; return *this; }
    TCoreItemIterator operator++(int) { TCoreItemIterator t = *this; ++FIndex; return t; }
    bool operator==(const TCoreItemIterator& o) const { return FIndex == o.FIndex; }

private:
    const Collection* FCollection = nullptr;
    int FIndex = 0;
};

// ---------------------------------------------------------------------------------------------
// Items (published properties are stored with the detailed log and project files)

class TCoreNamedItem : public TCollectionItem {
    ORVEX_PERSISTENT(TCoreNamedItem, TCollectionItem)
    TCoreNamedItem() = default;
    TCoreNamedItem(const TCoreNamedItem&) = delete;
    TCoreNamedItem& operator=(const TCoreNamedItem&) = delete;

    std::string Name;
    std::string NameSpace; // schema or owner
    bool System = false;
    std::string Comment;
    std::string Catalog;

    // Unique in the process; given when the item is added to a core collection.
    std::int64_t Id() const { return FId; }
    TCoreNamedItemCollection* Collection() const;

    // Copies the values of an item of the same class (id included); a foreign class copies
    // only the named-item part.
    virtual void Assign(const TCoreNamedItem& source);
    virtual std::string GetDDL() const { return {}; }
    virtual TCoreDatabase* GetDatabase() const;
    // The provider that fills one of this item's sub-collections (Fields, Indexes, ForeignKeys).
    virtual const TRefreshCollectionProvider* GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const;
    // BuildQualifiedName(Name, NameSpace, quote) of the owning database (the bare name without one).
    virtual std::string GetQualifiedName(bool quote) const;

    // Clears the sub-collection and fills it through this item's provider.
    void RefreshCollection(TCoreNamedItemCollection& collection, bool namesOnly);

protected:
    void AssignNamedItem(const TCoreNamedItem& source);

private:
    friend class TCoreNamedItemCollection;
    std::int64_t FId = 0;
};

// An item owned by a table or view (column, index, foreign key).
class TCoreSubItem : public TCoreNamedItem {
    ORVEX_PERSISTENT(TCoreSubItem, TCoreNamedItem)
    TCoreNamedItem* GetOwnerItem() const;
    TCoreDatabase* GetDatabase() const override;
};

class TCoreField : public TCoreSubItem {
    ORVEX_PERSISTENT(TCoreField, TCoreSubItem)
    std::int64_t Size = 0;      // length of character/binary types, total digits of numbers
    std::int64_t Precision = 0; // digits after the decimal point
    bool NotNull = false;
    std::string DefaultValue;   // as the source gives it
    std::string TypeName;       // the source's type name
    bool AutoIncrement = false;
    bool Unsigned = false;
    TSQLFieldType FieldType = sqlftChar;
    std::string Charset;
    std::string Collation;
    std::string Domain;
    std::int64_t CharOctetLength = 0;
    std::int64_t Increment = 0; // identity step
    bool IsArray = false;
    bool IsByteRef = false;
    bool IsVector = false;
    bool IsLongBlob = false;
    std::int64_t Seed = 0;      // identity start
    // What the column holds beyond its declared type where the source enforces none (SQLite),
    // measured with its lengths when its columns are read: an integer type's integers (their
    // range) and whether it holds reals; the whole and fraction digits an exact type's numbers need.
    struct THeldNumbers {
        bool Measured = false;
        std::int64_t Low = 0, High = 0;
        bool Reals = false;
        int Whole = 0, Fraction = 0;
    } HeldNumbers;

    void Assign(const TCoreNamedItem& source) override;
    // TypeName (or the generic name) plus the size suffix unless the text holds "(".
    std::string GetTypeText() const;
    // Column definition: quoted name, type text, NOT NULL, CHARACTER SET, COLLATE, DEFAULT.
    std::string GetDDL() const override;
};

class TCoreIndexPart : public TCollectionItem {
    ORVEX_PERSISTENT(TCoreIndexPart, TCollectionItem)
    std::string FieldName;
    std::int64_t Cardinality = 0;
    bool Desc = false;
    int Index = 0; // position reported by the source
    void Assign(const TCoreIndexPart& source);
};

class TCoreIndexParts : public TCollection {
    ORVEX_PERSISTENT(TCoreIndexParts, TCollection)
    TCoreIndexParts() = default;
    TCoreIndexPart* Add();
    TCoreIndexPart* Insert(int index);
    TCoreIndexPart* GetItem(int index) const; // raises for an index out of range
    void Assign(const TCoreIndexParts& source);

    TCoreItemIterator<TCoreIndexPart, TCollection> begin() const { return {this, 0}; }
    TCoreItemIterator<TCoreIndexPart, TCollection> end() const { return {this, Count()}; }

protected:
    std::unique_ptr<TCollectionItem> NewItem() override { return std::make_unique<TCoreIndexPart>(); }
};

// Same count and, position by position, the same FieldName (exact) and, when compareDesc, Desc.
bool SameIndexParts(const TCoreIndexParts& a, const TCoreIndexParts& b, bool compareDesc);

class TCoreIndex : public TCoreSubItem {
    ORVEX_PERSISTENT(TCoreIndex, TCoreSubItem)
    bool Unique = false;
    bool Primary = false;
    TSQLIndexType IndexType = sqlitOther;
    std::string FilterCondition; // stands for the column list when the index has no parts

    TCoreIndexParts& Parts() { return FParts; }
    const TCoreIndexParts& Parts() const { return FParts; }

    void Assign(const TCoreNamedItem& source) override;
    // Quoted part names, " DESC" where descending, joined with ", ".
    std::string GetColumnsText() const;
    // "CREATE [UNIQUE ][CLUSTERED ]INDEX name ON table\r\n    (columns);"
    std::string GetDDL() const override;

private:
    TCoreIndexParts FParts;
};

class TCoreForeignKey : public TCoreSubItem {
    ORVEX_PERSISTENT(TCoreForeignKey, TCoreSubItem)
    TStringList KeyColumns;        // referencing columns of this table, in key order
    std::string ForeignTableCatalog;
    std::string ForeignTableName;
    std::string ForeignTableSchema;
    TStringList ForeignKeyColumns; // referenced columns, same order
    TForeignKeyAction DeleteAction = fkaNoAction;
    TForeignKeyAction UpdateAction = fkaNoAction;
    TForeignKeyDeferrability Deferrability = fkaUnknown;
    std::string ForeignPKName;

    void Assign(const TCoreNamedItem& source) override;
    // "FOREIGN KEY (...) REFERENCES table(...)\r\n    ON UPDATE ... ON DELETE ..."
    std::string GetDDL() const override;
};

// ---------------------------------------------------------------------------------------------
// Collections

class TCoreNamedItemCollection : public TCollection {
    ORVEX_PERSISTENT(TCoreNamedItemCollection, TCollection)
    using ItemFactory = std::function<std::unique_ptr<TCoreNamedItem>()>;

    // Owned by a database (tables, views) or by an item (sub-item collections).
    TCoreNamedItemCollection(TCoreDatabase* ownerDatabase, TCoreNamedItem* ownerItem, ItemFactory factory);

    TCoreDatabase* OwnerDatabase() const { return FOwnerDatabase; }
    TCoreNamedItem* OwnerItem() const { return FOwnerItem; }

    // A new item of the collection's item class with a new id (every way of adding, a
    // storage's AddItem included, gives one).
    TCoreNamedItem* Add();
    TCoreNamedItem* Insert(int index);
    // Takes an item made by the caller (it gets a new id).
    TCoreNamedItem* Add(std::unique_ptr<TCoreNamedItem> item);
    TCoreNamedItem* GetItem(int index) const; // raises for an index out of range

    // First item named `name` (and in `nameSpace` when the database uses schemas), compared
    // case-sensitively when the database's names are; nullptr when none.
    TCoreNamedItem* FindByName(const std::string& name, const std::string& nameSpace = {}) const;
    int IndexOfName(const std::string& name, const std::string& nameSpace = {}) const;
    TCoreNamedItem* FindByID(std::int64_t id) const;
    virtual TCoreNamedItem* FindByQualifiedName(const std::string& text) const;
    virtual TCoreDatabase* GetDatabase() const;
    // Whether its names are told apart by case (true without a database).
    virtual bool NamesCaseSensitive() const;
    // And how, where they are not.
    TNameCase NameCase() const;

    // Full details / names only, through the owner's refresh provider.
    void Refresh();
    void RefreshNames();
    bool Loaded() const { return FLoaded; }
    bool NamesLoaded() const { return FNamesLoaded; }

    // Replaces the items by copies of the source's (ids included).
    void Assign(const TCoreNamedItemCollection& source);

    TCoreItemIterator<TCoreNamedItem, TCollection> begin() const { return {this, 0}; }
    TCoreItemIterator<TCoreNamedItem, TCollection> end() const { return {this, Count()}; }

protected:
    std::unique_ptr<TCollectionItem> NewItem() override;

private:
    TCoreDatabase* FOwnerDatabase;
    TCoreNamedItem* FOwnerItem;
    ItemFactory FFactory;
    std::unique_ptr<TCoreNamedItem> FPending; // a caller-made item on its way in
    bool FLoaded = false;
    bool FNamesLoaded = false;
};

// FindByName for many names over a collection that does not change meanwhile, with the same
// answers: by a map of the ASCII names (looking up each of a thousand tables' names one by one
// compares a million pairs), the others one by one.
class TNameIndex {
public:
    explicit TNameIndex(const TCoreNamedItemCollection& items);
    TCoreNamedItem* FindByName(const std::string& name, const std::string& nameSpace = {}) const;
    // The collection's FindByQualifiedName, and FindSourceObject over the collection.
    TCoreNamedItem* FindByQualifiedName(const std::string& text) const;
    TCoreNamedItem* FindSourceObject(const std::string& name) const;
    int Count() const { return FCount; } // the items' count when made

private:
    std::string Key(std::string_view name, std::string_view nameSpace) const;

    const TCoreNamedItemCollection& FItems;
    int FCount = 0;
    TNameCase FRule = TNameCase::Exact;
    bool FUsesSchemas = true;
    std::unordered_map<std::string, int> FFirst;   // positions of items named in ASCII
    std::unordered_map<std::string, int> FByObject; // by name alone; -1 where several
    std::vector<int> FOthers;                       // positions of the other items, in order
};

// A collection owned by a table or view.
class TCoreSubItemCollection : public TCoreNamedItemCollection {
public:
    TCoreSubItemCollection(TCoreNamedItem* ownerItem, ItemFactory factory)
        : TCoreNamedItemCollection(nullptr, ownerItem, std::move(factory)) {}
    TCoreNamedItem* FindByQualifiedName(const std::string& text) const override;
    TCoreDatabase* GetDatabase() const override;
    bool NamesCaseSensitive() const override;
};

// Typed access over a collection whose items are all of class Item (or derived from it).
template <class Item, class Base>
class TCoreItemsOf : public Base {
public:
    using Factory = std::function<std::unique_ptr<Item>()>;

    using iterator = TCoreItemIterator<Item, TCollection>;

    template <class Owner>
    TCoreItemsOf(Owner* owner, Factory factory)
        : Base(owner, [f = std::move(factory)]() -> std::unique_ptr<TCoreNamedItem> { return f(); }) {}

    Item* Add() { return static_cast<Item*>(Base::Add()); }
    Item* Insert(int index) { return static_cast<Item*>(Base::Insert(index)); }
    Item* Add(std::unique_ptr<Item> item) { return static_cast<Item*>(Base::Add(std::move(item))); }
    Item* GetItem(int index) const { return static_cast<Item*>(Base::GetItem(index)); }
    Item* FindByName(const std::string& name, const std::string& nameSpace = {}) const
    {
        return static_cast<Item*>(Base::FindByName(name, nameSpace));
    }
    Item* FindByID(std::int64_t id) const { return static_cast<Item*>(Base::FindByID(id)); }
    Item* FindItemByQualifiedName(const std::string& text) const
    {
        return static_cast<Item*>(this->FindByQualifiedName(text));
    }

    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, this->Count()}; }
};

// Owned by a database.
class TCoreDatabaseCollection : public TCoreNamedItemCollection {
public:
    TCoreDatabaseCollection(TCoreDatabase* owner, ItemFactory factory)
        : TCoreNamedItemCollection(owner, nullptr, std::move(factory)) {}
};

class TCoreFields : public TCoreItemsOf<TCoreField, TCoreSubItemCollection> {
public:
    explicit TCoreFields(TCoreNamedItem* owner, Factory factory = [] { return std::make_unique<TCoreField>(); })
        : TCoreItemsOf(owner, std::move(factory)) {}
    // Column names, unquoted, joined with ", ".
    std::string GetNamesText() const;
};

class TCoreIndexes : public TCoreItemsOf<TCoreIndex, TCoreSubItemCollection> {
public:
    explicit TCoreIndexes(TCoreNamedItem* owner, Factory factory = [] { return std::make_unique<TCoreIndex>(); })
        : TCoreItemsOf(owner, std::move(factory)) {}
};

class TCoreForeignKeys : public TCoreItemsOf<TCoreForeignKey, TCoreSubItemCollection> {
public:
    explicit TCoreForeignKeys(TCoreNamedItem* owner, Factory factory = [] { return std::make_unique<TCoreForeignKey>(); })
        : TCoreItemsOf(owner, std::move(factory)) {}
};

// ---------------------------------------------------------------------------------------------
// Tables and views. Their sub-collections are made on first use through the virtual Create...
// so that an adapter's table class can answer its own collection classes.

class TCoreTable : public TCoreNamedItem, public ICoreFieldsSource {
    ORVEX_PERSISTENT(TCoreTable, TCoreNamedItem)
    TCoreTable();
    ~TCoreTable() override;

    TCoreFields& Fields() const;
    TCoreIndexes& Indexes() const;
    TCoreForeignKeys& ForeignKeys() const;

    TCoreFields& GetFields() override { return Fields(); }
    std::string GetQualifiedName(bool quote) const override { return TCoreNamedItem::GetQualifiedName(quote); }

    void Assign(const TCoreNamedItem& source) override;
    // CREATE TABLE, then the primary key, the indexes and the foreign keys as ALTER/CREATE statements.
    std::string GetDDL() const override;
    // Keeps one index of every group with the same columns (primary, then unique, then first).
    void RemoveDuplicateIndexes();

protected:
    virtual std::unique_ptr<TCoreFields> CreateFields();
    virtual std::unique_ptr<TCoreIndexes> CreateIndexes();
    virtual std::unique_ptr<TCoreForeignKeys> CreateForeignKeys();

private:
    mutable std::unique_ptr<TCoreFields> FFields;
    mutable std::unique_ptr<TCoreIndexes> FIndexes;
    mutable std::unique_ptr<TCoreForeignKeys> FForeignKeys;
};

class TCoreView : public TCoreNamedItem, public ICoreFieldsSource {
    ORVEX_PERSISTENT(TCoreView, TCoreNamedItem)
    TCoreView();
    ~TCoreView() override;

    TCoreFields& Fields() const;
    TCoreFields& GetFields() override { return Fields(); }
    std::string GetQualifiedName(bool quote) const override { return TCoreNamedItem::GetQualifiedName(quote); }

    void Assign(const TCoreNamedItem& source) override;

protected:
    virtual std::unique_ptr<TCoreFields> CreateFields();

private:
    mutable std::unique_ptr<TCoreFields> FFields;
};

class TCoreTables : public TCoreItemsOf<TCoreTable, TCoreDatabaseCollection> {
public:
    explicit TCoreTables(TCoreDatabase* owner, Factory factory = [] { return std::make_unique<TCoreTable>(); })
        : TCoreItemsOf(owner, std::move(factory)) {}
};

class TCoreViews : public TCoreItemsOf<TCoreView, TCoreDatabaseCollection> {
public:
    explicit TCoreViews(TCoreDatabase* owner, Factory factory = [] { return std::make_unique<TCoreView>(); })
        : TCoreItemsOf(owner, std::move(factory)) {}
};

// ---------------------------------------------------------------------------------------------
// Data types met in the source, and warnings

class TDataTypeInfo : public TCollectionItem {
    ORVEX_PERSISTENT(TDataTypeInfo, TCollectionItem)
    std::string TypeName;
    TSQLFieldType SQLFieldType = sqlftChar;
    void Assign(const TDataTypeInfo& source);
};

class TDataTypeInfoCollection : public TCollection {
    ORVEX_PERSISTENT(TDataTypeInfoCollection, TCollection)
    TDataTypeInfoCollection() = default;
    TDataTypeInfo* Add();
    TDataTypeInfo* GetItem(int index) const; // raises for an index out of range
    // First entry whose TypeName equals name ignoring case; nullptr when none.
    TDataTypeInfo* FindByName(const std::string& name) const;
    // A known name keeps its type unless that is still sqlftUnknown; a new name is appended.
    void AddType(const std::string& name, TSQLFieldType fieldType);

    TCoreItemIterator<TDataTypeInfo, TCollection> begin() const { return {this, 0}; }
    TCoreItemIterator<TDataTypeInfo, TCollection> end() const { return {this, Count()}; }

protected:
    std::unique_ptr<TCollectionItem> NewItem() override { return std::make_unique<TDataTypeInfo>(); }
};

struct TCoreWarningMessage {
    int Code = 0;
    std::string ObjectName;
    std::string SchemaName;
    std::string FieldName;
};

// Optional SSH tunnel settings of a database object: both sides of AssignConnectionTo must
// offer it for the settings to be copied.
class ISSHCore {
public:
    virtual int GetSSHMode() const = 0;
    virtual std::string GetSSHHost() const = 0;
    virtual int GetSSHPort() const = 0;
    virtual std::string GetSSHUser() const = 0;
    virtual std::string GetSSHPassword() const = 0;
    virtual std::string GetSSHKeyFile() const = 0;
    virtual std::string GetSSHKeyPassphrase() const = 0;
    virtual void SetSSHMode(int value) = 0;
    virtual void SetSSHHost(const std::string& value) = 0;
    virtual void SetSSHPort(int value) = 0;
    virtual void SetSSHUser(const std::string& value) = 0;
    virtual void SetSSHPassword(const std::string& value) = 0;
    virtual void SetSSHKeyFile(const std::string& value) = 0;
    virtual void SetSSHKeyPassphrase(const std::string& value) = 0;

protected:
    ~ISSHCore() = default;
};

void SSHCoreAssign(const ISSHCore& source, ISSHCore& target);

// ---------------------------------------------------------------------------------------------
// The database

class TCoreDatabase : public TPersistent {
    ORVEX_PERSISTENT(TCoreDatabase, TPersistent)
    TCoreDatabase();
    ~TCoreDatabase() override;
    TCoreDatabase(const TCoreDatabase&) = delete;
    TCoreDatabase& operator=(const TCoreDatabase&) = delete;

    // Connection settings (stored with the project).
    std::string Login;
    std::string Password;
    bool ShowSystemObjects = false;
    int ConnectionTimeout = 0; // seconds
    int CommandTimeout = 0;    // seconds
    TTransactionIsolationLevel IsolationLevel = tilDefault;
    bool UseTransaction = false;
    // Set by the adapter when it connects; copied by AssignConnectionTo.
    TServerKind ServerKind = skUnknown;

    virtual std::string GetName() const = 0;
    virtual void SetName(const std::string& name) = 0;
    virtual int GetServerVersion() const = 0; // 0 when unknown

    TCoreTables& Tables() const;
    TCoreViews& Views() const;
    // Every non-empty schema met while refreshing tables and views, each once, in order.
    const TStringList& UsedSchemaNames() const { return FUsedSchemaNames; }
    TStringList& UsedSchemaNames() { return FUsedSchemaNames; }
    TDataTypeInfoCollection& DataTypes() { return FDataTypes; }
    const TDataTypeInfoCollection& DataTypes() const { return FDataTypes; }

    // Connection
    bool Connect() { return DoConnect(); }
    bool Disconnect(); // DoDisconnect, then ClearMetadata
    virtual bool GetConnected() const = 0;

    // Dialect
    virtual bool GetCaseSensitiveNames() const;
    // Names of a table's columns, indexes and keys (a server may tell tables apart by case and
    // not their columns).
    virtual bool GetCaseSensitiveSubItemNames() const { return GetCaseSensitiveNames(); }
    // Where names are blind to case: whether A-Z alone fold (other letters' cases told apart).
    virtual bool GetNamesFoldAsciiOnly() const { return false; }
    virtual bool GetUsesSchemas() const;
    virtual char GetOpenQuote() const;  // '\0' when none
    virtual char GetCloseQuote() const; // '\0' when none
    virtual std::string GetDefaultSchema() const { return {}; }
    virtual bool GetCapabilityFlag() const;
    virtual bool SupportsForwardOnlyCursor() const;
    // The text of an error of this source for a user: what it says, or where the source knows
    // more about its cause, that first.
    virtual std::string ErrorText(const std::exception& error) const;
    virtual bool SupportsForeignKeys() const;
    virtual bool SupportsIsolationLevel(TTransactionIsolationLevel level) const = 0;
    virtual bool IsPrimaryKeyIndexName(const std::string& name) const;
    bool IsMsSqlServer() const { return ServerKind == skMsSql; }
    // A source whose declared column types are only affinities (SQLite): lengths are not
    // enforced, text is never padded, a date and time is a text of any fraction.
    virtual bool DeclaredTypesAreAffinities() const { return false; }
    bool IsSystemSchema(const std::string& schema) const;

    // Names
    virtual std::string QuoteName(const std::string& name) const;
    virtual std::string UnquoteName(const std::string& name) const;
    std::string BuildQualifiedName(const std::string& name, const std::string& schema, bool quote) const;
    std::string QuoteQualifiedName(const std::string& name) const;

    // Copies name, login, password, flags, time-outs, isolation level, transaction flag,
    // server kind (and SSH settings when both offer ISSHCore). Adapters call the base, then
    // copy their own settings when the target is of their class.
    virtual void AssignConnectionTo(TCoreDatabase* target) const;
    // Replaces the target's tables and views by copies of these (ids included).
    virtual void AssignMetadataTo(TCoreDatabase& target) const;

    // Metadata
    virtual const TRefreshCollectionProvider* GetRefreshProviderClass(const TCoreNamedItemCollection& collection) const = 0;
    void RefreshCollection(TCoreNamedItemCollection& collection, bool namesOnly);
    void ClearMetadata();
    virtual TCoreNamedItem* FindItemByID(std::int64_t id) const;
    virtual void RemoveDuplicateIndexes();
    // Refines FieldType, size, precision, default and identity of a column from its TypeName.
    virtual void DeriveFieldType(TCoreNamedItem* owner, TCoreField& field);
    // The tables and views whose columns, indexes and keys are about to be read one after the
    // other (a copy plans every table before it reads any rows): a source may ask their catalogs
    // together and answer each refresh from that. An empty list ends it. Nothing by default.
    virtual void WillReadTables(const std::vector<const TCoreNamedItem*>& items) { (void)items; }
    // The tables and views whose rows a copy reads next, in the order it reads them (told once
    // they are planned): a source may ask what it needs to open each of them together. A later
    // list replaces it. Nothing by default.
    virtual void WillOpenTableRows(const std::vector<const TCoreNamedItem*>& items) { (void)items; }

    // Warnings
    void ClearWarnings() { FWarnings.clear(); }
    void AddWarning(int code, const std::string& objectName, const std::string& schema, const std::string& fieldName);
    int WarningCount() const { return static_cast<int>(FWarnings.size()); }
    const TCoreWarningMessage* GetWarning(int index) const; // nullptr out of range

    // Transactions
    virtual void StartTransaction() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool InTransaction() const = 0;

    // Queries (flags: TQueryFlag bits). OpenQuery answers the database's one shared dataset,
    // opened (or executed with qfExecute); CreateQuery a new, unopened dataset the caller owns.
    virtual TDataSet& OpenQuery(const std::string& sql, int flags) = 0;
    virtual TDataSetPtr CreateQuery(const std::string& sql, int flags) = 0;
    // The unopened dataset a copy reads a table's rows from. sql is "SELECT <columns> FROM
    // <table>[ WHERE <filter>]" built from the other arguments (names unquoted; all columns when
    // none). Base: CreateQuery (sql, flags); a source whose driver would change stored values on
    // the way answers a dataset that reads them as they are stored.
    virtual TDataSetPtr CreateRowQuery(const std::string& sql, const std::string& table,
                                       const std::vector<std::string>& columns, const std::string& filter, int flags);
    // An unopened dataset of sql on a connection of its own, which may be opened and read on
    // another thread while this database goes on with other work; nullptr where the source reads
    // rows on its one connection or cannot open another. Base: nullptr.
    virtual TDataSetPtr CreateDetachedQuery(const std::string& sql);
    // Whether the row query of table with that filter (CreateRowQuery) may learn its row count
    // as it opens (TDataSet::KnownRowCount), so that a count of the caller's own may wait for it
    // instead of reading the table once more. Base: false.
    virtual bool RowQueryMayCount(const std::string& table, const std::string& filter) const;

    // Server-level
    virtual void GetDatabaseNames(TStringList& list); // base: clears the list
    virtual void CreateDatabase();                    // base: raises (only a destination creates)

protected:
    virtual std::unique_ptr<TCoreTables> CreateTables();
    virtual std::unique_ptr<TCoreViews> CreateViews();
    virtual bool DoConnect() { return false; }
    virtual bool DoDisconnect() { return true; }

private:
    mutable std::unique_ptr<TCoreTables> FTables;
    mutable std::unique_ptr<TCoreViews> FViews;
    TStringList FUsedSchemaNames;
    TDataTypeInfoCollection FDataTypes;
    std::vector<std::unique_ptr<TCoreWarningMessage>> FWarnings;
};

// ---------------------------------------------------------------------------------------------
// Unit routines

// s begins with sub (lower-cased first unless caseSensitive); an empty sub never matches.
bool StartsWithStr(std::string_view sub, std::string_view s, bool caseSensitive);
// The table or view a name of a project stands for: FindByQualifiedName, else for a name
// without a schema the one item of that name in whichever schema holds it (as the source reads
// the name); nullptr when none is, or more than one.
TCoreNamedItem* FindSourceObject(const TCoreNamedItemCollection& items, const std::string& name);
// Server kind named by an OLE DB connection string (0 when not recognised).
TServerKind GetServerKindByProvider(std::string_view connectionString);
// Names through the database's QuoteName, joined with ", ".
std::string QuoteNameList(const TCoreDatabase& database, const TStringList& names);
// The name between open and close (inner close characters doubled; with equal characters the
// character is doubled). A name that is already fully enclosed around a non-empty text whose
// closing characters are doubled comes back unchanged; no quote characters: unchanged.
std::string QuoteIdentifier(std::string_view name, char open, char close);
// Strips one pair of enclosing quotes; close '\0' means the same as open.
std::string UnquoteName(std::string_view name, char open, char close = '\0');
std::string TrimLeadingChars(std::string_view text, std::string_view chars);
std::string TrimTrailingChars(std::string_view text, std::string_view chars);
// Split at the first "." before any "(" with at least one character after it.
std::string ExtractObjectPart(std::string_view name);
std::string ExtractSchemaPart(std::string_view name);
// Compares object names; ignoring case folds ASCII and the common European letters.
bool SameObjectName(std::string_view a, std::string_view b, bool caseSensitive);
bool SameObjectName(std::string_view a, std::string_view b, TNameCase rule);

} // namespace orvex
