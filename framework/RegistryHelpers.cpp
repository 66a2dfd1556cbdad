/*
 * Reads and writes single registry values and keeps recently-used lists as one value per line.
 * Each call works on its own TRegistry, so no state carries over between calls. The single-value
 * readers return false for a missing key or value and leave the caller's variable alone, while the
 * writers go through OpenForWriting, which throws when the key can't be opened. A list's order
 * lives only in its value names: WriteRegMRUList hands them out by index and ReadRegStringList
 * sorts by them.
 */
#include "framework/RegistryHelpers.h"

#include "framework/NamedStrings.h"
#include "platform/base/Utf.h"

#include <algorithm>

namespace orvex {

namespace {
void OpenForWriting(TRegistry& reg, const std::string& key)
{
    // Saying so beats losing a setting without a word.
    if (!reg.OpenKey(key, true))
        throw ERegistryException(FormatNamedString("SRegCreateFailed", "Failed to create key %s", key));
}

// A, B, ... Z as the lists always had them; past Z the letters would run into names that
// differ only in case (and so collide), so Z0026, Z0027, ... keep the order instead.
std::string LetterName(int index)
{
    if (index < 26) return std::string(1, static_cast<char>('A' + index));
    // Index 26 gives Z0026, which sorts after Z because a prefix comes before the longer text, and
    // the padding keeps Z0099 before Z0100.
    return fmt::format("Z{:04}", index);
}
} // namespace

bool ReadRegStringFromRoot(TRegRootKey root, const std::string& key, const std::string& name, std::string& value)
{
    if (key.empty()) return false;
    TRegistry reg(root);
    if (!reg.OpenKeyReadOnly(key) || !reg.ValueExists(name)) return false;
    value = reg.ReadString(name);
    return true;
}

bool ReadRegString(const std::string& key, const std::string& name, std::string& value)
{
    return ReadRegStringFromRoot(HKEY_CURRENT_USER, key, name, value);
}

void WriteRegString(const std::string& key, const std::string& name, const std::string& value)
{
    if (key.empty() || name.empty()) return;
    TRegistry reg;
    OpenForWriting(reg, key);
    reg.WriteString(name, value);
}

bool ReadRegInteger(const std::string& key, const std::string& name, std::int32_t& value)
{
    if (key.empty() || name.empty()) return false;
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(key) || !reg.ValueExists(name)) return false;
    value = reg.ReadInteger(name);
    return true;
}

void WriteRegInteger(const std::string& key, const std::string& name, std::int32_t value)
{
    if (key.empty() || name.empty()) return;
    TRegistry reg;
    OpenForWriting(reg, key);
    reg.WriteInteger(name, value);
}

bool ReadRegBool(const std::string& key, const std::string& name, bool& value)
{
    std::int32_t number = 0;
    if (!ReadRegInteger(key, name, number)) return false;
    value = number != 0;
    return true;
}

void WriteRegBool(const std::string& key, const std::string& name, bool value)
{
    WriteRegInteger(key, name, value ? 1 : 0);
}

void ReadRegStringList(TStringList* list, const std::string& key)
{
    if (!list || key.empty()) return;
    // Cleared before the key is opened, so a missing key gives an empty list rather than the old
    // lines.
    list->Clear();
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(key)) return;
    std::vector<std::string> names = reg.GetValueNames();
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return AsciiLower(a) < AsciiLower(b); });
    for (const auto& name : names) list->Add(reg.ReadString(name));
}

void WriteRegMRUList(TStringList* list, const std::string& item, const std::string& key, int maxCount,
                     const std::string& format)
{
    if (!list || key.empty()) return;
    if (!item.empty()) {
        int index = list->IndexOf(item);
        // With lines a, b, c, the item c gives c, a, b, and a new d under a maxCount of 3 gives d,
        // a, b.
        if (index >= 0) list->Move(index, 0);
        else list->Insert(0, item);
    }
    while (maxCount > 0 && list->Count() > maxCount) list->Delete(list->Count() - 1);
    TRegistry reg;
    reg.BeginUpdate(); // the old list and the new one are swapped in one step
    // Without the delete, values of a longer old list would stay: after five lettered lines shrink
    // to three, D and E would be read back as extra lines.
    if (reg.KeyExists(key)) reg.DeleteKey(key);
    OpenForWriting(reg, key);
    for (int i = 0; i < list->Count(); ++i)
        reg.WriteString(format.empty() ? LetterName(i) : FormatText(format, i), (*list)[i]);
    reg.CloseKey();
    reg.EndUpdate();
}

} // namespace orvex
