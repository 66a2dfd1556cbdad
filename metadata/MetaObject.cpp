#include "metadata/MetaObject.h"

#include "metadata/CoreMeta.h"
#include "metadata/MetaDatabase.h"
#include "metadata/MetaText.h"
#include "framework/NamedStrings.h"
#include "platform/base/Quoting.h"
#include "platform/base/Utf.h"

#include <chrono>

namespace orvex {

namespace {

TTickSource& TickSource()
{
    static TTickSource source;
    return source;
}

TPasswordRequestHook& PasswordHook()
{
    static TPasswordRequestHook hook;
    return hook;
}

TTranslateMetaStringHook& TranslateHook()
{
    static TTranslateMetaStringHook hook;
    return hook;
}

THostLoginHook& HostHook()
{
    static THostLoginHook hook;
    return hook;
}

TLoginPrompt& LoginPromptFunc()
{
    static TLoginPrompt prompt;
    return prompt;
}

// A stamp of 0 means "never loaded", so a clock reading of 0 is stored as 1.
std::uint32_t Stamp()
{
    std::uint32_t now = MetaTickCount();
    return now == 0 ? 1 : now;
}

[[noreturn]] void ListIndexError(int index)
{
    throw EMetaListError(fmt::format("List index out of bounds ({})", index));
}

// Clears a flag on every exit.
struct TFlagGuard {
    bool& Flag;
    explicit TFlagGuard(bool& flag) : Flag(flag) { Flag = true; }
    ~TFlagGuard() { Flag = false; }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Unit routines

std::uint32_t MetaTickCount()
{
    if (TickSource())
        return TickSource()();
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<std::uint32_t>(ms);
}

TTickSource SetMetaTickSource(TTickSource source)
{
    TTickSource previous = std::move(TickSource());
    TickSource() = std::move(source);
    return previous;
}

bool IsStampFresh(std::uint32_t stamp, std::uint32_t interval)
{
    if (stamp == 0)
        return false;
    std::int64_t d = static_cast<std::int64_t>(MetaTickCount()) - static_cast<std::int64_t>(stamp);
    return d >= -2000 && d <= static_cast<std::int64_t>(interval);
}

void SetPasswordRequestHook(TPasswordRequestHook hook) { PasswordHook() = std::move(hook); }
void SetTranslateMetaStringHook(TTranslateMetaStringHook hook) { TranslateHook() = std::move(hook); }
void SetHostLoginHook(THostLoginHook hook) { HostHook() = std::move(hook); }
const THostLoginHook& GetHostLoginHook() { return HostHook(); }
void SetLoginPrompt(TLoginPrompt prompt) { LoginPromptFunc() = std::move(prompt); }
const TLoginPrompt& GetLoginPrompt() { return LoginPromptFunc(); }

std::string RequestDatabasePassword(TMetaDatabase& database)
{
    return PasswordHook() ? PasswordHook()(database) : std::string();
}

std::string TranslateMetaString(const std::string& id, const std::string& def)
{
    std::string text = GetNamedString(id, def);
    if (TranslateHook())
        TranslateHook()(id, def, text);
    return text;
}

std::string FormatMetaText(std::string_view pattern, std::initializer_list<std::string_view> args)
{
    std::vector<TFormatArg> list;
    list.reserve(args.size());
    for (std::string_view arg : args)
        list.emplace_back(arg);
    return FormatTextV(pattern, list.data(), list.size());
}

namespace {

// Length of a well-formed quoted part at the start of `text` (closing quote followed by a dot or
// the end, inner closing quotes doubled), or 0.
std::size_t QuotedPartLength(std::string_view text, char open, char close)
{
    if (text.empty() || text[0] != open)
        return 0;
    for (std::size_t j = 1; j < text.size(); ++j) {
        if (text[j] != close)
            continue;
        if (j + 1 < text.size() && text[j + 1] == close) {
            ++j;
            continue;
        }
        // An empty name between the quotes is not taken as quoted, as in QuoteIdentifier.
        if (j == 1)
            return 0;
        return (j + 1 == text.size() || text[j + 1] == '.') ? j + 1 : 0;
    }
    return 0;
}

} // namespace

std::string QuoteDottedName(std::string_view name, char quote, char closeQuote)
{
    char close = closeQuote ? closeQuote : quote;
    std::string out;
    std::size_t i = 0;
    auto append = [&](std::string_view part) {
        if (!out.empty())
            out += '.';
        out += part;
    };
    while (i < name.size()) {
        if (name[i] == '.') {
            ++i;
            continue;
        }
        if (std::size_t len = QuotedPartLength(name.substr(i), quote, close)) {
            append(name.substr(i, len));
            i += len;
            continue;
        }
        std::size_t end = name.find('.', i);
        if (end == std::string_view::npos)
            end = name.size();
        append(EncloseDoubled(name.substr(i, end - i), quote, close));
        i = end;
    }
    return out;
}

namespace {

// Position of the separator that splits a qualified name, or npos.
std::size_t SplitPos(std::string_view name, std::string_view separator)
{
    if (separator.empty())
        return std::string_view::npos;
    std::size_t pos = name.find(separator);
    if (pos == std::string_view::npos)
        return pos;
    std::size_t paren = name.find('(');
    if (paren != std::string_view::npos && paren < pos)
        return std::string_view::npos;
    if (pos + separator.size() >= name.size())
        return std::string_view::npos;
    return pos;
}

} // namespace

std::string ExtractNamePart(std::string_view name, std::string_view separator)
{
    std::size_t pos = SplitPos(name, separator);
    return std::string(pos == std::string_view::npos ? name : name.substr(pos + separator.size()));
}

std::string ExtractOwnerPart(std::string_view name, std::string_view separator)
{
    std::size_t pos = SplitPos(name, separator);
    return pos == std::string_view::npos ? std::string() : std::string(name.substr(0, pos));
}

std::string QualifyName(const std::string& name, const std::string& owner, std::string_view separator)
{
    if (name.empty())
        return {};
    if (owner.empty())
        return name;
    std::string out = owner;
    out += separator;
    out += name;
    return out;
}

TMetaNamedItem* FindItemByLowerCaseName(const TMetaNamedItemCollection& collection, const std::string& text)
{
    // The text is a lower-case name: an item matches when its name folds to it.
    if (AsciiLower(text) != text)
        return nullptr;
    for (int i = 0; i < collection.Count(); ++i) {
        TMetaNamedItem* item = collection.GetItem(i);
        if (SameObjectName(item->NameRef(), text, false))
            return item;
    }
    return nullptr;
}

int FindMetaItemNearIndex(const TMetaNamedItemCollection& collection, const std::string& name,
                          const std::string& owner, int hint)
{
    return FindItemNearIndex(
        collection.Count(),
        [&](int i) -> const std::string& { return collection.GetItem(i)->NameRef(); },
        [&](int i) -> const std::string& { return collection.GetItem(i)->GetOwner(); },
        [&](const std::string& n, const std::string& o) { return collection.IndexOfNameAndOwner(n, o); },
        name, owner, hint);
}

// ---------------------------------------------------------------------------------------------
// Change log

bool TModifyList::Accept(TModifyKind kind, const std::string& text)
{
    bool clears = kind == mkDropped || kind == mkLoaded || kind == mkSaved || kind == mkReverted;
    // A drop replaces whatever was pending, so an earlier drop entry cannot block it.
    if (kind == mkDropped)
        FItems.clear();
    bool ok = true;
    if (kind == mkNone || kind == mkNone2 || Find(kind, text))
        ok = false;
    else if (HasModification(mkCreated) && kind != mkDropped && kind != mkChildRemoved && kind != mkComment)
        ok = false;
    else if (text.empty() && kind != mkCreated && kind != mkComment)
        ok = false;
    else if (kind == mkLoaded || kind == mkSaved || kind == mkReverted)
        ok = false;
    else if (kind == mkDefinition && HasModification(mkDefinition))
        ok = false;
    if (clears)
        FItems.clear();
    return ok;
}

TModifyItem* TModifyList::Find(TModifyKind kind, const std::string& text) const
{
    for (const auto& item : FItems)
        if (item->Kind == kind && (text.empty() || item->Text == text))
            return item.get();
    return nullptr;
}

int TModifyList::AddModification(TModifyKind kind, const std::string& text)
{
    if (!Accept(kind, text))
        return -1;
    auto item = NewItem();
    item->Kind = kind;
    item->Text = text;
    FItems.push_back(std::move(item));
    return Count() - 1;
}

int TModifyList::IndexOfModification(TModifyKind kind) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<std::size_t>(i)]->Kind == kind)
            return i;
    return -1;
}

TModifyItem* TModifyList::GetItem(int index) const
{
    if (index < 0 || index >= Count())
        ListIndexError(index);
    return FItems[static_cast<std::size_t>(index)].get();
}

void TModifyList::Delete(int index)
{
    GetItem(index);
    FItems.erase(FItems.begin() + index);
}

// ---------------------------------------------------------------------------------------------
// Named items

TMetaNamedItem::TMetaNamedItem(TMetaNamedItemCollection* collection) : FCollection(collection) {}

TMetaNamedItem::~TMetaNamedItem() = default;

int TMetaNamedItem::GetIndex() const
{
    return FCollection ? FCollection->IndexOf(this) : -1;
}

std::string TMetaNamedItem::GetNameSuffix(bool formatted) const
{
    (void)formatted;
    return {};
}

std::string TMetaNamedItem::GetQualifiedName(bool formatted, bool withSuffix) const
{
    std::string name = GetName();
    std::string out;
    if (FCollection && !FOwner.empty() && FCollection->UsesOwnerNames()) {
        if (formatted)
            out = FCollection->FormatName(FOwner) + FCollection->GetOwnerSeparator() + FCollection->FormatName(name);
        else
            out = FOwner + FCollection->GetOwnerSeparator() + name;
    } else {
        out = formatted && FCollection ? FCollection->FormatName(name) : name;
    }
    if (withSuffix)
        out += GetNameSuffix(formatted);
    return out;
}

void TMetaNamedItem::Assign(const TMetaPersistent& source)
{
    if (auto* item = dynamic_cast<const TMetaNamedItem*>(&source)) {
        FName = item->FName;
        SetOwner(item->FOwner);
    }
}

// ---------------------------------------------------------------------------------------------
// Collections

TMetaNamedItemCollection::TMetaNamedItemCollection(TMetaItemClass itemClass) : FItemClass(itemClass) {}

TMetaNamedItemCollection::~TMetaNamedItemCollection()
{
    // Items are freed last to first without drop bookkeeping (no deletion flag is set here).
    while (!FItems.empty())
        FItems.pop_back();
}

TMetaNamedItem* TMetaNamedItemCollection::GetItem(int index) const
{
    if (index < 0 || index >= Count())
        ListIndexError(index);
    return FItems[static_cast<std::size_t>(index)].get();
}

TMetaNamedItem* TMetaNamedItemCollection::Insert(int index)
{
    if (index < 0 || index > Count())
        ListIndexError(index);
    auto item = FItemClass.Create(this);
    TMetaNamedItem* raw = item.get();
    FItems.insert(FItems.begin() + index, std::move(item));
    return raw;
}

void TMetaNamedItemCollection::Delete(int index)
{
    TMetaNamedItem* item = GetItem(index);
    item->BeforeDestruction();
    // BeforeDestruction may have changed the list; find the item again.
    int at = IndexOf(item);
    if (at >= 0)
        FItems.erase(FItems.begin() + at);
}

void TMetaNamedItemCollection::Clear()
{
    while (!FItems.empty()) {
        FItems.back()->BeforeDestruction();
        FItems.pop_back();
    }
}

int TMetaNamedItemCollection::IndexOf(const TMetaNamedItem* item) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item)
            return static_cast<int>(i);
    return -1;
}

void TMetaNamedItemCollection::Move(int from, int to)
{
    GetItem(from);
    GetItem(to);
    if (from == to)
        return;
    auto item = std::move(FItems[static_cast<std::size_t>(from)]);
    FItems.erase(FItems.begin() + from);
    FItems.insert(FItems.begin() + to, std::move(item));
}

void TMetaNamedItemCollection::ClearModifications(bool keep)
{
    if (!keep)
        FCountAtRefresh = Count();
}

bool TMetaNamedItemCollection::SameName(const std::string& a, const std::string& b, bool ignoreCase) const
{
    return SameObjectName(a, b, IsCaseSensitive() && !ignoreCase);
}

TMetaNamedItem* TMetaNamedItemCollection::Find(const std::string& name, const std::string& owner, bool ignoreCase) const
{
    bool owners = UsesOwnerNames();
    TMetaNamedItem* result = nullptr;
    for (const auto& item : FItems) {
        if (!SameName(item->NameRef(), name, ignoreCase))
            continue;
        if (owners && !owner.empty() && !SameName(item->GetOwner(), owner, ignoreCase))
            continue;
        if (item->NameRef() == name)
            return item.get();
        result = item.get();
    }
    return result;
}

TMetaNamedItem* TMetaNamedItemCollection::MoveToSortedPosition(TMetaNamedItem* item)
{
    int at = IndexOf(item);
    if (at < 0)
        return item;
    int target = -1;
    for (int i = 0; i < Count(); ++i) {
        if (i == at)
            continue;
        TMetaNamedItem* other = GetItem(i);
        int c = other->NameRef().compare(item->NameRef());
        if (c > 0 || (c == 0 && other->GetOwner().compare(item->GetOwner()) > 0)) {
            target = i;
            break;
        }
    }
    if (target < 0 || target == at + 1)
        return item;
    TMetaNamedItem* copy = Insert(target);
    copy->Assign(*item);
    auto* copyObject = dynamic_cast<TMetaObject*>(copy);
    if (copyObject) {
        copyObject->ClearModifications(false);
        // The copy carries the pending changes of the item it replaces (a new object stays new).
        if (auto* old = dynamic_cast<TMetaObject*>(item)) {
            const TModifyList& log = old->GetModifyList();
            for (int i = 0; i < log.Count(); ++i)
                copyObject->GetModifyList().AddRaw(
                    std::make_unique<TModifyItem>(log.GetItem(i)->Kind, log.GetItem(i)->Text));
        }
    }
    Delete(IndexOf(item));
    return copy;
}

int TMetaNamedItemCollection::IndexOfNameAndOwner(const std::string& name, const std::string& owner) const
{
    return IndexOf(FindByNameAndOwner(name, owner));
}

TMetaNamedItem* TMetaNamedItemCollection::FindByName(const std::string& name) const
{
    if (!UsesOwnerNames())
        return Find(name, {}, false);
    std::string separator = GetOwnerSeparator();
    std::string namePart = ExtractNamePart(name, separator);
    std::string ownerPart = ExtractOwnerPart(name, separator);
    TMetaNamedItem* item = Find(namePart, ownerPart, false);
    if (!item && !separator.empty() && namePart.find(separator) != std::string::npos) {
        std::size_t pos = namePart.find(separator);
        std::string owner = ownerPart.empty() ? namePart.substr(0, pos)
                                              : ownerPart + separator + namePart.substr(0, pos);
        item = Find(namePart.substr(pos + separator.size()), owner, false);
    }
    return item;
}

int TMetaNamedItemCollection::IndexOfName(const std::string& name) const
{
    return IndexOf(FindByName(name));
}

std::string TMetaNamedItemCollection::FormatName(const std::string& name) const
{
    std::string format = GetNameFormat();
    std::size_t pos = format.find("%s");
    if (pos == std::string::npos)
        return format;
    std::string value = name;
    // A quoting format such as "[%s]": closing characters inside the name are doubled so the
    // name cannot end the quotes early.
    if (format.size() == 4 && pos == 1) {
        char close = format[3];
        if (close == ']' || close == '"' || close == '`' || close == '\'')
            value = DoubleChar(name, close);
    }
    return format.substr(0, pos) + value + format.substr(pos + 2);
}

// ---------------------------------------------------------------------------------------------
// Refreshable collections

bool TRefreshableMetaCollection::OwnerIsNew() const
{
    auto* owner = dynamic_cast<TMetaObject*>(GetOwner());
    return owner && owner->IsNew();
}

std::uint32_t TRefreshableMetaCollection::GetRefreshInterval() const
{
    if (auto* owner = dynamic_cast<TMetaObject*>(GetOwner()))
        return owner->GetRefreshInterval();
    return DefaultRefreshInterval;
}

void TRefreshableMetaCollection::NotifyRepository(bool firstLoad, bool namesOnly)
{
    auto* owner = dynamic_cast<TMetaObject*>(GetOwner());
    if (!owner)
        return;
    TMetaRepository* repository = owner->GetRepository();
    if (repository && repository->OnRefresh)
        repository->OnRefresh(*this, firstLoad, namesOnly);
}

void TRefreshableMetaCollection::Refresh()
{
    if (FLoading)
        return;
    bool namesWereLoaded = GetNamesLoaded();
    TFlagGuard guard(FLoading);
    // Each load starts complete; a loader that stops early marks it again.
    FIncomplete = false;
    LoadItems();
    SetCountAtRefresh(Count());
    std::uint32_t now = Stamp();
    FItemsTimeStamp = now;
    FNamesTimeStamp = now;
    for (int i = 0; i < Count(); ++i)
        if (auto* object = dynamic_cast<TMetaObject*>(GetItem(i)))
            object->SetLoadTimeStamp(now);
    NotifyRepository(!namesWereLoaded, false);
}

void TRefreshableMetaCollection::RefreshNames()
{
    if (FLoading || FLoadingNames)
        return;
    bool namesWereLoaded = GetNamesLoaded();
    TFlagGuard guard(FLoading);
    TFlagGuard namesGuard(FLoadingNames);
    FIncomplete = false;
    LoadNames();
    SetCountAtRefresh(Count());
    FNamesTimeStamp = Stamp();
    NotifyRepository(!namesWereLoaded, true);
}

void TRefreshableMetaCollection::RefreshIfNeeded()
{
    if (GetLoaded() || FLoading || OwnerIsNew())
        return;
    Refresh();
}

void TRefreshableMetaCollection::RefreshNamesIfNeeded()
{
    if (GetNamesLoaded() || FLoading || FLoadingNames || OwnerIsNew())
        return;
    RefreshNames();
}

void TRefreshableMetaCollection::RefreshIfExpired()
{
    if (GetLoaded() && IsStampFresh(FItemsTimeStamp, GetRefreshInterval()))
        return;
    Refresh();
}

void TRefreshableMetaCollection::ResetLoaded(bool keep)
{
    if (keep)
        return;
    FItemsTimeStamp = 0;
    FNamesTimeStamp = 0;
}

// ---------------------------------------------------------------------------------------------
// Owned collections

TMetaCollection::TMetaCollection(TMetaPersistent* owner, TMetaItemClass itemClass)
    : TRefreshableMetaCollection(itemClass), FOwner(owner)
{
}

bool TMetaCollection::GetModified() const
{
    if (GetCountChanged())
        return true;
    for (int i = 0; i < Count(); ++i)
        if (auto* object = dynamic_cast<TMetaObject*>(GetItem(i)); object && object->GetModified())
            return true;
    return false;
}

void TMetaCollection::ClearModifications(bool keep)
{
    TRefreshableMetaCollection::ClearModifications(keep);
    if (keep)
        return;
    for (int i = 0; i < Count(); ++i)
        if (auto* object = dynamic_cast<TMetaObject*>(GetItem(i)); object && object->GetModified())
            object->ClearModifications(false);
}

void TMetaCollection::DeleteItem(int index, bool dropped)
{
    if (index >= 0 && index < Count())
        if (auto* object = dynamic_cast<TMetaObject*>(GetItem(index)))
            object->SetDeleting(dropped);
    Delete(index);
}

void TMetaCollection::Assign(const TMetaCollection& source)
{
    if (&source == this)
        return;
    BeginUpdate();
    try {
        Clear();
        for (int i = 0; i < source.Count(); ++i)
            TMetaNamedItemCollection::Add()->Assign(*source.GetItem(i));
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

TMetaItem* TMetaItemsCollection::GetItem(int index) const
{
    return static_cast<TMetaItem*>(TMetaCollection::GetItem(index));
}

TMetaItem* TMetaItemsCollection::Add()
{
    return static_cast<TMetaItem*>(TMetaCollection::Add());
}

TMetaItem* TMetaItemsCollection::Insert(int index)
{
    return static_cast<TMetaItem*>(TMetaCollection::Insert(index));
}

TMetaItem* TMetaItemsCollection::FindByName(const std::string& name) const
{
    return static_cast<TMetaItem*>(TMetaCollection::FindByName(name));
}

TMetaItem* TMetaItemsCollection::FindByNameAndOwner(const std::string& name, const std::string& owner) const
{
    return static_cast<TMetaItem*>(TMetaCollection::FindByNameAndOwner(name, owner));
}

std::string TMetaItemsCollection::GetNameFormat() const
{
    TMetaDatabase* database = GetDatabase();
    return database ? database->GetNameFormat() : TMetaCollection::GetNameFormat();
}

bool TMetaItemsCollection::UsesOwnerNames() const
{
    TMetaDatabase* database = GetDatabase();
    return database && database->UsesOwnerNames(*this);
}

TMetaDatabase* TMetaItemsCollection::GetDatabase() const
{
    TMetaPersistent* owner = GetOwner();
    TMetaObject* object = owner ? owner->AsMetaObject() : nullptr;
    return object ? object->GetOwningDatabase() : nullptr;
}

TMetaItem* TMetaItemsCollection::MergeItem(int position, const std::string& name, const std::string& owner)
{
    if (IsLoadingNames()) {
        for (int f = position; f < Count(); ++f) {
            TMetaNamedItem* item = TMetaCollection::GetItem(f);
            if (item->NameRef() == name && item->GetOwner() == owner) {
                for (int k = f - position; k > 0; --k)
                    DeleteItem(position, false);
                return GetItem(position);
            }
        }
    }
    TMetaItem* item = position == Count() ? Add() : Insert(position);
    item->SetName(name);
    item->SetOwner(owner);
    return item;
}

// ---------------------------------------------------------------------------------------------
// Objects

TMetaObject::TMetaObject(TMetaNamedItemCollection* collection) : TMetaNamedItem(collection)
{
    TMetaRepository* repository = GetRepository();
    if (!repository || (!repository->Loading && !repository->IsAdding()))
        AddModification(mkCreated);
}

TMetaObject::~TMetaObject() = default;

void TMetaObject::BeforeDestruction()
{
    TMetaNamedItem::BeforeDestruction();
    if (!FDeleting)
        return;
    // An object that never reached the server leaves nothing to drop there.
    bool wasNew = IsNew();
    AddModification(mkDropped);
    if (wasNew)
        return;
    if (TMetaObject* parent = GetParentObject())
        parent->AddRemovedChild(GetChangeScript());
}

void TMetaObject::SetOwner(const std::string& owner)
{
    if (owner == FOwner)
        return;
    // An empty owner counts as none kept (items read from the catalog get their owner this way).
    if (FOldOwner.empty())
        FOldOwner = FOwner;
    FOwner = owner;
}

void TMetaObject::Assign(const TMetaPersistent& source)
{
    if (auto* object = dynamic_cast<const TMetaObject*>(&source)) {
        SetName(object->GetName());
        SetOwner(object->GetOwner());
        return;
    }
    TMetaNamedItem::Assign(source);
}

void TMetaObject::Load()
{
    AddModification(mkLoaded);
    FOldOwner.clear();
}

void TMetaObject::Save()
{
    AddModification(mkSaved);
}

void TMetaObject::Revert()
{
    if (!IsNew()) {
        std::string original = GetOriginalName();
        if (!original.empty() && original != FName)
            SetName(original);
        if (FModifyList.HasModification(mkOwnerChanged) && !FOldOwner.empty() && FOldOwner != FOwner)
            SetOwner(FOldOwner);
        Reload();
    }
    AddModification(mkReverted);
}

void TMetaObject::ClearModifications(bool keep)
{
    if (!keep)
        FModifyList.Clear();
}

void TMetaObject::SetName(const std::string& name)
{
    // Compared after trimming: surrounding blanks alone are no rename.
    std::string trimmed = TrimBlankLines(name);
    if (trimmed == FName)
        return;
    AddModification(mkRenamed);
    FName = std::move(trimmed);
}

std::uint32_t TMetaObject::GetRefreshInterval() const
{
    if (TMetaObject* parent = GetParentObject())
        return parent->GetRefreshInterval();
    return DefaultRefreshInterval;
}

std::string TMetaObject::GetOriginalName() const
{
    int i = FModifyList.IndexOfModification(mkRenamed);
    return i >= 0 ? FModifyList.GetItem(i)->Text : GetName();
}

void TMetaObject::AddModification(TModifyKind kind)
{
    if (kind != mkLoaded && IsLoading())
        return;
    FLastModification = kind;
    FModifyList.AddModification(kind, GetName());
}

void TMetaObject::AddRemovedChild(const std::string& text)
{
    FModifyList.AddModification(mkChildRemoved, text);
}

TMetaObject* TMetaObject::GetParentObject() const
{
    const TMetaNamedItemCollection* collection = GetCollection();
    return collection ? collection->GetOwnerObject() : nullptr;
}

TMetaRepository* TMetaObject::GetRepository() const
{
    const TMetaObject* top = this;
    while (TMetaObject* parent = top->GetParentObject())
        top = parent;
    auto* collection = dynamic_cast<TMetaCollection*>(top->GetCollection());
    return collection ? dynamic_cast<TMetaRepository*>(collection->GetOwner()) : nullptr;
}

bool TMetaObject::IsLoading() const
{
    if (FState & osLoading)
        return true;
    if (TMetaNamedItemCollection* collection = GetCollection(); collection && collection->IsLoading())
        return true;
    if (TMetaObject* parent = GetParentObject())
        return parent->IsLoading();
    TMetaRepository* repository = GetRepository();
    return repository && repository->Loading;
}

bool TMetaObject::IsFresh() const
{
    return IsStampFresh(FLoadTimeStamp, GetRefreshInterval());
}

void TMetaObject::Reload()
{
    FState |= osLoading;
    try {
        Load();
    } catch (...) {
        FState &= static_cast<std::uint8_t>(~osLoading);
        throw;
    }
    FState &= static_cast<std::uint8_t>(~osLoading);
    FLoadTimeStamp = Stamp();
}

void TMetaObject::ReloadIfExpired()
{
    if (!IsFresh())
        Reload();
}

// ---------------------------------------------------------------------------------------------
// Items

void TMetaItem::SetOwner(const std::string& owner)
{
    if (owner == FOwner)
        return;
    TMetaObject::SetOwner(owner);
    if (TMetaDatabase* database = GetDatabase(); database && database->TracksOwnerChanges())
        AddModification(mkOwnerChanged);
}

void TMetaItem::Assign(const TMetaPersistent& source)
{
    TMetaObject::Assign(source);
    if (auto* item = dynamic_cast<const TMetaItem*>(&source)) {
        FSystemObject = item->FSystemObject;
        FComment = item->FComment;
        Data = item->Data;
        Tag = item->Tag;
    }
}

TMetaDatabase* TMetaItem::GetDatabase() const
{
    const TMetaNamedItemCollection* collection = GetCollection();
    return collection ? collection->GetItemsDatabase() : nullptr;
}

} // namespace orvex
