// The information-schema column query of the SQL-92 provider, run on PostgreSQL (the test
// fixture server on loopback) for a table whose name holds an apostrophe, and the provider's
// field loading through a metadata provider on PostgreSQL and on SQLite (which has no
// information schema).
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/ado/recorder/Recorder.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/tests/live/LiveProvider.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <gtest/gtest.h>

namespace orvex::information_schema_tests {
namespace {

// One row of the column query, cut down to what the test compares. PrimaryKey holds the text
// "(null)" when the query gives no value there.
struct TColumn {
    std::string Name, PrimaryKey;
};

std::vector<TColumn> Columns(odbc::Connection& connection, const std::u16string& sql)
{
    odbc::Statement statement(connection);
    statement.ExecDirect(Utf16ToUtf8(sql));
    std::vector<TColumn> columns;
    while (statement.Fetch()) {
        TColumn c;
        // Columns 4 and 10 are positions in the select list of the provider's query, so a change
        // to that list has to be followed here.
        statement.GetText(4, c.Name);
        if (!statement.GetText(10, c.PrimaryKey))
            c.PrimaryKey = "(null)";
        columns.push_back(c);
    }
    return columns;
}

TEST(SQL92InformationSchema, ColumnsOfAQuotedNameComeWithTheirPrimaryKey)
{
    orvex::testing::UseOdbcTestEnvironment();
    odbc::Connection connection;
    connection.Connect(odbc::BuildConnectionString({{"DSN", orvex::testing::kPostgreSqlDsn},
                                                    {"UID", orvex::testing::kTestLogin},
                                                    {"PWD", orvex::testing::kTestPassword}}));
    // The table lives in this session's transaction only: other tests list every table.
    connection.SetAutoCommit(false);
    {
        odbc::Statement setup(connection);
        // PostgreSQL runs table definitions inside the transaction, so the rollback at the end
        // takes back both this drop and the creation that follows.
        setup.ExecDirect("drop table if exists \"o'rders_info\"");
        setup.ExecDirect("create table \"o'rders_info\" (id integer primary key, \"it's\" varchar(10), total numeric(8, 2))");
    }
    // In the key column the query gives the column's own name when it belongs to the primary key
    // and null otherwise, hence "id" for id. The order matters too, since rows are compared by
    // index.
    const std::vector<TColumn> expected = {{"id", "id"}, {"it's", "(null)"}, {"total", "(null)"}};
    // Kept in a variable because the loop below only holds views, which need the converted string
    // to stay alive.
    const std::u16string testDatabase = Utf8ToUtf16(orvex::testing::kTestDatabase);
    // The query is tried once with no database and once with the server's own, as the name both
    // qualifies the views and filters the rows.
    for (std::u16string_view database : {std::u16string_view(), std::u16string_view(testDatabase)}) {
        const std::u16string sql =
            TtlSQL92SyntaxProvider::InformationSchemaColumnsQuery(database, database, u"public", u"o'rders_info");
        // The table name goes into the query as a literal, so its apostrophe has to be doubled:
        // o'rders_info becomes 'o''rders_info'.
        EXPECT_NE(sql.find(u"'o''rders_info'"), std::u16string::npos);
        const std::vector<TColumn> columns = Columns(connection, sql);
        ASSERT_EQ(columns.size(), expected.size()) << Utf16ToUtf8(sql);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            EXPECT_EQ(columns[i].Name, expected[i].Name);
            EXPECT_EQ(columns[i].PrimaryKey, expected[i].PrimaryKey) << columns[i].Name;
        }
    }
    connection.Rollback();
}

// A context of the SQL-92 provider reading the information schema through a metadata provider.
struct InformationSchemaContext {
    // Members are destroyed in reverse order, so the dialect, declared first, outlives the context
    // that points to it.
    TtlSQL92SyntaxProvider Dialect;
    TtlBaseSQLContext Context;
    test::OdbcMetadataProvider Provider;
    explicit InformationSchemaContext(std::string connectionString) : Provider(std::move(connectionString))
    {
        // With this switch off LoadObjectFields returns no fields and sends no query, so the tests
        // that use this context would have nothing to look at.
        Dialect.UseInformationSchema = true;
        Context.SetSyntaxProvider(&Dialect);
        Context.SetMetadataProvider(&Provider);
        Provider.Connect();
    }
    // Provider is declared after Context and is destroyed before it, so the context has to let go
    // of its pointer first.
    ~InformationSchemaContext() { Context.SetMetadataProvider(nullptr); }
    // Tells the column query from the probes by its text: a probe selects only a dummy value and
    // never mentions c.COLUMN_NAME.
    bool SentColumnQuery() const
    {
        for (const std::u16string& text : Provider.Texts)
            if (text.find(u"c.COLUMN_NAME") != std::u16string::npos)
                return true;
        return false;
    }
};

TEST(SQL92InformationSchema, FieldsOfAQuotedNameLoadWithTheirKeyThroughTheMetadataProvider)
{
    orvex::testing::UseOdbcTestEnvironment();
    InformationSchemaContext c(odbc::BuildConnectionString({{"DSN", orvex::testing::kPostgreSqlDsn},
                                                             {"UID", orvex::testing::kTestLogin},
                                                             {"PWD", orvex::testing::kTestPassword}}));
    // The table lives in this session's transaction only: other tests list every table.
    c.Provider.Connection().SetAutoCommit(false);
    c.Provider.Run("drop table if exists \"o'rders\"");
    c.Provider.Run("create table \"o'rders\" (id integer primary key, note varchar(10) not null, total numeric(8, 2) "
                   "default 0)");
    // Both passes use the one table created above, but each starts from a new metadata object, so
    // no fields carry over from the first.
    for (bool withDatabase : {false, true}) {
        SCOPED_TRACE(withDatabase);
        TtlMetadataTable table(nullptr, &c.Context);
        auto schema = TastTokenIdentifier::CreateWith(&c.Context, false, u"public");
        auto name = TastTokenIdentifier::CreateWith(&c.Context, true, u"o'rders");
        table.SetSchema(schema.get());
        table.SetName(name.get());
        if (withDatabase)
            table.SetDatabase(c.Context.ParseQualifiedName(Utf8ToUtf16(orvex::testing::kTestDatabase)).get());
        // Clears what was recorded before, so the check below sees only the statements of this
        // load.
        c.Provider.Texts.clear();
        c.Dialect.LoadObjectFields(c.Context, table);
        const std::u16string prefix = withDatabase ? Utf8ToUtf16(orvex::testing::kTestDatabase) + u"." : u"";
        // The probe's condition 0<>0 is never true, so it returns no rows and only shows whether
        // the view can be read. In the second pass the database name and a dot stand before
        // INFORMATION_SCHEMA.
        EXPECT_TRUE(c.Provider.Sent(u"select 1 as dummy_value from " + prefix +
                                    u"INFORMATION_SCHEMA.CONSTRAINT_COLUMN_USAGE where 0<>0"));
        TtlMetadataFieldsList& fields = table.OwnFields();
        // Stops the test when the count is wrong, because the lines below reach into the list by
        // index.
        ASSERT_EQ(fields.Count(), 3);
        EXPECT_EQ(Utf16ToUtf8(fields.Items(0)->NameStrNotQuoted()), "id");
        EXPECT_TRUE(fields.Items(0)->PrimaryKey);
        EXPECT_FALSE(fields.Items(1)->PrimaryKey);
        // note was created as not null and total without that limit, so the two cover both values
        // of Nullable.
        EXPECT_FALSE(fields.Items(1)->Nullable);
        EXPECT_TRUE(fields.Items(2)->Nullable);
        // The type name is the server's own: PostgreSQL reports varchar(10) as "character
        // varying", without the length.
        EXPECT_EQ(Utf16ToUtf8(fields.Items(1)->FieldTypeName), "character varying");
    }
    c.Provider.Connection().Rollback();

    // Without the switch the provider loads nothing and asks nothing.
    c.Dialect.UseInformationSchema = false;
    c.Provider.Texts.clear();
    TtlMetadataTable table(nullptr, &c.Context);
    c.Dialect.LoadObjectFields(c.Context, table);
    EXPECT_EQ(table.OwnFields().Count(), 0);
    EXPECT_TRUE(c.Provider.Texts.empty());
}

TEST(SQL92InformationSchema, ADatabaseNameThatNeedsQuotesIsQuotedInTheProbesAndStoredInTheLiteral)
{
    // A server with such a database cannot run here: the recording ODBC driver answers the
    // probes and the column query with hand-made empty results.
    recorder::RecorderSession rec;
    // Each rule answers statements that begin with its text. The answers have a column but no
    // rows, which is enough for the probes to succeed and for the column query to be sent.
    rec.Script().OnPrefix("select 1 as dummy_value from").Columns({{"dummy_value", "int"}});
    rec.Script().OnPrefix("select c.TABLE_CATALOG").Columns({{"COLUMN_NAME", "varchar(30)"}});
    rec.Apply();
    InformationSchemaContext c(rec.OdbcConnectionString());
    TtlMetadataTable table(nullptr, &c.Context);
    auto name = TastTokenIdentifier::CreateWith(&c.Context, false, u"t");
    table.SetName(name.get());
    TSQLQualifiedName database(&c.Context);
    database.AddPart(u"my\"db", true);
    table.SetDatabase(&database);
    c.Dialect.LoadObjectFields(c.Context, table);
    EXPECT_TRUE(c.Provider.Sent(u"select 1 as dummy_value from \"my\"\"db\".INFORMATION_SCHEMA.COLUMNS where 0<>0"));
    ASSERT_TRUE(c.SentColumnQuery());
    // The column query is expected to be the last statement sent, and the assertion above makes
    // sure the list is not empty.
    const std::u16string& sql = c.Provider.Texts.back();
    // The same name is escaped in two ways. As an identifier, my"db stands in double quotes and
    // its own quote is doubled; in the literal a double quote means nothing special and stays
    // single.
    EXPECT_NE(sql.find(u"from \"my\"\"db\".INFORMATION_SCHEMA.COLUMNS c"), std::u16string::npos) << Utf16ToUtf8(sql);
    EXPECT_NE(sql.find(u"c.TABLE_CATALOG = 'my\"db'"), std::u16string::npos) << Utf16ToUtf8(sql);
}

TEST(SQL92InformationSchema, OnAServerWithoutAnInformationSchemaNothingLoads)
{
    orvex::testing::UseOdbcTestEnvironment();
    const std::string path = std::string(std::getenv("ODBCINI")) + ".sql92-information-schema.db";
    InformationSchemaContext c(
        odbc::BuildConnectionString({{"Driver", orvex::testing::kSqliteDriver}, {"Database", path}}));
    // The database is a file with a fixed name, so the table may still be there from an earlier
    // run. It must exist, or the empty field list below would prove nothing about the information
    // schema.
    c.Provider.Run("create table if not exists t (id integer primary key)");
    TtlMetadataTable table(nullptr, &c.Context);
    auto name = TastTokenIdentifier::CreateWith(&c.Context, false, u"t");
    table.SetName(name.get());
    c.Dialect.LoadObjectFields(c.Context, table);
    EXPECT_EQ(table.OwnFields().Count(), 0);
    // An empty field list could also come from a column query that found nothing. This shows that
    // the provider stopped before sending it.
    EXPECT_FALSE(c.SentColumnQuery());
}

} // namespace
} // namespace orvex::information_schema_tests
