#include "engine/TableOrder.h"
#include "engine/MsEngine.h"
#include "engine/MsSqlDatabase.h"
#include "metadata/mssql/MsForeignKeys.h"
#include "metadata/mssql/MsTables.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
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

namespace {

// The rule as stated, step by step: a work list per table (the tables it waits for), passes over
// the lists in collection order, each taking a list left with no table to wait for and striking
// its table from every list, the pass going on with the list that moved up into its place; the
// tables of the lists left over in collection order.
// passes and leftOver, when given, receive the passes that took a table and the tables left over.
std::vector<int> OrderByPasses(const std::vector<std::set<int>>& references, int* passes = nullptr,
                               int* leftOver = nullptr)
{
    std::vector<std::pair<int, std::set<int>>> lists;
    for (int i = 0; i < static_cast<int>(references.size()); ++i) {
        std::set<int> waits = references[i];
        waits.erase(i);
        lists.emplace_back(i, waits);
    }
    std::vector<int> order;
    for (bool took = true; took;) {
        took = false;
        std::size_t k = 0;
        while (k < lists.size()) {
            if (!lists[k].second.empty()) {
                ++k;
                continue;
            }
            const int table = lists[k].first;
            order.push_back(table);
            lists.erase(lists.begin() + static_cast<std::ptrdiff_t>(k));
            for (auto& list : lists)
                list.second.erase(table);
            took = true;
        }
        if (took && passes)
            ++*passes;
    }
    for (const auto& list : lists)
        order.push_back(list.first);
    if (leftOver)
        *leftOver = static_cast<int>(lists.size());
    return order;
}

} // namespace

TEST(TableOrder, GeneratedGraphsTakeThePassesOrder)
{
    std::mt19937 random(20261217);
    int withLeftOver = 0, passesAboveFive = 0;
    for (int round = 0; round < 3000; ++round) {
        const int count = round < 40 ? round % 4 : static_cast<int>(random() % 40);
        // Kinds: references anywhere (cycles likely), along a random rank only (no cycles, but
        // forwards and backwards in the collection), the same with a few cycle-making ones.
        const int kind = round % 3;
        const double density = std::vector<double>{0.0, 0.02, 0.08, 0.2, 0.5}[random() % 5];
        std::vector<int> rank(count);
        for (int i = 0; i < count; ++i)
            rank[i] = i;
        std::shuffle(rank.begin(), rank.end(), random);
        std::vector<std::set<int>> references(count);
        std::vector<std::vector<int>> lists(count);
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        for (int i = 0; i < count; ++i)
            for (int j = 0; j < count; ++j) {
                const bool allowed = kind == 0 || rank[j] < rank[i] || (kind == 2 && chance(random) < 0.01) || i == j;
                if (!allowed || chance(random) >= density)
                    continue;
                references[i].insert(j);
                // Repeats and indexes out of range count for nothing.
                const int copies = 1 + static_cast<int>(random() % 3);
                for (int c = 0; c < copies; ++c)
                    lists[i].push_back(j);
                if (random() % 7 == 0)
                    lists[i].push_back(random() % 2 ? -1 - static_cast<int>(random() % 3) : count + static_cast<int>(random() % 3));
            }
        for (auto& list : lists)
            std::shuffle(list.begin(), list.end(), random);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(count) + " tables");
        int passes = 0, leftOver = 0;
        const std::vector<int> expected = OrderByPasses(references, &passes, &leftOver);
        EXPECT_EQ(SortTablesByDependency(lists), expected);
        EXPECT_EQ(SortTablesByDependency(count, [&](int other, int table) { return references[table].count(other) > 0; }),
                  expected);
        // How varied the graphs were: some with tables left over, some taking many passes.
        withLeftOver += leftOver > 0;
        passesAboveFive += passes > 5;
    }
    EXPECT_GT(withLeftOver, 200);
    EXPECT_GT(passesAboveFive, 100);
}

TEST(TableOrder, LongChainsAndManyTables)
{
    // A chain given backwards takes a pass a table; a thousand tables alike in their order.
    for (const int count : {1000, 2000}) {
        std::vector<std::set<int>> references(count);
        std::vector<std::vector<int>> lists(count);
        for (int i = 0; i + 1 < count; ++i) {
            references[i].insert(i + 1);
            lists[i].push_back(i + 1);
        }
        EXPECT_EQ(SortTablesByDependency(lists), OrderByPasses(references));
        std::vector<int> backwards(count);
        for (int i = 0; i < count; ++i)
            backwards[i] = count - 1 - i;
        EXPECT_EQ(SortTablesByDependency(lists), backwards);
        EXPECT_EQ(SortTablesByDependency(std::vector<std::vector<int>>(count)).size(), static_cast<std::size_t>(count));
    }
}

// The references found by name are those DependsOn answers for every pair: names alike but for
// letter case (ASCII only), owners set or not on either side, keys to missing tables and to the
// table itself, several keys to one table.
TEST(TableOrder, ReferencesByNameAreThoseDependsOnFinds)
{
    const std::vector<std::string> names{"a", "A", "b", "Bb", "bB", "c", "\xC3\x84", "\xC3\xA4"};
    const std::vector<std::string> owners{"", "dbo", "DBO", "x"};
    const std::vector<std::string> keyOwners{"", "dbo", "Dbo", "x", "y"};
    std::mt19937 random(17);
    int links = 0;
    for (int round = 0; round < 200; ++round) {
        TMsSqlDatabase dest;
        TMSTables& tables = dest.MsTables();
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            TMSTable* table = tables.Add();
            table->SetName(names[random() % names.size()]);
            table->SetOwner(owners[random() % owners.size()]);
            const int keys = round % 5 == 0 ? 0 : static_cast<int>(random() % 4);
            for (int k = 0; k < keys; ++k) {
                TMSForeignKey* key = table->ForeignKeys().Add();
                key->SetForeignTable(random() % 6 == 0 ? std::string("missing") : names[random() % names.size()]);
                key->SetForeignTableOwner(keyOwners[random() % keyOwners.size()]);
            }
        }
        const std::vector<std::vector<int>> found = MsEngine().TableReferences(tables);
        ASSERT_EQ(found.size(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            std::set<int> expected;
            for (int j = 0; j < count; ++j)
                if (MsEngine().DependsOn(*tables.GetItem(j), *tables.GetItem(i)))
                    expected.insert(j);
            EXPECT_EQ(std::set<int>(found[i].begin(), found[i].end()), expected) << "round " << round << ", table " << i;
            links += static_cast<int>(expected.size());
        }
        EXPECT_EQ(SortTablesByDependency(found), SortTablesByDependency(count, [&](int other, int table) {
                      return MsEngine().DependsOn(*tables.GetItem(other), *tables.GetItem(table));
                  })) << "round " << round;
    }
    EXPECT_GT(links, 300);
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
