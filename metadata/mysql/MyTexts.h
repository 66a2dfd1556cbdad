#pragma once
// Names, types and option texts of the MySQL object model: the enumerations it writes into DDL
// and reads back from the server's SHOW texts, the privilege list of GRANT, literal escaping and
// server version numbers (major * 10000 + minor * 100 + release).
#include "framework/Published.h"
#include "metadata/DataSet.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orvex {

class TMyDatabase;

ORVEX_ENUM(TMyTableType, myttMyISAM, myttISAM, myttHeap, myttMerge, myttInnoDB, myttBDB, myttGemini,
           myttExample, myttFederated, myttArchive, myttCSV, myttNDBCluster, myttBlackHole);

ORVEX_ENUM(TMyFieldType, myftTinyInt, myftSmallInt, myftMediumInt, myftInteger, myftBigInt, myftFloat,
           myftDouble, myftDecimal, myftDate, myftDateTime, myftTimestamp, myftTime, myftYear, myftChar,
           myftVarChar, myftTinyBlob, myftBlob, myftMediumBlob, myftLongBlob, myftTinyText, myftText,
           myftMediumText, myftLongText, myftEnum, myftSet, myftGeometry, myftBinary, myftVarBinary,
           myftBit, myftBoolean, myftUnknown);

ORVEX_ENUM(TMyRowFormat, myrfDefault, myrfFixed, myrfDynamic, myrfCompressed, myrfRedundant, myrfCompact);

// Privilege bits of a GRANT (bit n = 1 << n).
namespace myPriv {
inline constexpr std::uint32_t Select = 1u << 0, Insert = 1u << 1, Update = 1u << 2, Delete = 1u << 3,
                               Create = 1u << 4, Drop = 1u << 5, Reload = 1u << 6, Shutdown = 1u << 7,
                               Process = 1u << 8, File = 1u << 9, GrantOption = 1u << 10,
                               References = 1u << 11, Index = 1u << 12, Alter = 1u << 13,
                               ShowDatabases = 1u << 14, Super = 1u << 15, CreateTempTables = 1u << 16,
                               LockTables = 1u << 17, Execute = 1u << 18, ReplSlave = 1u << 19,
                               ReplClient = 1u << 20, ShowView = 1u << 21, CreateView = 1u << 22,
                               CreateRoutine = 1u << 23, AlterRoutine = 1u << 24, CreateUser = 1u << 25,
                               Event = 1u << 26, Trigger = 1u << 27;
}

// Three runs of digits, each worth a factor of 100: "5.0.51a-community" is 50051.
int VersionTextToNumber(std::string_view text);

TMyTableType EngineFromText(std::string_view text);
std::string EngineText(int engine);
TMyFieldType FieldTypeFromText(std::string_view text);
std::string FieldTypeText(int type);
bool HasPrecision(TMyFieldType type);
// The two tests that depend on BIT sizes take the database (none: no version limit).
bool TakesLength(TMyFieldType type, const TMyDatabase* database);
bool SizeOptional(TMyFieldType type, const TMyDatabase* database);
bool IsEnumOrSet(TMyFieldType type);
bool IsTextType(TMyFieldType type);
bool IsCharType(TMyFieldType type);
std::string FieldTypeWithSize(const TMyDatabase* database, TMyFieldType type, int size,
                              const std::string& valueList, int precision);
std::string EnumValuesFromType(std::string_view text);
void ParseSizeAndScale(std::string_view text, int& size, int& scale, bool& hasParenthesis);
std::string RowFormatText(int format);
TMyRowFormat RowFormatFromText(std::string_view text);
// The value of a "KEY=value" option inside a table's option text (codes as TableOptionText).
std::string TableOptionValue(std::string_view options, int code);
std::string TriggerTimingText(int code);
int TriggerTimingFromText(std::string_view text);
std::string TriggerEventText(int code);
int TriggerEventFromText(std::string_view text);
std::string IntervalText(int unit);
int IntervalFromText(std::string_view text);
// The privilege part of a GRANT statement for the server version; each privilege that can be
// limited to columns gets " (columns)" when a column list is given. Without allCollapsed a full
// set is listed by its names rather than as ALL PRIVILEGES.
std::string PrivilegeText(std::uint32_t bits, int version, const std::string& columns, bool allCollapsed = true);
std::string FKActionText(int code);
int FKActionFromText(std::string_view text);
// Allowed action codes (bit n for code n) of rule 0 (on delete) or 1 (on update).
std::uint32_t AllowedFKActions(int rule, const TMyDatabase* database);

// The text as one string literal: enclosed in single quotes, quotes doubled, backslashes doubled
// unless the connection's sql_mode has NO_BACKSLASH_ESCAPES. An empty text stays empty.
std::string QuoteStringLiteral(std::string_view text, bool noBackslashEscapes = false);
std::string EscapeQuotesAndBackslashes(std::string_view text);
std::string EscapeChar(unsigned char byte);
// Numeric field types pass unchanged; other texts are escaped for a string literal (with
// NO_BACKSLASH_ESCAPES only the quotes are doubled) and, with quote, enclosed in quotes.
std::string EscapeMySqlLiteral(std::string_view text, TFieldType type, bool quote,
                               bool noBackslashEscapes = false);
// A field value as MySQL text (dates unquoted, numbers plain, texts escaped and quoted).
std::string FieldToMySqlLiteral(TFieldType type, const TVariant& value);
// The name in backquotes (inner backquotes doubled) unless the server is older than 3.23.6 or
// it is fully enclosed in backquotes with its inner ones doubled already.
std::string QuoteMySqlName(const std::string& name, int serverVersion);
// A pattern of SHOW ... LIKE that matches the name only: "_", "%" and "\" escaped (when the
// mode allows a backslash escape), as a quoted literal.
std::string LikePatternLiteral(std::string_view name, bool noBackslashEscapes = false);
// Big-endian bytes as a number (the last eight count).
std::int64_t BitTextToInt64(std::string_view bytes);

} // namespace orvex
