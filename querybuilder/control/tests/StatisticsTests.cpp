// What the regenerated statement uses: objects with aliases, columns with their selected mark,
// the first block's output columns, parameters, and the custom expression editor's parameters.
#include "platform/base/Utf.h"
#include "querybuilder/control/QBStatistics.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace orvex {
namespace {

// Fills a metadata container with two tables, loads statements against it and checks what the
// builder reports about them: used objects and columns, output columns and parameters. Load sets
// the text, has the statement built and then returns the builder's own statistics by reference, so
// a test reads them before it loads the next statement. The destructor detaches the syntax
// provider while provider and builder both still exist.
class StatisticsTest : public ::testing::Test {
protected:
    StatisticsTest()
    {
        Builder.SetWorkOffline(true);
        Builder.SetSyntaxProvider(&Provider);
        AddTable(u"customers", {u"id", u"name", u"city"});
        AddTable(u"orders", {u"id", u"customer_id", u"total"});
    }
    ~StatisticsTest() override { Builder.SetSyntaxProvider(nullptr); }

    void AddTable(const char16_t* name, std::initializer_list<const char16_t*> fields)
    {
        TtlMetadataTable* table = Builder.MetadataContainer()->AddNew<TtlMetadataTable>();
        table->SetNames(u"", u"", name);
        for (const char16_t* field : fields)
            table->OwnFields().AddFieldByText(field);
    }
    TtlQueryStatistics& Load(const char16_t* sql)
    {
        Builder.SetSQL(sql);
        // The result is not needed; the call has the statement built before the statistics are
        // read.
        Builder.GetSQLStatement();
        return Builder.Statistics();
    }

    TtlSQL92SyntaxProvider Provider;
    TtlQueryBuilder Builder;
};

// A null node gives an empty text, so a missing schema or database can be compared like any other
// name. Building without quotes keeps the expected names plain.
std::string NameOf(TastNode* node)
{
    return node != nullptr ? Utf16ToUtf8(NodeToSQLText(*node, node->Context()->SQLBuilderNoQuotes())) : "";
}

TEST_F(StatisticsTest, ObjectsAndColumnsOfAJoinWithParameters)
{
    TtlQueryStatistics& stats = Load(u"select c.name, o.total from customers c inner join orders o on c.id = o.customer_id "
                                     u"where c.city = :city and o.total > ?");
    ASSERT_TRUE(stats.Ready());
    ASSERT_EQ(stats.UsedObjects().Count(), 2);
    EXPECT_EQ(NameOf(stats.UsedObjects().Items(0).Name.get()), "customers");
    EXPECT_NE(stats.UsedObjects().Items(0).MetadataObject, nullptr);
    ASSERT_EQ(stats.UsedObjects().Items(0).Aliases->Count(), 1);
    EXPECT_EQ(Utf16ToUtf8(stats.UsedObjects().Items(0).Aliases->Token(0)->Text()), "c");

    // Columns are keyed by table name rather than by alias, so c.city is found as customers.city.
    // Looking them up with at() throws on a column that was not reported, which fails the test.
    // The mark is true for columns in the select list and false for those used only in the join or
    // the Where.
    std::map<std::string, bool> selected;
    for (const auto& column : stats.UsedColumns())
        selected[NameOf(column->FullName.get())] = column->Selected;
    EXPECT_TRUE(selected.at("customers.name"));
    EXPECT_TRUE(selected.at("orders.total"));
    EXPECT_FALSE(selected.at("customers.city"));
    EXPECT_FALSE(selected.at("orders.customer_id"));

    ASSERT_EQ(stats.OutputColumns().Count(), 2);
    const TtlStatisticsOutputColumn& name = stats.OutputColumns().Items(0);
    EXPECT_EQ(Utf16ToUtf8(name.Expression), "c.name");
    EXPECT_EQ(Utf16ToUtf8(name.FieldName), "name");
    EXPECT_EQ(Utf16ToUtf8(name.SourceAlias), "c");
    EXPECT_EQ(Utf16ToUtf8(name.ObjectName), "customers");

    TtlParametersList& parameters = Builder.Parameters();
    ASSERT_TRUE(parameters.Ready());
    // In the order of the regenerated statement, whose criteria come by column.
    ASSERT_EQ(parameters.Count(), 2);
    // The row for o.total exists from the select list and stands before the one added for c.city,
    // so the ? precedes :city although the loaded text names the city first. A ? parameter has a
    // prefix and an empty name.
    EXPECT_EQ(Utf16ToUtf8(parameters.Items(0).Prefix), "?");
    EXPECT_TRUE(parameters.Items(0).Name.empty());
    EXPECT_EQ(Utf16ToUtf8(parameters.Items(1).Prefix), ":");
    EXPECT_EQ(Utf16ToUtf8(parameters.Items(1).Name), "city");
}

TEST_F(StatisticsTest, ATableUsedTwiceIsOneObjectWithBothAliases)
{
    TtlQueryStatistics& stats = Load(u"select x.id from customers x, customers y where x.id = y.id");
    ASSERT_EQ(stats.UsedObjects().Count(), 1);
    ASSERT_EQ(stats.UsedObjects().Items(0).Aliases->Count(), 2);
    EXPECT_EQ(Builder.Parameters().Count(), 0);
    // The list is ready even though it is empty: having no parameters is a valid result.
    EXPECT_TRUE(Builder.Parameters().Ready());
}

TEST_F(StatisticsTest, AllColumnsOfEverySourceAreOutputWithTheirPrefix)
{
    TtlQueryStatistics& stats = Load(u"select * from customers a, orders");
    // The star expands to three fields of customers and then three of orders, so index 3 is the
    // first column of orders. The prefix is the alias where there is one, else the table name.
    ASSERT_EQ(stats.OutputColumns().Count(), 6);
    EXPECT_EQ(Utf16ToUtf8(stats.OutputColumns().Items(0).Expression), "a.id");
    EXPECT_EQ(Utf16ToUtf8(stats.OutputColumns().Items(0).SourceAlias), "a");
    EXPECT_EQ(Utf16ToUtf8(stats.OutputColumns().Items(3).Expression), "orders.id");
    EXPECT_NE(stats.OutputColumns().Items(5).MetadataField, nullptr);

    // The output columns of a union come from its first block, so only id is listed and total is
    // not. The statement is replaced here, so stats is no longer read for the previous one.
    TtlQueryStatistics& union_ = Load(u"select id from customers union select total from orders");
    ASSERT_EQ(union_.OutputColumns().Count(), 1);
    EXPECT_EQ(Utf16ToUtf8(union_.OutputColumns().Items(0).FieldName), "id");
}

TEST_F(StatisticsTest, NestedSubQueriesGiveEveryTableOnceWithItsAliasesAndEveryColumnOnce)
{
    // Each level reads one table under its own alias; some tables are known to the container and
    // come back at several levels. What the text names is the expected count.
    struct Level {
        const char* Table;
        const char* Alias;
        const char* Selected;
        const char* Compared;
    };
    // The 14 levels name 10 different tables: customers occurs three times, t1 and orders twice
    // each. The innermost level has no nested query to compare with, so its Compared entry is not
    // used.
    const std::vector<Level> levels = {
        {"customers", "c0", "name", "id"}, {"t1", "a1", "k1", "j1"},         {"orders", "o2", "total", "customer_id"},
        {"t3", "a3", "k3", "j3"},          {"customers", "c4", "city", "id"}, {"t5", "a5", "k5", "j5"},
        {"t6", "a6", "k6", "j6"},          {"t1", "b7", "k1", "j7"},          {"t8", "a8", "k8", "j8"},
        {"orders", "o9", "id", "total"},   {"t10", "a10", "k10", "j10"},      {"t11", "a11", "k11", "j11"},
        {"t12", "a12", "k12", "j12"},      {"customers", "c13", "name", "city"},
    };
    std::string sql;
    std::map<std::string, std::set<std::string>> aliases;
    std::map<std::string, bool> columns;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const Level& l = levels[i];
        const std::string alias = l.Alias;
        sql += "select " + alias + "." + l.Selected + " from " + l.Table + " " + alias;
        if (i + 1 < levels.size())
            sql += " where " + alias + "." + l.Compared + " in (";
        aliases[l.Table].insert(alias);
        // Selected wins over compared whatever the order of levels: the assignment overwrites an
        // earlier false, and the emplace below leaves an existing true alone. For example,
        // orders.total is selected at the third level and only compared at the tenth, and stays
        // true.
        columns[std::string(l.Table) + "." + l.Selected] = true;
        if (i + 1 < levels.size())
            columns.emplace(std::string(l.Table) + "." + l.Compared, false);
    }
    // One closing bracket for each "in (", which the last level does not write: 13 for 14 levels.
    sql += std::string(levels.size() - 1, ')');

    TtlQueryStatistics& stats = Load(Utf8ToUtf16(sql).c_str());
    std::map<std::string, std::set<std::string>> usedAliases;
    for (int i = 0; i < stats.UsedObjects().Count(); ++i) {
        const TtlStatisticsDatabaseObject& object = stats.UsedObjects().Items(i);
        const std::string name = NameOf(object.FullName.get());
        // This check has to come before the lookup below, which creates the entry for the name.
        EXPECT_EQ(usedAliases.count(name), 0u) << name << " is listed once";
        std::set<std::string>& used = usedAliases[name];
        for (int a = 0; a < object.Aliases->Count(); ++a)
            EXPECT_TRUE(used.insert(Utf16ToUtf8(object.Aliases->Token(a)->Text())).second) << name << " alias once";
        // Just these two tables were added to the container, so the others are reported without a
        // metadata object.
        EXPECT_EQ(object.MetadataObject != nullptr, name == "customers" || name == "orders") << name;
    }
    EXPECT_EQ(usedAliases, aliases);
    std::map<std::string, bool> usedColumns;
    // emplace refuses a key that is already there, so a column reported twice fails here instead
    // of being merged into the map.
    for (const auto& column : stats.UsedColumns())
        EXPECT_TRUE(usedColumns.emplace(NameOf(column->FullName.get()), column->Selected).second)
            << NameOf(column->FullName.get()) << " is listed once";
    EXPECT_EQ(usedColumns, columns);
}

TEST_F(StatisticsTest, ObjectsWithoutMetadataAreSplitByTheirNameParts)
{
    TtlQueryStatistics& stats = Load(u"select n from db.t");
    ASSERT_EQ(stats.UsedObjects().Count(), 1);
    const TtlStatisticsDatabaseObject& object = stats.UsedObjects().Items(0);
    EXPECT_EQ(object.MetadataObject, nullptr);
    EXPECT_EQ(NameOf(object.Name.get()), "t");
    EXPECT_EQ(NameOf(object.FullName.get()), "db.t");
    // The single qualifier db goes to the schema if the dialect supports schemas and otherwise to
    // the database; the other part stays empty.
    EXPECT_EQ(NameOf(object.Schema.get()) + "|" + NameOf(object.Database.get()),
              Provider.IsSupportSchemas() ? "db|" : "|db");
}

TEST_F(StatisticsTest, TheExpressionEditorsParametersWriteBackUntilTheRowGoes)
{
    Builder.SetSQL(u"select name from customers where city = 'Cork'");
    TtlSelectItem* item = Builder.Query().GetFirstUnionSubQuery()->SelectList().Items(0);
    // The index -1 addresses the row's expression; the criteria object further down passes 0 for
    // the first criteria cell.
    TtlExpressionBuilderParams expression(item, -1, 1, 2, 30, 20, item->GetExpressionText());
    std::int16_t valid = 0;
    expression.GetValid(valid);
    // Validity is reported as -1 for true and 0 for false.
    EXPECT_EQ(valid, -1);
    EXPECT_EQ(expression.SetExpression(u"upper(name)"), 0) << expression.LastError();
    // The text entered was upper(name); the column comes back qualified with its table.
    EXPECT_NE(Utf16ToUtf8(Builder.GetSQL()).find("Upper(customers.name)"), std::string::npos)
        << Utf16ToUtf8(Builder.GetSQL());
    TtlSelectItem* city = Builder.Query().GetFirstUnionSubQuery()->SelectList().Items(1);
    TtlExpressionBuilderParams criteria(city, 0, 0, 0, 10, 10, city->GetCriteriaText(0));
    EXPECT_EQ(criteria.CriteriaIndex(), 0);
    EXPECT_EQ(criteria.SetExpression(u"= 'Dublin'"), 0) << criteria.LastError();
    EXPECT_NE(Utf16ToUtf8(Builder.GetSQL()).find("'Dublin'"), std::string::npos) << Utf16ToUtf8(Builder.GetSQL());

    // Loading another statement discards the row that expression was made for. From then on it
    // reports itself invalid, and SetExpression returns an error code and sets LastError instead
    // of writing to the row.
    Builder.SetSQL(u"select id from orders");
    expression.GetValid(valid);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(expression.SetExpression(u"id"), QB_E_FAIL);
    EXPECT_EQ(expression.LastError(), "This TtlExpressionBuilderParams object is not valid.");
}

} // namespace
} // namespace orvex
