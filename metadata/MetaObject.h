#pragma once
// Change-tracked object framework under the server object models: named items with owner
// names, refreshable collections with load stamps, objects with a change log.
#include "framework/Published.h"
#include "platform/base/Exception.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace orvex {

class TMetaNamedItem;
class TMetaObject;
class TMetaItem;
class TMetaNamedItemCollection;
class TRefreshableMetaCollection;
class TMetaCollection;
class TMetaItemsCollection;
class TMetaDatabase;
class TMetaRepository;
class THost;

// Index outside a collection or list.
ORVEX_EXCEPTION(EMetaListError, Exception);
// A base operation that the derived model must supply.
ORVEX_EXCEPTION(EMetaAbstractError, Exception);

// Common base of everything that can own a collection (objects, databases, the repository, hosts).
// A persisted class, so derived models can publish properties for the storages.
class TMetaPersistent : public TPersistent {
public:
    TMetaPersistent() = default;
    TMetaPersistent(const TMetaPersistent&) = delete;
    TMetaPersistent& operator=(const TMetaPersistent&) = delete;

    // This, when it is a change-tracked object; else null. Walks up the model ask it of every
    // level, where a cast would cost far more (loading a catalog walks up for every change).
    virtual TMetaObject* AsMetaObject() { return nullptr; }
};

// A class reference that can make instances: what a collection creates for Add and Insert.
template <class Base, class Arg>
class TClassRef {
public:
    using TCreate = std::unique_ptr<Base> (*)(Arg*);

    template <class T>
    static TClassRef Of()
    {
        static_assert(std::is_base_of_v<Base, T>, "item class must derive from the collection's base");
        return TClassRef(typeid(T), [](Arg* arg) -> std::unique_ptr<Base> { return std::make_unique<T>(arg); });
    }

    std::unique_ptr<Base> Create(Arg* arg) const { return FCreate(arg); }
    std::type_index Type() const { return FType; }
    bool Is(std::type_index type) const { return FType == type; }
    bool operator==(const TClassRef& other) const { return FType == other.FType; }

private:
    TClassRef(std::type_index type, TCreate create) : FType(type), FCreate(create) {}
    std::type_index FType;
    TCreate FCreate;
};

using TMetaItemClass = TClassRef<TMetaNamedItem, TMetaNamedItemCollection>;

// ---------------------------------------------------------------------------------------------
// Change kinds of the change log

using TModifyKind = std::uint8_t;
inline constexpr TModifyKind mkNone = 0;
inline constexpr TModifyKind mkCreated = 1;       // new, not yet on the server (needs no text)
inline constexpr TModifyKind mkDropped = 2;       // clears all pending entries first
inline constexpr TModifyKind mkRenamed = 3;       // text: the name before the change
inline constexpr TModifyKind mkAltered = 4;       // a property changed
inline constexpr TModifyKind mkChildRemoved = 5;  // text: the removed child's change script
inline constexpr TModifyKind mkLoaded = 6;        // clears the log; never stored
inline constexpr TModifyKind mkSaved = 7;         // clears the log; never stored
inline constexpr TModifyKind mkReverted = 8;      // clears the log; never stored
inline constexpr TModifyKind mkNone2 = 9;         // never recorded
inline constexpr TModifyKind mkDefinition = 10;   // derived models: the definition before the change (one)
inline constexpr TModifyKind mkScriptLine = 11;   // derived models: a recorded script line
inline constexpr TModifyKind mkComment = 12;      // derived models: a comment change (needs no text)
inline constexpr TModifyKind mkOwnerChanged = 13; // owner (schema) changed

class TModifyItem {
public:
    TModifyItem() = default;
    TModifyItem(TModifyKind kind, std::string text) : Kind(kind), Text(std::move(text)) {}
    virtual ~TModifyItem() = default;
    TModifyKind Kind = mkNone;
    std::string Text;
};

class TModifyList {
public:
    virtual ~TModifyList() = default;

    // Whether an entry may be added; kinds 2, 6, 7 and 8 empty the list whatever the answer.
    virtual bool Accept(TModifyKind kind, const std::string& text);
    // First entry of the kind whose text equals `text` (of the kind at all when text is empty).
    virtual TModifyItem* Find(TModifyKind kind, const std::string& text) const;

    // Index of the new entry, or -1 when not accepted.
    int AddModification(TModifyKind kind, const std::string& text);
    bool HasModification(TModifyKind kind) const { return IndexOfModification(kind) >= 0; }
    int IndexOfModification(TModifyKind kind) const;

    int Count() const { return static_cast<int>(FItems.size()); }
    bool Empty() const { return FItems.empty(); }
    TModifyItem* GetItem(int index) const;
    void Delete(int index);
    void Clear() { FItems.clear(); }
    // Appends an entry as is, bypassing Accept (copying logs).
    void AddRaw(std::unique_ptr<TModifyItem> item) { FItems.push_back(std::move(item)); }

protected:
    virtual std::unique_ptr<TModifyItem> NewItem() const { return std::make_unique<TModifyItem>(); }

private:
    std::vector<std::unique_ptr<TModifyItem>> FItems;
};

// ---------------------------------------------------------------------------------------------
// Named items

class TMetaNamedItem : public TMetaPersistent {
public:
    explicit TMetaNamedItem(TMetaNamedItemCollection* collection);
    ~TMetaNamedItem() override;

    TMetaNamedItemCollection* GetCollection() const { return FCollection; }
    // Position in the collection; -1 outside one.
    int GetIndex() const;

    virtual std::string GetName() const { return FName; }
    virtual void SetName(const std::string& name) { FName = name; }
    const std::string& GetOwner() const { return FOwner; }
    virtual void SetOwner(const std::string& owner) { FOwner = owner; }
    // Appended to the qualified name; empty in the base.
    virtual std::string GetNameSuffix(bool formatted) const;

    // Owner, separator and name (each through the collection's name format when formatted)
    // when the owner is set and the collection uses owner names; else the name.
    std::string GetQualifiedName(bool formatted = false, bool withSuffix = false) const;

    // Copies name and owner (the owner through SetOwner).
    virtual void Assign(const TMetaPersistent& source);

    // Runs just before a collection frees the item, while it still stands in the collection
    // (so that derived classes are still whole).
    virtual void BeforeDestruction() {}

    // Exact access for loaders that fill the fields without recording changes.
    const std::string& NameRef() const { return FName; }

protected:
    std::string FName;
    std::string FOwner;

private:
    friend class TMetaNamedItemCollection;
    TMetaNamedItemCollection* FCollection;
};

// ---------------------------------------------------------------------------------------------
// Collections

class TMetaNamedItemCollection : public TMetaPersistent {
public:
    explicit TMetaNamedItemCollection(TMetaItemClass itemClass);
    ~TMetaNamedItemCollection() override;

    const TMetaItemClass& ItemClass() const { return FItemClass; }
    // The object that owns the collection; none in the base.
    virtual TMetaPersistent* GetOwner() const { return nullptr; }
    // The parent object of the items: the owner of an object's own collection (TMetaCollection)
    // when that owner is a change-tracked object; none in the base, whatever GetOwner says.
    virtual TMetaObject* GetOwnerObject() const { return nullptr; }
    // The database of an item collection's items (TMetaItemsCollection::GetDatabase); none here.
    virtual TMetaDatabase* GetItemsDatabase() const { return nullptr; }

    int Count() const { return static_cast<int>(FItems.size()); }
    TMetaNamedItem* GetItem(int index) const;
    TMetaNamedItem* Add() { return Insert(Count()); }
    TMetaNamedItem* Insert(int index);
    // Frees the item at the index (BeforeDestruction first).
    void Delete(int index);
    void Clear();
    int IndexOf(const TMetaNamedItem* item) const;
    // Moves an item to another position without recreating it.
    void Move(int from, int to);
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate() { if (FUpdateCount > 0) --FUpdateCount; }
    int UpdateCount() const { return FUpdateCount; }

    // Whether items of this collection are being read; objects record no changes meanwhile.
    virtual bool IsLoading() const { return false; }

    virtual bool GetModified() const { return GetCountChanged(); }
    virtual void ClearModifications(bool keep);
    virtual std::string GetOwnerSeparator() const { return "."; }
    virtual std::string GetNameFormat() const { return "%s"; }
    virtual bool IsCaseSensitive() const { return true; }
    virtual TMetaNamedItem* Find(const std::string& name, const std::string& owner, bool ignoreCase) const;
    // Moves an item to its place in name order; answers the item now standing there.
    virtual TMetaNamedItem* MoveToSortedPosition(TMetaNamedItem* item);
    virtual bool UsesOwnerNames() const { return false; }

    bool GetCountChanged() const { return Count() != FCountAtRefresh; }
    int CountAtRefresh() const { return FCountAtRefresh; }
    void SetCountAtRefresh(int count) { FCountAtRefresh = count; }

    TMetaNamedItem* FindByNameAndOwner(const std::string& name, const std::string& owner) const
    {
        return Find(name, owner, false);
    }
    int IndexOfNameAndOwner(const std::string& name, const std::string& owner) const;
    // Splits owner-qualified texts (also a three-part text whose owner holds the separator).
    TMetaNamedItem* FindByName(const std::string& name) const;
    int IndexOfName(const std::string& name) const;

    // Formats one name with GetNameFormat (closing quote characters inside doubled).
    std::string FormatName(const std::string& name) const;

protected:
    // Compares two names by the collection's case rule.
    bool SameName(const std::string& a, const std::string& b, bool ignoreCase) const;

private:
    TMetaItemClass FItemClass;
    std::vector<std::unique_ptr<TMetaNamedItem>> FItems;
    int FCountAtRefresh = 0;
    int FUpdateCount = 0;
};

class TRefreshableMetaCollection : public TMetaNamedItemCollection {
public:
    using TMetaNamedItemCollection::TMetaNamedItemCollection;

    // Reads all items with details; nothing in the base.
    virtual void LoadItems() {}
    // Reads the items' names and owners only.
    virtual void LoadNames() = 0;

    bool IsLoading() const override { return FLoading; }
    bool IsLoadingNames() const { return FLoadingNames; }

    bool GetLoaded() const { return FItemsTimeStamp != 0 && !FIncomplete; }
    bool GetNamesLoaded() const { return (FItemsTimeStamp != 0 || FNamesTimeStamp != 0) && !FIncomplete; }
    bool GetIncomplete() const { return FIncomplete; }
    // Set by a derived loader when a load was cut short.
    void SetIncomplete(bool value) { FIncomplete = value; }
    std::uint32_t ItemsTimeStamp() const { return FItemsTimeStamp; }
    std::uint32_t NamesTimeStamp() const { return FNamesTimeStamp; }

    void Refresh();
    void RefreshIfNeeded();
    void RefreshIfExpired();
    void RefreshNames();
    void RefreshNamesIfNeeded();
    void ResetLoaded(bool keep = false);
    // The owner object's interval when the owner is an object, else 900.
    std::uint32_t GetRefreshInterval() const;

    // Handlers that derived loaders may call while reading rows.
    std::function<void(TRefreshableMetaCollection&, int rowCount)> OnItemCount;
    std::function<void(TRefreshableMetaCollection&, TMetaNamedItem* item, int row, bool& stop)> OnItemLoaded;
    std::function<void(TRefreshableMetaCollection&)> OnAfterLoad;

private:
    bool OwnerIsNew() const;
    void NotifyRepository(bool firstLoad, bool namesOnly);

    std::uint32_t FItemsTimeStamp = 0;
    std::uint32_t FNamesTimeStamp = 0;
    bool FIncomplete = false;
    bool FLoading = false;
    bool FLoadingNames = false;
};

class TMetaCollection : public TRefreshableMetaCollection {
public:
    TMetaCollection(TMetaPersistent* owner, TMetaItemClass itemClass);

    TMetaPersistent* GetOwner() const override { return FOwner; }
    TMetaObject* GetOwnerObject() const override
    {
        TMetaPersistent* owner = GetOwner();
        return owner ? owner->AsMetaObject() : nullptr;
    }
    bool GetModified() const override;
    void ClearModifications(bool keep) override;
    void LoadNames() override {}

    // Sets the item's deletion flag (valid index only), then deletes it; a dropped object
    // records itself in its parent.
    void DeleteItem(int index, bool dropped);
    // Clears, then appends a copy of every source item.
    virtual void Assign(const TMetaCollection& source);

private:
    TMetaPersistent* FOwner;
};

class TMetaItemsCollection : public TMetaCollection {
public:
    using TMetaCollection::TMetaCollection;

    TMetaItem* GetItem(int index) const;
    TMetaItem* Add();
    TMetaItem* Insert(int index);
    TMetaItem* FindByName(const std::string& name) const;
    TMetaItem* FindByNameAndOwner(const std::string& name, const std::string& owner) const;

    std::string GetNameFormat() const override;
    bool UsesOwnerNames() const override;
    // The owner when it is a database, else the owner item's database.
    TMetaDatabase* GetDatabase() const;
    TMetaDatabase* GetItemsDatabase() const override { return TMetaItemsCollection::GetDatabase(); }

    // Builds the collection in catalog order. While names are loading the item with exactly this
    // name and owner at or after `position` is brought there (the items between are deleted
    // without recording a drop); otherwise a new item is put at `position`.
    TMetaItem* MergeItem(int position, const std::string& name, const std::string& owner);
};

// Typed access over a collection class whose items are all of class Item.
template <class Item, class Base>
class TTypedMetaCollection : public Base {
public:
    using Base::Base;
    Item* GetItem(int index) const { return static_cast<Item*>(Base::GetItem(index)); }
    Item* Add() { return static_cast<Item*>(Base::Add()); }
    Item* Insert(int index) { return static_cast<Item*>(Base::Insert(index)); }
    Item* FindByName(const std::string& name) const { return static_cast<Item*>(Base::FindByName(name)); }
    Item* FindByNameAndOwner(const std::string& name, const std::string& owner) const
    {
        return static_cast<Item*>(Base::FindByNameAndOwner(name, owner));
    }
};

// ---------------------------------------------------------------------------------------------
// Change-tracked objects

// Object state bits.
inline constexpr std::uint8_t osLoading = 1;

class TMetaObject : public TMetaNamedItem {
public:
    // Records the creation unless the repository is loading or adding a database.
    explicit TMetaObject(TMetaNamedItemCollection* collection);
    ~TMetaObject() override;

    // Records the drop when the deletion flag is set and hands the change script to the parent.
    void BeforeDestruction() override;
    void SetOwner(const std::string& owner) override;
    void Assign(const TMetaPersistent& source) override;

    virtual std::string GetCreateSQL() { return {}; }
    virtual bool GetModified() const { return !FModifyList.Empty(); }
    std::string GetName() const override { return FName; }
    virtual std::string GetChangeScript() { return {}; }
    // Base: records kind 6 and forgets the pending old owner.
    virtual void Load();
    // Base: records kind 7.
    virtual void Save();
    // Base: undoes a pending rename and owner change, reloads (not for a new object), records 8.
    virtual void Revert();
    virtual void ClearModifications(bool keep);
    // Records kind 3 with the old name, then stores the name trimmed.
    void SetName(const std::string& name) override;
    virtual std::string GetRecordedScript() { return {}; }
    virtual std::string GetComment() const { return FComment; }
    virtual void SetComment(const std::string& text) { FComment = text; }
    // Milliseconds a load stays fresh: 900 without parent, else the parent's interval.
    virtual std::uint32_t GetRefreshInterval() const;
    virtual std::string GetDropText(const std::string& name) { (void)name; return {}; }
    // The name before the first pending rename, else the current name.
    virtual std::string GetOriginalName() const;

    void AddModification(TModifyKind kind);
    void AddRemovedChild(const std::string& text);
    TModifyList& GetModifyList() { return FModifyList; }
    const TModifyList& GetModifyList() const { return FModifyList; }
    TModifyKind LastModification() const { return FLastModification; }
    bool IsNew() const { return FModifyList.HasModification(mkCreated); }

    TMetaObject* AsMetaObject() override { return this; }
    // The database this object is (TMetaDatabase) or an item's database (TMetaItem); else none.
    virtual TMetaDatabase* GetOwningDatabase() { return nullptr; }
    TMetaObject* GetParentObject() const;
    TMetaRepository* GetRepository() const;
    bool IsLoading() const;
    bool IsLoaded() const { return FLoadTimeStamp != 0; }
    std::uint32_t LoadTimeStamp() const { return FLoadTimeStamp; }
    void SetLoadTimeStamp(std::uint32_t stamp) { FLoadTimeStamp = stamp; }
    // Loaded and within the refresh interval.
    bool IsFresh() const;
    void Reload();
    void ReloadIfExpired();

    bool GetDeleting() const { return FDeleting; }
    void SetDeleting(bool value) { FDeleting = value; }
    std::uint8_t GetState() const { return FState; }
    void SetState(std::uint8_t state) { FState = state; }
    const std::string& PendingOldOwner() const { return FOldOwner; }

protected:
    std::string FComment;

private:
    std::uint8_t FState = 0;
    TModifyKind FLastModification = mkNone;
    TModifyList FModifyList;
    std::uint32_t FLoadTimeStamp = 0;
    bool FDeleting = false;
    std::string FOldOwner;
};

class TMetaItem : public TMetaObject {
public:
    explicit TMetaItem(TMetaNamedItemCollection* collection) : TMetaObject(collection) {}

    // Records kind 13 when the database tracks owner changes.
    void SetOwner(const std::string& owner) override;
    void Assign(const TMetaPersistent& source) override;
    virtual bool IsSystemObject() const { return FSystemObject; }
    virtual void SetSystemObject(bool value) { FSystemObject = value; }
    TMetaDatabase* GetDatabase() const;
    TMetaDatabase* GetOwningDatabase() override { return GetDatabase(); }

    // Values that only derived models give a meaning to; copied by Assign.
    void* Data = nullptr;
    std::int32_t Tag = 0;

private:
    bool FSystemObject = false;
};

// ---------------------------------------------------------------------------------------------
// Unit routines

// Every non-empty part between dots in quotes (inner closing quotes doubled), joined with ".".
// A part already fully enclosed with its inner closing quotes doubled is kept as it is.
std::string QuoteDottedName(std::string_view name, char quote, char closeQuote = '\0');
// Split at the first separator that comes before any "(" and has text after it.
std::string ExtractNamePart(std::string_view name, std::string_view separator = ".");
std::string ExtractOwnerPart(std::string_view name, std::string_view separator = ".");
std::string QualifyName(const std::string& name, const std::string& owner, std::string_view separator = ".");
// The first item whose name in lower case equals the text exactly.
TMetaNamedItem* FindItemByLowerCaseName(const TMetaNamedItemCollection& collection, const std::string& text);

// Index near `hint` (see MetaText.h) over a metadata collection.
template <class Collection>
    requires std::derived_from<Collection, TMetaNamedItemCollection>
int FindItemNearIndex(const Collection& collection, const std::string& name, const std::string& owner, int hint);
int FindMetaItemNearIndex(const TMetaNamedItemCollection& collection, const std::string& name,
                          const std::string& owner, int hint);
template <class Collection>
    requires std::derived_from<Collection, TMetaNamedItemCollection>
int FindItemNearIndex(const Collection& collection, const std::string& name, const std::string& owner, int hint)
{
    return FindMetaItemNearIndex(collection, name, owner, hint);
}

// Fills a message pattern of the classic format with texts ("%s", "%%"; see FormatText).
std::string FormatMetaText(std::string_view pattern, std::initializer_list<std::string_view> args);

// Tick count in milliseconds (wraps at 32 bits). Tests inject their own clock; an empty
// function restores the steady clock. Answers the previous source.
using TTickSource = std::function<std::uint32_t()>;
std::uint32_t MetaTickCount();
TTickSource SetMetaTickSource(TTickSource source);
// Loaded (stamp set) and -2000 <= now - stamp <= interval.
bool IsStampFresh(std::uint32_t stamp, std::uint32_t interval);

inline constexpr std::uint32_t DefaultRefreshInterval = 900;

// Process-wide optional hooks, unset at start.
using TPasswordRequestHook = std::function<std::string(TMetaDatabase&)>;
using TTranslateMetaStringHook = std::function<void(const std::string& id, const std::string& def, std::string& text)>;
using THostLoginHook = std::function<bool(THost&)>;
void SetPasswordRequestHook(TPasswordRequestHook hook);
void SetTranslateMetaStringHook(TTranslateMetaStringHook hook);
void SetHostLoginHook(THostLoginHook hook);
const THostLoginHook& GetHostLoginHook();
std::string RequestDatabasePassword(TMetaDatabase& database);
// The keyed text (GetNamedString), passed through the translation hook when one is set.
std::string TranslateMetaString(const std::string& id, const std::string& def);

// Login prompt of databases and hosts: the wizard shows a dialog, headless programs answer from
// their settings. Title and the pre-filled login come in; login and password go out on OK.
struct TLoginRequest {
    std::string Title;
    std::string Login;
    std::string Password;
};
// Answers true for OK, false for Cancel.
using TLoginPrompt = std::function<bool(TLoginRequest&)>;
// Process-wide prompt; without one the stored login and password are used as they are.
void SetLoginPrompt(TLoginPrompt prompt);
const TLoginPrompt& GetLoginPrompt();

} // namespace orvex
