// The T-SQL batch scanner, the comment and keyword routines and the statement splitter.
#include "metadata/MetaDatabase.h"
#include "metadata/mssql/MsSplitter.h"
#include "metadata/mssql/MsSqlText.h"
#include "metadata/mssql/TsqlScanner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "metadata/mssql/tests/grammar/PinnedSql.h"

using namespace orvex;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// A plain copy of one statement, so results outlive the parser, which SplitAll destroys on return.
// start and end are one-based positions in the script as the parser reads it, with CR LF line
// breaks, and end is one past the last character: "SELECT 1\r\nGO" runs from 1 to 13.
struct Split {
    std::string text;
    int start;
    int end;
    int line;
};

// Every call builds its own parser, so no statement of an earlier script can show up in the
// result. The check on Index is non-fatal: a wrong number is reported, and the loop still hands
// the full list to the calling test.
std::vector<Split> SplitAll(const std::string& script)
{
    TMSParser parser;
    parser.SplitText(script);
    std::vector<Split> out;
    for (int i = 0; i < parser.GetStatementCount(); ++i) {
        TBaseStatement* s = parser.GetStatement(i);
        EXPECT_EQ(s->Index, i);
        out.push_back({s->GetText(), static_cast<int>(s->StartPos), static_cast<int>(s->EndPos), s->Line});
    }
    return out;
}

// For tests that compare texts alone. Batches without a statement add nothing, so a script made of
// comments and GO lines gives an empty list.
std::vector<std::string> Texts(const std::string& script)
{
    std::vector<std::string> out;
    for (const Split& s : SplitAll(script))
        out.push_back(s.text);
    return out;
}

} // namespace

// ---------------------------------------------------------------- scanner

TEST(TsqlScanner, GoEndsABatchOnlyOnItsOwnLine)
{
    struct Case {
        const char* name;
        std::string script;
        int batches;   // batches with content
    };
    const Case cases[] = {
        {"go line", "SELECT 1\nGO\nSELECT 2\n", 2},
        {"lower case with blanks and a comment", "SELECT 1\n  go  -- next\nSELECT 2", 2},
        {"in a string", "SELECT 'a\nGO\nb'", 1},
        {"in a unicode string", "SELECT N'it''s\nGO\n'", 1},
        {"in a quoted name", "SELECT \"a\nGO\n\"", 1},
        {"in brackets", "SELECT [a\nGO\n]]b]", 1},
        {"in a line comment", "SELECT 1 -- GO\nSELECT 2", 1},
        {"in a block comment", "SELECT 1 /*\nGO\n*/", 1},
        {"in a nested block comment", "SELECT 1 /* /* */\nGO\n*/", 1},
        {"LOGO", "SELECT LOGO\nLOGO\n", 1},
        {"GO with text after it", "SELECT 1\nGO SELECT 2", 1},
        {"text before GO", "SELECT 1 AS x GO\nSELECT 2", 1},
        {"GOTO", "GOTO done\ndone:", 1},
        {"empty batches", "GO\nGO\n-- only a comment\nGO\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTsqlScanner scanner(c.script);
        int content = 0;
        // A zero Length ends the scan. A batch's Length covers its closing GO, so an empty batch
        // still has a length and does not stop the loop early. HasContent adds 1 or 0.
        for (TTsqlBatch b = scanner.Next(); b.Length; b = scanner.Next())
            content += b.HasContent;
        EXPECT_EQ(content, c.batches);
    }
}

// A repeat count after GO would reach the server inside the batch: it is refused, naming its line.
TEST(TsqlScanner, GoWithARepeatCountIsRefusedWithItsLine)
{
    const struct {
        const char* script;
        const char* line;   // nullptr: no error
    } cases[] = {
        {"SELECT 1\nGO 5\nSELECT 2", "Line 2: \"GO 5\""},
        {"SELECT 1\r\n\r\n  go\t12 -- twelve times\r\n", "Line 3: \"GO 12\""},
        {"SELECT 1\nGO 5x\n", nullptr},
        {"SELECT 'GO 5\n' AS a\nGO\n", nullptr},
        {"SELECT 1 -- GO 5\nGO\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // The scan has to run to its end because the refused line may come after batches that were
        // read without trouble. Each call builds a fresh scanner, so the error surfaces inside the
        // caller's check or try block.
        auto scanAll = [&] {
            TTsqlScanner scanner(c.script);
            while (scanner.Next().Length) {
            }
        };
        if (!c.line) {
            EXPECT_NO_THROW(scanAll());
            continue;
        }
        try {
            scanAll();
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_THAT(std::string(e.what()), ::testing::StartsWith(c.line));
        }
    }
}

TEST(TsqlScanner, ReportsPositionsLinesAndTheOpenEnd)
{
    std::string text = "\n\n  SELECT 1\r\nGO\r\n\r\n/* c */ SELECT 2";
    TTsqlScanner scanner(text);
    TTsqlBatch a = scanner.Next();
    EXPECT_EQ(a.Start, 5u);   // blanks and line feeds skipped
    EXPECT_SQL(text.substr(a.Start - 1, a.Length), "SELECT 1\r\nGO");
    EXPECT_TRUE(a.EndsWithGo);
    EXPECT_FALSE(a.ReachedEnd);
    EXPECT_EQ(a.Line, 3);
    TTsqlBatch b = scanner.Next();
    EXPECT_EQ(text[b.Start - 1], '\r') << "a carriage return is not skipped";
    EXPECT_EQ(b.Line, 6);
    EXPECT_TRUE(b.ReachedEnd);
    EXPECT_FALSE(b.EndsWithGo);
    // End is one-based and exclusive like the start of a following batch: the text has 36
    // characters and End gives 37.
    EXPECT_EQ(b.End(), text.size() + 1);
    // Calling Next after the end is allowed and gives an empty batch, which is what the scanning
    // loops rely on.
    EXPECT_EQ(scanner.Next().Length, 0u);

    // Text that ends inside a string or right after GO may go on in the next piece.
    EXPECT_TRUE(TTsqlScanner("SELECT 'abc").Next().ReachedEnd);
    // Both flags are set here. A GO at the very end closes the batch for now, but a next piece
    // starting with "TO done" would turn it into GOTO, so a caller that reads in pieces must look
    // at ReachedEnd as well.
    TTsqlBatch go = TTsqlScanner("SELECT 1\nGO").Next();
    EXPECT_TRUE(go.EndsWithGo);
    EXPECT_TRUE(go.ReachedEnd);
}

// ---------------------------------------------------------------- text routines

TEST(MsSqlText, StripSqlComments)
{
    struct Case {
        std::string in, out;
    };
    // A comment after code is cut up to its line break, and the break and the blank before the
    // comment stay. A comment that fills a later line goes together with one line break, so no
    // empty line is left, while on the first line the break remains. Nothing is put in place of a
    // block comment, and an unclosed one runs to the end of the text.
    const Case cases[] = {
        {"SELECT 1 -- note\r\nFROM t", "SELECT 1 \r\nFROM t"},
        {"SELECT 1\r\n-- whole line\r\nFROM t", "SELECT 1\r\nFROM t"},
        {"SELECT 1\n-- whole line\nFROM t", "SELECT 1\nFROM t"},
        {"-- first\r\nSELECT 1", "\r\nSELECT 1"},
        {"SELECT /* a */1/* b */", "SELECT 1"},
        {"SELECT '--x', [/*y*/], \"--z\" -- gone", "SELECT '--x', [/*y*/], \"--z\" "},
        {"SELECT 'it''s' /* open", "SELECT 'it''s' "},
        {"SELECT 1 -- to the end", "SELECT 1 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StripSqlComments(c.in), c.out) << c.in;
}

// The first flag asks for whole words: with it off, CREATE is found in RECREATE at 2. The second
// makes the search ignore case. Results are zero-based, unlike the scanner's positions: in "-- c\n
// create" the comment line takes 0 to 4 and the blank 5, so the word is at 6. Comments, strings
// and both kinds of quoted names are passed over.
TEST(MsSqlText, FindSqlKeyword)
{
    const auto npos = std::string::npos;
    EXPECT_EQ(FindSqlKeyword("CREATE TABLE t", "CREATE", true, false), 0u);
    EXPECT_EQ(FindSqlKeyword("(CREATE)", "CREATE", true, false), 1u);
    EXPECT_EQ(FindSqlKeyword("RECREATE x", "CREATE", true, false), npos);
    EXPECT_EQ(FindSqlKeyword("RECREATE x", "CREATE", false, false), 2u);
    EXPECT_EQ(FindSqlKeyword("-- CREATE\nx", "CREATE", true, false), npos);
    EXPECT_EQ(FindSqlKeyword("/* CREATE */ 'CREATE' [CREATE] \"CREATE\"", "CREATE", true, false), npos);
    EXPECT_EQ(FindSqlKeyword("-- c\n create", "CREATE", true, true), 6u);
    EXPECT_EQ(FindSqlKeyword("create", "CREATE", true, false), npos);
    EXPECT_EQ(FindSqlKeyword("x", "", true, false), npos);
    // A keyword longer than the text must give npos rather than a match on its first letters.
    EXPECT_EQ(FindSqlKeyword("ON", "ONE", false, false), npos);
}

// ---------------------------------------------------------------- splitter

TEST(MsSplitter, BatchesTextsPositionsAndLines)
{
    auto s = SplitAll("SELECT 1\r\nGO\r\nSELECT 2");
    ASSERT_EQ(s.size(), 2u);
    // The script is read as lines joined with CR LF: "SELECT 1\r\nGO\r\nSELECT 2\r\n".
    EXPECT_SQL(s[0].text, "SELECT 1\r\n");
    EXPECT_EQ(s[0].start, 1);
    EXPECT_EQ(s[0].end, 13);   // just after GO
    EXPECT_EQ(s[0].line, 1);
    EXPECT_EQ(s[1].text, "\r\nSELECT 2") << "line breaks at the start stay";
    // The second statement starts exactly where the first one ended, so its text keeps the line
    // break after GO. Its line is that of the first text, 3, and not the line of that position.
    EXPECT_EQ(s[1].start, 13);
    EXPECT_EQ(s[1].line, 3);

    auto blank = SplitAll("\n\n\nSELECT 1\ngo\n\n   \n-- about t\nUPDATE t SET a = 1\nGO\n-- the end\n");
    ASSERT_EQ(blank.size(), 2u);
    EXPECT_EQ(blank[0].line, 4);
    EXPECT_EQ(blank[1].line, 8) << "a comment line is not blank";
    EXPECT_EQ(blank[1].text, "\r\n\r\n   \r\n-- about t\r\nUPDATE t SET a = 1\r\n");

    // a comment after GO goes with the next batch's text, not with its line
    auto commented = SplitAll("SELECT 1\nGO -- next\n\nSELECT 2");
    ASSERT_EQ(commented.size(), 2u);
    EXPECT_EQ(commented[1].line, 4);
    EXPECT_EQ(commented[1].text, "-- next\r\n\r\nSELECT 2");

    EXPECT_THAT(Texts("SELECT a AS LOGO FROM t"), ElementsAre("SELECT a AS LOGO FROM t"));
    // Line breaks become CR LF inside strings, names and comments too, not just between
    // statements. The closing GO is left out of the text.
    EXPECT_THAT(Texts("SELECT 'x\nGO\n' AS [a\nGO\n], 1 /*\nGO\n*/\nGO"), ElementsAre("SELECT 'x\r\nGO\r\n' AS [a\r\nGO\r\n], 1 /*\r\nGO\r\n*/\r\n"));
    EXPECT_THAT(Texts(""), IsEmpty());
    EXPECT_THAT(Texts("-- nothing\nGO\n/* here */"), IsEmpty());
}

TEST(MsSplitter, SplittingAgainReplacesTheStatements)
{
    TMSParser parser;
    parser.SplitText("SELECT 1\nGO\nSELECT 2");
    EXPECT_EQ(parser.GetStatementCount(), 2);
    parser.SplitText("SELECT 3");
    ASSERT_EQ(parser.GetStatementCount(), 1);
    EXPECT_SQL(parser.GetStatement(0)->GetText(), "SELECT 3");
    // An index below zero or at the count gives a null pointer, so callers can probe without a
    // range check of their own.
    EXPECT_EQ(parser.GetStatement(-1), nullptr);
    EXPECT_EQ(parser.GetStatement(1), nullptr);
    TSplitCancel cancel;
    cancel.Stop = true;
    parser.SplitText("SELECT 1", &cancel);
    // A stop requested before the call still clears the old list: SELECT 3 is gone and nothing
    // takes its place.
    EXPECT_EQ(parser.GetStatementCount(), 0);
}

TEST(MsSplitter, KindsAndNames)
{
    struct Case {
        std::string sql;
        int kind;
        std::vector<std::string> names;
    };
    // Names are listed without brackets, and a database part is dropped: db.dbo.orders gives
    // dbo.orders. An index dropped as dbo.t.ix is listed as "ix on dbo.t". A trigger carries its
    // table's name, but one on a server or database has just its own. INTO changes a SELECT from
    // kind 34 to 33, and the listed name is the source table, not the target. A derived table adds
    // no name.
    const Case cases[] = {
        {"CREATE DATABASE shop ON PRIMARY", 1, {"shop"}},
        {"use [shop]", 8, {"shop"}},
        {"CREATE TABLE [dbo].[orders] (id int)", 9, {"dbo.orders"}},
        {"create table db.dbo.orders(id int)", 9, {"dbo.orders"}},
        {"DROP TABLE a, dbo.b", 11, {"a", "dbo.b"}},
        {"CREATE UNIQUE CLUSTERED INDEX [ix] ON [dbo].[orders] ([id])", 17, {"dbo.orders.ix"}},
        {"create unique clustered index ix on dbo.orders (id)", 17, {"ix"}},
        {"CREATE NONCLUSTERED INDEX ix2 ON t (a)", 17, {"t.ix2"}},
        {"DROP INDEX dbo.t.ix, t2.ix2", 18, {"ix on dbo.t", "ix2 on t2"}},
        {"CREATE PROC dbo.p AS SELECT 1", 24, {"dbo.p"}},
        {"ALTER PROC p AS SELECT 1", 28, {"p"}},
        {"CREATE TRIGGER trg ON ALL SERVER FOR CREATE_DATABASE AS PRINT 1", 78, {"trg"}},
        {"CREATE TRIGGER trg ON DATABASE FOR DROP_TABLE AS PRINT 1", 78, {"trg"}},
        {"CREATE TRIGGER trg ON dbo.orders FOR INSERT AS PRINT 1", 30, {"dbo.orders.trg"}},
        {"DROP TRIGGER dbo.trg, x.y.z", 32, {"trg", "z"}},
        {"SELECT * INTO archive FROM orders WHERE id > 1", 33, {"orders"}},
        {"SELECT a.id FROM orders a INNER JOIN lines b ON a.id = b.id, (SELECT 1 AS x) c", 34, {"orders", "lines"}},
        {"select * into archive from orders", 33, {}},
        {"select * from orders", 34, {}},
        {"INSERT INTO dbo.t VALUES (1)", 35, {"dbo.t"}},
        {"insert t values (1)", 35, {"t"}},
        {"UPDATE STATISTICS dbo.t", 36, {"STATISTICS"}},
        {"DELETE t WHERE a = 1", 37, {"t"}},
        {"CREATE SCHEMA AUTHORIZATION bob", 43, {"bob"}},
        {"GRANT SELECT ON t TO u1, [u 2]", 45, {"u1", "u 2"}},
        {"CREATE STATISTICS st ON dbo.t (a)", 47, {"dbo.t"}},
        {"EXEC sp_grantdbaccess N'login', N'user'", 50, {"user"}},
        {"EXEC sp_addrole N'auditors'", 54, {"auditors"}},
        {"EXEC sp_bindrule N'dbo.[r]', 't.c'", 64, {"r"}},
        {"EXECUTE dbo.refresh;2 @a = 1", 65, {"dbo.refresh;2"}},
        {"EXEC sp_who", 65, {"sp_who"}},
        {"DROP TYPE dbo.money2", 62, {""}},
        {"BEGIN TRANSACTION", 66, {}},
        {"CREATE TYPE dbo.code FROM varchar(10)", 77, {"dbo.code"}},
        {"SET BLOBFILE 'c:\\data\\x.bin'", 96, {"c:\\data\\x.bin"}},
        {"-- header\r\n/* note */ CREATE   VIEW\r\n\tv AS SELECT 1", 12, {"v"}},
        {"PRINT 'hello'", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        TMSParser parser;
        parser.SplitText(c.sql);
        // This must stop the test on failure, as GetStatement(0) would otherwise return null and
        // be dereferenced below.
        ASSERT_EQ(parser.GetStatementCount(), 1);
        TBaseStatement* s = parser.GetStatement(0);
        EXPECT_EQ(s->GetKind(), c.kind);
        EXPECT_THAT(s->ReferencedNames, ElementsAreArray(c.names));
    }
}

TEST(MsSplitter, SetTextAnalysesOnlyANewText)
{
    TMSParser parser;
    parser.SplitText("DROP VIEW v1");
    TBaseStatement* s = parser.GetStatement(0);
    // An unchanged text returns 1, which is not the statement's kind: that stays 14, as the next
    // check shows. A changed text returns its new kind, here 11, and the names found before are
    // replaced, so v1 is gone.
    EXPECT_EQ(s->SetText("DROP VIEW v1"), 1);
    EXPECT_EQ(s->GetKind(), 14);
    EXPECT_EQ(s->SetText("DROP TABLE t"), 11);
    EXPECT_THAT(s->ReferencedNames, ElementsAre("t"));
}

TEST(MsSplitter, ObjectClassesAndResults)
{
    TMSParser parser;
    parser.SplitText("CREATE DATABASE d\nGO\nSELECT 1\nGO\nEXEC p\nGO\nGRANT SELECT ON t TO u\nGO\nCREATE VIEW v AS SELECT 1");
    ASSERT_EQ(parser.GetStatementCount(), 5);
    EXPECT_EQ(parser.GetStatement(0)->GetObjectClass(), &typeid(TMetaDatabase));
    EXPECT_TRUE(parser.GetStatement(1)->ReturnsResult());
    EXPECT_TRUE(parser.GetStatement(2)->ReturnsResult());
    EXPECT_FALSE(parser.GetStatement(0)->ReturnsResult());
    EXPECT_EQ(parser.GetStatement(3)->GetObjectClass(), nullptr);
    struct TViewClass {};
    // The view class is registered after the script was split, and the statement still reports it.
    // The class is therefore looked up when it is asked for, not fixed during splitting.
    RegisterMsStatementClass(msoView, typeid(TViewClass));
    EXPECT_EQ(parser.GetStatement(4)->GetObjectClass(), &typeid(TViewClass));
    // 65 and 96 are the kinds that KindsAndNames expects for EXECUTE and SET BLOBFILE; the second
    // belongs to no object type.
    EXPECT_EQ(MsStatementObjectOf(65), msoProcedure);
    EXPECT_EQ(MsStatementObjectOf(96), msoNone);
}
