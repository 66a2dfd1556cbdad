// The OLE DB source with MSDASQL strings that reach the SQLite test data source (started by the
// odbc_sqlite CTest fixture from tests/fixtures/odbc-sqlite.sql).
#include "metadata/oledb/OleDbMeta.h"
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "metadata/tests/ItemNames.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace orvex;

namespace {

// The comma operator runs the setup call and then yields true, so the ODBC environment is prepared
// while statics are initialised, before a test opens a connection.
const bool kOleDbSqliteEnvironmentSet = (orvex::testing::UseOdbcTestEnvironment(), true);

using orvex::test::Names;

// The parameter is a connection string. Each TEST_P below runs once per string with a fresh
// database, so no metadata or transaction carries over from one test to the next.
class OleDbSqlite : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kOleDbSqliteEnvironmentSet);
        db.SetName(GetParam());
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can take an
        // open connection for granted.
        ASSERT_TRUE(db.Connect());
    }

    // Loads the table list on first use. It throws for a missing table because ASSERT macros need
    // a function returning void; the exception fails the test with the table's name.
    TCoreTable& Table(const std::string& name)
    {
        if (db.Tables().Count() == 0)
            db.Tables().Refresh();
        TCoreTable* t = db.Tables().FindByName(name);
        if (!t)
            throw Exception::Fmt("table {} not found", name);
        return *t;
    }

    TOleDbDatabase db;
};

} // namespace

// The same data source is named in two ways: directly as Data Source, and as a DSN inside quoted
// Extended Properties with a versioned provider. Both must lead to the same results.
INSTANTIATE_TEST_SUITE_P(Strings, OleDbSqlite,
                         ::testing::Values(std::string("Provider=MSDASQL;Data Source=") + orvex::testing::kSqliteDsn,
                                           std::string("Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"DSN=") +
                                               orvex::testing::kSqliteDsn + ";\""));

TEST_P(OleDbSqlite, ConnectsThroughTheOdbcDataSource)
{
    EXPECT_TRUE(db.GetConnected());
    EXPECT_FALSE(db.ServedByAccess());
    // Just the first seven characters are compared, since the second string says "MSDASQL.1".
    EXPECT_EQ(db.Provider().substr(0, 7), "MSDASQL");
    EXPECT_EQ(db.ServerKind, skUnknown);
    db.Tables().Refresh();
    std::vector<std::string> names = Names(db.Tables());
    // The tables are looked up one by one because the fixture holds others too, such as
    // swapped_key and tx_probe.
    for (const char* t : {"customer", "orders", "order_item", "shipment_line", "doc", "Umsätze"})
        EXPECT_NE(std::find(names.begin(), names.end(), t), names.end()) << t;
    db.Views().Refresh();
    EXPECT_EQ(Names(db.Views()), std::vector<std::string>{"v_customer_orders"});
    EXPECT_TRUE(db.Disconnect());
    EXPECT_FALSE(db.GetConnected());
}

// SQLite's own tables (the AUTOINCREMENT counters in sqlite_sequence, which SQLite itself lists in
// sqlite_master) are not offered as the user's tables, as on the ODBC road.
TEST_P(OleDbSqlite, SqlitesOwnTablesAreNotOffered)
{
    TDataSet& own = db.OpenQuery("select name from sqlite_master where type = 'table' and name like 'sqlite%'",
                                 qfForwardOnly);
    // Without a table of SQLite's own in the file, the loop below would pass and prove nothing.
    ASSERT_FALSE(own.Eof()) << "the fixture has a table with AUTOINCREMENT";
    db.Tables().Refresh();
    // Searching backwards from position 0 can match at the start alone, so a result of 0 means
    // that the name begins with "sqlite_".
    for (const std::string& name : Names(db.Tables()))
        EXPECT_NE(name.rfind("sqlite_", 0), 0u) << name;
    // This guards against an empty list, which would also satisfy the loop.
    EXPECT_NE(db.Tables().FindByName("customer"), nullptr);
}

TEST_P(OleDbSqlite, ColumnsInOrderWithTypesAndNullability)
{
    TCoreTable& customer = Table("customer");
    customer.Fields().Refresh();
    EXPECT_EQ(customer.Fields().GetNamesText(), "id, name, city, created");
    TCoreField* id = customer.Fields().FindByName("id");
    EXPECT_EQ(id->FieldType, sqlftInteger);
    EXPECT_TRUE(id->NotNull);
    TCoreField* name = customer.Fields().FindByName("name");
    EXPECT_TRUE(IsStringFieldType(name->FieldType)) << SQLFieldTypeName(name->FieldType);
    EXPECT_EQ(name->Size, 100);
    EXPECT_TRUE(name->NotNull);
    EXPECT_FALSE(customer.Fields().FindByName("city")->NotNull);
    EXPECT_EQ(customer.Fields().FindByName("created")->FieldType, sqlftTimestamp);
    EXPECT_FALSE(id->AutoIncrement); // only SQL Server reports identities this way

    TCoreTable& sales = Table("Umsätze");
    sales.Fields().Refresh();
    EXPECT_EQ(sales.Fields().GetNamesText(), "Größe, Beschreibung");
}

TEST_P(OleDbSqlite, PrimaryKeysIndexesAndForeignKeys)
{
    TCoreTable& item = Table("order_item");
    item.Indexes().Refresh();
    // The key is found by its flag, as the test does not rely on the name the driver gives it.
    const TCoreIndex* primary = nullptr;
    for (TCoreIndex* i : item.Indexes())
        if (i->Primary)
            primary = i;
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->GetColumnsText(), "\"order_id\", \"line_no\""); // quoted as the driver quotes

    // A key in another order than its table's columns keeps its own order, beside no copy of it.
    TCoreTable& swapped = Table("swapped_key");
    swapped.Indexes().Refresh();
    std::vector<std::string> keys;
    for (TCoreIndex* i : swapped.Indexes())
        keys.push_back((i->Primary ? "primary " : "") + i->GetColumnsText());
    // The order of the indexes is not part of the check. After sorting, the plain index comes
    // first because a quotation mark sorts before the "p" of "primary".
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"\"b\", \"c\"", "primary \"c\", \"a\""}));

    TCoreTable& orders = Table("orders");
    orders.Indexes().Refresh();
    const TCoreIndex* unique = orders.Indexes().FindByName("ux_orders_customer");
    ASSERT_NE(unique, nullptr);
    EXPECT_TRUE(unique->Unique);
    EXPECT_EQ(unique->GetColumnsText(), "\"customer_id\", \"id\"");

    TCoreTable& shipment = Table("shipment_line");
    shipment.ForeignKeys().Refresh();
    ASSERT_EQ(shipment.ForeignKeys().Count(), 1);
    TCoreForeignKey* fk = shipment.ForeignKeys().GetItem(0);
    EXPECT_EQ(fk->ForeignTableName, "order_item");
    // Both sides must keep the order of the composite key. CommaText gives bare names, unlike
    // GetColumnsText above, which quotes them.
    EXPECT_EQ(fk->KeyColumns.CommaText(), "order_id,line_no");
    EXPECT_EQ(fk->ForeignKeyColumns.CommaText(), "order_id,line_no");
    EXPECT_EQ(fk->DeleteAction, fkaCascade);
    EXPECT_EQ(fk->UpdateAction, fkaNoAction);
}

TEST_P(OleDbSqlite, RowsAndTransactions)
{
    TDataSet& q = db.OpenQuery("select id, name, city from customer order by id", qfForwardOnly);
    // OpenQuery already stands on the first row, so Next is called once per further row; Eof after
    // the second call proves that there are exactly two.
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.GetValue(0), TVariant(std::int64_t{1}));
    EXPECT_EQ(q.GetValue(1), TVariant(std::string("Alice")));
    q.Next();
    EXPECT_EQ(q.GetValue(1), TVariant(std::string("Bob")));
    EXPECT_TRUE(IsNull(q.GetValue(2)));
    q.Next();
    EXPECT_TRUE(q.Eof());

    TDataSetPtr own = db.CreateQuery("select \"Beschreibung\" from \"Umsätze\"", 0);
    own->Open();
    EXPECT_EQ(own->GetValue(0), TVariant(std::string("Grüße 😀 日本")));
    own->Close();

    db.StartTransaction();
    EXPECT_TRUE(db.InTransaction());
    db.OpenQuery("insert into tx_probe values (42)", qfExecute);
    db.Rollback();
    EXPECT_FALSE(db.InTransaction());
    // The count is zero only if the rollback undid the insert. Since nothing is left behind, the
    // run with the other connection string finds the table empty again.
    TDataSet& count = db.OpenQuery("select count(*) from tx_probe", 0);
    EXPECT_EQ(count.GetValue(0), TVariant(std::int64_t{0}));
}

// Index directions of a SQLite file reached by an OLE DB string: SQLite's driver reports every
// index column ascending, the index's own record says otherwise; a column may stand twice.
TEST(OleDbSqliteFile, IndexDirectionsAreTheIndexesOwn)
{
    // This is a plain TEST without the fixture's SetUp, so it checks the environment itself.
    ASSERT_TRUE(kOleDbSqliteEnvironmentSet);
    // The process id keeps test processes that run side by side from sharing one file.
    const std::string path = ::testing::TempDir() + "oledb-directions-" + std::to_string(::getpid()) + ".db";
    // A file left by an earlier run under this name would make CREATE TABLE fail.
    std::remove(path.c_str());
    TOleDbDatabase db;
    db.SetName(std::string("Provider=MSDASQL;Extended Properties=\"Driver=") + orvex::testing::kSqliteDriver +
               ";Database=" + path + "\"");
    ASSERT_TRUE(db.Connect());
    // The cases are a key in another order than the columns, mixed directions, one column in both
    // directions, and an expression. The expression a + 1 has no column name, so "c desc" is all
    // that remains of t_expr.
    for (const char* sql : {"CREATE TABLE t (a INT, b TEXT, c INT, PRIMARY KEY (b DESC, a))",
                            "CREATE INDEX t_mixed ON t (c DESC, a, b DESC)", "CREATE INDEX t_twice ON t (a, a DESC)",
                            "CREATE INDEX t_expr ON t (a + 1 DESC, c DESC)"})
        db.OpenQuery(sql, qfExecute);
    db.Tables().Refresh();
    TCoreTable* table = db.Tables().FindByName("t");
    ASSERT_NE(table, nullptr);
    table->Indexes().Refresh();
    std::vector<std::string> shapes;
    for (const TCoreIndex* index : table->Indexes()) {
        // The primary key is written as "key" because SQLite chooses its index name, not the test.
        std::string shape = (index->Primary ? std::string("key") : index->Name) + ":";
        for (const TCoreIndexPart* part : index->Parts())
            shape += " " + part->FieldName + (part->Desc ? " desc" : " asc");
        shapes.push_back(shape);
    }
    std::sort(shapes.begin(), shapes.end());
    EXPECT_EQ(shapes, (std::vector<std::string>{"key: b desc a asc", "t_expr: c desc", "t_mixed: c desc a asc b desc",
                                                "t_twice: a asc a desc"}));
    // Disconnecting first ensures that the file is no longer open when it is deleted.
    db.Disconnect();
    std::remove(path.c_str());
}
