/*
 * Checks AnalyseStatement, which parses the text of a statement and returns a context holding the
 * references found and the syntax error, if there is one. Refs turns the context's parallel lists
 * into tuples, which the tests compare with literal lists. Error positions count from one, and an
 * error at the end of the text has length zero. Inline cases cover references, letter case,
 * nesting depth and long or odd input. Two data files add statements that must parse and
 * statements that must fail at a given token, so those tests need the source directory at run
 * time.
 */
#include "metadata/mysql/MyStatementAnalyser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace orvex {
namespace {

using TRef = std::tuple<std::string, std::string, TMyRefKind>;  // name, qualifier, kind

// The three lists run in parallel, index i describing one reference. Their order is kept, so
// comparing the result also checks the sorting.
std::vector<TRef> Refs(const TSqlParserCtx& ctx)
{
    std::vector<TRef> refs;
    for (std::size_t i = 0; i < ctx.RefNames.size(); ++i)
        refs.emplace_back(ctx.RefNames[i], ctx.RefQualifiers[i], ctx.RefKinds[i]);
    return refs;
}

// Short names for the case table. A function used in an expression is a Call, because the text
// does not define it; CALL and the CREATE, DROP, ALTER and SHOW forms give Procedure or Function.
constexpr auto Table = TMyRefKind::Table;
constexpr auto Call = TMyRefKind::RoutineCall;
constexpr auto Procedure = TMyRefKind::Procedure;
constexpr auto Function = TMyRefKind::Function;

struct TRefCase {
    std::string Text;
    // Equal names are ordered by qualifier, so t1 without one comes before db.t1.
    std::vector<TRef> Expected;  // in the sorted order of the names
};

// The cases fix these rules: a repeated reference is listed once, built-in functions and aliases
// are left out, names defined by WITH count as tables, and analysis stops after the first
// statement. Routine names are lowered, while table names and qualifiers keep their case as long
// as the flag is false.
TEST(MyStatementAnalyser, RecordsTheReferencesOfAStatement)
{
    // In the first case db2.g(2) becomes g with qualifier db2 and kind Call, and it sorts between
    // f and t1.
    const std::vector<TRefCase> cases = {
        {"SELECT a FROM db.t1, t2 WHERE x = f(1) AND db2.g(2) > 0",
            {{"f", "", Call}, {"g", "db2", Call}, {"t1", "db", Table}, {"t2", "", Table}}},
        {"CREATE VIEW v AS SELECT * FROM t", {{"t", "", Table}, {"v", "", Table}}},
        {"CALL p1(1)", {{"p1", "", Procedure}}},
        {"CALL P1", {{"p1", "", Procedure}}},
        {"CREATE FUNCTION f1(a INT) RETURNS INT RETURN a + g(1)", {{"f1", "", Function}, {"g", "", Call}}},
        {"SELECT COUNT(*), CONCAT(a, b), MAX(DISTINCT c), NOW() FROM t", {{"t", "", Table}}},
        {"SELECT `a``b`.`T``1` FROM `a``b`.`T``1`", {{"T`1", "a`b", Table}}},
        {"SELECT \"x\" FROM \"Odd\"\"Name\"", {{"Odd\"Name", "", Table}}},
        {"SELECT MyFunc(1), Db.OtherFunc(2)", {{"myfunc", "", Call}, {"otherfunc", "Db", Call}}},
        {"SELECT * FROM t1 JOIN t2 ON t1.a = t2.a LEFT JOIN (SELECT b FROM t3) d ON d.b = t1.b",
            {{"t1", "", Table}, {"t2", "", Table}, {"t3", "", Table}}},
        {"SELECT a FROM t1 UNION ALL SELECT b FROM t2 WHERE b IN (SELECT c FROM t3)",
            {{"t1", "", Table}, {"t2", "", Table}, {"t3", "", Table}}},
        {"SELECT * FROM t1 WHERE EXISTS (SELECT 1 FROM t1 x WHERE x.a = t1.a)", {{"t1", "", Table}}},
        {"INSERT INTO t1 (a, b) SELECT a, b FROM t2", {{"t1", "", Table}, {"t2", "", Table}}},
        {"REPLACE t1 SET a = 1", {{"t1", "", Table}}},
        {"UPDATE t1, t2 SET t1.a = t2.a WHERE t1.id = t2.id", {{"t1", "", Table}, {"t2", "", Table}}},
        {"DELETE t1 FROM t1 JOIN t2 USING (id)", {{"t1", "", Table}, {"t2", "", Table}}},
        {"DELETE FROM t1, t2 USING t1 JOIN t2", {{"t1", "", Table}, {"t2", "", Table}}},
        {"CREATE TABLE t1 (a INT REFERENCES t2 (b)) SELECT * FROM t3",
            {{"t1", "", Table}, {"t2", "", Table}, {"t3", "", Table}}},
        {"CREATE TABLE t1 LIKE t2", {{"t1", "", Table}, {"t2", "", Table}}},
        {"CREATE INDEX i ON t1 (a)", {{"t1", "", Table}}},
        {"CREATE TRIGGER tr BEFORE INSERT ON t1 FOR EACH ROW SET NEW.a = f(NEW.b)",
            {{"f", "", Call}, {"t1", "", Table}}},
        {"DROP PROCEDURE IF EXISTS db.p", {{"p", "db", Procedure}}},
        {"DROP FUNCTION F", {{"f", "", Function}}},
        {"ALTER PROCEDURE p COMMENT 'x'", {{"p", "", Procedure}}},
        {"SHOW CREATE PROCEDURE p", {{"p", "", Procedure}}},
        {"SHOW FUNCTION CODE f", {{"f", "", Function}}},
        {"SHOW COLUMNS FROM t1 FROM db", {{"t1", "", Table}}},
        {"RENAME TABLE a TO b", {{"a", "", Table}, {"b", "", Table}}},
        {"TRUNCATE TABLE t1", {{"t1", "", Table}}},
        {"LOCK TABLES t1 READ, t2 AS x WRITE", {{"t1", "", Table}, {"t2", "", Table}}},
        {"SELECT a FROM t1; SELECT b FROM t2", {{"t1", "", Table}}},
        {"SELECT a FROM t1, t1, db.t1", {{"t1", "", Table}, {"t1", "db", Table}}},
        // A table named like a built-in function, followed by "(", is a table where a table stands.
        {"INSERT INTO log (msg) VALUES ('a')", {{"log", "", Table}}},
        {"CREATE PROCEDURE p() BEGIN INSERT INTO log (msg) VALUES (1); END", {{"log", "", Table}, {"p", "", Procedure}}},
        {"REPLACE INTO version (v) SELECT msg FROM log", {{"log", "", Table}, {"version", "", Table}}},
        {"CREATE TABLE log (id INT)", {{"log", "", Table}}},
        {"SELECT LOG(2), VERSION() FROM t1", {{"t1", "", Table}}},
        // Forms of the 5.1 grammar.
        {"SELECT l.msg FROM log l STRAIGHT_JOIN t2 v ON v.v = l.msg", {{"log", "", Table}, {"t2", "", Table}}},
        {"CREATE TABLE t1 (a TIMESTAMP DEFAULT NOW() ON UPDATE NOW(), CONSTRAINT pk PRIMARY KEY (a))",
            {{"t1", "", Table}}},
        // Forms of current servers (the schema test runs them on the test server).
        {"CREATE TABLE t1 (id INT NOT NULL, PRIMARY KEY pk_t1 (id) USING BTREE)", {{"t1", "", Table}}},
        {"CREATE TABLE t1 (a DATETIME(6) DEFAULT NOW(6) ON UPDATE CURRENT_TIMESTAMP(6))", {{"t1", "", Table}}},
        {"SELECT NOW(6), CURRENT_TIMESTAMP(3), UTC_TIMESTAMP(6), CURRENT_TIME(2), NOW() FROM t1", {{"t1", "", Table}}},
        {"WITH c AS (SELECT a FROM t1), d (x) AS (SELECT b FROM t2) SELECT * FROM c JOIN d ON c.a = d.x",
            {{"c", "", Table}, {"d", "", Table}, {"t1", "", Table}, {"t2", "", Table}}},
        {"CREATE VIEW v AS WITH RECURSIVE r (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 3) SELECT n FROM r",
            {{"r", "", Table}, {"v", "", Table}}},
        {"CREATE PROCEDURE p() BEGIN DECLARE EXIT HANDLER FOR SQLEXCEPTION RESIGNAL; "
         "WITH w AS (SELECT id FROM t2) SELECT COUNT(*) INTO @c FROM w; "
         "SIGNAL SQLSTATE VALUE '45000' SET MESSAGE_TEXT = 'x', MYSQL_ERRNO = 1001; RESIGNAL cond; END",
            {{"p", "", Procedure}, {"t2", "", Table}, {"w", "", Table}}},
        // Words that are keywords only where the grammar uses them stay names elsewhere.
        {"SELECT next, nextval, window, current, path, history, nested FROM t1 AS ordinality WHERE of = 1",
            {{"t1", "", Table}}},
        {"SELECT a FROM t1 FOR UPDATE", {{"t1", "", Table}}},
        // Where the keyword reading is taken only to fail later, the word is a name.
        {"UPDATE role SET role = 1", {{"role", "", Table}}},
        {"SELECT lastval.lastval, json_arrayagg FROM json_table AS lastval", {{"json_table", "", Table}}},
        {"SELECT timestamp FROM t1 WHERE a BETWEEN timestamp AND 2", {{"t1", "", Table}}},
        // Sequences are tables where they are named.
        {"SELECT NEXTVAL(db.s), f(NEXT VALUE FOR s2), PREVIOUS VALUE FOR s3, SETVAL(s4, 1) FROM t1",
            {{"f", "", Call}, {"s", "db", Table}, {"s2", "", Table}, {"s3", "", Table}, {"s4", "", Table},
                {"t1", "", Table}}},
        {"INSERT INTO t1 VALUES (1) RETURNING a, (SELECT MAX(b) FROM t2)", {{"t1", "", Table}, {"t2", "", Table}}},
        {"SELECT * FROM t1 FOR SYSTEM_TIME AS OF TIMESTAMP @t JOIN t2 FOR SYSTEM_TIME ALL ON 1",
            {{"t1", "", Table}, {"t2", "", Table}}},
        {"SELECT a FROM t1 EXCEPT SELECT b FROM t2 INTERSECT ALL VALUES (1)", {{"t1", "", Table}, {"t2", "", Table}}},
        {"SELECT SUM(a) OVER (PARTITION BY b) FROM JSON_TABLE('[]', '$' COLUMNS (a INT PATH '$')) AS j, t1",
            {{"t1", "", Table}}},
    };
    for (const TRefCase& c : cases) {
        const auto ctx = AnalyseStatement(c.Text, false);
        // The error text is checked before the references, so a case that fails to parse shows its
        // position and not just a shorter list.
        EXPECT_EQ(ctx->ErrorText, "") << c.Text << " at " << ctx->ErrorPos;
        EXPECT_EQ(Refs(*ctx), c.Expected) << c.Text;
    }
}

TEST(MyStatementAnalyser, LowerCaseFlagLowersTableNamesAndQualifiers)
{
    // With the flag set, Db.T1 becomes t1 with qualifier db. F would be lowered without it too, as
    // routine names are.
    const auto ctx = AnalyseStatement("SELECT * FROM Db.T1, T2 WHERE F(1)", true);
    EXPECT_EQ(Refs(*ctx), (std::vector<TRef>{{"f", "", Call}, {"t1", "db", Table}, {"t2", "", Table}}));
}

TEST(MyStatementAnalyser, SyntaxErrorKeepsEarlierReferences)
{
    const auto ctx = AnalyseStatement("SELECT a FROM t1 WHERE a = (SELECT b FROM t2 WHERE WHERE)", false);
    EXPECT_EQ(ctx->ErrorText, "Syntax error");
    // The first 51 characters end with the blank after the inner WHERE, so the second WHERE starts
    // at 52. The position is that of the unexpected token, not of the subquery around it.
    EXPECT_EQ(ctx->ErrorPos, 52);
    EXPECT_EQ(ctx->ErrorLen, 5);
    // Both tables stand before the error, including the one inside the unfinished subquery, and
    // must not be lost.
    EXPECT_EQ(Refs(*ctx), (std::vector<TRef>{{"t1", "", Table}, {"t2", "", Table}}));
}

TEST(MyStatementAnalyser, EmptyTextIsASyntaxError)
{
    const auto ctx = AnalyseStatement("", false);
    EXPECT_EQ(ctx->ErrorText, "Syntax error");
    // The end of the text lies one past its last character, which is 1 for an empty text.
    EXPECT_EQ(ctx->ErrorPos, 1);
    EXPECT_EQ(ctx->ErrorLen, 0);
}

TEST(MyStatementAnalyser, DeepBracketsEndInASyntaxError)
{
    const std::size_t depth = 100000;
    // The brackets balance, so the statement is well formed and only its depth can make it fail.
    // The analysis has to give up with an ordinary error and not exhaust the stack.
    const std::string text = "SELECT " + std::string(depth, '(') + "1" + std::string(depth, ')');
    const auto ctx = AnalyseStatement(text, false);
    EXPECT_EQ(ctx->ErrorText, "Syntax error");
    // The first bracket is at position 8. An error between there and the depth shows that the
    // analysis stopped while brackets were still being opened.
    EXPECT_GT(ctx->ErrorPos, 8);
    EXPECT_LT(ctx->ErrorPos, static_cast<std::int32_t>(depth));
}

TEST(MyStatementAnalyser, PositionsPastSixteenBits)
{
    // A definition over 32 KB keeps its error position exact.
    std::string text = "SELECT a FROM t WHERE a IN (";
    // The 28 characters before the list and 20000 times 3 characters put the bad token at 60029,
    // above 32767, the largest signed 16-bit value.
    for (int i = 0; i < 20000; ++i)
        text += "1, ";
    // Taken before FROM is appended; the size plus one is the position of its first letter. After
    // the last comma a value must follow, so FROM is the unexpected token.
    const std::int32_t at = static_cast<std::int32_t>(text.size()) + 1;
    text += "FROM)";
    const auto ctx = AnalyseStatement(text, false);
    EXPECT_EQ(ctx->ErrorText, "Syntax error");
    EXPECT_EQ(ctx->ErrorPos, at);
    EXPECT_EQ(ctx->ErrorLen, 4);
}

TEST(MyStatementAnalyser, ZeroByteInsideTheTextIsAnError)
{
    // The length is given because a string built from the bare literal would end at the zero byte.
    // There are 17 characters before it, so it stands at position 18.
    const auto ctx = AnalyseStatement(std::string("SELECT a FROM t1 \0 WHERE 1", 26), false);
    EXPECT_EQ(ctx->ErrorText, "Syntax error");
    EXPECT_EQ(ctx->ErrorPos, 18);
    EXPECT_EQ(ctx->ErrorLen, 1);
    EXPECT_EQ(Refs(*ctx), (std::vector<TRef>{{"t1", "", Table}}));
}

// Statements the server accepts, separated by lines holding only "--".
std::vector<std::string> ReadCorpus(const std::string& path)
{
    std::ifstream in(path);
    // An ASSERT cannot be used in a function that returns a value. If the file cannot be opened
    // the result is empty, and the caller's count check fails as well.
    EXPECT_TRUE(in) << path;
    std::vector<std::string> out;
    std::string line, current;
    while (std::getline(in, line)) {
        if (line == "--") {
            // Pieces of nothing but blanks and line ends are dropped, so a leading or doubled
            // separator does not yield an empty statement, which would be a syntax error.
            if (current.find_first_not_of(" \n") != std::string::npos)
                out.push_back(current);
            current.clear();
            continue;
        }
        // getline removes the line end. It is put back so that line comments inside a statement
        // still end where they should and words on neighbouring lines stay apart.
        current += line + "\n";
    }
    // The last statement need not be followed by a separator.
    if (current.find_first_not_of(" \n") != std::string::npos)
        out.push_back(current);
    return out;
}

TEST(MyStatementAnalyser, AcceptsTheCorpusOfValidStatements)
{
    const auto statements = ReadCorpus(ORVEX_SOURCE_DIR "/metadata/mysql/tests/data/valid-statements.sql");
    // Guards against a missing or shortened file, with which the loop would pass without testing
    // much.
    EXPECT_GT(statements.size(), 100u);
    for (const std::string& s : statements) {
        const auto ctx = AnalyseStatement(s, false);
        // The message shows up to 20 characters from the error on. The position is turned into an
        // offset from zero and held at zero, so position 0 cannot wrap to a huge index.
        EXPECT_EQ(ctx->ErrorText, "") << "at " << ctx->ErrorPos << " ("
            << s.substr(static_cast<std::size_t>(std::max(ctx->ErrorPos - 1, 0)), 20) << "): " << s;
    }
}

// Each line: the text of the token the analysis must fail at (empty: the end of the text), a tab,
// then the statement.
TEST(MyStatementAnalyser, RejectsInvalidStatementsAtTheirToken)
{
    std::ifstream in(ORVEX_SOURCE_DIR "/metadata/mysql/tests/data/invalid-statements.txt");
    ASSERT_TRUE(in);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        // A line that expects an error at the end of the text starts with its tab, so it is not
        // empty and is not skipped here.
        if (line.empty() || line[0] == '#')
            continue;
        // The first tab divides the line; later ones stay part of the statement.
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string token = line.substr(0, tab);
        const std::string statement = line.substr(tab + 1);
        const auto ctx = AnalyseStatement(statement, false);
        ++count;
        EXPECT_EQ(ctx->ErrorText, "Syntax error") << statement;
        const std::size_t pos = static_cast<std::size_t>(std::max(ctx->ErrorPos - 1, 0));
        // The start is limited to the statement's size, since substr throws for an offset beyond
        // it. At exactly the size it gives an empty string.
        EXPECT_EQ(statement.substr(std::min(pos, statement.size()), static_cast<std::size_t>(ctx->ErrorLen)), token)
            << statement;
        // A length of zero gives an empty string at any offset, so the comparison above would not
        // notice a wrong position. For ten characters the error must be at 11, which is offset 10.
        if (token.empty()) {
            EXPECT_EQ(pos, statement.size()) << statement;
        }
    }
    // Counts the statements analysed, so a file holding little but comments does not pass.
    EXPECT_GT(count, 20);
}

} // namespace
} // namespace orvex
