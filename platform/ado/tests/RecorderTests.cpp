// The recording driver through the real driver manager, with the plain ODBC C API: these tests
// check the driver itself, so nothing of Orvex's own ODBC code stands between.
#include "platform/ado/recorder/Recorder.h"
#include "platform/base/Utf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <stdexcept>

using namespace orvex;
using namespace orvex::recorder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

std::u16string W(const std::string& s) { return Utf8ToUtf16(s); }
// The caller's string must outlive the returned pointer, hence a reference to a named string and
// not a temporary. data() ends in a null character, so the pointer can go with SQL_NTS. The cast
// relies on SQLWCHAR being 16 bits wide, as char16_t is.
SQLWCHAR* WP(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

struct Diag {
    std::string state;
    SQLINTEGER native = 0;
    std::string message;
};

// Asks for records from number 1 upward until the driver manager has no more, so a handle without
// diagnostics gives an empty vector. ODBC drops a handle's records at the next call on it, so read
// them right after the call they belong to.
std::vector<Diag> Diags(SQLSMALLINT type, SQLHANDLE h)
{
    std::vector<Diag> out;
    for (SQLSMALLINT i = 1;; ++i) {
        // Five SQLSTATE characters and the terminator.
        SQLWCHAR state[6] = {0};
        // A message longer than 1023 units is cut and reported as SQL_SUCCESS_WITH_INFO, which
        // still counts as success, so the record is kept with the shortened text.
        SQLWCHAR msg[1024] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        SQLRETURN rc = SQLGetDiagRecW(type, h, i, state, &native, msg, 1024, &len);
        if (!SQL_SUCCEEDED(rc))
            break;
        out.push_back({Utf16ToUtf8(reinterpret_cast<char16_t*>(state)), native, Utf16ToUtf8(reinterpret_cast<char16_t*>(msg))});
    }
    return out;
}

// A connection and one statement on the driver manager's wide API.
class Conn {
public:
    // With `result` given, a failed connect is reported there and the object stays usable for
    // ConnectDiags(), but has no statement. Without it, a failed connect throws with the first
    // diagnostic message.
    explicit Conn(const std::string& cs, SQLRETURN* result = nullptr)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        // The version has to be set before a connection handle can be allocated from this
        // environment.
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        std::u16string w = W(cs);
        SQLRETURN rc = SQLDriverConnectW(dbc_, nullptr, WP(w), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        // Taken straight after connecting, before another call on the handle clears the records;
        // on success it holds the warnings, if there are some.
        connectDiags_ = Diags(SQL_HANDLE_DBC, dbc_);
        if (result)
            *result = rc;
        else if (!SQL_SUCCEEDED(rc))
            throw std::runtime_error("connect failed: " + (connectDiags_.empty() ? std::string() : connectDiags_[0].message));
        if (SQL_SUCCEEDED(rc)) {
            connected_ = true;
            SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
        }
    }
    // Frees from the inside out: ODBC refuses to free a connection handle that is still connected,
    // or an environment that still has connections.
    ~Conn()
    {
        if (stmt_)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        if (connected_)
            SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    SQLHDBC Dbc() const { return dbc_; }
    SQLHSTMT Stmt() const { return stmt_; }
    const std::vector<Diag>& ConnectDiags() const { return connectDiags_; }

    // Returns the bare ODBC code so that tests can expect failures. If a statement left a cursor
    // open, close it with SQLFreeStmt before the next call.
    SQLRETURN Exec(const std::string& sql)
    {
        std::u16string w = W(sql);
        return SQLExecDirectW(stmt_, WP(w), SQL_NTS);
    }
    std::vector<Diag> StmtDiags() const { return Diags(SQL_HANDLE_STMT, stmt_); }

    // Reads one column of the current row as UTF-8, with nullopt for NULL. SQLGetData hands out a
    // value once, so a second call for the same column does not give the text again.
    std::optional<std::string> Text(SQLUSMALLINT col)
    {
        std::u16string out;
        SQLWCHAR buf[8];   // small on purpose: long values come in pieces
        for (;;) {
            SQLLEN ind = 0;
            SQLRETURN rc = SQLGetData(stmt_, col, SQL_C_WCHAR, buf, sizeof buf, &ind);
            // The previous piece was the last one.
            if (rc == SQL_NO_DATA)
                break;
            if (!SQL_SUCCEEDED(rc))
                throw std::runtime_error("SQLGetData failed");
            if (ind == SQL_NULL_DATA)
                return std::nullopt;
            // On a cut piece the indicator tells what was left before the call, or that the total
            // is unknown, not what was stored; the buffer then holds 7 units and a terminator. A
            // text of 103 units comes as fourteen pieces of 7 and a last one of 5, whose length
            // the indicator gives in bytes.
            size_t got = rc == SQL_SUCCESS_WITH_INFO ? (sizeof buf / sizeof(SQLWCHAR)) - 1 : static_cast<size_t>(ind) / sizeof(SQLWCHAR);
            out.append(reinterpret_cast<char16_t*>(buf), got);
            if (rc == SQL_SUCCESS)
                break;
        }
        // Converted only once joined, so a surrogate pair split between two pieces still becomes
        // one character.
        return Utf16ToUtf8(out);
    }

private:
    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
    SQLHSTMT stmt_ = nullptr;
    // Tells the destructor whether there is a session to disconnect; after a failed connect there
    // is only the handle to free.
    bool connected_ = false;
    std::vector<Diag> connectDiags_;
};

} // namespace

TEST(RecorderFormat, ScriptRoundTripKeepsNullsTabsAndBackslashes)
{
    RecorderScript script;
    // The script is text with tabs between fields and one entry a line, so tabs, line breaks and
    // backslashes inside values, and in the pattern, must be escaped to survive.
    script.OnPrefix("SELECT\tx").Skip(1).Times(2)
        .Columns({{"a", "int"}, {"b", "nvarchar(10)"}})
        .Row({std::int64_t(1), std::string("line\nbreak\ttab\\")})
        .Row({TNull(), std::string("\\N")})
        .RowCount(7)
        .Error("42S02", 208, "Invalid object name 'x'.");
    script.OnRegex("^UPDATE").CaseSensitive();
    TScriptSpec parsed = ParseScript(script.Text());
    ASSERT_EQ(parsed.Rules.size(), 2u);
    const TRuleSpec& r = parsed.Rules[0];
    EXPECT_EQ(r.Pattern, "SELECT\tx");
    EXPECT_EQ(r.Skip, 1);
    EXPECT_EQ(r.Times, 2);
    // Columns with their rows make one result; the row count and the error are each a result of
    // their own, in the order they were chained.
    ASSERT_EQ(r.Results.size(), 3u);
    EXPECT_EQ(r.Results[0].Rows[0][1], TCell("line\nbreak\ttab\\"));
    EXPECT_EQ(r.Results[0].Rows[1][0], TCell());
    EXPECT_EQ(r.Results[0].Rows[1][1], TCell("\\N")) << "the text \\N is a value, not NULL";
    EXPECT_EQ(r.Results[1].RowCount, 7);
    EXPECT_EQ(r.Results[2].Message, "Invalid object name 'x'.");
    EXPECT_EQ(parsed.Rules[1].Match, TMatchKind::Regex);
    EXPECT_FALSE(parsed.Rules[1].IgnoreCase);
}

TEST(RecorderFormat, MalformedScriptNamesTheLine)
{
    try {
        // The third line has two cells for a single declared column.
        ParseScript("rule\tprefix\tX\ncolumns\ta\tint\nrow\t1\t2\n");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("line 3"));
    }
    // A row needs a rule before it, and the next script names an unknown kind of match.
    EXPECT_THROW(ParseScript("row\t1\n"), std::runtime_error);
    EXPECT_THROW(ParseScript("rule\tsimilar\tX\n"), std::runtime_error);
}

TEST(RecorderDriver, RecordsConnectWithMaskedPasswordAndDisconnect)
{
    RecorderSession rec;
    {
        // The inner block ends the connection before the log is read; otherwise DISCONNECT would
        // not be there yet.
        Conn c(rec.OdbcConnectionString("shop", "UID=sa;PWD={se;cret}"));
    }
    auto calls = rec.Log().Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Kind, "CONNECT");
    EXPECT_THAT(calls[0].Text, HasSubstr("Database=shop"));
    EXPECT_THAT(calls[0].Text, HasSubstr("PWD=***"));
    // The password holds a semicolon inside braces. A masker that stopped at it would leave
    // "cret}" in the log.
    EXPECT_THAT(calls[0].Text, ::testing::Not(HasSubstr("cret")));
    EXPECT_EQ(calls[1].Kind, "DISCONNECT");
    EXPECT_EQ(calls[0].Connection, calls[1].Connection);
}

TEST(RecorderDriver, AnswersTypedRowsWithNullsThroughTheWideApi)
{
    RecorderSession rec;
    std::string longText(100, 'x');
    // One character of two UTF-8 bytes, then "nd". A hex escape runs on over hex digits, so a
    // letter from a to f right after it would change the byte.
    longText += "\xC3\xA9nd";   // a non-ASCII tail, read across piece boundaries
    rec.Script().OnPrefix("select name")
        .Columns({{"name", "nvarchar(128)"}, {"id", "int"}, {"amount", "decimal(18,2)"},
                  {"created", "datetime"}, {"data", "varbinary(16)"}, {"ratio", "float"}})
        .Row({std::string("orders"), std::int64_t(42), TDecimal{"12.50"}, TTimestamp{2001, 2, 3, 4, 5, 6, 250000000},
              TBytes{0x01, 0xAB}, 0.5})
        .Row({longText, TNull(), TNull(), TNull(), TNull(), TNull()});
    rec.Apply();
    Conn c(rec.OdbcConnectionString());
    // The leading blanks and the other case still match the rule's "select name".
    ASSERT_EQ(c.Exec("  SELECT name, id FROM sys.objects"), SQL_SUCCESS);

    SQLSMALLINT cols = 0;
    SQLNumResultCols(c.Stmt(), &cols);
    EXPECT_EQ(cols, 6);
    SQLWCHAR name[64];
    SQLSMALLINT nameLen = 0, type = 0, scale = 0, nullable = 0;
    SQLULEN size = 0;
    // Size and scale come from the declared decimal(18,2), before a row is fetched.
    ASSERT_EQ(SQLDescribeColW(c.Stmt(), 3, name, 64, &nameLen, &type, &size, &scale, &nullable), SQL_SUCCESS);
    EXPECT_EQ(Utf16ToUtf8(std::u16string(reinterpret_cast<char16_t*>(name), nameLen)), "amount");
    EXPECT_EQ(type, SQL_DECIMAL);
    EXPECT_EQ(size, 18u);
    EXPECT_EQ(scale, 2);

    ASSERT_EQ(SQLFetch(c.Stmt()), SQL_SUCCESS);
    EXPECT_EQ(c.Text(1), "orders");
    SQLBIGINT id = 0;
    SQLLEN ind = 0;
    // The buffer length may be 0 because ODBC ignores it for fixed-size C types.
    ASSERT_EQ(SQLGetData(c.Stmt(), 2, SQL_C_SBIGINT, &id, 0, &ind), SQL_SUCCESS);
    EXPECT_EQ(id, 42);
    EXPECT_EQ(c.Text(3), "12.50");
    SQL_TIMESTAMP_STRUCT ts{};
    ASSERT_EQ(SQLGetData(c.Stmt(), 4, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind), SQL_SUCCESS);
    EXPECT_EQ(ts.year, 2001);
    EXPECT_EQ(ts.second, 6);
    // ODBC counts the fraction in nanoseconds, so this is a quarter of a second.
    EXPECT_EQ(ts.fraction, 250000000u);
    unsigned char bytes[16];
    ASSERT_EQ(SQLGetData(c.Stmt(), 5, SQL_C_BINARY, bytes, sizeof bytes, &ind), SQL_SUCCESS);
    // Must stop the test on failure: the buffer is not initialised, so bytes[1] has meaning only
    // if two bytes arrived.
    ASSERT_EQ(ind, 2);
    EXPECT_EQ(bytes[1], 0xAB);
    double ratio = 0;
    ASSERT_EQ(SQLGetData(c.Stmt(), 6, SQL_C_DOUBLE, &ratio, 0, &ind), SQL_SUCCESS);
    EXPECT_EQ(ratio, 0.5);

    ASSERT_EQ(SQLFetch(c.Stmt()), SQL_SUCCESS);
    EXPECT_EQ(c.Text(1), longText);
    EXPECT_EQ(c.Text(2), std::nullopt);
    EXPECT_EQ(SQLFetch(c.Stmt()), SQL_NO_DATA);
}

TEST(RecorderDriver, BatchResultsComeInOrderAndALaterErrorIsReported)
{
    RecorderSession rec;
    // Four results for one statement: count 2, an error, count 5 and a result set. The execute
    // call answers for the first, and each SQLMoreResults moves on by one.
    rec.Script().OnPrefix("INSERT").RowCount(2).Error("23000", 2627, "Violation of PRIMARY KEY constraint").RowCount(5)
        .Columns({{"n", "int"}}).Row({std::int64_t(9)});
    rec.Apply();
    Conn c(rec.OdbcConnectionString());
    ASSERT_EQ(c.Exec("INSERT a; INSERT b; INSERT c; SELECT n"), SQL_SUCCESS);
    SQLLEN rows = 0;
    SQLRowCount(c.Stmt(), &rows);
    EXPECT_EQ(rows, 2);
    // The error surfaces only when its turn comes, and the results after it can still be reached.
    ASSERT_EQ(SQLMoreResults(c.Stmt()), SQL_ERROR);
    auto d = c.StmtDiags();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].state, "23000");
    EXPECT_EQ(d[0].native, 2627);
    EXPECT_THAT(d[0].message, HasSubstr("Violation of PRIMARY KEY constraint"));
    ASSERT_EQ(SQLMoreResults(c.Stmt()), SQL_SUCCESS);
    SQLRowCount(c.Stmt(), &rows);
    EXPECT_EQ(rows, 5);
    ASSERT_EQ(SQLMoreResults(c.Stmt()), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(c.Stmt()), SQL_SUCCESS);
    EXPECT_EQ(c.Text(1), "9");
    EXPECT_EQ(SQLMoreResults(c.Stmt()), SQL_NO_DATA);
}

TEST(RecorderDriver, SkipAndTimesFailOnlyTheChosenStatement)
{
    RecorderSession rec;
    // Statements 0 and 1 are skipped and fall to the next rule, statement 2 takes the error, and
    // statement 3 finds this rule used up. The general rule must come second, or it would take
    // every insert itself.
    rec.Script().OnPrefix("insert").Skip(2).Times(1).Error("42000", 50000, "third insert fails");
    rec.Script().OnPrefix("insert").RowCount(1);
    rec.Apply();
    Conn c(rec.OdbcConnectionString());
    std::vector<SQLRETURN> results;
    for (int i = 0; i < 4; ++i) {
        results.push_back(c.Exec("INSERT INTO t VALUES (" + std::to_string(i) + ")"));
        SQLFreeStmt(c.Stmt(), SQL_CLOSE);
    }
    EXPECT_THAT(results, ElementsAre(SQL_SUCCESS, SQL_SUCCESS, SQL_ERROR, SQL_SUCCESS));
    EXPECT_THAT(rec.Log().Statements(), ElementsAre("INSERT INTO t VALUES (0)", "INSERT INTO t VALUES (1)",
                                                    "INSERT INTO t VALUES (2)", "INSERT INTO t VALUES (3)"));
}

TEST(RecorderDriver, RecordsTransactionsAttributesAndPreparedStatements)
{
    RecorderSession rec;
    // Only the first commit fails; the one at the end of the test succeeds.
    rec.Script().OnCommit().Times(1).Error("40001", 1205, "deadlock victim");
    rec.Apply();
    Conn c(rec.OdbcConnectionString());
    SQLSetConnectAttrW(c.Dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    c.Exec("DELETE FROM t");
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, c.Dbc(), SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, c.Dbc(), SQL_ROLLBACK), SQL_SUCCESS);
    SQLSetConnectAttrW(c.Dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    SQLSetStmtAttrW(c.Stmt(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(30), 0);
    std::u16string sql = W("UPDATE t SET a = 1");
    SQLPrepareW(c.Stmt(), WP(sql), SQL_NTS);
    EXPECT_EQ(SQLExecute(c.Stmt()), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, c.Dbc(), SQL_COMMIT), SQL_SUCCESS);
    // A direct statement is logged as EXEC and a prepared one as EXECUTE when it runs. The failed
    // commit is listed too, while the query timeout is not and has to be asked for by kind.
    EXPECT_THAT(rec.Log().Activity(), ElementsAre("AUTOCOMMIT OFF", "EXEC DELETE FROM t", "COMMIT", "ROLLBACK",
                                                  "AUTOCOMMIT ON", "EXECUTE UPDATE t SET a = 1", "COMMIT"));
    auto attrs = rec.Log().Calls({"STMTATTR"});
    ASSERT_FALSE(attrs.empty());
    EXPECT_EQ(attrs.back().Text, "QUERY_TIMEOUT=30");
}

TEST(RecorderDriver, FailsAConnectOnRequest)
{
    RecorderSession rec;
    rec.Script().OnConnect().Error("28000", 18456, "Login failed for user 'sa'.");
    rec.Apply();
    SQLRETURN rc = SQL_SUCCESS;
    // Passing &rc keeps the constructor from throwing, so the diagnostics can be examined.
    Conn c(rec.OdbcConnectionString(), &rc);
    EXPECT_EQ(rc, SQL_ERROR);
    ASSERT_FALSE(c.ConnectDiags().empty());
    EXPECT_EQ(c.ConnectDiags()[0].state, "28000");
    EXPECT_THAT(c.ConnectDiags()[0].message, HasSubstr("Login failed for user 'sa'."));
}

TEST(RecorderDriver, AnErrorAsFirstResultFailsTheExecuteCall)
{
    RecorderSession rec;
    rec.Script().OnContains("nosuch").Error("42S02", 208, "Invalid object name 'nosuch'.");
    rec.Apply();
    Conn c(rec.OdbcConnectionString());
    EXPECT_EQ(c.Exec("select * from nosuch"), SQL_ERROR);
    auto d = c.StmtDiags();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].state, "42S02");
    EXPECT_EQ(d[0].native, 208);
    // Unmatched statements succeed without a result set.
    EXPECT_EQ(c.Exec("CREATE TABLE t (a int)"), SQL_SUCCESS);
    // Starts at -1 so that the 0 below can only come from the call.
    SQLSMALLINT cols = -1;
    SQLNumResultCols(c.Stmt(), &cols);
    EXPECT_EQ(cols, 0);
}

// Which rule takes a statement: exact texts and prefixes after trimming, texts anywhere in long
// statements, without case unless a rule asks for it; the statement is logged whole either way.
TEST(RecorderDriver, RulesMatchExactPrefixAndContainedTextsInLongStatements)
{
    RecorderSession rec;
    rec.Script().OnExact("select 1").Error("42000", 1, "exact");
    // Stands before the general "insert" rule because the earlier rule wins. "INSERT INTO [T]"
    // stops here with 2, while "insert into [t]" differs in case and goes on to 3.
    rec.Script().OnPrefix("INSERT INTO [T]").CaseSensitive().Error("42000", 2, "prefix, case kept");
    rec.Script().OnPrefix("insert").Error("42000", 3, "prefix");
    rec.Script().OnContains("FROM syscolumns").Error("42000", 4, "contained");
    rec.Apply();
    Conn c(rec.OdbcConnectionString());
    // Puts the text to be found far into the statement, or far from its end, so that a search or a
    // log limited to a short piece would show.
    const std::string filler(300000, 'x');
    struct TCase {
        std::string Sql;
        SQLINTEGER Native; // 0: no rule took it
    } cases[] = {
        {"  SELECT 1 \r\n", 1},
        {"select 12", 0},
        {"INSERT INTO [T] VALUES ('" + filler + "')", 2},
        {"\tinsert into [t] VALUES ('" + filler + "')", 3},
        {"inser", 0},
        {"SELECT name /*" + filler + "*/ from SysColumns where id = 1", 4},
        {"SELECT name /*" + filler + "*/ from SysColumn", 0},
        {"SELECT '" + filler + "FROM SYSCOLUMNS'", 4},
    };
    for (const TCase& t : cases) {
        // Cut to 40 characters, or a failure would print the whole filler.
        SCOPED_TRACE(t.Sql.substr(0, 40));
        const SQLRETURN rc = c.Exec(t.Sql);
        // Read before SQLFreeStmt, which would clear them.
        const std::vector<Diag> diags = c.StmtDiags();
        SQLFreeStmt(c.Stmt(), SQL_CLOSE);
        if (t.Native == 0) {
            EXPECT_TRUE(SQL_SUCCEEDED(rc));
        } else {
            ASSERT_EQ(rc, SQL_ERROR);
            ASSERT_FALSE(diags.empty());
            EXPECT_EQ(diags[0].native, t.Native);
        }
    }
    const auto logged = rec.Log().Statements();
    // Equal sizes are required before going on, since the loop uses the log's index on `cases`.
    ASSERT_EQ(logged.size(), std::size(cases));
    for (std::size_t i = 0; i < logged.size(); ++i)
        EXPECT_EQ(logged[i], cases[i].Sql) << i;
}
