// The meaning of written-back statements, checked on real servers: every statement of a table
// (joins, unions, sub-queries, literals of every kind, strings with line breaks and quotes, NULL
// handling) runs as typed and as each builder writes it back, and the rows must be equal. SQLite
// serves the universal dialect, the PostgreSQL fixture server the PostgreSQL dialect and the
// MariaDB fixture server the MySQL dialect, each through its ODBC driver on loopback; the rows
// live in temporary tables of the test's own connection.
#include "metadata/tests/servers/OdbcTestEnv.h"
#include "platform/base/Exception.h"
#include "platform/base/Utf.h"
#include "platform/odbc/Odbc.h"
#include "querybuilder/dialects/Dialects.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvex::statement_meaning_tests {
namespace {

using TRows = std::vector<std::vector<std::string>>;

// Runs statements on a live server as typed and as both builders write them back, and requires the
// same rows or the same refusal. Each test fills a TServer, appends the shared rows to its Setup
// and passes it to CheckMeaning, which keeps one connection for the whole run because the
// temporary tables exist only there. Rows turns a result into comparable text, and Refusal does
// the same for a server's error. Rows are compared in sequence, so a statement that returns
// several needs an order by that settles their order.
TRows Rows(odbc::Connection& connection, const std::string& sql)
{
    odbc::Statement statement(connection);
    try {
        statement.ExecDirect(sql);
    } catch (const Exception& e) {
        // Records the failure without ending the test, and the empty result lets the run go on
        // with the next statement.
        ADD_FAILURE() << sql << "\n  " << e.what();
        return {};
    }
    const int columns = statement.ColumnCount();
    TRows rows;
    while (statement.Fetch()) {
        std::vector<std::string>& row = rows.emplace_back();
        // ODBC numbers result columns from one, hence the inclusive upper bound.
        for (int c = 1; c <= columns; ++c) {
            std::string value;
            // The quotes keep a database null apart from text: a null becomes NULL, the word NULL
            // becomes 'NULL' and an empty string becomes ''. Without them a writer that confused
            // these values could pass.
            row.push_back(statement.GetText(c, value) ? "'" + value + "'" : "NULL");
        }
    }
    return rows;
}

// The statements every server runs alike.
const std::vector<std::string> kCommon = {
    "select a, b from t order by a",
    "select t.a, u.d from t inner join u on t.a = u.a order by t.a, u.d",
    "select t.a, u.d from t left outer join u on t.a = u.a order by t.a, u.d",
    "select t.a, u.d from t, u where t.a = u.a and u.d is not null order by 1, 2",
    "select a from t union select a from u order by 1",
    "select a from t union all select a from u order by 1",
    "select a from t where a in (select a from u) order by a",
    "select a from t where a not in (select a from u where a is not null) order by a",
    "select a from t where exists (select * from u where u.a = t.a) order by a",
    "select a, (select count(*) from u where u.a = t.a) as n from t order by a",
    "select x.a, x.b from (select a, b from t where a > 1) x order by x.a",
    "select 'it''s', 'two\nlines', 'cr\r\nlf', 'lone\rcr', '', ' spaced '",
    "select 1 + 2 * 3, 7 - 2 - 1, 2 * 3 / 2, (1 + 2) * 3, -a, - -a from t order by a",
    "select 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1",
    "select a from t where b is null order by a",
    "select a, coalesce(b, 'none'), nullif(a, 2) from t order by a",
    "select a, case when a > 1 then 'big' when a is null then 'none' else 'small' end from t order by a",
    "select a, case a when 1 then 'one' else 'other' end from t order by a",
    "select a, b from t where b like 'x%' order by a",
    "select a, b from t where b like 'x!_%' escape '!' order by a",
    "select count(*), count(b), sum(a), min(b), max(c) from t",
    "select a from t where a between 1 and 3 order by a",
    "select a, count(*) from t group by a having count(*) > 0 order by a",
    "select distinct b from t order by b",
    "select null, a from t order by a",
    "select a from t where not (a = 1 or a = 2) and b <> 'q' order by a",
    "select a from t where a = 1 or a = 2 and b = 'x' order by a",
    "select a from t where (a = 1 or a = 2) and b = 'x' order by a",
    "select a, b from t where b = 'a''b' or b = 'line\nbreak' order by a",
    "select t1.a, t2.a from t t1 inner join t t2 on t1.a = t2.a + 1 order by 1",
    "select 1.5, .5, 1e2, 0.000, 12345678901"};

// The server's error for a statement it refuses, empty when it runs it.
std::string Refusal(odbc::Connection& connection, const std::string& sql)
{
    try {
        odbc::Statement statement(connection);
        // Executing is enough to learn whether the server accepts the statement, so any rows are
        // left unread.
        statement.ExecDirect(sql);
    } catch (const Exception& e) {
        return e.what();
    }
    return {};
}

// The members are filled by position in the tests below, so a new one belongs at the end or needs
// all three initialisers changed. Refused is the exception to the rule that a statement must run.
struct TServer {
    const char* Dialect;
    std::string ConnectionString;
    // Run in order on the test's own connection, so the tables have to be created before rows go
    // into them.
    std::vector<std::string> Setup;
    std::vector<std::string> Own;     // statements of this server's own
    std::vector<std::string> Refused; // statements it refuses, typed and written alike
};

void CheckMeaning(const TServer& server)
{
    orvex::testing::UseOdbcTestEnvironment();
    odbc::Connection connection;
    connection.Connect(server.ConnectionString);
    // Errors are not caught here: if a table cannot be made, the exception ends the test instead
    // of letting each statement fail in turn.
    for (const std::string& sql : server.Setup) {
        odbc::Statement setup(connection);
        setup.ExecDirect(sql);
    }
    std::vector<std::string> statements = kCommon;
    statements.insert(statements.end(), server.Own.begin(), server.Own.end());
    TqbParseRequest request;
    request.Dialect = server.Dialect;
    for (const std::string& typed : statements) {
        SCOPED_TRACE(typed);
        // The expected rows come from the same server as the ones compared with them, so its way
        // of printing values is on both sides. PostgreSQL shows 1.5 in a numeric(6, 2) column as
        // 1.50, for example, and that needs no special handling.
        const TRows expected = Rows(connection, typed);
        const TqbParseResult r = ParseText(request, Utf8ToUtf16(typed));
        EXPECT_TRUE(r.Ok) << r.Error;
        // Without a parse there is no written text to run. The loop goes on, so that one bad
        // statement does not hide the results of the others.
        if (!r.Ok)
            continue;
        // The two texts come from different builders and are checked separately, so each statement
        // reaches the server three times in all. The dump in the message helps to tell a wrong
        // tree from a wrong writer.
        for (const std::string* written : {&r.SQL, &r.FastSQL})
            EXPECT_EQ(Rows(connection, *written), expected) << "written as\n" << *written << "\n  " << r.Dump;
    }
    for (const std::string& typed : server.Refused) {
        SCOPED_TRACE(typed);
        const std::string expected = Refusal(connection, typed);
        // An empty text here would mean that the server ran the statement, and the comparison
        // below could then succeed with two empty strings.
        EXPECT_NE(expected, "");
        const TqbParseResult r = ParseText(request, Utf8ToUtf16(typed));
        // A refused statement must still parse: whether a function exists is for the server to
        // say, not the grammar. Unlike the loop above, a failure here ends the check.
        ASSERT_TRUE(r.Ok) << r.Error;
        // The whole message is compared, so where the server quotes the offending name, the
        // written text has to carry it with its unusual characters intact.
        for (const std::string* written : {&r.SQL, &r.FastSQL})
            EXPECT_EQ(Refusal(connection, *written), expected) << "written as\n" << *written;
    }
}

// Names that only look like a built-in function's to a collation, which passes over zero-width
// characters and the soft hyphen and does not tell a ligature from its letters: to the server each
// is a function of its own, which does not exist.
const std::vector<std::string> kLookalikeFunctions = {"select upp\u200Ber(b) from t", "select upp\u00ADer(b) from t",
                                                      "select \uFB01eld(b, 'x') from t"};

const std::vector<std::string> kRows = {
    "insert into t values (1, 'x1', 1.5), (2, 'a''b', 2.5), (3, null, null), (null, 'line\nbreak', 0.5),"
    " (0, 'x_y', 2), (4, 'xy', 1)",
    "insert into u values (1, 'one'), (1, 'uno'), (3, null), (5, 'five'), (null, 'nothing')"};

TEST(StatementMeaning, UniversalDialectOnSQLite)
{
    // The statements of its own centre on names that need quoting: words such as if and next,
    // brackets around b, backticks inside double quotes, and doubled quotes as in """c""", whose
    // name includes the quotes themselves. Dropping or changing a quote would make the server look
    // for another column.
    TServer server{"universal", std::string("DSN=") + orvex::testing::kSqliteDsn + ";",
                   {"create temp table t (a integer, b text, c real)", "create temp table u (a integer, d text)"},
                   {                    "select \"a\", [b], \"if\", \"next\" from (select a, b, 1 as \"if\", 2 as \"next\" from t) x "
                    "order by 1",
                    "select a || b, b || 'z' from t order by a",
                    "select a x, b \"y z\", (a + 1) w from t order by 1",
                    "select \"`a`\", a, \"\"\"c\"\"\", c from (select b as \"`a`\", a, a + 1 as \"\"\"c\"\"\", c from t) q "
                    "order by 2",
                    "select upper(b), UPPER(b), Upper(b) from t order by a"},
                   kLookalikeFunctions};
    // The rows must follow the create statements already in Setup. They are chosen to tell
    // meanings apart: t has six and u five, with the key 1 twice in u and 3 once. The inner join
    // on a thus gives three rows, and the left join seven, as the 2, 4, 0 and null rows of t find
    // no partner.
    server.Setup.insert(server.Setup.end(), kRows.begin(), kRows.end());
    CheckMeaning(server);
}

TEST(StatementMeaning, PostgreSQLDialectOnPostgreSQL)
{
    // Here the literal forms matter. In E'a\nb' the prefix makes the backslash an escape,
    // U&'d\0061t\+000061' stands for data, and $q$it's$q$ holds a single quote that needs no
    // doubling. A writer that kept the body but lost the prefix or tag would change the value.
    TServer server{"postgresql",
                   odbc::BuildConnectionString({{"DSN", orvex::testing::kPostgreSqlDsn},
                                                {"UID", orvex::testing::kTestLogin},
                                                {"PWD", orvex::testing::kTestPassword}}),
                   {"create temp table t (a integer, b text, c numeric(6, 2))",
                    "create temp table u (a integer, d text)"},
                   {"select E'a\\nb', E'tab\\there', U&'d\\0061t\\+000061', B'0101', X'1F', N'national'",
                    "select a from t where a > all (select a from u where a is not null) order by a",
                    "select a from t where a = any (select a from u) order by a",
                    "select 'x'::text, '42'::int + 1, a::text, cast(a as varchar(5)) from t order by 3",
                    "select \"a\", \"b\" from t order by 1",
                    "select a || b, b || 'z' from t order by a",
                    "select $$dollar\nquoted$$, $q$it's$q$"},
                   kLookalikeFunctions};
    server.Setup.insert(server.Setup.end(), kRows.begin(), kRows.end());
    CheckMeaning(server);
}

TEST(StatementMeaning, MySQLDialectOnMariaDB)
{
    // Adding zero turns a bit literal into a number, so b'0101' + 0 comes back as 5 and not as a
    // raw byte. In this dialect a backslash escapes inside ordinary strings, and "double" is a
    // string, where the other two dialects read double quotes as a name.
    TServer server{"mysql",
                   odbc::BuildConnectionString({{"DSN", orvex::testing::kMariaDbDsn},
                                                {"UID", orvex::testing::kTestLogin},
                                                {"PWD", orvex::testing::kTestPassword}}),
                   {"create temporary table t (a integer, b varchar(20), c double)",
                    "create temporary table u (a integer, d varchar(20))"},
                   {"select X'41', x'4142', b'0101' + 0, B'1' + 0, N'hi', n'ho', 0b0101 + 0, 0x41",
                    "select _utf8mb4'x', _latin1'y'",
                    "select a from t where a > all (select a from u where a is not null) order by a",
                    "select a from t where a = any (select a from u) order by a",
                    "select 'back\\\\slash', 'new\\nline', \"double\", 'it\\'s'",
                    "select date '2001-02-03', time '10:11:12', timestamp '2001-02-03 04:05:06'",
                    "select `a`, `b` from t order by 1",
                    "select a div 2, a mod 2, a % 2 from t order by a",
                    "select concat(a, b), b from t order by a",
                    "select ~ a, ~ 1, ~ (a + 1) from t order by a",
                    "select upper(b), UPPER(b), Upper(b) from t order by a"},
                   kLookalikeFunctions};
    // A column before a string and a name after it: refused, since X '41' is no hex literal.
    server.Refused.push_back("select X '41' hi");
    // As in the other tests, the rows go in after the tables exist. The null in column a also
    // feeds the operators of this dialect, such as div, mod and ~, so their null results are
    // compared too.
    server.Setup.insert(server.Setup.end(), kRows.begin(), kRows.end());
    CheckMeaning(server);
}

} // namespace
} // namespace orvex::statement_meaning_tests
