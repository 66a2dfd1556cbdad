// The MySQL dialect against the MariaDB server the ODBC fixture starts on loopback: detection and
// version reading, fields of a table whose name and database hold a back-quote and a quote,
// relations through information_schema, and the filter-meaning corpus typed and written back.
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/tests/live/LiveProvider.h"
#include "querybuilder/dialects/TreeDump.h"
#include "querybuilder/dialects/mysql/MySQLSyntaxProvider.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace orvex::mysql_live_tests {
namespace {

std::string Utf8(std::u16string_view text)
{
    return Utf16ToUtf8(text);
}

// Only the login varies: the DSN, password and database are fixed, so a login passed here must
// belong to an account that takes the shared test password. The ODBC test environment is set up
// before the string is built.
std::string Connection(const std::string& login)
{
    orvex::testing::UseOdbcTestEnvironment();
    return odbc::BuildConnectionString({{"DSN", orvex::testing::kMariaDbDsn},
                                        {"UID", login},
                                        {"PWD", orvex::testing::kTestPassword},
                                        {"DATABASE", orvex::testing::kTestDatabase}});
}

// Context holds plain pointers to the dialect, the container and the provider, so member order
// matters. Members are destroyed in reverse: Provider, Container, Context, then Dialect.
struct MariaDbCatalog : ::testing::Test {
    TtlMYSQLSyntaxProvider Dialect;
    TtlBaseSQLContext Context;
    // Takes the address of Context, which must therefore be declared above it.
    TtlMetadataContainer Container{nullptr, &Context};
    std::unique_ptr<test::OdbcMetadataProvider> Provider;

    // The login is a parameter so that a derived fixture can run the same wiring under another
    // account.
    explicit MariaDbCatalog(const std::string& login = orvex::testing::kTestLogin)
        : Provider(std::make_unique<test::OdbcMetadataProvider>(Connection(login)))
    {
        Context.SetSyntaxProvider(&Dialect);
        Context.SetMetadataContainer(&Container);
        Context.SetMetadataProvider(Provider.get());
    }
    ~MariaDbCatalog() override
    {
        // This body runs before the members are destroyed. Container and Provider go before
        // Context, which would otherwise be left pointing at dead objects; Dialect is declared
        // first, outlives Context and needs no reset.
        Context.SetMetadataContainer(nullptr);
        Context.SetMetadataProvider(nullptr);
    }
    // Linear scan that compares the bare name, without quoting, and returns the first match or
    // null. Tests must check for null before they use the result.
    TtlMetadataObject* Find(std::u16string_view name)
    {
        for (int i = 0; i < Container.Count(); ++i)
            if (Container.Items(i)->Name().Text() == name)
                return Container.Items(i);
        return nullptr;
    }
};

// The second account has the same name with "_admin" added. It serves the test that creates and
// drops a database of its own.
struct MariaDbAdminCatalog : MariaDbCatalog {
    MariaDbAdminCatalog() : MariaDbCatalog(std::string(orvex::testing::kTestLogin) + "_admin") {}
};

TEST_F(MariaDbCatalog, DetectsTheServerReadsItsVersionAndLoadsRelations)
{
    // The answer is a number rather than a yes or no: 3 when there is no provider to ask, 2 for
    // the live MariaDB connection.
    EXPECT_EQ(Dialect.IsSupportConnectedServer(nullptr), 3);
    EXPECT_EQ(Dialect.IsSupportConnectedServer(Provider.get()), 2);
    std::unique_ptr<TSQLQualifiedName> database = Context.ParseQualifiedName(u"ab_c");
    Dialect.LoadMetadataObjects(Context, Container, nullptr, database.get());
    // Nothing here sets a version, so the number comes from the load above. A 10.x server gives 10
    // * 10000 or more, while a new provider starts at 50200.
    EXPECT_GT(Dialect.ServerVersionNumber(), 100000) << Utf8(Dialect.GetServerVersion());
    TtlMetadataObject* child = Find(u"child");
    ASSERT_NE(child, nullptr);
    ASSERT_NE(Find(u"parent"), nullptr);
    // Relations are attached to objects that are already in the container, so this call follows
    // LoadMetadataObjects.
    Dialect.LoadMetadataRelations(Context, Container, nullptr, database.get());
    // The referenced table holds the relation, the referencing one is its child.
    EXPECT_EQ(child->GetRelations().Count(), 0);
    ASSERT_EQ(Find(u"parent")->GetRelations().Count(), 1);
    EXPECT_EQ(Utf8(Find(u"parent")->GetRelations().Items(0)->ChildName().Text()), "child");
    // The current database is the one named in the connection string, not ab_c, whose objects were
    // loaded above.
    std::unique_ptr<TSQLQualifiedName> current = Dialect.GetDefaultDatabaseName(Context);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(Utf8(current->GetPartsText()), orvex::testing::kTestDatabase);
    TSQLQualifiedNamesList databases(&Context, true);
    Dialect.GetDatabasesList(Context, databases);
    std::set<std::string> names;
    for (int i = 0; i < databases.Count(); ++i)
        names.insert(Utf8(databases.Items(i)->GetPartsText()));
    EXPECT_EQ(names.count(orvex::testing::kTestDatabase), 1u);
    EXPECT_EQ(names.count("ab_c"), 1u);

    // Without a server to ask, loading leaves the version at 0: no unions, no derived tables.
    Context.SetMetadataProvider(nullptr);
    // Whether the load throws without a provider is left open. What counts is that the version
    // read earlier does not survive it.
    try {
        Dialect.LoadMetadataObjects(Context, Container, nullptr, nullptr);
    } catch (const std::exception&) {
    }
    EXPECT_EQ(Dialect.ServerVersionNumber(), 0);
    EXPECT_FALSE(Dialect.IsSupportUnions());
    EXPECT_FALSE(Dialect.IsSupportDerivedTables());
}

TEST_F(MariaDbAdminCatalog, LoadsTheFieldsOfATableWhoseNamesHoldQuotes)
{
    // A run that stopped halfway may have left the database behind, and CREATE would then fail.
    // Inside back-quotes a back-quote is doubled and a single quote stands as it is, so this names
    // orvex`my'db.
    Provider->Run("DROP DATABASE IF EXISTS `orvex``my'db`");
    Provider->Run("CREATE DATABASE `orvex``my'db`");
    Provider->Run("CREATE TABLE `orvex``my'db`.`t``a'b` (id INTEGER NOT NULL PRIMARY KEY, "
                  "name VARCHAR(10) NOT NULL, note TEXT)");
    std::unique_ptr<TSQLQualifiedName> database = Context.ParseQualifiedName(u"`orvex``my'db`");
    Dialect.LoadMetadataObjects(Context, Container, nullptr, database.get());
    // The container holds the name without its quoting: `t``a'b` in the statement is t`a'b here.
    TtlMetadataObject* table = Find(u"t`a'b");
    ASSERT_NE(table, nullptr);
    // The kind is asserted before the static_cast below, which checks nothing itself.
    ASSERT_EQ(table->Kind(), TtlMetadataKind::Table);
    Context.LoadTableFields(static_cast<TtlMetadataTable&>(*table));
    EXPECT_TRUE(Provider->Sent(u"show columns from `orvex``my'db`.`t``a'b`"));
    TtlMetadataFieldsList& fields = table->GetFields();
    // The fields are already in memory, so the database can go before the assertions that follow;
    // a failed ASSERT leaves the test at once and would skip a later drop.
    Provider->Run("DROP DATABASE `orvex``my'db`");
    ASSERT_EQ(fields.Count(), 3);
    EXPECT_EQ(Utf8(fields.Items(0)->NameStrNotQuoted()), "id");
    EXPECT_TRUE(fields.Items(0)->PrimaryKey);
    EXPECT_FALSE(fields.Items(0)->Nullable);
    // The type name comes without its length: VARCHAR(10) is stored as varchar.
    EXPECT_EQ(Utf8(fields.Items(1)->FieldTypeName), "varchar");
    EXPECT_FALSE(fields.Items(1)->PrimaryKey);
    EXPECT_FALSE(fields.Items(1)->Nullable);
    EXPECT_TRUE(fields.Items(2)->Nullable);
}

// The condition is pasted into the statement as it stands, since its exact spelling is what is
// being tested. A null result becomes -1, a value no real count has.
std::int64_t Count(odbc::Connection& connection, const std::string& condition)
{
    odbc::Statement statement(connection);
    statement.ExecDirect("select count(*) from t where " + condition);
    EXPECT_TRUE(statement.Fetch()) << condition;
    return statement.Int(1).value_or(-1);
}

// Turns the two characters \n into a line break, so a condition of several lines fits on one line
// of the corpus. Other backslashes are copied, because they belong to the SQL text: '\%' stays
// '\%'. A backslash at the end of the line is copied too.
std::string Unescape(const std::string& line)
{
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += line[i];
        }
    }
    return out;
}

TEST(MySQLFilterMeaning, WrittenConditionsCountTheRowsTheTypedOnesCount)
{
    const std::string connectionString = Connection(orvex::testing::kTestLogin);
    // One connection serves the setup and all the counts, because a temporary table is visible
    // only to the session that created it.
    odbc::Connection connection;
    connection.Connect(connectionString);
    {
        odbc::Statement setup(connection);
        setup.ExecDirect("create temporary table t (a integer, b double, s varchar(20), d date)");
        // The eight rows are chosen to tell similar conditions apart: nulls in a, s and d, texts
        // holding % and _ for LIKE, both kinds of quote, 'A' beside lower-case texts, and rows
        // where a equals b.
        setup.ExecDirect("insert into t values (1, 1.5, 'abc', '2020-01-15'), (2, 2.5, 'bcd', '2020-03-01'),"
                         " (3, 3.5, null, null), (null, 0.5, 'a%b', '2019-12-31'), (0, 2, 'it''s', '2020-02-02'),"
                         " (4, 1, 'b_x', '2021-06-30'), (8, 8, 'a\"b', null), (5, 5, 'A', '2020-01-02')");
    }
    TtlMYSQLSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    std::ifstream in(std::string(ORVEX_SOURCE_DIR) + "/querybuilder/dialects/mysql/mysql.filters");
    ASSERT_TRUE(in);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::string condition = Unescape(line);
        ++count;
        // No table is named after FROM, as only the WHERE tree is used from this statement; Count
        // supplies the real table.
        std::unique_ptr<TastNode> tree =
            context.ParseSelectStatement(Utf8ToUtf16("select * from where " + condition + "\n"));
        TSQLSubQuerySelectExpression* block = FirstSelectBlock(tree.get());
        ASSERT_NE(block, nullptr) << condition;
        ASSERT_NE(block->Where(), nullptr) << condition;
        // The server's count for the text as typed is the reference. The same condition written
        // back from its tree must select as many rows.
        const std::int64_t typed = Count(connection, condition + "\n");
        TSQLBuilderFast fast;
        TSQLBuilder builder;
        // Both builders must keep the meaning. The cast gives the list one element type, the base
        // pointer.
        for (TSQLBuilder* b : {static_cast<TSQLBuilder*>(&fast), &builder}) {
            const std::string written = Utf8(NodeToSQLText(*block->Where(), *b));
            EXPECT_EQ(Count(connection, written), typed)
                << condition << "\n  written as " << written << "\n  " << DumpTree(block->Where());
        }
    }
    // Guards against a corpus that is empty or mostly skipped, with which the loop would pass
    // without testing much.
    EXPECT_GT(count, 40);
}

} // namespace
} // namespace orvex::mysql_live_tests
