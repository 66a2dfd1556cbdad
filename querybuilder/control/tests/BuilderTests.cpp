// The builder's SQL setter: SELECT detection, sleep mode for other statements, a repeated
// statement loaded once, and the short captions of statements.
#include "platform/base/Utf.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

// Drives a query builder that works on a context owned by the test, with the SQL-92 provider
// supplying the dialect. Text goes in through SetSQL, which either loads the model or, for other
// statements, puts the builder to sleep; GetSQL then writes the text back from the model. The
// provider has to be on the context before any statement is examined or loaded. The last two tests
// need no builder and call free functions directly.
TEST(QueryBuilderSQL, SelectStatementsAreTold)
{
    TtlSQL92SyntaxProvider provider;
    TtlBaseSQLContext context;
    TtlQueryBuilder builder(context);
    // With no provider on the context the question is refused with an exception, not answered with
    // false. The provider set next reaches the builder that already exists, because it is looked
    // up through the context.
    EXPECT_THROW(builder.IsSelectStatement(u"select 1"), EQueryModelError);
    context.SetSyntaxProvider(&provider);
    struct TCase {
        const char16_t* Text;
        bool Select;
    };
    // Leading brackets, blanks and letter case make no difference. After a leading "with" the
    // statement behind the list decides, so the bracketed select in "with x as (select 1) update
    // ..." does not count. Empty text and bare brackets give false without throwing.
    const TCase cases[] = {{u"select 1", true},
                           {u"(( select 1 ))", true},
                           {u"  SeLeCt a from t", true},
                           {u"with x as (select 1) select * from x", true},
                           {u"with x as (select 1) update t set a=1", false},
                           {u"with x as (select 1) insert into t select * from x", false},
                           {u"insert into t values (1)", false},
                           {u"", false},
                           {u"((", false}};
    for (const TCase& c : cases)
        EXPECT_EQ(builder.IsSelectStatement(c.Text), c.Select) << Utf16ToUtf8(c.Text);
}

TEST(QueryBuilderSQL, OtherStatementsPutTheBuilderToSleepAndASelectWakesIt)
{
    TtlSQL92SyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TtlQueryBuilder builder(context);
    int sleeps = 0, wakes = 0;
    builder.OnSleep = [&](TtlQueryBuilder&) { ++sleeps; };
    builder.OnWake = [&](TtlQueryBuilder&) { ++wakes; };
    builder.SetSQL(u"select a from t");
    EXPECT_FALSE(builder.Sleeping());
    builder.SetSQL(u"insert into t values (1)");
    EXPECT_TRUE(builder.Sleeping());
    EXPECT_EQ(Utf16ToUtf8(builder.SleepSQL()), "insert into t values (1)");
    EXPECT_EQ(sleeps, 1);
    builder.SetSQL(u"select b from t");
    EXPECT_FALSE(builder.Sleeping());
    EXPECT_TRUE(builder.SleepSQL().empty());
    // Only the SELECT that ended the sleep counts; the first one was loaded while awake.
    EXPECT_EQ(wakes, 1);
    EXPECT_NE(Utf16ToUtf8(builder.GetSQL()).find("b"), std::string::npos);
    // Without sleep mode the parser refuses the text, and the model stays.
    builder.AllowSleepMode = false;
    // Taken from GetSQL, so that generated text is compared with generated text and the builder's
    // own formatting cannot matter.
    const std::u16string before = builder.GetSQL();
    EXPECT_ANY_THROW(builder.SetSQL(u"insert into t values (1)"));
    EXPECT_FALSE(builder.Sleeping());
    EXPECT_EQ(builder.GetSQL(), before);
}

TEST(QueryBuilderSQL, TheStatementTheModelHoldsIsNotLoadedAgain)
{
    TtlSQL92SyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TtlQueryBuilder builder(context);
    builder.SetSQL(u"select a, b from t where a = 1");
    const std::u16string text = builder.GetSQL();
    builder.SetSQL(text);
    // Taken after the first reload, so the check holds whether or not that one rebuilt the model;
    // only the second reload is measured.
    TtlUnionSubQuery* loaded = builder.Query().GetFirstUnionSubQuery();
    builder.SetSQL(text);
    EXPECT_EQ(builder.Query().GetFirstUnionSubQuery(), loaded);
    builder.SetSQL(u"select a from t");
    EXPECT_NE(builder.GetSQL(), text);
    // Blank text empties the model but leaves one union sub-query without datasources.
    builder.SetSQL(u"   ");
    ASSERT_NE(builder.Query().GetFirstUnionSubQuery(), nullptr);
    EXPECT_TRUE(builder.Query().GetFirstUnionSubQuery()->Datasources().empty());
}

TEST(QueryBuilderSQL, MovedRowsChangeTheSelectListOrder)
{
    TtlSQL92SyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TtlQueryBuilder builder(context);
    // The x keeps the names findable: a plain "c" would already be found inside "select".
    builder.SetSQL(u"select xa, xb, xc from t");
    TtlSelectList& list = builder.Query().GetFirstUnionSubQuery()->SelectList();
    // Indexes count from 0: xa, xb, xc becomes xc, xa, xb. The following call is out of range and
    // ignored; if 99 were clamped to the last row, xc would end up last and the first check would
    // fail.
    list.MoveItem(2, 0);
    list.MoveItem(0, 99); // nothing
    const std::string text = Utf16ToUtf8(builder.GetSQL());
    EXPECT_LT(text.find("xc"), text.find("xa")) << text;
    EXPECT_LT(text.find("xa"), text.find("xb")) << text;
}

TEST(QueryBuilderSQL, AbbreviatedCaptions)
{
    EXPECT_EQ(Utf16ToUtf8(AbbreviateSQL(u"SELECT a FROM t")), "SEL a FRM t");
    // The input has 30 characters: the first 25, a to y, are kept and " ..." is added. The next
    // case shows that keywords are shortened only in upper case.
    EXPECT_EQ(Utf16ToUtf8(AbbreviateSQL(u"abcdefghijklmnopqrstuvwxyz0123")), "abcdefghijklmnopqrstuvwxy ...");
    EXPECT_EQ(Utf16ToUtf8(AbbreviateSQL(u"select a from t")), "select a from t");
}

TEST(QueryBuilderSQL, ObjectListsCombineByTheirOperator)
{
    int a = 0, b = 0, c = 0, d = 0;
    // The lists share only b, so each of the six operators gives a different result.
    const std::vector<int*> target{&a, &b, &c};
    const std::vector<int*> source{&b, &d};
    struct TCase {
        TListAssignOp Op;
        std::vector<int*> Result;
    };
    // The comparison includes order: laOr keeps the target's a, b, c, then appends d, and does not
    // repeat b.
    const TCase cases[] = {{TListAssignOp::laCopy, {&b, &d}},           {TListAssignOp::laAnd, {&b}},
                           {TListAssignOp::laOr, {&a, &b, &c, &d}},     {TListAssignOp::laXor, {&a, &c, &d}},
                           {TListAssignOp::laSrcUnique, {&d}},          {TListAssignOp::laDestUnique, {&a, &c}}};
    for (const TCase& k : cases) {
        std::vector<int*> list = target;
        AssignObjectList(list, source, k.Op);
        EXPECT_EQ(list, k.Result) << static_cast<int>(k.Op);
    }
}

} // namespace
} // namespace orvex
