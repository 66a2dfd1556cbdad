#include "platform/base/Cores.h"
#include "platform/base/TextChecks.h"
#include "platform/base/Utf.h"
#include "platform/base/Utf16ConvertWide.h"
#include "platform/base/Utf8CheckWide.h"
#include "platform/base/tests/PlacedCharacters.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <iconv.h>

namespace orvex {
namespace {

struct TDecodeCase {
    const char* name;
    std::string bytes;
    bool strictOk;   // taken under the strict check
    char32_t strictCp;
    std::size_t strictNext;
    bool lenientOk;  // taken under the lenient check
    char32_t lenientCp;
    std::size_t lenientNext;
};

// cp on failure is the first byte; i then moves by exactly one.
const TDecodeCase kCases[] = {
    {"ascii", "A", true, U'A', 1, true, U'A', 1},
    {"nul", std::string(1, '\0'), true, 0, 1, true, 0, 1},
    {"two byte", "\xC3\xA9", true, 0xE9, 2, true, 0xE9, 2},
    {"three byte", "\xE2\x82\xAC", true, 0x20AC, 3, true, 0x20AC, 3},
    {"four byte", "\xF0\x9F\x98\x80", true, 0x1F600, 4, true, 0x1F600, 4},
    {"largest", "\xF4\x8F\xBF\xBF", true, 0x10FFFF, 4, true, 0x10FFFF, 4},
    {"followed by more", "\xC3\xA9Z", true, 0xE9, 2, true, 0xE9, 2},
    {"overlong two byte", "\xC1\x81", false, 0xC1, 1, true, U'A', 2},
    {"overlong nul", "\xC0\x80", false, 0xC0, 1, true, 0, 2},
    {"overlong three byte", "\xE0\x80\xAF", false, 0xE0, 1, true, U'/', 3},
    {"overlong four byte", "\xF0\x82\x82\xAC", false, 0xF0, 1, true, 0x20AC, 4},
    {"high surrogate", "\xED\xA0\x80", false, 0xED, 1, true, 0xD800, 3},
    {"low surrogate", "\xED\xBF\xBF", false, 0xED, 1, true, 0xDFFF, 3},
    {"past U+10FFFF", "\xF4\x90\x80\x80", false, 0xF4, 1, true, 0x110000, 4},
    {"lead F5", "\xF5\x80\x80\x80", false, 0xF5, 1, true, 0x140000, 4},
    {"lead FF", "\xFF\x80\x80\x80", false, 0xFF, 1, true, 0x1C0000, 4},
    {"truncated two byte", "\xC3", false, 0xC3, 1, false, 0xC3, 1},
    {"truncated three byte", "\xE2\x82", false, 0xE2, 1, false, 0xE2, 1},
    {"truncated four byte", "\xF0\x9F\x98", false, 0xF0, 1, false, 0xF0, 1},
    {"broken by ascii", "\xE2\x82" "A", false, 0xE2, 1, false, 0xE2, 1},
    {"broken by new lead", "\xC3\xC3\xA9", false, 0xC3, 1, false, 0xC3, 1},
    {"stray continuation", "\x80" "A", false, 0x80, 1, false, 0x80, 1},
    {"stray last continuation", "\xBF", false, 0xBF, 1, false, 0xBF, 1},
};

TEST(UtfDecode, TableOfSequences)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        for (std::size_t at : {std::size_t{0}, std::size_t{2}}) {
            // Also decoded at an offset, so i is read as a position and not as zero.
            const std::string text = std::string(at, 'x') + c.bytes;
            std::size_t i = at;
            char32_t cp = 0xDEAD;
            EXPECT_EQ(DecodeUtf8(text, i, cp), c.strictOk);
            EXPECT_EQ(cp, c.strictCp);
            EXPECT_EQ(i, at + c.strictNext);

            i = at;
            cp = 0xDEAD;
            EXPECT_EQ(DecodeUtf8(text, i, cp, TUtf8Check::Lenient), c.lenientOk);
            EXPECT_EQ(cp, c.lenientCp);
            EXPECT_EQ(i, at + c.lenientNext);
        }
    }
}

TEST(UtfDecode, TruncationIsJudgedByTheViewNotTheBuffer)
{
    // The bytes after the view are valid continuations; the view ends the sequence.
    const std::string whole = "\xE2\x82\xAC";
    std::size_t i = 0;
    char32_t cp = 0;
    EXPECT_FALSE(DecodeUtf8(std::string_view(whole).substr(0, 2), i, cp));
    EXPECT_EQ(i, 1u);
}

TEST(UtfDecode, Utf8ToUtf16ReplacesEachBadByte)
{
    // Overlong, surrogate and stray bytes each give one U+FFFD; the good text around them stays.
    EXPECT_EQ(Utf8ToUtf16("a\xC0\x80" "b\xED\xA0\x80" "c\x80\xF0\x9F\x98\x80"),
              u"a\uFFFD\uFFFDb\uFFFD\uFFFD\uFFFDc\uFFFD\U0001F600");
}

TEST(UtfDecode, FindInvalidUtf8NamesTheFirstBadByte)
{
    // Every strict failure of the table is found where it starts, also after good text.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string text = "ok\xC3\xA9" + c.bytes;
        EXPECT_EQ(FindInvalidUtf8(text), c.strictOk ? std::string::npos : std::size_t{4});
    }
    EXPECT_EQ(FindInvalidUtf8("Caf\xE9"), 3u); // a Latin-1 letter
    EXPECT_EQ(FindInvalidUtf8(""), std::string::npos);
}

// The quick check takes ASCII eight and sixteen bytes at a time: each sequence of the table at
// every place around those steps, between runs of ASCII, is judged as the table has it.
TEST(UtfDecode, WellFormedCheckJudgesEverySequenceWhereverItStands)
{
    for (std::size_t before = 0; before <= 40; ++before) {
        EXPECT_TRUE(IsWellFormedUtf8(std::string(before, 'a'))) << before;
        for (const std::size_t after : {0, 1, 7, 8, 9, 15, 16, 17}) {
            for (const auto& c : kCases) {
                const std::string text = std::string(before, 'a') + c.bytes + std::string(after, 'b');
                EXPECT_EQ(IsWellFormedUtf8(text), c.strictOk) << c.name << " after " << before << " before " << after;
                EXPECT_EQ(IsWellFormedUtf8(text), FindInvalidUtf8(text) == std::string::npos) << c.name;
            }
        }
    }
}

// The check thirty-two bytes a step answers as the decoder does (the reference: FindInvalidUtf8)
// for every sequence of the table, at every place around the steps' edges, among text of every
// character length; and for every two- and three-byte sequence, every four-byte one a lead can
// start, and random texts of good and bad pieces.
class WideUtf8Check : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!CpuHasAvx2())
            GTEST_SKIP() << "the processor has no AVX2: the wide check is not used";
    }
    static bool Reference(const std::string& text) { return FindInvalidUtf8(text) == std::string::npos; }
    // Counts the texts judged otherwise than by the reference (the first few shown).
    static void Expect(const std::string& text, int& faults)
    {
        const bool expected = Reference(text);
        if (IsWellFormedUtf8Wide(text) == expected && IsWellFormedUtf8(text) == expected)
            return;
        if (++faults <= 5) {
            std::string hex;
            for (const unsigned char c : text)
                hex += "0123456789ABCDEF"[c >> 4], hex += "0123456789ABCDEF"[c & 15], hex += ' ';
            ADD_FAILURE() << "judged " << !expected << ", the decoder says " << expected << ": " << hex;
        }
    }
};

TEST_F(WideUtf8Check, TableSequencesAtEveryPlaceAmongEveryCharacterLength)
{
    int faults = 0;
    for (const std::string& filler : {std::string("a"), std::string("\xC3\xA9"), std::string("\xE6\x97\xA5"),
                                     std::string("\xF0\x9F\x9A\x80")}) {
        for (std::size_t before = 0; before <= 100; ++before) {
            std::string head;
            while (head.size() + filler.size() <= before)
                head += filler;
            for (const auto& c : kCases)
                for (const std::size_t after : {0, 1, 2, 3, 31, 32, 33, 64, 95}) {
                    std::string tail;
                    while (tail.size() + filler.size() <= after)
                        tail += filler;
                    Expect(head + c.bytes + tail, faults);
                    Expect(head + c.bytes + c.bytes + tail, faults);
                }
            if (filler.size() > 1 && before % filler.size() != 0)
                Expect(head + filler.substr(0, before % filler.size()), faults); // cut inside a character
        }
    }
    EXPECT_EQ(faults, 0);
}

TEST_F(WideUtf8Check, EveryShortSequenceOnEitherSideOfABlockEdge)
{
    int faults = 0;
    const std::string ascii(64, 'x');
    for (const std::size_t at : {std::size_t{0}, std::size_t{29}, std::size_t{30}, std::size_t{31}, std::size_t{61}}) {
        for (unsigned a = 0x80; a < 0x100; ++a)
            for (unsigned b = 0; b < 0x100; ++b) {
                std::string text = ascii;
                text[at] = static_cast<char>(a);
                text[at + 1] = static_cast<char>(b);
                Expect(text, faults);
                if (at == 30)
                    for (unsigned c = 0; c < 0x100; ++c) {
                        text[at + 2] = static_cast<char>(c);
                        Expect(text, faults);
                    }
            }
    }
    // Four-byte leads (and the bytes past them) with every second and fourth byte, the third a
    // continuation or not.
    for (unsigned a = 0xF0; a < 0x100; ++a)
        for (unsigned b = 0; b < 0x100; ++b)
            for (const unsigned c : {0x41u, 0x80u, 0xBFu, 0xC3u})
                for (unsigned d = 0; d < 0x100; d += 3) {
                    std::string text = ascii;
                    text[30] = static_cast<char>(a);
                    text[31] = static_cast<char>(b);
                    text[32] = static_cast<char>(c);
                    text[33] = static_cast<char>(d);
                    Expect(text, faults);
                }
    EXPECT_EQ(faults, 0);
}

TEST_F(WideUtf8Check, RandomTextsOfGoodAndBadPieces)
{
    std::vector<std::string> good, all;
    for (const char* piece : {"a", " ", "'", "\xC3\xBC", "\xCE\x95", "\xE6\x97\xA5", "\xEF\xBF\xBF", "\xF0\x9F\x9A\x80",
                              "\xF4\x8F\xBF\xBF", "\xEE\x80\x80", "\xED\x9F\xBF"})
        good.emplace_back(piece);
    all = good;
    for (const auto& c : kCases)
        all.push_back(c.bytes);
    std::mt19937 random(20261217);
    int faults = 0;
    for (int n = 0; n < 200000; ++n) {
        // Half the texts good pieces only (as the rows hold), half with one fault or more.
        const std::vector<std::string>& pieces = n % 2 == 0 ? good : all;
        std::string text;
        const int count = static_cast<int>(random() % 120);
        for (int k = 0; k < count; ++k)
            text += pieces[random() % pieces.size()];
        Expect(text, faults);
    }
    EXPECT_EQ(faults, 0);
}

TEST(UtfDecode, ControlCharactersAreFoundAndShown)
{
    struct TCase {
        std::string Text;
        std::size_t At;
        std::string Shown;
    } cases[] = {
        {"plain name", std::string::npos, "plain name"},
        {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", std::string::npos, "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
        {"x\r\nGO\r\nDROP TABLE victim\r\nGO", 1, "x\\r\\nGO\\r\\nDROP TABLE victim\\r\\nGO"},
        {"tab\there", 3, "tab\\there"},
        {std::string("nul\0", 4), 3, "nul\\x00"},
        {"del\x7F", 3, "del\\x7F"},
        {"\xC3\xA9\xC2\x85next line", 2, "\xC3\xA9\\u{0085}next line"},
        {"a\xE2\x80\xA8" "b", 1, "a\\u{2028}b"},
        {"a\xE2\x80\xA9" "b", 1, "a\\u{2029}b"},
        {"bad\xE9\n", 4, "bad\xE9\\n"}, // an ill-formed byte is no control character
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Shown);
        EXPECT_EQ(FindControlChar(c.Text), c.At);
        EXPECT_EQ(ShowControlChars(c.Text), c.Shown);
    }
}

// UTF-16 units as little-endian bytes.
std::string Bytes(const std::u16string& units)
{
    std::string out;
    for (char16_t unit : units) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

// The C library's converter, for well-formed text.
std::string Iconv(const std::string& text, const char* from, const char* to)
{
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string out(4 * text.size() + 4, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size(), outLeft = out.size();
    char* at = out.data();
    EXPECT_NE(iconv(cd, &in, &inLeft, &at, &outLeft), static_cast<std::size_t>(-1)) << text;
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// UTF-8 to UTF-16LE one decoding step at a time, ill-formed bytes as U+FFFD.
std::string StepByStep(std::string_view text)
{
    std::u16string units;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        if (!DecodeUtf8(text, i, cp))
            cp = 0xFFFD;
        if (cp >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(cp);
        }
    }
    return Bytes(units);
}

TEST(Utf16Conversion, Utf16LEOfWellFormedText)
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
        "abcde\xF0\x9F\x98\x80" "0123456789abcdef" "\xC3\xA9" "0123456789abcdef",
        // ... and of thirty-two-byte runs, the non-ASCII byte in the first or second half
        "0123456789abcdef0123456789abcdef" "0123456789abcdef0123456789abcde\xC3\xA9" "0123456789abcdef0123456789abcdef",
        "0123456789abcdef0123456789abcdef" "01234\xE6\x9D\xB1" "89abcdef0123456789abcdef" "0123456789abcdef0123456789abcdef0",
        "0123456789abcdef0123456789abcdef" "0123456789abcdef01234\xF0\x9F\x98\x80" "9abcdef" "0123456789abcdef0123456789abcdef",
    };
    for (const char* text : cases) {
        std::string out = "pre";
        AppendUtf16LE(text, out);
        EXPECT_EQ(out, "pre" + Iconv(text, "UTF-8", "UTF-16LE")) << text;
        EXPECT_EQ(Bytes(Utf8ToUtf16(text)), Iconv(text, "UTF-8", "UTF-16LE")) << text;
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
    }
}

// Texts pieced together from ASCII runs of every length around the sixteen-byte steps, letters
// of two, three and four bytes, and ill-formed bytes, read the same as decoding them one step at
// a time (ill-formed bytes become U+FFFD there too); the UTF-16 read back to UTF-8 is what iconv
// makes of it.
TEST(Utf16Conversion, MixedTextMatchesStepwiseDecodingAndIconv)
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
        const std::string expected = StepByStep(text);
        ASSERT_EQ(out, expected) << round;
        const std::u16string units = Utf8ToUtf16(text);
        ASSERT_EQ(Bytes(units), expected) << round;
        ASSERT_EQ(Utf16ToUtf8(units), Iconv(expected, "UTF-16LE", "UTF-8")) << round;
    }
}

// Texts shorter than one sixteen-byte step (a row of small numbers) are widened in two
// overlapping halves when all ASCII: every text of up to twenty bytes with a special byte put in
// and in place of each position (the highest ASCII byte, NUL, a quote, letters of two, three and
// four bytes, stray and cut bytes) converts as decoding one step at a time and iconv do, into a
// buffer of exactly twice its length: the bytes after it are left as they were, and the bytes
// after the text in memory (not ASCII) are not read as part of it.
TEST(Utf16Conversion, ShortTextsConvertAsStepwiseDecodingWithinTwiceTheirLength)
{
    const std::vector<std::string> wellFormed = {"\x7F", std::string(1, '\0'), "'", "\xC3\xA9", "\xE2\x82\xAC",
                                                 "\xF0\x9F\x98\x80"};
    const std::vector<std::string> illFormed = {"\x80", "\xFF", "\xC3", "\xE2\x82"};
    std::vector<std::string> bases;
    for (std::size_t length = 0; length <= 20; ++length) {
        std::string base;
        for (std::size_t i = 0; i < length; ++i)
            base += "(1,'x')"[i % 7];
        bases.push_back(base);
    }
    std::vector<std::string> specials = wellFormed;
    specials.insert(specials.end(), illFormed.begin(), illFormed.end());
    constexpr std::size_t kGuard = 32;
    int checked = 0;
    for (const std::string& text : testing::PlacedCharacterTexts(bases, specials)) {
        const std::string in = text + std::string(16, '\xFF');
        std::string out(2 * text.size() + kGuard, '\x5A');
        const std::size_t written = ConvertUtf16LE(std::string_view(in).substr(0, text.size()), out.data());
        ASSERT_EQ(out.substr(0, written), StepByStep(text)) << ::testing::PrintToString(text);
        ASSERT_EQ(out.substr(2 * text.size()), std::string(kGuard, '\x5A')) << ::testing::PrintToString(text);
        ++checked;
    }
    EXPECT_GT(checked, 3000);
    for (const std::string& text : testing::PlacedCharacterTexts(bases, wellFormed))
        ASSERT_EQ(StepByStep(text), Iconv(text, "UTF-8", "UTF-16LE")) << ::testing::PrintToString(text);
}

// A short text is read within its own bytes and written within twice its length: each text of
// up to twenty bytes, with every byte value in turn at each position, lies in memory of exactly
// its size and is converted into exactly twice that (a build with the address checker reports any
// byte read or written past them), and converts as decoding one step at a time does, and for
// ASCII as iconv does.
TEST(Utf16Conversion, ShortTextsAreReadAndWrittenWithinTheirOwnBytes)
{
    int checked = 0;
    for (std::size_t length = 0; length <= 20; ++length)
        for (std::size_t at = 0; at <= length; ++at)
            for (unsigned byte = 0; byte < 0x100; ++byte) {
                if (at == length && byte > 0)
                    continue; // the all-ASCII text, once
                std::string text;
                for (std::size_t i = 0; i < length; ++i)
                    text += "7,'ab')"[i % 7];
                if (at < length)
                    text[at] = static_cast<char>(byte);
                const auto in = std::make_unique<char[]>(length);
                const auto out = std::make_unique<char[]>(2 * length);
                std::memcpy(in.get(), text.data(), length);
                const std::size_t written = ConvertUtf16LE(std::string_view(in.get(), length), out.get());
                ASSERT_LE(written, 2 * length) << ::testing::PrintToString(text);
                const std::string got(out.get(), written);
                ASSERT_EQ(got, StepByStep(text)) << ::testing::PrintToString(text);
                if (byte < 0x80) {
                    ASSERT_EQ(got, Iconv(text, "UTF-8", "UTF-16LE")) << ::testing::PrintToString(text);
                }
                ++checked;
            }
    EXPECT_EQ(checked, 21 + 210 * 256);
}

// Short texts end in fewer than sixteen ASCII bytes after a step of sixteen (the last sixteen are
// widened at once, some twice) or after letters read one at a time: every length up to three
// steps, with a letter of two, three or four bytes, or a stray byte, at each place in turn.
TEST(Utf16Conversion, ShortTextsEndingInAsciiMatchIconvAndStepwiseDecoding)
{
    const std::string others[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80"};
    for (std::size_t length = 0; length <= 48; ++length) {
        std::string ascii(length, ' ');
        for (std::size_t i = 0; i < length; ++i)
            ascii[i] = static_cast<char>('a' + i % 26);
        for (std::size_t at = 0; at <= length + 1; ++at) {
            for (const std::string& other : others) {
                // at == length + 1: no letter, the text all ASCII
                const std::string text = at > length ? ascii : ascii.substr(0, at) + other + ascii.substr(at);
                std::string out = "pre";
                AppendUtf16LE(text, out);
                ASSERT_EQ(out, "pre" + StepByStep(text)) << length << " " << at;
                if (other != "\x80" || at > length) {
                    ASSERT_EQ(out, "pre" + Iconv(text, "UTF-8", "UTF-16LE")) << length << " " << at;
                }
            }
        }
    }
}

// Text beyond ASCII all through is converted a character at a time, with the two- and three-byte
// forms decoded apart from the decoder: every sequence of the table, at every place among letters
// of each length and at the text's end, and every sequence of up to four bytes by its bytes'
// classes, read as decoding one step at a time reads them.
TEST(Utf16Conversion, EverySequenceAmongLettersOfEachLengthMatchesStepwiseDecoding)
{
    int faults = 0;
    auto expect = [&faults](const std::string& text) {
        std::string out;
        AppendUtf16LE(text, out);
        if (out != StepByStep(text) && ++faults <= 5) {
            std::string hex;
            for (const unsigned char c : text)
                hex += "0123456789ABCDEF"[c >> 4], hex += "0123456789ABCDEF"[c & 15], hex += ' ';
            ADD_FAILURE() << "converted otherwise than step by step: " << hex;
        }
    };
    for (const std::string& filler : {std::string("a"), std::string("\xC3\xA9"), std::string("\xE6\x97\xA5"),
                                      std::string("\xF0\x9F\x9A\x80")})
        for (std::size_t before = 0; before <= 24; ++before)
            for (const auto& c : kCases)
                for (std::size_t after = 0; after <= 20; after += after < 6 ? 1 : 7) {
                    std::string text;
                    for (std::size_t k = 0; k < before; ++k)
                        text += k % 5 == 4 ? std::string(" ") : filler;
                    text += c.bytes;
                    for (std::size_t k = 0; k < after; ++k)
                        text += filler;
                    expect(text);
                }
    // Each byte after a lead by its class: ASCII, each range of continuations the checks tell
    // apart, each kind of lead.
    const unsigned char classes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                     0xC0, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    const std::string head = "\xCE\x95\xE6\x97\xA5 ", tail = "\xE6\x97\xA5\xCE\x95 \xC3\xBC";
    for (unsigned a = 0x80; a < 0x100; ++a)
        for (unsigned b = 0; b < 0x100; ++b) {
            std::string text = head;
            text += static_cast<char>(a);
            text += static_cast<char>(b);
            expect(text + tail);
            expect(text); // at the end
            for (const unsigned char c : classes) {
                expect(text + static_cast<char>(c) + tail);
                if (a >= 0xF0)
                    for (const unsigned char d : classes)
                        expect(text + static_cast<char>(c) + static_cast<char>(d) + tail);
            }
        }
    EXPECT_EQ(faults, 0);
}

// Inside text beyond ASCII, a run of ASCII bytes is widened up to the next letter at once: runs of
// every length, after letters of each length, before every sequence of the table (well-formed
// or not), with every length of text after it, read as decoding one step at a time reads them.
TEST(Utf16Conversion, AsciiRunsBetweenLettersOfEveryLengthMatchStepwiseDecoding)
{
    int faults = 0;
    for (const std::string& letter : {std::string("\xC3\xA9"), std::string("\xE6\x97\xA5"), std::string("\xF0\x9F\x9A\x80"),
                                      std::string("\xFF")})
        for (std::size_t run = 0; run <= 34; ++run)
            for (const auto& c : kCases)
                for (std::size_t after = 0; after <= 18; ++after) {
                    std::string text = "\xCE\x95" + letter;
                    for (std::size_t k = 0; k < run; ++k)
                        text += static_cast<char>('a' + k % 26);
                    text += c.bytes;
                    for (std::size_t k = 0; k < after; ++k)
                        text += k % 3 == 2 ? "\xC3\xBC" : "z";
                    std::string out;
                    AppendUtf16LE(text, out);
                    if (out != StepByStep(text) && ++faults <= 5)
                        ADD_FAILURE() << c.name << " after a run of " << run << ", " << after << " after";
                }
    EXPECT_EQ(faults, 0);
}

// UTF-8 to UTF-16LE by the C library's converter, each byte it refuses (where its own sequence
// starts, also one cut short at the end) written as U+FFFD and the conversion taken up again at
// the byte after it: an independent reader of the replacement rule.
class TIconvReader {
public:
    TIconvReader() : FCd(iconv_open("UTF-16LE", "UTF-8")) { EXPECT_NE(FCd, reinterpret_cast<iconv_t>(-1)); }
    ~TIconvReader() { iconv_close(FCd); }
    TIconvReader(const TIconvReader&) = delete;
    TIconvReader& operator=(const TIconvReader&) = delete;

    std::string Read(const std::string& text)
    {
        std::string out(4 * text.size() + 4, '\0');
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size(), outLeft = out.size();
        char* at = out.data();
        iconv(FCd, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            if (iconv(FCd, &in, &inLeft, &at, &outLeft) != static_cast<std::size_t>(-1))
                break;
            EXPECT_TRUE(errno == EILSEQ || errno == EINVAL) << errno;
            std::memcpy(at, "\xFD\xFF", 2);
            at += 2;
            outLeft -= 2;
            ++in;
            --inLeft;
            iconv(FCd, nullptr, nullptr, nullptr, nullptr);
        }
        out.resize(out.size() - outLeft);
        return out;
    }

private:
    iconv_t FCd;
};

// The characters of a background, one after another, made up to exactly `bytes` with ASCII.
std::string Background(const std::vector<std::string>& letters, std::size_t bytes)
{
    std::string text;
    for (std::size_t k = 0; text.size() + letters[k % letters.size()].size() <= bytes; ++k)
        text += letters[k % letters.size()];
    return text + std::string(bytes - text.size(), 'x');
}

// The sixteen-byte conversion (and ConvertUtf16LE, which hands it texts on processors with
// AVX2) against one decoding step at a time and against iconv: every form, well-formed or not,
// once and twice, at every byte of texts of up to 40 bytes and once in texts of up to 76 (the
// windows' sixteen- and thirty-two-byte steps, the tail after them, a character cut by a window's edge) among ASCII,
// two-, three- and four-byte letters, and four-byte letters alone. The input lies in memory of exactly its size (a build
// with the address checker reports any byte read past it) and again between guard bytes that
// would complete or break a sequence if read; the output has guard bytes on both sides.
TEST(Utf16Conversion, WideStepsMatchStepwiseDecodingAndIconvForEveryFormAtEveryPlace)
{
    struct TForm {
        const char* Name;
        std::string Bytes;
    };
    std::vector<TForm> forms = {
        {"ascii", "'"}, {"nul", std::string(1, '\0')}, {"del", "\x7F"},
        {"two byte", "\xC3\xA9"}, {"two byte lowest", "\xC2\x80"}, {"two byte highest", "\xDF\xBF"},
        {"three byte", "\xE2\x82\xAC"}, {"three byte lowest", "\xE0\xA0\x80"}, {"below surrogates", "\xED\x9F\xBF"},
        {"above surrogates", "\xEE\x80\x80"}, {"three byte highest", "\xEF\xBF\xBF"},
        {"four byte", "\xF0\x9F\x98\x80"}, {"four byte lowest", "\xF0\x90\x80\x80"}, {"four byte highest", "\xF4\x8F\xBF\xBF"},
        {"stray continuation", "\x80"}, {"stray last continuation", "\xBF"}, {"two strays", "\xA0\x80"},
        {"two byte cut after 1", "\xC3"}, {"three byte cut after 1", "\xE2"}, {"three byte cut after 2", "\xE2\x82"},
        {"four byte cut after 1", "\xF0"}, {"four byte cut after 2", "\xF0\x9F"}, {"four byte cut after 3", "\xF0\x9F\x98"},
        {"lead before lead", "\xC3\xC3\xA9"},
        {"overlong two byte", "\xC0\x80"}, {"overlong two byte C1", "\xC1\xBF"}, {"overlong three byte", "\xE0\x80\x80"},
        {"overlong three byte highest", "\xE0\x9F\xBF"}, {"overlong four byte", "\xF0\x80\x80\x80"},
        {"overlong four byte highest", "\xF0\x8F\xBF\xBF"}, {"high surrogate", "\xED\xA0\x80"}, {"low surrogate", "\xED\xBF\xBF"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"}, {"past U+10FFFF by F7", "\xF7\xBF\xBF\xBF"}, {"C0 alone", "\xC0"},
        {"C1 alone", "\xC1"},
    };
    for (unsigned lead = 0xF5; lead <= 0xFF; ++lead) {
        forms.push_back({"F5..FF alone", std::string(1, static_cast<char>(lead))});
        forms.push_back({"F5..FF before continuations", std::string(1, static_cast<char>(lead)) + "\x80\x80\x80"});
    }
    const std::vector<std::vector<std::string>> backgrounds = {
        {"a", "b", " ", "c", "'", "d", "0", "1"},
        {"G", "r", "\xC3\xBC", "\xC3\x9F", "e", " ", "Z", "o", "\xC3\xAB", "'", "s", " ", "n", "a", "\xC3\xAF", "v", "e"},
        {"\xE6\x97\xA5", "\xE6\x9C\xAC", " ", "\xE2\x82\xAC", "\xEA\xB0\x80", "\xED\x9E\xA3", "-"},
        {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x9A\x80", "\xCE\x95", "z"},
        // Four-byte letters alone (F0, F1, F3, F4 leads): a window holds up to four, their second units in every lane.
        {"\xF0\x9F\x98\x80", "\xF0\x90\x80\x80", "\xF1\x80\x80\x80", "\xF3\xBF\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF0\x9F\x9A\x80", "b"},
    };
    const bool wide = CpuHasAvx2();
    if (!wide)
        std::printf("the processor has no AVX2: ConvertUtf16LE alone is checked\n");
    TIconvReader iconvReader;
    constexpr std::size_t kGuard = 32, kMost = 72;
    int faults = 0, checked = 0;
    auto fault = [&faults](const std::string& what, const std::string& text) {
        if (++faults > 5)
            return;
        std::string hex;
        for (const unsigned char c : text)
            hex += "0123456789ABCDEF"[c >> 4], hex += "0123456789ABCDEF"[c & 15], hex += ' ';
        ADD_FAILURE() << what << ": " << hex;
    };
    auto check = [&](const std::string& text) {
        ++checked;
        const std::string expected = StepByStep(text);
        if (iconvReader.Read(text) != expected)
            fault("iconv reads otherwise than one decoding step at a time", text);
        const auto exact = std::make_unique<char[]>(text.size());
        std::memcpy(exact.get(), text.data(), text.size());
        // The same bytes between a lead before them and continuations after them.
        std::string guarded = std::string(kGuard, '\xE2') + text + std::string(kGuard, '\x80');
        for (int way = 0; way < 4; ++way) {
            if (way < 2 && !wide)
                continue;
            const std::string_view in = way % 2 == 0 ? std::string_view(exact.get(), text.size())
                                                      : std::string_view(guarded).substr(kGuard, text.size());
            const auto out = std::make_unique<char[]>(2 * text.size() + 2 * kGuard);
            std::memset(out.get(), 0x5A, 2 * text.size() + 2 * kGuard);
            char* const at = out.get() + kGuard;
            const std::size_t written = way < 2 ? ConvertUtf16LEWide(in, at) : ConvertUtf16LE(in, at);
            const char* const name = way < 2 ? "the wide steps" : "ConvertUtf16LE";
            if (written > 2 * text.size() || std::string(at, written) != expected)
                fault(std::string(name) + " convert otherwise than one decoding step at a time", text);
            if (std::string(out.get(), kGuard) != std::string(kGuard, '\x5A') ||
                std::string(at + 2 * text.size(), kGuard) != std::string(kGuard, '\x5A'))
                fault(std::string(name) + " wrote outside twice the text's length", text);
        }
    };
    // Every text of up to 40 bytes; past that (the windows' steps one after another) the form at
    // every place, the text after it ending at the edges of the steps.
    for (const auto& letters : backgrounds)
        for (std::size_t before = 0; before <= kMost; ++before)
            for (const TForm& form : forms)
                for (const std::string& piece : {form.Bytes, form.Bytes + form.Bytes}) {
                    for (std::size_t after = 0; before + piece.size() + after <= 40; ++after)
                        check(Background(letters, before) + piece + Background(letters, after));
                    if (piece.size() == form.Bytes.size())
                        for (const std::size_t after : {0, 1, 2, 15, 16, 17, 31, 32, 33})
                            if (before + piece.size() + after > 40 && before + piece.size() + after <= kMost + 4)
                                check(Background(letters, before) + piece + Background(letters, after));
                }
    for (std::size_t length = 0; length <= kMost; ++length)
        for (const auto& letters : backgrounds)
            check(Background(letters, length));
    EXPECT_EQ(faults, 0);
    EXPECT_GT(checked, 200000) << checked;
}

TEST(Utf16Conversion, Utf16LEReplacesIllFormedBytes)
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
        {"abcde\xF0\x9F\x98\x80" "0123456789abcdef" "\xFF" "0123456789abcdef",
         u"abcde\U0001F600" "0123456789abcdef\uFFFD" "0123456789abcdef"},
    };
    for (const auto& c : cases) {
        std::string out;
        AppendUtf16LE(c.In, out);
        EXPECT_EQ(out, Bytes(c.Out)) << c.In;
        EXPECT_EQ(Utf8ToUtf16(c.In), c.Out) << c.In;
    }
}

} // namespace
} // namespace orvex
