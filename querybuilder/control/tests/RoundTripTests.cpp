// Statements parsed with the SQL-92 dialect, loaded into the model and regenerated.
#include "platform/base/Utf.h"
#include "querybuilder/control/tests/QueryTexts.h"
#include "querybuilder/control/QueryModel.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

using test::U8;

// Loads SQL text into the query model, lets a test edit the rows, and compares the statement
// generated from the model with an expected string. Load and SQL are the two ends of that path;
// First and Rows look up the first union block and its select list afresh on each call, and the
// tests fetch their row pointers again after each Load. The members are declared in the order
// provider, context, builder, so the builder is destroyed first and the context it refers to is
// still alive at that time, as is the provider the context was given.
class ModelTest : public ::testing::Test {
protected:
    ModelTest() { Context.SetSyntaxProvider(&Provider); }
    void Load(const char* sql) { Builder.SetSQL(Utf8ToUtf16(sql)); }
    std::string SQL() { return U8(Builder.GetSQL()); }
    TtlUnionSubQuery& First() { return *Builder.Query().GetFirstUnionSubQuery(); }
    TtlSelectList& Rows() { return First().SelectList(); }
    // Rows with an expression, as "expression|cell0|cell1..." and the output mark.
    std::vector<std::string> RowTexts()
    {
        std::vector<std::string> list;
        for (int i = 0; i < Rows().Count(); ++i) {
            TtlSelectItem* row = Rows().Items(i);
            if (row->Expression() == nullptr)
                continue;
            // With an aggregate the text reads like "+Sum b"; without one the separating space is
            // left out, as in "-a".
            std::string text = (row->Output() ? "+" : "-") + U8(row->GetAggregateText()) +
                               (row->Aggregate() != nullptr ? " " : "") + U8(row->GetExpressionText());
            for (int k = 0; k < row->CriteriaCount(); ++k)
            {
                std::string cell = U8(row->GetCriteriaText(k));
                // Padding in front of the cell text is cut. A blank cell has no first non-space
                // position, and substr would throw on npos, so its size is used instead and gives
                // an empty text; "-b||Like 'x%'" shows such an empty first cell.
                text += "|" + cell.substr(cell.find_first_not_of(' ') == std::string::npos ? cell.size() : cell.find_first_not_of(' '));
            }
            list.push_back(text);
        }
        return list;
    }

    TtlSQL92SyntaxProvider Provider;
    TtlBaseSQLContext Context;
    TtlQueryBuilder Builder{Context};
};

TEST_F(ModelTest, StatementsRoundTripThroughTheModel)
{
    // Each Or branch becomes one criteria column and each And operand goes to the row of its
    // expression: "a = 1 and b = 2 or a = 3" puts = 1 and = 3 in row a, and = 2 in row b.
    // Regeneration walks column by column in row order, so "a = 3 and b = 4" comes back as "b = 4
    // And a = 3" when row b was created first. A second condition on a in the same branch takes
    // another row, while a bracketed Or on one expression stays in a single cell.
    struct Case {
        const char* Text;
        std::vector<std::string> Rows; // output mark, aggregate, expression, criteria cells
        const char* Regenerated;
    } const cases[] = {
        {"SELECT * FROM T", {}, "Select * From T"},
        {"select * from T where a = 1 and b = 2 or a = 3", {"-a|= 1|= 3", "-b|= 2"},
         "Select * From T Where a = 1 And b = 2 Or a = 3"},
        {"select * from T where b = 2 and a = 1 or a = 3 and b = 4", {"-b|= 2|= 4", "-a|= 1|= 3"},
         "Select * From T Where b = 2 And a = 1 Or b = 4 And a = 3"},
        {"select * from T where a = 1 and a < 5", {"-a|= 1", "-a|< 5"}, "Select * From T Where a = 1 And a < 5"},
        {"select * from T where exists (select * from U) and a = 1", {"-Exists(Select * From U)|= True", "-a|= 1"},
         "Select * From T Where Exists(Select * From U) And a = 1"},
        {"select count(*) from T", {"+count *"}, "Select count(*) From T"},
        {"select a, sum(b) total from T group by a having sum(b) > 5",
         {"+a", "+Sum b|> 5"}, "Select a, Sum(b) total From T Group By a Having Sum(b) > 5"},
        {"select a from T order by a desc", {"+a"}, "Select a From T Order By a Desc"},
        {"select * from where a = 1 or b like 'x%'", {"-a|= 1", "-b||Like 'x%'"},
         "Select * Where a = 1 Or b Like 'x%'"},
        {"select * from T where (a = 1 or a = 2) and b = 3", {"-a|= 1 Or = 2", "-b|= 3"},
         "Select * From T Where (a = 1 Or a = 2) And b = 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        Load(c.Text);
        EXPECT_EQ(RowTexts(), c.Rows);
        if (*c.Regenerated != 0) {
            EXPECT_EQ(SQL(), c.Regenerated);
        }
        // Regenerating again from the regenerated text changes nothing.
        const std::string once = SQL();
        Builder.SetSQL(Utf8ToUtf16(once));
        EXPECT_EQ(SQL(), once);
        // One empty row ends the select list.
        ASSERT_GT(Rows().Count(), 0);
        // The count check above has to stop the test, since with no rows the index here would be
        // -1.
        EXPECT_EQ(Rows().Items(Rows().Count() - 1)->Expression(), nullptr);
        // The first row lacks an expression just when no rows are expected: "select * from T"
        // leaves only the closing empty row.
        EXPECT_NE(Rows().Items(0)->Expression() == nullptr, c.Rows.empty() == false);
    }
}

TEST_F(ModelTest, FilterWhereIsAnOrOfAndsEvenForOneCondition)
{
    Load("select * from where a = 1");
    EXPECT_TRUE(First().Datasources().empty());
    // The block and its conditions are raw pointers into this clone, so it has to live to the end
    // of the test.
    auto statement = Builder.CloneStatement();
    TSQLSubQuerySelectExpression* block = FirstSelectBlock(statement.get());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->From(), nullptr);
    ASSERT_NE(block->Where(), nullptr);
    // The fatal type checks come before the static_casts, which verify nothing themselves. The
    // single condition a = 1 is expected as an Or with one operand, itself an And with one
    // operand.
    ASSERT_TRUE(block->Where()->InheritsFrom(TSQLExpressionOr::Class));
    auto* disjunction = static_cast<TSQLExpressionOr*>(block->Where());
    ASSERT_EQ(disjunction->Count(), 1);
    ASSERT_TRUE(disjunction->Operand(0)->InheritsFrom(TSQLExpressionAnd::Class));
    EXPECT_EQ(static_cast<TSQLExpressionAnd*>(disjunction->Operand(0))->Count(), 1);
}

TEST_F(ModelTest, UnionOrderByLoadsUnboundIntoTheFirstBlock)
{
    Load("select a from T union select b from U order by 1");
    ASSERT_EQ(Builder.Query().Items().size(), 2u);
    // The 1 after order by matches no output column, so it becomes a sorted row of its own that is
    // not output, and its criteria type stays undecided.
    const auto& sorted = Rows().SortedItems();
    ASSERT_EQ(sorted.size(), 1u);
    EXPECT_EQ(U8(sorted[0]->GetExpressionText()), "1");
    EXPECT_FALSE(sorted[0]->Output());
    EXPECT_EQ(sorted[0]->CriteriaType(), TtlSelectItem::ctUndecided);
    EXPECT_EQ(SQL(), "Select a From T Union Select b From U Order By 1");

    // Here the sort expression equals the selected a, so one row serves both as output and as sort
    // key. Setting its sort type to 0 removes the Order By and keeps the column.
    Load("select a from T order by a");
    EXPECT_EQ(Rows().SortedItems().size(), 1u);
    EXPECT_TRUE(Rows().SortedItems()[0]->Output());
    Rows().SortedItems()[0]->SetSortType(0);
    EXPECT_EQ(SQL(), "Select a From T");
}

TEST_F(ModelTest, RowSettersCheckTheirInputAndKeepTheRowOnFailure)
{
    Load("select a from T");
    TtlSelectItem* row = Rows().Items(0);
    row->SetExpressionText(u"a < 1");
    EXPECT_FALSE(row->Output()); // a condition is no output column in this dialect
    EXPECT_THROW(row->SetOutput(true), EQueryModelError);
    EXPECT_FALSE(row->Output());
    EXPECT_EQ(U8(row->GetExpressionText()), "a < 1");

    // Text that parses as nothing becomes a string constant with its quotes doubled.
    row->SetExpressionText(u"a'b +");
    EXPECT_EQ(U8(row->GetExpressionText()), "'a''b +'");

    // A plain value gets an equals sign, null turns into Is Null, and a text with a percent sign
    // becomes a Like pattern. Text such as O'Brien is taken as a string constant with its quote
    // doubled, also after a leading like.
    struct {
        const char16_t* Text;
        const char* Cell;
    } const cells[] = {
        {u"5", "= 5"},
        {u"> 5", "> 5"},
        {u"null", "Is Null"},
        {u"<> Null", "Is Not Null"},
        {u"x%", "Like 'x%'"},
        {u"O'Brien", "= 'O''Brien'"},
        {u"like it's", "Like 'it''s'"},
        {u"between 1 and 3", "Between 1 And 3"},
    };
    for (const auto& c : cells) {
        row->SetCriteriaText(0, c.Text);
        std::string text = U8(row->GetCriteriaText(0));
        EXPECT_EQ(text.substr(text.find_first_not_of(' ')), c.Cell) << U8(c.Text);
    }
    // Clearing the only filled cell drops the column too, so the count falls to zero.
    row->SetCriteriaText(0, u"");
    EXPECT_EQ(row->CriteriaCount(), 0);
}

TEST_F(ModelTest, GridColumnsChangeTheRegeneratedStatement)
{
    Load("select a, b from T");
    TtlSelectItem* a = Rows().Items(0);
    TtlSelectItem* b = Rows().Items(1);
    b->SetAggregateText(u"sum distinct");
    EXPECT_EQ(U8(b->GetAggregateText()), "Sum Distinct");
    EXPECT_EQ(U8(b->GetCriteriaForText()), "Sum Distinct");
    a->SetGrouping(true);
    EXPECT_EQ(U8(a->GetCriteriaForText()), "Group By");
    // Row b carries an aggregate, so its condition is written to Having rather than Where.
    b->SetCriteriaText(0, u"> 10");
    a->SetSortTypeText(u"desc");
    b->SetSortTypeText(u"a");
    // Row a was sorted first, and position 1 puts b ahead of it; a therefore reports 2 afterwards,
    // and the Order By lists the sum before a.
    b->SetSortOrderText(u"1");
    a->SetAliasText(u"first name");
    EXPECT_EQ(SQL(), "Select a As \"first name\", Sum(Distinct b) From T Group By a Having Sum(Distinct b) > 10 "
                     "Order By Sum(Distinct b), a Desc");
    EXPECT_EQ(U8(a->GetSortOrderText()), "2");

    // This clears the aggregate, which leaves b neither grouped nor aggregated while a still is
    // grouped.
    b->SetCriteriaForText(u"where");
    EXPECT_EQ(b->Aggregate(), nullptr);
    EXPECT_FALSE(b->Output()); // ungrouped while another row is grouped
    a->SetSortTypeText(u"");
    b->SetSortTypeText(u"");
    // With no grouping left, the condition on b is written to Where. Row b does not return to the
    // output by itself, so the select list holds just a.
    a->SetGrouping(false);
    EXPECT_EQ(SQL(), "Select a As \"first name\" From T Where b > 10");
}

TEST_F(ModelTest, SortOrderTextsMoveTheRowWithinOrderBy)
{
    // Positions count from 1 and are clamped: 0 and -3 put c first, and 99 puts a last. Spaces
    // around a number are ignored, an empty text takes the row out of the Order By, and text that
    // is no number leaves the order as it was.
    struct Case {
        int Row;
        const char16_t* Text;
        const char* OrderBy;
    } const cases[] = {
        {2, u"1", "c, a, b"},   {2, u"0", "c, a, b"}, {2, u"-3", "c, a, b"}, {0, u"99", "b, c, a"},
        {0, u" 2 ", "b, a, c"}, {1, u"", "a, c"},     {0, u"x", "a, b, c"},  {0, u"-", "a, b, c"},
    };
    for (const Case& c : cases) {
        // Loading again for each case keeps an earlier move from shifting the starting order.
        Load("select a, b, c from T order by a, b, c");
        Rows().Items(c.Row)->SetSortOrderText(c.Text);
        EXPECT_EQ(SQL(), std::string("Select a, b, c From T Order By ") + c.OrderBy) << U8(c.Text);
    }
    // An unsorted row given a position becomes ascending there.
    Load("select a, b from T order by a");
    Rows().Items(1)->SetSortOrderText(u"1");
    EXPECT_EQ(SQL(), "Select a, b From T Order By b, a");
}

TEST_F(ModelTest, GroupingFollowsTheOtherRows)
{
    Load("select a, b, count(c) from T");
    TtlSelectItem* a = Rows().Items(0);
    TtlSelectItem* b = Rows().Items(1);
    TtlSelectItem* counted = Rows().Items(2);
    a->SetGrouping(true); // the first grouped row groups every other non-aggregated output row
    EXPECT_TRUE(b->Grouping());
    EXPECT_FALSE(counted->Grouping());
    EXPECT_EQ(SQL(), "Select a, b, Count(c) From T Group By a, b");
    b->SetGrouping(false); // leaves the output while others stay grouped
    EXPECT_FALSE(b->Output());
    EXPECT_EQ(b->CriteriaType(), TtlSelectItem::ctForValues);
    EXPECT_EQ(SQL(), "Select a, Count(c) From T Group By a");
    // This was the last grouped row, so nothing forces it out of the output as happened to b
    // above. Row b stays out, and the statement selects only a and the count.
    a->SetGrouping(false);
    EXPECT_TRUE(a->Output());
    EXPECT_EQ(U8(a->GetCriteriaForText()), "Where");
    EXPECT_EQ(U8(counted->GetCriteriaForText()), "Count");
    EXPECT_EQ(SQL(), "Select a, Count(c) From T");
}

TEST_F(ModelTest, CriteriaForTextsChooseTheClause)
{
    // The text is matched without regard to case or surrounding spaces. Empty text means Where,
    // while an unknown word falls to Having. Choosing Group By for b also groups the output row a,
    // and the condition b > 1 moves to Having.
    struct Case {
        const char16_t* Text;
        const char* CriteriaFor;
        const char* Regenerated;
    } const cases[] = {
        {u"group by", "Group By", "Select a, b From T Group By a, b Having b > 1"},
        {u"Having", "Having", "Select a, b From T Having b > 1"},
        {u" WHERE ", "Where", "Select a, b From T Where b > 1"},
        {u"max", "Max", "Select a, Max(b) From T Having Max(b) > 1"},
        {u"count distinct", "Count Distinct", "Select a, Count(Distinct b) From T Having Count(Distinct b) > 1"},
        {u"", "Where", "Select a, b From T Where b > 1"},
        {u"no such aggregate", "Having", "Select a, b From T Having b > 1"},
    };
    for (const Case& c : cases) {
        Load("select a, b from T where b > 1");
        Rows().Items(1)->SetCriteriaForText(c.Text);
        EXPECT_EQ(U8(Rows().Items(1)->GetCriteriaForText()), c.CriteriaFor) << U8(c.Text);
        EXPECT_EQ(SQL(), c.Regenerated) << U8(c.Text);
    }
}

TEST_F(ModelTest, InsertedRowsAndUniqueAliases)
{
    Load("select a as x, b as X1 from T");
    // Aliases are compared without case: X collides with x, X1 is taken by the second column, and
    // so X2 is the first free one. An alias not in use, like y, comes back unchanged.
    EXPECT_EQ(U8(Rows().MakeUniqueAlias(u"X")), "X2");
    EXPECT_EQ(U8(Rows().MakeUniqueAlias(u"y")), "y");
    // The row goes in ahead of b and has no expression yet, so the regenerated statement does not
    // show it.
    TtlSelectItem* inserted = Rows().InsertItem(1);
    ASSERT_EQ(Rows().Count(), 4); // a, the new row, b, the closing empty row
    EXPECT_EQ(Rows().Items(1), inserted);
    EXPECT_EQ(SQL(), "Select a As x, b As X1 From T");
    inserted->SetExpressionText(u"c");
    inserted->SetOutput(true);
    EXPECT_EQ(SQL(), "Select a As x, c, b As X1 From T");
    EXPECT_EQ(U8(inserted->GetCriteriaForText()), "Where");
    EXPECT_EQ(Rows().InsertItem(99), Rows().Items(3)); // the closing empty row itself
    EXPECT_EQ(Rows().InsertItem(3), Rows().Items(3));
    // Neither call above added a row: an insert at the closing row or beyond it hands back that
    // row.
    EXPECT_EQ(Rows().Count(), 4);
    EXPECT_EQ(SQL(), "Select a As x, c, b As X1 From T");
}

TEST_F(ModelTest, DeepStatementsLoadAndRegenerate)
{
    // The chain has 200 conditions on the distinct columns a0 to a199, hence 200 rows. The second
    // statement nests 150 brackets around one condition, and none of them survives regeneration,
    // since a lone condition needs no brackets.
    std::string chain = "select * from T where a0 = 0";
    for (int i = 1; i < 200; ++i)
        chain += " and a" + std::to_string(i) + " = " + std::to_string(i);
    Load(chain.c_str());
    EXPECT_EQ(RowTexts().size(), 200u);
    std::string nested = "select * from T where ";
    for (int i = 0; i < 150; ++i)
        nested += "(";
    nested += "a = 1";
    for (int i = 0; i < 150; ++i)
        nested += ")";
    Load(nested.c_str());
    EXPECT_EQ(SQL(), "Select * From T Where a = 1");
}

} // namespace
} // namespace orvex
