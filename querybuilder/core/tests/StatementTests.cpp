// SELECT statements: the block's clause layout, chains of set operations, ORDER BY items and
// the proxy statement.
#include "querybuilder/core/Statements.h"
#include "querybuilder/core/tests/MiniDialect.h"

#include <gtest/gtest.h>

namespace orvex::test {
namespace {

// Builds small trees by hand, without a parser. Context is given a pointer to Provider, and
// members are destroyed in reverse order, so Provider has to stay declared before Context. Every
// node is created with C, so the fixture must outlive the trees built from it.
struct StatementFixture {
    MiniSyntaxProvider Provider;
    TtlBaseSQLContext Context;
    TtlBaseSQLContext* C = &Context;
    StatementFixture() { Context.SetSyntaxProvider(&Provider); }

    // Builds a table with its alias, written as "t1 a". The table name and the alias are separate
    // nodes, each handed over to the object by a move.
    std::unique_ptr<TSQLFromObject> Object(std::u16string_view table, std::u16string_view alias)
    {
        auto name = NewNode<TSQLDatabaseObject>(C);
        name->AddPart(table, false);
        auto object = NewNode<TSQLFromObject>(C);
        object->SetName(std::move(name));
        auto a = NewNode<TSQLAliasObjectAlias>(C);
        a->SetAlias(TastTokenIdentifier::CreateWith(C, false, alias));
        object->SetAlias(std::move(a));
        return object;
    }
    // The source decides the prefix: with the source aliased a, column x is written "a.x", and
    // with nullptr just "x". The source is a plain pointer that the column does not take over, so
    // it must be held elsewhere in the tree.
    std::unique_ptr<TSQLExpressionItem> Col(std::u16string_view name, TSQLFromSource* source)
    {
        auto column = NewNode<TSQLObjectColumn>(C);
        column->AddPart(name, false);
        column->SetSource(source);
        auto e = NewNode<TSQLExpressionColumn>(C);
        e->SetColumn(std::move(column));
        return e;
    }
    // The number is passed as text and appears in the output as given.
    std::unique_ptr<TSQLExpressionItem> Num(std::u16string_view text)
    {
        auto constant = NewNode<TSQLExpressionConstant>(C);
        constant->AddNumber(text);
        return constant;
    }
    std::unique_ptr<TSQLExpressionItem> Eq(std::unique_ptr<TSQLExpressionItem> a, std::unique_ptr<TSQLExpressionItem> b)
    {
        return TSQLExpressionOperatorBinary::CreateBinary(C, std::move(a), u"=", std::move(b));
    }
    std::unique_ptr<TSQLSelectItemExpression> Item(std::unique_ptr<TSQLExpressionItem> e)
    {
        auto item = NewNode<TSQLSelectItemExpression>(C);
        item->SetExpression(std::move(e));
        return item;
    }

    // Select a.x, b.y From t1 a Inner Join t2 b On a.id = b.id Where a.x = 1 Or b.y = 2
    std::unique_ptr<TSQLSubQuerySelectExpression> Block()
    {
        auto block = NewNode<TSQLSubQuerySelectExpression>(C);
        auto from = NewNode<TSQLFromClause>(C);
        // release gives the object up to the clause and leaves a plain pointer, which the join
        // condition and the columns below still need.
        TSQLFromSource* a = Object(u"t1", u"a").release();
        from->Add(a);
        TSQLFromSource* b = Object(u"t2", u"b").release();
        from->Add(b);
        // The join belongs to the right-hand source: b carries both the kind and the condition
        // that tie it to a, and a carries neither.
        b->SetJoinKind(NewNode<TSQLJoinKindInner>(C));
        b->SetJoinCondition(Eq(Col(u"id", a), Col(u"id", b)));
        block->SetFrom(std::move(from));
        auto list = NewNode<TSQLSelectItems>(C);
        list->Add(Item(Col(u"x", a)));
        list->Add(Item(Col(u"y", b)));
        block->SetSelectList(std::move(list));
        auto where = NewNode<TSQLExpressionOr>(C);
        where->Add(Eq(Col(u"x", a), Num(u"1")));
        where->Add(Eq(Col(u"y", b), Num(u"2")));
        block->SetWhere(std::move(where));
        return block;
    }
    // Builds "Select column" with no From. The operator is stored on the block that follows it, so
    // op and all say how this block is joined to the one before it in a chain.
    std::unique_ptr<TSQLSubQuerySelectExpression> Simple(std::u16string_view column, std::u16string_view op = u"Union",
                                                         bool all = false)
    {
        auto block = NewNode<TSQLSubQuerySelectExpression>(C);
        auto list = NewNode<TSQLSelectItems>(C);
        list->Add(Item(Col(column, nullptr)));
        block->SetSelectList(std::move(list));
        block->OperatorText = op;
        block->OperatorAll = all;
        return block;
    }
};

TEST(StatementTest, WorkedLayoutByteForByte)
{
    StatementFixture f;
    auto statement = NewNode<TSQLSelectStatement>(f.C);
    statement->Add(f.Block());
    TSQLBuilder builder;
    // The default builder starts each clause on a new line and indents the continued lines by two
    // blanks, breaking after the join keywords and after Or. The fast builder writes the same
    // words with single blanks, so the two expected texts differ only in white space.
    EXPECT_EQ(Utf8(NodeToSQLText(*statement, builder)),
              "Select a.x, b.y\r\nFrom t1 a Inner Join\r\n  t2 b On a.id = b.id\r\nWhere a.x = 1 Or\r\n  b.y = 2");
    TSQLBuilderFast fast;
    EXPECT_EQ(Utf8(NodeToSQLText(*statement, fast)),
              "Select a.x, b.y From t1 a Inner Join t2 b On a.id = b.id Where a.x = 1 Or b.y = 2");

    // A copy writes the same (its columns stay bound to the sources they were bound to until
    // names are bound again).
    auto copy = statement->Clone(f.C);
    EXPECT_EQ(Utf8(NodeToSQLText(*copy, fast)),
              "Select a.x, b.y From t1 a Inner Join t2 b On a.id = b.id Where a.x = 1 Or b.y = 2");
}

TEST(StatementTest, ClauseFlags)
{
    // The flags are tested at their two extremes. With both off, even the formatting builder stays
    // on one line; with both on, each clause keyword and each body gets its own line. The commas
    // in "x, y" break no line in either case.
    StatementFixture f;
    struct Case {
        const char* Name;
        bool MainPartsFromNewLine;
        bool NewLineAfterPartKeywords;
        const char* Expected;
    };
    for (const Case& c : {Case{"one line", false, false, "Select Distinct x From t1 a Group By x, y Having x = 1"},
                          Case{"bodies on their own lines", true, true,
                               "Select Distinct\r\n  x\r\nFrom\r\n  t1 a\r\nGroup By\r\n  x, y\r\nHaving\r\n  x = 1"}}) {
        auto block = NewNode<TSQLSubQuerySelectExpression>(f.C);
        // Distinct is part of the keyword line: with bodies on their own lines the break comes
        // after "Select Distinct", not after Select.
        block->SetSelectMode(NewNode<TSQLSubQuerySelectModeDistinct>(f.C));
        auto list = NewNode<TSQLSelectItems>(f.C);
        list->Add(f.Item(f.Col(u"x", nullptr)));
        block->SetSelectList(std::move(list));
        auto from = NewNode<TSQLFromClause>(f.C);
        from->Add(f.Object(u"t1", u"a"));
        block->SetFrom(std::move(from));
        auto group = NewNode<TSQLGroupByList>(f.C);
        group->Add(f.Col(u"x", nullptr));
        group->Add(f.Col(u"y", nullptr));
        block->SetGroupBy(std::move(group));
        block->SetHaving(f.Eq(f.Col(u"x", nullptr), f.Num(u"1")));
        TSQLBuilder builder;
        TSQLBuilderSelectFormat format;
        format.SetMainPartsFromNewLine(c.MainPartsFromNewLine);
        format.SetNewLineAfterPartKeywords(c.NewLineAfterPartKeywords);
        // The format is set on the builder before writing; the tree itself holds no layout, so the
        // same nodes give both texts.
        builder.SetMainQueryFormat(format);
        EXPECT_EQ(Utf8(NodeToSQLText(*block, builder)), c.Expected) << c.Name;
    }
    // A block without items writes Select alone.
    TSQLBuilderFast fast;
    EXPECT_EQ(Utf8(NodeToSQLText(*NewNode<TSQLSubQuerySelectExpression>(f.C), fast)), "Select");
}

TEST(StatementTest, ChainsOfSetOperations)
{
    StatementFixture f;
    auto statement = NewNode<TSQLSelectStatement>(f.C);
    statement->Add(f.Simple(u"a", u"Minus")); // the first operator is never written
    statement->Add(f.Simple(u"b", u"Union", true));
    // A nested group takes its place in the chain like a single block, has an operator of its own
    // and is written in parentheses. Its first member c has the default Union, which does not
    // appear because nothing stands before it inside the group.
    auto nested = NewNode<TSQLSubQueryExpressions>(f.C);
    nested->Add(f.Simple(u"c"));
    nested->Add(f.Simple(u"d", u"Intersect"));
    nested->OperatorText = u"Except";
    statement->Add(std::move(nested));
    TSQLBuilder builder;
    EXPECT_EQ(Utf8(NodeToSQLText(*statement, builder)),
              "Select a\r\nUnion All\r\nSelect b\r\nExcept\r\n(Select c\r\nIntersect\r\nSelect d)");
    // GetSQLText of a member gives just the operator in front of it, with All added where
    // OperatorAll is set, and not the block's own text.
    EXPECT_EQ(Utf8(statement->Items(1)->GetSQLText(builder)), "Union All");

    auto removed = statement->Items(0);
    // Remove answers the index the member had, here 0, and the members after it move up. The group
    // that was at index 2 is therefore at index 1 for the ExtractAt below.
    EXPECT_EQ(statement->Remove(removed), 0);
    EXPECT_EQ(statement->Count(), 2);
    // ExtractAt gives the member back to the caller as a plain pointer, so it goes straight into a
    // unique_ptr to be freed.
    std::unique_ptr<TSQLSubQueryExpression> taken(statement->ExtractAt(1));
    EXPECT_EQ(statement->Count(), 1);
}

TEST(StatementTest, OrderByItems)
{
    // Nulls is 0 for no clause, 1 for Nulls First and 2 for Nulls Last. Ascending order is not
    // written, so a plain item is just its expression. The keyword format changes the case of
    // keywords alone: x stays lower case beside DESC.
    StatementFixture f;
    struct Case {
        bool Descending;
        std::uint8_t Nulls;
        TtlKeywordFormat Keywords;
        const char* Expected;
    };
    for (const Case& c : {Case{true, 2, TtlKeywordFormat::akfUpperCase, "x DESC NULLS LAST"},
                          Case{true, 2, TtlKeywordFormat::akfFirstUpper, "x Desc Nulls Last"},
                          Case{false, 1, TtlKeywordFormat::akfLowerCase, "x nulls first"},
                          Case{false, 0, TtlKeywordFormat::akfUpperCase, "x"}}) {
        auto item = NewNode<TSQLOrderByItem>(f.C);
        item->SetExpression(f.Col(u"x", nullptr));
        item->Descending = c.Descending;
        item->NullsOrder = c.Nulls;
        // The copy is written instead of the original, so the test fails if Clone loses the
        // direction or the order of nulls.
        auto copy = item->Clone(f.C);
        TSQLBuilderFast builder;
        builder.SetKeywordFormat(c.Keywords);
        EXPECT_EQ(Utf8(NodeToSQLText(*copy, builder)), c.Expected);
    }

    auto statement = NewNode<TSQLSelectStatement>(f.C);
    statement->Add(f.Simple(u"x"));
    auto orderBy = NewNode<TSQLOrderByClause>(f.C);
    // Siblings belongs to the whole clause, not to an item, and puts its keyword between Order and
    // By.
    orderBy->Siblings = true;
    for (const char16_t* name : {u"x", u"y"}) {
        auto item = NewNode<TSQLOrderByItem>(f.C);
        item->SetExpression(f.Col(name, nullptr));
        orderBy->Add(std::move(item));
    }
    statement->SetOrderBy(std::move(orderBy));
    TSQLBuilder builder;
    EXPECT_EQ(Utf8(NodeToSQLText(*statement, builder)), "Select x\r\nOrder Siblings By x, y");
}

TEST(StatementTest, SelectItemsAndAliases)
{
    StatementFixture f;
    TSQLBuilderFast builder;
    auto source = f.Object(u"t", u"a");
    auto star = NewNode<TSQLSelectItemAllTableColumns>(f.C);
    auto name = NewNode<TSQLDatabaseObject>(f.C);
    name->AddPart(u"a", false);
    // The name is bound to a source that stays owned by the local variable, so source must live
    // until star has been written.
    name->SetSource(source.get());
    star->SetObject(std::move(name));
    EXPECT_EQ(Utf8(NodeToSQLText(*star, builder)), "a.*");
    EXPECT_EQ(Utf8(NodeToSQLText(*NewNode<TSQLSelectItemAllColumns>(f.C), builder)), "*");

    // The builder's mode outranks the alias's own AsKeyword: skDontCare follows the flag,
    // skSkipIfPossible drops As even where the flag is set, and skPrintAlways writes it even where
    // it is not. The equals form puts the name first and has no As at all.
    struct Case {
        bool Equals;
        bool AsKeyword;
        TtlSkipKeywordMode Mode;
        const char* Expected;
    };
    for (const Case& c : {Case{false, true, TtlSkipKeywordMode::skDontCare, "x As n"},
                          Case{false, false, TtlSkipKeywordMode::skDontCare, "x n"},
                          Case{false, true, TtlSkipKeywordMode::skSkipIfPossible, "x n"},
                          Case{false, false, TtlSkipKeywordMode::skPrintAlways, "x As n"},
                          Case{true, false, TtlSkipKeywordMode::skDontCare, "n = x"}}) {
        auto item = f.Item(f.Col(u"x", nullptr));
        if (c.Equals) {
            auto alias = NewNode<TSQLAliasEqualsExpression>(f.C);
            alias->SetName(TastTokenIdentifier::CreateWith(f.C, false, u"n"));
            item->SetAlias(std::move(alias));
        } else {
            auto alias = NewNode<TSQLAliasExpressionAlias>(f.C);
            alias->SetName(TastTokenIdentifier::CreateWith(f.C, false, u"n"));
            alias->AsKeyword = c.AsKeyword;
            item->SetAlias(std::move(alias));
        }
        // One builder serves all the cases, so the mode must be set again in each round or the
        // previous case's mode would carry over.
        builder.SetAsKeywordInExpressionAlias(c.Mode);
        auto copy = item->Clone(f.C);
        EXPECT_EQ(Utf8(NodeToSQLText(*copy, builder)), c.Expected);
    }
}

// The query model's proxy: builds a one-block statement on demand.
class TestProxy : public TSQLSubSelectStatementProxy {
    AST_CLASS_DECL()
public:
    using TSQLSubSelectStatementProxy::TSQLSubSelectStatementProxy;
    // Builds a new "Select *" on each call and hands it to the caller. The proxy keeps nothing of
    // it, which is why its own Count stays 0 after it has been written and cloned. The nodes are
    // made in the context passed in, not in the proxy's.
    std::unique_ptr<TSQLSubSelectStatement> CreateStatement(TtlBaseSQLContext* context) const override
    {
        auto statement = NewNode<TSQLSubSelectStatement>(context);
        auto block = NewNode<TSQLSubQuerySelectExpression>(context);
        block->SetSelectList(NewNode<TSQLSelectItems>(context));
        // The list has already been moved into the block, so it is reached through the block
        // again.
        block->SelectList()->Add(NewNode<TSQLSelectItemAllColumns>(context));
        statement->Add(std::move(block));
        return statement;
    }
};
AST_CLASS_DEF(TestProxy, TSQLSubSelectStatementProxy);

TEST(StatementTest, ProxyStandsForARealStatement)
{
    StatementFixture f;
    auto proxy = NewNode<TestProxy>(f.C);
    TSQLBuilderFast builder;
    EXPECT_EQ(Utf8(NodeToSQLText(*proxy, builder)), "Select *");
    auto clone = proxy->Clone(f.C);
    // Class objects are compared by address, which tells the exact class: a clone that was still a
    // TestProxy would fail here although it derives from the statement class.
    EXPECT_EQ(&clone->ClassType(), &TSQLSubSelectStatement::Class) << "a clone of a proxy is a real statement";
    EXPECT_EQ(static_cast<TSQLSubSelectStatement*>(clone.get())->Count(), 1);
    EXPECT_EQ(proxy->Count(), 0);
    // A try block is used here because EXPECT_THROW checks the type of the exception but not its
    // message. FAIL returns from the test if Assign does not raise.
    try {
        proxy->Assign(*clone);
        FAIL() << "Assign on a proxy must raise";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Assign can't be called with TSQLSubSelectStatementProxy");
    }
    // The calls that would change the list of blocks raise as well, since a proxy has no list of
    // its own to change.
    EXPECT_THROW(proxy->Add(NewNode<TSQLSubQuerySelectExpression>(f.C)), Exception);
    EXPECT_THROW(proxy->Clear(), Exception);

    // Inside an expression the proxy is written as its statement.
    auto exists = NewNode<TSQLExpressionExists>(f.C);
    // The move leaves proxy empty, so every check made on it directly has to come before this
    // line.
    exists->SetSubQuery(std::move(proxy));
    EXPECT_EQ(Utf8(NodeToSQLText(*exists, builder)), "Exists(Select *)");
}

} // namespace
} // namespace orvex::test
