/*
 * Answers questions about the model's enumerations from constant tables: the stored identifier of
 * a value, the value of an identifier, a display text and, for column types, the sets they belong
 * to. Everything rests on position: row or entry i describes the enumerator with value i, so a new
 * value needs its entry at the same place in each table. Value-to-text calls index a table after a
 * bounds check, while text-to-value calls scan it from the front. The tables are never modified,
 * and an unknown value or name yields a fallback instead of an exception.
 */
#include "metadata/FieldTypes.h"

#include "platform/base/Utf.h"

#include <array>
#include <fmt/format.h>

namespace orvex {

namespace {

// One row per TSQLFieldType value, in value order.
const std::array<TSQLFieldTypeInfo, SQLFieldTypeCount> FieldTypeTable = {{
    {sqlftChar, "sqlftChar", "CHAR", ftsSized | ftsString},
    {sqlftVarchar, "sqlftVarchar", "VARCHAR", ftsSized | ftsString},
    {sqlftLongvarchar, "sqlftLongvarchar", "LONGVARCHAR", 0},
    {sqlftWChar, "sqlftWChar", "NCHAR", ftsSized | ftsString},
    {sqlftWVarchar, "sqlftWVarchar", "NVARCHAR", ftsSized | ftsString},
    {sqlftWLongvarchar, "sqlftWLongvarchar", "LONGNVARCHAR", 0},
    {sqlftDecimal, "sqlftDecimal", "DECIMAL", ftsSized | ftsScaled},
    {sqlftNumeric, "sqlftNumeric", "NUMERIC", ftsSized | ftsScaled},
    {sqlftSmallint, "sqlftSmallint", "SMALLINT", ftsInteger},
    {sqlftInteger, "sqlftInteger", "INTEGER", ftsInteger},
    {sqlftReal, "sqlftReal", "REAL", 0},
    {sqlftFloat, "sqlftFloat", "FLOAT", ftsSized},
    {sqlftDouble, "sqlftDouble", "DOUBLE", 0},
    {sqlftBit, "sqlftBit", "BIT", ftsSized},
    {sqlftTinyint, "sqlftTinyint", "TINYINT", ftsInteger},
    {sqlftBigint, "sqlftBigint", "BIGINT", ftsInteger},
    {sqlftBinary, "sqlftBinary", "BINARY", ftsSized},
    {sqlftVarbinary, "sqlftVarbinary", "VARBINARY", ftsSized},
    {sqlftLongvarbinary, "sqlftLongvarbinary", "LONGVARBINARY", 0},
    {sqlftDate, "sqlftDate", "DATE", 0},
    {sqlftTime, "sqlftTime", "TIME", ftsSized},
    {sqlftDatetime, "sqlftDatetime", "DATETIME", ftsSized},
    {sqlftTimestamp, "sqlftTimestamp", "TIMESTAMP", ftsSized},
    {sqlftGUID, "sqlftGUID", "GUID", 0},
    {sqlftIntervalMonth, "sqlftIntervalMonth", "", ftsSized},
    {sqlftIntervalYear, "sqlftIntervalYear", "", ftsSized},
    {sqlftIntervalYearToMonth, "sqlftIntervalYearToMonth", "", ftsSized},
    {sqlftIntervalDay, "sqlftIntervalDay", "", ftsSized},
    {sqlftIntervalHour, "sqlftIntervalHour", "", ftsSized},
    {sqlftIntervalMinute, "sqlftIntervalMinute", "", ftsSized},
    {sqlftIntervalSecond, "sqlftIntervalSecond", "", ftsSized | ftsScaled},
    {sqlftIntervalDayToHour, "sqlftIntervalDayToHour", "", ftsSized},
    {sqlftIntervalDayToMinute, "sqlftIntervalDayToMinute", "", ftsSized},
    {sqlftIntervalDayToSecond, "sqlftIntervalDayToSecond", "", ftsSized | ftsScaled},
    {sqlftIntervalHourToMinute, "sqlftIntervalHourToMinute", "", ftsSized},
    {sqlftIntervalHourToSecond, "sqlftIntervalHourToSecond", "", ftsSized | ftsScaled},
    {sqlftIntervalMinuteToSecond, "sqlftIntervalMinuteToSecond", "", ftsSized | ftsScaled},
    {sqlftCurrency, "sqlftCurrency", "MONEY", 0},
    {sqlftBoolean, "sqlftBoolean", "BOOL", 0},
    {sqlftBSTR, "sqlftBSTR", "BSTR", ftsString},
    {sqlftUDT, "sqlftUDT", "UDT", 0},
    {sqlftError, "sqlftError", "ERROR", 0},
    {sqlftFileTime, "sqlftFileTime", "FILETIME", 0},
    {sqlftHChapter, "sqlftHChapter", "HCHAPTER", 0},
    {sqlftVarNumeric, "sqlftVarNumeric", "VARNUMERIC", 0},
    {sqlftPropVariant, "sqlftPropVariant", "PROPVARIANT", 0},
    {sqlftVariant, "sqlftVariant", "VARIANT", 0},
    {sqlftEmpty, "sqlftEmpty", "EMPTY", 0},
    {sqlftNull, "sqlftNull", "NULL", 0},
    {sqlftIDispatch, "sqlftIDispatch", "IDISPATCH", 0},
    {sqlftIUnknown, "sqlftIUnknown", "IUNKNOWN", 0},
    {sqlftXml, "sqlftXml", "XML", 0},
    {sqlftUnknown, "sqlftUnknown", "", 0},
    {sqlftCursor, "sqlftCursor", "cursor", 0},
    {sqlftTable, "sqlftTable", "table", 0},
    {sqlftSysName, "sqlftSysName", "sysname", 0},
    {sqlftNChar, "sqlftNChar", "NCHAR", ftsSized | ftsString},
    {sqlftVarchar2, "sqlftVarchar2", "VARCHAR2", ftsSized | ftsString},
    {sqlftNVarchar2, "sqlftNVarchar2", "NVARCHAR2", ftsSized | ftsString},
    {sqlftNumber, "sqlftNumber", "NUMBER", ftsScaled},
    {sqlftLong, "sqlftLong", "LONG", 0},
    {sqlftRaw, "sqlftRaw", "RAW", ftsSized},
    {sqlftLongRaw, "sqlftLongRaw", "LONG RAW", 0},
    {sqlftRowID, "sqlftRowID", "ROWID", 0},
    {sqlftBlob, "sqlftBlob", "BLOB", 0},
    {sqlftClob, "sqlftClob", "CLOB", 0},
    {sqlftNClob, "sqlftNClob", "NCLOB", 0},
    {sqlftBFile, "sqlftBFile", "BFILE", 0},
    {sqlftURowID, "sqlftURowID", "UROWID", ftsSized},
    {sqlftBinaryFloat, "sqlftBinaryFloat", "BINARY_FLOAT", 0},
    {sqlftBinaryDouble, "sqlftBinaryDouble", "BINARY_DOUBLE", 0},
    {sqlftTimestampTZ, "sqlftTimestampTZ", "TIMESTAMP WITH TIME ZONE", ftsSized},
    {sqlftTimestampLTZ, "sqlftTimestampLTZ", "TIMESTAMP WITH LOCAL TIME ZONE", ftsSized},
    {sqlftAnsiCharacter, "sqlftAnsiCharacter", "CHARACTER", ftsSized | ftsString},
    {sqlftAnsiCharacterVar, "sqlftAnsiCharacterVar", "CHARACTER VARYING", ftsSized | ftsString},
    {sqlftAnsiCharVar, "sqlftAnsiCharVar", "CHAR VARYING", ftsSized | ftsString},
    {sqlftAnsiNationalCharacter, "sqlftAnsiNationalCharacter", "NATIONAL CHARACTER", ftsSized | ftsString},
    {sqlftAnsiNationalChar, "sqlftAnsiNationalChar", "NATIONAL CHAR", ftsSized | ftsString},
    {sqlftAnsiNationalCharacterVar, "sqlftAnsiNationalCharacterVar", "NATIONAL CHARACTER VARYING", ftsSized | ftsString},
    {sqlftAnsiNationalCharVar, "sqlftAnsiNationalCharVar", "NATIONAL CHAR VARYING", ftsSized | ftsString},
    {sqlftAnsiNCharVar, "sqlftAnsiNCharVar", "NCHAR VARYING", ftsSized | ftsString},
    {sqlftAnsiInt, "sqlftAnsiInt", "INT", ftsInteger},
    {sqlftAnsiFloat, "sqlftAnsiFloat", "", 0},
    {sqlftAnsiDouble, "sqlftAnsiDouble", "DOUBLE PRECISION", 0},
    {sqlftVarcharMax, "sqlftVarcharMax", "VARCHAR(MAX)", ftsString},
    {sqlftNVarcharMax, "sqlftNVarcharMax", "NVARCHAR(MAX)", ftsString},
    {sqlftVarbinaryMax, "sqlftVarbinaryMax", "VARBINARY(MAX)", 0},
    {sqlftDb2Graphic, "sqlftDb2Graphic", "GRAPHIC", ftsSized | ftsString},
    {sqlftDb2VarGraphic, "sqlftDb2VarGraphic", "VARGRAPHIC", ftsSized | ftsString},
    {sqlftDb2LongVarGraphic, "sqlftDb2LongVarGraphic", "LONGVARGRAPHIC", 0},
    {sqlftDBClob, "sqlftDBClob", "DBCLOB", 0},
    {sqlftDatetime2, "sqlftDatetime2", "DATETIME2", 0},
}};

// Only Enum has to be named by the caller, as N comes from the array. The index found is cast
// straight to Enum, which is right only while the names stand in enumerator order without gaps:
// "fkaCascade" is at index 2, so it gives fkaCascade.
template <typename Enum, std::size_t N>
std::optional<Enum> LookupName(const std::array<const char*, N>& names, std::string_view name)
{
    for (std::size_t i = 0; i < N; ++i)
        if (name == names[i])
            return static_cast<Enum>(i);
    return std::nullopt;
}

// The bounds check matters because a value cast from a stored or foreign number can lie past the
// last enumerator; it then gives an empty string instead of a read past the array. The unscoped
// enumerations convert to std::size_t by themselves, and being unsigned they cannot arrive
// negative.
template <std::size_t N>
std::string NameAt(const std::array<const char*, N>& names, std::size_t value)
{
    return value < N ? names[value] : std::string();
}

// Identifiers and texts are kept apart: the ...Names arrays serve the exact lookups in both
// directions, the ...Texts arrays the ...ToStr calls. The header's ORVEX_ENUM_NAMES lists repeat
// the identifiers, so a change here has to be made there too.
const std::array<const char*, 5> IndexTypeNames = {"sqlitOther", "sqlitBTree", "sqlitClustered", "sqlitContent", "sqlitHashed"};
// The empty first entry makes sqlitOther read the same as an out-of-range value in
// SQLIndexTypeToStr.
const std::array<const char*, 5> IndexTypeTexts = {"", "B-Tree", "Clustered", "Content", "Hashed"};
const std::array<const char*, 5> ActionNames = {"fkaNoAction", "fkaRestrict", "fkaCascade", "fkaSetNull", "fkaSetDefault"};
const std::array<const char*, 5> ActionTexts = {"NO ACTION", "RESTRICT", "CASCADE", "SET NULL", "SET DEFAULT"};
const std::array<const char*, 4> DeferrabilityNames = {"fkaUnknown", "fkaNotDeferrable", "frdDeferred", "frdImmediate"};
const std::array<const char*, 5> IsolationNames = {"tilDefault", "tilUncommited", "tilReadCommitted", "tilRepeatableRead", "tilSerializable"};
const std::array<const char*, 5> IsolationTexts = {"Default", "Uncommited", "Read Committed", "Repeatable Read", "Serializable"};

// Out-of-range values belong to no set, so the four Is...FieldType tests answer false for them
// without a check of their own.
std::uint8_t SetsOf(TSQLFieldType type)
{
    return static_cast<std::size_t>(type) < FieldTypeTable.size() ? FieldTypeTable[type].Sets : 0;
}

} // namespace

// The parameter is unnamed because only its type counts: it selects this overload. The names are
// collected in row order, so a name's position in the result equals its enumerator value.
const TEnumInfo& OrvexEnumInfo(TSQLFieldType)
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid; C++ guarantees that concurrent first calls initialise it once.
    static const TEnumInfo info = [] {
        std::vector<std::string> names;
        for (const auto& row : FieldTypeTable)
            names.emplace_back(row.Name);
        return TEnumInfo("TSQLFieldType", std::move(names));
    }();
    return info;
}

// Always refers to a row of the table: an out-of-range value gets the sqlftUnknown row, whose
// GenericName is empty.
const TSQLFieldTypeInfo& SQLFieldTypeInfo(TSQLFieldType type)
{
    if (static_cast<std::size_t>(type) >= FieldTypeTable.size())
        return FieldTypeTable[sqlftUnknown];
    return FieldTypeTable[type];
}

std::string SQLFieldTypeToStr(TSQLFieldType type) { return SQLFieldTypeInfo(type).GenericName; }

// Unlike SQLFieldTypeInfo, this does not fall back to sqlftUnknown: an out-of-range value gives an
// empty string, which SQLFieldTypeFromName turns into nullopt, not into a real type.
std::string SQLFieldTypeName(TSQLFieldType type)
{
    return static_cast<std::size_t>(type) < FieldTypeTable.size() ? FieldTypeTable[type].Name : std::string();
}

// Searches Name and not GenericName, since generic names repeat: sqlftWChar and sqlftNChar both
// have "NCHAR", and several rows have an empty one.
std::optional<TSQLFieldType> SQLFieldTypeFromName(std::string_view name)
{
    for (const auto& row : FieldTypeTable)
        if (name == row.Name)
            return row.Type;
    return std::nullopt;
}

bool IsSizedFieldType(TSQLFieldType type) { return SetsOf(type) & ftsSized; }
bool IsScaledFieldType(TSQLFieldType type) { return SetsOf(type) & ftsScaled; }
bool IsStringFieldType(TSQLFieldType type) { return SetsOf(type) & ftsString; }
bool IsIntegerFieldType(TSQLFieldType type) { return SetsOf(type) & ftsInteger; }

// The scaled form is tried first because types such as sqlftDecimal are in both sets. The
// precision argument is printed second and may be 0: sqlftDecimal with 10 and 2 gives "(10, 2)",
// with 10 and 0 "(10, 0)". A negative precision drops to the sized form, "(10)", but sqlftNumber
// is scaled without being sized and then gets nothing. A size of 0 or less gives an empty suffix
// for every type.
std::string GetFieldTypeSizeSuffix(TSQLFieldType type, std::int64_t size, std::int64_t precision)
{
    if (IsScaledFieldType(type) && size > 0 && precision >= 0)
        return fmt::format("({}, {})", size, precision);
    if (IsSizedFieldType(type) && size > 0)
        return fmt::format("({})", size);
    return {};
}

std::string SQLIndexTypeToStr(TSQLIndexType type) { return NameAt(IndexTypeTexts, type); }
std::string ForeignKeyActionToStr(TForeignKeyAction action) { return NameAt(ActionTexts, action); }
std::string TransactionIsolationLevelToStr(TTransactionIsolationLevel level) { return NameAt(IsolationTexts, level); }

// Matches the display texts, not the stored identifiers: "serializable" gives tilSerializable,
// while "tilSerializable" matches nothing and gives tilDefault. A caller cannot tell "Default"
// from an unknown text by the result; TransactionIsolationLevelFromName does report a miss, but
// for identifiers.
TTransactionIsolationLevel StrToTransactionIsolationLevel(std::string_view text)
{
    for (std::size_t i = 0; i < IsolationTexts.size(); ++i)
        if (SameTextAscii(text, IsolationTexts[i]))
            return static_cast<TTransactionIsolationLevel>(i);
    return tilDefault;
}

std::string SQLIndexTypeName(TSQLIndexType type) { return NameAt(IndexTypeNames, type); }
std::optional<TSQLIndexType> SQLIndexTypeFromName(std::string_view name) { return LookupName<TSQLIndexType>(IndexTypeNames, name); }
std::string ForeignKeyActionName(TForeignKeyAction action) { return NameAt(ActionNames, action); }
std::optional<TForeignKeyAction> ForeignKeyActionFromName(std::string_view name) { return LookupName<TForeignKeyAction>(ActionNames, name); }
// Deferrability has identifiers only, with no display texts and so no ...ToStr counterpart.
std::string ForeignKeyDeferrabilityName(TForeignKeyDeferrability value) { return NameAt(DeferrabilityNames, value); }
std::optional<TForeignKeyDeferrability> ForeignKeyDeferrabilityFromName(std::string_view name)
{
    return LookupName<TForeignKeyDeferrability>(DeferrabilityNames, name);
}
std::string TransactionIsolationLevelName(TTransactionIsolationLevel level) { return NameAt(IsolationNames, level); }
std::optional<TTransactionIsolationLevel> TransactionIsolationLevelFromName(std::string_view name)
{
    return LookupName<TTransactionIsolationLevel>(IsolationNames, name);
}

} // namespace orvex
