// The SQL Server dialect: its data lists, provider, node classes and extenders with their
// writers, the properties editor without its dialog, deep texts, and the catalog queries. No SQL
// Server runs here: the catalog queries go to the recording ODBC driver, which answers them from
// hand-made rows (the ODBC layer and the data sets are the real ones).
#include "platform/ado/recorder/Recorder.h"
#include "platform/base/Utf.h"
#include "querybuilder/dialects/tests/DeepTexts.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/core/metadata/tests/live/LiveProvider.h"
#include "querybuilder/dialects/Dialects.h"
#include "querybuilder/dialects/TreeDump.h"
#include "querybuilder/dialects/common/GeneratedParser.h"
#include "querybuilder/dialects/mssql/MSSQLNodes.h"
#include "querybuilder/dialects/mssql/MSSQLQueryProperties.h"
#include "querybuilder/dialects/mssql/MSSQLSyntaxProvider.h"
#include "querybuilder/dialects/mssql/generated/MSSQLGrammar.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orvex::mssql_tests {
namespace {

using V = TtlQBServerVersionMSSQL;

std::string Utf8(std::u16string_view text)
{
    return Utf16ToUtf8(text);
}

std::string Fast(TastNode& node)
{
    TSQLBuilderFast fast;
    return Utf8(NodeToSQLText(node, fast));
}

// Joins by position, so an empty name would still leave its comma; an empty list gives "".
std::string Names(const TSQLQualifiedNamesList& list)
{
    std::string out;
    for (int i = 0; i < list.Count(); ++i)
        out += (i ? "," : "") + Utf8(list.Items(i)->GetPartsText());
    return out;
}

// Holds the provider, the context and the current tree, in that order, so that the tree is
// destroyed first and the provider last. The tests change the provider's settings while the
// context stays attached to it.
class MSSQLContext : public ::testing::Test {
protected:
    MSSQLContext() { FContext.SetSyntaxProvider(&FProvider); }

    // Replaces the fixture's tree. References into the previous tree, including blocks that Block
    // returned, are invalid afterwards.
    TastNode& Parse(const std::string& sql)
    {
        FTree = FContext.ParseSelectStatement(Utf8ToUtf16(sql));
        return *FTree;
    }
    TSQLSubQuerySelectExpression& Block(const std::string& sql) { return *FirstSelectBlock(&Parse(sql)); }
    // Writes the tree as it stands now, so a change made through a block or an extender reference
    // is visible here without any further step.
    std::string Written() { return Fast(*FTree); }

    TtlMSSQLSyntaxProvider FProvider;
    TtlBaseSQLContext FContext;
    std::unique_ptr<TastNode> FTree;
};

TEST(MSSQLData, KeywordsBuiltinsAggregatesAndOperatorsAreCounted)
{
    // 295 keywords in table order, then "~".
    ASSERT_EQ(mssql::kMSSQLKeywordCount, 296);
    EXPECT_EQ(Utf8(mssql::kMSSQLKeywords.Words[0].Text), "avg");
    EXPECT_EQ(Utf8(mssql::kMSSQLKeywords.Words[11].Text), "checksum");
    EXPECT_EQ(Utf8(mssql::kMSSQLKeywords.Words[294].Text), "numeric");
    EXPECT_EQ(Utf8(mssql::kMSSQLKeywords.Words[295].Text), "~");
    // Kinds run without gaps in table order: the kind of word i is that of word 0 plus i. An entry
    // inserted without renumbering the rest would break this at its index.
    for (int i = 1; i < 296; ++i)
        EXPECT_EQ(mssql::kMSSQLKeywords.Words[i].Kind, mssql::kMSSQLKeywords.Words[i - 1].Kind + 1) << i;

    TtlMSSQLSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TSQLQualifiedNamesList builtins(&context, true), standard(&context, true), star(&context, true),
        dialect(&context, true);
    provider.GetBuiltinFunctionNames(builtins);
    ASSERT_EQ(builtins.Count(), 134);
    EXPECT_EQ(Utf8(builtins.Items(0)->GetPartsText()), "Rank");
    EXPECT_EQ(Utf8(builtins.Items(133)->GetPartsText()), "TextPtr");
    provider.GetStandardAggregateNames(standard);
    // The whole list is compared as one text, so the order counts as well as the names.
    EXPECT_EQ(Names(standard), "Avg,Count,Count_Big,Checksum_Agg,Max,Min,Sum,StDev,StDevP,Var,VarP");
    provider.GetStarAggregateNames(star);
    EXPECT_EQ(Names(star), "Count,Count_Big");
    provider.GetDialectAggregateNames(dialect);
    EXPECT_EQ(dialect.Count(), 0);
    std::vector<std::u16string> operators;
    provider.GetComparisonOperators(operators);
    // The order differs from that of the InterBase family, which puts ">" before "<=" and "<>"
    // before "!=" at other places, so the lists cannot be shared without changing what callers
    // receive.
    EXPECT_EQ(operators, (std::vector<std::u16string>{u"=", u"<", u"<=", u">", u">=", u"<>", u"!=", u"!>", u"!<"}));
}

// Cases the case table cannot hold: raw line breaks in a token, the base's switches off, and
// texts that begin with a sign.
TEST(MSSQLScanner, LineBreaksSwitchesAndLeadingSigns)
{
    const TqbDialect& dialect = *FindDialect("mssql");
    EXPECT_EQ(TokenLines(dialect, u"'a\r\nb'"), "string \"'a\r\nb'\" 0 1:1\nend-of-text \"EOF\" 6 2:3\n");
    // With the last argument true, the blank is no longer skipped but comes out as an unrecognised
    // token of its own at offset 2.
    EXPECT_EQ(TokenLines(dialect, u"my name", true),
              "identifier \"my\" 0 1:1\nunrecognised \" \" 2 1:3\nidentifier \"name\" 3 1:4\nend-of-text \"EOF\" 7 1:8\n");
    // In the same mode two dashes are two minus tokens instead of the start of a comment.
    EXPECT_EQ(TokenLines(dialect, u"--", true), "- \"-\" 0 1:1\n- \"-\" 1 1:2\nend-of-text \"EOF\" 2 1:3\n");
    TqbParseRequest request;
    request.Dialect = "mssql";
    request.Entry = TtlParseEntry::Expression;
    // The sign binds tighter than the multiplication: the prefix node around A is the left operand
    // of "*", not the root. The dump also shows that unquoted names are listed in upper case.
    EXPECT_EQ(ParseText(request, u"-a * b").Dump,
              "(TSQLExpressionOperatorBinary (TSQLExpressionOperatorPrefix (TSQLExpressionColumn (TSQLObjectColumn nil "
              "(TastTokenIdentifier \"A\"))) (TSQLOperator \"-\")) (TSQLOperator \"*\") (TSQLExpressionColumn "
              "(TSQLObjectColumn nil (TastTokenIdentifier \"B\"))))");
    // The blank between the signs matters, because "--" would begin a comment. Each sign gets its
    // own prefix node, the inner one around the constant.
    EXPECT_EQ(ParseText(request, u"- - 1").Dump,
              "(TSQLExpressionOperatorPrefix (TSQLExpressionOperatorPrefix (TSQLExpressionConstant (TastTokenNumber "
              "\"1\")) (TSQLOperator \"-\")) (TSQLOperator \"-\"))");
}

// The keyword sets of the grammar, counted through the parser: 83 keywords stand as names, and
// the 33 "f_" words are constants.
TEST(MSSQLData, KeywordsThatStandAsNamesAndSystemWordsAreCounted)
{
    TqbParseRequest names;
    names.Dialect = "mssql";
    names.Entry = TtlParseEntry::Identifier;
    TqbParseRequest constants = names;
    constants.Entry = TtlParseEntry::Expression;
    int asNames = 0, systemWords = 0;
    for (int i = 0; i < mssql::kMSSQLKeywordCount; ++i) {
        const std::u16string word(mssql::kMSSQLKeywords.Words[i].Text);
        const TqbParseResult name = ParseText(names, word);
        // A word that parses only as a quoted name does not count as a name in its own right, so
        // any dump that mentions "quoted" is left out.
        if (name.Ok && name.Dump.find("quoted") == std::string::npos)
            ++asNames;
        const TqbParseResult constant = ParseText(constants, word);
        // The whole dump is compared, since many words also parse as an expression in another
        // form, such as a column. Only a word that becomes a constant made of the keyword token is
        // counted.
        if (constant.Ok && constant.Dump == "(TSQLExpressionConstant (TastTokenKeyword \"" + Utf8(word) + "\"))")
            ++systemWords;
    }
    EXPECT_EQ(asNames, 83);
    EXPECT_EQ(systemWords, 33);
}

// Checks a new provider first and then moves the same one through the versions, because several
// capabilities depend on the version and have to follow each change.
TEST(MSSQLProvider, DefaultsVersionsAndCapabilities)
{
    TtlMSSQLSyntaxProvider provider;
    EXPECT_EQ(provider.ServerVersion(), V::svMSSQLAuto);
    EXPECT_EQ(Utf8(provider.DefaultSchema), "dbo");
    EXPECT_EQ(provider.GetIdentCaseSens(), TtlIdentCaseSensitivity::icsNonSensitive);
    EXPECT_FALSE(provider.DenyIntoClause());
    EXPECT_EQ(Utf8(provider.GetDescription()), "MS SQL Server");
    EXPECT_EQ(Utf8(provider.GetIdentQuoteBegin() + provider.GetIdentQuoteEnd()), "[]");
    EXPECT_TRUE(provider.IsSupportSchemas());
    EXPECT_FALSE(provider.IsInnerKeywordRequired());
    // TOP 0 and the false condition both keep rows away; the probe is only there for the column
    // list, which becomes "*" when no fields are given.
    EXPECT_EQ(Utf8(provider.GetFieldsProbeSQL(u"", u"t")), "select top 0 * from t a where 0<>0");
    EXPECT_EQ(Utf8(provider.GetFieldsProbeSQL(u"a, b", u"t")), "select top 0 a, b from t a where 0<>0");
    EXPECT_FALSE(provider.IsNonCharacterType(u"NVARCHAR"));
    // The large text types count as non-character here, although they hold text, while NVARCHAR
    // counts as character in any case.
    EXPECT_TRUE(provider.IsNonCharacterType(u"text"));
    EXPECT_TRUE(provider.IsNonCharacterType(u"ntext"));

    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    std::unique_ptr<TtlBaseScanner> scanner = provider.CreateScanner();
    scanner->SetText(u"x");
    // Auto and 2005 share parser version 9 but not the union list: Auto offers only the two
    // operators that every version has, while EXCEPT and INTERSECT are offered once 2005 or later
    // is set explicitly.
    struct Case {
        V Version;
        int Parser;
        bool StarEqual;
        const char* Unions;
    } cases[] = {
        // Auto parses as 2005: it writes no "*=" joins, which that parser refuses.
        {V::svMSSQLAuto, 9, false, "Union,Union All"},
        {V::svMSSQL7, 7, true, "Union,Union All"},
        {V::svMSSQL2000, 8, true, "Union,Union All"},
        {V::svMSSQL2005, 9, false, "Union,Union All,Except,Intersect"},
        {V::svMSSQL2008, 10, false, "Union,Union All,Except,Intersect"},
    };
    for (const Case& c : cases) {
        provider.SetServerVersion(c.Version);
        // The parser is created after the version is set, once for each case, and carries the
        // version as a number. All of them share one scanner, which is declared outside the loop
        // and so outlives each parser.
        std::unique_ptr<TtlBaseParser> parser = provider.CreateParser(scanner.get(), &context);
        EXPECT_EQ(parser->ServerMajorVersion, c.Parser);
        EXPECT_EQ(provider.IsSupportStarEqualJoins(), c.StarEqual) << c.Parser;
        std::vector<std::u16string> unions;
        provider.GetUnionOperators(unions);
        std::string text;
        for (const std::u16string& u : unions)
            text += (text.empty() ? "" : ",") + Utf8(u);
        EXPECT_EQ(text, c.Unions);
    }
}

TEST(MSSQLProvider, VersionChangesNotifyAssignCopiesAndExtendersRegisterOnce)
{
    TtlMSSQLSyntaxProvider provider;
    int changes = 0;
    const TtlMethod counter{&changes, [](void* counted, void*) { ++*static_cast<int*>(counted); }};
    const int hint = provider.ChangedEvent().Add(counter);
    // A new provider is already on Auto, so this call changes nothing and must stay silent; the
    // next one is a real change and raises the event once.
    provider.SetServerVersion(V::svMSSQLAuto);
    EXPECT_EQ(changes, 0);
    provider.SetServerVersion(V::svMSSQL2000);
    EXPECT_EQ(changes, 1);
    provider.ChangedEvent().Remove(hint, counter);

    TtlMSSQLSyntaxProvider copy;
    // The default schema is set after the version so that the copy below has two values that
    // differ from a new provider's, one behind a setter and one in a plain field.
    provider.DefaultSchema = u"sales";
    copy.Assign(provider);
    EXPECT_EQ(copy.ServerVersion(), V::svMSSQL2000);
    EXPECT_EQ(Utf8(copy.DefaultSchema), "sales");

    try {
        // The provider has registered its extenders by the time it is built, so registering the
        // same class again must throw. A silent second entry would leave it open which extender a
        // node gets.
        provider.RegisterExtender(TSQLExpressionItem::Class, TMSSQLExpressionItemExtender::Class);
        ADD_FAILURE() << "a second registration passed";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Extender for \"TSQLExpressionItem\" already registered!");
    }
    // Every expression, block, GROUP BY list, statement and source carries its extender.
    EXPECT_EQ(provider.FindExtenderClass(TSQLExpressionFulltextSearchItem::Class, true),
              &TMSSQLExpressionItemExtender::Class);
    EXPECT_EQ(provider.FindExtenderClass(TSQLFromFullTextQuery::Class, true), &TMSSQLFromSourceExtender::Class);
}

// The same text is parsed twice, and only the version differs. The error names the gated word
// itself: "select a from t " takes 16 characters, "union all " 10 and "select b from u " 16, so
// "except" starts at position 43.
TEST_F(MSSQLContext, VersionGatedFormsFailAtTheGatedToken)
{
    FProvider.SetServerVersion(V::svMSSQL2000);
    try {
        FContext.ParseSelectStatement(u"select a from t union all select b from u except select c from v");
        ADD_FAILURE() << "EXCEPT passed at version 8";
    } catch (const EtlSQLError& e) {
        EXPECT_STREQ(e.what(), "Invalid SELECT statement.\r\n Unexpected token \"except\" at line 1, pos 43");
    }
    FProvider.SetServerVersion(V::svMSSQL2005);
    TastNode& tree = Parse("select a from t union all select b from u except select c from v");
    EXPECT_EQ(Fast(tree), "Select a From t Union All Select b From u Except Select c From v");
}

// The writers of the extensions, on trees whose SQL Server parts are set in code.
TEST_F(MSSQLContext, WritersPutTheDialectPartsInTheirPlaces)
{
    // The parsed text contains none of the SQL Server parts. Each one is then attached through the
    // extender of the node it belongs to, so the writers are tested independently of the parser.
    TSQLSubQuerySelectExpression& block = Block("select a from t group by a, b");
    auto& blockExtender = RequireExtender<TMSSQLSubQuerySelectExpressionExtender>(block);
    auto top = NewNode<TSQLSubQueryTopPercent>(&FContext);
    // ParseExpression returns an owner of a more general type. The node is released, cast down and
    // wrapped again, which passes ownership on; the cast is unchecked, so the text must really
    // yield an expression item.
    top->SetRowCount(std::unique_ptr<TSQLExpressionItem>(static_cast<TSQLExpressionItem*>(
        FContext.ParseExpression(u"10").release())));
    top->SetWithTies(NewNode<TSQLSubQueryTopWithTies>(&FContext));
    blockExtender.SetTop(std::move(top));
    blockExtender.SetInto(FContext.ParseQualifiedName(u"x"));
    // The GROUP BY list has its own extender, apart from that of the block, so the ALL flag and
    // the WITH mode travel with the list.
    auto& groupBy = RequireExtender<TMSSQLGroupByListExtender>(*block.GroupBy());
    groupBy.All = true;
    // Mode 2 is written as "With Rollup". Mode 1 stands for CUBE, as the properties editor test
    // shows, and 0 for neither.
    groupBy.WithMode = 2;
    // COLLATE on the first select item.
    auto* item = static_cast<TSQLSelectItemExpression*>(block.SelectList()->Items(0));
    auto collate = NewNode<TMSSQLCollate>(&FContext);
    collate->SetCollationName(TastTokenIdentifier::CreateWith(&FContext, false, u"Latin1_General_CI_AS"));
    RequireExtender<TMSSQLExpressionItemExtender>(*item->Expression()).SetCollate(std::move(collate));
    // WITH (NOLOCK) on the source.
    auto hints = NewNode<TastNodeWithList>(&FContext);
    hints->AddKeyword(u"With");
    hints->AddSymbol(u"(");
    hints->Add(TastToken::CreateWithText<TastTokenKeyword>(&FContext, u"NoLock"));
    hints->AddSymbol(u")");
    RequireExtender<TMSSQLFromSourceExtender>(*block.From()->Items(0)).SetHints(std::move(hints));
    // COMPUTE SUM(a), AVG(b) BY c.
    auto compute = NewNode<TSQLComputeClause>(&FContext);
    // The first letter of the aggregate picks its column: "sum" gets a and "avg" gets b, which
    // gives the items Sum(a) and Avg(b).
    for (const char16_t* aggregate : {u"sum", u"avg"}) {
        auto computeItem = NewNode<TSQLComputeItem>(&FContext);
        auto name = NewNode<TSQLQualifiedName>(&FContext);
        name->AddPart(aggregate, false);
        computeItem->SetAggregateName(std::move(name));
        computeItem->SetExpression(std::unique_ptr<TSQLExpressionItem>(static_cast<TSQLExpressionItem*>(
            FContext.ParseExpression(aggregate[0] == u's' ? u"a" : u"b").release())));
        compute->Add(std::move(computeItem));
    }
    auto by = NewNode<TSQLExpressionsList>(&FContext);
    by->Add(FContext.ParseExpression(u"c"));
    compute->SetByList(std::move(by));
    // COMPUTE belongs to the whole statement, so it hangs on the extender of the root and not on
    // that of the block, where TOP and INTO are.
    RequireExtender<TMSSQLSelectStatementExtender>(*FTree).SetComputeClause(std::move(compute));
    EXPECT_EQ(Written(), "Select Top 10 Percent With Ties a Collate Latin1_General_CI_AS Into x From t With(NoLock) "
                         "Group By All a, b With Rollup Compute Sum(a), Avg(b) By c");

    // A copy of the tree keeps every part, the GROUP BY flags too.
    std::unique_ptr<TastNode> clone = FTree->Clone(&FContext);
    EXPECT_EQ(Fast(*clone), Written());
    // This extender belongs to no list, so the flags it shows afterwards can only have come from
    // Assign.
    TMSSQLGroupByListExtender assigned(&FContext);
    assigned.Assign(groupBy);
    EXPECT_TRUE(assigned.All);
    EXPECT_EQ(assigned.WithMode, 2);

    // Without TOP and INTO the block is written as the generic writer writes it.
    blockExtender.SetTop(nullptr);
    blockExtender.SetInto(nullptr);
    TtlBaseSQLContext plain;
    TtlMSSQLSyntaxProvider other;
    plain.SetSyntaxProvider(&other);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "begins with". The rest of the text, with the GROUP BY flags still set, is left out of the
    // comparison.
    EXPECT_EQ(Fast(*FirstSelectBlock(FTree.get())).rfind("Select a Collate Latin1_General_CI_AS From t", 0), 0u);

    // The full-text source and predicates.
    auto source = NewNode<TSQLFromFullTextQuery>(&FContext);
    // The source is put together without parsing and never gets a column, which the writer shows
    // as "*". The optional count is written last, after the search text.
    source->SetFunctionKeyword(TastToken::CreateWithText<TastTokenKeyword>(&FContext, u"ContainsTable"));
    source->SetName(std::unique_ptr<TSQLDatabaseObject>(static_cast<TSQLDatabaseObject*>(NewNode<TSQLDatabaseObject>(&FContext).release())));
    source->Name()->AddPart(u"docs", false);
    source->SetSearchText(TastToken::CreateWithText<TastTokenString>(&FContext, u"'x'"));
    source->SetTopN(TastToken::CreateWithText<TastTokenNumber>(&FContext, u"5"));
    auto alias = NewNode<TSQLAliasObjectAlias>(&FContext);
    alias->SetAlias(TastTokenIdentifier::CreateWith(&FContext, false, u"k"));
    source->SetAlias(std::move(alias));
    EXPECT_EQ(Fast(*source), "ContainsTable(docs,*,'x',5) k");
    auto predicate = NewNode<TSQLExpressionFulltextSearchItem>(&FContext);
    predicate->SetPredicateKeyword(TastToken::CreateWithText<TastTokenKeyword>(&FContext, u"Contains"));
    auto column = NewNode<TSQLObjectColumn>(&FContext);
    column->AddPart(u"body", false);
    predicate->SetColumn(std::move(column));
    predicate->SetSearchText(TastToken::CreateWithText<TastTokenString>(&FContext, u"'apple'"));
    EXPECT_EQ(Fast(*predicate), "Contains(body,'apple')");
    EXPECT_TRUE(predicate->IsCondition());
    predicate->SetPredicateKeyword(TastToken::CreateWithText<TastTokenKeyword>(&FContext, u"FreeText"));
    // A predicate whose column is null means all columns and is written with "*", by the same
    // convention as the full-text source above.
    predicate->SetColumn(nullptr);
    EXPECT_EQ(Fast(*predicate), "FreeText(*,'apple')");
}

// Without brackets the count ends at the first operand: in "top 10 - a" the 10 is the count and
// "-a" becomes the select item. The bracketed form keeps 10 - a together as the count.
TEST_F(MSSQLContext, TopCountsThatAreNoOperandAreWrittenInBrackets)
{
    struct Case {
        const char* Text;
        const char* Written;
    } cases[] = {
        {"select top 10 - a from t", "Select Top 10 -a From t"},
        {"select top (10 - a) b from t", "Select Top (10 - a) b From t"},
        {"select top @n b from t", "Select Top @n b From t"},
        {"select top 5 percent b from t", "Select Top 5 Percent b From t"},
    };
    for (const Case& c : cases) {
        Parse(c.Text);
        EXPECT_EQ(Written(), c.Written) << c.Text;
    }
    TSQLSubQuerySelectExpression& block = Block("select top 10 b from t");
    // The count is replaced in code by a bare subtraction. Written without brackets it would read
    // back as a count of 10 and an item -a named b, so the writer must add them.
    RequireExtender<TMSSQLSubQuerySelectExpressionExtender>(block).Top()->SetRowCount(
        std::unique_ptr<TSQLExpressionItem>(static_cast<TSQLExpressionItem*>(FContext.ParseExpression(u"10 - a").release())));
    EXPECT_EQ(Written(), "Select Top (10 - a) b From t");
}

// Covers the clauses after the select body, alone and combined, so that their order relative to
// ORDER BY and COMPUTE is fixed. What follows the semicolon in the second case, "go go", is
// accepted on reading and not written.
TEST_F(MSSQLContext, ForAndOptionClausesAreWrittenBackWhereTheyStood)
{
    struct Case {
        const char* Text;
        const char* Written;
    } cases[] = {
        {"select a from t for xml auto", "Select a From t For Xml Auto"},
        {"select a from t order by a for xml auto, elements option (fast 10, maxdop 1); go go",
         "Select a From t Order By a For Xml Auto, Elements Option (Fast 10, MaxDop 1)"},
        {"select a from t for browse", "Select a From t For Browse"},
        {"select a from t compute sum(a) for xml raw, xmldata, binary base64 option (hash group)",
         "Select a From t Compute Sum(a) For Xml Raw, XmlData, Binary Base64 Option (Hash Group)"},
    };
    for (const Case& c : cases) {
        Parse(c.Text);
        EXPECT_EQ(Written(), c.Written) << c.Text;
        // The result is thrown away because only the absence of an exception counts; the fixture's
        // tree stays as it was.
        FContext.ParseSelectStatement(Utf8ToUtf16(Written())); // reads back
    }
}

TEST_F(MSSQLContext, PropertiesEditorLoadsValidatesAndSaves)
{
    using Mode = TMSSQLQueryProperties::TSelectMode;
    struct Case {
        const char* Sql;
        Mode SelectMode;
    } modes[] = {{"select a from t", Mode::None}, {"select distinct a from t", Mode::Distinct},
                 {"select all a from t", Mode::All}};
    for (const Case& c : modes) {
        TMSSQLQueryProperties editor;
        editor.Load(Block(c.Sql));
        EXPECT_EQ(editor.SelectMode, c.SelectMode) << c.Sql;
        // Loading and saving without an edit must be neutral, so the text is taken between the two
        // and compared after the save.
        const std::string before = Written();
        editor.Save(*FirstSelectBlock(FTree.get()));
        EXPECT_EQ(Written(), before) << c.Sql;
    }

    // A block without TOP opens with TOP unticked, "0" and its controls disabled.
    TMSSQLQueryProperties fresh;
    fresh.Load(Block("select a from t"));
    EXPECT_FALSE(fresh.Top);
    EXPECT_EQ(Utf8(fresh.TopText), "0");
    EXPECT_FALSE(fresh.TopControlsEnabled());

    TMSSQLQueryProperties editor;
    TSQLSubQuerySelectExpression& block =
        Block("select top 3 with ties a into x from t group by all a with cube order by a");
    editor.Load(block);
    EXPECT_TRUE(editor.Top);
    EXPECT_FALSE(editor.TopPercent);
    EXPECT_TRUE(editor.TopWithTies);
    EXPECT_EQ(Utf8(editor.TopText), "3");
    EXPECT_TRUE(editor.Into);
    EXPECT_EQ(Utf8(editor.IntoText), "x");
    EXPECT_TRUE(editor.GroupByAll);
    // The number is the same as the WITH mode of the GROUP BY extender: 1 is CUBE here, and the 2
    // set below comes out as ROLLUP.
    EXPECT_EQ(editor.GroupByWith, 1);

    // PERCENT on a TOP of rows replaces the node.
    editor.TopText = u"25";
    editor.TopPercent = true;
    editor.TopWithTies = false;
    editor.SelectMode = Mode::Distinct;
    editor.GroupByAll = false;
    editor.GroupByWith = 2;
    // The block already has a TOP node for rows, ties and CUBE, so this save has to change each of
    // them and not just fill in empty places.
    editor.Save(block);
    EXPECT_TRUE(RequireExtender<TMSSQLSubQuerySelectExpressionExtender>(block).Top()->InheritsFrom(
        TSQLSubQueryTopPercent::Class));
    EXPECT_EQ(Written(), "Select Distinct Top 25 Percent a Into x From t Group By a With Rollup Order By a");

    // Refused texts change nothing.
    for (const char16_t* top : {u"1 +", u""}) {
        // The first text breaks off after the operator and the second is empty. Save is tried as
        // well as Validate, because it must refuse by itself even if a caller skips the
        // validation.
        editor.TopText = top;
        EXPECT_THROW(editor.Validate(block), EtlSQLError) << Utf8(top);
        EXPECT_THROW(editor.Save(block), EtlSQLError);
    }
    // The count is made valid again so that the refusals below can come only from the INTO text.
    editor.TopText = u"2";
    // A text of blanks is treated like an empty one: neither is an object name, and INTO is still
    // ticked, so saving must throw instead of dropping the clause.
    for (const char16_t* into : {u"", u"   "}) {
        editor.IntoText = into;
        try {
            editor.Save(block);
            ADD_FAILURE() << "the INTO text '" << Utf8(into) << "' passed";
        } catch (const EtlSQLError& e) {
            EXPECT_NE(std::string(e.what()).find("Invalid object name"), std::string::npos) << e.what();
        }
    }
    // Still the text of the last successful save, although the refused ones had a valid count of 2
    // pending: a save that fails on INTO must not have stored TOP before.
    EXPECT_EQ(Written(), "Select Distinct Top 25 Percent a Into x From t Group By a With Rollup Order By a");

    // Clearing TOP removes it; "(none)" and no selection store mode 0.
    editor.Top = false;
    // Three parts with a quoted last one show that the target is parsed as a qualified name; the
    // brackets are written back because of the blank in it.
    editor.IntoText = u"db.dbo.[New Table]";
    editor.GroupByWith = -1;
    editor.Save(block);
    EXPECT_EQ(Written(), "Select Distinct a Into db.dbo.[New Table] From t Group By a Order By a");

    // With INTO denied the editor hides it and saving clears the target.
    FProvider.SetDenyIntoClause(true);
    TMSSQLQueryProperties denied;
    denied.Load(block);
    EXPECT_FALSE(denied.IntoShown);
    EXPECT_FALSE(denied.Into);
    denied.Save(block);
    EXPECT_EQ(Written(), "Select Distinct a From t Group By a Order By a");
}

using test::Repeated;

// Nests on both sides at once, around the condition and around the operand, so depth 1 gives "(a =
// (1))" and the closing run is twice the depth.
std::u16string Brackets(int depth)
{
    return Repeated(u"(", depth) + u"a = " + Repeated(u"(", depth) + u"1" + Repeated(u")", 2 * depth);
}

// Each level is a full SELECT with its own TOP, which brings the dialect's clause into the
// nesting: depth 1 gives "x in (select top 1 a from t where a in (1))".
std::u16string SubQueries(int depth)
{
    return u"x in " + Repeated(u"(select top 1 a from t where a in ", depth) + u"(1)" + Repeated(u")", depth);
}

TEST(MSSQLParsing, DeepTextsParseOrFailWithTheDepthErrorAndThePoolsStayWhole)
{
    // Live counts before any parsing serve as the reference for the end of the test, since the
    // pools may already have objects out.
    const long long wayPoints = WayPointsCache().LiveCount();
    const long long lists = WayPointListsCache().LiveCount();
    TqbParseRequest request;
    request.Dialect = "mssql";
    request.Entry = TtlParseEntry::SearchCondition;
    for (int depth : {10, 1000}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(ParseText(request, Brackets(depth)).Ok) << depth;
        EXPECT_TRUE(ParseText(request, SubQueries(depth)).Ok) << depth;
        // Nested calls are a third way to go deep, next to brackets and sub-queries: depth 2 gives
        // "x = f(f(1))".
        EXPECT_TRUE(ParseText(request, u"x = " + Repeated(u"f(", depth) + u"1" + Repeated(u")", depth)).Ok) << depth;
        (void)start;
    }
    // At this depth a clear error is expected instead of a stack overflow. Both shapes are tried,
    // because brackets and sub-queries nest through different parts of the grammar.
    for (const std::u16string& deep : {Brackets(10000), SubQueries(10000)}) {
        const TqbParseResult r = ParseText(request, deep);
        ASSERT_FALSE(r.Ok);
        EXPECT_NE(r.Error.find("nested too deeply"), std::string::npos) << r.Error;
    }
    request.Entry = TtlParseEntry::SelectStatement;
    // Besides the texts that break off inside a bracket, a sub-query, a string or a comment, the
    // last one has TOP without a count. All of them must fail and still give back what they took
    // from the pools.
    for (const char16_t* bad : {u"select * from t where a = (1", u"select a from (select b from u",
                                u"select 'abc", u"select a /* b", u"select top from t"})
        EXPECT_FALSE(ParseText(request, bad).Ok) << Utf8(bad);
    EXPECT_EQ(WayPointsCache().LiveCount(), wayPoints) << "every way point back in its pool";
    EXPECT_EQ(WayPointListsCache().LiveCount(), lists) << "every list back in its pool";
}

int PeakLivePaths(std::u16string_view text)
{
    return test::PeakLivePaths<TtlMSSQLSyntaxProvider>(text);
}

// Takes the peak at depth 10 as the measure and requires the same at 100 and 1000. The check
// against 0 makes sure that something was measured at all.
TEST(MSSQLParsing, LivePathsDoNotGrowWithNesting)
{
    const int peak = PeakLivePaths(Brackets(10));
    EXPECT_GT(peak, 0);
    EXPECT_EQ(PeakLivePaths(Brackets(100)), peak);
    EXPECT_EQ(PeakLivePaths(Brackets(1000)), peak);
}

// ---- catalog queries through the recording driver (hand-made rows)

struct CatalogContext {
    // The recorder is declared first and the metadata provider last, so the connection goes away
    // before the recorder it talks to. This version owns its syntax provider, which gives each
    // test a new one set to Auto.
    recorder::RecorderSession Recorder;
    TtlMSSQLSyntaxProvider Provider;
    TtlBaseSQLContext Context;
    TtlMetadataContainer Container{nullptr, &Context};
    std::unique_ptr<test::OdbcMetadataProvider> Metadata;

    CatalogContext()
    {
        Context.SetSyntaxProvider(&Provider);
        Context.SetMetadataContainer(&Container);
    }
    // The script is applied before the connection opens, so rules are added before this call. A
    // test that alters the script later has to apply it again itself.
    void Connect()
    {
        Recorder.Apply();
        Metadata = std::make_unique<test::OdbcMetadataProvider>(Recorder.OdbcConnectionString("sales"));
        Context.SetMetadataProvider(Metadata.get());
        Metadata->Connect();
    }
    // Detaches the container and the metadata provider while both still exist; as members declared
    // after the context they are destroyed before it.
    ~CatalogContext()
    {
        Context.SetMetadataContainer(nullptr);
        Context.SetMetadataProvider(nullptr);
    }
};

// Describes the result set of the column query and fills in two opposite rows: "id" is a key and
// not nullable, "na]me" is no key but nullable and computed, with a bracket in its name that must
// arrive unchanged.
void ColumnRows(recorder::RecorderRule& rule)
{
    rule.Columns({{"Name", "nvarchar(128)"}, {"InPrimaryKey", "int"}, {"IsForeignKey", "int"},
                  {"DataType", "nvarchar(128)"}, {"SystemType", "nvarchar(128)"}, {"Length", "int"},
                  {"NumericPrecision", "int"}, {"NumericScale", "int"}, {"Nullable", "int"}, {"Computed", "int"},
                  {"Description", "nvarchar(4000)"}})
        .Row({std::string("id"), int64_t{1}, int64_t{0}, std::string("int"), std::string("int"), int64_t{4},
              int64_t{10}, int64_t{0}, int64_t{0}, int64_t{0}, TNull{}})
        .Row({std::string("na]me"), int64_t{0}, int64_t{0}, std::string("nvarchar"), std::string("nvarchar"),
              int64_t{40}, int64_t{0}, int64_t{0}, int64_t{1}, int64_t{1}, std::string("the name")});
}

TEST(MSSQLCatalog, ColumnQueriesPerVersionQuoteTheirNames)
{
    // Both catalog layouts, the system tables of 2000 and the views of 2005, must lead to the same
    // fields from the same rows; only the statements sent differ.
    for (V version : {V::svMSSQL2000, V::svMSSQL2005}) {
        CatalogContext c;
        // The rule stops after the database prefix, so it answers the dummy query of either
        // version, whichever catalog table comes next.
        c.Recorder.Script().OnPrefix("select 1 as dummy_value from [my]]db].").Columns({{"dummy_value", "int"}});
        ColumnRows(c.Recorder.Script().OnPrefix("SELECT clmns.name AS [Name]"));
        c.Connect();
        c.Provider.SetServerVersion(version);
        TtlMetadataTable& object = *c.Container.AddNew<TtlMetadataTable>();
        // Each name carries characters that need care, and the two kinds of quoting differ: the
        // database is an identifier, so its bracket is doubled to [my]]db], while owner and table
        // go into string literals, where only the quote is doubled.
        object.SetNames(u"my]db", u"o'wner", u"or]d'ers");
        c.Provider.LoadObjectFields(c.Context, object);
        ASSERT_EQ(object.OwnFields().Count(), 2);
        const TtlMetadataField& id = *object.OwnFields().Items(0);
        EXPECT_TRUE(id.PrimaryKey);
        EXPECT_FALSE(id.Nullable);
        EXPECT_EQ(Utf8(id.FieldTypeName), "int");
        const TtlMetadataField& name = *object.OwnFields().Items(1);
        EXPECT_EQ(Utf8(name.Name().Part(0)->Text()), "na]me");
        EXPECT_TRUE(name.Nullable);
        // A computed column cannot be written to, so the Computed value of 1 in the row becomes
        // the read-only flag.
        EXPECT_TRUE(name.ReadOnly);
        EXPECT_EQ(name.Size, 40);
        const bool from2005 = version == V::svMSSQL2005;
        // The database goes in as a finished prefix, already quoted and with its dot, whereas
        // owner and table are passed raw and quoted by the function.
        const std::u16string expected =
            TtlMSSQLSyntaxProvider::CatalogColumnsQuery(from2005, u"[my]]db].", u"o'wner", u"or]d'ers");
        EXPECT_TRUE(c.Metadata->Sent(expected)) << Utf8(expected);
        EXPECT_NE(expected.find(u"tbl.name = N'or]d''ers'"), std::u16string::npos);
        EXPECT_NE(expected.find(from2005 ? u"SCHEMA_NAME(tbl.schema_id) = N'o''wner'" : u"stbl.name = N'o''wner'"),
                  std::u16string::npos);
        EXPECT_NE(expected.find(from2005 ? u"[my]]db].sys.all_columns" : u"[my]]db].dbo.syscolumns"),
                  std::u16string::npos);
        EXPECT_TRUE(c.Metadata->Sent(from2005 ? u"select 1 as dummy_value from [my]]db].sys.types where 0<>0"
                                              : u"select 1 as dummy_value from [my]]db].dbo.systypes where 0<>0"));
    }
}

TEST(MSSQLCatalog, ClrAggregatesAreAddedOnceAndAFailureKeepsThemWithAWarning)
{
    CatalogContext c;
    // The third row repeats the first, so that the count of 2 below proves that duplicates are
    // dropped. The second has a quote in its schema and a bracket in its name, which must be
    // stored as they are.
    c.Recorder.Script()
        .OnPrefix("SELECT u.name AS SCHEMA_NAME")
        .Columns({{"SCHEMA_NAME", "nvarchar(128)"}, {"OBJECT_NAME", "nvarchar(128)"}, {"RETURN_TYPE_SCHEMA", "nvarchar(128)"},
                  {"RETURN_TYPE", "nvarchar(128)"}, {"RETURN_TYPE_LENGTH", "int"}, {"RETURN_TYPE_PRECISION", "int"},
                  {"RETURN_TYPE_SCALE", "int"}})
        .Row({std::string("dbo"), std::string("Concat"), std::string("sys"), std::string("nvarchar"), int64_t{8000},
              int64_t{0}, int64_t{0}})
        .Row({std::string("o'b"), std::string("we]ird"), std::string("sys"), std::string("int"), int64_t{4},
              int64_t{10}, int64_t{0}})
        .Row({std::string("dbo"), std::string("Concat"), std::string("sys"), std::string("nvarchar"), int64_t{8000},
              int64_t{0}, int64_t{0}});
    c.Connect();
    std::vector<std::string> warnings;
    c.Provider.OnWarning = [&](const std::string& w) { warnings.push_back(w); };
    // Parsing strips the quoting, so the loader has to quote the name again for the query, which
    // the check on the sent text confirms.
    auto database = c.Context.ParseQualifiedName(u"[sa]]les]");
    c.Provider.LoadCustomAggregateFunctions(c.Context, c.Container, database.get());
    EXPECT_TRUE(c.Metadata->Sent(TtlMSSQLSyntaxProvider::ClrAggregatesQuery(u"[sa]]les].")));
    const TtlMetadataQualifiedNamesList& found = c.Container.CustomAggregateFunctions();
    ASSERT_EQ(found.Count(), 2);
    // Parts are counted from the name outwards: part 0 is the function and part 1 its schema, so
    // the database name makes the third.
    EXPECT_EQ(found.Items(0)->PartCount(), 3);
    EXPECT_EQ(Utf8(found.Items(0)->Part(0)->Text()), "Concat");
    EXPECT_EQ(Utf8(found.Items(1)->Part(0)->Text()), "we]ird");
    EXPECT_EQ(Utf8(found.Items(1)->Part(1)->Text()), "o'b");
    EXPECT_TRUE(warnings.empty());

    // The old rules are cleared first, as the new one has the same prefix, and the script is
    // applied again so that the open connection gets the changed answers.
    c.Recorder.Script().Clear();
    c.Recorder.Script().OnPrefix("SELECT u.name AS SCHEMA_NAME").Error("42000", 229, "The SELECT permission was denied.");
    c.Recorder.Apply();
    c.Provider.LoadCustomAggregateFunctions(c.Context, c.Container, database.get());
    // The list is the same object as before the failed call, so this shows that the loader does
    // not empty it before it has new rows.
    EXPECT_EQ(found.Count(), 2) << "what was added stays";
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("The SELECT permission was denied."), std::string::npos) << warnings[0];
}

// The server's major version replaces Auto: 8, 9 and 10 map to their own entries, and 6, which has
// none, to the oldest one, 7.
TEST(MSSQLCatalog, LoadingObjectsResolvesAutoByTheServersMajorVersion)
{
    struct Case {
        const char* Answer;
        V Version;
    } cases[] = {{"8", V::svMSSQL2000}, {"9", V::svMSSQL2005}, {"10", V::svMSSQL2008}, {"6", V::svMSSQL7}};
    for (const Case& k : cases) {
        // A new context for each case is essential, because the first load replaces Auto and a
        // reused provider would keep that version.
        CatalogContext c;
        c.Recorder.Script().OnPrefix("SELECT (@@microsoftversion").Columns({{"VersionMajor", "int"}}).Row(
            {std::string(k.Answer)});
        c.Recorder.Script().OnRegex(".").Error("42000", 2812, "Could not find the object.");
        c.Connect();
        try {
            // Loading is bound to fail at the catch-all rule, which is why exceptions are
            // swallowed. The version has to be resolved before that point, and that is all this
            // test looks at.
            c.Provider.LoadMetadataObjects(c.Context, c.Container, nullptr, nullptr);
        } catch (const std::exception&) {
            // the objects themselves are not scripted here
        }
        EXPECT_EQ(c.Provider.ServerVersion(), k.Version) << k.Answer;
    }
    // Without a metadata provider Auto is taken as 2008; a version that is set stays.
    TtlMSSQLSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TtlMetadataContainer container(nullptr, &context);
    // The call throws because there is nothing to load from, but the version has been settled by
    // then, as the next line checks.
    EXPECT_THROW(provider.LoadMetadataObjects(context, container, nullptr, nullptr), Exception);
    EXPECT_EQ(provider.ServerVersion(), V::svMSSQL2008);
}

// The current user comes first and dbo is added only if it is not there yet. The comparison
// ignores case, so "DBO" stays alone in its own spelling, while "sales" gives "sales,dbo".
TEST(MSSQLCatalog, DefaultSchemasHoldDboOnce)
{
    for (const char* user : {"dbo", "DBO", "sales"}) {
        CatalogContext c;
        c.Recorder.Script().OnPrefix("select cast(USER_NAME()").Columns({{"user_name", "varchar(255)"}}).Row(
            {std::string(user)});
        c.Connect();
        TSQLIdentifiersCollection schemas(&c.Context);
        c.Provider.GetDefaultSchemaNames(c.Context, schemas);
        std::string text;
        for (int i = 0; i < schemas.Count(); ++i)
            text += (i ? "," : "") + Utf8(schemas.Identifier(i)->Text());
        EXPECT_EQ(text, std::string(user) == "sales" ? "sales,dbo" : user);
    }
}

} // namespace
} // namespace orvex::mssql_tests
