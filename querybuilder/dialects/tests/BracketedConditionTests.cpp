// Conditions in brackets: an opening bracket may start a bracketed condition or a bracketed
// operand, and the reading of one may not be repeated at every level of nesting.
#include "platform/base/Utf.h"
#include "querybuilder/dialects/Dialects.h"
#include "querybuilder/dialects/tests/DeepTexts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace orvex::bracketed_condition_tests {
namespace {

using test::Repeated;

struct TShape {
    const char* Name;
    std::function<std::u16string(int)> Text;
};

const TShape kShapes[] = {
    {"condition in brackets", [](int n) { return Repeated(u"(", n) + u"a = 1" + Repeated(u")", n); }},
    {"operand in brackets", [](int n) { return Repeated(u"(", n) + u"a" + Repeated(u")", n) + u" = 1"; }},
    {"both, nested in each other",
     [](int n) { return Repeated(u"(", n) + u"(a) + 1 = 2 and ((b)) is null" + Repeated(u")", n); }},
    {"conditions joined at every level", [](int n) { return Repeated(u"(a = 1 or ", n) + u"b = 2" + Repeated(u")", n); }},
};

class BracketedConditions : public ::testing::TestWithParam<const char*> {};

TEST_P(BracketedConditions, ReadInWorkLinearInTheirDepth)
{
    const TqbDialect* dialect = FindDialect(GetParam());
    ASSERT_NE(dialect, nullptr);
    for (const TShape& shape : kShapes) {
        std::unique_ptr<TtlBaseSyntaxProvider> provider = dialect->Class->Create();
        const long long small = test::ConditionReads(*provider, shape.Text(500));
        const long long large = test::ConditionReads(*provider, shape.Text(1000));
        EXPECT_GT(small, 500) << shape.Name;
        // Twice the depth, twice the tokens read (and a little slack): never four times.
        EXPECT_LT(large, small * 2 + 200) << shape.Name << ": " << small << " then " << large;
    }
}

TEST_P(BracketedConditions, FourThousandLevelsParseAndDeeperOnesAreRefusedAsTooDeep)
{
    TqbParseRequest request;
    request.Dialect = GetParam();
    request.Entry = TtlParseEntry::SearchCondition;
    for (const TShape& shape : kShapes) {
        TqbParseResult ok;
        ASSERT_TRUE(test::OnStackOf(test::kMainThreadStack, [&] { ok = ParseText(request, shape.Text(4000)); }));
        EXPECT_TRUE(ok.Ok) << shape.Name << ": " << ok.Error;
    }
    // An operand takes more rules a level than a condition, so it reaches the limit first.
    for (const auto& [shape, depth] : {std::pair{&kShapes[1], 5000}, std::pair{&kShapes[0], 7000}}) {
        const TqbParseResult deep = ParseText(request, shape->Text(depth));
        ASSERT_FALSE(deep.Ok) << shape->Name;
        EXPECT_NE(deep.Error.find("nested too deeply"), std::string::npos) << deep.Error;
    }
    // Brackets that are not closed, or close on something no condition or operand continues
    // with, are still refused.
    for (const char16_t* bad : {u"((a = 1)", u"(a = 1) b", u"((a)) b = 1", u"(a) = 1)"})
        EXPECT_FALSE(ParseText(request, bad).Ok) << Utf16ToUtf8(bad);
}

INSTANTIATE_TEST_SUITE_P(Dialects, BracketedConditions, ::testing::Values("sql92", "universal", "mssql", "db2"));

} // namespace
} // namespace orvex::bracketed_condition_tests
