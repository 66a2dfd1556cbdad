// The PostgreSQL provider, its extenders and node writers, the settings that steer its grammar
// and deep texts.
#include "platform/base/Utf.h"
#include "querybuilder/dialects/tests/DeepTexts.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/dialects/Dialects.h"
#include "querybuilder/dialects/TreeDump.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/dialects/common/GeneratedParser.h"
#include "querybuilder/dialects/postgresql/PostgreSQLNodes.h"
#include "querybuilder/dialects/postgresql/PostgreSQLQueryProperties.h"
#include "querybuilder/dialects/postgresql/PostgreSQLSyntaxProvider.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <gtest/gtest.h>

namespace orvex::postgresql_tests {
namespace {

// Feeds short statements to the PostgreSQL provider, its parser and the query-properties editor,
// and compares the text written back, the tree dumps or the error messages with fixed strings.
// Most tests give a context a provider, parse through the context and render the tree with Fast.
// The parsing tests near the end call ParseText with a request instead, and compare the live
// counts of the way-point and list caches before and after, so a path that is not returned shows
// up even when the parse fails. In each test the provider is declared before the context that
// points to it and so outlives it.
std::string Utf8(std::u16string_view text)
{
    return Utf16ToUtf8(text);
}

// Each call makes its own builder, so two results can be compared without anything carried over
// from an earlier text. The output is one line with capitalised keywords, as in "Select a From x".
std::string Fast(TastNode& node)
{
    TSQLBuilderFast fast;
    return Utf8(NodeToSQLText(node, fast));
}

TEST(PostgreSQLProvider, AnswersItsDefaultsListsAndTypes)
{
    TtlPGSQLSyntaxProvider provider;
    EXPECT_EQ(provider.GetIdentCaseSens(), TtlIdentCaseSensitivity::icsSensitiveLowerCase);
    EXPECT_FALSE(provider.DenyIntoClause());
    EXPECT_EQ(Utf8(provider.GetDescription()), "PostgreSQL");
    EXPECT_TRUE(provider.IsSupportNullsOrdering());
    // One setting under both names: the select-list model reads IsConditionSelectable.
    EXPECT_TRUE(provider.IsConditionSelectable());
    EXPECT_TRUE(provider.IsSupportConditionsAsValues());
    EXPECT_FALSE(TtlSQL92SyntaxProvider().IsConditionSelectable());
    EXPECT_FALSE(TtlSQL92SyntaxProvider().IsSupportConditionsAsValues());
    EXPECT_TRUE(provider.IsAsRequiredForExpressionAlias());
    std::vector<std::u16string> operators;
    provider.GetComparisonOperators(operators);
    // Comparing whole vectors checks the order as well as the members. The fifteen entries are the
    // 15u that the Assign and parser tests below count, so a change to the list has to be made
    // there too.
    EXPECT_EQ(operators, (std::vector<std::u16string>{u"=", u">", u"<", u">=", u"<=", u"<>", u"!=", u"~~", u"~~*",
                                                      u"!~~", u"!~~*", u"~", u"~*", u"!~", u"!~*"}));
    // 0<>0 holds for no row, so the probe query yields the column descriptions of t without any
    // data.
    EXPECT_EQ(Utf8(provider.GetFieldsProbeSQL(u"", u"t")), "select * from t a where 0<>0 limit 1");

    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TSQLQualifiedNamesList names(&context, true);
    provider.GetStandardAggregateNames(names);
    ASSERT_EQ(names.Count(), 12);
    EXPECT_EQ(Utf8(names.Items(0)->GetPartsText()), "Avg");
    EXPECT_EQ(Utf8(names.Items(11)->GetPartsText()), "Variance");
    // The list still holds the twelve names from the call above. A count of one afterwards shows
    // that the getter replaces the contents instead of appending to them.
    provider.GetStarAggregateNames(names);
    ASSERT_EQ(names.Count(), 1);
    EXPECT_EQ(Utf8(names.Items(0)->GetPartsText()), "Count");

    // The answer ignores case and does not follow the server's own grouping of types: bit varying
    // counts as a character type here, while text and bpchar do not.
    struct {
        const char16_t* Type;
        bool NonCharacter;
    } const types[] = {{u"VARCHAR", false}, {u"Character Varying", false}, {u"bit varying", false},
                       {u"text", true},     {u"int4", true},               {u"bpchar", true}};
    for (const auto& t : types)
        EXPECT_EQ(provider.IsNonCharacterType(t.Type), t.NonCharacter) << Utf8(t.Type);
}

TEST(PostgreSQLProvider, AssignCopiesTheOperatorsOnlyFromItsOwnKind)
{
    TtlPGSQLSyntaxProvider source;
    // One operator instead of the fifteen defaults, so an Assign that copied nothing would be
    // noticed.
    source.ComparisonOperators = {u"="};
    source.SetDenyIntoClause(true);
    TtlPGSQLSyntaxProvider target;
    target.Assign(source);
    EXPECT_EQ(target.ComparisonOperators, source.ComparisonOperators);
    EXPECT_TRUE(target.DenyIntoClause());

    TtlSQL92SyntaxProvider other;
    other.SetDenyIntoClause(true);
    TtlPGSQLSyntaxProvider fromOther;
    // Across kinds the common settings still travel: the case rule changes from the PostgreSQL
    // lower-case default to the SQL-92 one, and the INTO ban arrives. The operator list keeps its
    // fifteen defaults.
    fromOther.Assign(other);
    EXPECT_EQ(fromOther.ComparisonOperators.size(), 15u);
    EXPECT_TRUE(fromOther.DenyIntoClause());
    EXPECT_EQ(fromOther.GetIdentCaseSens(), TtlIdentCaseSensitivity::icsNonSensitive);
}

TEST(PostgreSQLProvider, EachNewParserGetsTheOperatorsOfThatMoment)
{
    TtlPGSQLSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    std::unique_ptr<TtlBaseScanner> scanner = provider.CreateScanner();
    // The parser takes its own copy of the operator list when it is created, so clearing the
    // provider's list on the next line leaves this parser with fifteen entries, and a parser made
    // afterwards starts with none.
    std::unique_ptr<TtlBaseParser> earlier = provider.CreateParser(scanner.get(), &context);
    provider.ComparisonOperators.clear();
    std::unique_ptr<TtlBaseParser> later = provider.CreateParser(scanner.get(), &context);
    EXPECT_EQ(dynamic_cast<TqbGeneratedParser&>(*earlier).ComparisonOperators.size(), 15u);
    EXPECT_TRUE(dynamic_cast<TqbGeneratedParser&>(*later).ComparisonOperators.empty());

    // Without the list ">= 5" in a criteria cell is the prefix operator over 5.
    std::unique_ptr<TastNode> prefix = context.ParseSearchCondition(u">= 5", false, false);
    ASSERT_NE(prefix, nullptr);
    // The dump prints the operand before the operator, although the text has them the other way
    // round.
    EXPECT_EQ(DumpTree(prefix.get()),
              "(TSQLExpressionOperatorPrefix (TSQLExpressionConstant (TastTokenNumber \"5\")) (TSQLOperator \">=\"))");
}

TEST(PostgreSQLProvider, DenyIntoClauseRefusesSelectInto)
{
    TtlPGSQLSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    // The same text is accepted first, so the refusal below can come only from the changed
    // setting.
    EXPECT_NE(context.ParseSelectStatement(u"SELECT a INTO TEMP TABLE s.t FROM x"), nullptr);
    // The context holds a pointer to the provider, so the change acts on the next parse without
    // setting the provider again.
    provider.SetDenyIntoClause(true);
    try {
        context.ParseSelectStatement(u"SELECT a INTO TEMP TABLE s.t FROM x");
        ADD_FAILURE() << "accepted";
    } catch (const EtlSQLError& e) {
        EXPECT_NE(std::string(e.what()).find("INTO"), std::string::npos) << e.what();
    }
}

TEST(PostgreSQLNodes, WritersAndClonesKeepTheDialectClauses)
{
    TtlPGSQLSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);

    auto op = NewNode<TPGSQLOperator>(&context);
    op->SetText(u"+");
    op->SetSchema(TastTokenIdentifier::CreateWith(&context, false, u"pg_catalog"));
    EXPECT_EQ(Fast(*op), "Operator(pg_catalog.+)");
    auto bare = NewNode<TPGSQLOperator>(&context);
    bare->SetText(u"+");
    // Without a schema the node still writes the Operator(...) form and does not fall back to a
    // bare +.
    EXPECT_EQ(Fast(*bare), "Operator(+)");

    // The text has OFFSET but no LIMIT. The limit node added afterwards must still come out before
    // the offset, which shows that the writer fixes the order of clauses, not the order in which
    // they were attached. TEMP comes back in its long form, Temporary Table.
    std::unique_ptr<TastNode> statement =
        context.ParseSelectStatement(u"SELECT a INTO TEMP s.t FROM x ORDER BY a OFFSET 5");
    ASSERT_NE(statement, nullptr);
    auto& extender = RequireExtender<TPgSQLSubSelectStatementExtender>(*statement);
    auto limit = NewNode<TSQLLimit>(&context);
    limit->LimitCount = 10;
    extender.SetLimit(std::move(limit));
    const std::string text = "Select a Into Temporary Table s.t From x Order By a Limit 10 Offset 5";
    EXPECT_EQ(Fast(*statement), text);
    // The INTO, LIMIT and OFFSET parts hang on the extender, so a clone that copied the plain tree
    // alone would lose them. The dump is compared as well as the text, to catch a difference in
    // structure that writes the same.
    std::unique_ptr<TastNode> clone = statement->Clone(&context);
    EXPECT_EQ(Fast(*clone), text);
    EXPECT_EQ(DumpTree(clone.get()), DumpTree(statement.get()));

    // Made under another provider the same tree has no place for them.
    TtlSQL92SyntaxProvider other;
    TtlBaseSQLContext otherContext;
    otherContext.SetSyntaxProvider(&other);
    std::unique_ptr<TastNode> plain = otherContext.ParseSelectStatement(u"SELECT a FROM x");
    // RequireExtender throws when the extender is absent instead of handing back something empty,
    // and the check after it shows that the failed request left the tree as it was.
    EXPECT_THROW(RequireExtender<TPgSQLSubSelectStatementExtender>(*plain), Exception);
    EXPECT_EQ(Fast(*plain), "Select a From x");
}

// The members are destroyed in reverse order: the tree goes first, then the context, then the
// provider the context points to. Keep the declarations in this order.
struct EditedQuery {
    TtlPGSQLSyntaxProvider Provider;
    TtlBaseSQLContext Context;
    std::unique_ptr<TastNode> Tree;
    explicit EditedQuery(std::u16string_view text)
    {
        Context.SetSyntaxProvider(&Provider);
        Tree = Context.ParseSelectStatement(text);
    }
    TSQLSubSelectStatement& Statement() { return static_cast<TSQLSubSelectStatement&>(*Tree); }
    // Takes the first item of the statement and casts it without a check, which holds for a single
    // plain select such as those used below. Another kind of first item would need a different
    // accessor.
    TSQLSubQuerySelectExpression& Block() { return static_cast<TSQLSubQuerySelectExpression&>(*Statement().Items(0)); }
    std::string Text() { return Fast(*Tree); }
    // Returns the message of a refused save, or an empty string when the save went through, in
    // which case the query has been changed.
    std::string Error(const TPgSQLQueryProperties& editor)
    {
        try {
            editor.Save(Statement(), Block());
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

TEST(PostgreSQLQueryProperties, LoadsAndSavesModeLimitOffsetAndTemporaryInto)
{
    EditedQuery q(u"SELECT DISTINCT a INTO TEMPORARY TABLE s.\"T\" FROM x ORDER BY a LIMIT 10");
    TPgSQLQueryProperties editor;
    // Set before Load to find out whether loading a query without OFFSET overwrites the edit's
    // text.
    editor.OffsetText = u"7";
    editor.Load(q.Statement(), q.Block());
    EXPECT_EQ(editor.SelectMode, TPgSQLQueryProperties::TSelectMode::Distinct);
    EXPECT_TRUE(editor.Limit);
    EXPECT_TRUE(editor.LimitEditEnabled());
    EXPECT_EQ(Utf8(editor.LimitText), "10");
    EXPECT_FALSE(editor.Offset);
    EXPECT_FALSE(editor.OffsetEditEnabled());
    EXPECT_EQ(Utf8(editor.OffsetText), "7") << "an unticked box keeps its edit's text";
    EXPECT_TRUE(editor.IntoShown);
    EXPECT_TRUE(editor.Into);
    EXPECT_TRUE(editor.Temporary);
    EXPECT_EQ(Utf8(editor.IntoText), "s.\"T\"");

    // Saving what was loaded gives the same text back.
    const std::string before = q.Text();
    editor.Save(q.Statement(), q.Block());
    EXPECT_EQ(q.Text(), before);

    // The switch from DISTINCT to ALL, the dropped limit, the new offset and the renamed, no
    // longer temporary target all go through one Save. OFFSET is added although the query had
    // none.
    editor.SelectMode = TPgSQLQueryProperties::TSelectMode::All;
    editor.Limit = false;
    editor.Offset = true;
    editor.OffsetText = u"5";
    editor.Temporary = false;
    editor.IntoText = u"u";
    editor.Save(q.Statement(), q.Block());
    EXPECT_EQ(q.Text(), "Select All a Into Table u From x Order By a Offset 5");

    editor.SelectMode = TPgSQLQueryProperties::TSelectMode::None;
    editor.Into = false;
    editor.Limit = true;
    // Zero is a real limit and is written as Limit 0, not treated as absent. Offset 5 stays
    // because the editor still has that box ticked from the save before.
    editor.LimitText = u"0";
    editor.Save(q.Statement(), q.Block());
    EXPECT_EQ(q.Text(), "Select a From x Order By a Limit 0 Offset 5");
}

TEST(PostgreSQLQueryProperties, RefusedInputNamesTheFaultAndChangesNothing)
{
    EditedQuery q(u"SELECT a INTO TABLE t FROM x LIMIT 3 OFFSET 1");
    const std::string before = q.Text();
    TPgSQLQueryProperties editor;
    editor.Load(q.Statement(), q.Block());
    struct Case {
        bool TheLimit;
        const char16_t* Text;
        const char* Error;
    };
    // The edits take digits alone, so even +1 is refused. The largest value is that of a signed
    // 32-bit integer, 2147483647, and the last case is one above it.
    for (const Case& c : {Case{false, u"5x", "'5x' is not a valid integer value"},
                          Case{true, u"-1", "'-1' is not a valid integer value"},
                          Case{true, u"+1", "'+1' is not a valid integer value"},
                          Case{true, u"", "'' is not a valid integer value"},
                          Case{false, u"2147483648", "'2147483648' is not a valid integer value"}}) {
        // Each case starts from a copy of the loaded editor and spoils a single field, so the
        // expected message can come only from that field.
        TPgSQLQueryProperties bad = editor;
        (c.TheLimit ? bad.LimitText : bad.OffsetText) = c.Text;
        EXPECT_EQ(q.Error(bad), c.Error);
        EXPECT_EQ(q.Text(), before);
    }
    TPgSQLQueryProperties bad = editor;
    bad.IntoText = u"";
    EXPECT_EQ(q.Error(bad), "INTO TABLE: Invalid object name");
    EXPECT_EQ(q.Text(), before);
    // A text that is no plain name is read inside quotes, as the context reads names.
    bad.IntoText = u"a b";
    bad.Save(q.Statement(), q.Block());
    EXPECT_EQ(q.Text(), "Select a Into Table \"a b\" From x Limit 3 Offset 1");
    // Copied from the loaded editor, whose IntoText is still t. This save therefore also undoes
    // the name "a b" written just before.
    TPgSQLQueryProperties unticked = editor;
    unticked.Limit = false;
    unticked.LimitText = u"junk"; // an unticked box is not read
    unticked.Save(q.Statement(), q.Block());
    EXPECT_EQ(q.Text(), "Select a Into Table t From x Offset 1");
    (void)before;
}

TEST(PostgreSQLQueryProperties, DeniedIntoIsHiddenAndSavingRemovesIt)
{
    EditedQuery q(u"SELECT a INTO TEMP t FROM x");
    // The ban is set after parsing, because with it in force the parser would refuse the INTO text
    // in the first place.
    q.Provider.SetDenyIntoClause(true);
    TPgSQLQueryProperties editor;
    editor.Load(q.Statement(), q.Block());
    EXPECT_FALSE(editor.IntoShown);
    EXPECT_FALSE(editor.Into);
    editor.IntoText = u""; // not read while hidden
    editor.Save(q.Statement(), q.Block());
    EXPECT_EQ(q.Text(), "Select a From x");
}

using test::Repeated;

// Nested(2) gives x = ((1)).
std::u16string Nested(int depth)
{
    return u"x = " + Repeated(u"(", depth) + u"1" + Repeated(u")", depth);
}

// NestedQueries(1) gives x in (select a::int from t where a in (1)). The :: cast ties the text to
// this dialect, and each level adds 33 characters before the innermost list.
std::u16string NestedQueries(int depth)
{
    return u"x in " + Repeated(u"(select a::int from t where a in ", depth) + u"(1)" + Repeated(u")", depth);
}

TEST(PostgreSQLParsing, DeepTextsParseOrFailAndThePoolsStayWhole)
{
    // The counts are compared with their starting values, not with zero, since the caches are
    // reached through global functions and may already hold entries.
    const long long wayPoints = WayPointsCache().LiveCount();
    const long long lists = WayPointListsCache().LiveCount();
    TqbParseRequest request;
    request.Dialect = "postgresql";
    request.Entry = TtlParseEntry::SearchCondition;
    // A bracket here may open a group or a row such as (a, b), and which one it is shows only
    // further in, so this text strains the choice between alternatives a thousand times over.
    const std::u16string overlaps = Repeated(u"(", 1000) + u"(a, b) overlaps (c, d)" + Repeated(u")", 1000);
    for (const std::u16string& text : {Nested(10), Nested(1000), NestedQueries(1000), overlaps}) {
        const TqbParseResult r = ParseText(request, text);
        EXPECT_TRUE(r.Ok) << text.size() << ": " << r.Error;
    }
    for (const std::u16string& text : {Nested(10000), NestedQueries(10000)}) {
        const TqbParseResult deep = ParseText(request, text);
        ASSERT_FALSE(deep.Ok);
        EXPECT_NE(deep.Error.find("nested too deeply"), std::string::npos) << deep.Error;
        // Shows that the parser went well into the text before giving up. For Nested, column 1000
        // lies nearly a thousand levels deep; for NestedQueries, at 33 characters a level, only
        // about thirty.
        EXPECT_GT(deep.ErrorColumn, 1000);
    }

    request.Entry = TtlParseEntry::SelectStatement;
    // These texts fail in different ways: a bracket left open, a number too large, two strings
    // side by side on one line, rows of the wrong size. The counts below then cover parses
    // abandoned at several points.
    for (const char16_t* bad : {u"select * from t where a = (1", u"select a from t limit 99999999999",
                                u"select $ 99999999999", u"select 'a' 'b'", u"select (a, b) overlaps c",
                                u"select (a, b, c) overlaps (d, e)"})
        EXPECT_FALSE(ParseText(request, bad).Ok) << Utf8(bad);
    EXPECT_EQ(WayPointsCache().LiveCount(), wayPoints) << "every way point back in its pool";
    EXPECT_EQ(WayPointListsCache().LiveCount(), lists) << "every list back in its pool";
}

int PeakLivePaths(std::u16string_view text)
{
    return test::PeakLivePaths<TtlPGSQLSyntaxProvider>(text);
}

TEST(PostgreSQLParsing, LivePathsDoNotGrowWithNesting)
{
    // Both generators must keep the same signature, since the loop variable takes its type from
    // the braced list.
    for (auto text : {Nested, NestedQueries}) {
        const int peak = PeakLivePaths(text(10));
        // A peak of zero would make the equalities below hold without measuring anything. Equal
        // peaks at depths 10, 100 and 1000 mean that brackets do not multiply the alternatives
        // being followed.
        EXPECT_GT(peak, 0);
        EXPECT_EQ(PeakLivePaths(text(100)), peak);
        EXPECT_EQ(PeakLivePaths(text(1000)), peak);
    }
}

} // namespace
} // namespace orvex::postgresql_tests
