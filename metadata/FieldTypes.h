#pragma once
// Column-type kinds of the generic model and the small enumerations around them.
// Value names ("sqlftChar", ...) are stored in project files: order and names are fixed.
#include "framework/Published.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvex {

enum TSQLFieldType : std::uint8_t {
    sqlftChar, sqlftVarchar, sqlftLongvarchar, sqlftWChar, sqlftWVarchar, sqlftWLongvarchar,
    sqlftDecimal, sqlftNumeric, sqlftSmallint, sqlftInteger, sqlftReal, sqlftFloat, sqlftDouble,
    sqlftBit, sqlftTinyint, sqlftBigint, sqlftBinary, sqlftVarbinary, sqlftLongvarbinary,
    sqlftDate, sqlftTime, sqlftDatetime, sqlftTimestamp, sqlftGUID,
    sqlftIntervalMonth, sqlftIntervalYear, sqlftIntervalYearToMonth, sqlftIntervalDay,
    sqlftIntervalHour, sqlftIntervalMinute, sqlftIntervalSecond, sqlftIntervalDayToHour,
    sqlftIntervalDayToMinute, sqlftIntervalDayToSecond, sqlftIntervalHourToMinute,
    sqlftIntervalHourToSecond, sqlftIntervalMinuteToSecond,
    sqlftCurrency, sqlftBoolean, sqlftBSTR, sqlftUDT, sqlftError, sqlftFileTime, sqlftHChapter,
    sqlftVarNumeric, sqlftPropVariant, sqlftVariant, sqlftEmpty, sqlftNull, sqlftIDispatch,
    sqlftIUnknown, sqlftXml, sqlftUnknown, sqlftCursor, sqlftTable, sqlftSysName,
    sqlftNChar, sqlftVarchar2, sqlftNVarchar2, sqlftNumber, sqlftLong, sqlftRaw, sqlftLongRaw,
    sqlftRowID, sqlftBlob, sqlftClob, sqlftNClob, sqlftBFile, sqlftURowID, sqlftBinaryFloat,
    sqlftBinaryDouble, sqlftTimestampTZ, sqlftTimestampLTZ,
    sqlftAnsiCharacter, sqlftAnsiCharacterVar, sqlftAnsiCharVar, sqlftAnsiNationalCharacter,
    sqlftAnsiNationalChar, sqlftAnsiNationalCharacterVar, sqlftAnsiNationalCharVar,
    sqlftAnsiNCharVar, sqlftAnsiInt, sqlftAnsiFloat, sqlftAnsiDouble,
    sqlftVarcharMax, sqlftNVarcharMax, sqlftVarbinaryMax,
    sqlftDb2Graphic, sqlftDb2VarGraphic, sqlftDb2LongVarGraphic, sqlftDBClob,
    sqlftDatetime2, // a date and time of 100 ns steps from year 1 (Access "Date/Time Extended")
};

inline constexpr int SQLFieldTypeCount = 92;

// Identifier table for published properties of this type (built from the table below).
const TEnumInfo& OrvexEnumInfo(TSQLFieldType);

// Membership bits of the four type sets.
enum : std::uint8_t {
    ftsSized = 1,   // takes a length
    ftsScaled = 2,  // takes precision and scale
    ftsString = 4,  // character type
    ftsInteger = 8, // integer type
};

struct TSQLFieldTypeInfo {
    TSQLFieldType Type;
    const char* Name;        // identifier as stored in files: "sqlftChar"
    const char* GenericName; // what SQLFieldTypeToStr answers (may be empty)
    std::uint8_t Sets;       // ftsSized | ftsScaled | ftsString | ftsInteger
};

// The 91 rows, indexed by value.
const TSQLFieldTypeInfo& SQLFieldTypeInfo(TSQLFieldType type);

std::string SQLFieldTypeToStr(TSQLFieldType type);
// Stored identifier <-> value ("sqlftVarchar" <-> sqlftVarchar); exact comparison, nullopt when unknown.
std::string SQLFieldTypeName(TSQLFieldType type);
std::optional<TSQLFieldType> SQLFieldTypeFromName(std::string_view name);

bool IsSizedFieldType(TSQLFieldType type);
bool IsScaledFieldType(TSQLFieldType type);
bool IsStringFieldType(TSQLFieldType type);
bool IsIntegerFieldType(TSQLFieldType type);

// "(size, precision)" for scaled types, "(size)" for sized ones, else empty.
std::string GetFieldTypeSizeSuffix(TSQLFieldType type, std::int64_t size, std::int64_t precision);

enum TSQLIndexType : std::uint8_t { sqlitOther, sqlitBTree, sqlitClustered, sqlitContent, sqlitHashed };
enum TForeignKeyAction : std::uint8_t { fkaNoAction, fkaRestrict, fkaCascade, fkaSetNull, fkaSetDefault };
enum TForeignKeyDeferrability : std::uint8_t { fkaUnknown, fkaNotDeferrable, frdDeferred, frdImmediate };
enum TTransactionIsolationLevel : std::uint8_t {
    tilDefault, tilUncommited, tilReadCommitted, tilRepeatableRead, tilSerializable
};

ORVEX_ENUM_NAMES(TSQLIndexType, "sqlitOther", "sqlitBTree", "sqlitClustered", "sqlitContent", "sqlitHashed")
ORVEX_ENUM_NAMES(TForeignKeyAction, "fkaNoAction", "fkaRestrict", "fkaCascade", "fkaSetNull", "fkaSetDefault")
ORVEX_ENUM_NAMES(TForeignKeyDeferrability, "fkaUnknown", "fkaNotDeferrable", "frdDeferred", "frdImmediate")
ORVEX_ENUM_NAMES(TTransactionIsolationLevel, "tilDefault", "tilUncommited", "tilReadCommitted", "tilRepeatableRead",
                 "tilSerializable")

std::string SQLIndexTypeToStr(TSQLIndexType type);
std::string ForeignKeyActionToStr(TForeignKeyAction action);
std::string TransactionIsolationLevelToStr(TTransactionIsolationLevel level);
// First level whose text equals `text` ignoring case; tilDefault when none does.
TTransactionIsolationLevel StrToTransactionIsolationLevel(std::string_view text);

// Stored identifiers of the small enumerations ("sqlitBTree", "fkaCascade", "tilSerializable", ...).
// The ...FromName routines compare exactly and answer nullopt for an unknown name.
std::string SQLIndexTypeName(TSQLIndexType type);
std::optional<TSQLIndexType> SQLIndexTypeFromName(std::string_view name);
std::string ForeignKeyActionName(TForeignKeyAction action);
std::optional<TForeignKeyAction> ForeignKeyActionFromName(std::string_view name);
std::string ForeignKeyDeferrabilityName(TForeignKeyDeferrability value);
std::optional<TForeignKeyDeferrability> ForeignKeyDeferrabilityFromName(std::string_view name);
std::string TransactionIsolationLevelName(TTransactionIsolationLevel level);
std::optional<TTransactionIsolationLevel> TransactionIsolationLevelFromName(std::string_view name);

} // namespace orvex
