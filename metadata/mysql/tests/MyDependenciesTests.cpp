/*
 * Runs the dependency collector against an in-memory catalog and compares what it reports with
 * hand-written lists. Each test builds a catalog, usually the small shop one, adjusts its flags if
 * needed, and passes an item name and SQL text through a helper that flattens the result into
 * comparable tuples. The expected vectors fix order as well as content. The last test calls the
 * collector directly, because it needs one list to survive several runs.
 */
#include "metadata/mysql/MyDependencies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace orvex {
namespace {

std::string Lower(std::string s)
{
    // The unsigned char parameter keeps bytes above 0x7F non-negative, which std::tolower
    // requires.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A hand-made catalog standing in for the MySQL database.
class TFakeDatabase : public IMyDependencyDatabase {
public:
    std::string DbName = "shop";
    // With both flags false, names compare exactly; tests flip one at a time to show that either
    // is enough to fold table names.
    bool Windows = false;
    bool LowerNames = false;
    std::set<std::string> Procedures, Functions, Views, Tables;

    std::string Name() const override { return DbName; }
    bool IsWindowsServer() const override { return Windows; }
    bool LowerCaseTableNames() const override { return LowerNames; }
    bool HasProcedureLowerCase(const std::string& name) const override { return HasLower(Procedures, name); }
    bool HasFunctionLowerCase(const std::string& name) const override { return HasLower(Functions, name); }
    bool HasView(const std::string& name, bool lowerCase) const override { return Has(Views, name, lowerCase); }
    bool HasTable(const std::string& name, bool lowerCase) const override { return Has(Tables, name, lowerCase); }

private:
    // Folds only the stored names, so the caller must pass a name already in lower case:
    // "addorder" finds "AddOrder", but "AddOrder" itself would find nothing.
    static bool HasLower(const std::set<std::string>& items, const std::string& name)
    {
        return std::any_of(items.begin(), items.end(), [&](const std::string& s) { return Lower(s) == name; });
    }
    static bool Has(const std::set<std::string>& items, const std::string& name, bool lowerCase)
    {
        return lowerCase ? HasLower(items, Lower(name)) : items.count(name) > 0;
    }
};

class TFakeItem : public IMyDependentItem {
public:
    TFakeItem(std::string name, std::string sql) : FName(std::move(name)), FSql(std::move(sql)) {}
    std::string Name() const override { return FName; }
    std::string GetCreateSQL() override { return FSql; }

private:
    std::string FName, FSql;
};

using TDep = std::tuple<int, std::string, std::string>;  // type, name, database

// Checks that OwnerTable is empty on each entry, since the tuple drops that field and a wrong
// value would otherwise go unnoticed.
std::vector<TDep> Collect(const TFakeDatabase& db, const std::string& name, const std::string& sql,
    std::uint8_t excluded = kMyObjNone)
{
    TFakeItem item(name, sql);
    TMyDepList list;
    CollectMyDependencies(&list, item, db, excluded);
    std::vector<TDep> out;
    for (const auto& d : list) {
        EXPECT_EQ(d->OwnerTable, "");
        out.emplace_back(d->ObjectType, d->ObjectName, d->DatabaseName);
    }
    return out;
}

TFakeDatabase Shop()
{
    TFakeDatabase db;
    // Mixed-case entries show how a match is spelled in the result, and "shared" is both a view
    // and a table to force a choice between them.
    db.Procedures = {"AddOrder"};
    db.Functions = {"Price"};
    db.Views = {"v_orders", "shared"};
    db.Tables = {"orders", "Items", "shared"};
    return db;
}

TEST(MyDependencies, ClassifiesReferencesAgainstTheCatalog)
{
    const TFakeDatabase db = Shop();
    const std::string sql =
        "CREATE VIEW v AS SELECT price(i.id), missing(1), other.f(2), addorder(3) FROM orders o "
        "JOIN Items i JOIN v_orders JOIN shared JOIN nowhere JOIN other.t JOIN v";
    // Names missing from the current database (missing, nowhere) are dropped, while those
    // qualified with another database stay as unplaced, since this catalog cannot classify them.
    // Joining v is ignored because v is the item itself. Entries follow byte order of the name, so
    // "Items" precedes "addorder".
    EXPECT_EQ(Collect(db, "v", sql), (std::vector<TDep>{
        {kMyObjTable, "Items", "shop"},
        {kMyObjProcedure, "addorder", "shop"},
        {kMyObjUnplaced, "f", "other"},
        {kMyObjTable, "orders", "shop"},
        {kMyObjFunction, "price", "shop"},
        {kMyObjTable, "shared", "shop"},  // a table hit wins over a view hit
        {kMyObjUnplaced, "t", "other"},
        {kMyObjView, "v_orders", "shop"},
    }));
}

TEST(MyDependencies, RoutinesOfTheirOwnKind)
{
    const TFakeDatabase db = Shop();
    // CALL already tells the kind, so other.q is a procedure here, whereas other.f in a SELECT
    // stays unplaced.
    EXPECT_EQ(Collect(db, "p", "CREATE PROCEDURE p () BEGIN CALL AddOrder(1); CALL gone(); CALL other.q(); END"),
        (std::vector<TDep>{{kMyObjProcedure, "addorder", "shop"}, {kMyObjProcedure, "q", "other"}}));
    EXPECT_EQ(Collect(db, "p", "DROP FUNCTION IF EXISTS price"), (std::vector<TDep>{{kMyObjFunction, "price", "shop"}}));
}

TEST(MyDependencies, ExcludedTypeAndTheItemItself)
{
    const TFakeDatabase db = Shop();
    const std::string sql = "CREATE VIEW v_orders AS SELECT * FROM orders, v_orders, shared";
    EXPECT_EQ(Collect(db, "v_orders", sql, kMyObjNone),
        (std::vector<TDep>{{kMyObjTable, "orders", "shop"}, {kMyObjTable, "shared", "shop"}}));
    EXPECT_EQ(Collect(db, "x", "SELECT * FROM orders, v_orders", kMyObjView),
        (std::vector<TDep>{{kMyObjTable, "orders", "shop"}}));
    EXPECT_EQ(Collect(db, "x", "SELECT * FROM orders, v_orders", kMyObjNone),
        (std::vector<TDep>{{kMyObjTable, "orders", "shop"}, {kMyObjView, "v_orders", "shop"}}));
}

TEST(MyDependencies, WindowsServersCompareWithoutCase)
{
    TFakeDatabase db = Shop();
    db.Windows = true;
    EXPECT_EQ(Collect(db, "x", "SELECT * FROM ORDERS, SHOP.items, Other.T"),
        (std::vector<TDep>{{kMyObjTable, "items", "shop"}, {kMyObjTable, "orders", "shop"}, {kMyObjUnplaced, "t", "other"}}));
    db.Windows = false;
    // Without folding, ORDERS matches no table and vanishes, and SHOP counts as a database other
    // than shop, so items is unplaced under the original spelling.
    EXPECT_EQ(Collect(db, "x", "SELECT * FROM ORDERS, SHOP.items"), (std::vector<TDep>{{kMyObjUnplaced, "items", "SHOP"}}));
    db.LowerNames = true;
    EXPECT_EQ(Collect(db, "x", "SELECT * FROM ORDERS"), (std::vector<TDep>{{kMyObjTable, "orders", "shop"}}));
}

TEST(MyDependencies, BadTextIsNamedOnceAndKeepsWhatWasFoundAndNoTargetDoesNothing)
{
    const TFakeDatabase db = Shop();
    // The unread note comes before the real references even though "x" sorts after "orders".
    EXPECT_EQ(Collect(db, "x", "SELECT * FROM orders WHERE WHERE"),
        (std::vector<TDep>{{kMyObjUnread, "x", "shop"}, {kMyObjTable, "orders", "shop"}}));
    TFakeItem bad("x", "SELECT * FROM orders WHERE WHERE");
    TMyDepList list;
    // The first run excludes tables, so it adds only the note; the second adds orders and must not
    // repeat the note, which gives two entries.
    CollectMyDependencies(&list, bad, db, kMyObjTable);
    CollectMyDependencies(&list, bad, db, kMyObjView);
    ASSERT_EQ(list.size(), 2u) << "one note for the item, however often it is read";
    EXPECT_EQ(list[0]->Note, "The definition of x could not be analysed (Syntax error at position 28 near 'WHERE'); "
                             "what it uses may be missing from this list.");
    EXPECT_EQ(list[1]->ObjectName, "orders");
    TFakeItem item("x", "SELECT 1");
    // Passes simply by returning without touching the null list.
    CollectMyDependencies(nullptr, item, db, kMyObjNone);
}

} // namespace
} // namespace orvex
