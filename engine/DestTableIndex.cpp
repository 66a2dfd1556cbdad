/*
 * Looks up a destination table either by walking the list or through a map from lower-cased ASCII
 * names to positions in that list. The map only narrows the candidates: both ways put them through
 * the same test and take the first that passes, so they agree.
 */
#include "engine/DestTableIndex.h"

#include "metadata/CoreMeta.h"
#include "metadata/mssql/MsTables.h"
#include "platform/base/Utf.h"

namespace orvex {

namespace {

// An empty owner on either side matches any owner. A table without fields is passed over, so a
// later one of the same name can still be found.
bool IsDestTableFor(const TMSTable& candidate, const std::string& owner, const std::string& name)
{
    return SameObjectName(candidate.GetName(), name, false) &&
           (owner.empty() || candidate.GetOwner().empty() || SameObjectName(candidate.GetOwner(), owner, false)) &&
           candidate.Fields().Count() > 0;
}

// ASCII names alike as SameObjectName compares them without letter case.
std::string AsciiKey(const std::string& name)
{
    std::string key = name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    return key;
}

} // namespace

TMSTable* FindDestTableByScan(const TMSTables& tables, const std::string& owner, const std::string& name)
{
    for (int i = 0; i < tables.Count(); ++i) {
        TMSTable* candidate = tables.GetItem(i);
        if (IsDestTableFor(*candidate, owner, name))
            return candidate;
    }
    return nullptr;
}

TDestTableIndex::TDestTableIndex(const TMSTables& tables) : FTables(tables), FCount(tables.Count())
{
    // Positions are pushed in ascending order, which keeps Find's first match the same as the
    // scan's.
    for (int i = 0; i < FCount && FAscii; ++i) {
        const std::string& name = tables.GetItem(i)->GetName();
        FAscii = IsAsciiText(name);
        if (FAscii)
            FByName[AsciiKey(name)].push_back(i);
    }
    // One name outside ASCII ends the loop early and leaves the map partial, so it is dropped and
    // Find scans for every name.
    if (!FAscii)
        FByName.clear();
}

bool TDestTableIndex::Fits(const TMSTables& tables) const { return &tables == &FTables && tables.Count() == FCount; }

TMSTable* TDestTableIndex::Find(const std::string& owner, const std::string& name) const
{
    if (!FAscii || !IsAsciiText(name))
        return FindDestTableByScan(FTables, owner, name);
    const auto it = FByName.find(AsciiKey(name));
    if (it == FByName.end())
        return nullptr;
    for (const int i : it->second) {
        TMSTable* candidate = FTables.GetItem(i);
        if (IsDestTableFor(*candidate, owner, name))
            return candidate;
    }
    return nullptr;
}

} // namespace orvex
