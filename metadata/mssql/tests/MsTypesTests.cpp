/*
 * Checks how the SQL Server column type enum is turned into text and read back. The enum value
 * doubles as the index into the name table, so the table, the declaration writer and the name
 * parser all depend on one order. The user-defined type has an empty name there, and the parser
 * returns it for text it does not know. The tests share no state and need no connection.
 */
#include "metadata/mssql/MsTypes.h"

#include <gtest/gtest.h>

using namespace orvex;

// An entry added to the enum but not to the table, or the reverse, would shift the later names,
// which these samples would show.
TEST(MsTypes, NameTableHas33EntriesInOrder)
{
    EXPECT_STREQ(MsFieldTypeNames[msftTime], "time");
    EXPECT_STREQ(MsFieldTypeNames[msftDatetimeOffset], "datetimeoffset");
    EXPECT_STREQ(MsFieldTypeNames[msftBigInt], "bigint");
    EXPECT_STREQ(MsFieldTypeNames[msUniqueIdentifier], "uniqueidentifier");
    EXPECT_STREQ(MsFieldTypeNames[msftXML], "xml");
    EXPECT_STREQ(MsFieldTypeNames[msftUserDefined], "");
    EXPECT_EQ(msftUserDefined, 33);
}

// A size of -1 becomes "max" for nvarchar and varbinary but is printed as it is for char. A size
// of 0 drops the parentheses for varchar, while numeric still prints both of its zeros, and int
// ignores its size of 10. Brackets go around the name only.
TEST(MsTypes, Declarations)
{
    struct Case {
        TMSFieldType type;
        int size, scale;
        bool brackets;
        const char* expected;
    } cases[] = {
        {msftDecimal, 18, 4, false, "decimal(18, 4)"},
        {msftNumeric, 0, 0, false, "numeric(0, 0)"},
        {msftNVarChar, -1, 0, false, "nvarchar(max)"},
        {msftChar, -1, 0, false, "char(-1)"},
        {msftVarChar, 0, 0, false, "varchar"},
        {msftInt, 10, 0, false, "int"},
        {msftVarBinary, 50, 0, true, "[varbinary](50)"},
        {msftVarBinary, -1, 0, true, "[varbinary](max)"},
        {msftNChar, 10, 0, false, "nchar(10)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MsFieldTypeDeclaration(c.type, "", c.size, c.scale, c.brackets, false), c.expected);
}

// The last flag asks for the name to be split into owner and type. "Phone (dbo)" then takes its
// owner from the parentheses, and a leading "dbo." is dropped while "sales." stays. Without the
// flag the whole text is one identifier, with a closing bracket inside it doubled.
TEST(MsTypes, UserTypeTexts)
{
    EXPECT_EQ(MsFieldTypeToStr(msftUserDefined, "Phone (dbo)", true, true), "[dbo].[Phone]");
    EXPECT_EQ(MsFieldTypeToStr(msftUserDefined, "Phone (dbo)", false, true), "dbo.Phone");
    EXPECT_EQ(MsFieldTypeToStr(msftUserDefined, "Phone (dbo)", true, false), "[Phone (dbo)]");
    EXPECT_EQ(MsFieldTypeToStr(msftUserDefined, "dbo.Phone", true, true), "[Phone]");
    EXPECT_EQ(MsFieldTypeToStr(msftUserDefined, "sales.Phone", true, true), "[sales].[Phone]");
    EXPECT_EQ(MsFieldTypeToStr(msftUserDefined, "sales.Phone", true, false), "[sales.Phone]");
    EXPECT_EQ(MsFieldTypeToStr(msftUserDefined, "odd]name", true, false), "[odd]]name]");
    // the user-type name is ignored for built-in types
    EXPECT_EQ(MsFieldTypeToStr(msftInt, "Phone", true, true), "[int]");
}

TEST(MsTypes, StrToMsFieldType)
{
    EXPECT_EQ(StrToMsFieldType("sys.INT"), msftInt);
    EXPECT_EQ(StrToMsFieldType("NVARCHAR"), msftNVarChar);
    EXPECT_EQ(StrToMsFieldType("sys.nvarchar"), msftNVarChar);
    EXPECT_EQ(StrToMsFieldType(""), msftUserDefined);
    EXPECT_EQ(StrToMsFieldType("sys."), msftUserDefined);
    EXPECT_EQ(StrToMsFieldType("dbo.Phone"), msftUserDefined);
    EXPECT_EQ(StrToMsFieldType("hierarchyid"), msftUserDefined);
    EXPECT_EQ(StrToMsFieldType("uniqueidentifier"), msUniqueIdentifier);
    // Each name before the last entry must parse back to its own index, which ties the parser to
    // the table.
    for (int i = 0; i < MsFieldTypeCount - 1; ++i)
        EXPECT_EQ(StrToMsFieldType(MsFieldTypeNames[i]), i) << MsFieldTypeNames[i];
}

TEST(MsTypes, SupportPerVersion)
{
    EXPECT_FALSE(IsMsFieldTypeSupported(msftXML, 8));
    EXPECT_TRUE(IsMsFieldTypeSupported(msftXML, 0));
    EXPECT_TRUE(IsMsFieldTypeSupported(msftXML, 10));
    EXPECT_FALSE(IsMsFieldTypeSupported(msftBigInt, 7));
    EXPECT_TRUE(IsMsFieldTypeSupported(msftBigInt, 8));
    EXPECT_FALSE(IsMsFieldTypeSupported(msftSql_variant, 7));
    EXPECT_FALSE(IsMsFieldTypeSupported(msftTable, 7));
    for (int v : {0, 7, 8, 9, 10})
        EXPECT_TRUE(IsMsFieldTypeSupported(msftDate, v)) << v;
    // The types of times and time zones come with datetime2.
    for (TMSFieldType t : {msftTime, msftDatetimeOffset, msftDatetime2}) {
        EXPECT_FALSE(IsMsFieldTypeSupported(t, 8));
        EXPECT_FALSE(IsMsFieldTypeSupported(t, 9)) << "SQL Server 2005 has none of them";
        EXPECT_TRUE(IsMsFieldTypeSupported(t, 10));
        EXPECT_TRUE(IsMsFieldTypeSupported(t, 0));
    }
}

TEST(MsTypes, LengthAndScaleGroups)
{
    // The bool results add up as 0 or 1 over the whole enum.
    int withLength = 0;
    for (int i = 0; i < MsFieldTypeCount; ++i)
        withLength += MsFieldTypeHasLength(static_cast<TMSFieldType>(i));
    EXPECT_EQ(withLength, 8);
    EXPECT_TRUE(MsFieldTypeHasScale(msftNumeric));
    EXPECT_FALSE(MsFieldTypeHasScale(msftMoney));
}
