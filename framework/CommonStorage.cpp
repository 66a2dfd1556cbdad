/*
 * Walks an object's published properties and turns each into named values and nested sections,
 * leaving the actual format to the primitives such as WriteString and BeginReadSection. Save and
 * Load choose the root object; WriteObject and ReadObject then recurse through WriteSection and
 * ReadSection for child objects and collection items. Reading is tolerant: a value that is absent
 * leaves the property as it was, and a number out of range or an unknown enumeration name is
 * passed to NoteSkipped. Both directions apply the same kind filter and a veto event of their own.
 */
#include "framework/CommonStorage.h"

#include <cstdint>

#include <cstdint>
#include <limits>

namespace orvex {

ORVEX_PUBLISHED(TBaseStorage)

bool IsStoredKind(TPropKinds filter, TPropKind kind)
{
    // Kinds beyond Variant are refused whatever the filter says.
    return kind <= TPropKind::Variant && (filter & PropKindBit(kind)) != 0;
}

// Element k becomes bit k, so a set of elements 0 and 3 gives 1 + 8 = 9.
std::uint32_t SetToMask(const TSetBits& bits)
{
    std::uint32_t mask = 0;
    for (unsigned k = 0; k < 32; ++k)
        if (bits.test(k)) mask |= std::uint32_t(1) << k;
    return mask;
}

// Bits without a named element are dropped: for a type of three names, mask 13 (bits 0, 2 and 3)
// gives elements 0 and 2. Without a type, all 32 bits count.
TSetBits MaskToSet(std::uint32_t mask, const TEnumInfo* elementType)
{
    TSetBits bits;
    const int count = elementType ? elementType->Count() : 32;
    for (int k = 0; k < 32 && k < count; ++k)
        if (mask & (std::uint32_t(1) << k)) bits.set(static_cast<std::size_t>(k));
    return bits;
}

std::string VariantPropertyText(const TVariant& value)
{
    return IsNull(value) ? std::string() : VariantToText(value);
}

namespace {
std::string ItemName(int index) { return "item" + std::to_string(index); }

// Ends a collection update on every way out.
struct UpdateGuard {
    TCollection& collection;
    explicit UpdateGuard(TCollection& c) : collection(c) { collection.BeginUpdate(); }
    ~UpdateGuard() { collection.EndUpdate(); }
};
} // namespace

void TBaseStorage::Save()
{
    BeforeSave();
    // StoreSelf takes precedence over StoredObject; with neither, nothing is written, though
    // BeforeSave has run.
    if (StoreSelf) WriteObject(this);
    else if (StoredObject) WriteObject(StoredObject);
}

void TBaseStorage::Load()
{
    // The notes of an earlier load are dropped first, so what is skipped afterwards belongs to
    // this load.
    FSkipped.clear();
    FSkippedDetails.clear();
    BeforeLoad();
    if (StoreSelf) ReadObject(this);
    else if (StoredObject) ReadObject(StoredObject);
}

bool TBaseStorage::Allowed(const TStoragePropertyEvent& veto, TPersistent& object, const TPropInfo& prop)
{
    // The kind filter comes before the event, so a handler is not asked about kinds that are left
    // out anyway.
    if (!IsStoredKind(PropertyKinds, prop.Kind)) return false;
    bool allow = true;
    if (veto) veto(object, prop.Name, allow);
    return allow;
}

void TBaseStorage::WriteObject(TPersistent* object)
{
    if (!object) return;
    for (const TPropInfo& prop : object->Properties()) WriteProperty(*object, prop);
    // Items follow the object's own properties in the same section, under the names item0, item1
    // and so on that ReadObject looks for.
    if (auto* collection = dynamic_cast<TCollection*>(object)) {
        for (int i = 0; i < collection->Count(); ++i) WriteSection(ItemName(i), &collection->ItemAt(i));
    } else if (auto* list = dynamic_cast<TStringList*>(object)) {
        for (int i = 0; i < list->Count(); ++i) WriteString(ItemName(i), (*list)[i]);
    }
}

void TBaseStorage::WriteSection(const std::string& name, TPersistent* object)
{
    BeginWriteSection(name);
    try {
        WriteObject(object);
    } catch (...) {
        // Closes the section on failure too, so that begin and end calls stay paired while the
        // exception travels up.
        EndWriteSection(name);
        throw;
    }
    EndWriteSection(name);
}

void TBaseStorage::WriteProperty(TPersistent& object, const TPropInfo& prop)
{
    if (!Allowed(OnWriteProperty, object, prop)) return;
    switch (prop.Kind) {
    case TPropKind::Integer:
    case TPropKind::Char:
    case TPropKind::WChar:
        // Stored as a signed 32-bit number, as the files always had it: an unsigned value above
        // 2147483647 is written negative (4294967295 as -1).
        WriteInteger(prop.Name, static_cast<std::int32_t>(static_cast<std::uint32_t>(prop.GetOrd(object))));
        break;
    case TPropKind::Enumeration:
        // Enumerations are stored by name, so reordering the values does not disturb existing
        // files, while renaming one does.
        WriteString(prop.Name, prop.EnumType->Name(static_cast<int>(prop.GetOrd(object))));
        break;
    case TPropKind::Float:
        WriteFloat(prop.Name, prop.GetFloat(object));
        break;
    case TPropKind::String:
    case TPropKind::LString:
    case TPropKind::WString: {
        std::string value = prop.GetStr(object);
        if (OnWriteString) OnWriteString(object, prop.Name, value);
        // With WriteEmpty off an empty text leaves no entry, and reading such a file keeps the
        // value the property already has.
        if (!value.empty() || WriteEmpty) WriteString(prop.Name, value);
        break;
    }
    case TPropKind::Set: {
        TSetBits bits = prop.GetSet(object);
        // Stored as a signed 32-bit number, as the files always had it.
        if (bits.any() || WriteEmpty) WriteInteger(prop.Name, static_cast<std::int32_t>(SetToMask(bits)));
        break;
    }
    case TPropKind::Class:
        // A null child writes no section at all.
        if (TPersistent* child = prop.GetObject(object)) WriteSection(prop.Name, child);
        break;
    case TPropKind::Method: {
        std::string value = prop.GetStr(object);
        if (!value.empty() || WriteEmpty) WriteString(prop.Name, value);
        break;
    }
    case TPropKind::Variant:
        WriteString(prop.Name, VariantPropertyText(prop.GetVariant(object)));
        break;
    default:
        break;
    }
}

void TBaseStorage::ReadObject(TPersistent* object)
{
    if (!object) return;
    for (const TPropInfo& prop : object->Properties()) ReadProperty(*object, prop);
    if (auto* collection = dynamic_cast<TCollection*>(object)) {
        // Holds back Changed during the clearing and all the additions, so the collection reports
        // once, when the guard ends.
        UpdateGuard guard(*collection);
        collection->Clear();
        for (int i = 0;; ++i) {
            // ReadSection needs an object to fill, so an item is created before it is known
            // whether its section exists. With item0 and item1 stored, a third item is added,
            // finds no item2 and is deleted again.
            TCollectionItem& item = collection->AddItem();
            if (!ReadSection(ItemName(i), &item)) {
                collection->Delete(collection->Count() - 1);
                break;
            }
        }
    } else if (auto* list = dynamic_cast<TStringList*>(object)) {
        list->Clear();
        std::string line;
        // Stops at the first missing name: with item0 and item2 stored, only item0 is read.
        for (int i = 0; ReadString(ItemName(i), line); ++i) list->Add(line);
    }
}

bool TBaseStorage::ReadSection(const std::string& name, TPersistent* object)
{
    // Returns before the object is touched, so a child or list whose section is missing keeps its
    // present contents.
    if (!BeginReadSection(name)) return false;
    try {
        ReadObject(object);
    } catch (...) {
        EndReadSection(name);
        throw;
    }
    EndReadSection(name);
    return true;
}

void TBaseStorage::ReadProperty(TPersistent& object, const TPropInfo& prop)
{
    if (!prop.Writable() || !Allowed(OnReadProperty, object, prop)) return;
    switch (prop.Kind) {
    case TPropKind::Integer:
    case TPropKind::Char:
    case TPropKind::WChar: {
        std::int64_t value = 0;
        if (!ReadInteger(prop.Name, value)) break;
        // A negative 32-bit number stands for an unsigned value above 2147483647.
        if (value < 0 && prop.MinValue == 0 && value >= std::numeric_limits<std::int32_t>::min() &&
            prop.MaxValue >= std::numeric_limits<std::uint32_t>::max())
            value += std::int64_t(1) << 32;
        // The range is tested after the conversion above: for a property from 0 to 4294967295, a
        // stored -1 becomes 4294967295 and passes, while for one that ends at 100 it stays -1 and
        // is skipped.
        if (value >= prop.MinValue && value <= prop.MaxValue) prop.SetOrd(object, value);
        else NoteSkipped(prop.Name, std::to_string(value));
        break;
    }
    case TPropKind::Enumeration: {
        std::string text;
        if (!ReadString(prop.Name, text)) break;
        int ordinal = prop.EnumType->Ordinal(text);
        if (ordinal >= 0) prop.SetOrd(object, ordinal);
        else NoteSkipped(prop.Name, text);
        break;
    }
    case TPropKind::Float: {
        double value = 0;
        if (ReadFloat(prop.Name, value)) prop.SetFloat(object, value);
        break;
    }
    case TPropKind::String:
    case TPropKind::LString:
    case TPropKind::WString: {
        std::string text;
        if (!ReadString(prop.Name, text)) break;
        if (OnReadString) OnReadString(object, prop.Name, text);
        prop.SetStr(object, text);
        break;
    }
    case TPropKind::Set: {
        std::int64_t value = 0;
        // The cast to unsigned undoes the signed form used in writing: element 31 alone is stored
        // as -2147483648 and gives bit 31 again.
        if (ReadInteger(prop.Name, value))
            prop.SetSet(object, MaskToSet(static_cast<std::uint32_t>(value), prop.EnumType));
        break;
    }
    case TPropKind::Class:
        // The child must already exist, as it is filled in place; a null one is passed over and
        // none is created.
        if (TPersistent* child = prop.GetObject(object)) ReadSection(prop.Name, child);
        break;
    case TPropKind::Method: {
        std::string text;
        if (ReadString(prop.Name, text)) prop.SetStr(object, text);
        break;
    }
    case TPropKind::Variant: {
        std::string text;
        // The type of the value is not stored, so it comes back as text whatever it was when
        // written.
        if (ReadString(prop.Name, text)) prop.SetVariant(object, TVariant(text));
        break;
    }
    default:
        break;
    }
}

} // namespace orvex
