// The information-schema column query of the SQL-92 provider, run on PostgreSQL (the test
// fixture server on loopback) for a table whose name holds an apostrophe.
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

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
    {
        odbc::Statement setup(connection);
        setup.ExecDirect("drop table if exists \"o'rders_info\"");
        setup.ExecDirect("create table \"o'rders_info\" (id integer primary key, \"it's\" varchar(10), total numeric(8, 2))");
    }
    const std::vector<TColumn> expected = {{"id", "id"}, {"it's", "(null)"}, {"total", "(null)"}};
    const std::u16string testDatabase = Utf8ToUtf16(orvex::testing::kTestDatabase);
    for (std::u16string_view database : {std::u16string_view(), std::u16string_view(testDatabase)}) {
        const std::u16string sql =
            TtlSQL92SyntaxProvider::InformationSchemaColumnsQuery(database, database, u"public", u"o'rders_info");
        EXPECT_NE(sql.find(u"'o''rders_info'"), std::u16string::npos);
        const std::vector<TColumn> columns = Columns(connection, sql);
        ASSERT_EQ(columns.size(), expected.size()) << Utf16ToUtf8(sql);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            EXPECT_EQ(columns[i].Name, expected[i].Name);
            EXPECT_EQ(columns[i].PrimaryKey, expected[i].PrimaryKey) << columns[i].Name;
        }
    }
    odbc::Statement cleanup(connection);
    cleanup.ExecDirect("drop table \"o'rders_info\"");
}

} // namespace
} // namespace orvex
