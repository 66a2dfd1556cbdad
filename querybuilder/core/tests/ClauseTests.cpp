// Row-limiting clause nodes: TOP, FIRST/SKIP, LIMIT and OFFSET in their written forms.
#include "querybuilder/core/Clauses.h"
#include "querybuilder/core/tests/MiniDialect.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvex::test {
namespace {

// Builds row-limiting nodes by hand and compares the SQL text each writes through a
// TSQLBuilderFast. The text is taken from a clone, so one comparison covers both the written form
// and the copying of counts and child nodes. The context has no syntax provider, which shows that
// these forms do not depend on one.
TEST(ClauseTest, RowLimitingForms)
{
    TtlBaseSQLContext context;
    auto* C = &context;
    auto Num = [&](std::u16string_view text) {
        auto constant = NewNode<TSQLExpressionConstant>(C);
        constant->AddNumber(text);
        return constant;
    };
    struct Case {
        const char* Expected;
        // A function rather than a finished node, so the table can be a const vector although the
        // nodes are held by move-only pointers.
        std::function<std::unique_ptr<TastNode>()> Make;
    };
    const std::vector<Case> cases = {
        {"Top 10 Starting At 5 With Ties",
         [&] {
             auto top = NewNode<TSQLSubQueryTopRows>(C);
             top->SetRowCount(Num(u"10"));
             top->SetStartAt(Num(u"5"));
             top->SetWithTies(NewNode<TSQLSubQueryTopWithTies>(C));
             return top;
         }},
        {"Top 10 Percent",
         [&] {
             auto top = NewNode<TSQLSubQueryTopPercent>(C);
             top->SetRowCount(Num(u"10"));
             top->SetStartAt(Num(u"5")); // never written for a percentage
             return top;
         }},
        {"First 3 Skip 2",
         [&] {
             auto first = NewNode<TSQLSubQueryFirstSkipClause>(C);
             first->SetFirstCount(Num(u"3"));
             first->SetSkipCount(Num(u"2"));
             return first;
         }},
        {"First (4 + 1) Skip (2 * 3)",
         [&] {
             // Counts that are no number, parameter or bracket go in brackets.
             auto first = NewNode<TSQLSubQueryFirstSkipClause>(C);
             // The same setters take a bare number above without brackets; here the operator makes
             // the node add them, so no bracket node is built.
             first->SetFirstCount(TSQLExpressionOperatorBinary::CreateBinary(C, Num(u"4"), u"+", Num(u"1")));
             first->SetSkipCount(TSQLExpressionOperatorBinary::CreateBinary(C, Num(u"2"), u"*", Num(u"3")));
             return first;
         }},
        {"First",
         [&] {
             auto first = NewNode<TSQLSubQueryFirstSkipClause>(C);
             first->SetSkipCount(Num(u"2")); // a SKIP without FIRST count is not written
             return first;
         }},
        {"Limit 10",
         [&] {
             auto limit = NewNode<TSQLLimit>(C);
             limit->LimitCount = 10;
             return limit;
         }},
        {"Limit 20, 10",
         [&] {
             // Offset first, then count: 20, 10. TSQLLimitOffset below holds the same two fields
             // but writes the count first and names the offset.
             auto limit = NewNode<TSQLOffsetLimit>(C);
             limit->LimitCount = 10;
             limit->OffsetCount = 20;
             return limit;
         }},
        {"Limit 10 Offset -1",
         [&] {
             auto limit = NewNode<TSQLLimitOffset>(C);
             limit->LimitCount = 10;
             // A negative offset is written as it stands and is not taken as "no offset".
             limit->OffsetCount = -1;
             return limit;
         }},
        {"Offset 7",
         [&] {
             auto offset = NewNode<TSQLOffset>(C);
             offset->OffsetCount = 7;
             return offset;
         }},
    };
    // One builder serves all cases, so text left over from one node would spoil the next
    // comparison.
    TSQLBuilderFast builder;
    for (const Case& c : cases) {
        auto node = c.Make();
        auto copy = node->Clone(C);
        EXPECT_EQ(Utf8(NodeToSQLText(*copy, builder)), c.Expected);
    }
}

} // namespace
} // namespace orvex::test
