// The engine's text pieces: UTF-8 to UTF-16LE on the way into script files and the SQL log (with
// its eight-byte ASCII path), and comments that text cannot end early.
#include "engine/MsEngine.h"
#include "engine/MsImportEngine.h"
#include "engine/ScriptTarget.h"
#include "platform/base/Utf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace orvex;

namespace {

std::string Expected(const std::u16string& units)
{
    std::string out;
    for (char16_t unit : units) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

class TCommentProbe : public TMsImportEngine {
public:
    std::string Comment(std::string_view text) const { return CommentText(text); }
};

} // namespace

TEST(ImportText, Utf16LEOfWellFormedText)
{
    // Non-ASCII characters before, inside and after eight-byte ASCII runs, and at their edges.
    const char* cases[] = {
        "",
        "A",
        "INSERT INTO [dbo].[T]([A], [B]) VALUES\r\n(1,N'x')\r\n",
        "1234567\xC3\xA9",                          // é right after seven ASCII bytes
        "12345678\xC3\xA9" "12345678",              // é between two runs
        "\xE6\x9D\xB1\xE4\xBA\xAC" "abcdefgh" "\xF0\x9F\x9A\x80", // CJK, run, emoji (a surrogate pair)
        "Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m, O''Brien",
        // ... and of sixteen-byte runs
        "0123456789abcdef",
        "0123456789abcde\xC3\xA9" "0123456789abcdef" "0",
        "0123456789abcdef" "\xC3\xA9" "0123456789abcdef" "0123456789abcdef" "\xF0\x9F\x98\x80",
        "0123456789abcdef" "0123456789abcdef" "01234567",
        // ... and of blocks cut short by a non-ASCII byte early on
        "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, 12345 lorem ipsum dolor sit amet",
        "abcde\xF0\x9F\x98\x80" "0123456789abcdef" "\xFF" "0123456789abcdef",
    };
    for (const char* text : cases) {
        std::string out = "pre";
        AppendUtf16LE(text, out);
        EXPECT_EQ(out, "pre" + Expected(Utf8ToUtf16(text))) << text;
    }
}

// Texts pieced together from ASCII runs of every length around the sixteen-byte steps, letters
// of two, three and four bytes, and ill-formed bytes, read the same as the plain decoder reads
// them (ill-formed bytes become U+FFFD there too).
TEST(ImportText, Utf16LEOfMixedTextMatchesThePlainDecoder)
{
    const std::vector<std::string> pieces = {
        "a", "O''Brien ", "0123456789abcdef", "0123456789abcdefghijklmnopq", "\xC3\xBC", "\xC3\xA9", "\xC2\x80",
        "\xDF\xBF", "\xE2\x80\x94", "\xE0\xA0\x80", "\xEF\xBF\xBF", "\xF0\x9F\x98\x80", "\xC3", "\xC1\xBF",
        "\xE0\x80\x80", "\xED\xA0\x80", "\xE2\x82", "\xF4\x90\x80\x80", "\x80", "\xFF", "\r\n",
    };
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int count = static_cast<int>(next() % 24);
        for (int k = 0; k < count; ++k) {
            text += pieces[next() % pieces.size()];
            if (next() % 4 == 0)
                text += std::string(next() % 40, 'x');
        }
        std::string out;
        AppendUtf16LE(text, out);
        ASSERT_EQ(out, Expected(Utf8ToUtf16(text))) << round;
    }
}

TEST(ImportText, Utf16LEReplacesIllFormedBytes)
{
    struct TCase {
        std::string In;
        std::u16string Out;
    } cases[] = {
        {"a\xFF" "b", u"a\uFFFDb"},
        {"\xC3", u"\uFFFD"},                        // cut short at the end
        {"\xC3(", u"\uFFFD("},                      // continuation missing
        {"\xC0\xAF", u"\uFFFD\uFFFD"},              // overlong form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},   // a surrogate written in UTF-8
        {"abcdefg\xE2\x82", u"abcdefg\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        std::string out;
        AppendUtf16LE(c.In, out);
        EXPECT_EQ(out, Expected(c.Out)) << c.In;
    }
}

// The comment form of scripts and logs, of the import engine and of the global engine alike:
// text inside can neither end the comment nor open a nested one (T-SQL nests block comments),
// so what follows the comment always runs as written.
TEST(ImportText, CommentsCannotBeEndedOrNestedByTheirText)
{
    const struct {
        const char* Text;
        const char* Expected;
    } cases[] = {
        {"Statement: 1", "/* Statement: 1 */"},
        {"", "/*  */"},
        {"Data for table 'x*/ DROP TABLE y; /*'", "/* Data for table 'x* / DROP TABLE y; / *' */"},
        {"x*/ DROP TABLE y; --", "/* x* / DROP TABLE y; -- */"},
        {"table 'a/*b'", "/* table 'a/ *b' */"},
        {"**/", "/* ** / */"},
        {"/**/", "/* / ** / */"},
        {"ends with *", "/* ends with * */"},
        {"a*", "/* a* */"},
        {"/", "/* / */"},
        {"a /* nested", "/* a / * nested */"},
    };
    TCommentProbe engine;
    for (const auto& c : cases) {
        EXPECT_EQ(engine.Comment(c.Text), c.Expected) << c.Text;
        EXPECT_EQ(MsEngine().CommentText(c.Text), c.Expected) << c.Text;
    }
}
