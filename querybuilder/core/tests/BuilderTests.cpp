// The SQL text builder: keyword case, pending spaces, line breaks, indentation, formats.
#include "querybuilder/core/SQLBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvex::test {
namespace {

// Compares the text a builder holds after a series of calls as one whole string, so a misplaced
// space, break or indent shows. RecordingBuilder logs the kind given to WriteSpace before the base
// class writes it, because the text alone cannot tell which of several requested kinds was used.
// The last two tests turn to settings: what Assign carries over, and how a change in a nested
// format reaches the builder's OnChanged.
class RecordingBuilder : public TSQLBuilder {
public:
    std::vector<int> Spaces;
    void WriteSpace(int kind) override
    {
        Spaces.push_back(kind);
        TSQLBuilder::WriteSpace(kind);
    }
};

TEST(SQLBuilderTest, KeywordFormatDecidesTheCaseOfKeywords)
{
    struct Case {
        TtlKeywordFormat Format;
        const char16_t* Expected;
    };
    // The non-ASCII Ä must follow the same rule as the Latin letters: the lower-case run gives ä,
    // while first-upper leaves a lone Ä as it is.
    for (const Case c : {Case{TtlKeywordFormat::akfUpperCase, u"SELECT Ä"}, Case{TtlKeywordFormat::akfLowerCase, u"select ä"},
                         Case{TtlKeywordFormat::akfFirstUpper, u"Select Ä"}}) {
        TSQLBuilder b;
        b.SetKeywordFormat(c.Format);
        b.BeginBuild();
        b.AddKeywordWithSpace(u"Select", 3);
        b.AddKeyword(u"Ä");
        EXPECT_EQ(b.Text(), c.Expected);
    }
}

TEST(SQLBuilderTest, PendingSpacesKeepTheLowestKindAndAreWrittenOnlyBeforeText)
{
    struct Case {
        std::vector<int> Requests;
        int Written;
    };
    // The order of requests does not matter, since {3, 1} and {1, 3} both give 1. Kind 0 is a real
    // request that beats 2 and 4, so it cannot stand for "nothing pending".
    for (const Case& c : {Case{{3, 1}, 1}, Case{{1, 3}, 1}, Case{{4}, 4}, Case{{2, 0, 4}, 0}}) {
        RecordingBuilder b;
        b.BeginBuild();
        b.AddSymbol(u"a");
        for (int k : c.Requests)
            b.AddSpace(k);
        b.AddSymbol(u"b");
        EXPECT_EQ(b.Text(), u"a b");
        // The braces make a list of one element, so this also checks that several requests end in
        // a single WriteSpace call.
        EXPECT_EQ(b.Spaces, std::vector<int>{c.Written});
    }
    RecordingBuilder trailing;
    trailing.BeginBuild();
    trailing.AddSymbol(u"a");
    trailing.AddSpace(2);
    EXPECT_EQ(trailing.Text(), u"a") << "a space with nothing after it is not written";
}

TEST(SQLBuilderTest, NewLinesAndIndentation)
{
    TSQLBuilder b;
    b.BeginBuild();
    b.NewLine();
    EXPECT_EQ(b.Text(), u"") << "a new line right after BeginBuild writes nothing";
    b.AddKeyword(u"Select");
    b.PushIndent(2);
    // Indents add up: 2 + 2 puts a at column 4, and the one PopIndent below leaves 2 for b and c.
    b.PushIndent(2);
    b.NewLine();
    b.NewLine(); // at the start of a line: nothing
    b.AddSymbol(u"a");
    b.PopIndent();
    b.NewLine();
    b.AddSymbol(u"b");
    b.AddSpace(1); // asked for before the break: written before the line separator
    b.NewLine();
    b.AddSymbol(u"c");
    EXPECT_EQ(b.Text(), u"Select\r\n    a\r\n  b \r\n  c");
}

TEST(SQLBuilderTest, FastBuilderWritesOneLineWithoutIndentation)
{
    TSQLBuilderFast f;
    f.BeginBuild();
    f.AddKeyword(u"Select");
    f.PushIndent(2);
    f.NewLine();
    f.AddSymbol(u"a");
    f.NewLine();
    f.AddKeyword(u"From");
    EXPECT_EQ(f.Text(), u"Select a From");
    EXPECT_EQ(f.CurrentIndent(), 0);
}

TEST(SQLBuilderTest, RightMarginZeroOrNegativeIsAcceptedAsNoLimit)
{
    TSQLBuilder b;
    b.SetRightMargin(0);
    EXPECT_EQ(b.MarginWidth(), 2147483647.0);
    b.SetRightMargin(-5);
    EXPECT_EQ(b.RightMargin(), -5);
    b.BeginBuild();
    b.AddSymbol(u"x");
    EXPECT_EQ(b.Text(), u"x");
}

TEST(SQLBuilderTest, AssignKeepsTheTargetsKeywordModesAndLineSeparator)
{
    TSQLBuilder source;
    source.SetInnerKeywordInLinks(TtlSkipKeywordMode::skPrintAlways);
    source.SetKeywordFormat(TtlKeywordFormat::akfUpperCase);
    source.MainQueryFormat().SetIndentInPart(7);
    TSQLBuilderFast target;
    target.Assign(source);
    // The source's skPrintAlways does not arrive, while its keyword format and the nested indent
    // of 7 do.
    EXPECT_EQ(target.InnerKeywordInLinks(), TtlSkipKeywordMode::skDontCare);
    EXPECT_EQ(target.KeywordFormat(), TtlKeywordFormat::akfUpperCase);
    EXPECT_EQ(target.MainQueryFormat().IndentInPart(), 7);
    EXPECT_EQ(target.LineSeparator(), u" ");

    TSQLBuilderFromClauseFormat from, other;
    other.JoinConditionFormat().SetIndentNestedConditions(9);
    other.SetNewLineAfterJoin(false);
    from.Assign(other);
    EXPECT_FALSE(from.NewLineAfterJoin());
    // The plain flag was copied but the nested join condition format was not: 9 stays behind.
    EXPECT_EQ(from.JoinConditionFormat().IndentNestedConditions(), 2);
}

TEST(SQLBuilderTest, FormatChangesClimbToTheBuilderOnce)
{
    TSQLBuilder b;
    int fired = 0;
    b.OnChanged = [&](TtlUpdatablePersistent*) { ++fired; };
    // nlTopmostOr is already the value here, so the setter has nothing to report.
    b.MainQueryFormat().WhereFormat().SetNewLineAfter(TSQLBuilderConditionFormatNL::nlTopmostOr);
    EXPECT_EQ(fired, 0) << "unchanged value";
    b.MainQueryFormat().FromClauseFormat().JoinConditionFormat().SetIndentNestedConditions(4);
    EXPECT_EQ(fired, 1);
    b.BeginUpdate();
    b.SetUseAltNames(false);
    b.SetExpandVirtualFields(true);
    b.SetKeywordFormat(TtlKeywordFormat::akfLowerCase);
    b.EndUpdate();
    // Three setters inside one update add a single call, from 1 to 2.
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(b.ExpressionsSubQueryFormat().MainPartsFromNewLine());
    EXPECT_FALSE(b.ExpressionsSubQueryFormat().FromClauseFormat().NewLineAfterJoin());
}

} // namespace
} // namespace orvex::test
