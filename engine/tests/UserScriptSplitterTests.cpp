/*
 * Checks how scripts are cut into statements: by a plain splitter that knows only its delimiter,
 * by a MySQL splitter that follows quotes, comments and DELIMITER lines, and through parser
 * classes that keep the results as statement objects. Splitting through TMyParser also gives each
 * statement the kind number and object names that the analyser finds. Positions, lines and
 * delimiters are checked on literal scripts, and the tests share no state.
 */
#include "engine/UserScriptSplitter.h"

#include <gtest/gtest.h>

using namespace orvex;

namespace {
std::vector<std::string> Texts(const std::vector<TScriptStatement>& s)
{
    std::vector<std::string> out;
    for (const auto& st : s)
        out.push_back(st.Text);
    return out;
}
using Strings = std::vector<std::string>;
} // namespace

// End is the position of the last character, not one past it: the first statement fills 1 to 8,
// the delimiter sits at 9 and the second fills 10 to 17. The size is asserted first because the
// elements are then read by index.
TEST(CommonSplitter, StatementsPositionsAndLines)
{
    auto s = SplitCommonScript("select 1;select 2");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].Text, "select 1");
    EXPECT_EQ(s[0].Start, 1u);
    EXPECT_EQ(s[0].End, 8u);
    EXPECT_EQ(s[1].Text, "select 2");
    EXPECT_EQ(s[1].Start, 10u);
    EXPECT_EQ(s[1].End, 17u);

    // Text is kept unchanged, line breaks included; the line is that of the first non-blank line.
    s = SplitCommonScript("a\r\n;\r\n\r\n  b\r\nc;\nd");
    EXPECT_EQ(Texts(s), (Strings{"a\r\n", "\r\n\r\n  b\r\nc", "\nd"}));
    EXPECT_EQ(s[0].Line, 1);
    EXPECT_EQ(s[1].Line, 4);
    EXPECT_EQ(s[2].Line, 6);

    // The delimiter is found inside quotes too.
    EXPECT_EQ(Texts(SplitCommonScript("insert into t values ('a;b')")),
              (Strings{"insert into t values ('a", "b')"}));
    // Other delimiters.
    EXPECT_EQ(Texts(SplitCommonScript("x GO y", " GO ")), (Strings{"x", "y"}));
}

// A piece made only of spaces, tabs and line breaks is dropped, so three delimiters alone give no
// statement.
TEST(CommonSplitter, BlankStatementsAreNeverProduced)
{
    struct Case {
        const char* text;
        Strings want;
    } cases[] = {
        {"a;;b", {"a", "b"}},              // two delimiters in a row
        {"a;\r\n", {"a"}},                 // a final delimiter followed by a line break
        {"a; \t ;\r\n;b", {"a", "b"}},    // blank pieces between delimiters
        {"", {}},
        {";;;", {}},
        {"a;b", {"a", "b"}},               // a one-character last statement is kept
        {"x", {"x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Texts(SplitCommonScript(c.text)), c.want) << c.text;
}

// The flag is already set when the split begins, so not even the first piece comes back.
TEST(CommonSplitter, CancelStopsTheSplit)
{
    std::atomic<bool> cancel{true};
    EXPECT_TRUE(SplitCommonScript("a;b;c", ";", &cancel).empty());
}

// Delimiters inside quotes, backquotes and comments do not cut here. A DELIMITER line comes back
// as a statement of its own and changes what ends the following ones: under $$ the procedure keeps
// its inner semicolons.
TEST(MySqlSplitter, QuotesCommentsAndDelimiters)
{
    const std::string script =
        "-- leading comment\r\n"
        "INSERT INTO t VALUES ('a;b', \"c;d\", 'it\\'s;', `we;ird`);\r\n"
        "# hash comment; not a statement\r\n"
        "SELECT 1 /* inside; */ ;\r\n"
        "DELIMITER $$\r\n"
        "CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END$$\r\n"
        "DELIMITER ;\r\n"
        "/*!40101 SET NAMES utf8 */;\r\n"
        ";;  \r\n"
        "-- trailing comment only\r\n";
    auto s = SplitMySqlScript(script);
    ASSERT_EQ(s.size(), 6u) << "blank pieces and a comment-only tail are dropped";
    EXPECT_EQ(s[0].Text, "-- leading comment\r\nINSERT INTO t VALUES ('a;b', \"c;d\", 'it\\'s;', `we;ird`)");
    EXPECT_EQ(s[0].Line, 1);
    // A comment ahead of a statement stays in its text and sets its line, 3 here although SELECT
    // stands on 4. The space before the closing semicolon is trimmed.
    EXPECT_EQ(s[1].Text, "# hash comment; not a statement\r\nSELECT 1 /* inside; */");
    EXPECT_EQ(s[1].Line, 3);
    EXPECT_EQ(s[2].Text, "DELIMITER $$");
    EXPECT_EQ(s[3].Text, "CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END");
    EXPECT_EQ(s[3].Line, 6);
    EXPECT_EQ(s[4].Text, "DELIMITER ;");
    EXPECT_EQ(s[5].Text, "/*!40101 SET NAMES utf8 */");
    // Positions: 1-based, End at the last character.
    EXPECT_EQ(s[5].End - s[5].Start + 1, s[5].Text.size());
    EXPECT_EQ(script.substr(s[5].Start - 1, s[5].Text.size()), s[5].Text);
}

// Kind 0 is the answer for forms that are not recognised, such as INSERT without INTO or DELETE
// without FROM. A backquoted first table ends the name list, so t2 is missing from the second
// case, while a doubled backquote inside a name reads as one. DROP INDEX shares kind 6 with DROP
// TABLE.
TEST(MySqlAnalyser, KindsAndNames)
{
    struct Case {
        const char* text;
        int kind;
        Strings names;
    } cases[] = {
        {"SELECT a FROM t1, t2 WHERE x = 1", 9, {"t1", "t2"}},
        {"select * from `first`, t2 where 1", 9, {"first"}},
        {"SELECT * FROM `a``b c`", 9, {"a`b c"}},
        {"SELECT 1", 9, {}},
        {"INSERT t VALUES (1)", 0, {}},
        {"insert ignore into t(a) values (1)", 7, {"t"}},
        {"\r\n  ((SELECT x FROM\tv)", 9, {"v"}},
        {"CREATE TABLE IF NOT EXISTS t1 (a int)", 4, {"t1"}},
        {"CREATE TEMPORARY TABLE tmp (a int)", 4, {"tmp"}},
        {"DROP TABLE IF EXISTS a, b;", 6, {"a", "b"}},
        {"DROP INDEX ix ON t", 6, {"ix"}},
        {"CREATE UNIQUE INDEX ux ON t(a)", 20, {"ux"}},
        {"DELETE FROM t WHERE 1", 10, {"t"}},
        {"DELETE t", 0, {}},
        {"LOAD DATA INFILE 'f' INTO TABLE t", 11, {"t"}},
        {"LOCK TABLES a READ, b AS bb WRITE", 18, {"a", "b"}},
        {"UNLOCK TABLES", 19, {}},
        {"FLUSH TABLES WITH READ LOCK", 31, {}},
        {"FLUSH TABLES", 30, {}},
        {"SHOW TABLES", 33, {}},
        {"CREATE ALGORITHM=MERGE VIEW v1 AS SELECT 1", 40, {"v1"}},
        {"CREATE OR REPLACE VIEW v2 AS SELECT 1", 41, {"v2"}},
        {"CALL p(1)", 46, {"p"}},
        {"HANDLER t OPEN", 50, {"t"}},
        {"HANDLER t READ FIRST", 51, {"t"}},
        {"DROP EVENT e", 56, {"e"}},
        {"ALTER EVENT e", 55, {"e"}},
        {"DELIMITER $$", 59, {}},
        {"USE shop", 3, {"shop"}},
        {"GRANT ALL ON *.* TO x", 0, {}},
    };
    for (const auto& c : cases) {
        auto info = AnalyzeMySqlStatement(c.text);
        EXPECT_EQ(info.Kind, c.kind) << c.text;
        EXPECT_EQ(info.ObjectNames, c.names) << c.text;
    }
    EXPECT_TRUE(MySqlKindReturnsResultSet(9));
    EXPECT_TRUE(MySqlKindReturnsResultSet(58));
    EXPECT_FALSE(MySqlKindReturnsResultSet(7));
    EXPECT_EQ(MySqlKindObjectClass(37), "TMyTable");
    EXPECT_EQ(MySqlKindObjectClass(25), "TMyDatabase");
    EXPECT_EQ(MySqlKindObjectClass(55), "TMyEvent");
    EXPECT_EQ(MySqlKindObjectClass(59), "");
}

TEST(ScriptParsers, StatementsOnTheListBase)
{
    TCommonParser common;
    common.SplitScript({"update t set a = 1;", "", "delete from t;", ""});
    ASSERT_EQ(common.GetStatementCount(), 2) << "the blank tail is not a statement";
    EXPECT_EQ(common.GetStatement(1)->GetText(), "\r\n\r\ndelete from t");
    EXPECT_EQ(common.GetStatement(1)->Line, 3);
    EXPECT_EQ(common.GetStatement(1)->Index, 1);
    EXPECT_TRUE(common.GetStatement(0)->ReturnsResult());
    EXPECT_EQ(common.GetStatement(0)->GetKind(), 0);
    EXPECT_EQ(common.GetStatement(2), nullptr);
    // A second split replaces the statements.
    common.SplitText("x");
    EXPECT_EQ(common.GetStatementCount(), 1);

    TMyParser my;
    my.SplitText("DELIMITER //\nSELECT a FROM t1, t2 WHERE b = 1//\nINSERT INTO log VALUES (1)//");
    ASSERT_EQ(my.GetStatementCount(), 3);
    // static_cast checks nothing at run time, so this relies on TMyParser creating TMyStatement
    // objects.
    auto* delimiter = static_cast<TMyStatement*>(my.GetStatement(0));
    EXPECT_TRUE(delimiter->IsDelimiterStatement());
    auto* select = static_cast<TMyStatement*>(my.GetStatement(1));
    EXPECT_EQ(select->GetKind(), 9);
    EXPECT_EQ(select->ReferencedNames, (std::vector<std::string>{"t1", "t2"}));
    EXPECT_TRUE(select->ReturnsResult());
    EXPECT_EQ(select->GetObjectClassName(), "TMyTable");
    // DELIMITER // and its line break take 13 characters, so the SELECT starts at 14.
    EXPECT_EQ(select->StartPos, 14);
    EXPECT_EQ(select->Line, 2);
    auto* insert = my.GetStatement(2);
    EXPECT_EQ(insert->GetKind(), 7);
    EXPECT_FALSE(insert->ReturnsResult());
    EXPECT_FALSE(insert->IsDelimiterStatement());
    // Analysis runs again only when the text changes.
    EXPECT_EQ(insert->SetText("DROP TABLE x"), 6);
    EXPECT_EQ(insert->ReferencedNames, (std::vector<std::string>{"x"}));

    TSplitCancel cancel;
    cancel.Stop = true;
    // A cancelled split still replaces the earlier result: the three statements from before are
    // gone.
    my.SplitText("select 1; select 2", &cancel);
    EXPECT_EQ(my.GetStatementCount(), 0);
}
