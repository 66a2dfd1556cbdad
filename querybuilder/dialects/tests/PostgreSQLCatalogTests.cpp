// The PostgreSQL provider against the PostgreSQL server the ODBC fixtures start on loopback:
// server detection, the catalog routines it hands requests to, and the column query of a table
// whose names need quoting. The test's objects live in its own transaction and are rolled back.
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/LoadMetadataHelpers.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/tests/live/LiveProvider.h"
#include "querybuilder/dialects/postgresql/PostgreSQLSyntaxProvider.h"

#include <gtest/gtest.h>

#include <set>

namespace orvex::postgresql_catalog_tests {
namespace {

// Loads metadata from a live PostgreSQL server through the dialect and compares it with tables
// that the test has just created. PgCatalog joins a dialect, a context, a container and an ODBC
// provider; the dialect sends its catalog queries through that provider and fills the container.
// Objects have to be loaded before the fields of a table are requested, and the tables exist only
// inside an open transaction on the same connection.
std::string Connection(const char* dsn)
{
    orvex::testing::UseOdbcTestEnvironment();
    return odbc::BuildConnectionString(
        {{"DSN", dsn}, {"UID", orvex::testing::kTestLogin}, {"PWD", orvex::testing::kTestPassword}});
}

struct PgCatalog {
    TtlPGSQLSyntaxProvider Dialect;
    TtlBaseSQLContext Context;
    TtlMetadataContainer Container{nullptr, &Context};
    test::OdbcMetadataProvider Provider;

    // Wires the parts together without connecting. The detection test leaves it that way, while
    // the loading test calls Connect itself.
    explicit PgCatalog(const std::string& connection) : Provider(connection)
    {
        Context.SetSyntaxProvider(&Dialect);
        Context.SetMetadataContainer(&Container);
        Context.SetMetadataProvider(&Provider);
    }
    // Provider and Container are destroyed before the context, so the context drops its pointers
    // to them first.
    ~PgCatalog()
    {
        Context.SetMetadataContainer(nullptr);
        Context.SetMetadataProvider(nullptr);
    }
    // Compares plain name texts exactly, so pass names without SQL quoting: the schema written
    // "a""b" in SQL is found as a"b. The result belongs to the container and is null when nothing
    // matches.
    TtlMetadataObject* Find(std::u16string_view schema, std::u16string_view name)
    {
        for (int i = 0; i < Container.Count(); ++i) {
            TtlMetadataObject* o = Container.Items(i);
            if (o->Schema().Text() == schema && o->Name().Text() == name)
                return o;
        }
        return nullptr;
    }
};

TEST(PostgreSQLCatalog, DetectsItsServerAndNoOther)
{
    PgCatalog pg(Connection(orvex::testing::kPostgreSqlDsn));
    EXPECT_EQ(pg.Dialect.IsSupportConnectedServer(&pg.Provider), 2);
    // This string does not go through Connection. It relies on the test environment already
    // switched on by the PostgreSQL line above.
    PgCatalog other(std::string("DSN=") + orvex::testing::kSqliteDsn + ";");
    EXPECT_EQ(other.Dialect.IsSupportConnectedServer(&other.Provider), 0);
}

TEST(PostgreSQLCatalog, QuotedSchemaAndTableLoadWithTheirColumnsKeysAndComments)
{
    PgCatalog pg(Connection(orvex::testing::kPostgreSqlDsn));
    pg.Provider.Connect();
    // Has to come before the first create, so that everything falls into one transaction. Other
    // connections cannot see uncommitted tables, which is why all later loading uses this
    // provider.
    pg.Provider.Connection().SetAutoCommit(false);
    // The order follows the dependencies: the schema, then customer, then the table that
    // references it. After C++ and SQL quoting the names are a"b and o'rders, one with a double
    // and one with a single quote.
    for (const char* sql :
         {"create schema \"a\"\"b\"",
          "create table \"a\"\"b\".customer (id integer primary key)",
          "create table \"a\"\"b\".\"o'rders\" (id integer primary key, customer integer not null "
          "references \"a\"\"b\".customer (id), note varchar(20) default 'n''a', total numeric(8, 2))",
          "comment on column \"a\"\"b\".\"o'rders\".id is 'the order''s number'"})
        pg.Provider.Run(sql);

    std::unique_ptr<TSQLQualifiedName> database = pg.Dialect.GetDefaultDatabaseName(pg.Context);
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(Utf16ToUtf8(database->GetUnquotedText()), orvex::testing::kTestDatabase);
    TSQLIdentifiersCollection schemas(&pg.Context);
    pg.Dialect.GetDefaultSchemaNames(pg.Context, schemas);
    std::set<std::string> names;
    for (int i = 0; i < schemas.Count(); ++i)
        names.insert(Utf16ToUtf8(schemas.Identifier(i)->Text()));
    EXPECT_EQ(names.count("public"), 1u);
    // The collection is reused, so it is emptied first. Otherwise the default schemas could be
    // mistaken for results of the full list.
    schemas.Clear();
    pg.Dialect.GetSchemasList(pg.Context, schemas, nullptr);
    names.clear();
    for (int i = 0; i < schemas.Count(); ++i)
        names.insert(Utf16ToUtf8(schemas.Identifier(i)->Text()));
    EXPECT_EQ(names.count("a\"b"), 1u);

    pg.Dialect.LoadMetadataObjects(pg.Context, pg.Container, nullptr, nullptr);
    TtlMetadataObject* orders = pg.Find(u"a\"b", u"o'rders");
    ASSERT_NE(orders, nullptr);
    ASSERT_NE(pg.Find(u"a\"b", u"customer"), nullptr);
    // Find returns the general object type. The cast is valid because this name was created as a
    // table above.
    pg.Context.LoadTableFields(static_cast<TtlMetadataTable&>(*orders));
    TtlMetadataFieldsList& fields = orders->GetFields();
    ASSERT_EQ(fields.Count(), 4);
    const char* expected[] = {"id", "customer", "note", "total"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Utf16ToUtf8(fields.Items(i)->NameStrNotQuoted()), expected[i]);
    EXPECT_TRUE(fields.Items(0)->PrimaryKey);
    // The column was declared without "not null"; the primary key alone makes it so.
    EXPECT_FALSE(fields.Items(0)->Nullable);
    EXPECT_EQ(Utf16ToUtf8(fields.Items(0)->LongDescription), "the order's number");
    EXPECT_FALSE(fields.Items(1)->PrimaryKey);
    EXPECT_FALSE(fields.Items(1)->Nullable);
    EXPECT_TRUE(fields.Items(2)->Nullable);
    // The server reports varchar(20) under its full type name, with the length 20 kept apart in
    // Size.
    EXPECT_EQ(Utf16ToUtf8(fields.Items(2)->FieldTypeName), "character varying");
    EXPECT_EQ(fields.Items(2)->Size, 20);
    EXPECT_TRUE(pg.Provider.Sent(PostgreSQLColumnsQuery(u"a\"b", u"o'rders")));

    // The default and foreign-key flag come with the catalog query's rows.
    TDataSetPtr rows = pg.Provider.OpenQuery(PostgreSQLColumnsQuery(u"a\"b", u"o'rders"));
    std::vector<std::pair<std::string, std::string>> defaults;
    for (; !rows->Eof(); rows->Next())
        defaults.emplace_back(Utf16ToUtf8(VariantText(rows->GetValueByName("defval"))),
                              Utf16ToUtf8(VariantText(rows->GetValueByName("isfk"))));
    ASSERT_EQ(defaults.size(), 4u);
    // The column customer has no default, which reads as empty text, and its reference to the
    // other table sets the flag.
    EXPECT_EQ(defaults[1], (std::pair<std::string, std::string>{"", "true"}));
    // The server returns the default as an expression: the literal keeps its doubled quote and
    // gains a cast to the column type.
    EXPECT_EQ(defaults[2], (std::pair<std::string, std::string>{"'n''a'::character varying", "false"}));

    pg.Dialect.LoadMetadataRelations(pg.Context, pg.Container, nullptr, nullptr);
    // The relation belongs to the referenced table; the table holding the constraint is its child.
    TtlMetadataObject* customer = pg.Find(u"a\"b", u"customer");
    EXPECT_EQ(orders->GetRelations().Count(), 0);
    ASSERT_EQ(customer->GetRelations().Count(), 1);
    EXPECT_EQ(Utf16ToUtf8(customer->GetRelations().Items(0)->ChildName().Text()), "o'rders");
    EXPECT_EQ(Utf16ToUtf8(customer->GetRelations().Items(0)->ChildSchema().Text()), "a\"b");
    // Undoes the schema and both tables, so the next run can create the same names again.
    pg.Provider.Connection().Rollback();
}

} // namespace
} // namespace orvex::postgresql_catalog_tests
