// The scanner runtime through the test dialect's hand-written scanner.
#include "querybuilder/core/tests/MiniDialect.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvex::test {
namespace {

// One scanned token, cut down to the values the tests compare. Position counts UTF-16 units from
// 0, while Column and Line count from 1, so the first token of a text stands at 0,1,1. The
// defaulted comparison lets a whole token list be checked with a single EXPECT_EQ.
struct Tok {
    int32_t Kind;
    int32_t Position, Column, Line;
    std::u16string Text;
    friend bool operator==(const Tok&, const Tok&) = default;
    // gtest prints values through this operator, so a failed comparison shows readable tokens and
    // not raw bytes.
    friend std::ostream& operator<<(std::ostream& os, const Tok& t)
    {
        return os << "{" << t.Kind << " " << t.Position << "," << t.Column << "," << t.Line << " '" << U8(t.Text) << "'}";
    }
};

// Copies the tokens out because the scanner that holds them is destroyed on return. GetTokenCount
// includes the end token, so even an empty text gives a list of one.
std::vector<Tok> Scan(std::u16string_view text, bool skip = true)
{
    auto scanner = CreateScannerOf<MiniScanner>();
    // Both switches are set before SetText so that they hold for the whole text.
    scanner->SkipIgnored = skip;
    scanner->CommentsEnabled = skip;
    scanner->SetText(text);
    std::vector<Tok> out;
    for (int i = 0; i < scanner->GetTokenCount(); ++i) {
        const TtlToken& t = scanner->GetToken(i);
        out.push_back({t.Kind, t.Position, t.Column, t.Line, t.Text});
    }
    return out;
}

TEST(ScannerTest, PositionsColumnsAndLines)
{
    struct Case {
        const char* Name;
        std::u16string Text;
        std::vector<Tok> Tokens;
    };
    const std::vector<Case> cases = {
        {"empty text", u"", {{mkEOF, 0, 1, 1, u"EOF"}}},
        {"CR LF", u"a\r\nb", {{mkIdent, 0, 1, 1, u"a"}, {mkIdent, 3, 1, 2, u"b"}, {mkEOF, 4, 2, 2, u"EOF"}}},
        {"lone LF", u"a\nb", {{mkIdent, 0, 1, 1, u"a"}, {mkIdent, 2, 1, 2, u"b"}, {mkEOF, 3, 2, 2, u"EOF"}}},
        {"lone CR", u"a\rb", {{mkIdent, 0, 1, 1, u"a"}, {mkIdent, 2, 1, 2, u"b"}, {mkEOF, 3, 2, 2, u"EOF"}}},
        {"LF CR is one break", u"a\n\rb", {{mkIdent, 0, 1, 1, u"a"}, {mkIdent, 3, 1, 2, u"b"}, {mkEOF, 4, 2, 2, u"EOF"}}},
        {"keyword in mixed case keeps its text", u" SeLeCt x",
         {{mkSelect, 1, 2, 1, u"SeLeCt"}, {mkIdent, 8, 9, 1, u"x"}, {mkEOF, 9, 10, 1, u"EOF"}}},
        {"block comment over three lines", u"a /* 1\n2\r\n3 */ b",
         {{mkIdent, 0, 1, 1, u"a"}, {mkIdent, 15, 6, 3, u"b"}, {mkEOF, 16, 7, 3, u"EOF"}}},
        {"line comment", u"a -- note\nb", {{mkIdent, 0, 1, 1, u"a"}, {mkIdent, 10, 1, 2, u"b"}, {mkEOF, 11, 2, 2, u"EOF"}}},
        {"slash and minus without a second character, then a line break", u"a/\nb-\nc",
         {{mkIdent, 0, 1, 1, u"a"}, {mkSlash, 1, 2, 1, u"/"}, {mkIdent, 3, 1, 2, u"b"}, {mkMinus, 4, 2, 2, u"-"},
          {mkIdent, 6, 1, 3, u"c"}, {mkEOF, 7, 2, 3, u"EOF"}}},
        {"unclosed block comment", u"a /* b", {{mkIdent, 0, 1, 1, u"a"}, {mkEOF, 6, 7, 1, u"EOF"}}},
        {"line comment at the end", u"a --", {{mkIdent, 0, 1, 1, u"a"}, {mkEOF, 4, 5, 1, u"EOF"}}},
        {"line breaks inside a quoted name stay as typed", u"\"x\r\ny\"",
         {{mkIdent, 0, 1, 1, u"\"x\r\ny\""}, {mkEOF, 6, 3, 2, u"EOF"}}},
        {"a lone LF and a lone CR inside a quoted name stay as typed", u"\"x\ny\rz\"",
         {{mkIdent, 0, 1, 1, u"\"x\ny\rz\""}, {mkEOF, 7, 3, 3, u"EOF"}}},
        {"unterminated string and a stray character", u"'ab # ?",
         {{mkNoSymbol, 0, 1, 1, u"'ab # ?"}, {mkEOF, 7, 8, 1, u"EOF"}}},
        {"character that starts no token", u"#a", {{mkNoSymbol, 0, 1, 1, u"#"}, {mkIdent, 1, 2, 1, u"a"}, {mkEOF, 2, 3, 1, u"EOF"}}},
        {"non-ASCII letters and a surrogate pair in a name", u"Größe\U0001F600 x",
         {{mkIdent, 0, 1, 1, u"Größe\U0001F600"}, {mkIdent, 8, 9, 1, u"x"}, {mkEOF, 9, 10, 1, u"EOF"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Scan(c.Text), c.Tokens) << c.Name;
}

TEST(ScannerTest, WithoutSkippingBlanksAndCommentsAreTokensOfTheirOwn)
{
    // The four tokens are the blank, the name, the second blank and the end token.
    const std::vector<Tok> tokens = Scan(u" a ", false);
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[0].Kind, mkNoSymbol);
    EXPECT_EQ(tokens[1].Kind, mkIdent);
    EXPECT_EQ(tokens[2].Kind, mkNoSymbol);
    EXPECT_EQ(Scan(u"--", false).size(), 3u) << "two minus signs, then the end";
}

TEST(ScannerTest, ReadingOutsideTheListGivesTheEndTokenAndAReloadReplacesTheTokens)
{
    auto scanner = CreateScannerOf<MiniScanner>();
    scanner->SetText(u"a b");
    ASSERT_EQ(scanner->GetTokenCount(), 3);
    // The list holds a, b and the end token at 0 to 2, so 3 is the first index past it.
    for (int index : {-1, 3, 100})
        EXPECT_EQ(scanner->GetToken(index).Text, u"EOF") << index;
    scanner->SetText(u"x");
    EXPECT_EQ(scanner->GetTokenCount(), 2);
    EXPECT_EQ(scanner->GetToken(0).Text, u"x");
}

TEST(ScannerTest, BufferAndStartTable)
{
    TtlBuffer buffer;
    buffer.SetText(u"abc");
    EXPECT_EQ(buffer.Read(), u'a');
    // Peek must not consume: the position checked below is still 1, the result of the single Read.
    EXPECT_EQ(buffer.Peek(), u'b');
    EXPECT_EQ(buffer.GetString(0, 2), u"ab");
    EXPECT_EQ(buffer.Pos(), 1) << "GetString restores the position";
    // A position past the text is cut to its length, here 3, and reading there gives -1 instead of
    // a character.
    buffer.SetPos(99);
    EXPECT_EQ(buffer.Pos(), 3);
    EXPECT_EQ(buffer.Read(), -1);

    TtlStartTable table;
    table.DefaultState = 7;
    for (char16_t c = u'!'; c < u'!' + 40; ++c)
        table.SetState(c, 1);
    // Setting a character again replaces its state without adding an entry, so the count stays at
    // 40.
    table.SetState(u'!', 3);
    EXPECT_EQ(table.Count(), 40);
    EXPECT_EQ(table.GetState(u'!'), 3);
    // The loop sets 40 characters from '!' on, codes 33 to 72. 'z' is 122 and gets the default
    // state, as does the -1 that Read gives at the end of the text.
    EXPECT_EQ(table.GetState(u'z'), 7);
    EXPECT_EQ(table.GetState(-1), 7);
}

} // namespace
} // namespace orvex::test
