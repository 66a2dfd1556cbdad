/*
 * Checks the lexer by comparing the numeric token codes it returns for short SQL texts with
 * expected sequences, then checks the parts it rests on: token positions, SQL mode bits, the
 * packed name lists and the character set tables. A scan helper builds a fresh lexer per text, so
 * mode, server version and position never leak between cases. Keyword codes are mostly looked up
 * by name, while a set of pinned numbers guards the values that must stay fixed.
 */
#include "metadata/mysql/MyLexer.h"
#include "platform/base/Exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvex {
namespace {

// The expectation is non-fatal, so an unknown keyword fails the test with its name in the message
// and the scan comparison still runs.
std::int32_t Code(const char* keyword)
{
    std::uint16_t code = 0;
    EXPECT_TRUE(MyKeywords().Find(keyword, code)) << keyword;
    return code;
}

std::vector<std::int32_t> Scan(const std::string& text, const char* mode = nullptr, std::uint32_t version = 0)
{
    TMyLexer lexer;
    // A null mode keeps the lexer's default, while an empty string is applied and clears every
    // mode bit; the two give different tokens for text such as "||".
    if (mode)
        lexer.SetSqlMode(mode);
    lexer.ServerVersion = version;
    lexer.SetText(text);
    std::vector<std::int32_t> codes;
    // The cap stops a lexer that no longer advances from hanging the test. The terminating code is
    // stored before the loop ends, so expected lists must include it.
    for (int i = 0; i < 1000; ++i) {
        const std::int32_t code = lexer.NextToken();
        codes.push_back(code);
        if (code == kMyTokEndOfInput || code == 0)
            break;
    }
    return codes;
}

struct TLexCase {
    std::string Text;
    const char* Mode;  // nullptr: the default "ANSI"
    std::vector<std::int32_t> Codes;  // up to and including 258
};

// Whole numbers change code with their size: 609 up to 2147483647, 534 up to 9223372036854775807,
// 786 up to 18446744073709551615, and beyond that 365, the code of decimals like 1.5. Leading
// zeros do not count towards the size. An exponent gives 428. In x'1G' the first 259 takes in the
// bad digit, and the leftover quote then opens a string that never closes, giving the second 259;
// b'102' goes the same way. An odd digit count, as in x'1F3', costs a single 259.
TEST(MyLexer, TokenCodes)
{
    const std::int32_t E = kMyTokEndOfInput;
    const std::vector<TLexCase> cases = {
        {"", nullptr, {E}},
        {"2147483647", nullptr, {609, E}},
        {"2147483648", nullptr, {534, E}},
        {"00000000002147483647", nullptr, {609, E}},
        {"9223372036854775807", nullptr, {534, E}},
        {"9223372036854775808", nullptr, {786, E}},
        {"18446744073709551615", nullptr, {786, E}},
        {"18446744073709551616", nullptr, {365, E}},
        {"123456789", nullptr, {609, E}},
        {"1e5", nullptr, {428, E}},
        {"1.5E-3", nullptr, {428, E}},
        {"1e+5", nullptr, {428, E}},
        {"1.5", nullptr, {365, E}},
        {".5", nullptr, {365, E}},
        {"0x1F", nullptr, {466, E}},
        {"x'1F'", nullptr, {466, E}},
        {"X'1f'", nullptr, {466, E}},
        {"x'1F3'", nullptr, {259, E}},
        {"x'1G'", nullptr, {259, 259, E}},
        {"b'0101'", nullptr, {466, E}},
        {"B'1'", nullptr, {466, E}},
        {"b'102'", nullptr, {259, 259, E}},
        {"b", nullptr, {473, E}},
        {"0X1F", nullptr, {473, E}},
        {"1abc", nullptr, {473, E}},
        {"t1.col", nullptr, {473, '.', 473, E}},
        // ".." between the bounds of a FOR loop, after numbers, names and variables alike.
        {"1..3", nullptr, {609, 257, 609, E}},
        {"a .. b", nullptr, {473, 257, 473, E}},
        {"a..b", nullptr, {473, 257, 473, E}},
        {"@a .. @b", nullptr, {'@', 515, 257, '@', 515, E}},
        {"1.5..2", nullptr, {365, 257, 609, E}},
        {"t1.select", nullptr, {473, '.', 473, E}},
        {"_utf8", nullptr, {791, E}},
        {"_utf8mb4'a'", nullptr, {791, 765, E}},
        {"_latin1'a'", nullptr, {791, 765, E}},
        {"_xyz", nullptr, {473, E}},
        {"\"a\"", "", {765, E}},
        {"\"a\"", nullptr, {475, E}},
        {"`a``b`", nullptr, {475, E}},
        {"`open", nullptr, {kMyTokError, E}},  // a name never closed is refused
        {"\"open", nullptr, {kMyTokError, E}},
        {"`a`` b", nullptr, {kMyTokError, E}},
        {"'it''s'", nullptr, {765, E}},
        {"'a\\'b'", nullptr, {765, E}},
        {"'a\\'z'", "NO_BACKSLASH_ESCAPES", {765, 473, 259, E}},
        {"'a\\'b'", "NO_BACKSLASH_ESCAPES", {765, 259, E}},  // b' opens a bit literal, never closed
        {"'open", nullptr, {259, E}},
        {"N'abc'", nullptr, {594, E}},
        {"n'abc", nullptr, {259, E}},
        {"nom", nullptr, {473, E}},
        {"name", nullptr, {Code("NAME"), E}},
        {"\xC3\xA9t\xC3\xA9", nullptr, {475, E}},
        {"count (x)", nullptr, {-1, '(', 473, ')', E}},
        {"||", nullptr, {621, E}},
        {"||", "", {623, E}},
        {"a&&b", nullptr, {473, 271, 473, E}},
        {"NOT", nullptr, {603, E}},
        {"NOT", "HIGH_NOT_PRECEDENCE", {602, E}},
        {"a<=>b", nullptr, {473, 406, 473, E}},
        {"a<>b!=c", nullptr, {473, 597, 473, 597, 473, E}},
        {"a<=b>=c<d>e=f", nullptr, {473, 507, 473, 446, 473, 538, 473, 461, 473, 405, 473, E}},
        {"a<<b>>c", nullptr, {473, 714, 473, 715, 473, E}},
        {"!a", nullptr, {'!', 473, E}},
        {"@a:=1", nullptr, {'@', 515, 712, 609, E}},
        {"a:b", nullptr, {473, ':', 473, E}},
        {"/*!40101 SET x */ 1", nullptr, {609, E}},
        {"/*! SET */", nullptr, {Code("SET"), E}},
        {"/*!40101 SET */", nullptr, {E}},
        {"/* note */ 1", nullptr, {609, E}},
        {"/* open", nullptr, {E}},
        {"--x", nullptr, {'-', '-', 473, E}},
        {"-- note\n1", nullptr, {609, E}},
        {"--", nullptr, {E}},
        {"# note\n1", nullptr, {609, E}},
        {"@@global.x", nullptr, {'@', '@', Code("GLOBAL"), '.', 473, E}},
        {"@@`x`", nullptr, {'@', '@', 475, E}},
        {"@@", nullptr, {'@', '@', kMyTokError, E}},  // a system variable needs its name
        {"@@ 1", nullptr, {'@', '@', kMyTokError, 609, E}},
        {"@@@@@@x", nullptr, {'@', '@', kMyTokError, '@', '@', kMyTokError, 473, E}},
        {"@x", nullptr, {'@', 515, E}},
        {"u@'h'", nullptr, {473, '@', 765, E}},
        {"u@host.example", nullptr, {473, '@', 515, E}},
        {"\\N", nullptr, {608, E}},
        {"\\n", nullptr, {'\\', 473, E}},
        {"NULL", nullptr, {608, E}},
        {"a;", nullptr, {473, E}},
        {"a; b", nullptr, {473, ';', 473, E}},
        {"a,b", nullptr, {473, ',', 473, E}},
        {"(1)", nullptr, {'(', 609, ')', E}},
        {std::string("a\0b", 3), nullptr, {473, 259, 473, E}},
        {"SELECT", nullptr, {Code("SELECT"), E}},
        {"select", nullptr, {Code("SELECT"), E}},
        {"ANY some", nullptr, {273, 273, E}},
        {"int integer int4", nullptr, {492, 492, 492, E}},
        {"char character", nullptr, {314, 314, E}},
        {"current_timestamp localtime localtimestamp", nullptr, {604, 604, 604, E}},
        {"ELSE THEN CASE BETWEEN", nullptr, {839, 840, 841, 842, E}},
    };
    std::uint16_t countCode = 0;
    ASSERT_TRUE(MyFunctions().Find("COUNT", countCode));
    for (TLexCase c : cases) {
        // In the table -1 stands for the code of COUNT, which comes from the function list and not
        // the keyword list. The loop takes each case by value so that it can be patched here.
        for (auto& code : c.Codes)
            if (code == -1)
                code = countCode;
        EXPECT_EQ(Scan(c.Text, c.Mode), c.Codes) << "text: " << c.Text << " mode: " << (c.Mode ? c.Mode : "ANSI");
    }
}

TEST(MyLexer, FunctionNamesNeedTheirBracketOrIgnoredSpace)
{
    std::uint16_t countCode = 0;
    ASSERT_TRUE(MyFunctions().Find("COUNT", countCode));
    EXPECT_EQ(Scan("count(x)", ""), (std::vector<std::int32_t>{countCode, '(', 473, ')', kMyTokEndOfInput}));
    // In an empty mode a space before the bracket turns count into an ordinary name (473); the
    // default mode accepts the same text as a function.
    EXPECT_EQ(Scan("count (x)", ""), (std::vector<std::int32_t>{473, '(', 473, ')', kMyTokEndOfInput}));
    EXPECT_EQ(Scan("count", nullptr), (std::vector<std::int32_t>{473, kMyTokEndOfInput}));
}

TEST(MyLexer, EndOfInputComesOnceThenZero)
{
    TMyLexer lexer;
    lexer.SetText("");
    EXPECT_EQ(lexer.NextToken(), kMyTokEndOfInput);
    // Reading past the end is allowed and keeps returning 0, so a caller can stop on either value.
    EXPECT_EQ(lexer.NextToken(), 0);
    EXPECT_EQ(lexer.NextToken(), 0);
    EXPECT_EQ(lexer.TokenCategory, TMyTokenCategory::End);
}

TEST(MyLexer, TokenPositionsAndTexts)
{
    TMyLexer lexer;
    lexer.SetText("SELECT `a``b`, 'x' FROM db.t1");
    struct TTok {
        std::int32_t Code;
        std::uint32_t Start;
        std::string Text;
        TMyTokenCategory Category;
    };
    // Starts count from 1. The comma is the 14th character, yet its token starts at 15 with empty
    // text, unlike the dot, which keeps both its own position and text. Quoted tokens keep their
    // quotes and doubled backticks, as TokenText returns the raw source.
    const std::vector<TTok> expected = {
        {Code("SELECT"), 1, "SELECT", TMyTokenCategory::Keyword},
        {475, 8, "`a``b`", TMyTokenCategory::Identifier},
        {',', 15, "", TMyTokenCategory::Operator},  // the comma token has an empty text
        {765, 16, "'x'", TMyTokenCategory::Literal},
        {Code("FROM"), 20, "FROM", TMyTokenCategory::Keyword},
        {473, 25, "db", TMyTokenCategory::Identifier},
        {'.', 27, ".", TMyTokenCategory::Operator},
        {473, 28, "t1", TMyTokenCategory::Identifier},
        {kMyTokEndOfInput, 30, "", TMyTokenCategory::End},
    };
    for (const TTok& t : expected) {
        EXPECT_EQ(lexer.NextToken(), t.Code);
        EXPECT_EQ(lexer.TokenStart, t.Start) << t.Text;
        EXPECT_EQ(lexer.TokenText(), t.Text);
        EXPECT_EQ(lexer.TokenCategory, t.Category) << t.Text;
    }
}

TEST(MyLexer, VersionCommentsFollowTheServerVersion)
{
    // The number in the comment is the lowest server version that reads the body: 50141 reaches
    // 50100 but not 50200.
    EXPECT_EQ(Scan("/*!50100 a */", nullptr, 50141), (std::vector<std::int32_t>{473, kMyTokEndOfInput}));
    EXPECT_EQ(Scan("/*!50200 a */", nullptr, 50141), (std::vector<std::int32_t>{kMyTokEndOfInput}));
}

TEST(MyLexer, SqlModeNamesSetTheirBits)
{
    TMyLexer lexer;
    EXPECT_EQ(lexer.SqlMode, 0x4002Fu);
    // Names match in any case, quotes and commas only separate them, and unknown words are
    // ignored. The call replaces the old mode instead of adding to it, so default bits such as 0x1
    // are gone.
    lexer.SetSqlMode("traditional, \"PIPES_AS_CONCAT\" nonsense");
    EXPECT_EQ(lexer.SqlMode, 0x1DE00002u);
    // The argument is a bit index, not a mask: bit 1 (value 2) is set in 0x1DE00002 and bit 2 is
    // clear. Index 40 lies beyond a 32-bit value and reads as false.
    EXPECT_TRUE(lexer.InSqlMode(1));
    EXPECT_FALSE(lexer.InSqlMode(2));
    EXPECT_FALSE(lexer.InSqlMode(40));
    lexer.SetSqlMode("");
    EXPECT_EQ(lexer.SqlMode, 0u);
}

TEST(MyLexer, ListsHoldTheServerNames)
{
    EXPECT_EQ(MyKeywords().Count(), 533u);
    EXPECT_EQ(MyFunctions().Count(), 231u);
    EXPECT_EQ(MyCharsetNames().Count(), 41u);
    std::vector<std::uint16_t> codes;
    for (std::size_t i = 0; i < MyKeywords().Count(); ++i) {
        EXPECT_GE(MyKeywords().Codes(i), 260);
        EXPECT_LE(MyKeywords().Codes(i), 842);
        codes.push_back(MyKeywords().Codes(i));
    }
    for (std::size_t i = 0; i < MyFunctions().Count(); ++i) {
        EXPECT_GE(MyFunctions().Codes(i), 263);
        EXPECT_LE(MyFunctions().Codes(i), 834);
    }
    for (std::size_t i = 0; i < MyCharsetNames().Count(); ++i)
        EXPECT_EQ(MyCharsetNames().Codes(i), 1);
    // Pinned codes other components rely on.
    const std::pair<const char*, int> pinned[] = {{"&&", 271}, {"=", 405}, {"<=>", 406}, {">=", 446},
        {">", 461}, {"<=", 507}, {"<", 538}, {"!=", 597}, {"<>", 597}, {"<<", 714}, {">>", 715},
        {"NOT", 603}, {"NULL", 608}, {"||", 623}, {"ANY", 273}, {"SOME", 273}, {"CHAR", 314},
        {"INTEGER", 492}, {"LOCALTIME", 604}, {"ELSE", 839}, {"THEN", 840}, {"CASE", 841}, {"BETWEEN", 842}};
    // These are the codes as listed, before any mode applies: "||" is 623 here, although a
    // default-mode scan returns 621.
    for (const auto& [name, code] : pinned)
        EXPECT_EQ(Code(name), code) << name;
}

TEST(MyLexer, PackedListsRejectDuplicates)
{
    // Each packed entry is a name followed by a two-byte code, high byte first. The second AB
    // carries a different code (0x0103 against 0x0102) and is still refused, so the name alone
    // decides.
    const std::string packed = std::string("AB") + '\x01' + '\x02' + "AB" + '\x01' + '\x03';
    EXPECT_THROW(BuildTokenList(packed), Exception);
    // Adding '\x00' as a char keeps the zero byte, which a string literal would lose. The list
    // comes out sorted by name, so "a" moves to index 0 with 0x03 and 0x4A joined as 0x34A.
    const TCSStringList list = BuildTokenList(std::string("b") + '\x00' + '\x07' + "a" + '\x03' + '\x4A');
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.Strings(0), "a");
    EXPECT_EQ(list.Codes(0), 0x34A);
    EXPECT_EQ(list.Codes(1), 7);
}

TEST(MyCharset, CaseMappingKeepsUtf8Letters)
{
    TCharset cs;
    EXPECT_EQ(cs.UpperCase("abc_1"), "ABC_1");
    // Before any code page is set, text is treated as UTF-8: the pair C3 A9 must change as one
    // letter to C3 89, and digits and underscores pass through unchanged.
    EXPECT_EQ(cs.UpperCase("\xC3\xA9t\xC3\xA9"), "\xC3\x89T\xC3\x89");
    EXPECT_EQ(cs.LowerCase("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
    EXPECT_TRUE(cs.IsAlpha(u'\u00E9'));
    EXPECT_TRUE(cs.IsUpper(u'\u00C9'));
    // Switching to 1252 makes each byte a character, so the same letter is now the single byte E9
    // and CharClass can be indexed by it directly.
    cs.SetCodePage(1252);
    EXPECT_EQ(cs.CharClass[0xC9], kMyUpper);
    EXPECT_EQ(cs.CharClass[0xE9], kMyLower);
    EXPECT_EQ(cs.CharClass[0xA4], kMyPunct);
    EXPECT_EQ(cs.UpperCase("\xE9t\xE9"), "\xC9T\xC9");
    EXPECT_THROW(cs.SetCodePage(4), Exception);
}

} // namespace
} // namespace orvex
