// The DB2 parser beyond its case table: the errors name the unexpected token with its line and
// column, deep texts keep the number of live paths flat or fail with the depth error, the pools
// are whole after every failure, the same text parses to equal trees, and the select-list forms
// that DB2 reads in two ways get the reading the properties dialog expects.
#include "platform/base/Utf.h"
#include "querybuilder/dialects/tests/DeepTexts.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/dialects/Dialects.h"
#include "querybuilder/dialects/TreeDump.h"
#include "querybuilder/dialects/db2/DB2QueryProperties.h"
#include "querybuilder/dialects/db2/DB2SyntaxProvider.h"

#include <gtest/gtest.h>

namespace orvex::db2_parsing_tests {
namespace {

std::string Utf8(std::u16string_view text)
{
    return Utf16ToUtf8(text);
}

using test::Repeated;

// The search tries limits from 1 upwards, parsing the text anew for each, so its cost grows with
// both the peak and the length of the text.
int PeakLivePaths(std::u16string_view text)
{
    return test::PeakLivePaths<TtlDB2SyntaxProvider>(text);
}

std::u16string Brackets(int depth)
{
    // Brackets(2) gives "x = ((1))".
    return u"x = " + Repeated(u"(", depth) + u"1" + Repeated(u")", depth);
}

// A call and a window call are one reading until OVER: nested calls stay linear.
std::u16string Calls(int depth)
{
    return u"x = " + Repeated(u"f(", depth) + u"1" + Repeated(u")", depth);
}

// CASE, CAST and SUBSTRING nested in themselves: one reading per level.
std::u16string Nested(std::u16string_view open, std::u16string_view close, int depth)
{
    // The open part comes first at every level, so the nesting sits in the first operand: two
    // levels of CAST give "x = cast(cast(1 as varchar(10)) as varchar(10))".
    return u"x = " + Repeated(open, depth) + u"1" + Repeated(close, depth);
}

std::u16string SubQueries(int depth)
{
    // SubQueries(1) gives "x in (select a from t where a in (1))"; each further level takes the
    // place of the innermost list.
    return u"x in " + Repeated(u"(select a from t where a in ", depth) + u"(1)" + Repeated(u")", depth);
}

TEST(DB2Parsing, DeepTextsParseWithoutGrowingLivePathsOrFailWithTheDepthError)
{
    // Both pool counts are taken before the first parse and compared at the end of the test.
    // Comparing with the starting counts rather than with zero leaves room for entries that are
    // already live.
    const long long wayPoints = WayPointsCache().LiveCount();
    const long long lists = WayPointListsCache().LiveCount();
    TqbParseRequest request;
    request.Dialect = "db2";
    request.Entry = TtlParseEntry::SearchCondition;
    for (int depth : {10, 1000}) {
        EXPECT_TRUE(ParseText(request, Brackets(depth)).Ok) << depth;
        EXPECT_TRUE(ParseText(request, SubQueries(depth)).Ok) << depth;
        EXPECT_TRUE(ParseText(request, Calls(depth)).Ok) << depth;
    }
    // The message is checked as well as the failure, since an ordinary syntax error would also
    // leave Ok false and hide a generator that writes bad text.
    for (const std::u16string& deep : {Brackets(10000), SubQueries(10000)}) {
        const TqbParseResult r = ParseText(request, deep);
        ASSERT_FALSE(r.Ok);
        EXPECT_NE(r.Error.find("nested too deeply"), std::string::npos) << r.Error;
    }
    const int peak = PeakLivePaths(Brackets(10));
    // PeakLivePaths returns -1 when no limit it tries is enough. Without this check two such
    // failures would compare equal on the next line and pass.
    EXPECT_GT(peak, 0);
    // The peaks must be equal, not merely close: a reading kept open at each level would add paths
    // with the depth, and going from 10 to 1000 levels would show it.
    EXPECT_EQ(PeakLivePaths(Brackets(1000)), peak);
    EXPECT_EQ(PeakLivePaths(SubQueries(100)), PeakLivePaths(SubQueries(10)));
    EXPECT_EQ(PeakLivePaths(Calls(100)), PeakLivePaths(Calls(10)));
    // Each pair is the text before and after the nested operand. SUBSTRING appears twice because
    // it has two spellings, one with FROM and one with a comma.
    const std::u16string_view nested[][2] = {{u"case when a = 1 then ", u" end"},
                                             {u"cast(", u" as varchar(10))"},
                                             {u"substring(", u" from 2)"},
                                             {u"substring(", u", 2)"}};
    for (const auto& n : nested) {
        EXPECT_TRUE(ParseText(request, Nested(n[0], n[1], 200)).Ok) << Utf8(n[0]);
        EXPECT_EQ(PeakLivePaths(Nested(n[0], n[1], 100)), PeakLivePaths(Nested(n[0], n[1], 10))) << Utf8(n[0]);
    }

    // The texts below are whole statements, so the entry changes from condition to statement. Each
    // breaks off early: an open bracket, an open literal, a missing operand and a FETCH clause
    // without its ONLY. Their failures count towards the pool checks that follow.
    request.Entry = TtlParseEntry::SelectStatement;
    for (const char16_t* bad : {u"select * from t where a = (1", u"select 'abc", u"select a from t where a =",
                                u"select a from t fetch first 1 rows"})
        EXPECT_FALSE(ParseText(request, bad).Ok) << Utf8(bad);
    EXPECT_EQ(WayPointsCache().LiveCount(), wayPoints) << "every way point back in its pool";
    EXPECT_EQ(WayPointListsCache().LiveCount(), lists) << "every list back in its pool";
}

TEST(DB2Parsing, ErrorsNameTheUnexpectedTokenWithItsLineAndColumn)
{
    // The provider is declared before the context that is given its address, so it is destroyed
    // after it.
    TtlDB2SyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    try {
        context.ParseSelectStatement(u"select a\nfrom t\nwhere a = = 1");
        // Reached only when the line above does not throw; it then fails the test and leaves it.
        FAIL() << "parsed";
    } catch (const EtlSQLError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("Invalid SELECT statement."), std::string::npos) << message;
        // Lines and positions count from 1. In the third line, "where a = = 1", the first equals
        // sign stands at position 9 and is accepted; the second, at 11, is the one reported.
        EXPECT_NE(message.find("Unexpected token \"=\" at line 3, pos 11"), std::string::npos) << message;
    }
    try {
        context.ParseSelectStatement(u"select a from t where a =");
        FAIL() << "parsed";
    } catch (const EtlSQLError& e) {
        // When the text ends too soon there is no token to name, so the message names EOF instead.
        EXPECT_NE(std::string(e.what()).find("\"EOF\""), std::string::npos) << e.what();
    }
    EXPECT_THROW(context.ParseExpression(u"a +"), EtlSQLError);
    // Unlike the two calls that throw, these report failure with a null pointer, so a caller has
    // to test the result. "a, b" fails because it is two items where one is wanted.
    EXPECT_EQ(context.ParseSelectItem(u"a, b"), nullptr);
    EXPECT_EQ(context.ParseSearchCondition(u"a", true, false), nullptr);
}

TEST(DB2Parsing, TheSameTextParsesToEqualTreesAndTheIdentifierTestKnowsReservedWords)
{
    TtlDB2SyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    const std::u16string text = u"select a, b x from t join u on t.k = u.k where c in (1, 2) fetch first 3 rows only";
    std::unique_ptr<TastNode> first = context.ParseSelectStatement(text);
    std::unique_ptr<TastNode> second = context.ParseSelectStatement(text);
    // The two parses build separate objects, so the trees are compared through their dumps.
    EXPECT_EQ(DumpTree(first.get()), DumpTree(second.get()));
    EXPECT_TRUE(context.IsPlainIdentifier(u"select"));
    EXPECT_TRUE(context.IsPlainIdentifier(u"End-Exec"));
    EXPECT_FALSE(context.IsPlainIdentifier(u"first"));
    EXPECT_FALSE(context.IsPlainIdentifier(u"Days"));
    EXPECT_FALSE(context.IsPlainIdentifier(u"a b"));
}

// The properties dialog edits ALL, DISTINCT and FETCH FIRST on the block: the texts it writes read
// back with the mode, and a register stays a register in the select list.
TEST(DB2Parsing, SelectModesAndRegistersReadBackForTheEditor)
{
    TtlDB2SyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    std::unique_ptr<TastNode> tree =
        context.ParseSelectStatement(u"select distinct a from t fetch first 5 rows only");
    // These casts are not checked at run time. They hold because the text is a single plain
    // SELECT, whose first item is its select block.
    auto& statement = static_cast<TSQLSelectStatement&>(*tree);
    auto& block = static_cast<TSQLSubQuerySelectExpression&>(*statement.Items(0));
    TDB2QueryProperties properties;
    properties.Load(block);
    EXPECT_EQ(properties.Mode, TDB2QueryProperties::smDistinct);
    EXPECT_TRUE(properties.FetchFirst);
    EXPECT_EQ(Utf8(properties.FetchFirstText), "5");
    // Only the properties object changes here. The tree stays as parsed until Save writes the mode
    // and the missing FETCH FIRST back into the block.
    properties.Mode = TDB2QueryProperties::smAll;
    properties.FetchFirst = false;
    properties.Save(block);
    TSQLBuilderFast fast;
    const std::u16string written = NodeToSQLText(*tree, fast);
    // smAll is written out as the word All rather than left as the default, and the FETCH clause
    // is gone.
    EXPECT_EQ(Utf8(written), "Select All a From t");
    std::unique_ptr<TastNode> again = context.ParseSelectStatement(written);
    // The edited tree must match the one the parser builds from its text, so an edit may not leave
    // behind a node the parser would not have made.
    EXPECT_EQ(DumpTree(again.get()), DumpTree(tree.get()));

    std::unique_ptr<TastNode> registers = context.ParseSelectStatement(u"select current date, current user x from t");
    EXPECT_EQ(Utf8(NodeToSQLText(*registers, fast)), "Select Current Date, Current User x From t");
    // "current date" could also be read as a column named current with the alias date. The written
    // text hardly tells the two apart, so the dump is searched for CURRENT as a quoted name, which
    // must not occur.
    EXPECT_EQ(DumpTree(registers.get()).find("\"CURRENT\""), std::string::npos) << DumpTree(registers.get());
}

} // namespace
} // namespace orvex::db2_parsing_tests
