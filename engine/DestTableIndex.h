// The destination table whose columns a table's rows are written for: the first of the
// destination's tables of the name (letter case aside), of the owner where both name one, that
// has columns. A thousand tables made that a scan of a thousand names for each of them.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace orvex {

class TMSTable;
class TMSTables;

// The rule, by a scan of the tables in their order.
TMSTable* FindDestTableByScan(const TMSTables& tables, const std::string& owner, const std::string& name);

// The same answers by a map of names, for tables that do not change meanwhile (see Fits). Where
// a name is not all ASCII, asked or held, it scans (such a name may read as an ASCII one).
class TDestTableIndex {
public:
    explicit TDestTableIndex(const TMSTables& tables);
    // Made over these tables as they are now (their count).
    bool Fits(const TMSTables& tables) const;
    TMSTable* Find(const std::string& owner, const std::string& name) const;

private:
    const TMSTables& FTables;
    int FCount = 0;
    bool FAscii = true;
    std::unordered_map<std::string, std::vector<int>> FByName; // each name's tables, in order
};

} // namespace orvex
