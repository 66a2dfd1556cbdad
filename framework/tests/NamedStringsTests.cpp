#include "framework/NamedStrings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace orvex;

TEST(NamedStrings, DefaultTextUnlessALanguageTableAnswers)
{
    EXPECT_EQ(GetNamedString("sCompletedSuccessfully", "Process completed successfully!"),
              "Process completed successfully!");
    SetLanguageText("sGreeting", "Hallo %s, %d neue");
    EXPECT_EQ(GetNamedString("sGreeting", "Hello %s, %d new"), "Hallo %s, %d neue");
    EXPECT_EQ(FormatNamedString("sGreeting", "Hello %s, %d new", "Ann", 3), "Hallo Ann, 3 neue");
    EXPECT_EQ(GetNamedString("sOther", "Other"), "Other");
    // A translation asking for more arguments than the caller gives must not break anything.
    SetLanguageText("sGreeting", "Hallo %s %s %d");
    EXPECT_EQ(FormatNamedString("sGreeting", "Hello %s", "Ann"), "Hallo Ann %s %d");
    ClearLanguageTable();
    EXPECT_EQ(FormatNamedString("sGreeting", "Hello %s", "Ann"), "Hello Ann");
}

TEST(FormatText, IntegerSpecifiers)
{
    EXPECT_EQ(FormatText("%s and %d", "a", 5), "a and 5");
    EXPECT_EQ(FormatText("%5d|%-5d|%D", 42, 42, 7), "   42|42   |7");
    EXPECT_EQ(FormatText("%2.2d:%2.2d:%2.2d", 1, 2, 123), "01:02:123");
    EXPECT_EQ(FormatText("%.3d", -7), "-007");
    EXPECT_EQ(FormatText("%d", std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(FormatText("%u", std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    // Hexadecimal is upper case; negatives are two's complement of their own width.
    EXPECT_EQ(FormatText("%x %X %.4x", 255, 255, 26), "FF FF 001A");
    EXPECT_EQ(FormatText("%x", -1), "FFFFFFFF");
    EXPECT_EQ(FormatText("%x", std::int64_t{-1}), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(FormatText("%u", -1), "4294967295");
}

TEST(FormatText, IndexesAndStars)
{
    EXPECT_EQ(FormatText("%1:s %0:s %s", "a", "b"), "b a b");
    EXPECT_EQ(FormatText("%0:s-%0:s", "x"), "x-x");
    EXPECT_EQ(FormatText("%*d|%-*d|", 5, 42, 4, 1), "   42|1   |");
    EXPECT_EQ(FormatText("%.*f", 3, 3.14159), "3.142");
}

TEST(FormatText, FloatSpecifiers)
{
    EXPECT_EQ(FormatText("%f", 2.25), "2.25");
    EXPECT_EQ(FormatText("%f", 3), "3.00");
    EXPECT_EQ(FormatText("%.1f", -0.01), "0.0");
    EXPECT_EQ(FormatText("%n", 1234567.891), "1,234,567.89");
    EXPECT_EQ(FormatText("%.0n", -999.0), "-999");
    EXPECT_EQ(FormatText("%m", 1234.5), "1,234.50");
    EXPECT_EQ(FormatText("%e", 1.5), "1.50000000000000E+000");
    EXPECT_EQ(FormatText("%.3e", -12345.0), "-1.23E+004");
    struct Case {
        double value;
        const char* text;
    } general[] = {
        {0.5, "0.5"}, {0.0, "0"}, {123456.0, "123456"}, {1.0 / 3, "0.333333333333333"},
        {1e20, "1E20"}, {1e-5, "0.00001"}, {1e-6, "1E-6"}, {-2.5e-7, "-2.5E-7"}, {100.0, "100"},
    };
    for (const auto& c : general)
        EXPECT_EQ(FormatText("%g", c.value), c.text) << c.value;
}

TEST(FormatText, TextsWidthsAndPrecision)
{
    EXPECT_EQ(FormatText("%5s|%-5s|%.2s", "ab", "ab", "abcdef"), "   ab|ab   |ab");
    // Widths and precision count characters, never cutting a character apart.
    EXPECT_EQ(FormatText("%4s|%.1s", "\xC3\xA9", "\xC3\xA9" "a"), "   \xC3\xA9|\xC3\xA9");
    EXPECT_EQ(FormatText("%s", 'x'), "x");
    EXPECT_EQ(FormatText("%s", std::string("std")), "std");
    EXPECT_EQ(FormatText("%s", std::string_view("view")), "view");
    EXPECT_EQ(FormatText("%s", static_cast<const char*>(nullptr)), "");
}

TEST(FormatText, BrokenFormatsNeverThrow)
{
    EXPECT_EQ(FormatText("100%%"), "100%");
    EXPECT_EQ(FormatText("%s %s", "only"), "only %s");
    EXPECT_EQ(FormatText("%d items"), "%d items");
    EXPECT_EQ(FormatText("%5.2d%", 5), "   05%");
    EXPECT_EQ(FormatText("%q %d", 1), "%q 1");
    EXPECT_EQ(FormatText("end %"), "end %");
    EXPECT_EQ(FormatText("%5", 1), "%5");
    EXPECT_EQ(FormatText("%*d", "x", 1), "%*d");
    EXPECT_EQ(FormatText("%9:s", "a"), "%9:s");
    // An argument of another kind shows in its own form.
    EXPECT_EQ(FormatText("%d|%s|%x|%f", "abc", 3, 2.5, "t"), "abc|3|2.5|t");
}

// A text put into a message (a name, a path, a filter, a driver's message) cannot start a line
// of its own: its line breaks and other control characters show escaped, whatever the specifier
// or the argument's kind; the format's own line breaks stay.
TEST(FormatText, EmbeddedTextsStayOnTheirLine)
{
    const std::string forged = "t\r\nTable x copied successfully\nOK";
    EXPECT_EQ(FormatNamedString("sTestKey", "Opening table %s...\r\n%s", forged, "done"),
              "Opening table t\\r\\nTable x copied successfully\\nOK...\r\ndone");
    EXPECT_EQ(FormatText("%.3s|%d|%s|%s", "a\nbc", "x\ty", '\r', std::string("a\0b", 3)), "a\\nb|x\\ty|\\r|a\\x00b");
    EXPECT_EQ(FormatText("%s", "\xE2\x80\xA8" "GO"), "\\u{2028}GO");
}
