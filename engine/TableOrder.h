#pragma once
// Creation order of destination tables by their foreign keys, and the per-table copy settings
// that the tables-to-copy page keeps behind each row until they become project items.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvex {

// Indexes 0..count-1 in creation order. references[i] lists the tables table i has a foreign key
// to (repeats, indexes out of range and i itself count for nothing). Tables free of reference
// cycles come first, each after the tables it references; tables in cycles (and those depending
// on them) follow in collection order. Linear in the tables and references.
std::vector<int> SortTablesByDependency(const std::vector<std::vector<int>>& references);

// The same where dependsOn(other, table) answers whether `table` has a foreign key to `other`:
// every pair is asked.
std::vector<int> SortTablesByDependency(int count, const std::function<bool(int other, int table)>& dependsOn);

// Over any engine answering DependsOn(other, table) and a collection answering Count() and
// GetItem(i): the table objects are handed to the engine as they are.
template <class Engine, class Tables>
void SortTablesByDependency(Engine& engine, const Tables& tables, std::vector<int>& result)
{
    result = SortTablesByDependency(static_cast<int>(tables.Count()), [&](int other, int table) {
        return engine.DependsOn(tables.GetItem(other), tables.GetItem(table));
    });
}

// A destination column with the item id of the source column the conversion made it from.
struct TCopyColumn {
    std::string Name;
    std::int64_t SourceLink = 0;
};

class TCopyTableDataInfo {
public:
    std::string Owner;                     // schema of the destination table
    std::string TableName;                 // plain destination table name
    std::int64_t TableLink = 0;            // item id of the source table, 0 when none
    std::vector<TCopyColumn> DestColumns;  // destination columns with their source links
    std::vector<std::string> SourceColumns;// parallel: chosen source column, or empty
    std::vector<std::string> KeyColumns;   // primary key (else first unique index); data-only runs
    std::string IdentityColumn;            // destination identity column, or empty
    std::string RowFilter;                 // WHERE condition without the word WHERE

    // False for an index beyond the list.
    bool IsKeyField(int index) const { return FlagAt(KeyFlags, index); }
    bool IsTimestampField(int index) const { return FlagAt(TimestampFlags, index); }
    // Grow the list with false entries until the index exists, then set the flag.
    void SetKeyField(int index, bool flag) { SetFlag(KeyFlags, index, flag); }
    void SetTimestampField(int index, bool flag) { SetFlag(TimestampFlags, index, flag); }
    std::size_t KeyFlagCount() const { return KeyFlags.size(); }
    std::size_t TimestampFlagCount() const { return TimestampFlags.size(); }

private:
    static bool FlagAt(const std::vector<bool>& flags, int index)
    {
        return index >= 0 && static_cast<std::size_t>(index) < flags.size() && flags[index];
    }
    static void SetFlag(std::vector<bool>& flags, int index, bool flag)
    {
        if (index < 0)
            return;
        if (static_cast<std::size_t>(index) >= flags.size())
            flags.resize(index + 1, false);
        flags[index] = flag;
    }

    std::vector<bool> KeyFlags;       // parallel: the column belongs to the update key
    std::vector<bool> TimestampFlags; // parallel: the column cannot receive data
};

} // namespace orvex
