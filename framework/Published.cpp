/*
 * Translates between enum ordinals and identifiers, finds properties by name and copies published
 * values from one object to another. The copy walks the descriptors in list order and uses
 * whichever setter is present, so it needs no code for the class at hand. Name lookups ignore
 * ASCII letter case and take the first match.
 */
#include "framework/Published.h"

#include "platform/base/Utf.h"

namespace orvex {

TEnumInfo::TEnumInfo(std::string typeName, std::vector<std::string> names)
    : FTypeName(std::move(typeName)), FNames(std::move(names))
{
}

std::vector<std::string> TEnumInfo::SplitNames(std::string_view list)
{
    std::vector<std::string> names;
    std::string current;
    auto flush = [&] {
        // "name = value" is not allowed (ordinals follow declaration order), but keep the name.
        auto eq = current.find('=');
        if (eq != std::string::npos) current.erase(eq);
        while (!current.empty() && static_cast<unsigned char>(current.back()) <= ' ') current.pop_back();
        std::size_t b = 0;
        while (b < current.size() && static_cast<unsigned char>(current[b]) <= ' ') ++b;
        current.erase(0, b);
        if (!current.empty()) names.push_back(current);
        current.clear();
    };
    for (char c : list) {
        if (c == ',') flush();
        else current += c;
    }
    // The last name has no comma after it. Empty pieces are dropped, so a trailing comma adds no
    // name.
    flush();
    return names;
}

std::string TEnumInfo::Name(int ordinal) const
{
    // Ordinal 7 of a two-name table answers "7", a text that Ordinal does not turn back into 7.
    if (ordinal >= 0 && ordinal < Count()) return FNames[static_cast<std::size_t>(ordinal)];
    return std::to_string(ordinal);
}

int TEnumInfo::Ordinal(std::string_view name) const
{
    for (std::size_t i = 0; i < FNames.size(); ++i)
        if (SameTextAscii(FNames[i], name)) return static_cast<int>(i);
    return -1;
}

const TEnumInfo& BoolEnumInfo()
{
    static const TEnumInfo info("Boolean", {"False", "True"});
    return info;
}

const TPropInfo* TPropList::Find(std::string_view name) const
{
    for (const auto& p : FProps)
        if (SameTextAscii(p.Name, name)) return &p;
    return nullptr;
}

const TPropList& TPersistent::ClassProperties()
{
    // Ends the chain of parent lists that ORVEX_PUBLISHED starts from.
    static const TPropList empty;
    return empty;
}

// The accessors cast without a check, so both objects must be of the class whose list this is, or
// derived from it.
void CopyPublished(TPersistent& target, const TPersistent& source, const TPropList& list, std::size_t first)
{
    for (std::size_t i = first; i < list.Count(); ++i) {
        const TPropInfo& p = list[i];
        if (!p.Copied)
            continue;
        if (p.Kind == TPropKind::Class) {
            // The throw leaves the properties earlier in the list already copied.
            if (!p.CopyObject)
                throw ECopyProperty(fmt::format("The property {} of {} cannot be copied: its class has no Assign",
                                                p.Name, target.ClassName()));
            p.CopyObject(target, source);
        } else if (p.SetOrd) {
            // A getter-only scalar has no setter and is passed over by every branch.
            p.SetOrd(target, p.GetOrd(source));
        } else if (p.SetFloat) {
            p.SetFloat(target, p.GetFloat(source));
        } else if (p.SetStr) {
            p.SetStr(target, p.GetStr(source));
        } else if (p.SetSet) {
            p.SetSet(target, p.GetSet(source));
        } else if (p.SetVariant) {
            p.SetVariant(target, p.GetVariant(source));
        }
    }
}

namespace published_detail {
std::string Utf16To8(const std::u16string& s) { return Utf16ToUtf8(s); }
std::u16string Utf8To16(const std::string& s) { return Utf8ToUtf16(s); }
} // namespace published_detail

} // namespace orvex
