/*
 * Saves the properties of an object under a registry key and loads them back by walking its
 * property table. WriteObject and ReadObject hand each property to WriteProperty or ReadProperty,
 * which recurse through WriteSection and ReadSection into nested objects, with a subkey for each
 * one that isn't a string list. The walk shares the TRegistry behind FRegistry, set only while
 * Save or Load runs, and relies on its current key: whoever opens a subkey must return to the
 * saved path before the next property. Exceptions inside a property are gathered in FSkipped;
 * those that leave Save or Load become FLastError in TRegStoringComponent.
 */
#include "framework/StoringClasses.h"

#include "framework/NamedStrings.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace orvex {

ORVEX_PUBLISHED(TCustomStoringComponent)
ORVEX_PUBLISHED(TRegStoringComponent)

namespace {
// Lends the TRegistry on the stack of Save or Load to the other member functions. It must be
// declared after that registry, so that it is destroyed first and the slot is null again before
// the registry goes, also when an exception unwinds.
struct RegistryScope {
    TRegistry*& slot;
    RegistryScope(TRegistry*& s, TRegistry& reg) : slot(s) { slot = &reg; }
    ~RegistryScope() { slot = nullptr; }
};

struct UpdateGuard {
    TCollection& collection;
    explicit UpdateGuard(TCollection& c) : collection(c) { collection.BeginUpdate(); }
    ~UpdateGuard() { collection.EndUpdate(); }
};

// Ends up as an FSkipped entry when raised under WriteProperty, but from Save itself it reaches
// the caller, since without the main key nothing can be stored.
[[noreturn]] void CreateFailed(const std::string& key)
{
    throw ERegistryException(FormatNamedString("SRegCreateFailed", "Failed to create key %s", key));
}
} // namespace

// ---- saving

void TRegistryStorage::Save()
{
    FSkipped.clear();
    if (!StoredObject) return;
    TRegistry reg(RootKey, Location ? *Location : TRegistryLocation::Default());
    RegistryScope scope(FRegistry, reg);
    reg.BeginUpdate(); // one locked replace of the hive for the whole object
    if (!reg.OpenKey(KeyPath, true)) CreateFailed(KeyPath);
    WriteObject(StoredObject);
    reg.CloseKey();
    reg.EndUpdate();
}

// The kind filter runs first, so the handler isn't asked about kinds that aren't stored. Both
// callers run this outside their try blocks: an exception from the handler ends the walk of the
// current object and is caught by the property holding that object, or leaves Save or Load at the
// top level.
bool TRegistryStorage::Allowed(const TStoragePropertyEvent& veto, TPersistent& object, const TPropInfo& prop)
{
    if (!IsStoredKind(PropertyKinds, prop.Kind)) return false;
    bool allow = true;
    if (veto) veto(object, prop.Name, allow);
    return allow;
}

// The leading backslash makes the path count from the root key, not from the subkey open at the
// moment. The path must come from CurrentPath, taken before descending.
void TRegistryStorage::Reopen(const std::string& path)
{
    FRegistry->OpenKey("\\" + path, false);
}

void TRegistryStorage::WriteObject(TPersistent* object)
{
    if (!object) return;
    for (const TPropInfo& prop : object->Properties()) WriteProperty(*object, prop);
    if (auto* collection = dynamic_cast<TCollection*>(object))
        for (int i = 0; i < collection->Count(); ++i) WriteSection("Item" + std::to_string(i), &collection->ItemAt(i));
}

void TRegistryStorage::WriteProperty(TPersistent& object, const TPropInfo& prop)
{
    if (!Allowed(OnWriteProperty, object, prop)) return;
    TRegistry& reg = *FRegistry;
    try {
        switch (prop.Kind) {
        case TPropKind::Integer:
        case TPropKind::Char:
        case TPropKind::WChar:
            // The value is cut to its low 32 bits, so an unsigned 4000000000 is stored as
            // -294967296 and ReadProperty turns it back.
            reg.WriteInteger(prop.Name, static_cast<std::int32_t>(static_cast<std::uint32_t>(prop.GetOrd(object))));
            break;
        case TPropKind::Enumeration:
            // Stored by name, so a saved setting still fits after the enumerators are reordered.
            reg.WriteString(prop.Name, prop.EnumType->Name(static_cast<int>(prop.GetOrd(object))));
            break;
        case TPropKind::Float:
            reg.WriteFloat(prop.Name, prop.GetFloat(object));
            break;
        case TPropKind::String:
        case TPropKind::LString:
        case TPropKind::WString: {
            std::string value = prop.GetStr(object);
            if (OnWriteString) OnWriteString(object, prop.Name, value);
            reg.WriteString(prop.Name, value);
            break;
        }
        case TPropKind::Set:
            WriteSetProperty(object, prop);
            break;
        case TPropKind::Class:
            WriteSection(prop.Name, prop.GetObject(object));
            break;
        case TPropKind::Method:
            reg.WriteString(prop.Name, prop.GetStr(object));
            break;
        case TPropKind::Variant:
            reg.WriteString(prop.Name, VariantPropertyText(prop.GetVariant(object)));
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        // One failing property must not cost the others; the caller can see which failed.
        FSkipped.push_back(prop.Name + ": " + e.what());
    }
}

void TRegistryStorage::WriteSection(const std::string& name, TPersistent* object)
{
    TRegistry& reg = *FRegistry;
    if (auto* list = dynamic_cast<TStringList*>(object)) {
        // A string list becomes one comma-separated value in the parent's key, with no subkey.
        reg.WriteString(name, list->CommaText());
        return;
    }
    const std::string saved = reg.CurrentPath();
    try {
        // Items removed since the last save would otherwise come back: with three items stored and
        // two left, the old Item2 would still be there for ReadObject.
        if (dynamic_cast<TCollection*>(object) && reg.KeyExists(name)) reg.DeleteKey(name);
        if (!reg.OpenKey(name, true)) CreateFailed(name);
        WriteObject(object);
    } catch (...) {
        Reopen(saved);
        throw;
    }
    Reopen(saved);
}

void TRegistryStorage::WriteSetProperty(TPersistent& object, const TPropInfo& prop)
{
    TRegistry& reg = *FRegistry;
    const TSetBits bits = prop.GetSet(object);
    const std::string saved = reg.CurrentPath();
    try {
        if (!reg.OpenKey(prop.Name, true)) CreateFailed(prop.Name);
        // Each enumerator gets its own value, the cleared ones too, so a member that has been
        // switched off overwrites an earlier true.
        for (int ord = 0; ord < prop.EnumType->Count(); ++ord)
            reg.WriteBool(prop.EnumType->Name(ord), bits.test(static_cast<std::size_t>(ord)));
    } catch (...) {
        Reopen(saved);
        throw;
    }
    Reopen(saved);
}

// ---- loading

void TRegistryStorage::Load()
{
    FSkipped.clear();
    if (!StoredObject) return;
    TRegistry reg(RootKey, Location ? *Location : TRegistryLocation::Default());
    RegistryScope scope(FRegistry, reg);
    if (!reg.OpenKey(KeyPath, false)) return; // nothing stored yet
    ReadObject(StoredObject);
    reg.CloseKey();
}

void TRegistryStorage::ReadObject(TPersistent* object)
{
    if (!object) return;
    for (const TPropInfo& prop : object->Properties()) ReadProperty(*object, prop);
    auto* collection = dynamic_cast<TCollection*>(object);
    if (!collection) return;
    UpdateGuard guard(*collection);
    // Reached only when the collection's key exists: a key without items thus empties the
    // collection, while a missing key makes the caller return earlier and keeps the items.
    collection->Clear();
    for (const std::string& name : FRegistry->GetKeyNames()) {
        if (name.rfind("Item", 0) != 0) continue;
        int index = -1;
        const char* b = name.data() + 4;
        const char* e = name.data() + name.size();
        auto r = std::from_chars(b, e, index);
        // from_chars stops at the first non-digit, so Item3x yields 3 with text left over; that, a
        // bare Item and a number too large for int all count as unnumbered and are appended.
        if (r.ec != std::errc() || r.ptr != e || b == e) index = -1;
        // Subkeys come in name order (Item0, Item1, Item10, Item2); inserting at the index
        // or at the end puts them back in index order.
        if (index < 0 || index > collection->Count()) index = collection->Count();
        ReadSection(name, &collection->InsertItem(index));
    }
}

void TRegistryStorage::ReadProperty(TPersistent& object, const TPropInfo& prop)
{
    if (!prop.Writable() || !Allowed(OnReadProperty, object, prop)) return;
    TRegistry& reg = *FRegistry;
    try {
        switch (prop.Kind) {
        case TPropKind::Integer:
        case TPropKind::Char:
        case TPropKind::WChar: {
            if (!reg.ValueExists(prop.Name)) break;
            std::int64_t value = reg.ReadInteger(prop.Name);
            // Undoes the cut made in WriteProperty: -294967296 plus 4294967296 is 4000000000. The
            // test on MaxValue leaves a signed property's -5 as it is.
            if (value < 0 && prop.MaxValue > std::numeric_limits<std::int32_t>::max())
                value += std::int64_t(1) << 32; // an unsigned property stored in 32 bits
            // An out-of-range number is ignored without an FSkipped entry: 300 for a property of 0
            // to 255 leaves the old value.
            if (value >= prop.MinValue && value <= prop.MaxValue) prop.SetOrd(object, value);
            break;
        }
        case TPropKind::Enumeration: {
            if (!reg.ValueExists(prop.Name)) break;
            if (reg.GetDataType(prop.Name) == TRegDataType::rdInteger) {
                prop.SetOrd(object, reg.ReadInteger(prop.Name) != 0 ? 1 : 0); // booleans kept as numbers
            } else {
                int ordinal = prop.EnumType->Ordinal(reg.ReadString(prop.Name));
                if (ordinal >= 0) prop.SetOrd(object, ordinal);
            }
            break;
        }
        case TPropKind::Float:
            if (reg.ValueExists(prop.Name)) prop.SetFloat(object, reg.ReadFloat(prop.Name));
            break;
        case TPropKind::String:
        case TPropKind::LString:
        case TPropKind::WString: {
            if (!reg.ValueExists(prop.Name)) break;
            std::string text = reg.ReadString(prop.Name);
            if (OnReadString) OnReadString(object, prop.Name, text);
            prop.SetStr(object, text);
            break;
        }
        case TPropKind::Set:
            ReadSetProperty(object, prop);
            break;
        case TPropKind::Class:
            // Loading fills the child that the property already holds and creates none, so a null
            // child is passed over.
            if (TPersistent* child = prop.GetObject(object)) ReadSection(prop.Name, child);
            break;
        case TPropKind::Method:
            if (reg.ValueExists(prop.Name)) prop.SetStr(object, reg.ReadString(prop.Name));
            break;
        case TPropKind::Variant:
            if (reg.ValueExists(prop.Name)) prop.SetVariant(object, TVariant(reg.ReadString(prop.Name)));
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        FSkipped.push_back(prop.Name + ": " + e.what()); // the property keeps its value
    }
}

void TRegistryStorage::ReadSection(const std::string& name, TPersistent* object)
{
    TRegistry& reg = *FRegistry;
    if (auto* list = dynamic_cast<TStringList*>(object)) {
        if (reg.ValueExists(name)) list->SetCommaText(reg.ReadString(name));
        return;
    }
    const std::string saved = reg.CurrentPath();
    if (!reg.OpenKey(name, false)) return;
    try {
        ReadObject(object);
    } catch (...) {
        Reopen(saved);
        throw;
    }
    Reopen(saved);
}

void TRegistryStorage::ReadSetProperty(TPersistent& object, const TPropInfo& prop)
{
    TRegistry& reg = *FRegistry;
    const std::string saved = reg.CurrentPath();
    // A missing key keeps the current set, but inside an existing key a missing value counts as
    // off.
    if (!reg.OpenKey(prop.Name, false)) return;
    TSetBits bits;
    try {
        for (int ord = 0; ord < prop.EnumType->Count(); ++ord) {
            const std::string id = prop.EnumType->Name(ord);
            if (reg.ValueExists(id) && reg.ReadInteger(id) != 0) bits.set(static_cast<std::size_t>(ord));
        }
    } catch (...) {
        Reopen(saved);
        throw;
    }
    Reopen(saved);
    // Assigned once all members are read, so a failure partway leaves the old set rather than half
    // of the new one.
    prop.SetSet(object, bits);
}

// ---- components

bool TCustomStoringComponent::Load()
{
    FLastError.clear();
    return true;
}

bool TCustomStoringComponent::Save()
{
    FLastError.clear();
    return true;
}

TRegStoringComponent::TRegStoringComponent()
{
    // The component is the object that gets stored, so Save and Load walk its own properties.
    FStorage.StoredObject = this;
}

bool TRegStoringComponent::Load()
{
    TCustomStoringComponent::Load();
    try {
        FStorage.Load();
    } catch (const std::exception& e) {
        FLastError = e.what();
        return false;
    }
    // True also when no key was stored yet or when single properties failed; those failures are
    // listed in FSkipped, not in FLastError.
    return true;
}

bool TRegStoringComponent::Save()
{
    TCustomStoringComponent::Save();
    try {
        FStorage.Save();
    } catch (const std::exception& e) {
        FLastError = e.what();
        return false;
    }
    return true;
}

} // namespace orvex
