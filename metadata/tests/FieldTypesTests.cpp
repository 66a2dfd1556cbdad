/*
 * Pins the tables behind the SQL field types and the smaller schema enumerations: value to name,
 * name back to value, type set membership and display text. The first two tests walk each value
 * from 0 to SQLFieldTypeCount - 1, so they also cover types that the hand-picked cases leave out.
 * The rest compare chosen inputs with exact texts, including the inputs that must give an empty
 * text or no value.
 */
#include "metadata/FieldTypes.h"

#include <gtest/gtest.h>

using namespace orvex;

TEST(FieldTypes, TableRowsAreInValueOrderWithUniqueNames)
{
    for (int v = 0; v < SQLFieldTypeCount; ++v) {
        auto type = static_cast<TSQLFieldType>(v);
        const TSQLFieldTypeInfo& row = SQLFieldTypeInfo(type);
        EXPECT_EQ(row.Type, type) << v;
        // Stored name reads back to the same value.
        ASSERT_TRUE(SQLFieldTypeFromName(row.Name).has_value()) << row.Name;
        // Two rows sharing a name could not both pass, because the name reads back to a single
        // value.
        EXPECT_EQ(*SQLFieldTypeFromName(row.Name), type) << row.Name;
    }
    EXPECT_EQ(sqlftDatetime2, SQLFieldTypeCount - 1);
}

TEST(FieldTypes, TypeSetCounts)
{
    int sized = 0, scaled = 0, strings = 0, integers = 0;
    for (int v = 0; v < SQLFieldTypeCount; ++v) {
        auto type = static_cast<TSQLFieldType>(v);
        // Each predicate adds 1 when true, so the sums are set sizes. The sets may overlap, and a
        // count does not notice one type being swapped for another.
        sized += IsSizedFieldType(type);
        scaled += IsScaledFieldType(type);
        strings += IsStringFieldType(type);
        integers += IsIntegerFieldType(type);
    }
    EXPECT_EQ(sized, 43);
    EXPECT_EQ(scaled, 7);
    EXPECT_EQ(strings, 20);
    EXPECT_EQ(integers, 5);
}

TEST(FieldTypes, NamesAndGenericNames)
{
    struct Case { TSQLFieldType type; const char* name; const char* generic; };
    const Case cases[] = {
        {sqlftChar, "sqlftChar", "CHAR"},
        {sqlftWChar, "sqlftWChar", "NCHAR"},
        {sqlftIntervalSecond, "sqlftIntervalSecond", ""},
        {sqlftCurrency, "sqlftCurrency", "MONEY"},
        {sqlftUnknown, "sqlftUnknown", ""},
        {sqlftCursor, "sqlftCursor", "cursor"},
        {sqlftLongRaw, "sqlftLongRaw", "LONG RAW"},
        {sqlftTimestampLTZ, "sqlftTimestampLTZ", "TIMESTAMP WITH LOCAL TIME ZONE"},
        {sqlftAnsiFloat, "sqlftAnsiFloat", ""},
        {sqlftVarcharMax, "sqlftVarcharMax", "VARCHAR(MAX)"},
        {sqlftDBClob, "sqlftDBClob", "DBCLOB"},
        {sqlftDatetime2, "sqlftDatetime2", "DATETIME2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SQLFieldTypeName(c.type), c.name);
        EXPECT_EQ(SQLFieldTypeToStr(c.type), c.generic) << c.name;
    }
    EXPECT_FALSE(SQLFieldTypeFromName("sqlftchar").has_value()); // stored names are exact
    EXPECT_FALSE(SQLFieldTypeFromName("").has_value());
}

TEST(FieldTypes, SizeSuffix)
{
    struct Case { TSQLFieldType type; std::int64_t size, precision; const char* suffix; };
    // A precision of -1 means none, while 0 is printed: decimal 10 gives "(10)" for -1 and "(10,
    // 0)" for 0. A size of 0 drops the whole suffix, even with a precision given. Number needs
    // both values, so 38 with -1 gives nothing, and varchar ignores the precision.
    const Case cases[] = {
        {sqlftDecimal, 10, 2, "(10, 2)"},
        {sqlftDecimal, 10, -1, "(10)"},
        {sqlftDecimal, 10, 0, "(10, 0)"},
        {sqlftDecimal, 0, 2, ""},
        {sqlftInteger, 10, 0, ""},
        {sqlftNumber, 0, 0, ""},       // scaled but not sized
        {sqlftNumber, 38, 4, "(38, 4)"},
        {sqlftNumber, 38, -1, ""},
        {sqlftVarchar, 255, 0, "(255)"},
        {sqlftVarchar, 0, 0, ""},
        {sqlftVarchar, 5000000000LL, 0, "(5000000000)"}, // 64-bit sizes print whole
        {sqlftVarcharMax, 100, 0, ""},
        {sqlftIntervalDayToSecond, 4, 6, "(4, 6)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFieldTypeSizeSuffix(c.type, c.size, c.precision), c.suffix)
            << SQLFieldTypeName(c.type) << " " << c.size << " " << c.precision;
}

TEST(FieldTypes, SmallEnumerationTexts)
{
    EXPECT_EQ(SQLIndexTypeToStr(sqlitOther), "");
    EXPECT_EQ(SQLIndexTypeToStr(sqlitBTree), "B-Tree");
    EXPECT_EQ(SQLIndexTypeToStr(sqlitHashed), "Hashed");
    EXPECT_EQ(ForeignKeyActionToStr(fkaNoAction), "NO ACTION");
    EXPECT_EQ(ForeignKeyActionToStr(fkaSetDefault), "SET DEFAULT");
    EXPECT_EQ(TransactionIsolationLevelToStr(tilUncommited), "Uncommited");
    EXPECT_EQ(TransactionIsolationLevelToStr(tilReadCommitted), "Read Committed");

    // Display text is matched without regard to case, and text that is not recognised falls back
    // to tilDefault instead of reporting an error.
    EXPECT_EQ(StrToTransactionIsolationLevel("rEPEATABLE rEAD"), tilRepeatableRead);
    EXPECT_EQ(StrToTransactionIsolationLevel("Serializable"), tilSerializable);
    EXPECT_EQ(StrToTransactionIsolationLevel("snapshot"), tilDefault);

    // The FromName functions take the enumerator's own spelling, not the display text, which is
    // why "CASCADE" finds nothing below.
    EXPECT_EQ(SQLIndexTypeFromName("sqlitClustered"), sqlitClustered);
    EXPECT_EQ(ForeignKeyActionFromName("fkaSetNull"), fkaSetNull);
    EXPECT_EQ(ForeignKeyDeferrabilityFromName("frdImmediate"), frdImmediate);
    EXPECT_EQ(TransactionIsolationLevelFromName("tilSerializable"), tilSerializable);
    EXPECT_FALSE(ForeignKeyActionFromName("CASCADE").has_value());
    // This enumeration mixes the prefixes fka and frd, so a prefix alone does not tell which
    // lookup a name belongs to.
    EXPECT_EQ(ForeignKeyDeferrabilityName(fkaNotDeferrable), "fkaNotDeferrable");
}
