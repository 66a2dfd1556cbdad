#include "engine/CopySummary.h"
#include "engine/InsertFormatter.h"
#include "engine/InsertIntegerText.h"
#include "automation/tests/ScriptChecker.h"
#include "metadata/DateTimeText.h"
#include "metadata/mssql/MsTypes.h"
#include "metadata/odbc/OdbcPlainDecimal.h"
#include "platform/base/TextChecks.h"
#include "platform/base/tests/PlacedCharacters.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <tuple>

using namespace orvex;

namespace {

// The independent checker of SQL Server's row rules loads the literal into a column of the type:
// empty when it takes it, else what it refused.
std::string RefusalOfLiteral(TMSFieldType type, int size, int scale, const std::string& literal)
{
    std::string column = MsFieldTypeDeclaration(type, "", size, scale, false, false);
    if ((type == msftDecimal || type == msftNumeric) && size <= 0)
        column = MsFieldTypeToStr(type, "", false, false); // the server's default precision
    orvex::testing::TScriptChecker checker;
    checker.Load("CREATE TABLE t (v " + column + " NULL)\nINSERT INTO t (v) VALUES (" + literal + ")\n");
    std::string refused;
    for (const std::string& r : checker.Refused)
        refused += r + "; ";
    return refused;
}

TFieldDef Field(TFieldType type) { return TFieldDef{"F", type, 0, 0, false}; }

// Exact numbers' texts: each digit pattern, sign and point at each position of typical exact
// numbers, and the lengths on both sides of the columns' precisions and scales (below).
std::set<std::string> ExactNumberTexts()
{
    const std::vector<std::string> specials{"0", "1", "9", "-", "+", ".", ",", " ", "e", "x"};
    const std::vector<std::string> bases{"", "0", "5", "-7", "12.30", "-0.000", "+0.10", "007.500", ".5", "-.5", "5.",
                                         "9999999999.99", "10000000000.00", "-9999999999.995", "0.0000000001",
                                         std::string(38, '9'), "-" + std::string(39, '1'), "0." + std::string(38, '9'),
                                         std::string(30, '0') + "1." + std::string(30, '0'), "123456789012345678.1234"};
    return orvex::testing::PlacedCharacterTexts(bases, specials);
}
const std::pair<int, int> kExactNumberSizes[] = {{0, 0}, {12, 2}, {1, 0}, {5, 5}, {18, 4}, {38, 0}, {38, 38}, {38, 10}, {10, 0}};

TTimestamp Ts(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return TTimestamp{y, mo, d, h, mi, s, ms * 1000000};
}

struct TLiteralCase {
    const char* Name;
    TVariant Value;
    TFieldType Type;
    bool Trim;
    const char* Expected;
};

// FormatColumn's literal of value for column 0 (or the error it raises) against what a path from
// the value's captured form writes (fast appends and answers whether it wrote): where it writes,
// the same literal and no error; where it declines, nothing appended. Answers whether it wrote;
// error gets FormatColumn's error text (empty for none).
template <class Fast>
bool WritesAsFormatColumn(const TMsInsertFormatter& formatter, const TVariant& value, const TFieldDef& field,
                          const std::string& name, std::string& error, Fast fast)
{
    std::string general = "(1,";
    error.clear();
    try {
        formatter.FormatColumn(0, value, field, general);
    } catch (const EInsertFormatError& e) {
        error = e.what();
    }
    std::string direct = "(1,";
    if (fast(direct)) {
        EXPECT_EQ(error, "") << name;
        EXPECT_EQ(direct, general) << name;
        return true;
    }
    EXPECT_EQ(direct, "(1,") << name;
    return false;
}

// A column plan writes a NULL as "NULL" exactly where FormatColumn writes that for the field.
void ExpectNullPlannedAsFormatColumn(const TMsInsertFormatter& formatter, const TColumnWriter& writer, const TFieldDef& field,
                                     const std::string& column)
{
    std::string errorText;
    const bool nullWritten = WritesAsFormatColumn(formatter, TVariant(TNull{}), field, column, errorText, [&](std::string& out) {
        if (writer.NullLiteral)
            out += "NULL";
        return writer.NullLiteral;
    });
    EXPECT_EQ(nullWritten, errorText.empty()) << column;
}

// A plan's Put writes at a pointer what its Write appended (appended, wrote), within the room it is
// given and nothing past it; it declines exactly where Write did.
void ExpectPutAsWrite(const TMsInsertFormatter& formatter, const TColumnWriter& writer, const TFieldDef& field,
                      const TPlainValue& plain, const std::string& appended, bool wrote, const std::string& name)
{
    const std::size_t room = TColumnWriter::PutRoom(plain);
    std::string buffer(room + 16, '\x7F');
    const char* const end = writer.Put(formatter, 0, field, plain, buffer.data());
    EXPECT_EQ(end != nullptr, wrote) << name;
    if (end) {
        EXPECT_EQ(std::string(static_cast<const char*>(buffer.data()), end), appended) << name;
    }
    EXPECT_EQ(buffer.substr(room), std::string(16, '\x7F')) << name;
}

} // namespace

TEST(InsertFormatter, LiteralsOfEveryKind)
{
    const TLiteralCase cases[] = {
        {"null text", TNull{}, ftString, false, "NULL"},
        {"null date", TNull{}, ftDateTime, false, "NULL"},
        {"integer", std::int64_t{42}, ftInteger, false, "42"},
        {"negative largeint", std::int64_t{-9007199254740993}, ftLargeint, false, "-9007199254740993"},
        {"true", true, ftBoolean, false, "1"},
        {"false", false, ftBoolean, false, "0"},
        {"float", 1.5, ftFloat, false, "1.5"},
        {"float shortest", 0.1, ftFloat, false, "0.1"},
        {"float round trip", 0.1 + 0.2, ftFloat, false, "0.30000000000000004"},
        {"float 17 digits", 1.0 / 3.0, ftFloat, false, "0.3333333333333333"},
        {"float huge", 1e300, ftFloat, false, "1e+300"},
        {"bcd", TDecimal{"-123.450"}, ftFMTBcd, false, "-123.450"},
        {"date-time at midnight", Ts(2001, 2, 3), ftDateTime, false, "'20010203'"},
        {"date-time", Ts(2001, 2, 3, 4, 5, 6), ftDateTime, false, "'20010203 04:05:06'"},
        {"date-time with ms", Ts(2001, 2, 3, 4, 5, 6, 789), ftDateTime, false, "'20010203 04:05:06.789'"},
        {"timestamp kind (datetime2)", Ts(2001, 2, 3, 4, 5, 6, 7), ftTimeStamp, false, "'2001-02-03 04:05:06.0070000'"},
        {"datetime2 before 1753", Ts(100, 6, 14, 23, 59, 59, 0), ftTimeStamp, false, "'0100-06-14 23:59:59.0000000'"},
        {"date", Ts(2001, 2, 3), ftDate, false, "'20010203'"},
        {"time", Ts(1899, 12, 30, 4, 5, 6, 789), ftTime, false, "'04:05:06.789'"},
        {"time at midnight", Ts(1899, 12, 30), ftTime, false, "'00:00:00.000'"},
        {"time before 1753 unchecked", Ts(1700, 1, 1, 1, 2, 3), ftTime, false, "'01:02:03.000'"},
        // Finer than milliseconds: whole, for a column of unknown type to store or refuse, never cut.
        {"date-time finer than ms", TTimestamp{2001, 2, 3, 4, 5, 6, 123456000}, ftDateTime, false,
         "'20010203 04:05:06.1234560'"},
        {"date-time of half a ms", TTimestamp{2001, 2, 3, 0, 0, 0, 500000}, ftDateTime, false, "'20010203 00:00:00.0005000'"},
        {"time finer than ms", TTimestamp{1899, 12, 30, 23, 59, 59, 999999000}, ftTime, false, "'23:59:59.9999990'"},
        {"latest date", Ts(9999, 12, 31), ftDateTime, false, "'99991231'"},
        {"last second of the last day", Ts(9999, 12, 31, 23, 59, 59), ftDateTime, false, "'99991231 23:59:59'"},
        {"apostrophe", std::string("O'Brien"), ftString, false, "N'O''Brien'"},
        {"only apostrophes", std::string("''"), ftWideString, false, "N''''''"},
        {"outside any code page", std::string("Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"),
         ftWideMemo, false, "N'Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80'"},
        {"empty text", std::string(), ftString, false, "N''"},
        {"untrimmed", std::string("abc  "), ftFixedChar, false, "N'abc  '"},
        {"trimmed", std::string("abc  "), ftFixedChar, true, "N'abc'"},
        {"trim keeps leading blanks", std::string("  abc  "), ftWideString, true, "N'  abc'"},
        {"trim keeps tabs and line breaks", std::string("\tabc\r\n"), ftWideString, true, "N'\tabc\r\n'"},
        {"trim stops at a tab", std::string("abc\t  "), ftMemo, true, "N'abc\t'"},
        {"all blanks trimmed", std::string("   "), ftString, true, "N''"},
        {"guid", std::string("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"), ftGuid, false,
         "N'{6F9619FF-8B86-D011-B42D-00C04FC964FF}'"},
        {"bytes", TBytes{0x01, 0xAB}, ftVarBytes, false, "0x01AB"},
        {"blob", TBytes{0x00, 0x10, 0xFF}, ftBlob, false, "0x0010FF"},
        {"empty blob", TBytes{}, ftBlob, false, "0x"},
        {"text of a binary field", std::string("AB"), ftBytes, false, "0x4142"},
        {"empty text of a binary field", std::string(), ftGraphic, false, "0x"},
    };
    TMsInsertFormatter formatter;
    formatter.CheckDates = true;
    for (const auto& c : cases) {
        formatter.TrimTrailingSpaces = c.Trim;
        EXPECT_EQ(formatter.FormatValueText(c.Value, Field(c.Type)), c.Expected) << c.Name;
    }
}

TEST(InsertFormatter, FloatsReadBackToTheSameValue)
{
    TMsInsertFormatter formatter;
    for (double d : {0.1, 1.0 / 3.0, 2.0 / 3.0, 123456789.123456789, 5e-324, 1.7976931348623157e308, -0.0, 1e21}) {
        const std::string text = formatter.FormatValueText(d, Field(ftFloat));
        EXPECT_EQ(text, FloatToText(d));
        EXPECT_EQ(std::signbit(TextToFloat(text)), std::signbit(d));
        EXPECT_EQ(TextToFloat(text), d) << text;
    }
}

TEST(InsertFormatter, ValuesSqlServerCannotTakeRaise)
{
    struct TCase {
        const char* Name;
        TVariant Value;
        TFieldType Type;
        const char* Message;
    };
    const TCase cases[] = {
        {"before 1753", Ts(1700, 1, 1), ftDateTime, "Date '1700-01-01' is not supported in SQL Server!"},
        {"date before 1753", Ts(1752, 12, 31), ftDate, "Date '1752-12-31' is not supported in SQL Server!"},
        // datetime ends at 9999-12-31 23:59:59.997.
        {"after the last tick of the last day", Ts(9999, 12, 31, 23, 59, 59, 998), ftDateTime,
         "Date '9999-12-31 23:59:59.998' is not supported in SQL Server!"},
        {"no calendar date", Ts(2001, 2, 30), ftDateTime, "Date '2001-02-30' is not supported in SQL Server!"},
        {"zero date", Ts(0, 0, 0), ftDate, "Date '0000-00-00' is not supported in SQL Server!"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), ftFloat,
         "Float value 'nan' is not supported in SQL Server!"},
        {"infinity", std::numeric_limits<double>::infinity(), ftFloat,
         "Float value 'inf' is not supported in SQL Server!"},
        {"decimal that is no number", TDecimal{"1); drop table t --"}, ftBCD,
         "'1); drop table t --' is not a valid number"},
    };
    TMsInsertFormatter formatter;
    formatter.CheckDates = true;
    for (const auto& c : cases) {
        try {
            std::string out;
            formatter.FormatValue(c.Value, Field(c.Type), out);
            ADD_FAILURE() << c.Name << " gave " << out;
        } catch (const EInsertFormatError& e) {
            EXPECT_STREQ(e.what(), c.Message) << c.Name;
        }
    }
    // The check is off in a new formatter: the import engine turns it on.
    TMsInsertFormatter unchecked;
    EXPECT_EQ(unchecked.FormatValueText(Ts(1700, 1, 1), Field(ftDateTime)), "'17000101'");
}

// The destination's column decides: a date column takes years from 1, datetime from 1753; a
// value the column would change (a finer fraction, a time of day cut, a NULL where none may be)
// is refused naming the value as the source holds it.
// The checker the literals are loaded into knows code page 1252 as Windows lists it: the 27
// characters of bytes 0x80-0x9F, Latin-1 above them, one byte a character.
TEST(ScriptChecker, VarcharTakesCodePage1252CharactersOneByteEach)
{
    EXPECT_EQ(RefusalOfLiteral(msftVarChar, 4, 0, "'caf\xC3\xA9'"), "");             // é: 4 characters, 5 UTF-8 bytes
    EXPECT_EQ(RefusalOfLiteral(msftVarChar, 4, 0, "'\xE2\x82\xAC\xC5\xBD\xC3\xBF!'"), ""); // € Ž ÿ
    EXPECT_NE(RefusalOfLiteral(msftVarChar, 3, 0, "'caf\xC3\xA9'"), "");             // over 3
    EXPECT_NE(RefusalOfLiteral(msftVarChar, 9, 0, "'\xC5\x81'"), "");                // Ł is not in it
    EXPECT_NE(RefusalOfLiteral(msftVarChar, 9, 0, "'\xC2\x81'"), "");                // nor U+0081
    EXPECT_NE(RefusalOfLiteral(msftChar, 9, 0, "'\xF0\x9F\x9A\x80'"), "");         // nor a rocket
}

TEST(InsertFormatter, DestinationColumnTypeDecidesWhatCarries)
{
    struct TCase {
        const char* Name;
        TMSFieldType Type;
        bool NotNull;
        TVariant Value;
        TFieldType Source;
        const char* Expected; // the literal, or the error text
    };
    const TTimestamp micro{2020, 1, 2, 3, 4, 5, 123456000};
    const TCase cases[] = {
        {"date from year 1000", msftDate, false, Ts(1000, 1, 1), ftDate, "'10000101'"},
        {"date of year 1", msftDate, false, Ts(1, 1, 1), ftDate, "'00010101'"},
        {"date with a time of day", msftDate, false, Ts(2020, 1, 1, 10), ftDateTime,
         "The value '2020-01-01 10:00:00' cannot be written as date (F) unchanged"},
        {"datetime2 keeps microseconds", msftDatetime2, false, micro, ftDateTime, "'2020-01-02 03:04:05.1234560'"},
        {"datetime2 from year 1", msftDatetime2, false, Ts(1, 1, 1), ftDateTime, "'0001-01-01 00:00:00.0000000'"},
        {"datetime2 at its last tick", msftDatetime2, false, TTimestamp{9999, 12, 31, 23, 59, 59, 999999900}, ftDateTime,
         "'9999-12-31 23:59:59.9999999'"},
        {"datetime2 of one tick", msftDatetime2, false, TTimestamp{1000, 10, 10, 10, 10, 10, 100}, ftDateTime,
         "'1000-10-10 10:10:10.0000001'"},
        {"datetime cuts microseconds", msftDatetime, false, micro, ftDateTime,
         "The value '2020-01-02 03:04:05.123456' cannot be written as datetime (F) unchanged"},
        {"datetime before 1753", msftDatetime, false, Ts(1500, 6, 1), ftDateTime,
         "Date '1500-06-01' is not supported in SQL Server!"},
        {"datetime on its last day late", msftDatetime, false, TTimestamp{9999, 12, 31, 23, 59, 59, 999999000},
         ftDateTime, "Date '9999-12-31 23:59:59.999999' is not supported in SQL Server!"},
        {"datetime of milliseconds it keeps", msftDatetime, false, Ts(2001, 2, 3, 4, 5, 6, 787), ftDateTime,
         "'20010203 04:05:06.787'"},
        {"datetime of milliseconds it rounds", msftDatetime, false, Ts(2001, 2, 3, 4, 5, 6, 789), ftDateTime,
         "The value '2001-02-03 04:05:06.789' cannot be written as datetime (F) unchanged"},
        {"smalldatetime before 1900", msftSmallDatetime, false, Ts(1899, 1, 1), ftDateTime,
         "Date '1899-01-01' is not supported in SQL Server!"},
        {"datetimeoffset in UTC", msftDatetimeOffset, false, micro, ftDateTime,
         "'2020-01-02 03:04:05.1234560 +00:00'"},
        {"time keeps its fraction", msftTime, false, TTimestamp{1899, 12, 30, 23, 59, 59, 999999900}, ftTime,
         "'23:59:59.9999999'"},
        {"time of a date and time", msftTime, false, Ts(2020, 1, 1, 10), ftDateTime,
         "The value '2020-01-01 10:00:00' cannot be written as time (F) unchanged"},
        {"null into a nullable column", msftInt, false, TNull{}, ftInteger, "NULL"},
        {"null into a not null column", msftInt, true, TNull{}, ftInteger,
         "NULL cannot be written into a NOT NULL column"},
        {"other values as the source kind says", msftInt, true, std::int64_t{65535}, ftInteger, "65535"},
    };
    TMsInsertFormatter formatter;
    formatter.CheckDates = true;
    for (const auto& c : cases) {
        formatter.DestColumns = {{true, c.Type, c.NotNull}};
        std::string out;
        bool written = true;
        try {
            formatter.FormatColumn(0, c.Value, Field(c.Source), out);
        } catch (const EInsertFormatError& e) {
            out = e.what();
            written = false;
        }
        EXPECT_EQ(out, c.Expected) << c.Name;
        if (written && out != "NULL") {
            EXPECT_EQ(RefusalOfLiteral(c.Type, 0, 0, out), "") << c.Name << ": " << out;
        }
    }
    // A column the model does not know: the source's kind decides, as before.
    formatter.DestColumns = {{}};
    EXPECT_EQ(formatter.FormatValueText(TNull{}, Field(ftInteger)), "NULL");
    std::string out;
    formatter.FormatColumn(0, Ts(2020, 1, 1), Field(ftDate), out);
    EXPECT_EQ(out, "'20200101'");
}

// The one rule for every destination type: the literal the column stores unchanged, or the value
// named. Expected outcomes follow SQL Server's documented conversions (ranges, scale, padding of
// fixed lengths, code page 1252 of the default collation for char and varchar, datetime's
// 1/300 s).
TEST(InsertFormatter, EveryValueIsWrittenUnchangedOrRefusedByItsColumn)
{
    struct TCase {
        const char* Name;
        TMSFieldType Type;
        int Size, Scale;
        TVariant Value;
        TFieldType Source;
        std::string Expected; // the literal; a text starting with "!" is the start of the error
    };
    const std::string emoji = "a\xF0\x9F\x9A\x80"; // "a" and a rocket: three UTF-16 units
    const TCase cases[] = {
        {"bit of true", msftBit, 0, 0, true, ftBoolean, "1"},
        {"bit of a truth text", msftBit, 0, 0, std::string("t"), ftString, "1"},
        {"bit of a false text", msftBit, 0, 0, std::string("0"), ftString, "0"},
        {"bit of 2", msftBit, 0, 0, std::int64_t{2}, ftInteger, "!The value 2 cannot be written as bit (F)"},
        {"tinyint below 0", msftTinyInt, 0, 0, std::int64_t{-1}, ftInteger, "!The value -1 cannot be written as tinyint"},
        {"tinyint of 255", msftTinyInt, 0, 0, std::int64_t{255}, ftInteger, "255"},
        {"int beyond its range", msftInt, 0, 0, TDecimal{"2147483648"}, ftFMTBcd, "!The value 2147483648 cannot"},
        // Whole numbers at and past the limits of every exact-number type.
        {"tinyint of 0", msftTinyInt, 0, 0, std::int64_t{0}, ftInteger, "0"},
        {"tinyint of 256", msftTinyInt, 0, 0, std::int64_t{256}, ftInteger, "!The value 256 cannot be written as tinyint"},
        {"smallint at its bottom", msftSmallInt, 0, 0, std::int64_t{-32768}, ftInteger, "-32768"},
        {"smallint past its top", msftSmallInt, 0, 0, std::int64_t{32768}, ftInteger, "!The value 32768 cannot be written as smallint"},
        {"int at its bottom", msftInt, 0, 0, std::int64_t{-2147483648LL}, ftLargeint, "-2147483648"},
        {"int past its top", msftInt, 0, 0, std::int64_t{2147483648LL}, ftLargeint, "!The value 2147483648 cannot be written as int"},
        {"int past its bottom", msftInt, 0, 0, std::int64_t{-2147483649LL}, ftLargeint, "!The value -2147483649 cannot"},
        {"bigint at its bottom", msftBigInt, 0, 0, std::numeric_limits<std::int64_t>::min(), ftLargeint, "-9223372036854775808"},
        {"bigint at its top", msftBigInt, 0, 0, std::numeric_limits<std::int64_t>::max(), ftLargeint, "9223372036854775807"},
        {"money of its whole top", msftMoney, 0, 0, std::int64_t{922337203685477LL}, ftLargeint, "922337203685477"},
        {"money past its whole top", msftMoney, 0, 0, std::int64_t{922337203685478LL}, ftLargeint, "!The value 922337203685478"},
        {"money past its whole bottom", msftMoney, 0, 0, std::int64_t{-922337203685478LL}, ftLargeint, "!The value -922337203685478"},
        {"smallmoney of its whole bottom", msftSmallMoney, 0, 0, std::int64_t{-214748}, ftInteger, "-214748"},
        {"smallmoney past its whole top", msftSmallMoney, 0, 0, std::int64_t{214749}, ftInteger, "!The value 214749 cannot"},
        {"decimal of its whole digits", msftDecimal, 10, 2, std::int64_t{-99999999}, ftInteger, "-99999999"},
        {"decimal past its whole digits", msftDecimal, 10, 2, std::int64_t{100000000}, ftInteger, "!The value 100000000 cannot"},
        {"decimal without whole digits of 0", msftDecimal, 4, 4, std::int64_t{0}, ftInteger, "0"},
        {"decimal without whole digits of 1", msftDecimal, 4, 4, std::int64_t{1}, ftInteger, "!The value 1 cannot"},
        {"numeric of an unknown size", msftNumeric, 0, 0, std::int64_t{-999999999999999999LL}, ftLargeint, "-999999999999999999"},
        {"numeric of an unknown size past it", msftNumeric, 0, 0, std::int64_t{1000000000000000000LL}, ftLargeint, "!The value 1000000000000000000"},
        {"int of a digit text", msftInt, 0, 0, std::string("-12"), ftString, "-12"},
        {"bigint of a whole double", msftBigInt, 0, 0, 3.0, ftFloat, "3"},
        {"bigint of a double beyond it", msftBigInt, 0, 0, 1e20, ftFloat, "!The value 1e+20 cannot"},
        {"decimal of 38 digits", msftDecimal, 38, 0, TDecimal{std::string(38, '9')}, ftFMTBcd, "99999999999999999999999999999999999999"},
        {"decimal of 39 digits", msftDecimal, 38, 0, TDecimal{"1" + std::string(38, '0')}, ftFMTBcd, "!The value 1000"},
        {"decimal rounding a fraction", msftDecimal, 10, 2, TDecimal{"1.005"}, ftFMTBcd, "!The value 1.005 cannot"},
        {"decimal of a short double", msftDecimal, 10, 2, 12.5, ftFloat, "12.5"},
        {"decimal of a double of 17 digits", msftDecimal, 20, 18, 0.1 + 0.2, ftFloat, "!The value 0.30000000000000004"},
        {"money at its top", msftMoney, 0, 0, TDecimal{"922337203685477.5807"}, ftFMTBcd, "922337203685477.5807"},
        {"money past its top", msftMoney, 0, 0, TDecimal{"922337203685477.5808"}, ftFMTBcd, "!The value 922337203685477.5808"},
        {"money at its bottom", msftMoney, 0, 0, TDecimal{"-922337203685477.5808"}, ftFMTBcd, "-922337203685477.5808"},
        {"money of a double that lost digits", msftMoney, 0, 0, 92233720368547758.07, ftFloat, "!The value 92233720368547760 cannot"},
        {"smallmoney of five places", msftSmallMoney, 0, 0, TDecimal{"1.00001"}, ftFMTBcd, "!The value 1.00001"},
        {"float of 39 digits", msftFloat, 0, 0, TDecimal{"123456789012345678901234567890123456789"}, ftFMTBcd, "!The value 1234"},
        {"float of an exact double's text", msftFloat, 0, 0, TDecimal{"0.30000000000000004"}, ftFMTBcd, "0.30000000000000004"},
        {"float of a large whole double", msftFloat, 0, 0, 1e300, ftFloat, "1e+300"},
        {"float of a whole number", msftFloat, 0, 0, std::int64_t{5}, ftInteger, "5"},
        {"float of an integer a double rounds", msftFloat, 0, 0, std::int64_t{9007199254740993}, ftLargeint, "!The value 9007199254740993"},
        {"real of a double it rounds", msftReal, 0, 0, 0.1 + 0.2, ftFloat, "!The value 0.30000000000000004 cannot be written as real"},
        {"real of a single read as the double of its text", msftReal, 0, 0, 0.1, ftFloat, "0.1"},
        {"real of a half", msftReal, 0, 0, 0.5, ftFloat, "0.5"},
        {"nvarchar over its length", msftNVarChar, 3, 0, std::string("abcd"), ftWideString, "!The value 'abcd' cannot be written as nvarchar(3)"},
        {"nvarchar counts UTF-16 units", msftNVarChar, 3, 0, emoji, ftWideString, "N'" + emoji + "'"},
        {"nvarchar of two rockets", msftNVarChar, 3, 0, emoji.substr(1) + emoji.substr(1), ftWideString, "!The value"},
        {"nvarchar(max) of a long text", msftNVarChar, -1, 0, std::string(9000, 'x'), ftWideMemo, "N'" + std::string(9000, 'x') + "'"},
        {"nchar padded", msftNChar, 3, 0, std::string("ab"), ftFixedWideChar, "!The value 'ab' cannot be written as nchar(3)"},
        {"nchar of its length", msftNChar, 3, 0, std::string("abc"), ftFixedWideChar, "N'abc'"},
        {"varchar outside code page 1252", msftVarChar, 10, 0, std::string("\xC5\x81\xC3\xB3" "d\xC5\xBA"), ftString, "!The value"},
        {"varchar inside code page 1252", msftVarChar, 10, 0, std::string("caf\xC3\xA9 \xE2\x82\xAC"), ftString, "N'caf\xC3\xA9 \xE2\x82\xAC'"},
        {"nvarchar of a double", msftNVarChar, 40, 0, 0.1 + 0.2, ftFloat, "N'0.30000000000000004'"},
        {"binary padded", msftBinary, 4, 0, TBytes{1, 2, 3}, ftBytes, "!The value 0x010203 cannot be written as binary(4)"},
        {"binary of its length", msftBinary, 4, 0, TBytes{1, 2, 3, 4}, ftBytes, "0x01020304"},
        {"varbinary over its length", msftVarBinary, 2, 0, TBytes{1, 2, 3}, ftVarBytes, "!The value 0x010203"},
        {"varbinary of a text", msftVarBinary, -1, 0, std::string("ab"), ftWideString, "!The value 'ab' cannot"},
        {"uniqueidentifier", msUniqueIdentifier, 0, 0, std::string("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"), ftGuid,
         "N'{6F9619FF-8B86-D011-B42D-00C04FC964FF}'"},
        {"uniqueidentifier of no GUID", msUniqueIdentifier, 0, 0, std::string("abc"), ftString, "!The value 'abc'"},
        {"datetime of a rounded fraction", msftDatetime, 0, 0, Ts(2020, 1, 1, 9, 30, 0, 125), ftDateTime, "!The value '2020-01-01 09:30:00.125'"},
        {"datetime of .001", msftDatetime, 0, 0, Ts(2020, 1, 1, 9, 30, 0, 1), ftDateTime, "!The value '2020-01-01 09:30:00.001'"},
        {"datetime at its last tick", msftDatetime, 0, 0, Ts(9999, 12, 31, 23, 59, 59, 997), ftDateTime, "'99991231 23:59:59.997'"},
        {"datetime on its last second", msftDatetime, 0, 0, Ts(9999, 12, 31, 23, 59, 59), ftDateTime, "'99991231 23:59:59'"},
        {"datetime past its last tick", msftDatetime, 0, 0, Ts(9999, 12, 31, 23, 59, 59, 999), ftDateTime, "!Date '9999-12-31 23:59:59.999' is not supported"},
        {"date of a number", msftDate, 0, 0, std::int64_t{12345}, ftInteger, "!The value 12345 cannot be written as date"},
    };
    TMsInsertFormatter formatter;
    formatter.CheckDates = true;
    for (const auto& c : cases) {
        formatter.DestColumns = {{true, c.Type, false, c.Size, c.Scale}};
        std::string out;
        try {
            formatter.FormatColumn(0, c.Value, Field(c.Source), out);
        } catch (const EInsertFormatError& e) {
            out = std::string("!") + e.what();
        }
        const std::string& expected = c.Expected;
        if (expected[0] == '!') {
            EXPECT_EQ(out.substr(0, expected.size()), expected) << c.Name << ": " << out;
        } else {
            EXPECT_EQ(out, expected) << c.Name;
            EXPECT_EQ(RefusalOfLiteral(c.Type, c.Size, c.Scale, out), "") << c.Name << ": " << out;
        }
    }
}

// A binary value given as its hex digits (as some drivers hand BLOBs out) is written from them
// where its column takes the bytes unchanged: "0x" and the digits in upper case, as the literal of
// the bytes; where the column would refuse the bytes or convert them, and for digits that are no
// hex digits, nothing is written and the bytes decide (FormatColumn names the value then).
TEST(InsertFormatter, BinaryLiteralsAreWrittenFromHexDigitsOnlyWhereTheColumnTakesTheBytes)
{
    struct TCase {
        const char* Name;
        bool Known;
        TMSFieldType Type;
        int Size;
        std::string Digits;
        std::string Expected; // empty: left to the bytes
    };
    std::string mixed, upper; // every digit of either case, past the steps of 16 and 32 characters
    for (int i = 0; i < 5; ++i) {
        mixed += "0123456789abcdefABCDEF";
        upper += "0123456789ABCDEFABCDEF";
    }
    const TCase cases[] = {
        {"binary of its length", true, msftBinary, 4, "0a0B0c0D", "0x0A0B0C0D"},
        {"binary padded", true, msftBinary, 4, "010203", ""},
        {"varbinary of its length", true, msftVarBinary, 3, "ff00a7", "0xFF00A7"},
        {"varbinary over its length", true, msftVarBinary, 2, "010203", ""},
        {"varbinary(max) of no bytes", true, msftVarBinary, -1, "", "0x"},
        {"varbinary(max) of every digit", true, msftVarBinary, -1, mixed, "0x" + upper},
        {"image", true, msftImage, 0, mixed.substr(2), "0x" + upper.substr(2)},
        {"timestamp of eight bytes", true, msftTimestamp, 0, "00000000000007d1", "0x00000000000007D1"},
        {"timestamp of seven bytes", true, msftTimestamp, 0, "000000000007d1", ""},
        {"nvarchar", true, msftNVarChar, 10, "41", ""},
        {"int", true, msftInt, 0, "01", ""},
        {"a column the model does not know", false, msftUserDefined, 0, "abcd", "0xABCD"},
        {"no hex digit", true, msftVarBinary, -1, "0g", ""},
        {"no hex digit in a long text", false, msftUserDefined, 0, mixed + "z" + mixed, ""},
        {"an odd count of digits", false, msftUserDefined, 0, "abc", ""},
    };
    TMsInsertFormatter formatter;
    for (const auto& c : cases) {
        formatter.DestColumns = {{c.Known, c.Type, false, c.Size}};
        std::string out = "(1,"; // what the row holds before
        const bool written = formatter.FormatColumnHex(0, c.Digits, Field(ftBlob), out);
        EXPECT_EQ(written, !c.Expected.empty()) << c.Name;
        EXPECT_EQ(out, "(1," + c.Expected) << c.Name;
        if (written) {
            const TMSFieldType type = c.Known ? c.Type : msftVarBinary;
            EXPECT_EQ(RefusalOfLiteral(type, c.Known ? c.Size : -1, 0, c.Expected), "") << c.Name << ": " << c.Expected;
        }
    }
}

// A text given as its characters (as a driver delivered it) is written from them exactly as
// FormatColumn writes the text value, for every destination type, trimmed or not; where the column
// would refuse it or take it apart (numbers, dates, truth values, GUIDs), nothing is written and
// the value decides. Character columns and columns the model does not know always take it.
TEST(InsertFormatter, TextLiteralsFromTheirCharactersMatchTheLiteralsOfTheirValues)
{
    const std::string texts[] = {
        "", "item 7", "O'Brien", "''", "Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m", "caf\xC3\xA9 \xE2\x82\xAC",
        "\xC5\x81\xC3\xB3" "d\xC5\xBA", "a\xF0\x9F\x9A\x80", "ab  ", "   ", "line\r\nGO\r\nnext", std::string("nul\0in", 6),
        "ends in \\\nthere", "12", "-3.5", "1", "true", "2020-01-02 03:04:05", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}",
        std::string(4001, 'x') + "\n" + "GO", std::string(40, '\''),
    };
    const int sizes[] = {0, -1, 2, 3, 10, 40};
    const TFieldType sources[] = {ftString, ftFixedChar, ftMemo, ftWideString, ftWideMemo};
    const TFieldDef field = Field(ftString);
    TMsInsertFormatter formatter;
    formatter.CheckDates = true;
    int written = 0, declined = 0;
    for (const bool trim : {false, true}) {
        formatter.TrimTrailingSpaces = trim;
        for (int type = -1; type < MsFieldTypeCount; ++type) {
            for (const int size : sizes) {
                const bool known = type >= 0;
                formatter.DestColumns = {{known, known ? static_cast<TMSFieldType>(type) : msftUserDefined, false, size, 0}};
                for (const TFieldType source : sources) {
                    const TFieldDef sourceField = Field(source);
                    for (const std::string& text : texts) {
                        const std::string name = fmt::format("type {} size {} source {} trim {} text '{}'", type, size,
                                                             static_cast<int>(source), trim, text.substr(0, 40));
                        std::string errorText;
                        if (WritesAsFormatColumn(formatter, TVariant(text), sourceField, name, errorText, [&](std::string& out) {
                                return formatter.FormatColumnText(0, text, sourceField, out);
                            })) {
                            ++written;
                        } else {
                            ++declined;
                            const TMSFieldType t = static_cast<TMSFieldType>(type);
                            const bool character = t == msftChar || t == msftVarChar || t == msftText || t == msftNChar ||
                                                   t == msftNVarChar || t == msftNText || t == msftSysName;
                            EXPECT_TRUE(known && (!character || !errorText.empty())) << name;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(written, 1000);
    EXPECT_GT(declined, 1000);
    // Written literals are ones the server stores unchanged (the checker reads no CAST: the joined
    // form of a long text is left to the join's own test).
    formatter.TrimTrailingSpaces = false;
    for (const TMSFieldType type : {msftVarChar, msftNVarChar, msftNText, msftNChar}) {
        for (const std::string& text : texts) {
            formatter.DestColumns = {{true, type, false, type == msftNChar ? 40 : -1, 0}};
            std::string out;
            if (formatter.FormatColumnText(0, text, field, out) && out.rfind("CAST(", 0) != 0) {
                EXPECT_EQ(RefusalOfLiteral(type, type == msftNChar ? 40 : -1, 0, out), "") << text.substr(0, 40) << ": " << out.substr(0, 80);
            }
        }
    }
    // Binary fields' texts are their bytes: never written as characters.
    formatter.DestColumns.clear();
    std::string out;
    EXPECT_FALSE(formatter.FormatColumnText(0, "ab", Field(ftBlob), out));
    EXPECT_EQ(out, "");
}

// A date and time given as its plain text (as a driver delivered it) is written from it exactly as
// FormatColumn writes the moment, for every destination type and a column the model does not know,
// dates checked or not, at and past the limits of datetime, smalldatetime and the calendar; where
// the literal needs the moment (other types, a moment out of range), nothing is written.
TEST(InsertFormatter, DateTimeLiteralsFromTheirTextsMatchTheLiteralsOfTheirMoments)
{
    const char* const texts[] = {
        "0001-01-01 00:00:00", "1752-12-31 23:59:59", "1753-01-01 00:00:00", "1899-12-30 00:00:00",
        "1900-01-01 00:00:00", "1900-02-28 23:59:59", "2000-02-29 12:34:56", "2023-11-14 22:13:21",
        "2024-02-29 00:00:01", "2079-06-06 23:59:00", "2079-06-06 23:59:59", "2079-06-07 00:00:00",
        "9999-12-31 23:59:59", "2020-01-02 00:00:00", "2020-01-02 00:01:00",
    };
    const int sizes[] = {0, -1, 3, 7, 40};
    const TFieldType sources[] = {ftDateTime, ftTimeStamp, ftDate, ftTime, ftString};
    TMsInsertFormatter formatter;
    int written = 0, declined = 0;
    // Dates checked or not; trailing spaces trimmed or not.
    for (const auto& [checkDates, trim] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}}) {
        formatter.CheckDates = checkDates;
        formatter.TrimTrailingSpaces = trim;
        for (int type = -1; type < MsFieldTypeCount; ++type) {
            for (const int size : sizes) {
                const bool known = type >= 0;
                formatter.DestColumns = {{known, known ? static_cast<TMSFieldType>(type) : msftUserDefined, false, size, 0}};
                for (const TFieldType source : sources) {
                    const TFieldDef field = Field(source);
                    for (const char* text : texts) {
                        const std::string name =
                            fmt::format("type {} size {} source {} check {} text '{}'", type, size, static_cast<int>(source), checkDates, text);
                        TTimestamp moment{};
                        ASSERT_TRUE(ReadPlainDateTime(text, moment)) << name;
                        std::string errorText;
                        if (WritesAsFormatColumn(formatter, TVariant(moment), field, name, errorText, [&](std::string& out) {
                                return formatter.FormatColumnDateTime(0, text, field, out);
                            })) {
                            ++written;
                        } else {
                            ++declined;
                            // datetime2, datetimeoffset and unknown columns take every moment in range.
                            const bool takes = !known || type == msftDatetime2 || type == msftDatetimeOffset;
                            EXPECT_TRUE(source != ftDateTime || !takes || !errorText.empty()) << name;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(written, 200);
    EXPECT_GT(declined, 1000);
    // Written literals are ones the server stores as that moment's type.
    formatter.CheckDates = true;
    for (const bool known : {true, false}) {
        for (const char* text : texts) {
            formatter.DestColumns = {{known, msftDatetime2, false, 7, 0}};
            std::string out;
            if (formatter.FormatColumnDateTime(0, text, Field(ftDateTime), out)) {
                EXPECT_EQ(RefusalOfLiteral(known ? msftDatetime2 : msftDatetime, 7, 0, out), "") << text << ": " << out;
            }
        }
    }
}

TEST(InsertFormatter, PlannedLiteralsOfCapturedNumbersAndDatesMatchTheLiteralsOfTheirValues)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const std::int64_t integers[] = {0, 1, -1, 127, 255, 256, -32768, 32767, 32768, -2147483648LL, 2147483647, 2147483648LL,
                                     214748, 214749, 922337203685477LL, 922337203685478LL, 999999999999999999LL,
                                     std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    const double reals[] = {0.0, -0.0, 1.5, -2.25, 0.1, 1e15, 123456789012345678.0, 1e-300, 5e-324, 2.2250738585072014e-308,
                            std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 3.4028234663852886e38,
                            16777217.0, static_cast<double>(0.1f), 1e-45, std::nan(""), kInf, -kInf};
    const char* const texts[] = {"0001-01-01 00:00:00", "1752-12-31 23:59:59", "1753-01-01 00:00:00", "2000-02-29 12:34:56",
                                 "2024-02-29 00:00:00", "9999-12-31 23:59:59", "2079-06-06 23:59:00"};
    // Texts: empty, quotes, letters outside ASCII and outside code page 1252, trailing spaces,
    // line breaks (joined before a GO line), NUL and other control characters, and lengths on
    // both sides of the columns' sizes (in characters and in bytes).
    const std::string words[] = {"", "a", "item 1", "O'Brien 1", "''", "Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m 2", "ends in spaces  ",
                                 "   ", "line\r\nbreak", "a\r\nGO", std::string("nul\0byte", 8), "tab\there\x01", "\xE2\x82\xAC 5",
                                 "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x9A\x80", "seven c", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
                                 std::string(18, 'x'), std::string(19, 'y'), std::string(4001, 'z')};
    const std::string illFormed[] = {"\x80", "a\xC3(", "\xC0\xAF", std::string(20, 'a') + "\xED\xA0\x80",
                                     std::string(9, 'b') + "\xF4\x90\x80\x80", "tail ok\xE2\x82", "it's\xFF",
                                     "line\r\nGO\xC3", std::string(40, 'c') + "\xE0\x80\x80" + std::string(3, 'd')};
    // Bytes: none, one (the least and the greatest), lengths on both sides of the sizes, every
    // byte value in runs longer than the writer's steps, and a long value.
    std::vector<TBytes> blobs = {{}, {0x00}, {0xFF}, {0x0F, 0xF0, 0x9A}, TBytes(7, 0x27), TBytes(18, 0x41), TBytes(19, 0x80),
                                 TBytes(5000, 0x5A)};
    blobs.emplace_back(256 + 7);
    for (std::size_t i = 0; i < blobs.back().size(); ++i)
        blobs.back()[i] = static_cast<std::uint8_t>(i * 167 + 13);
    struct TShapeCase {
        TCapturedShape Shape;
        std::vector<TFieldDef> Fields;
    };
    const TShapeCase shapes[] = {
        {csInteger64, {Field(ftInteger), Field(ftLargeint), Field(ftSmallint), Field(ftAutoInc)}},
        {csInteger32, {Field(ftInteger), Field(ftWord)}},
        {csIntegerText, {Field(ftLargeint), Field(ftInteger)}},
        {csReal, {Field(ftFloat), TFieldDef{"F", ftFloat, 0, kSinglePrecision, false}, Field(ftCurrency)}},
        {csDateTimeText, {Field(ftDateTime), Field(ftTimeStamp), Field(ftDate), Field(ftTime), Field(ftString)}},
        {csOther, {Field(ftString), Field(ftBlob)}},
        {csText, {Field(ftString), Field(ftFixedChar), Field(ftWideString), Field(ftFixedWideChar), Field(ftMemo), Field(ftWideMemo),
                  Field(ftBlob)}},
        {csBytes, {Field(ftBlob), Field(ftBytes), Field(ftVarBytes), Field(ftString)}},
    };
    const std::pair<int, int> sizes[] = {{0, 0}, {-1, 0}, {3, 0}, {7, 0}, {18, 0}, {38, 2}, {10, 4}};
    TMsInsertFormatter formatter;
    std::map<std::string, int> written, declined, put;
    std::set<std::tuple<int, int, int, std::string>> literals;
    // Dates checked or not; trailing spaces trimmed or not.
    for (const auto& [checkDates, trim] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}}) {
        formatter.CheckDates = checkDates;
        formatter.TrimTrailingSpaces = trim;
        for (int type = -1; type < MsFieldTypeCount; ++type) {
            for (const auto& [size, scale] : sizes) {
                for (const bool notNull : {false, true}) {
                    const bool known = type >= 0;
                    const TMSFieldType dest = known ? static_cast<TMSFieldType>(type) : msftUserDefined;
                    formatter.DestColumns = {{known, dest, notNull, size, scale}};
                    for (const TShapeCase& shape : shapes) {
                        for (const TFieldDef& field : shape.Fields) {
                            const TColumnWriter writer = formatter.PlanColumn(0, field, shape.Shape);
                            const std::string column = fmt::format("shape {} type {} size {},{} not null {} field {} prec {} check {} trim {}",
                                                                   static_cast<int>(shape.Shape), type, size, scale, notNull,
                                                                   static_cast<int>(field.DataType), field.Precision, checkDates, trim);
                            // A NULL is planned as "NULL" exactly where FormatColumn writes that.
                            ExpectNullPlannedAsFormatColumn(formatter, writer, field, column);
                            if (!writer.Write)
                                continue;
                            EXPECT_NE(writer.Put, nullptr) << column;
                            const std::string key = fmt::format("{} {}", static_cast<int>(shape.Shape), known ? MsFieldTypeNames[dest] : "unknown");
                            // Every value of the shape: the writer writes FormatColumn's literal, or
                            // declines a value FormatColumn refuses.
                            auto check = [&](const TVariant& value, const TPlainValue& plain, const std::string& shown) {
                                const std::string name = column + " value " + shown;
                                std::string error;
                                std::string literal;
                                if (WritesAsFormatColumn(formatter, value, field, name, error, [&](std::string& out) {
                                        const bool wrote = writer.Write(formatter, 0, field, plain, out);
                                        literal = out.substr(3);
                                        return wrote;
                                    })) {
                                    ++written[key];
                                    // Loaded below at one size a type (datetime2's 7, numbers' own, decimal's all,
                                    // texts' own lengths).
                                    const bool exact = dest == msftDecimal || dest == msftNumeric;
                                    const bool dated = dest == msftDatetime2 || dest == msftDatetimeOffset;
                                    const bool fixed = dest == msftChar || dest == msftNChar || dest == msftBinary; // no char(max)
                                    const bool sized = shape.Shape == csText || shape.Shape == csBytes;
                                    const bool loaded = sized ? size > 0 || (size < 0 && !fixed)
                                                                              : exact || (dated ? size == 7 : size == 0);
                                    if (known && loaded)
                                        literals.insert({type, size, scale, literal});
                                } else {
                                    ++declined[key];
                                    EXPECT_NE(error, "") << name;
                                }
                                // Written at a pointer: the same literal within the room it is given, or
                                // left to Write where that writes a joined text or declines.
                                if (!writer.Put)
                                    return;
                                std::string appended;
                                const bool wrote = writer.Write(formatter, 0, field, plain, appended);
                                const std::size_t room = TColumnWriter::PutRoom(plain);
                                std::string buffer(room + 16, '\x7F');
                                if (const char* const end = writer.Put(formatter, 0, field, plain, buffer.data())) {
                                    EXPECT_TRUE(wrote) << name;
                                    EXPECT_EQ(std::string(static_cast<const char*>(buffer.data()), end), appended) << name;
                                    ++put[key];
                                } else if (wrote) {
                                    EXPECT_NE(appended.find("+NCHAR("), std::string::npos) << name;
                                }
                                EXPECT_EQ(buffer.substr(room), std::string(16, '\x7F')) << name;
                            };
                            if (shape.Shape == csInteger64 || shape.Shape == csInteger32 || shape.Shape == csIntegerText) {
                                for (const std::int64_t i : integers) {
                                    if (shape.Shape == csInteger32 && (i < INT32_MIN || i > INT32_MAX))
                                        continue;
                                    TPlainValue plain;
                                    plain.Integer = i;
                                    check(TVariant(i), plain, std::to_string(i));
                                }
                            } else if (shape.Shape == csReal) {
                                for (const double d : reals) {
                                    TPlainValue plain;
                                    plain.Real = d;
                                    check(TVariant(d), plain, fmt::format("{}", d));
                                }
                            } else if (shape.Shape == csBytes) {
                                for (const TBytes& bytes : blobs) {
                                    TPlainValue plain;
                                    plain.Text = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                                    check(TVariant(bytes), plain, fmt::format("{} bytes", bytes.size()));
                                }
                            } else if (shape.Shape == csText) {
                                for (const std::string& word : words) {
                                    TPlainValue plain;
                                    plain.Text = word;
                                    check(TVariant(word), plain, word.substr(0, 20));
                                }
                                // Bytes that are not UTF-8 (a stray, a cut or an overlong sequence, a
                                // surrogate, past U+10FFFF; at the start, past sixteen and eight ASCII
                                // bytes, last, after a line break) are declined at the pointer.
                                for (const std::string& bytes : illFormed) {
                                    ASSERT_NE(FindInvalidUtf8(bytes), std::string::npos) << bytes;
                                    TPlainValue plain;
                                    plain.Text = bytes;
                                    std::string buffer(TColumnWriter::PutRoom(plain), '\x7F');
                                    EXPECT_EQ(writer.Put(formatter, 0, field, plain, buffer.data()), nullptr) << column << " " << bytes;
                                }
                            } else {
                                for (const char* text : texts) {
                                    TTimestamp moment{};
                                    ASSERT_TRUE(ReadPlainDateTime(text, moment)) << text;
                                    TPlainValue plain;
                                    plain.Text = text;
                                    check(TVariant(moment), plain, text);
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    // The plans cover what copies mostly meet: numbers into numbers and columns the model does not
    // know, dates and times into datetime2, datetimeoffset and unknown columns.
    for (const char* key : {"2 unknown", "2 int", "2 bigint", "2 smallint", "2 tinyint", "2 decimal", "2 numeric", "2 money",
                            "2 smallmoney", "3 unknown", "3 int", "4 unknown", "4 float", "4 real", "5 unknown", "5 datetime2",
                            "5 datetimeoffset", "6 unknown", "6 varchar", "6 nvarchar", "6 char", "6 nchar", "6 text", "6 ntext",
                            "6 sysname"})
        EXPECT_GT(written[key], 0) << key;
    // Texts too long, too short for a fixed length, or outside varchar's code page.
    for (const char* key : {"6 varchar", "6 nvarchar", "6 char", "6 nchar", "6 sysname"})
        EXPECT_GT(declined[key], 0) << key;
    // Binary fields' values are bytes, and texts into other types are taken apart by FormatColumn.
    for (const char* key : {"6 int", "6 varbinary", "6 datetime2", "6 uniqueidentifier", "6 xml"})
        EXPECT_EQ(written[key] + declined[key], 0) << key;
    // Bytes into binary columns and columns the model does not know; longer than the column, or
    // shorter than a fixed length, are refused; into other types FormatColumn decides.
    for (const char* key : {"7 unknown", "7 binary", "7 varbinary", "7 image"})
        EXPECT_GT(written[key], 0) << key;
    for (const char* key : {"7 binary", "7 varbinary"})
        EXPECT_GT(declined[key], 0) << key;
    for (const char* key : {"7 int", "7 nvarchar", "7 varchar", "7 datetime2", "7 uniqueidentifier", "7 xml", "7 bit"})
        EXPECT_EQ(written[key] + declined[key], 0) << key;
    // Every literal written is written at a pointer too, but for joined texts.
    for (const auto& [key, count] : written)
        EXPECT_TRUE(count == 0 || put[key] > 0) << key;
    EXPECT_GT(declined["2 tinyint"], 0);
    EXPECT_GT(declined["4 unknown"], 0);
    EXPECT_GT(declined["4 real"], 0);
    EXPECT_GT(declined["5 unknown"], 0);
    // Written literals are ones the server stores unchanged in their column.
    for (const auto& [type, size, scale, literal] : literals)
        EXPECT_EQ(RefusalOfLiteral(static_cast<TMSFieldType>(type), size, scale, literal), "")
            << MsFieldTypeNames[type] << "(" << size << "," << scale << "): " << literal;
}

TEST(InsertFormatter, ExactNumbersIntoDecimalColumnsWriteAsTheirTexts)
{
    const std::set<std::string> texts = ExactNumberTexts();
    TMsInsertFormatter formatter;
    int written = 0, refused = 0;
    for (const TMSFieldType type : {msftDecimal, msftNumeric}) {
        for (const auto& [size, scale] : kExactNumberSizes) {
            formatter.DestColumns = {{true, type, false, size, scale}};
            for (const std::string& text : texts) {
                const std::string name = fmt::format("{} ({},{}) '{}'", MsFieldTypeNames[type], size, scale, text);
                // The same text as a text value takes the family's general path.
                std::string general, quick;
                bool generalRefused = false, quickRefused = false;
                try {
                    formatter.FormatColumn(0, TVariant(text), Field(ftString), general);
                } catch (const EInsertFormatError&) {
                    generalRefused = true;
                }
                try {
                    formatter.FormatColumn(0, TVariant(TDecimal{text}), Field(ftBCD), quick);
                } catch (const EInsertFormatError&) {
                    quickRefused = true;
                }
                EXPECT_EQ(quickRefused, generalRefused) << name;
                EXPECT_EQ(quick, general) << name;
                ++(quickRefused ? refused : written);
            }
        }
    }
    EXPECT_GT(written, 1000);
    EXPECT_GT(refused, 1000);
    // Some of them loaded by the independent checker: taken as written.
    formatter.DestColumns = {{true, msftDecimal, false, 12, 2}};
    for (const char* text : {"-0.000", "9999999999.99", "-9999999999.990", "007.500", ".5"}) {
        std::string literal;
        formatter.FormatColumn(0, TVariant(TDecimal{text}), Field(ftBCD), literal);
        EXPECT_EQ(RefusalOfLiteral(msftDecimal, 12, 2, literal), "") << text;
    }
}

// A driver's exact number captured as its text (csDecimalText) is planned into the columns whose
// literal the text gives: written from the text exactly as FormatColumn writes the exact number
// the driver's read makes of it (NormalizePlainDecimalText), or declined, where FormatColumn
// refuses that number or the text is not a plain one; for every destination type and size, each
// digit, sign, point and other character at each position.
TEST(InsertFormatter, PlannedExactNumbersFromTheirTextsMatchTheLiteralsOfTheirNumbers)
{
    const std::set<std::string> texts = ExactNumberTexts();
    const TFieldDef fields[] = {Field(ftFMTBcd), Field(ftBCD), Field(ftLargeint), Field(ftString), Field(ftFloat)};
    TMsInsertFormatter formatter;
    std::map<TMSFieldType, int> written, declined;
    std::set<std::tuple<int, int, int, std::string>> literals;
    for (int type = -1; type < MsFieldTypeCount; ++type) {
        for (const auto& [size, scale] : kExactNumberSizes) {
            for (const bool notNull : {false, true}) {
                const bool known = type >= 0;
                const TMSFieldType dest = known ? static_cast<TMSFieldType>(type) : msftUserDefined;
                formatter.DestColumns = {{known, dest, notNull, size, scale}};
                for (const TFieldDef& field : fields) {
                    const TColumnWriter writer = formatter.PlanColumn(0, field, csDecimalText);
                    const std::string column = fmt::format("type {} ({},{}) not null {} field {}", type, size, scale, notNull,
                                                           static_cast<int>(field.DataType));
                    if (!writer.Write)
                        continue;
                    ASSERT_NE(writer.Put, nullptr) << column;
                    // A NULL is planned as "NULL" exactly where FormatColumn writes that.
                    ExpectNullPlannedAsFormatColumn(formatter, writer, field, column);
                    for (const std::string& text : texts) {
                        const std::string name = column + " text '" + text + "'";
                        TPlainValue plain;
                        plain.Text = text;
                        std::string number;
                        if (!NormalizePlainDecimalText(text, number)) {
                            // Not read by the quick rule: the general path reads it.
                            std::string out;
                            EXPECT_FALSE(writer.Write(formatter, 0, field, plain, out)) << name;
                            EXPECT_EQ(out, "") << name;
                            std::string buffer(TColumnWriter::PutRoom(plain), '\x7F');
                            EXPECT_EQ(writer.Put(formatter, 0, field, plain, buffer.data()), nullptr) << name;
                            continue;
                        }
                        std::string error, literal;
                        if (WritesAsFormatColumn(formatter, TVariant(TDecimal{number}), field, name, error, [&](std::string& out) {
                                const bool wrote = writer.Write(formatter, 0, field, plain, out);
                                literal = out.substr(3);
                                return wrote;
                            })) {
                            ++written[dest];
                            literals.insert({type, size, scale, literal});
                        } else {
                            ++declined[dest];
                            // Declined where the number is refused, or its text has a comma (the
                            // general path reads that).
                            EXPECT_TRUE(!error.empty() || text.find(',') != std::string::npos) << name;
                        }
                        // At a pointer: the same literal within the room it is given.
                        std::string appended;
                        const bool wrote = writer.Write(formatter, 0, field, plain, appended);
                        ExpectPutAsWrite(formatter, writer, field, plain, appended, wrote, name);
                    }
                }
            }
        }
    }
    // Planned into decimal and numeric columns, written and refused there.
    for (const TMSFieldType type : {msftDecimal, msftNumeric}) {
        EXPECT_GT(written[type], 1000) << MsFieldTypeNames[type];
        EXPECT_GT(declined[type], 1000) << MsFieldTypeNames[type];
    }
    // Written literals are ones the server stores unchanged in their column (a share of them: the
    // checker loads one script per literal).
    std::size_t at = 0;
    for (const auto& [type, size, scale, literal] : literals) {
        if (at++ % 97 != 0)
            continue;
        EXPECT_EQ(RefusalOfLiteral(static_cast<TMSFieldType>(type), size, scale, literal), "")
            << MsFieldTypeNames[type] << "(" << size << "," << scale << "): " << literal;
    }
}

// A date column's text as the driver gave it (csDateText) is planned into date columns and
// columns the model does not know: written from the text exactly as FormatColumn writes the day
// the general reading of a date's text makes of it, or declined, where that reading or
// FormatColumn refuses it or the text is not a plain "yyyy-mm-dd"; for every destination type,
// each digit, separator, blank and other character at each position of days at the calendar's
// and the types' limits.
TEST(InsertFormatter, PlannedDatesFromTheirTextsMatchTheLiteralsOfTheirDays)
{
    const std::vector<std::string> specials{"0", "1", "2", "3", "9", "-", " ", "T", ":", "/", ".", "+", "a",
                                            std::string(1, '\0'), "\xC3\xA9"};
    const std::vector<std::string> bases{"2024-02-29", "0001-01-01", "9999-12-31", "1752-12-31", "1753-01-01", "2000-02-29",
                                         "1900-02-29", "2023-02-29", "0000-00-00", "2000-00-15", "2000-01-00", "2000-13-01",
                                         "2000-01-32", "2000-04-31", "0999-06-15", "1000-01-01", "2079-06-06", "1900-01-01",
                                         "2024-02-29 00:00:00", "2024-02-29T00:00:00", "2024-02-29+00", "2024-02-29-05:30",
                                         "12024-01-01", "2024-1-5", "20240229", ""};
    const std::set<std::string> texts = orvex::testing::PlacedCharacterTexts(bases, specials);
    const TFieldDef fields[] = {Field(ftDate), Field(ftDateTime), Field(ftTimeStamp), Field(ftTime), Field(ftString)};
    TMsInsertFormatter formatter;
    std::map<std::string, int> written, declined;
    std::set<std::string> literals;
    for (const bool checkDates : {false, true}) {
        formatter.CheckDates = checkDates;
        for (int type = -1; type < MsFieldTypeCount; ++type) {
            for (const int size : {0, 7}) {
                for (const bool notNull : {false, true}) {
                    const bool known = type >= 0;
                    const TMSFieldType dest = known ? static_cast<TMSFieldType>(type) : msftUserDefined;
                    formatter.DestColumns = {{known, dest, notNull, size, 0}};
                    for (const TFieldDef& field : fields) {
                        const TColumnWriter writer = formatter.PlanColumn(0, field, csDateText);
                        if (!writer.Write)
                            continue;
                        ASSERT_NE(writer.Put, nullptr);
                        const std::string column = fmt::format("type {} size {} not null {} field {} check {}", type, size, notNull,
                                                               static_cast<int>(field.DataType), checkDates);
                        const std::string key = known ? MsFieldTypeNames[dest] : "unknown";
                        // A NULL is planned as "NULL" exactly where FormatColumn writes that.
                        ExpectNullPlannedAsFormatColumn(formatter, writer, field, column);
                        for (const std::string& text : texts) {
                            const std::string name = column + " text '" + text + "'";
                            TPlainValue plain;
                            plain.Text = text;
                            // The general reading of a date column's text: a day, no time left
                            // after an offset moved it.
                            TTimestamp day;
                            bool offset = false;
                            const bool read = ParseDateTimeText(text, day, offset) && !day.HasTime();
                            std::string appended;
                            const bool wrote = writer.Write(formatter, 0, field, plain, appended);
                            if (!read) {
                                EXPECT_FALSE(wrote) << name;
                                EXPECT_EQ(appended, "") << name;
                            } else {
                                std::string error, literal;
                                if (WritesAsFormatColumn(formatter, TVariant(day), field, name, error, [&](std::string& out) {
                                        const bool fast = writer.Write(formatter, 0, field, plain, out);
                                        literal = out.substr(3);
                                        return fast;
                                    })) {
                                    ++written[key];
                                    if (known)
                                        literals.insert(literal);
                                } else {
                                    ++declined[key];
                                    // Declined where the day is refused, or the text is not the plain form.
                                    EXPECT_TRUE(!error.empty() || text.size() != 10 || text[4] != '-' || text[7] != '-') << name;
                                }
                            }
                            // At a pointer: the same literal within the room it is given.
                            ExpectPutAsWrite(formatter, writer, field, plain, appended, wrote, name);
                        }
                    }
                }
            }
        }
    }
    // Planned into date columns and columns the model does not know, and nowhere else.
    EXPECT_EQ(written.size(), 2u);
    EXPECT_GT(written["date"], 1000);
    EXPECT_GT(written["unknown"], 1000);
    EXPECT_GT(declined["unknown"], 10); // days before 1753 where dates are checked
    // Written literals are days the server stores unchanged in a date column.
    std::size_t at = 0;
    for (const std::string& literal : literals) {
        if (at++ % 17 != 0)
            continue;
        EXPECT_EQ(RefusalOfLiteral(msftDate, 0, 0, literal), "") << literal;
    }
}

// A Boolean some drivers hand out as text ("1", "0", or the server's own words) into a bit
// column: the plan writes FormatColumn's bit for the text, or declines where FormatColumn refuses.
TEST(InsertFormatter, PlannedTruthTextsIntoBitColumnsMatchTheLiteralsOfTheirTexts)
{
    const std::vector<std::string> specials{"0", "1", "2", "t", "T", "f", "F", "e", "E", "x", "-", "+", ".", " ", "\t",
                                            std::string(1, '\0'), "\xC3\xA9", "\x80"};
    const std::vector<std::string> bases{"1", "0", "t", "f", "T", "F", "true", "false", "TRUE", "FALSE", "True", "fAlSe",
                                         "-1", "yes", "no", "on", "off", "y", "n", ""};
    const std::set<std::string> texts = orvex::testing::PlacedCharacterTexts(bases, specials);
    const TFieldDef fields[] = {Field(ftString), Field(ftFixedChar), Field(ftWideString), Field(ftFixedWideChar), Field(ftMemo),
                                Field(ftWideMemo), Field(ftBlob), Field(ftVarBytes)};
    TMsInsertFormatter formatter;
    int written = 0, declined = 0, planned = 0;
    std::set<std::string> literals;
    for (const bool trim : {false, true}) {
        formatter.TrimTrailingSpaces = trim;
        for (const bool notNull : {false, true}) {
            formatter.DestColumns = {{true, msftBit, notNull, 0, 0}};
            for (const TFieldDef& field : fields) {
                const TColumnWriter writer = formatter.PlanColumn(0, field, csText);
                // Binary fields' values are bytes: FormatColumn decides.
                EXPECT_EQ(writer.Write != nullptr, !IsBinaryFieldType(field.DataType));
                if (!writer.Write)
                    continue;
                ASSERT_NE(writer.Put, nullptr);
                ++planned;
                const std::string column =
                    fmt::format("not null {} field {} trim {}", notNull, static_cast<int>(field.DataType), trim);
                // A NULL is planned as "NULL" exactly where FormatColumn writes that.
                ExpectNullPlannedAsFormatColumn(formatter, writer, field, column);
                for (const std::string& text : texts) {
                    const std::string name = column + " text '" + text + "'";
                    TPlainValue plain;
                    plain.Text = text;
                    std::string appended;
                    const bool wrote = writer.Write(formatter, 0, field, plain, appended);
                    std::string error, literal;
                    // The general reading hands the text over as it is.
                    if (WritesAsFormatColumn(formatter, TVariant(text), field, name, error, [&](std::string& out) {
                            const bool fast = writer.Write(formatter, 0, field, plain, out);
                            literal = out.substr(3);
                            return fast;
                        })) {
                        ++written;
                        literals.insert(literal);
                    } else {
                        ++declined;
                        // Declined only where FormatColumn refuses the text.
                        EXPECT_NE(error, "") << name;
                    }
                    // At a pointer: the same literal within the room it is given.
                    ExpectPutAsWrite(formatter, writer, field, plain, appended, wrote, name);
                }
            }
        }
    }
    EXPECT_EQ(planned, 24);
    EXPECT_GT(written, 200);
    EXPECT_GT(declined, 10000);
    // Both bits, each a literal the server stores unchanged in a bit column.
    EXPECT_EQ(literals, (std::set<std::string>{"0", "1"}));
    for (const std::string& literal : literals)
        EXPECT_EQ(RefusalOfLiteral(msftBit, 0, 0, literal), "") << literal;
}

TEST(InsertFormatter, RowsAppendToOneReusedBuffer)
{
    TMsInsertFormatter formatter;
    EXPECT_FALSE(formatter.MultiRowInsert());
    EXPECT_EQ(formatter.GetRowPrefix(), "(");
    EXPECT_EQ(formatter.GetRowSuffix(), ")");
    EXPECT_EQ(formatter.GetValueSeparator(), ",");
    EXPECT_EQ(formatter.GetRowSeparator(), "\r\n");

    const std::vector<TFieldDef> fields{Field(ftInteger), Field(ftString), Field(ftDateTime)};
    std::string buffer;
    buffer.reserve(256);
    const char* const before = buffer.data();
    formatter.AppendRow({std::int64_t{1}, std::string("x"), TNull{}}, fields, buffer);
    buffer += "\r\n";
    formatter.AppendRow({std::int64_t{2}, std::string("it's"), Ts(2001, 2, 3)}, fields, buffer);
    EXPECT_EQ(buffer, "(1,N'x',NULL)\r\n(2,N'it''s','20010203')");
    EXPECT_EQ(buffer.data(), before); // appended in place, no reallocation
    EXPECT_THROW(formatter.AppendRow({std::int64_t{1}}, fields, buffer), EInsertFormatError);
}

// The quick integer writer gives std::to_chars's text (and printf's) for every value class at its
// limits: each count of digits at its least and most and one inside, each bit width at its
// powers of two and beside them (where its count of digits is estimated), both signs, 32-bit
// and 64-bit ends, and a generated spread over every width; within its 20 characters of room,
// nothing written before or after its text.
TEST(InsertFormatter, QuickIntegerTextIsToCharsTextForEveryDigitCountSignAndBitWidth)
{
    std::vector<std::int64_t> values{0, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                                     std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                                     std::int64_t{0xFFFFFFFF}, std::int64_t{0x100000000}, std::int64_t{0xFFFFFFFF} * 100 + 99};
    std::uint64_t power = 1;
    for (int digits = 1; digits <= 19; ++digits, power *= 10) {
        const auto least = static_cast<std::int64_t>(power);
        const std::int64_t most = digits == 19 ? std::numeric_limits<std::int64_t>::max() : least * 10 - 1;
        for (const std::int64_t v : {least, least + 1, most, most - 1, least + (most - least) / 3, least + (most - least) / 2})
            values.insert(values.end(), {v, -v});
    }
    for (int bits = 0; bits < 63; ++bits) {
        const std::int64_t two = std::int64_t{1} << bits;
        for (const std::int64_t v : {two - 1, two, two + 1})
            values.insert(values.end(), {v, -v});
    }
    std::uint64_t state = 0x9E3779B97F4A7C15u; // splitmix64: every width, both signs
    for (int i = 0; i < 200000; ++i) {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        z ^= z >> 31;
        values.push_back(static_cast<std::int64_t>(z >> (z % 64)) * ((z >> 7) % 2 ? -1 : 1));
    }
    std::size_t checked = 0;
    for (const std::int64_t v : values) {
        char expected[24];
        const std::string_view reference(expected, static_cast<std::size_t>(std::to_chars(expected, expected + 20, v).ptr - expected));
        char printed[32];
        std::snprintf(printed, sizeof printed, "%lld", static_cast<long long>(v));
        ASSERT_EQ(reference, printed) << v;
        char room[2 + 20 + 2];
        std::memset(room, '#', sizeof room);
        const char* const end = PutIntegerText(v, room + 2);
        ASSERT_EQ(std::string_view(room + 2, static_cast<std::size_t>(end - (room + 2))), reference) << v;
        ASSERT_EQ(std::string_view(room, 2), "##") << v;
        for (const char* p = end; p < room + sizeof room; ++p)
            ASSERT_EQ(*p, '#') << v;
        ++checked;
    }
    EXPECT_GT(checked, 200000u);
}

TEST(InsertFormatter, QuotingAndHexHelpers)
{
    EXPECT_EQ(QuoteWide("a'b", '\''), "'a''b'");
    EXPECT_EQ(QuoteWide("", '\''), "''");
    EXPECT_EQ(QuoteWide("say \"hi\"", '"'), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(BytesToHexWide({}), "");
    EXPECT_EQ(BytesToHexWide({0x0F, 0xF0, 0x9A}), "0x0FF09A");
    // Every byte value, in runs longer than sixteen and with a tail.
    TBytes all(256 + 7);
    std::string expected = "0x";
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<std::uint8_t>(i * 167 + 13);
        expected += fmt::format("{:02X}", all[i]);
    }
    EXPECT_EQ(BytesToHexWide(all), expected);
    EXPECT_EQ(SourceTextKindOf(skAccess), 1);
    EXPECT_EQ(SourceTextKindOf(skOracle), 2);
    EXPECT_EQ(SourceTextKindOf(skMySql), 0);
}

TEST(CopySummary, Lines)
{
    struct TCase {
        int Total, Processed, Succeeded;
        bool Interrupted;
        std::int64_t Ms;
        const char* Expected;
    };
    const TCase cases[] = {
        {5, 5, 4, false, 1500,
         "Data copying process is completed with error(s)!\r\n"
         "4 of 5 object(s) has been copied successfully.\r\n"
         "1 object(s) has been failed.\r\n"
         "Total time: 1s 500msec"},
        {3, 3, 3, false, 62000,
         "Data copying process is completed successfully!\r\n"
         "3 of 3 object(s) has been copied successfully.\r\n"
         "Total time: 1m 2s "},
        {0, 0, 0, false, 0,
         "Data copying process is completed successfully!\r\n"
         "0 of 0 object(s) has been copied successfully.\r\n"
         "Total time: 0msec"},
        {4, 2, 2, true, 250,
         "Interrupted by user!\r\n"
         "2 of 4 object(s) has been copied successfully.\r\n"
         "Total time: 250msec"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatCopySummary(c.Total, c.Processed, c.Succeeded, c.Interrupted, c.Ms), c.Expected);
}

// Script tools split batches at a line reading GO before the server sees any quote: a line
// break inside a text is written as an NCHAR join exactly where the next line would read so.
TEST(InsertFormatter, LineBreakBeforeAGoLineBecomesAJoin)
{
    struct TCase {
        std::string Text, Expected;
    } cases[] = {
        {"a\r\nb", "N'a\r\nb'"},
        {"a\r\nGOAL", "N'a\r\nGOAL'"},
        {"a\r\ngo_on", "N'a\r\ngo_on'"},
        {"a\r\nGO", "N'a'+NCHAR(13)+NCHAR(10)+N'GO'"},
        {"a\ngo\nb", "N'a'+NCHAR(10)+N'go\nb'"},
        {"x\r  Go 5\r\n'y'", "N'x'+NCHAR(13)+N'  Go 5\r\n''y'''"},
        {"\nGO\nGO", "N''+NCHAR(10)+N'GO'+NCHAR(10)+N'GO'"},
        {"a\rb\nGO", "N'a\rb'+NCHAR(10)+N'GO'"},
        {"a\n\rGO", "N'a\n'+NCHAR(13)+N'GO'"},
        {"a\r\r\nGO\r", "N'a\r'+NCHAR(13)+NCHAR(10)+N'GO\r'"},
        {std::string(4001, 'z') + "\nGO", "CAST(N'" + std::string(4001, 'z') + "' AS nvarchar(max))+NCHAR(10)+N'GO'"},
        // Quotes, NULs and breaks found past the first sixteen bytes, and in the last ones.
        {std::string(17, 'q') + "'" + std::string(30, 'r'), "N'" + std::string(17, 'q') + "''" + std::string(30, 'r') + "'"},
        {std::string(20, 'a') + "'" + std::string(20, 'b') + "\nGO",
         "N'" + std::string(20, 'a') + "''" + std::string(20, 'b') + "'+NCHAR(10)+N'GO'"},
        {std::string(32, 'n') + std::string(1, '\0'), "N'" + std::string(32, 'n') + "'+NCHAR(0)+N''"},
        {std::string(35, 'c') + "\r\nGO", "N'" + std::string(35, 'c') + "'+NCHAR(13)+NCHAR(10)+N'GO'"},
        {std::string(31, 'd') + "\r\ngone", "N'" + std::string(31, 'd') + "\r\ngone'"},
    };
    for (const TCase& c : cases) {
        std::string out;
        AppendTextLiteral(c.Text, out);
        EXPECT_EQ(out, c.Expected) << c.Text.substr(0, 20);
    }
}
