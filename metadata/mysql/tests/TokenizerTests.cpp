/*
 * Checks how MySQL text is cut into tokens, and how the tokenizer moves through them. SetText
 * already stands on the first token, and Next steps on until IsEnd. The table test compares whole
 * token lists through a helper, while the others drive a tokenizer step by step to check
 * positions, peeking, saving and the behaviour at the end of the text.
 */
#include "metadata/mysql/Tokenizer.h"

#include "framework/SysUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orvex {
namespace {

using TTok = std::pair<std::string, std::uint16_t>;  // text, kind

std::vector<TTok> Tokens(const std::string& text, bool skipComments = false)
{
    TMySQLTokenizer t(skipComments, false);
    t.SetText(text);
    std::vector<TTok> out;
    // The limit of 100 tokens keeps a tokenizer that never reaches its end from hanging the test;
    // a list that is too long then fails the comparison.
    for (int i = 0; i < 100 && !t.IsEnd(); ++i) {
        out.emplace_back(t.Token.TokenText, t.Token.Kind);
        t.Next();
    }
    return out;
}

// Kinds are bit flags: a quoted token carries kTokQuoted together with what it is, a string or an
// identifier.
constexpr std::uint16_t Word = kTokWord, Ident = kTokIdentifier, Op = kTokOperator, Kw = kTokKeyword,
                        Comment = kTokComment, Str = kTokQuoted | kTokString, QIdent = kTokQuoted | kTokIdentifier;

TEST(MySQLTokenizer, SplitsTextIntoTokens)
{
    const std::vector<std::pair<std::string, std::vector<TTok>>> cases = {
        {"a<=>b", {{"a", Ident}, {"<=>", Op}, {"b", Ident}}},
        {"a<>b", {{"a", Ident}, {"<>", Op}, {"b", Ident}}},
        {"a<b", {{"a", Ident}, {"<", Op}, {"b", Ident}}},
        {"a\\\\b", {{"a", Ident}, {"\\\\", Op}, {"b", Ident}}},
        {"1e+5", {{"1e+5", Word}}},
        {"1.5e-3", {{"1", Ident}, {".", Op}, {"5e-3", Word}}},
        {"x+5", {{"x", Ident}, {"+", Op}, {"5", Ident}}},
        {"abc'x'", {{"abc", Ident}, {"'x'", Str}}},
        {"'it''s' `a``b`", {{"'it''s'", Str}, {"`a``b`", QIdent}}},
        {"'a\\'b' c", {{"'a\\'b'", Str}, {"c", Ident}}},
        {"'C:\\\\', d", {{"'C:\\\\'", Str}, {",", Op}, {"d", Ident}}},  // an escaped backslash ends no string
        {"\"say \\\"hi\\\"\" e", {{"\"say \\\"hi\\\"\"", Str}, {"e", Ident}}},
        {"\"q\"", {{"\"q\"", Str}}},
        {"select Names from t$x", {{"select", Kw}, {"Names", Kw}, {"from", Kw}, {"t", Ident}, {"$", Op}, {"x", Ident}}},
        {"a-- note\r\nb", {{"a", Ident}, {"-- note\r\n", Comment}, {"b", Ident}}},
        {"a # note", {{"a", Ident}, {"# note", Comment}}},
        {"/* c */x", {{"/* c */", Comment}, {"x", Ident}}},
        {"/*/ c */x", {{"/*/ c */", Comment}, {"x", Ident}}},
        {"'open", {{"'open", Str}}},
        {"é", {{"é", Word}}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Tokens(text), expected) << text;
}

TEST(MySQLTokenizer, SkipCommentsPassesOverThem)
{
    EXPECT_EQ(Tokens("/* a */ b -- c", true), (std::vector<TTok>{{"b", Ident}}));
}

TEST(MySQLTokenizer, KeepsPositionsAndLeadingBlanks)
{
    TMySQLTokenizer t;
    t.SetText("a\r\n  b\nc d");
    EXPECT_EQ(t.Token.TokenText, "a");
    EXPECT_EQ(t.Token.Line, 1);
    EXPECT_EQ(t.Token.Column, 1);
    t.Next();
    EXPECT_EQ(t.Token.TokenText, "b");
    EXPECT_EQ(t.Token.LeadingText, "\r\n  ");
    EXPECT_EQ(t.Token.Line, 2);
    EXPECT_EQ(t.Token.Column, 3);
    EXPECT_EQ(t.Token.TextPos, 6);
    t.Next();
    t.Next();  // a lone LF is no line break
    EXPECT_EQ(t.Token.TokenText, "d");
    EXPECT_EQ(t.Token.Line, 2);
    EXPECT_EQ(t.Token.Column, 7);
    t.Next();
    EXPECT_TRUE(t.IsEnd());
    EXPECT_EQ(t.Token.Kind, kTokEnd);
    // Calling Next at the end is allowed and stays there.
    t.Next();
    EXPECT_TRUE(t.IsEnd());
}

TEST(MySQLTokenizer, PeekLeavesTheCurrentToken)
{
    TMySQLTokenizer t;
    t.SetText("a b");
    EXPECT_EQ(t.PeekNext().TokenText, "b");
    EXPECT_EQ(t.Token.TokenText, "a");
    EXPECT_EQ(t.Next().TokenText, "b");
    t.SavePosition();
    t.Next();
    EXPECT_TRUE(t.IsEnd());
    t.RestorePosition();
    EXPECT_EQ(t.Next().Kind, kTokEnd);
}

TEST(MySQLTokenizer, AbortAtEndRaisesTheSilentAbort)
{
    // The second argument makes running past the last token raise EAbort instead of giving an end
    // token.
    TMySQLTokenizer t(false, true);
    t.SetText("a b");
    EXPECT_EQ(t.Next().TokenText, "b");
    EXPECT_THROW(t.PeekNext(), EAbort);
    // A failed peek must leave the tokenizer on b, with the position just behind the three
    // characters. A failed Next raises the same error but does move to the end.
    EXPECT_EQ(t.Token.TokenText, "b");
    EXPECT_EQ(t.Position, 4);
    EXPECT_THROW(t.Next(), EAbort);
    EXPECT_TRUE(t.IsEnd());
}

TEST(MySQLTokenizer, KeywordListHasTheMySQLWords)
{
    TMySQLTokenizer t;
    // The exact count catches a word lost or added by accident. The lookups below ignore case.
    EXPECT_EQ(t.Keywords.size(), 451u);
    EXPECT_TRUE(t.IsKeyword("varbinary"));
    EXPECT_TRUE(t.IsKeyword("RAID0"));
    EXPECT_FALSE(t.IsKeyword("orders"));
    EXPECT_EQ(t.Dialect(), 1);
}

} // namespace
} // namespace orvex
