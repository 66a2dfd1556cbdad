// Expression nodes: their written forms, the condition layout of AND/OR trees and the
// criterion operations that split a condition into a column and a criterion and join them.
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/tests/MiniDialect.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvex::test {
namespace {

using Expr = std::unique_ptr<TSQLExpressionItem>;

// Builds expression trees by hand, without a parser, and judges them by the SQL text they write.
// Fixture supplies a context with a provider and small makers: leaves from Col and Const,
// operators from Bin and Eq, groups from Collection and List. The makers return owning pointers
// that the node setters take over, so a tree has one owner at its root. The table tests build a
// fresh tree for each case, then write, copy, split or rewrite it. Provider stands before Context
// so that it is destroyed after it.
struct Fixture {
    MiniSyntaxProvider Provider{TtlIdentCaseSensitivity::icsSensitiveUpperCase};
    TtlBaseSQLContext Context;
    TtlBaseSQLContext* C = &Context;
    Fixture() { Context.SetSyntaxProvider(&Provider); }

    Expr Col(std::u16string_view name)
    {
        auto column = NewNode<TSQLExpressionColumn>(C);
        column->SetColumn(TastTokenIdentifier::CreateWith(C, false, name));
        return column;
    }
    template <class T = TastTokenNumber>
    Expr Const(std::u16string_view text)
    {
        auto constant = NewNode<TSQLExpressionConstant>(C);
        // T chooses the token class, a number unless the caller asks for a string or keyword
        // token. The text is stored as given, so a string constant has to bring its own quotes.
        constant->Add(TastToken::CreateWithText<T>(C, text));
        return constant;
    }
    Expr Bin(Expr left, std::u16string_view op, Expr right)
    {
        return TSQLExpressionOperatorBinary::CreateBinary(C, std::move(left), op, std::move(right));
    }
    Expr Eq(std::u16string_view column, std::u16string_view value) { return Bin(Col(column), u"=", Const(value)); }
    // Returns the concrete collection type, so callers can reach members such as AbsorbOperands.
    // Operands arrive in a vector filled by push_back, because move-only pointers cannot be taken
    // out of an initialiser list; just the empty {} is passed directly.
    template <class T>
    std::unique_ptr<T> Collection(std::vector<Expr> operands)
    {
        auto collection = NewNode<T>(C);
        for (Expr& e : operands)
            collection->Add(e.release());
        return collection;
    }
    std::unique_ptr<TSQLExpressionsList> List(std::vector<Expr> items)
    {
        auto list = NewNode<TSQLExpressionsList>(C);
        for (Expr& e : items)
            list->Add(e.release());
        return list;
    }
    // A sub-query stand-in: "select ..." as two tokens.
    std::unique_ptr<TastNode> SubQuery()
    {
        // The setters for sub-queries and statements accept this plain list node, so no real
        // SELECT has to be built to test the text around it.
        auto list = NewNode<TastNodeWithList>(C);
        list->AddKeyword(u"select");
        list->AddSymbol(u"...", true, 3);
        return list;
    }
};

// Calls BuildConditionSQL directly, because that is the way to hand in a condition format of one's
// own; NodeToSQLText takes just a node and a builder. BeginBuild starts the text afresh, so one
// builder can be used for several calls.
std::u16string Condition(TSQLExpressionItem& e, TSQLBuilder& builder, const TSQLBuilderConditionFormat& format)
{
    builder.BeginBuild();
    e.BuildConditionSQL(builder, builder.MainQueryFormat(), 0, format);
    builder.EndBuild();
    return builder.Text();
}

TEST(ExpressionTest, EachClassWritesItsForm)
{
    Fixture f;
    auto* C = f.C;
    struct Case {
        const char* Expected;
        std::function<Expr()> Make;
    };
    // The clauses of each node are filled through setters, and a node with parts missing still
    // writes what it has. Several cases rely on this: an empty IN list keeps its parentheses, and
    // a BETWEEN without bounds keeps both words.
    const std::vector<Case> cases = {
        {"a = 1", [&] { return f.Eq(u"a", u"1"); }},
        {"x Not In (1, 2)",
         [&] {
             auto in = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionInSet>(C, f.Col(u"x"));
             in->IsNot = true;
             std::vector<Expr> items;
             items.push_back(f.Const(u"1"));
             items.push_back(f.Const(u"2"));
             in->SetValueList(f.List(std::move(items)));
             return in;
         }},
        {"x In ()",
         [&] {
             auto in = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionInSet>(C, f.Col(u"x"));
             in->SetValueList(NewNode<TSQLExpressionsList>(C));
             return in;
         }},
        {"x In (select ...)",
         [&] {
             auto in = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionInSubQuery>(C, f.Col(u"x"));
             in->SetSubQuery(f.SubQuery());
             return in;
         }},
        {"x Is Not Null",
         [&] {
             auto is = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionIsNull>(C, f.Col(u"x"));
             is->IsNot = true;
             return is;
         }},
        {"x Is Unknown", [&] { return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionIsUnknown>(C, f.Col(u"x")); }},
        {"x Is Of Type (integer, text)",
         [&] {
             auto is = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionIsOfType>(C, f.Col(u"x"));
             // Adds the word Type after Of. The type names are plain column nodes, since the list
             // takes any expression.
             is->TypeKeyword = true;
             std::vector<Expr> items;
             items.push_back(f.Col(u"integer"));
             items.push_back(f.Col(u"text"));
             is->SetTypeList(f.List(std::move(items)));
             return is;
         }},
        {"x Is Not Distinct From y",
         [&] {
             auto is = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionIsDistinctFrom>(C, f.Col(u"x"));
             is->IsNot = true;
             is->SetRightOperand(f.Col(u"y"));
             return is;
         }},
        {"x Not Between 1 And 5",
         [&] {
             auto b = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBetween>(C, f.Col(u"x"));
             b->IsNot = true;
             b->SetLowBound(f.Const(u"1"));
             b->SetHighBound(f.Const(u"5"));
             return b;
         }},
        // A malformed BETWEEN is written with its bounds left out.
        {"x Between And", [&] { return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBetween>(C, f.Col(u"x")); }},
        {"(a,b) Overlaps (c,d)",
         [&] {
             auto o = NewNode<TSQLExpressionOverlaps>(C);
             const char16_t* names[] = {u"a", u"b", u"c", u"d"};
             // The bounds are numbered in reading order: 0 and 1 form the pair before Overlaps, 2
             // and 3 the pair after it.
             for (int i = 0; i < 4; ++i)
                 o->SetBound(i, f.Col(names[i]));
             return o;
         }},
        {"s Not Like 'a%' Escape '!'",
         [&] {
             auto like = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionLikeTemplate>(C, f.Col(u"s"));
             like->IsNot = true;
             // The operator word is data in the node rather than fixed by its class, so the same
             // class can also carry ILike, as a later test does. IsNot puts Not in front of
             // whatever word is stored.
             like->OperatorWord = u"Like";
             like->SetPattern(f.Const<TastTokenString>(u"'a%'"));
             like->SetEscapeExpression(f.Const<TastTokenString>(u"'!'"));
             return like;
         }},
        {"x > All(select ...)",
         [&] {
             // Quantifier is left alone here and All is written, so that is what a new node starts
             // with. The next case sets 2 and gets Any.
             auto c = TSQLExpressionOperator::CreateWithTextAndOperand<TSQLExpressionCompWithSubQuery>(C, u">", f.Col(u"x"));
             c->SetSubQuery(f.SubQuery());
             return c;
         }},
        {"x = Any(1, 2)",
         [&] {
             auto c = TSQLExpressionOperator::CreateWithTextAndOperand<TSQLExpressionCompWithSetSetOfExpressions>(
                 C, u"=", f.Col(u"x"));
             c->Quantifier = 2;
             std::vector<Expr> items;
             items.push_back(f.Const(u"1"));
             items.push_back(f.Const(u"2"));
             c->SetExpressionList(f.List(std::move(items)));
             return c;
         }},
        {"x = (y)",
         [&] {
             auto c = TSQLExpressionOperator::CreateWithTextAndOperand<TSQLExpressionCompWithSetExpression>(
                 C, u"=", f.Col(u"x"));
             c->Quantifier = 7; // unknown quantifier: no word
             c->SetSetExpression(f.Col(u"y"));
             return c;
         }},
        {"Exists(select ...)",
         [&] {
             auto e = NewNode<TSQLExpressionExists>(C);
             e->SetSubQuery(f.SubQuery());
             return e;
         }},
        {"(select ...)",
         [&] {
             auto e = NewNode<TSQLExpressionSelect>(C);
             e->SetStatement(f.SubQuery());
             return e;
         }},
        {"Cast(x As integer)",
         [&] {
             auto c = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionCast>(C, f.Col(u"x"));
             c->SetTargetType(TastToken::CreateWithText<TastTokenKeyword>(C, u"integer"));
             return c;
         }},
        {"x::int",
         [&] {
             auto c = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionCastOperator>(C, f.Col(u"x"));
             c->SetTargetType(TastToken::CreateWithText<TastTokenKeyword>(C, u"int"));
             return c;
         }},
        {"Convert(int,x,101)",
         [&] {
             auto c = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionConvert>(C, f.Col(u"x"));
             // The type is written before the operand and the style after it, although the operand
             // is the first part given to the node: int, x, 101.
             c->SetTargetType(TastToken::CreateWithText<TastTokenKeyword>(C, u"int"));
             c->SetStyle(TastToken::CreateWithText<TastTokenNumber>(C, u"101"));
             return c;
         }},
        {"SubString(s From 2 For 3)",
         [&] {
             auto s = NewNode<TSQLExpressionFunctionSubString>(C);
             // The arguments go by position: s is the string, 2 follows From and 3 follows For.
             std::vector<Expr> args;
             args.push_back(f.Col(u"s"));
             args.push_back(f.Const(u"2"));
             args.push_back(f.Const(u"3"));
             s->SetArguments(f.List(std::move(args)));
             return s;
         }},
        {"SubString(s From )",
         [&] {
             auto s = NewNode<TSQLExpressionFunctionSubString>(C);
             std::vector<Expr> args;
             // With one argument From is written all the same, with nothing but a blank after it,
             // while For is left out together with its argument.
             args.push_back(f.Col(u"s"));
             s->SetArguments(f.List(std::move(args)));
             return s;
         }},
        {"a - -b",
         [&] {
             // The blank between the two minus signs matters: written together they would start an
             // SQL comment and swallow the rest of the line.
             return f.Bin(f.Col(u"a"), u"-",
                          TSQLExpressionOperator::CreateWithTextAndOperand<TSQLExpressionOperatorPrefix>(C, u"-", f.Col(u"b")));
         }},
        {"n!", [&] { return TSQLExpressionOperator::CreateWithTextAndOperand<TSQLExpressionOperatorPostfix>(C, u"!", f.Col(u"n")); }},
        {"x IsNull", [&] { return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionIsNullOp>(C, f.Col(u"x")); }},
        {"Not a = 1", [&] { return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionNot>(C, f.Eq(u"a", u"1")); }},
        {"(a)", [&] { return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(C, f.Col(u"a")); }},
        {"t.*", [&] { return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionFieldSelection>(C, f.Col(u"t")); }},
        {"a = 1 And b = 2",
         [&] {
             std::vector<Expr> ops;
             ops.push_back(f.Eq(u"a", u"1"));
             ops.push_back(f.Eq(u"b", u"2"));
             return f.Collection<TSQLExpressionAnd>(std::move(ops));
         }},
        {"f(1, x)",
         [&] {
             auto fn = NewNode<TSQLExpressionFunction>(C);
             fn->SetName(TastToken::CreateWithText<TastTokenBuiltin>(C, u"f"));
             std::vector<Expr> args;
             args.push_back(f.Const(u"1"));
             args.push_back(f.Col(u"x"));
             fn->SetArguments(f.List(std::move(args)));
             return fn;
         }},
        {"Count(*)",
         [&] {
             // No argument is set, and the aggregate writes a star in its place.
             auto a = NewNode<TSQLExpressionAggregate>(C);
             a->SetName(TastToken::CreateWithText<TastTokenBuiltin>(C, u"Count"));
             return a;
         }},
        {"Count(Distinct x)",
         [&] {
             auto a = NewNode<TSQLExpressionAggregate>(C);
             a->SetName(TastToken::CreateWithText<TastTokenBuiltin>(C, u"Count"));
             a->DistinctKind = 1;
             a->SetArgument(f.Col(u"x"));
             return a;
         }},
        {":p",
         [&] {
             auto p = NewNode<TSQLExpressionParameter>(C);
             // Prefix and name are separate tokens but must be written without a blank between
             // them.
             p->SetPrefix(TastToken::CreateWithText<TastTokenSymbol>(C, u":"));
             p->SetParameterName(TastTokenIdentifier::CreateWith(C, false, u"p"));
             return p;
         }},
        {"Case x When 1 Then a Else b End",
         [&] {
             auto c = NewNode<TSQLExpressionCaseFunction>(C);
             c->SetSelector(f.Col(u"x"));
             auto branch = NewNode<TSQLCaseFunctionItem>(C);
             branch->SetWhen(f.Const(u"1"));
             branch->SetThen(f.Col(u"a"));
             c->Add(std::move(branch));
             c->SetElseResult(f.Col(u"b"));
             return c;
         }},
    };
    TSQLBuilderFast builder;
    for (const Case& c : cases) {
        Expr e = c.Make();
        EXPECT_EQ(Utf8(NodeToSQLText(*e, builder)), c.Expected);
        // A copy writes the same.
        auto copy = e->Clone(C);
        // Checks that Clone carries over child nodes and plain fields alike, such as IsNot,
        // Quantifier and DistinctKind; a field it missed would change the text here.
        EXPECT_EQ(Utf8(NodeToSQLText(*copy, builder)), c.Expected) << "clone of " << c.Expected;
    }
}

TEST(ExpressionTest, KeywordsFollowTheBuilderCase)
{
    Fixture f;
    auto in = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionIsNull>(f.C, f.Col(u"x"));
    in->IsNot = true;
    TSQLBuilderFast builder;
    builder.SetKeywordFormat(TtlKeywordFormat::akfUpperCase);
    // Upper case reaches the keywords alone; the column x keeps its spelling.
    EXPECT_EQ(Utf8(NodeToSQLText(*in, builder)), "x IS NOT NULL");
}

TEST(ExpressionTest, ConditionLayoutFollowsTheConditionFormat)
{
    Fixture f;
    auto And2 = [&](Expr a, Expr b) {
        std::vector<Expr> ops;
        ops.push_back(std::move(a));
        ops.push_back(std::move(b));
        return f.Collection<TSQLExpressionAnd>(std::move(ops));
    };
    auto Or2 = [&](Expr a, Expr b) {
        std::vector<Expr> ops;
        ops.push_back(std::move(a));
        ops.push_back(std::move(b));
        return f.Collection<TSQLExpressionOr>(std::move(ops));
    };
    struct Case {
        const char* Name;
        TSQLBuilderConditionFormatNL NewLine;
        bool SingleCriterion;
        const char* Expected;
        std::function<Expr()> Make;
    };
    using NL = TSQLBuilderConditionFormatNL;
    // The trees hold no bracket nodes unless a case creates one, so the other parentheses come
    // from the writer, which encloses a collection inside another collection. A line break follows
    // the operator and never precedes it: Or(And(a, b), c) gives "(a = 1 And b = 2) Or", then a
    // new line with c = 3. With nlTopmostOr the inner And stays on its line; with nlAllLogical it
    // breaks as well.
    const std::vector<Case> cases = {
        {"default OR of an AND", NL::nlTopmostOr, false, "(a = 1 And b = 2) Or\r\nc = 3",
         [&] { return Or2(And2(f.Eq(u"a", u"1"), f.Eq(u"b", u"2")), f.Eq(u"c", u"3")); }},
        {"no breaks", NL::nlNone, false, "(a = 1 And b = 2) Or c = 3",
         [&] { return Or2(And2(f.Eq(u"a", u"1"), f.Eq(u"b", u"2")), f.Eq(u"c", u"3")); }},
        {"every logical", NL::nlAllLogical, false, "(a = 1 And\r\nb = 2) Or\r\nc = 3",
         [&] { return Or2(And2(f.Eq(u"a", u"1"), f.Eq(u"b", u"2")), f.Eq(u"c", u"3")); }},
        {"topmost logical breaks an AND at the top", NL::nlTopmostLogical, false, "a = 1 And\r\n(b = 2 Or c = 3)",
         [&] { return And2(f.Eq(u"a", u"1"), Or2(f.Eq(u"b", u"2"), f.Eq(u"c", u"3"))); }},
        {"OR inside brackets stays on one line", NL::nlTopmostOr, false, "(a = 1 Or b = 2)",
         [&] {
             // The same OR would break if it stood at the top; inside brackets it no longer counts
             // as topmost under nlTopmostOr.
             return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(f.C, Or2(f.Eq(u"a", u"1"), f.Eq(u"b", u"2")));
         }},
        {"OR of one AND gets no parentheses", NL::nlTopmostOr, false, "a = 1 And b = 2",
         [&] {
             std::vector<Expr> ops;
             // The OR has a single operand, so no Or is written and the inner AND stands alone
             // without parentheses. The next case differs: an AND encloses its one OR operand.
             ops.push_back(And2(f.Eq(u"a", u"1"), f.Eq(u"b", u"2")));
             return f.Collection<TSQLExpressionOr>(std::move(ops));
         }},
        {"AND of one collection puts it in parentheses", NL::nlTopmostOr, false, "(a = 1 Or b = 2)",
         [&] {
             std::vector<Expr> ops;
             ops.push_back(Or2(f.Eq(u"a", u"1"), f.Eq(u"b", u"2")));
             return f.Collection<TSQLExpressionAnd>(std::move(ops));
         }},
        {"empty OR writes nothing", NL::nlTopmostOr, false, "", [&] { return f.Collection<TSQLExpressionOr>({}); }},
        {"single criteria in parentheses", NL::nlNone, true, "(a = 1) And (b = 2)",
         [&] { return And2(f.Eq(u"a", u"1"), f.Eq(u"b", u"2")); }},
        {"brackets are not doubled", NL::nlNone, true, "(a = 1) Or (b = 2)",
         [&] {
             // The first operand brings its own brackets, so the setting adds none to it, while
             // the bare second operand gets a pair.
             return Or2(TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(f.C, f.Eq(u"a", u"1")), f.Eq(u"b", u"2"));
         }},
        {"a NOT gets no line breaks", NL::nlAllLogical, false, "Not a = 1 Or b = 2",
         [&] {
             return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionNot>(f.C, Or2(f.Eq(u"a", u"1"), f.Eq(u"b", u"2")));
         }},
    };
    for (const Case& c : cases) {
        // A new builder and format for each case, because the settings made below would otherwise
        // carry over to the next one.
        TSQLBuilder builder;
        builder.SetParenthesizeSingleCriterion(c.SingleCriterion);
        TSQLBuilderConditionFormat format;
        format.SetNewLineAfter(c.NewLine);
        Expr e = c.Make();
        EXPECT_EQ(Utf8(Condition(*e, builder, format)), c.Expected) << c.Name;
    }
}

TEST(ExpressionTest, NestedConditionsAreIndentedInsideBrackets)
{
    Fixture f;
    std::vector<Expr> ops;
    ops.push_back(f.Eq(u"a", u"1"));
    ops.push_back(f.Eq(u"b", u"2"));
    Expr e = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(f.C, f.Collection<TSQLExpressionOr>(std::move(ops)));
    TSQLBuilder builder;
    TSQLBuilderConditionFormat format;
    // This mode is needed to get a break inside the brackets at all; with nlTopmostOr the
    // condition would stay on one line and show no indent.
    format.SetNewLineAfter(TSQLBuilderConditionFormatNL::nlAllLogical);
    // The nested indent starts at 2, so b stands two columns in. Setting it to 0 below moves b to
    // the margin, with the same tree and builder.
    EXPECT_EQ(Utf8(Condition(*e, builder, format)), "(a = 1 Or\r\n  b = 2)");
    format.SetIndentNestedConditions(0);
    EXPECT_EQ(Utf8(Condition(*e, builder, format)), "(a = 1 Or\r\nb = 2)");
}

TEST(ExpressionTest, IsConditionPerClass)
{
    Fixture f;
    auto* C = f.C;
    EXPECT_TRUE(f.Eq(u"a", u"1")->IsCondition());
    // The operator decides for a binary node: = is among the provider's comparison operators, + is
    // not.
    EXPECT_FALSE(f.Bin(f.Col(u"a"), u"+", f.Const(u"1"))->IsCondition());
    EXPECT_FALSE(f.Col(u"a")->IsCondition());
    EXPECT_TRUE(TSQLExpressionExpressionItem::CreateWith<TSQLExpressionIsNull>(C, f.Col(u"x"))->IsCondition());
    // NOT counts as a condition whatever it holds, here a bare column.
    EXPECT_TRUE(TSQLExpressionExpressionItem::CreateWith<TSQLExpressionNot>(C, f.Col(u"x"))->IsCondition());
    EXPECT_TRUE(NewNode<TSQLExpressionAnd>(C)->IsCondition());
    EXPECT_TRUE(NewNode<TSQLExpressionExists>(C)->IsCondition());
    // Brackets answer for their content: empty ones are no condition, and those around a = 1 are.
    EXPECT_FALSE(NewNode<TSQLExpressionBrackets>(C)->IsCondition());
    EXPECT_TRUE(TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(C, f.Eq(u"a", u"1"))->IsCondition());
    EXPECT_FALSE(TSQLExpressionExpressionItem::CreateWith<TSQLExpressionIsNullOp>(C, f.Col(u"x"))->IsCondition());
    // No operator text was given, so there is no comparison to recognise, although the class is
    // made for comparisons.
    EXPECT_FALSE(NewNode<TSQLExpressionCompWithSubQuery>(C)->IsCondition());

    TtlBaseSQLContext bare; // no provider: no comparison operators known
    // The same = that counted as a comparison above does not count here, because the list of
    // comparison operators comes from the provider.
    auto bin = TSQLExpressionOperatorBinary::CreateBinary(&bare, nullptr, u"=", nullptr);
    EXPECT_FALSE(bin->IsCondition());
}

TEST(ExpressionTest, SplitCriterionGivesTheColumnAndTheCriterion)
{
    Fixture f;
    auto* C = f.C;
    TSQLBuilderFast builder;
    struct Case {
        const char* Name;
        std::function<Expr()> Make;
        const char* Criterion;
        const char* Column; // nullptr: no column
    };
    // The criterion keeps its column in place; the split just reports which column it is about. A
    // bare Boolean column is first turned into a comparison, so flag becomes flag = True and NOT
    // flag becomes flag = False. NOT and brackets around a comparison stay in the criterion, and
    // the column is found inside them. Without any operand there is no column to report.
    const std::vector<Case> cases = {
        {"comparison", [&] { return f.Eq(u"x", u"5"); }, "x = 5", "x"},
        {"bare Boolean", [&] { return f.Col(u"flag"); }, "flag = True", "flag"},
        {"NOT of a bare Boolean", [&] { return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionNot>(C, f.Col(u"flag")); },
         "flag = False", "flag"},
        {"NOT of a comparison", [&] { return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionNot>(C, f.Eq(u"a", u"1")); },
         "Not a = 1", "a"},
        {"brackets", [&] { return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(C, f.Eq(u"a", u"1")); },
         "(a = 1)", "a"},
        {"empty AND", [&] { return f.Collection<TSQLExpressionAnd>({}); }, "", nullptr},
        {"empty NOT", [&] { return NewNode<TSQLExpressionNot>(C); }, "Not", nullptr},
    };
    for (const Case& c : cases) {
        // Starts as a non-null value that must not be followed, so a null result proves that
        // SplitCriterion wrote to it.
        TSQLExpressionItem* column = reinterpret_cast<TSQLExpressionItem*>(1);
        // The node is released into the call and the returned pointer is owned again at once,
        // since the result need not be the same node: a bare column comes back as a comparison.
        // The column is a borrowed pointer and is read while criterion is still alive.
        Expr criterion(c.Make().release()->SplitCriterion(column));
        EXPECT_EQ(Utf8(NodeToSQLText(*criterion, builder)), c.Criterion) << c.Name;
        if (c.Column == nullptr) {
            EXPECT_EQ(column, nullptr) << c.Name;
        } else {
            ASSERT_NE(column, nullptr) << c.Name;
            EXPECT_EQ(Utf8(NodeToSQLText(*column, builder)), c.Column) << c.Name;
        }
    }
}

TEST(ExpressionTest, RemoveAndFillOperandRoundTrip)
{
    Fixture f;
    auto* C = f.C;
    TSQLBuilderFast builder;
    // (x > 1 Or x < 5) with the column x taken out and put back.
    std::vector<Expr> ops;
    ops.push_back(f.Bin(f.Col(u"x"), u">", f.Const(u"1")));
    ops.push_back(f.Bin(f.Col(u"x"), u"<", f.Const(u"5")));
    // The odd one out: its column writes y, so RemoveOperand must leave it in place.
    ops.push_back(f.Bin(f.Col(u"y"), u"=", f.Const(u"2")));
    Expr cond = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(C, f.Collection<TSQLExpressionOr>(std::move(ops)));
    // A separate node, not one from the tree. Operands are matched by the text they write, so this
    // x finds both others.
    Expr column = f.Col(u"x");
    cond->RemoveOperand(column.get());
    EXPECT_EQ(Utf8(NodeToSQLText(*cond, builder)), "( > 1 Or < 5 Or y = 2)") << "only operands that write the same go";
    // The column stays with the caller: it fills two places here and one more in the second tree
    // below. The comparison with y has no empty place and is left as it is.
    cond->FillEmptyOperand(column.get());
    EXPECT_EQ(Utf8(NodeToSQLText(*cond, builder)), "(x > 1 Or x < 5 Or y = 2)");

    // Fill reaches the right operand of a binary operator, and leaves a present operand alone.
    Expr sum = f.Bin(f.Col(u"a"), u"+", TSQLExpressionExpressionItem::CreateWith<TSQLExpressionNot>(C, nullptr));
    auto* notNode = static_cast<TSQLExpressionOperatorBinary*>(sum.get())->RightOperand();
    static_cast<TSQLExpressionNot*>(notNode)->SetOperand(
        TSQLExpressionOperator::CreateWithText<TSQLExpressionOperatorBinary>(C, u"="));
    // The left side a is present and stays. The search goes on through the right operand and the
    // NOT to the =, whose left side becomes x; its right side stays empty, which gives "a + Not x
    // =".
    sum->FillEmptyOperand(column.get());
    EXPECT_EQ(Utf8(NodeToSQLText(*sum, builder)), "a + Not x =");
}

TEST(ExpressionTest, AbsorbOperandsMovesEveryOperandAndCanNegate)
{
    Fixture f;
    TSQLBuilderFast builder;
    std::vector<Expr> a;
    a.push_back(f.Eq(u"a", u"1"));
    auto target = f.Collection<TSQLExpressionAnd>(std::move(a));
    std::vector<Expr> b;
    b.push_back(f.Eq(u"b", u"2"));
    b.push_back(f.Eq(u"c", u"3"));
    auto source = f.Collection<TSQLExpressionOr>(std::move(b));
    // With true, each operand is put under a NOT as it moves. That suits an OR absorbed into an
    // AND, because Not (b Or c) means the same as Not b And Not c.
    target->AbsorbOperands(*source, true);
    // The operands were moved, not copied, so the source must end up empty; otherwise two
    // collections would own the same nodes.
    EXPECT_EQ(source->Count(), 0);
    EXPECT_EQ(Utf8(NodeToSQLText(*target, builder)), "a = 1 And Not b = 2 And Not c = 3");
}

TEST(ExpressionTest, AssignCopiesTheScalarFields)
{
    Fixture f;
    auto like = TSQLExpressionExpressionItem::CreateWith<TSQLExpressionLikeTemplate>(f.C, f.Col(u"s"));
    like->OperatorWord = u"ILike";
    like->IsNot = true;
    // The copy is created without an operand or pattern, so the two checks below depend on nothing
    // but what Assign carries over.
    auto copy = NewNode<TSQLExpressionLikeTemplate>(f.C);
    copy->Assign(*like);
    EXPECT_EQ(copy->OperatorWord, u"ILike");
    EXPECT_TRUE(copy->IsNot);
}

TEST(ConditionRewriteTest, NormalizationTable)
{
    Fixture f;
    auto* C = f.C;
    auto Not = [&](Expr e) -> Expr { return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionNot>(C, std::move(e)); };
    auto Br = [&](Expr e) -> Expr { return TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(C, std::move(e)); };
    auto And = [&](Expr a, Expr b) -> Expr {
        std::vector<Expr> ops;
        ops.push_back(std::move(a));
        ops.push_back(std::move(b));
        return f.Collection<TSQLExpressionAnd>(std::move(ops));
    };
    auto Or = [&](Expr a, Expr b) -> Expr {
        std::vector<Expr> ops;
        ops.push_back(std::move(a));
        ops.push_back(std::move(b));
        return f.Collection<TSQLExpressionOr>(std::move(ops));
    };
    struct Case {
        const char* Name;
        std::function<Expr()> Make;
        const char* Expected; // nullptr: nil
        // Text alone may not show whether a tree was really flattened, so the number of operands
        // at the top is checked as well: a And (b And c) must give 3, not 2.
        int TopOperands;      // operands of the collection at the top, -1: not a collection
    };
    // Two NOTs cancel, even with brackets between them. A single NOT moves inwards and swaps the
    // collection: Not (a And b) becomes Not a Or Not b. An AND inside an AND is dissolved into it.
    // An OR inside an AND keeps its brackets, because AND binds tighter and the meaning would
    // change without them; operands of an OR can lose theirs for the same reason. Collections with
    // nothing in them vanish to null.
    const std::vector<Case> cases = {
        {"double NOT", [&] { return Not(Not(f.Eq(u"a", u"1"))); }, "a = 1", -1},
        {"double NOT through brackets", [&] { return Not(Br(Not(Br(f.Eq(u"a", u"1"))))); }, "(a = 1)", -1},
        {"NOT of AND", [&] { return Not(Br(And(f.Eq(u"a", u"1"), f.Eq(u"b", u"2")))); }, "Not a = 1 Or Not b = 2", 2},
        {"NOT of OR", [&] { return Not(Or(f.Eq(u"a", u"1"), f.Eq(u"b", u"2"))); }, "Not a = 1 And Not b = 2", 2},
        {"nested ANDs flattened", [&] { return And(f.Eq(u"a", u"1"), Br(And(f.Eq(u"b", u"2"), f.Eq(u"c", u"3")))); },
         "a = 1 And b = 2 And c = 3", 3},
        {"OR inside AND keeps its brackets", [&] { return And(Br(Or(f.Eq(u"a", u"1"), f.Eq(u"b", u"2"))), f.Eq(u"c", u"3")); },
         "(a = 1 Or b = 2) And c = 3", 2},
        {"brackets of OR operands go", [&] { return Or(Br(f.Eq(u"a", u"1")), Br(And(f.Eq(u"b", u"2"), Br(f.Eq(u"c", u"3"))))); },
         "a = 1 Or b = 2 And c = 3", 2},
        {"empty AND is nil", [&] { return f.Collection<TSQLExpressionAnd>({}); }, nullptr, -1},
        {"AND of empty ORs is nil",
         [&] { return And(f.Collection<TSQLExpressionOr>({}), f.Collection<TSQLExpressionOr>({})); }, nullptr, -1},
        {"bracketed top is stripped by the tree entry", [&] { return Br(Br(And(f.Eq(u"a", u"1"), And(f.Eq(u"b", u"2"), f.Eq(u"c", u"3"))))); },
         "a = 1 And b = 2 And c = 3", 3},
        {"plain comparison unchanged", [&] { return f.Eq(u"a", u"1"); }, "a = 1", -1},
    };
    TSQLBuilderFast builder;
    for (const Case& c : cases) {
        // The tree is handed over and the result takes its place; the top node may be a different
        // one or null, so the old root must not be used afterwards.
        Expr result = NormalizeConditionTree(c.Make());
        if (c.Expected == nullptr) {
            EXPECT_EQ(result, nullptr) << c.Name;
            // There is no node to write or count, so the remaining checks would follow a null
            // pointer.
            continue;
        }
        ASSERT_NE(result, nullptr) << c.Name;
        EXPECT_EQ(Utf8(NodeToSQLText(*result, builder)), c.Expected) << c.Name;
        if (c.TopOperands >= 0) {
            // Has to hold before the static_cast below, which does not check the type itself.
            ASSERT_TRUE(result->InheritsFrom(TSQLExpressionLogicalCollection::Class)) << c.Name;
            EXPECT_EQ(static_cast<TSQLExpressionLogicalCollection*>(result.get())->Count(), c.TopOperands) << c.Name;
        }
    }
}

TEST(ConditionRewriteTest, FlatteningALongChainKeepsOrder)
{
    Fixture f;
    // ((t0 And t1) And t2) And ... : every level is dissolved into the top.
    Expr root = f.Eq(u"t", u"0");
    // 1999 rounds add one operand each to the first, which makes 2000. The tree leans to the left:
    // t = 0 ends up at the deepest level and yet has to come out first.
    for (int i = 1; i < 2000; ++i) {
        std::vector<Expr> ops;
        ops.push_back(std::move(root));
        ops.push_back(f.Eq(u"t", u"1"));
        root = f.Collection<TSQLExpressionAnd>(std::move(ops));
    }
    Expr result = NormalizeConditionTree(std::move(root));
    ASSERT_TRUE(result->InheritsFrom(TSQLExpressionAnd::Class));
    auto* top = static_cast<TSQLExpressionAnd*>(result.get());
    ASSERT_EQ(top->Count(), 2000);
    TSQLBuilderFast builder;
    EXPECT_EQ(Utf8(NodeToSQLText(*top->Items(0), builder)), "t = 0");
    // All operands but the first write the same text, so the two ends and the count are what can
    // be checked: a reversed order would put t = 0 at index 1999.
    EXPECT_EQ(Utf8(NodeToSQLText(*top->Items(1999), builder)), "t = 1");
}

TEST(ConditionRewriteTest, BooleanComparisonsAreSimplified)
{
    Fixture f;
    auto* C = f.C;
    // TRUE and FALSE are keyword tokens here, not columns; the cases spell them in different case,
    // and all are recognised.
    auto Word = [&](std::u16string_view w) { return f.Const<TastTokenKeyword>(w); };
    struct Case {
        const char* Name;
        std::function<Expr()> Make;
        const char* Expected;
    };
    // A comparison with TRUE is dropped and one with FALSE becomes a NOT, but just when the left
    // side is itself a condition. A plain column b = TRUE therefore stays, as does any operator
    // other than =. A missing right side leaves the node alone too.
    const std::vector<Case> cases = {
        {"= TRUE", [&] { return f.Bin(f.Eq(u"x", u"1"), u"=", Word(u"TRUE")); }, "x = 1"},
        {"= FALSE", [&] { return f.Bin(f.Eq(u"x", u"1"), u"=", Word(u"false")); }, "Not x = 1"},
        {"bracketed condition", [&] {
             // Brackets around a condition count as a condition, so the comparison goes while the
             // brackets stay.
             return f.Bin(TSQLExpressionExpressionItem::CreateWith<TSQLExpressionBrackets>(C, f.Eq(u"x", u"1")), u"=", Word(u"True"));
         }, "(x = 1)"},
        {"plain column stays", [&] { return f.Bin(f.Col(u"b"), u"=", Word(u"TRUE")); }, "b = TRUE"},
        {"<> stays", [&] { return f.Bin(f.Eq(u"x", u"1"), u"<>", Word(u"TRUE")); }, "x = 1 <> TRUE"},
        {"inside AND and NOT", [&] {
             std::vector<Expr> ops;
             ops.push_back(f.Bin(f.Eq(u"x", u"1"), u"=", Word(u"TRUE")));
             // y = 2 compared with FALSE becomes Not y = 2 under the NOT already there. The double
             // NOT remains, because cancelling it is the work of NormalizeConditionTree, not of
             // this pass.
             ops.push_back(TSQLExpressionExpressionItem::CreateWith<TSQLExpressionNot>(
                 C, f.Bin(f.Eq(u"y", u"2"), u"=", Word(u"FALSE"))));
             return f.Collection<TSQLExpressionAnd>(std::move(ops));
         }, "x = 1 And Not Not y = 2"},
        {"missing right operand", [&] { return f.Bin(f.Eq(u"x", u"1"), u"=", nullptr); }, "x = 1 ="},
    };
    TSQLBuilderFast builder;
    for (const Case& c : cases) {
        Expr result = SimplifyBooleanComparisons(c.Make());
        ASSERT_NE(result, nullptr) << c.Name;
        EXPECT_EQ(Utf8(NodeToSQLText(*result, builder)), c.Expected) << c.Name;
    }
}

TEST(ConditionRewriteTest, UnquoteIdentifierText)
{
    struct Case {
        std::u16string_view Text, Open, Close, Expected;
    };
    // One quote is taken off each end and a doubled closing quote inside becomes a single one:
    // [a]]b] gives a]b. Text that does not begin with the opening quote comes back unchanged, and
    // [] gives an empty string. In `a`` the last mark is taken as the closing quote, so the one
    // before it has no partner left and is kept: a`.
    for (const Case& c : {Case{u"[a]]b]", u"[", u"]", u"a]b"}, Case{u"abc", u"[", u"]", u"abc"}, Case{u"", u"[", u"]", u""},
                          Case{u"\"x\"\"y\"", u"\"", u"\"", u"x\"y"}, Case{u"[]", u"[", u"]", u""},
                          Case{u"`a``", u"`", u"`", u"a`"}})
        EXPECT_EQ(UnquoteIdentifierText(c.Text, c.Open, c.Close), c.Expected) << Utf8(std::u16string(c.Text));
}

} // namespace
} // namespace orvex::test
