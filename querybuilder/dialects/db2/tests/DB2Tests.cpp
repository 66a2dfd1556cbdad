// The DB2 token kinds and scanner, the clause nodes and extenders, the provider's lists and texts
// and the query-properties editor. Trees are read by the SQL-92 parser and then switched to the
// DB2 provider, which gives their nodes the DB2 extenders.
#include "platform/base/Utf.h"
#include "querybuilder/core/FromSources.h"
#include "querybuilder/core/Parser.h"
#include "querybuilder/core/SQLBuilder.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/dialects/db2/DB2Nodes.h"
#include "querybuilder/dialects/db2/DB2QueryProperties.h"
#include "querybuilder/dialects/db2/DB2Scanner.h"
#include "querybuilder/dialects/db2/DB2SyntaxProvider.h"
#include "querybuilder/dialects/db2/generated/DB2Grammar.h"
#include "querybuilder/dialects/common/GeneratedParser.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace orvex {
namespace {

using namespace db2;

std::string Utf8(std::u16string_view text)
{
    return Utf16ToUtf8(text);
}

// Scans the whole text and returns its tokens, the end token included. One flag drives both
// switches: with skip set, blanks and comments vanish; without it they come back as tokens.
std::vector<TtlToken> Scan(std::u16string_view text, bool skip = true)
{
    auto scanner = CreateScannerOf<DB2Scanner>();
    scanner->CommentsEnabled = skip;
    scanner->SkipIgnored = skip;
    scanner->SetText(text);
    std::vector<TtlToken> tokens;
    for (int i = 0; i < scanner->GetTokenCount(); ++i)
        tokens.push_back(scanner->GetToken(i));
    return tokens;
}

// "kind:text kind:text ..." without the end token.
std::string Dump(std::u16string_view text, bool skip = true)
{
    std::string out;
    for (const TtlToken& t : Scan(text, skip)) {
        if (t.Kind == tkEOF)
            break;
        if (!out.empty())
            out += ' ';
        out += std::to_string(t.Kind) + ":" + Utf8(t.Text);
    }
    return out;
}

// Holds the token file, the scanner's kind numbers and the keyword table together. Adding or
// removing a kind means changing the counts below along with the file.
TEST(DB2Tokens, KindsRunWithoutAGapAndMatchTheTokenFile)
{
    std::ifstream in(std::string(ORVEX_SOURCE_DIR) + "/querybuilder/dialects/db2/db2.tokens");
    ASSERT_TRUE(in) << "db2.tokens not found";
    // Group 1 is the sort of entry, group 2 its name, group 3 an optional quoted spelling and
    // group 4 the number.
    const std::regex line(R"re(^(class|symbol|keyword)\s+(\S+)(?:\s+"([^"]*)")?\s*=\s*(\d+)\s*$)re");
    std::set<int> kinds;
    std::vector<std::pair<std::string, int>> keywords;
    std::string text;
    while (std::getline(in, text)) {
        std::smatch m;
        if (text.empty() || text[0] == '#')
            continue;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        const int kind = std::stoi(m[4]);
        // The insert reports false for a number already seen, which catches two names sharing one
        // kind.
        EXPECT_TRUE(kinds.insert(kind).second) << "kind given twice: " << kind;
        // A keyword without a quoted spelling is spelled like its name.
        if (m[1] == "keyword")
            keywords.emplace_back(m[3].matched ? m[3].str() : m[2].str(), kind);
    }
    // Together with the lowest value 0 and the highest 569, 570 distinct whole numbers leave no
    // room for a gap.
    ASSERT_EQ(kinds.size(), 570u);
    EXPECT_EQ(*kinds.begin(), 0);
    EXPECT_EQ(*kinds.rbegin(), 569);
    // The keyword table and END-EXEC, read by the scanner itself.
    ASSERT_EQ(keywords.size() + 1, 537u);
    // The table has to hold 536 entries: the 537 above less END-EXEC, which is not in it.
    EXPECT_EQ(static_cast<std::size_t>(kDB2KeywordCount), keywords.size());
}

TEST(DB2Scanner, KeywordsIgnoreCaseAndKeepTheirText)
{
    // Near misses matter as much as hits: countbig lacks the underscore, end_exec has one where
    // the hyphen belongs, and selec and selects are one letter off, so each is an identifier of
    // kind 4. Quotes turn select into kind 5.
    struct {
        const char16_t* Text;
        int32_t Kind;
    } const cases[] = {
        {u"select", 340}, {u"Select", 340}, {u"SELECT", 340},       {u"count_big", 15},   {u"CoUnT_BiG", 15},
        {u"countbig", 4}, {u"End-Exec", 144}, {u"END-EXEC", 144},   {u"end_exec", 4},     {u"END", 143},
        {u"~", 536},      {u"~abc", 4},      {u"selec", 4},         {u"selects", 4},      {u"\"select\"", 5},
        {u"avg", 11},     {u"variance", 35}, {u"activate", 36},     {u"years", 406},      {u"abs", 407},
        {u"within", 508}, {u"rr", 510},      {u"wrkstnname", 560},  {u"s\u00e9lect", 4},
    };
    for (const auto& c : cases) {
        const auto tokens = Scan(c.Text);
        // Two tokens, the word and the end token, prove that the whole text was read as one piece.
        ASSERT_EQ(tokens.size(), 2u) << Utf8(c.Text);
        EXPECT_EQ(tokens[0].Kind, c.Kind) << Utf8(c.Text);
        // Case is ignored for the kind alone; the token keeps the spelling it was given.
        EXPECT_EQ(tokens[0].Text, c.Text);
        EXPECT_EQ(tokens[1].Kind, tkEOF);
    }
}

TEST(DB2Scanner, ReadsEachTokenFormWithoutBackingUp)
{
    // Cases such as 1else show the cost of not backing up: after 1e the scanner waits for an
    // exponent, meets l, gives 1e as invalid and goes on with lse. In the same way end-x commits
    // to END-EXEC at the hyphen and yields end- and x, while end - 1 with blanks reads as three
    // tokens. In the brace case with two blanks, the invalid token is the brace plus one blank,
    // because the second blank did not fit.
    struct {
        const char16_t* Text;
        const char* Tokens;
    } const cases[] = {
        {u"", ""},
        {u"  /* c */ -- x", ""},
        {u"select a.* from t", "340:select 4:a 526:.* 167:from 4:t"},
        {u"a.b", "4:a 9:. 4:b"},
        {u"a.5", "4:a 2:.5"},
        {u"1.2.3", "2:1.2 2:.3"},
        {u"1..2", "2:1. 2:.2"},
        {u"1abc", "1:1 4:abc"},
        {u"1e", "569:1e"},
        {u"1else", "569:1e 4:lse"},
        {u"1e5x", "2:1e5 4:x"},
        {u"1.5E-3 .5e+2 1.e2", "2:1.5E-3 2:.5e+2 2:1.e2"},
        {u"0x1F 0X1f", "6:0x1F 6:0X1f"},
        {u"0xg", "569:0x 4:g"},
        {u"007", "1:007"},
        {u"a <> b != c !< d !> e <= f >= g", "4:a 561:<> 4:b 562:!= 4:c 567:!< 4:d 564:!> 4:e 563:<= 4:f 566:>= 4:g"},
        {u"a ! b", "4:a 569:! 4:b"},
        {u"a == b", "4:a 525:= 525:= 4:b"},
        {u"=<", "525:= 565:<"},
        {u"x || y", "4:x 533:|| 4:y"},
        {u"|", "569:|"},
        {u"'it''s' ''", "7:'it''s' 7:''"},
        {u"N'abc' n'abc'", "8:N'abc' 8:n'abc'"},
        {u"n 'abc'", "4:n 7:'abc'"},
        {u"x'0A'", "4:x 7:'0A'"},
        {u"{d '2001-01-31'}", "3:{d '2001-01-31'}"},
        {u"{TS '2001-01-31 10:00:00'}", "3:{TS '2001-01-31 10:00:00'}"},
        {u"{t n'10:00'}", "3:{t n'10:00'}"},
        {u"{  d '1'}", "569:{  4:d 7:'1' 569:}"},
        {u"end-x", "569:end- 4:x"},
        {u"end - 1", "143:end 532:- 1:1"},
        {u"end-1", "569:end- 1:1"},
        {u"a--c\nb", "4:a 4:b"},
        {u"a-b", "4:a 532:- 4:b"},
        {u"a/*x*/b", "4:a 4:b"},
        {u"a/* /* */b", "4:a 4:b"},
        {u"a/* x **/b", "4:a 4:b"},
        {u"a -- end", "4:a"},
        {u"a /* open", "4:a 569:/* open"}, // an unclosed comment is one invalid token
        {u"'open", "569:'open"},
        {u"\"open", "569:\"open"},
        {u"\"a\"\"b\"", "5:\"a\"\"b\""},
        {u"& [ ] ^ ` } \\", "569:& 569:[ 569:] 569:^ 569:` 569:} 569:\\"},
        {u"caf\u00e9 a\u00a0b", "4:caf\u00e9 4:a\u00a0b"},
        {u"( ) * + / % ? : ; ,", "518:( 519:) 524:* 531:+ 534:/ 535:% 537:? 538:: 509:; 10:,"},
    };
    // Comparing the joined dump checks kinds, texts and token boundaries at once, and a failure
    // prints the offending input.
    for (const auto& c : cases)
        EXPECT_EQ(Dump(c.Text), c.Tokens) << Utf8(c.Text);
}

TEST(DB2Scanner, WithoutSkippingBlanksAndCommentsAreTokens)
{
    // The blank is itself a token of kind 569, so two spaces follow the colon: its text and then
    // the separator Dump adds.
    EXPECT_EQ(Dump(u"a b", false), "4:a 569:  4:b");
    // With comments off, two hyphens are two minus tokens instead of the start of a line comment.
    EXPECT_EQ(Dump(u"--", false), "532:- 532:-");
}

// Skipped text still has to move the line and column counters, in a block comment that spans lines
// as well as in a line comment.
TEST(DB2Scanner, PositionsSurviveCommentsAndLineBreaks)
{
    const auto tokens = Scan(u"a /* x\r\ny */ b\n  -- c\r\nselect");
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[1].Text, u"b");
    // Positions count from 0: b follows 13 characters, carriage return and line feed each counted.
    EXPECT_EQ(tokens[1].Position, 13);
    EXPECT_EQ(tokens[1].Line, 2);
    // Columns count from 1 and restart after the break: y is 1, the comment's closing slash 4, the
    // blank 5 and b 6.
    EXPECT_EQ(tokens[1].Column, 6);
    EXPECT_EQ(tokens[2].Text, u"select");
    EXPECT_EQ(tokens[2].Line, 4);
    EXPECT_EQ(tokens[2].Column, 1);
    EXPECT_EQ(tokens[3].Text, u"EOF");
}

// A tree read by the SQL-92 parser, then put under the DB2 provider.
struct DB2Tree : ::testing::Test {
    // Members are destroyed in reverse order, so the tree goes before the context it was built
    // with, and the context before the two providers it points to.
    TtlSQL92SyntaxProvider Reader;
    TtlDB2SyntaxProvider Provider;
    TtlBaseSQLContext Context;
    std::unique_ptr<TSQLSelectStatement> Tree;

    TSQLSelectStatement& Read(std::u16string_view text)
    {
        // The reader is set again on each call because the previous call left the DB2 provider in
        // place.
        Context.SetSyntaxProvider(&Reader);
        Tree = Context.ParseSelectStatement(text);
        // The switch comes after parsing: the SQL-92 provider supplies the parser, and the DB2
        // provider then supplies the extenders the tests fill in.
        Context.SetSyntaxProvider(&Provider);
        return *Tree;
    }
    // Gives the first select block, the left one in a union. The tree must have been read before,
    // since the result is dereferenced unchecked.
    TSQLSubQuerySelectExpression& Block() { return *FirstSelectBlock(Tree.get()); }
    TDB2SubQuerySelectExpressionExtender& BlockExtender()
    {
        return RequireExtender<TDB2SubQuerySelectExpressionExtender>(Block());
    }
    template <class T>
    std::unique_ptr<T> Token(std::u16string_view text)
    {
        return TastToken::CreateWithText<T>(&Context, text);
    }
    // Keywords are written with a capital first letter unless a test asks otherwise, which is why
    // the expected texts differ in case from the input.
    std::string Write(TastNode& node, TtlKeywordFormat format = TtlKeywordFormat::akfFirstUpper)
    {
        TSQLBuilderFast fast;
        fast.SetKeywordFormat(format);
        return Utf8(NodeToSQLText(node, fast));
    }
};

// Sets, replaces and removes the clauses one after another on a single tree and compares the
// complete text after each round, so a clause that is misplaced or left behind shows up.
TEST_F(DB2Tree, TrailingClausesAreWrittenAfterTheStatementInOrder)
{
    Read(u"SELECT a FROM t");
    auto fetch = NewNode<TSQLFetchFirst>(&Context);
    // A count of exactly 1 gives the singular Row, here and in the OPTIMIZE FOR clause.
    fetch->SetRowCount(Token<TastTokenNumber>(u"1"));
    BlockExtender().SetFetchFirst(std::move(fetch));
    auto& statement = RequireExtender<TDB2SQLSelectStatementExtender>(*Tree);
    auto optimize = NewNode<TDB2SQLOptimizeForClause>(&Context);
    optimize->SetRowCount(Token<TastTokenNumber>(u"1"));
    statement.SetOptimizeFor(std::move(optimize));
    auto isolation = NewNode<TDB2SQLIsolationClause>(&Context);
    isolation->SetLevel(Token<TastTokenKeyword>(u"UR"));
    statement.SetIsolation(std::move(isolation));
    EXPECT_EQ(Write(*Tree), "Select a From t Fetch First 1 Row Only Optimize For 1 Row With UR");

    auto forUpdate = NewNode<TDB2SQLForUpdateClause>(&Context);
    forUpdate->Add(TastTokenIdentifier::CreateFromText(&Context, u"a"));
    forUpdate->Add(TastTokenIdentifier::CreateFromText(&Context, u"b"));
    // This clause is set last yet expected before OPTIMIZE FOR: the written order is fixed and
    // does not follow the order of the setter calls.
    statement.SetForClause(std::move(forUpdate));
    statement.Isolation()->SetLockMode(Token<TastTokenKeyword>(u"Exclusive"));
    // The count 01 equals one in value but is expected with the plural Rows, and its leading zero
    // is kept. The choice therefore rests on the text of the number, not on its value.
    BlockExtender().FetchFirst()->SetRowCount(Token<TastTokenNumber>(u"01"));
    statement.OptimizeFor()->SetRowCount(Token<TastTokenNumber>(u"10"));
    EXPECT_EQ(Write(*Tree), "Select a From t Fetch First 01 Rows Only For Update Of a, b Optimize For 10 Rows "
                            "With UR Use And Keep Exclusive Locks");
    EXPECT_EQ(Write(*Tree, TtlKeywordFormat::akfUpperCase),
              "SELECT a FROM t FETCH FIRST 01 ROWS ONLY FOR UPDATE OF a, b OPTIMIZE FOR 10 ROWS "
              "WITH UR USE AND KEEP EXCLUSIVE LOCKS");

    // Clones keep the clauses; the other FOR forms and count-less forms.
    std::unique_ptr<TastNode> copy = Tree->Clone(&Context);
    // Without a count the two clauses differ: FETCH FIRST falls back to the singular row, OPTIMIZE
    // FOR to the plural rows.
    BlockExtender().FetchFirst()->SetRowCount(nullptr);
    statement.SetForClause(NewNode<TDB2SQLForReadOnlyClause>(&Context));
    statement.OptimizeFor()->SetRowCount(nullptr);
    // Passing null removes a clause altogether, and its lock-mode part goes with it.
    statement.SetIsolation(nullptr);
    EXPECT_EQ(Write(*Tree, TtlKeywordFormat::akfLowerCase),
              "select a from t fetch first row only for read only optimize for rows");
    statement.SetForClause(NewNode<TDB2SQLForFetchOnlyClause>(&Context));
    statement.SetOptimizeFor(nullptr);
    EXPECT_EQ(Write(*Tree), "Select a From t Fetch First Row Only For Fetch Only");
    // The copy was taken before the last changes and still prints the old clauses, so a clone must
    // own its extender parts rather than share them with the source tree.
    EXPECT_EQ(Write(*copy), "Select a From t Fetch First 01 Rows Only For Update Of a, b Optimize For 10 Rows "
                            "With UR Use And Keep Exclusive Locks");
}

// The row limit belongs to a select block, not to the whole statement, so it is expected ahead of
// UNION and the second select stays without one.
TEST_F(DB2Tree, FetchFirstClosesItsOwnBlockInsideAUnion)
{
    Read(u"SELECT DISTINCT a FROM t WHERE a > 1 UNION SELECT b FROM u");
    auto fetch = NewNode<TSQLFetchFirst>(&Context);
    fetch->SetRowCount(Token<TastTokenNumber>(u"5"));
    BlockExtender().SetFetchFirst(std::move(fetch));
    EXPECT_EQ(Write(*Tree), "Select Distinct a From t Where a > 1 Fetch First 5 Rows Only UNION Select b From u");
}

TEST_F(DB2Tree, FromSourcesCarryTheirDB2Parts)
{
    Read(u"SELECT * FROM t x, (SELECT a FROM u) q");
    auto* from = Block().From();
    ASSERT_NE(from, nullptr);
    std::vector<TastNodeBase*> all;
    // The walk takes a plain function and a data pointer, so the lambda captures nothing and the
    // vector travels as a void pointer.
    ForEachDescendant(
        Tree.get(), [](void* data, TastNodeBase* node) { static_cast<std::vector<TastNodeBase*>*>(data)->push_back(node); },
        &all);
    TSQLFromObject* table = nullptr;
    TSQLFromQuery* query = nullptr;
    for (TastNodeBase* n : all) {
        // The null test keeps the first match. The subquery has a table source of its own, u,
        // which would otherwise replace t.
        if (table == nullptr && n->InheritsFrom(TSQLFromObject::Class))
            table = static_cast<TSQLFromObject*>(n);
        if (query == nullptr && n->InheritsFrom(TSQLFromQuery::Class))
            query = static_cast<TSQLFromQuery*>(n);
    }
    ASSERT_NE(table, nullptr);
    ASSERT_NE(query, nullptr);
    // The sampling clause is held as a bare token list, with a space node set between its two
    // keywords.
    auto sample = NewNode<TastTokenList>(&Context);
    sample->Add(Token<TastTokenKeyword>(u"Tablesample"));
    sample->Add(TastNodeSpace::CreateWithKind(&Context, 3));
    sample->Add(Token<TastTokenKeyword>(u"Bernoulli"));
    RequireExtender<TDB2SQLFromObjectExtender>(*table).SetTablesample(std::move(sample));
    RequireExtender<TDB2SQLFromQueryExtender>(*query).SetNestingKeyword(Token<TastTokenKeyword>(u"Lateral"));
    // The two parts land on opposite sides: the sampling text follows the alias x, while Lateral
    // stands before the opening parenthesis of the subquery.
    EXPECT_EQ(Write(*Tree), "Select * From t x Tablesample Bernoulli, Lateral (Select a From u) q");
}

TEST_F(DB2Tree, TableFunctionsAreWrittenInsideTable)
{
    // The function node is built by hand without a parser, so the DB2 provider has to be on the
    // context before the first node is made.
    Context.SetSyntaxProvider(&Provider);
    auto function = NewNode<TSQLFromFunction>(&Context);
    auto name = NewNode<TSQLDatabaseObject>(&Context);
    name->AddPart(u"f", false);
    function->SetName(std::move(name));
    // An empty argument list is still set, and the expected text shows its parentheses inside the
    // TABLE wrapper.
    auto args = NewNode<TSQLExpressionsList>(&Context);
    function->SetArguments(std::move(args));
    EXPECT_EQ(Write(*function), "TABLE(f())");
}

TEST(DB2Provider, ListsTextsAndTypes)
{
    TtlDB2SyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TSQLQualifiedNamesList star(&context, true), standard(&context, true), dialect(&context, true);
    provider.GetStarAggregateNames(star);
    provider.GetStandardAggregateNames(standard);
    provider.GetDialectAggregateNames(dialect);
    // Joins the names with single blanks, so one comparison covers content, order and count.
    auto names = [](TSQLQualifiedNamesList& list) {
        std::string out;
        for (int i = 0; i < list.Count(); ++i)
            out += (i ? " " : "") + Utf8(list.Items(i)->GetSQLText());
        return out;
    };
    EXPECT_EQ(names(star), "Count Count_Big");
    EXPECT_EQ(names(standard), "Avg Count Count_Big Grouping Max Min StdDev Sum Var Variance");
    EXPECT_EQ(dialect.Count(), 0);
    std::vector<std::u16string> unions;
    provider.GetUnionOperators(unions);
    // The inherited operators must come first, followed by the DB2 ones in the order they are
    // appended.
    EXPECT_EQ(unions, (std::vector<std::u16string>{u"Union", u"Union All", u"Except", u"Except All", u"Intersect",
                                                   u"Intersect All"}));
    // An empty field list must turn into a star; the next case passes its list and a qualified
    // name through unchanged.
    EXPECT_EQ(Utf8(provider.GetFieldsProbeSQL(u"", u"t")), "select * from t a where 0<>0 fetch first row only");
    EXPECT_EQ(Utf8(provider.GetFieldsProbeSQL(u"a, b", u"s.t")), "select a, b from s.t a where 0<>0 fetch first row only");
    EXPECT_EQ(Utf8(provider.WrapTableFunction(u"f(1)")), "TABLE(f(1))");
    EXPECT_FALSE(provider.IsNonCharacterType(u"VARCHAR"));
    EXPECT_FALSE(provider.IsNonCharacterType(u"Graphic"));
    // The large-object types clob and dbclob count as non-character although they hold text.
    EXPECT_TRUE(provider.IsNonCharacterType(u"clob"));
    EXPECT_TRUE(provider.IsNonCharacterType(u"dbclob"));
    EXPECT_TRUE(provider.IsSupportNullsOrdering());
    EXPECT_EQ(Utf8(provider.GetDescription()), "IBM DB2");
}

// Takes the editor through a full cycle on one tree: load from a bare block, save, load again,
// refuse bad counts, then remove everything. Later steps rely on the text left by earlier ones.
TEST_F(DB2Tree, TheEditorLoadsValidatesAndSavesModeAndFetchFirst)
{
    Read(u"SELECT a FROM t");
    TDB2QueryProperties fresh;
    fresh.Load(Block());
    EXPECT_EQ(fresh.Mode, TDB2QueryProperties::smNone);
    EXPECT_FALSE(fresh.FetchFirst);
    EXPECT_FALSE(fresh.FetchFirstTextEnabled());
    // Without a clause the count box shows 0 and is disabled, so this 0 is a display value and not
    // a row limit.
    EXPECT_EQ(Utf8(fresh.FetchFirstText), "0");

    // Saving writes the mode and a normalised count.
    fresh.Mode = TDB2QueryProperties::smDistinct;
    fresh.FetchFirst = true;
    // The leading zero is dropped on saving, so 010 comes out as 10.
    fresh.FetchFirstText = u"010";
    fresh.Save(Block());
    EXPECT_EQ(Write(*Tree), "Select Distinct a From t Fetch First 10 Rows Only");

    TDB2QueryProperties loaded;
    loaded.Load(Block());
    EXPECT_EQ(loaded.Mode, TDB2QueryProperties::smDistinct);
    EXPECT_TRUE(loaded.FetchFirst);
    EXPECT_TRUE(loaded.FetchFirstTextEnabled());
    EXPECT_EQ(Utf8(loaded.FetchFirstText), "10");

    // Only unsigned digits within 32 bits: refused counts leave the tree as it was.
    for (const char16_t* bad : {u"-1", u"+5", u"x", u"", u" 1", u"2147483648", u"1e3"}) {
        TDB2QueryProperties b;
        // Loading from the saved tree sets FetchFirst, without which the bad count would not be
        // examined.
        b.Load(Block());
        b.FetchFirstText = bad;
        EXPECT_THROW(b.Validate(), EtlSQLError) << Utf8(bad);
        // Save has to check the count by itself, for a caller that skipped Validate, and do so
        // before it touches the tree.
        EXPECT_THROW(b.Save(Block()), EtlSQLError) << Utf8(bad);
        EXPECT_EQ(Write(*Tree), "Select Distinct a From t Fetch First 10 Rows Only");
        b.FetchFirst = false;
        EXPECT_NO_THROW(b.Validate()) << "an unchecked count is not looked at";
    }
    TDB2QueryProperties max;
    max.Load(Block());
    // The largest accepted count is 2147483647, the top of a signed 32-bit integer; the refused
    // 2147483648 is one above it.
    max.FetchFirstText = u"2147483647";
    EXPECT_NO_THROW(max.Validate());

    // ALL, then Default and FETCH FIRST off remove both.
    loaded.Mode = TDB2QueryProperties::smAll;
    loaded.Save(Block());
    EXPECT_EQ(Write(*Tree), "Select All a From t Fetch First 10 Rows Only");
    loaded.Mode = TDB2QueryProperties::smNone;
    loaded.FetchFirst = false;
    loaded.Save(Block());
    EXPECT_EQ(Write(*Tree), "Select a From t");
    // Switching the option off removes the node itself; an empty clause left behind would still
    // print Fetch First Row Only.
    EXPECT_EQ(BlockExtender().FetchFirst(), nullptr);
    EXPECT_EQ(Block().SelectMode(), nullptr);

    // A clause without a count loads as 1 and saves with it.
    BlockExtender().SetFetchFirst(NewNode<TSQLFetchFirst>(&Context));
    TDB2QueryProperties countless;
    countless.Load(Block());
    EXPECT_TRUE(countless.FetchFirst);
    EXPECT_EQ(Utf8(countless.FetchFirstText), "1");
    countless.Save(Block());
    EXPECT_EQ(Write(*Tree), "Select a From t Fetch First 1 Row Only");
}

TEST_F(DB2Tree, TheEditorNeedsTheDB2Extender)
{
    // The tree stays under the SQL-92 provider, so its block has no DB2 extender and loading must
    // fail loudly instead of showing empty settings.
    Context.SetSyntaxProvider(&Reader);
    Tree = Context.ParseSelectStatement(u"SELECT a FROM t");
    TDB2QueryProperties p;
    EXPECT_ANY_THROW(p.Load(Block()));
}

// Pins the full query text, which the catalogue test cannot do because it takes its expected
// statement from ColumnsSQL. Both names contain a quote and must appear doubled in each half of
// the union.
TEST(DB2Provider, TheColumnsQueryTakesNamesAsLiteralsAndSkipsHiddenColumns)
{
    const std::string sql = Utf8(TtlDB2SyntaxProvider::ColumnsSQL(u"O'Neil", u"T'1"));
    EXPECT_EQ(sql,
              "select colno, name, '\"' || rtrim(ltrim(typeschema)) || '\".\"' || typename || '\"' as coltype, length, "
              "scale, default, nulls, keyseq, identity, generated, remarks from sysibm.syscolumns where tbcreator = "
              "'O''Neil' and tbname = 'T''1' and hidden <> 'S' and rtrim(ltrim(typeschema)) <> 'SYSIBM' union "
              "select colno, name, typename as coltype, length, scale, default, nulls, keyseq, identity, generated, "
              "remarks from sysibm.syscolumns where tbcreator = 'O''Neil' and tbname = 'T''1' and hidden <> 'S' and "
              "typeschema = 'SYSIBM' order by colno for fetch only");
}

// Whether a keyword may serve as a bare name depends on the dialect: select, End-Exec and True
// pass, while first, DAYS, Hour and desc do not. Surrounding blanks, a dot, a second word or empty
// text also rule a name out.
TEST(DB2Identifiers, OneNamePartOrAnUnreservedKeywordIsAPlainIdentifier)
{
    TtlDB2SyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    struct {
        const char16_t* Text;
        bool Plain;
    } const cases[] = {
        {u"abc", true},   {u"select", true}, {u"End-Exec", true}, {u"True", true},  {u"~abc", true},
        {u"first", false}, {u"DAYS", false},  {u"Hour", false},    {u"desc", false}, {u"~", false},
        {u"a.b", false},  {u" abc", false},  {u"", false},        {u"a b", false},  {u"1a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(context.IsPlainIdentifier(c.Text), c.Plain) << Utf8(c.Text);

    // Reading a quoted name drops the outer quotes and turns the doubled inner quote back into
    // one, so the stored text is a "b.
    auto quoted = context.TryParseIdentifier(u"\"a \"\"b\"");
    ASSERT_NE(quoted, nullptr);
    EXPECT_TRUE(quoted->Quoted());
    EXPECT_EQ(Utf8(quoted->Text()), "a \"b");
    auto keyword = context.TryParseIdentifier(u"Select");
    ASSERT_NE(keyword, nullptr);
    EXPECT_FALSE(keyword->Quoted());
    EXPECT_EQ(Utf8(keyword->Text()), "Select");
    // A reserved word gives null when bare, yet the same word in quotes is accepted below.
    EXPECT_EQ(context.TryParseIdentifier(u"first"), nullptr);
    auto reserved = context.TryParseIdentifier(u"\"first\"");
    ASSERT_NE(reserved, nullptr);
    EXPECT_EQ(Utf8(reserved->Text()), "first");
}

} // namespace
} // namespace orvex
