/*
 * Checks the text helpers and the date and time parsers against literal inputs and expected
 * results. Most tests walk a table of cases and stream the input into the failure message, so a
 * failing row names itself. The token test instead carries one string through successive calls,
 * because each call removes what it returns. The near-index lookup runs over a small local
 * collection that counts its full searches, which shows the path taken as well as the result. The
 * date tests compare two readings of the same text, then fixed values.
 */
#include "metadata/DateTimeText.h"
#include "metadata/MetaExceptions.h"
#include "metadata/MetaText.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orvex;

TEST(MetaText, ConcatStringsGrowsPastItsStep)
{
    TConcatStrings buf(10);
    const std::string big(25, 'x');
    buf.Add(big);
    EXPECT_EQ(buf.GetText(), big);
    // Capacity grows in whole steps and stays above the length: 25 characters with a step of 10
    // need at least 30.
    EXPECT_EQ(buf.Capacity() % 10, 0u);
    EXPECT_GT(buf.Capacity(), 25u);
    buf.Add("abc");
    buf.Add("");
    EXPECT_EQ(buf.GetText(), big + "abc");

    TConcatStrings zero(0); // a zero step must still grow
    zero.Add("hello");
    EXPECT_EQ(zero.GetText(), "hello");
}

TEST(MetaText, EscapeSqlLiteral)
{
    struct Case { std::string in; bool quote; std::string out; };
    // The third input passes its length explicitly, since a string built from the bare literal
    // would end at the zero byte. With the flag set, even an empty text yields a pair of quotes.
    const Case cases[] = {
        {"O'Brien", true, "'O''Brien'"},
        {"a\\b\tc", false, "a\\\\b\\tc"},
        {std::string("x\0y", 3), false, "x\\0y"},
        {"\b\n\r\x1a\"", false, "\\b\\n\\r\\Z\\\""},
        {"", true, "''"},
        {"plain", false, "plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeSqlLiteral(c.in, c.quote), c.out) << c.in;
    const std::string large(250000, 'q'); // beyond the buffer's first size
    EXPECT_EQ(EscapeSqlLiteral(large, false), large);
}

TEST(MetaText, ExtractFirstToken)
{
    // The token and its separator leave the string together. After "b" the rest is ",c", so the
    // next call returns an empty token while text remains: a loop has to test the remaining
    // string, not the token.
    std::string s = "a,b,,c";
    EXPECT_EQ(ExtractFirstToken(s, ","), "a");
    EXPECT_EQ(s, "b,,c");
    EXPECT_EQ(ExtractFirstToken(s, ","), "b");
    EXPECT_EQ(ExtractFirstToken(s, ","), "");
    EXPECT_EQ(ExtractFirstToken(s, ","), "c");
    EXPECT_EQ(s, "");

    // A separator at the end yields no extra empty token; the rest is empty, just as after "c"
    // above.
    s = "last;";
    EXPECT_EQ(ExtractFirstToken(s, ";"), "last");
    EXPECT_EQ(s, "");

    s = "one::two";
    EXPECT_EQ(ExtractFirstToken(s, "::"), "one");
    EXPECT_EQ(s, "two");
}

TEST(MetaText, PaddedNumbers)
{
    EXPECT_EQ(IntToStrPadded(7, 3, '0'), "007");
    // The width is a minimum: longer numbers are not cut, and zero still prints its digit at width
    // 0.
    EXPECT_EQ(IntToStrPadded(12345, 3, '0'), "12345");
    EXPECT_EQ(IntToStrPadded(5, 4, ' '), "   5");
    EXPECT_EQ(IntToStrPadded(0, 0, '0'), "0");
}

TEST(MetaText, TrimmingRoutines)
{
    EXPECT_EQ(TrimBlankLines(" \r\n\tSELECT 1\r\n \x01"), "SELECT 1");
    EXPECT_EQ(TrimTrailingCRLF("a\r\n\r\n"), "a");
    EXPECT_EQ(TrimTrailingCRLF("a\n\r"), "a\n\r"); // only CR LF pairs
    EXPECT_EQ(TrimLeadingCRLF("\r\n\r\nb\r\n"), "b\r\n");
    EXPECT_EQ(TrimCRLF("\r\nx\r\n"), "x");

    EXPECT_EQ(DeleteLeadingBlankLines("\r\n\r\n   \r\nGO\r\n"), "GO\r\n");
    EXPECT_EQ(DeleteLeadingBlankLines(" \rX"), "X"); // a lone CR ends a line
    EXPECT_EQ(DeleteLeadingBlankLines("A\r\n"), "A\r\n");
    EXPECT_EQ(DeleteLeadingBlankLines("\n\nA"), "\n\nA"); // LF alone does not end a line
    // The blanks after the last line end form no finished line, so they stay.
    EXPECT_EQ(DeleteLeadingBlankLines("\r\n  "), "  ");

    // Trailing blanks go only together with a line break. In the third case the cut starts at the
    // first CR, so the space and tab before it survive.
    EXPECT_EQ(TrimTrailingWhiteSpace("word  "), "word  ");
    EXPECT_EQ(TrimTrailingWhiteSpace("word\r\n  "), "word");
    EXPECT_EQ(TrimTrailingWhiteSpace("word \t\r\n\r\n\t "), "word \t");
    EXPECT_EQ(TrimTrailingWhiteSpace(""), "");
    EXPECT_EQ(TrimTrailingWhiteSpace("\r\n"), "");

    EXPECT_EQ(TrimScriptText("\r\n  \r\nSELECT 1\r\nGO\r\n\r\n"), "SELECT 1\r\nGO");
}

TEST(MetaText, LastPos)
{
    // Positions count from 1, which leaves 0 free for "not found"; an empty search text also gives
    // 0.
    EXPECT_EQ(LastPos("a", "abaca"), 5u);
    EXPECT_EQ(LastPos("x", "axbxcx"), 6u);
    EXPECT_EQ(LastPos("ab", "ab"), 1u);
    EXPECT_EQ(LastPos("abc", "ab"), 0u);
    EXPECT_EQ(LastPos("", "ab"), 0u);
    EXPECT_EQ(LastPos("z", "ab"), 0u);
    EXPECT_EQ(LastPos("A", "a"), 0u); // exact comparison
}

namespace {
struct NearItem { std::string Name, Owner; };
struct NearCollection {
    std::vector<NearItem> items;
    // Mutable because the const lookup below counts its own calls.
    mutable int fullLookups = 0;
    int Count() const { return static_cast<int>(items.size()); }
    const NearItem* GetItem(int i) const { return &items[static_cast<std::size_t>(i)]; }
    // An empty owner matches any owner; the first match wins, and -1 means none.
    int IndexOfNameAndOwner(const std::string& n, const std::string& o) const
    {
        ++fullLookups;
        for (int i = 0; i < Count(); ++i)
            if (items[static_cast<std::size_t>(i)].Name == n && (o.empty() || items[static_cast<std::size_t>(i)].Owner == o))
                return i;
        return -1;
    }
};
} // namespace

TEST(MetaText, FindItemNearIndex)
{
    NearCollection c;
    // Even numbers belong to "sales" and odd ones to "dbo", so "t10" with owner "dbo" has no
    // match.
    for (int i = 0; i < 100; ++i)
        c.items.push_back({"t" + std::to_string(i), i % 2 ? "dbo" : "sales"});

    struct Case { std::string name, owner; int hint, expect; bool full; };
    const Case cases[] = {
        {"t10", "", 10, 10, false},    // at the hint
        {"t11", "dbo", 10, 11, false}, // just after
        {"t60", "", 10, 60, false},    // 50 after
        {"t9", "dbo", 10, 9, false},   // one before: backward search
        {"t5", "", 10, 5, false},      // five before
        {"t4", "", 10, 4, true},       // six before: full lookup
        {"t70", "", 10, 70, true},     // 60 after: full lookup
        {"t10", "dbo", 10, -1, true},  // owner differs
        {"t3", "", -1, 3, true},       // hint out of range
        {"t3", "", 100, 3, true},
        {"none", "", 0, -1, true},
    };
    for (const auto& k : cases) {
        // Reset for each case, or one full lookup would mark the later cases as full too.
        c.fullLookups = 0;
        EXPECT_EQ(FindItemNearIndex(c, k.name, k.owner, k.hint), k.expect) << k.name << " " << k.hint;
        EXPECT_EQ(c.fullLookups > 0, k.full) << k.name << " " << k.hint;
    }
}

TEST(MetaText, SharedExceptionsAreRecognisedByClass)
{
    try {
        // Caught by reference to the base class, so the object keeps its real class and the cast
        // can find it; a catch by value would slice it.
        throw NoItemError("Orders");
    } catch (const Exception& e) {
        EXPECT_NE(dynamic_cast<const ENoItem*>(&e), nullptr);
        EXPECT_STREQ(e.what(), "Item 'Orders' is not found in collection.");
    }
    EXPECT_STREQ(VersionNotSupportedError("6.5").what(), "Sorry, but version 6.5 is not supported.");
    ETransactionRollback rb("declined");
    const Exception& base = rb;
    EXPECT_NE(dynamic_cast<const ETransactionRollback*>(&base), nullptr);
}

// Values worked out from the calendar by hand: every field at its limits, each part one digit
// short or long, signs, words, offsets moving the instant across a day and a year.
// Dates and times in the plain forms drivers give most ("yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss") are
// read at fixed places; the same text with a zero offset goes the general way. Both read every
// text alike: valid days and times at the limits, and each character of a valid text replaced.
TEST(DateTimeText, PlainFormsReadAsTheGeneralReadingReadsThem)
{
    std::vector<std::string> texts;
    for (const char* day : {"0000-01-01", "0001-01-01", "9999-12-31", "1900-02-29", "2000-02-29", "2023-02-29", "2024-02-29",
                            "2024-04-30", "2024-04-31", "2024-00-10", "2024-13-10", "2024-12-00", "2024-12-32"})
        for (const char* time : {"", " 00:00:00", "T23:59:59", " 24:00:00", " 23:60:00", " 23:59:60", " 99:99:99"})
            texts.push_back(std::string(day) + time);
    // Each character replaced by every byte: the neighbours of digits and separators ('/', ':',
    // ',', '.'), digits with the high bit set, and bytes that are not ASCII.
    for (const std::string valid : {"2024-02-29 23:59:59", "0001-01-01 00:00:00", "9999-12-31T23:09:19"})
        for (std::size_t at = 0; at < valid.size(); ++at)
            for (int b = 0; b < 256; ++b) {
                if (at == 10 && (b == '+' || b == '-'))
                    continue; // a date and an offset from UTC, no plain form
                std::string text = valid;
                text[at] = static_cast<char>(b);
                texts.push_back(text);
                // The date alone, too; for a change past the tenth character this is the unchanged
                // valid date.
                texts.push_back(text.substr(0, 10));
            }
    int read = 0;
    for (const std::string& text : texts) {
        TTimestamp plain, general;
        // Starts as true, so the check below proves that the parser clears the flag when the text
        // has no offset.
        bool plainOffset = true, generalOffset = false;
        const bool ok = ParseDateTimeText(text, plain, plainOffset);
        // "+00" takes the text out of the plain form without moving the instant, so both calls
        // must agree on acceptance and on the value.
        EXPECT_EQ(ok, ParseDateTimeText(text + "+00", general, generalOffset)) << text;
        if (ok) {
            ++read;
            EXPECT_EQ(plain, general) << text;
            EXPECT_FALSE(plainOffset) << text;
        }
    }
    // Guards against a pass in which both readings refuse nearly everything and so agree
    // trivially.
    EXPECT_GT(read, 50);
}

TEST(DateTimeText, TextsAreReadExactlyOrRefused)
{
    struct TCase {
        const char* Text;
        bool Ok;
        // The instant after the offset is applied, with the fraction in nanoseconds: ".1" is
        // 100000000. Refused texts leave it unchecked.
        TTimestamp Expected;
        bool Offset;
    };
    // Offsets are subtracted: 00:30 at +05:30 is 19:00 on the previous day, here in the previous
    // year, and 23:00:00 at -01:00:30 is 00:00:30 on the next. For the same reason 23:00 at -01 on
    // 9999-12-31 is refused, as it would land in year 10000. Nine fraction digits are read, ten
    // refused.
    const TCase cases[] = {
        {"0001-01-01", true, {1, 1, 1, 0, 0, 0, 0}, false},
        {"9999-12-31 23:59:59.999999999", true, {9999, 12, 31, 23, 59, 59, 999999999}, false},
        {"2024-02-29T00:00:00", true, {2024, 2, 29, 0, 0, 0, 0}, false},
        {"2020-01-02 03:04:05.1", true, {2020, 1, 2, 3, 4, 5, 100000000}, false},
        {"2020-01-02 03:04:05.123456  ", true, {2020, 1, 2, 3, 4, 5, 123456000}, false},
        {"2020-01-02 03:04:05+02", true, {2020, 1, 2, 1, 4, 5, 0}, true},
        {"2020-01-01 00:30:00+05:30", true, {2019, 12, 31, 19, 0, 0, 0}, true},
        {"2020-12-31 23:00:00-01:00:30", true, {2021, 1, 1, 0, 0, 30, 0}, true},
        {"2020-01-02 03:04:05Z", true, {2020, 1, 2, 3, 4, 5, 0}, true},
        {"0000-01-01", false, {}, false},
        {"2023-02-29", false, {}, false},
        {"2020-13-01", false, {}, false},
        {"2020-1-01", false, {}, false},
        {"202-01-01", false, {}, false},
        {"12000-12-15", false, {}, false},
        {"-2020-01-01", false, {}, false},
        {"infinity", false, {}, false},
        {"", false, {}, false},
        {"2020-01-0", false, {}, false},
        {"2020-01-011", false, {}, false},
        {"2020-01-01 24:00:00", false, {}, false},
        {"2020-01-01 23:60:00", false, {}, false},
        {"2020-01-01 23:59:60", false, {}, false},
        {"2020-01-01 1:02:03", false, {}, false},
        {"2020-01-01 01:02", false, {}, false},
        {"2020-01-01 01:02:03.", false, {}, false},
        {"2020-01-01 01:02:03.1234567890", false, {}, false},
        {"2020-01-01 01:02:03+15", false, {}, false},
        {"2020-01-01 01:02:03+1", false, {}, false},
        {"9999-12-31 23:00:00-01", false, {}, false},
        {"2020-01-01 01:02:0x", false, {}, false},
    };
    for (const TCase& c : cases) {
        TTimestamp t;
        bool offset = false;
        EXPECT_EQ(ParseDateTimeText(c.Text, t, offset), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(t, c.Expected) << c.Text;
            EXPECT_EQ(offset, c.Offset) << c.Text;
        }
    }
    // Only a time within one day is accepted: long durations, signs and 24:00:00 are refused,
    // while a trailing blank is allowed.
    const std::pair<const char*, bool> times[] = {{"00:00:00", true},     {"23:59:59.999999999", true}, {"838:59:59", false},
                                                  {"-01:00:00", false},   {"24:00:00", false},          {"1:00:00", false},
                                                  {"01:00:00.", false},   {"01:00", false},             {"01:00:00 ", true}};
    for (const auto& [text, ok] : times) {
        TTimestamp t;
        EXPECT_EQ(ParseTimeOfDayText(text, t), ok) << text;
    }
    TTimestamp t;
    ASSERT_TRUE(ParseTimeOfDayText("12:34:56.5", t));
    // A time without a date is placed on 1899-12-30, day zero of OLE Automation dates. The extra
    // parentheses keep the macro from splitting its argument at the commas inside the braces.
    EXPECT_EQ(t, (TTimestamp{1899, 12, 30, 12, 34, 56, 500000000}));
}
