#include "platform/base/Hex.h"
#include "platform/base/PlatformText.h"
#include "platform/base/Quoting.h"
#include "platform/base/Utf.h"
#include "platform/base/Variant.h"
#include "platform/base/Exception.h"

#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

using namespace orvex;

TEST(Utf, RoundTripsAndReplacesIllFormedInput)
{
    const std::string text = "Ums\xC3\xA4tze \xF0\x9F\x98\x80";
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
    EXPECT_EQ(Utf8ToUtf16(text).size(), 10u); // the emoji is a surrogate pair
    EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\xFFFD" "b");
    EXPECT_EQ(Utf8ToUtf16("\xC3"), u"\xFFFD");             // truncated sequence
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, 0xD800)), "\xEF\xBF\xBD"); // lone surrogate
}

TEST(Variant, DateTimeKeepsTheDayCountAndMilliseconds)
{
    struct Case { int y, mo, d, h, mi, s, ms; double expected; };
    const Case cases[] = {
        {1899, 12, 30, 0, 0, 0, 0, 0.0},
        {1900, 1, 1, 0, 0, 0, 0, 2.0},
        {2001, 2, 3, 12, 0, 0, 0, 36925.5},
        {1899, 12, 29, 6, 0, 0, 0, -1.25},
    };
    for (const auto& c : cases) {
        double v = EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms);
        EXPECT_DOUBLE_EQ(v, c.expected) << c.y << "-" << c.mo << "-" << c.d;
        TTimestamp t = TTimestamp::FromDateTime(v);
        EXPECT_EQ(t.year, c.y);
        EXPECT_EQ(t.month, c.mo);
        EXPECT_EQ(t.day, c.d);
        EXPECT_EQ(t.hour, c.h);
    }
    // Just before midnight rounds into the next day, before the epoch as after it.
    EXPECT_EQ(TTimestamp::FromDateTime(-1.99999999999), (TTimestamp{1899, 12, 30, 0, 0, 0, 0}));
    EXPECT_EQ(TTimestamp::FromDateTime(1.99999999999), (TTimestamp{1900, 1, 1, 0, 0, 0, 0}));
    TTimestamp t = TTimestamp::FromDateTime(EncodeDateTime(2001, 2, 3, 4, 5, 6, 789));
    EXPECT_EQ(t, (TTimestamp{2001, 2, 3, 4, 5, 6, 789000000}));
}

TEST(Variant, NumbersConvertWithoutLocaleAndRoundTrip)
{
    for (double d : {0.1, 1.0 / 3.0, -2.5e-300, 1e300, 123456789.125}) {
        EXPECT_EQ(TextToFloat(FloatToText(d)), d);
    }
    EXPECT_EQ(FloatToText(0.1), "0.1");
    EXPECT_EQ(TextToInt("-42"), -42);
    EXPECT_THROW(TextToFloat("1,5"), Exception);
    EXPECT_THROW(TextToInt("12x"), Exception);
    EXPECT_THROW(TextToInt(""), Exception);
}

// Every byte value in both cases, every length around the sixteen-byte steps and their tails,
// each checked against the C library's reading of the same digits; a character that is no hex
// digit is refused wherever it stands.
// The shortest text of a double is the library's own, for decimals of every number of places,
// magnitudes from the smallest to the largest, both signs, and doubles of random bits.
TEST(Variant, ShortestDoubleTextIsTheLibrarysText)
{
    std::vector<double> values{0.0, -0.0, 0.1 + 0.2, 1e15, 1e15 - 1, 999999999999999.9, 9007199254740992.0,
                               9007199254740991.0, 1e-8, 1e-9, 123456789012345.0, 1e23, 5e-324, 1.7976931348623157e308,
                               std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (int e = -12; e <= 20; ++e)
        values.push_back(std::pow(10.0, e));
    for (int x = 1; x <= 20000; ++x) {
        values.push_back(x * 0.25);
        values.push_back(x * 0.1);
        values.push_back(x * 1000.0);
        values.push_back(x / 7.0);
    }
    std::uint64_t state = 88172645463325252ull; // xorshift: the same values every run
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 40000; ++i) {
        const std::uint64_t bits = next();
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        values.push_back(d);
        const int places = static_cast<int>(next() % 12);
        const double whole = static_cast<double>(next() % 100000000000000ull);
        values.push_back(whole / std::pow(10.0, places));
        values.push_back(static_cast<double>(next() % 1000) / std::pow(10.0, places));
    }
    int mismatches = 0;
    for (double v : values)
        for (double d : {v, -v}) {
            char expected[64], got[64];
            const std::string library(expected, std::to_chars(expected, expected + sizeof expected, d).ptr);
            const std::string ours(got, PutShortestDouble(got, d));
            if (ours != library && ++mismatches <= 10)
                ADD_FAILURE() << library << " written as " << ours;
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(FloatToText(0.25), "0.25");
}

TEST(Hex, DecodesWhatTheCLibraryReadsAndRefusesOtherCharacters)
{
    const auto cLibrary = [](const std::string& hex) {
        std::vector<unsigned char> bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            unsigned value = 0;
            EXPECT_EQ(std::sscanf(hex.substr(i, 2).c_str(), "%2x", &value), 1) << hex.substr(i, 2);
            bytes.push_back(static_cast<unsigned char>(value));
        }
        return bytes;
    };
    std::string every;
    for (int b = 0; b < 256; ++b) {
        char pair[3];
        std::snprintf(pair, sizeof pair, b % 2 ? "%02X" : "%02x", b);
        every += pair;
    }
    every += every.substr(0, 100); // lowercase where the first pass had upper, and the reverse
    for (std::size_t bytes = 0; bytes <= every.size() / 2; bytes += bytes < 70 ? 1 : 37) {
        const std::string hex = every.substr(every.size() - 2 * bytes);
        std::vector<unsigned char> out(bytes);
        ASSERT_TRUE(DecodeHex(hex, out.data())) << bytes;
        EXPECT_EQ(out, cLibrary(hex)) << bytes;
    }
    for (char bad : std::string("gG/:@`'X \0\xFF\x80\xC1", 13)) {
        for (std::size_t at : {0u, 1u, 15u, 16u, 31u, 32u, 33u, 47u}) {
            std::string hex(48, '7');
            hex[at] = bad;
            std::vector<unsigned char> out(24);
            EXPECT_FALSE(DecodeHex(hex, out.data())) << "character " << int(bad) << " at " << at;
        }
        // Long texts go thirty-two bytes a step where the processor allows: a bad digit in the
        // first or second step, in the steps of sixteen after them, or in the last pair.
        for (std::size_t at : {0u, 31u, 32u, 63u, 64u, 65u, 127u, 128u, 159u, 160u, 175u, 176u, 177u}) {
            std::string hex(178, 'c');
            hex[at] = bad;
            std::vector<unsigned char> out(89);
            EXPECT_FALSE(DecodeHex(hex, out.data())) << "character " << int(bad) << " at " << at << " of 178";
        }
    }
    EXPECT_EQ(HexDigitValue('f'), 15);
    EXPECT_EQ(HexDigitValue('A'), 10);
    EXPECT_EQ(HexDigitValue('g'), -1);
}

// Hex digits of either case become the C library's upper-case letters in place, or copied to
// another place (nothing written past the digits' size), 32 and 16 characters a step where the
// processor allows and one at a time after that; every other character, in any step, refuses
// the text.
TEST(Hex, DigitsAreMadeUpperCaseAsTheCLibraryDoesAndOtherCharactersRefused)
{
    std::string every; // every digit of either case in every place of a step
    for (int round = 0; round < 12; ++round)
        every += round % 2 ? "0123456789abcdefABCDEF" : "FEDCBAfedcba9876543210";
    for (std::size_t size = 0; size <= every.size(); size += size < 100 ? 1 : 23) {
        std::string digits = every.substr(every.size() - size);
        std::string expected = digits;
        for (char& c : expected)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string copied(size + 1, '#');
        ASSERT_TRUE(CopyUpperHexDigits(digits.data(), digits.size(), copied.data())) << size;
        EXPECT_EQ(copied, expected + '#') << size;
        ASSERT_TRUE(UpperHexDigits(digits.data(), digits.size())) << size;
        EXPECT_EQ(digits, expected) << size;
    }
    for (int bad = 0; bad < 256; ++bad) {
        if (std::isxdigit(bad))
            continue;
        for (std::size_t at : {0u, 15u, 16u, 31u, 32u, 47u, 48u, 63u, 64u, 70u, 71u}) {
            std::string digits(72, 'a');
            digits[at] = static_cast<char>(bad);
            std::string copied(digits.size(), '#');
            EXPECT_FALSE(CopyUpperHexDigits(digits.data(), digits.size(), copied.data()))
                << "character " << bad << " at " << at;
            EXPECT_FALSE(UpperHexDigits(digits.data(), digits.size())) << "character " << bad << " at " << at;
        }
    }
}

TEST(Quoting, DoublesTheClosingCharacterAndReadsItBack)
{
    EXPECT_EQ(DoubleChar("it's 'x'", '\''), "it''s ''x''");
    EXPECT_EQ(EncloseDoubled("a]b[", '[', ']'), "[a]]b[]");
    EXPECT_EQ(EncloseDoubled("", '{', '}'), "{}");
    struct Case { std::string_view Text; char Close; bool Closed; const char* Value; std::size_t End; };
    const Case cases[] = {
        {"a}}b};x", '}', true, "a}b", 5},   // a doubled closer is one character
        {"}", '}', true, "", 1},
        {"'';", '\'', false, "';", 3},       // a doubled closer does not close
        {"abc", '"', false, "abc", 3},       // the text ends first
    };
    for (const auto& c : cases) {
        std::size_t pos = 0;
        std::string value = "old";
        EXPECT_EQ(ReadEnclosedDoubled(c.Text, pos, c.Close, value), c.Closed) << c.Text;
        EXPECT_EQ(value, c.Value) << c.Text;
        EXPECT_EQ(pos, c.End) << c.Text;
    }
    struct Whole { std::string_view Text; char Open, Close; bool Enclosed; };
    const Whole wholes[] = {
        {"[a]]b]", '[', ']', true}, {"[]", '[', ']', true},   {"\"x\"\"\"", '"', '"', true},
        {"[a]b]", '[', ']', false}, {"[a]]", '[', ']', false}, {"[a", '[', ']', false},
        {"a]", '[', ']', false},    {"[", '[', ']', false},    {"\"", '"', '"', false},
    };
    for (const auto& w : wholes)
        EXPECT_EQ(IsEnclosedDoubled(w.Text, w.Open, w.Close), w.Enclosed) << w.Text;
}

namespace {
// Stands in for the framework's keyed-text table, which this library cannot link.
std::string GermanTexts(std::string_view key, std::string_view defaultText)
{
    if (key == "sGreeting")
        return "Hallo {}, {} neue";
    if (key == "sSwapped")
        return "{1} vor {0}";
    if (key == "sBroken")
        return "Hallo {} {} {}"; // asks for more arguments than the caller has
    if (key == "sBadSpec")
        return "Zahl {:d}";
    if (key == "sPercent")
        return "Name %s";
    return std::string(defaultText);
}

struct HookReset {
    ~HookReset() { SetPlatformTextHook(nullptr); }
};
} // namespace

TEST(PlatformText, DefaultsWithoutHookAndHookAnswersWhenInstalled)
{
    ASSERT_EQ(GetPlatformTextHook(), nullptr); // this program links no framework
    EXPECT_EQ(PlatformText("sGreeting", "Hello"), "Hello");
    EXPECT_EQ(FormatPlatformText("sGreeting", "Hello {}, {} new", "Ann", 3), "Hello Ann, 3 new");

    HookReset reset;
    SetPlatformTextHook(&GermanTexts);
    EXPECT_EQ(FormatPlatformText("sGreeting", "Hello {}, {} new", "Ann", 3), "Hallo Ann, 3 neue");
    EXPECT_EQ(FormatPlatformText("sSwapped", "{} before {}", "a", "b"), "b vor a");
    EXPECT_EQ(PlatformText("sOther", "Other"), "Other");
    // A translation that does not fit its arguments gives the default, never an exception.
    EXPECT_EQ(FormatPlatformText("sBroken", "Hello {}", "Ann"), "Hello Ann");
    EXPECT_EQ(FormatPlatformText("sBadSpec", "Name {}", std::string("x")), "Name x");
    EXPECT_EQ(FormatPlatformText("sPercent", "Name {}", "x"), "Name x");
    // Braces in arguments are data, not placeholders.
    EXPECT_EQ(FormatPlatformText("sSwapped", "{} before {}", "{0}", "{}"), "{} vor {0}");

    SetPlatformTextHook(nullptr);
    EXPECT_EQ(FormatPlatformText("sGreeting", "Hello {}, {} new", "Ann", 3), "Hello Ann, 3 new");
}
