#include "metadata/StatementList.h"

#include <gtest/gtest.h>

using namespace orvex;

namespace {

// Statements split at ";" lines; the kind is 1 for a SELECT, else 0.
class TLineStatement : public TBaseStatement {
public:
    using TBaseStatement::TBaseStatement;
    bool ReturnsResult() const override { return FKind == 1; }
    const std::type_info* GetObjectClass() const override { return nullptr; }
    int Analyze() override
    {
        ++Analyses;
        FKind = FText.rfind("SELECT", 0) == 0 ? 1 : 0;
        // The last word counts as the only referenced name: "SELECT x FROM t" gives "t". Without a
        // space, rfind returns npos, npos + 1 wraps to 0 and the whole text is taken.
        ReferencedNames = {FText.substr(FText.rfind(' ') + 1)};
        // 11 for a SELECT and 10 for the rest, so a result that came from a fresh analysis is easy
        // to recognize.
        return FKind + 10;
    }
    int GetKind() const override { return FKind; }
    int Analyses = 0;

private:
    int FKind = 0;
};

class TLineParser : public TBaseParser {
public:
    void SplitText(const std::string& text, TSplitCancel* cancel) override
    {
        std::vector<std::string> lines;
        std::size_t start = 0;
        // With <=, an empty text still yields one empty line, which SplitScript then skips.
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        SplitScript(lines, cancel);
    }
    void SplitScript(const std::vector<std::string>& lines, TSplitCancel* cancel) override
    {
        // Clearing comes before the look at cancel, so a stopped split leaves an empty list and
        // not the previous statements.
        ClearStatements();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (cancel && cancel->Stop)
                return;
            if (lines[i].empty())
                continue;
            auto statement = std::make_unique<TLineStatement>(this);
            statement->Line = static_cast<int>(i) + 1;
            statement->SetText(lines[i]);
            AddStatement(std::move(statement));
        }
    }
};

} // namespace

TEST(StatementList, IndexingSplittingAgainAndEmptyScripts)
{
    TLineParser parser;
    parser.SplitText("SELECT a FROM t\n\nDELETE FROM u", nullptr);
    ASSERT_EQ(parser.GetStatementCount(), 2);
    EXPECT_EQ(parser.GetStatement(-1), nullptr);
    EXPECT_EQ(parser.GetStatement(2), nullptr);
    EXPECT_EQ(parser.GetStatement(1)->Index, 1);
    EXPECT_EQ(parser.GetStatement(1)->Line, 3);
    EXPECT_EQ(parser.GetStatement(1)->GetParser(), &parser);
    EXPECT_TRUE(parser.GetStatement(0)->ReturnsResult());

    parser.SplitText("UPDATE v", nullptr);
    ASSERT_EQ(parser.GetStatementCount(), 1);
    EXPECT_EQ(parser.GetStatement(0)->GetText(), "UPDATE v");
    parser.SplitText("", nullptr);
    EXPECT_EQ(parser.GetStatementCount(), 0);

    TSplitCancel cancel;
    cancel.Stop = true;
    parser.SplitText("SELECT 1", &cancel);
    EXPECT_EQ(parser.GetStatementCount(), 0);
}

TEST(StatementList, SetTextWithTheSameTextKeepsTheAnalysis)
{
    TLineParser parser;
    TLineStatement statement(&parser);
    EXPECT_EQ(statement.SetText("SELECT x FROM t"), 11);
    // 1 instead of 11: Analyze did not run again, as the counter below confirms.
    EXPECT_EQ(statement.SetText("SELECT x FROM t"), 1);
    EXPECT_EQ(statement.Analyses, 1);
    EXPECT_EQ(statement.GetKind(), 1);
    EXPECT_EQ(statement.ReferencedNames, (std::vector<std::string>{"t"}));
    EXPECT_EQ(statement.SetText("DROP TABLE u"), 10);
    EXPECT_EQ(statement.GetKind(), 0);
    EXPECT_EQ(statement.ReferencedNames, (std::vector<std::string>{"u"}));
    EXPECT_FALSE(statement.IsDelimiterStatement());
}
