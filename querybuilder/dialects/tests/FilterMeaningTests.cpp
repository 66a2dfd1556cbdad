// Conditions of the filter-meaning corpus (querybuilder/dialects/<d>/<d>.filters), parsed as
// the row-filter designer parses them, written back, and counted on the server both ways.
// SQLite serves the SQL-92 dialect here and the PostgreSQL fixture server the PostgreSQL dialect,
// both through their ODBC drivers on loopback; the rows live in a temporary table of the test's
// own connection.
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/Statements.h"
#include "querybuilder/dialects/TreeDump.h"
#include "querybuilder/dialects/postgresql/PostgreSQLSyntaxProvider.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvex::filter_meaning_tests {
namespace {

// The condition is pasted into the query as it stands, so the server judges exactly the text under
// test. A count that comes back without a value becomes -1, which no real count can equal.
std::int64_t Count(odbc::Connection& connection, const std::string& condition)
{
    odbc::Statement statement(connection);
    statement.ExecDirect("select count(*) from t where " + condition);
    EXPECT_TRUE(statement.Fetch()) << condition;
    return statement.Int(1).value_or(-1);
}

TEST(SQL92FilterMeaning, WrittenConditionsCountTheRowsTheTypedOnesCount)
{
    orvex::testing::UseOdbcTestEnvironment();
    odbc::Connection connection;
    connection.Connect(std::string("DSN=") + orvex::testing::kSqliteDsn + ";");
    {
        // The block ends the setup statement before the counting starts. The temporary table
        // belongs to this connection, so every count has to run on the same one.
        odbc::Statement setup(connection);
        setup.ExecDirect("create temp table t (a integer, b real, s text)");
        // The nulls make changes in logic visible: "not a = 1" counts four of the six rows,
        // because the row with a null in a is neither true nor false. The percent sign, the
        // underscore and the apostrophe do the same for LIKE patterns and for quoting.
        setup.ExecDirect("insert into t values (1, 1.5, 'abc'), (2, 2.5, 'bcd'), (3, 3.5, null), (null, 0.5, 'a%b'),"
                         " (0, 2, 'it''s'), (4, 1, 'b_x')");
    }
    TtlSQL92SyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    std::ifstream in(std::string(ORVEX_SOURCE_DIR) + "/querybuilder/dialects/sql92/sql92.filters");
    ASSERT_TRUE(in);
    std::string line, pending;
    int count = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // A line ending in a line comment goes on with the next line.
        if (line.find("--") != std::string::npos) {
            // The line break is kept because it ends the comment; without it the next line would
            // become part of the comment. Several such lines in a row pile up until one without
            // "--" completes the condition.
            pending += line + "\n";
            continue;
        }
        const std::string condition = pending + line;
        pending.clear();
        ++count;
        // The FROM clause is left empty, as only the condition matters; the statement around it
        // merely gives the parser something to hang the WHERE on.
        std::unique_ptr<TastNode> tree = context.ParseSelectStatement(Utf8ToUtf16("select * from where " + condition));
        auto* statement = static_cast<TSQLSubQueryExpressions*>(tree.get());
        auto* block = static_cast<TSQLSubQuerySelectExpression*>(statement->Items(0));
        ASSERT_NE(block->Where(), nullptr) << condition;
        TSQLBuilderFast fast;
        TSQLBuilder builder;
        // Both builders write the same tree. The cast gives the two list elements one type,
        // without which the loop's list could not be deduced.
        for (TSQLBuilder* b : {static_cast<TSQLBuilder*>(&fast), &builder}) {
            const std::string written = Utf16ToUtf8(NodeToSQLText(*block->Where(), *b));
            // Row counts are compared rather than texts, since a builder may change case, spacing
            // or brackets as long as the condition means the same.
            EXPECT_EQ(Count(connection, written), Count(connection, condition))
                << condition << "\n  written as " << written << "\n  " << DumpTree(block->Where());
        }
    }
    // Fails if the corpus shrinks or is misread, for example if conditions were run together by
    // the joining of lines above.
    EXPECT_GT(count, 30);
}

TEST(PostgreSQLFilterMeaning, WrittenConditionsCountTheRowsTheTypedOnesCount)
{
    orvex::testing::UseOdbcTestEnvironment();
    odbc::Connection connection;
    connection.Connect(odbc::BuildConnectionString({{"DSN", orvex::testing::kPostgreSqlDsn},
                                                    {"UID", orvex::testing::kTestLogin},
                                                    {"PWD", orvex::testing::kTestPassword}}));
    {
        odbc::Statement setup(connection);
        // The array column is there for the PostgreSQL operators that SQL-92 lacks. Its rows keep
        // a null array apart from an empty one, as the two behave differently in conditions.
        setup.ExecDirect("create temp table t (a integer, b numeric(6, 2), s text, arr integer[])");
        setup.ExecDirect("insert into t values (1, 1.5, 'abc', '{1,2,3}'), (2, 2.5, 'bcd', '{2,2}'),"
                         " (3, 3.5, null, null), (null, 0.5, 'a%b', '{}'), (0, 2, 'it''s', '{0}'),"
                         " (4, 1, 'ab', '{5,6,7}'), (5, 2, 'BX', '{-1}')");
    }
    TtlPGSQLSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    std::ifstream in(std::string(ORVEX_SOURCE_DIR) + "/querybuilder/dialects/postgresql/postgresql.filters");
    ASSERT_TRUE(in);
    std::vector<std::string> conditions;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // A leading space marks a continuation here, unlike the SQL-92 file, where a line comment
        // does. That one space is removed and the line break kept, so "a = 1 -- x" followed by "
        // and b = 2" stays two lines and the comment ends where it should.
        if (line[0] == ' ' && !conditions.empty())
            conditions.back() += "\n" + line.substr(1);
        else
            conditions.push_back(line);
    }
    for (const std::string& condition : conditions) {
        std::unique_ptr<TastNode> tree = context.ParseSelectStatement(Utf8ToUtf16("select * from where " + condition));
        auto* statement = static_cast<TSQLSubQueryExpressions*>(tree.get());
        auto* block = static_cast<TSQLSubQuerySelectExpression*>(statement->Items(0));
        ASSERT_NE(block->Where(), nullptr) << condition;
        // Counted once, outside the loop, as both builders are measured against the same typed
        // condition.
        const std::int64_t typed = Count(connection, condition);
        TSQLBuilderFast fast;
        TSQLBuilder builder;
        for (TSQLBuilder* b : {static_cast<TSQLBuilder*>(&fast), &builder}) {
            const std::string written = Utf16ToUtf8(NodeToSQLText(*block->Where(), *b));
            EXPECT_EQ(Count(connection, written), typed)
                << condition << "\n  written as " << written << "\n  " << DumpTree(block->Where());
        }
    }
    EXPECT_GT(conditions.size(), 40u);
}

} // namespace
} // namespace orvex::filter_meaning_tests
