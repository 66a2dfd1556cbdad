// The PostgreSQL provider, its extenders and node writers, the settings that steer its grammar
// and deep texts.
#include "platform/base/Utf.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/dialects/Dialects.h"
#include "querybuilder/dialects/TreeDump.h"
#include "querybuilder/core/SQLContext.h"
#include "querybuilder/dialects/common/GeneratedParser.h"
#include "querybuilder/dialects/postgresql/PostgreSQLNodes.h"
#include "querybuilder/dialects/postgresql/PostgreSQLSyntaxProvider.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

std::string Utf8(std::u16string_view text)
{
    return Utf16ToUtf8(text);
}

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
    EXPECT_TRUE(provider.IsAsRequiredForExpressionAlias());
    std::vector<std::u16string> operators;
    provider.GetComparisonOperators(operators);
    EXPECT_EQ(operators, (std::vector<std::u16string>{u"=", u">", u"<", u">=", u"<=", u"<>", u"!=", u"~~", u"~~*",
                                                      u"!~~", u"!~~*", u"~", u"~*", u"!~", u"!~*"}));
    EXPECT_EQ(Utf8(provider.GetFieldsProbeSQL(u"", u"t")), "select * from t a where 0<>0 limit 1");

    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TSQLQualifiedNamesList names(&context, true);
    provider.GetStandardAggregateNames(names);
    ASSERT_EQ(names.Count(), 12);
    EXPECT_EQ(Utf8(names.Items(0)->GetPartsText()), "Avg");
    EXPECT_EQ(Utf8(names.Items(11)->GetPartsText()), "Variance");
    provider.GetStarAggregateNames(names);
    ASSERT_EQ(names.Count(), 1);
    EXPECT_EQ(Utf8(names.Items(0)->GetPartsText()), "Count");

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
    source.ComparisonOperators = {u"="};
    source.SetDenyIntoClause(true);
    TtlPGSQLSyntaxProvider target;
    target.Assign(source);
    EXPECT_EQ(target.ComparisonOperators, source.ComparisonOperators);
    EXPECT_TRUE(target.DenyIntoClause());

    TtlSQL92SyntaxProvider other;
    other.SetDenyIntoClause(true);
    TtlPGSQLSyntaxProvider fromOther;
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
    std::unique_ptr<TtlBaseParser> earlier = provider.CreateParser(scanner.get(), &context);
    provider.ComparisonOperators.clear();
    std::unique_ptr<TtlBaseParser> later = provider.CreateParser(scanner.get(), &context);
    EXPECT_EQ(dynamic_cast<TqbGeneratedParser&>(*earlier).ComparisonOperators.size(), 15u);
    EXPECT_TRUE(dynamic_cast<TqbGeneratedParser&>(*later).ComparisonOperators.empty());

    // Without the list ">= 5" in a criteria cell is the prefix operator over 5.
    std::unique_ptr<TastNode> prefix = context.ParseSearchCondition(u">= 5", false, false);
    ASSERT_NE(prefix, nullptr);
    EXPECT_EQ(DumpTree(prefix.get()),
              "(TSQLExpressionOperatorPrefix (TSQLExpressionConstant (TastTokenNumber \"5\")) (TSQLOperator \">=\"))");
}

TEST(PostgreSQLProvider, DenyIntoClauseRefusesSelectInto)
{
    TtlPGSQLSyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    EXPECT_NE(context.ParseSelectStatement(u"SELECT a INTO TEMP TABLE s.t FROM x"), nullptr);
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
    EXPECT_EQ(Fast(*bare), "Operator(+)");

    std::unique_ptr<TastNode> statement =
        context.ParseSelectStatement(u"SELECT a INTO TEMP s.t FROM x ORDER BY a OFFSET 5");
    ASSERT_NE(statement, nullptr);
    auto& extender = RequireExtender<TPgSQLSubSelectStatementExtender>(*statement);
    auto limit = NewNode<TSQLLimit>(&context);
    limit->LimitCount = 10;
    extender.SetLimit(std::move(limit));
    const std::string text = "Select a Into Temporary Table s.t From x Order By a Limit 10 Offset 5";
    EXPECT_EQ(Fast(*statement), text);
    std::unique_ptr<TastNode> clone = statement->Clone(&context);
    EXPECT_EQ(Fast(*clone), text);
    EXPECT_EQ(DumpTree(clone.get()), DumpTree(statement.get()));

    // Made under another provider the same tree has no place for them.
    TtlSQL92SyntaxProvider other;
    TtlBaseSQLContext otherContext;
    otherContext.SetSyntaxProvider(&other);
    std::unique_ptr<TastNode> plain = otherContext.ParseSelectStatement(u"SELECT a FROM x");
    EXPECT_THROW(RequireExtender<TPgSQLSubSelectStatementExtender>(*plain), Exception);
    EXPECT_EQ(Fast(*plain), "Select a From x");
}

std::u16string Nested(int depth)
{
    return u"x = " + std::u16string(static_cast<std::size_t>(depth), u'(') + u"1" +
           std::u16string(static_cast<std::size_t>(depth), u')');
}

TEST(PostgreSQLParsing, DeepTextsParseOrFailAndThePoolsStayWhole)
{
    const long long wayPoints = WayPointsCache().LiveCount();
    const long long lists = WayPointListsCache().LiveCount();
    TqbParseRequest request;
    request.Dialect = "postgresql";
    request.Entry = TtlParseEntry::SearchCondition;
    for (int depth : {5, 10}) {
        const TqbParseResult r = ParseText(request, Nested(depth));
        EXPECT_TRUE(r.Ok) << depth << ": " << r.Error;
    }
    const TqbParseResult deep = ParseText(request, Nested(10000));
    ASSERT_FALSE(deep.Ok);
    EXPECT_NE(deep.Error.find("nested too deeply"), std::string::npos) << deep.Error;
    EXPECT_EQ(deep.ErrorToken, "(");

    request.Entry = TtlParseEntry::SelectStatement;
    for (const char16_t* bad : {u"select * from t where a = (1", u"select a from t limit 99999999999",
                                u"select $ 99999999999", u"select 'a' 'b'"})
        EXPECT_FALSE(ParseText(request, bad).Ok) << Utf8(bad);
    EXPECT_EQ(WayPointsCache().LiveCount(), wayPoints) << "every way point back in its pool";
    EXPECT_EQ(WayPointListsCache().LiveCount(), lists) << "every list back in its pool";
}

} // namespace
} // namespace orvex
