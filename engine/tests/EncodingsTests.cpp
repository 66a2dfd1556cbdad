/*
 * Checks the lookups between encoding names, type numbers and single-byte character sets, the
 * widening of bytes to UTF-16, and the in-place trimming of trailing blanks.
 */
#include "engine/Encodings.h"
#include "framework/Classes.h"
#include "platform/odbc/TrimBlanks.h"

#include <gtest/gtest.h>

using namespace orvex;

TEST(Encodings, NamesAndTypes)
{
    // Letter case is ignored, and an empty name gives etNone where an unknown one throws.
    EXPECT_EQ(NameToEncodingType("utf-8"), etUTF8);
    EXPECT_EQ(NameToEncodingType("latin1"), 26);
    EXPECT_EQ(NameToEncodingType("SWE7"), 32);
    EXPECT_EQ(NameToEncodingType(""), etNone);
    try {
        NameToEncodingType("KOI8-R");
        FAIL();
    } catch (const EEncodingError& e) {
        EXPECT_STREQ(e.what(), "Unknown encoding name KOI8-R");
    }
    // The old entry must be gone afterwards: the list is replaced, not extended.
    std::vector<std::string> names{"old"};
    GetEncodingNames(names);
    ASSERT_EQ(names.size(), 32u);
    EXPECT_EQ(names.front(), "UTF-8");
    // The list starts at type 1, so index 8 holds type 9 and the last index, 31, type 32.
    EXPECT_EQ(names[8], "Armscii8");
    EXPECT_EQ(names.back(), "Swe7");
    // Every name maps back to its own type.
    for (int t = 1; t < EncodingTypeCount; ++t)
        EXPECT_EQ(NameToEncodingType(EncodingTypeToName(t)), t);
    EXPECT_EQ(EncodingTypeToName(0), "");
    EXPECT_EQ(EncodingTypeToName(33), "");
}

TEST(Encodings, CharsetOfType)
{
    EXPECT_EQ(EncodingTypeToCharset(9), sbcArmscii8);
    EXPECT_EQ(EncodingTypeToCharset(26), sbcLatin1);
    EXPECT_EQ(SingleByteCharsetName(EncodingTypeToCharset(32)), "Swe7");
    // Type 8 is within the range but has no single-byte character set; 33 is past the last type.
    EXPECT_THROW(EncodingTypeToCharset(8), EEncodingError);
    EXPECT_THROW(EncodingTypeToCharset(33), EEncodingError);
}

TEST(Encodings, WidenBytes)
{
    EXPECT_EQ(WidenBytes("\xE9"), u"\u00E9");
    // The explicit length keeps the zero byte inside the text.
    EXPECT_EQ(WidenBytes(std::string("a\0\xFF", 3)), std::u16string(u"a\0\u00FF", 3));
    EXPECT_EQ(WidenBytes(""), u"");
}

TEST(Encodings, NamesIntoAStringList)
{
    TStringList list{"old"};
    GetEncodingNames(list);
    EXPECT_EQ(list.Count(), 32);
    EXPECT_EQ(list[0], "UTF-8");
}

TEST(Encodings, TrailingBlankCutters)
{
    char a[] = "ab c  ";
    // The length stays 6: cut blanks become zeros, while the inner blank is kept.
    TrimTrailingBlanksA(a, 6);
    EXPECT_EQ(std::string(a, 6), std::string("ab c\0\0", 6));
    char16_t w[] = u" x  ";
    TrimTrailingBlanksW(w, 4);
    EXPECT_EQ(std::u16string(w, 4), std::u16string(u" x\0\0", 4));
    char blanks[] = "   ";
    TrimTrailingBlanksA(blanks, 3);
    EXPECT_EQ(std::string(blanks, 3), std::string(3, '\0'));
    TrimTrailingBlanksA(nullptr, 0);
}
