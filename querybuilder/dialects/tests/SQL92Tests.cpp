// The SQL-92 provider, deep texts, the pools after failures, custom aggregates of the
// metadata container and the number conversion of the builders.
#include "platform/base/Utf.h"
#include "querybuilder/dialects/tests/DeepTexts.h"
#include "querybuilder/core/Expressions.h"
#include "querybuilder/core/metadata/Metadata.h"
#include "querybuilder/dialects/Dialects.h"
#include "querybuilder/dialects/TreeDump.h"
#include "querybuilder/dialects/sql92/SQL92Parser.h"
#include "querybuilder/dialects/sql92/SQL92SyntaxProvider.h"

#include <gtest/gtest.h>

namespace orvex::sql92_tests {
namespace {

// Checks the SQL-92 provider's answers and its Assign, then the parser on deep, broken and
// custom-aggregate texts, and finally how a number token is converted. Provider tests call it
// directly; parsing tests go either through ParseText with a request or through a context that has
// been given a provider, and for custom aggregates a metadata container as well. Deep and broken
// texts are bracketed by live counts of the way-point and list caches, which must end where they
// began.
std::string Utf8(std::u16string_view text)
{
    return Utf16ToUtf8(text);
}

TEST(SQL92Provider, AnswersItsDefaultsListsAndTypes)
{
    TtlSQL92SyntaxProvider provider;
    EXPECT_EQ(provider.GetIdentCaseSens(), TtlIdentCaseSensitivity::icsNonSensitive);
    EXPECT_FALSE(provider.UseInformationSchema);
    EXPECT_EQ(Utf8(provider.GetDescription()), "ANSI SQL92");
    EXPECT_TRUE(provider.IsSupportDatabases());
    EXPECT_TRUE(provider.IsSupportSchemas());

    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TSQLQualifiedNamesList builtins(&context, true);
    // A name that does not belong there. The count of sixteen and Position in first place show
    // that the getter empties the list before filling it.
    builtins.AddBuiltin(u"Stale");
    provider.GetBuiltinFunctionNames(builtins);
    ASSERT_EQ(builtins.Count(), 16);
    EXPECT_EQ(Utf8(builtins.Items(0)->GetPartsText()), "Position");
    EXPECT_EQ(Utf8(builtins.Items(6)->GetPartsText()), "SubString");
    EXPECT_EQ(Utf8(builtins.Items(15)->GetPartsText()), "Coalesce");
    // The first part of each entry has to be a built-in token, not an ordinary identifier, which
    // the text comparison above cannot tell apart.
    for (int i = 0; i < builtins.Count(); ++i)
        EXPECT_TRUE(builtins.Items(i)->Part(0)->InheritsFrom(TastTokenBuiltin::Class)) << i;

    // Seeded with a foreign entry for the same reason as the name list above: the result must hold
    // the four operators alone.
    std::vector<std::u16string> unions = {u"Minus"};
    provider.GetUnionOperators(unions);
    EXPECT_EQ(unions, (std::vector<std::u16string>{u"Union", u"Union All", u"Except", u"Intersect"}));

    // Whole names are matched without regard to case. varchar2 is non-character although it begins
    // with varchar, and varbinary is on the character side.
    struct {
        const char16_t* Type;
        bool NonCharacter;
    } const types[] = {{u"VARCHAR", false}, {u"national character", false}, {u"Character Varying", false},
                       {u"varbinary", false}, {u"integer", true}, {u"text", true}, {u"varchar2", true}};
    for (const auto& t : types)
        EXPECT_EQ(provider.IsNonCharacterType(t.Type), t.NonCharacter) << Utf8(t.Type);
}

// A provider of another dialect, as far as Assign looks at it.
class OtherProvider : public TtlBaseSyntaxProvider {
public:
    // Null is enough, because the test asks this provider for settings and never for a scanner or
    // a parser.
    TtlScannerClass GetScannerClass() const override { return nullptr; }
    TtlParserClass GetParserClass() const override { return nullptr; }
};

TEST(SQL92Provider, AssignCopiesItsOwnSettingsOnlyFromItsOwnKind)
{
    TtlSQL92SyntaxProvider source;
    // The case rule and UseInformationSchema are moved away from the defaults checked in the first
    // test, so an Assign that did nothing would fail.
    source.SetIdentCaseSens(TtlIdentCaseSensitivity::icsSensitiveLowerCase);
    source.UseInformationSchema = true;
    source.SetDenyIntoClause(true);
    TtlSQL92SyntaxProvider target;
    target.Assign(source);
    EXPECT_EQ(target.GetIdentCaseSens(), TtlIdentCaseSensitivity::icsSensitiveLowerCase);
    EXPECT_TRUE(target.UseInformationSchema);
    EXPECT_TRUE(target.DenyIntoClause());

    OtherProvider other;
    other.SetIdentCaseSens(TtlIdentCaseSensitivity::icsSensitiveUpperCase);
    other.SetDenyIntoClause(true);
    TtlSQL92SyntaxProvider fromOther;
    // A provider of another kind passes on the case rule and the INTO ban, while
    // UseInformationSchema keeps its default of false.
    fromOther.Assign(other);
    EXPECT_EQ(fromOther.GetIdentCaseSens(), TtlIdentCaseSensitivity::icsSensitiveUpperCase);
    EXPECT_TRUE(fromOther.DenyIntoClause());
    EXPECT_FALSE(fromOther.UseInformationSchema);
}

// Nested(2) gives x = ((1)), with the first bracket in the fifth column.
std::u16string Nested(int depth)
{
    return u"x = " + std::u16string(static_cast<std::size_t>(depth), u'(') + u"1" +
           std::u16string(static_cast<std::size_t>(depth), u')');
}

TEST(SQL92Parsing, DeepTextsParseOrFailAtTheTokenWhereTheLimitWasPassed)
{
    const long long wayPoints = WayPointsCache().LiveCount();
    const long long lists = WayPointListsCache().LiveCount();
    TqbParseRequest request;
    request.Entry = TtlParseEntry::SearchCondition;
    for (int depth : {10, 100, 1000}) {
        const TqbParseResult r = ParseText(request, Nested(depth));
        EXPECT_TRUE(r.Ok) << depth << ": " << r.Error;
    }
    const TqbParseResult deep = ParseText(request, Nested(10000));
    ASSERT_FALSE(deep.Ok);
    EXPECT_NE(deep.Error.find("nested too deeply"), std::string::npos) << deep.Error;
    EXPECT_EQ(deep.ErrorToken, "(");
    EXPECT_GT(deep.ErrorColumn, 1000);
    // Counted from one, the 10000 opening brackets fill columns 5 to 10004 and the 1 stands at
    // 10005. The bounds thus place the error on a bracket past the first thousand columns, before
    // the innermost value is reached.
    EXPECT_LT(deep.ErrorColumn, 10005);

    request.Entry = TtlParseEntry::SelectStatement;
    // The first two texts end with a bracket still open, so the parser is stopped while in the
    // middle of a nested construct. The counts below show that it gives everything back even then.
    for (const char16_t* bad : {u"select * from t where a = (1", u"select a from (select b from u", u"select x'0A'"})
        EXPECT_FALSE(ParseText(request, bad).Ok) << Utf8(bad);
    EXPECT_EQ(WayPointsCache().LiveCount(), wayPoints) << "every way point back in its pool";
    EXPECT_EQ(WayPointListsCache().LiveCount(), lists) << "every list back in its pool";
}

int PeakLivePaths(std::u16string_view text)
{
    return test::PeakLivePaths<TtlSQL92SyntaxProvider>(text);
}

TEST(SQL92Parsing, LivePathsDoNotGrowWithNesting)
{
    const int peak = PeakLivePaths(Nested(10));
    // Rules out a peak of zero, with which the two equalities below would prove nothing.
    EXPECT_GT(peak, 0);
    EXPECT_EQ(PeakLivePaths(Nested(100)), peak);
    EXPECT_EQ(PeakLivePaths(Nested(1000)), peak);
}

TEST(SQL92Parsing, CustomAggregatesOfTheContainerKeepTheirMode)
{
    TtlSQL92SyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    TtlMetadataContainer container(nullptr, &context);
    context.SetMetadataContainer(&container);
    std::unique_ptr<TSQLQualifiedName> name = context.ParseQualifiedName(u"MyAgg");
    container.CustomAggregateFunctions().Add(*name);

    // Found in the container without regard to case, myagg becomes an aggregate node and is
    // written with the container's spelling, MyAgg.
    std::unique_ptr<TastNode> aggregate = context.ParseExpression(u"myagg(DISTINCT x)");
    ASSERT_TRUE(aggregate->InheritsFrom(TSQLExpressionAggregate::Class)) << DumpTree(aggregate.get());
    TSQLBuilderFast fast;
    EXPECT_EQ(Utf8(NodeToSQLText(*aggregate, fast)), "MyAgg(Distinct x)");

    // A name the container does not know gives a plain function node, which still keeps DISTINCT
    // and the spelling as typed.
    std::unique_ptr<TastNode> function = context.ParseExpression(u"other(DISTINCT x)");
    ASSERT_TRUE(function->InheritsFrom(TSQLExpressionFunction::Class));
    EXPECT_EQ(Utf8(NodeToSQLText(*function, fast)), "other(Distinct x)");
    // The container is declared after the context and is destroyed before it, so the context has
    // to let go of the pointer first.
    context.SetMetadataContainer(nullptr);
}

// Lives in this file's unnamed namespace, so no provider can attach it to a node and
// RequireExtender has to fail for it on any tree.
class ProbeExtender : public TastExtender {
    AST_CLASS_DECL()
public:
    using TastExtender::TastExtender;
};
AST_CLASS_DEF(ProbeExtender, TastExtender);

TEST(SQL92Parsing, ANodeWithoutItsDialectsExtenderIsAnErrorNamingItsClass)
{
    TtlSQL92SyntaxProvider provider;
    TtlBaseSQLContext context;
    context.SetSyntaxProvider(&provider);
    std::unique_ptr<TastNode> node = context.ParseExpression(u"f(x)");
    try {
        RequireExtender<ProbeExtender>(*node);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "The TSQLExpressionFunction node has no ProbeExtender extender: it was made "
                                         "under another syntax provider");
    }
}

// The using-declaration makes TokenNumber callable from outside the parser class. It is called
// through the class name, so no parser object or scanner is needed.
class NumberProbe : public SQL92Parser {
public:
    using SQL92Parser::TokenNumber;
};

TEST(SQL92Parsing, NumbersOutOfRangeNameTheirToken)
{
    TtlToken token;
    token.Text = u"123";
    token.Line = 2;
    token.Column = 7;
    EXPECT_EQ(NumberProbe::TokenNumber(token, 1000), 123);
    // 1001 is just above the limit of 1000 passed in, the run of nines fits no 64-bit integer, and
    // 12a is not a number at all. All three give the same error.
    for (const char16_t* text : {u"1001", u"99999999999999999999999", u"12a"}) {
        token.Text = text;
        try {
            NumberProbe::TokenNumber(token, 1000);
            ADD_FAILURE() << Utf8(text);
        } catch (const EtlSQLError& e) {
            EXPECT_EQ(e.ErrToken, text);
            EXPECT_EQ(e.ErrTokenPos.Line, 2);
            EXPECT_EQ(e.ErrTokenPos.Column, 7);
            EXPECT_NE(std::string(e.what()).find("Number out of range"), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace orvex::sql92_tests
