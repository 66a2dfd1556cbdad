#include "engine/TableOrder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace orvex;

namespace {

// Tables by name with the names each one references; answers the order as names.
std::vector<std::string> Order(const std::vector<std::pair<std::string, std::set<std::string>>>& tables)
{
    auto order = SortTablesByDependency(static_cast<int>(tables.size()), [&](int other, int table) {
        return tables[table].second.count(tables[other].first) > 0;
    });
    std::vector<std::string> names;
    for (int i : order)
        names.push_back(tables[i].first);
    return names;
}

using TNames = std::vector<std::string>;

} // namespace

TEST(TableOrder, ReferencedTablesComeFirst)
{
    // A references C, B references A.
    EXPECT_EQ(Order({{"A", {"C"}}, {"B", {"A"}}, {"C", {}}}), (TNames{"C", "A", "B"}));
    // A chain given backwards.
    EXPECT_EQ(Order({{"D", {"C"}}, {"C", {"B"}}, {"B", {"A"}}, {"A", {}}}), (TNames{"A", "B", "C", "D"}));
    // A table that references only itself is free.
    EXPECT_EQ(Order({{"A", {"A", "B"}}, {"B", {"B"}}}), (TNames{"B", "A"}));
    EXPECT_EQ(Order({}), TNames{});
}

TEST(TableOrder, CyclesFollowTheFreeTablesInCollectionOrder)
{
    // X and Y reference each other; Z depends on the cycle; F and G are free.
    EXPECT_EQ(Order({{"X", {"Y"}}, {"F", {}}, {"Z", {"X"}}, {"Y", {"X", "G"}}, {"G", {}}}),
              (TNames{"F", "G", "X", "Z", "Y"}));
    EXPECT_EQ(Order({{"P", {"Q"}}, {"Q", {"P"}}}), (TNames{"P", "Q"}));
}

TEST(TableOrder, EngineAndCollectionOverload)
{
    struct Tables {
        std::vector<std::string> items{"orders", "customers"};
        std::size_t Count() const { return items.size(); }
        const std::string& GetItem(int i) const { return items[i]; }
    } tables;
    struct Engine {
        bool DependsOn(const std::string& other, const std::string& table) const
        {
            return table == "orders" && other == "customers";
        }
    } engine;
    std::vector<int> result{42};
    SortTablesByDependency(engine, tables, result);
    EXPECT_EQ(result, (std::vector<int>{1, 0}));
}

TEST(CopyTableDataInfo, FlagsGrowOnDemand)
{
    TCopyTableDataInfo info;
    info.SetKeyField(1, true);
    EXPECT_FALSE(info.IsKeyField(0));
    EXPECT_TRUE(info.IsKeyField(1));
    EXPECT_FALSE(info.IsKeyField(5));
    EXPECT_FALSE(info.IsKeyField(-1));
    info.SetKeyField(5, true);
    EXPECT_EQ(info.KeyFlagCount(), 6u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(info.IsKeyField(i), i == 1) << i;
    EXPECT_TRUE(info.IsKeyField(5));
    info.SetTimestampField(2, true);
    EXPECT_TRUE(info.IsTimestampField(2));
    EXPECT_FALSE(info.IsTimestampField(3));
    EXPECT_EQ(info.TimestampFlagCount(), 3u);
}
