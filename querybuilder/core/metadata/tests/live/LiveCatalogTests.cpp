// Catalog reading from live servers through their ODBC drivers: a SQLite file of the test's own,
// and the PostgreSQL and MariaDB servers the ODBC fixtures start on loopback.
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/odbc/Odbc.h"
#include "querybuilder/core/metadata/tests/live/CatalogFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orvex::test {
namespace {

using testing_sens = TtlIdentCaseSensitivity;

std::string ServerConnection(const char* dsn)
{
    orvex::testing::UseOdbcTestEnvironment();
    return odbc::BuildConnectionString(
        {{"DSN", dsn}, {"UID", orvex::testing::kTestLogin}, {"PWD", orvex::testing::kTestPassword}});
}

// A SQLite database of this test alone: a view, a two-column foreign key, a quote in a name.
struct SqliteFile {
    std::string Path;
    SqliteFile()
    {
        orvex::testing::UseOdbcTestEnvironment();
        Path = std::string(std::getenv("ODBCINI"));
        Path = std::filesystem::path(Path).parent_path() / "catalog.db";
    }
    std::string ConnectionString() const
    {
        return odbc::BuildConnectionString({{"Driver", orvex::testing::kSqliteDriver}, {"Database", Path}});
    }
};

TEST(SqliteCatalog, MainReadsMainSqliteMasterAndFieldsComeFromAProbe)
{
    SqliteFile file;
    CatalogFixture<> f(file.ConnectionString(), testing_sens::icsNonSensitive);
    for (const char* sql : {"create table parent (a integer not null, b integer not null, primary key (a, b))",
                            "create table \"it's\" (id integer not null primary key, pa integer, pb integer, "
                            "note varchar(20), foreign key (pa, pb) references parent (a, b))",
                            "create index ix_note on \"it's\" (note)",
                            "create view v_parent as select a, b from parent",
                            "create table counted (id integer primary key autoincrement)"})
        f.Provider->Run(sql);
    EXPECT_EQ(SQLiteIsSupportConnectedServer(f.Provider.get()), 2);
    EXPECT_TRUE(SQLiteLoadMetadataObjects(f.Context, f.Container, nullptr, f.Name(u"MAIN").get()));
    EXPECT_TRUE(f.Provider->Sent(u"select * from main.sqlite_master"));
    // SQLite's own table is a system object, not one of the user's.
    EXPECT_EQ(f.Objects(TtlMetadataKind::Table),
              (std::set<std::string>{"parent", "it's", "counted", "*sqlite_sequence"}));
    EXPECT_EQ(f.Objects(TtlMetadataKind::View), (std::set<std::string>{"v_parent"}));
    EXPECT_EQ(f.Container.Count(), 5); // no index

    TtlMetadataObject* quoted = f.Find(u"", u"it's");
    ASSERT_NE(quoted, nullptr);
    EXPECT_EQ(U8(quoted->Database().Clone(&f.Context)->GetUnquotedText()), "MAIN");
    // The probe names the table by its server text: the quote inside the name stays inside it.
    quoted->SetDatabase(nullptr);
    f.Context.LoadTableFields(static_cast<TtlMetadataTable&>(*quoted));
    TtlMetadataFieldsList& fields = quoted->GetFields();
    ASSERT_EQ(fields.Count(), 4);
    EXPECT_TRUE(fields.Loaded);
    EXPECT_EQ(U8(fields.Items(0)->NameStrNotQuoted()), "id");
    EXPECT_EQ(U8(fields.Items(3)->NameStrNotQuoted()), "note");

    // The columns of an ad-hoc query, described without reading a row; an empty text loads nothing.
    TtlMetadataFieldsList queryFields(nullptr, &f.Context);
    f.Context.LoadFieldsOfQuery(u"select b, a as first from parent", queryFields);
    ASSERT_EQ(queryFields.Count(), 2);
    EXPECT_TRUE(queryFields.Loaded);
    EXPECT_EQ(U8(queryFields.Items(1)->NameStrNotQuoted()), "first");
    f.Context.LoadFieldsOfQuery(u"", queryFields);
    EXPECT_EQ(queryFields.Count(), 0);
    EXPECT_FALSE(queryFields.Loaded);
}

// A dialect without databases or schemas; the others pass requests on to the metadata provider.
class NoDatabasesProvider : public MiniSyntaxProvider {
public:
    bool IsSupportDatabases() const override { return false; }
    bool IsSupportSchemas() const override { return false; }
};

TEST(CatalogPassThrough, ProviderRequestsQueryableObjectsAndTheProviderLeavingTheContext)
{
    CatalogFixture<PublicSchemaProvider> f(ServerConnection(orvex::testing::kPostgreSqlDsn),
                                           testing_sens::icsSensitiveLowerCase);
    // The base provider's requests reach the metadata provider (which answers no schemas).
    MiniSyntaxProvider plain;
    TSQLIdentifiersCollection schemas(&f.Context);
    schemas.AddIdentifierText(u"stale");
    plain.GetDefaultSchemaNames(f.Context, schemas);
    EXPECT_EQ(schemas.Count(), 0);
    EXPECT_EQ(plain.GetDefaultDatabaseName(f.Context), nullptr);
    NoDatabasesProvider none;
    try {
        none.GetDefaultDatabaseName(f.Context);
        ADD_FAILURE() << "no databases";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "The server doesn't support queries with objects from different databases.");
    }
    try {
        none.GetDefaultSchemaNames(f.Context, schemas);
        ADD_FAILURE() << "no schemas";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "The server doesn't support schemas.");
    }

    EXPECT_TRUE(f.Context.IsObjectQueryable(u"pg_catalog.pg_class"));
    EXPECT_TRUE(f.Provider->Sent(u"select 1 as dummy_value from pg_catalog.pg_class where 0<>0"));
    EXPECT_FALSE(f.Context.IsObjectQueryable(u"no_such_table"));

    // A freed metadata provider leaves the context, which then says it has none.
    f.Provider.reset();
    EXPECT_EQ(f.Context.MetadataProvider(), nullptr);
    try {
        f.Context.IsObjectQueryable(u"t");
        ADD_FAILURE() << "no provider";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Metadata provider is not specified");
    }
}

TEST(PostgreSqlCatalog, SystemObjectsPublicSchemaAndRelationsInListMode)
{
    CatalogFixture<PublicSchemaProvider> f(ServerConnection(orvex::testing::kPostgreSqlDsn),
                                           testing_sens::icsSensitiveLowerCase);
    // The public table lives in this session's transaction only: other tests list every table.
    f.Provider->Connect();
    f.Provider->Connection().SetAutoCommit(false);
    f.Provider->Run("create table public.\"meta'probe\" (id integer not null, label varchar(12))");
    EXPECT_EQ(PostgreSQLIsSupportConnectedServer(f.Provider.get()), 2);
    EXPECT_TRUE(PostgreSQLLoadMetadataObjects(f.Context, f.Container, nullptr, nullptr));
    const std::set<std::string> tables = f.Objects(TtlMetadataKind::Table);
    for (const char* name : {"shop.customer", "archive.customer", "shop.shipment_line", "meta'probe",
                             "*pg_catalog.pg_class"})
        EXPECT_EQ(tables.count(name), 1u) << name;
    for (const std::string& name : tables)
        EXPECT_TRUE(name.rfind("information_schema.", 0) != 0 && name.rfind("pg_catalog.", 0) != 0) << name;
    EXPECT_EQ(f.Objects(TtlMetadataKind::View).count("*information_schema.tables"), 1u);
    EXPECT_EQ(U8(f.Container.DefaultDatabase().Clone(&f.Context)->GetUnquotedText()), orvex::testing::kTestDatabase);

    TtlMetadataObject* probe = f.Find(u"", u"meta'probe");
    ASSERT_NE(probe, nullptr);
    // The test dialect writes every part it is given; a PostgreSQL dialect leaves the current
    // database out of the probe.
    probe->SetDatabase(nullptr);
    f.Context.LoadTableFields(static_cast<TtlMetadataTable&>(*probe));
    ASSERT_EQ(probe->GetFields().Count(), 2);
    EXPECT_FALSE(probe->GetFields().Items(0)->Nullable);
    EXPECT_TRUE(probe->GetFields().Items(1)->Nullable);

    EXPECT_TRUE(PostgreSQLLoadMetadataRelations(f.Context, f.Container, nullptr, nullptr));
    // The referenced side receives the relation, as from the information schema.
    TtlMetadataObject* item = f.Find(u"shop", u"order_item");
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->GetRelations().Count(), 1);
    EXPECT_EQ(f.Find(u"shop", u"shipment_line")->GetRelations().Count(), 0);
    const TtlMetadataRelation& relation = *item->GetRelations().Items(0);
    EXPECT_EQ(U8(relation.ChildName().Text()), "shipment_line");
    EXPECT_EQ(U8(relation.ChildSchema().Text()), "shop");
    EXPECT_EQ(NamesText(relation.KeyFields()), "order_id,line_no");
    EXPECT_EQ(NamesText(relation.ChildFields()), "order_id,line_no");
    f.Provider->Connection().Rollback();
}

TEST(InformationSchemaCatalog, ObjectsAndForeignKeysOfPostgreSql)
{
    CatalogFixture<PublicSchemaProvider> f(ServerConnection(orvex::testing::kPostgreSqlDsn),
                                           testing_sens::icsSensitiveLowerCase);
    EXPECT_TRUE(InfoSchemaLoadMetadataObjects(f.Context, f.Container, nullptr, nullptr));
    EXPECT_EQ(f.Objects(TtlMetadataKind::Table).count("shop.order_item"), 1u);
    EXPECT_EQ(f.Objects(TtlMetadataKind::View).count("shop.v_customer_orders"), 1u);
    EXPECT_EQ(f.Objects(TtlMetadataKind::Table).count("shop.v_customer_orders"), 0u);
    EXPECT_TRUE(InfoSchemaLoadMetadataRelations(f.Context, f.Container, nullptr, nullptr));
    // The referenced side receives the relation; its columns come in key order.
    TtlMetadataObject* item = f.Find(u"shop", u"order_item");
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->GetRelations().Count(), 1);
    const TtlMetadataRelation& relation = *item->GetRelations().Items(0);
    EXPECT_EQ(U8(relation.ChildName().Text()), "shipment_line");
    EXPECT_EQ(NamesText(relation.KeyFields()), "order_id,line_no");
    EXPECT_EQ(NamesText(relation.ChildFields()), "order_id,line_no");
}

TEST(MariaDbCatalog, ADatabaseNameWithAWildcardLoadsOnlyItsOwnObjects)
{
    CatalogFixture<> f(ServerConnection(orvex::testing::kMariaDbDsn), testing_sens::icsNonSensitive);
    EXPECT_EQ(MySQLIsSupportConnectedServer(f.Provider.get()), 2);
    EXPECT_GT(MySQLGetServerVersion(f.Provider.get()), 49999);
    EXPECT_TRUE(MySQLLoadMetadataObjects(f.Context, f.Container, nullptr, f.Name(u"ab_c").get()));
    EXPECT_EQ(f.Objects(), (std::set<std::string>{"child", "parent"}));
    EXPECT_EQ(U8(f.Container.DefaultDatabase().Clone(&f.Context)->GetUnquotedText()), orvex::testing::kTestDatabase);

    EXPECT_TRUE(MySQLLoadMetadataRelations(f.Context, f.Container, nullptr, f.Name(u"ab_c").get()));
    // The referenced table receives the relation; the referencing one is its child.
    TtlMetadataObject* parent = f.Find(u"", u"parent");
    ASSERT_NE(parent, nullptr);
    ASSERT_EQ(parent->GetRelations().Count(), 1);
    const TtlMetadataRelation& relation = *parent->GetRelations().Items(0);
    EXPECT_EQ(U8(relation.ChildName().Text()), "child");
    EXPECT_EQ(NamesText(relation.KeyFields()), "a,b");
    EXPECT_EQ(NamesText(relation.ChildFields()), "pa,pb");
    EXPECT_EQ(f.Find(u"", u"child")->GetRelations().Count(), 0);
}

TEST(MariaDbCatalog, NoDatabaseNameLoadsTheCurrentDatabase)
{
    CatalogFixture<> f(ServerConnection(orvex::testing::kMariaDbDsn), testing_sens::icsNonSensitive);
    EXPECT_TRUE(MySQLLoadMetadataObjects(f.Context, f.Container, nullptr, nullptr));
    const std::set<std::string> objects = f.Objects();
    EXPECT_EQ(objects.count("customer"), 1u);
    EXPECT_EQ(objects.count("v_customer_orders"), 1u);
    EXPECT_EQ(objects.count("parent"), 0u);
    TtlMetadataObject* view = f.Find(u"", u"v_customer_orders");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Kind(), TtlMetadataKind::View);
    EXPECT_EQ(U8(view->Database().Clone(&f.Context)->GetUnquotedText()), orvex::testing::kTestDatabase);
}

} // namespace
} // namespace orvex::test
