/*
 * Translates between the integer codes of the MySQL object model and the words of SQL, and builds
 * the pieces of statements that need escaping or depend on the server version. Several to-text
 * functions index a table with the code, so those tables and the enumerations must keep the same
 * order. The from-text functions ignore ASCII case and fall back to a default for words they do
 * not know. PrivilegeText and QuoteMySqlName take version numbers in the form VersionTextToNumber
 * makes, while the BIT and foreign key tests ask a TMyDatabase. Nothing is stored between calls.
 */
#include "metadata/mysql/MyTexts.h"

#include "metadata/CoreMeta.h"
#include "metadata/MetaText.h"
#include "metadata/mysql/MyDatabase.h"
#include "platform/base/Utf.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <cmath>

namespace orvex {

namespace {

// substr stops at the end of the text, so a text shorter than the prefix compares unequal instead
// of being read past its end.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

// Makes three passes whatever the text holds. A pass that finds no digits adds zero, so "8.0"
// gives 80000 and an empty text gives 0.
int VersionTextToNumber(std::string_view text)
{
    int result = 0;
    std::size_t i = 0;
    for (int pass = 0; pass < 3; ++pass) {
        while (i < text.size() && !IsDigit(text[i]))
            ++i;
        int run = 0;
        // Stops adding digits once the run reaches 100000, so a run keeps six digits at most.
        while (i < text.size() && IsDigit(text[i]) && run < 100000)
            run = run * 10 + (text[i++] - '0');
        // The rest of an overlong run is skipped here, or the next pass would take it for the next
        // version part.
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        result = result * 100 + run;
    }
    return result;
}

// Some engines answer to two names, such as HEAP and MEMORY. Texts not listed, the empty one
// included, yield MyISAM, so the result cannot tell an unknown engine from a real MyISAM.
TMyTableType EngineFromText(std::string_view text)
{
    const std::string t = AsciiUpper(text);
    if (t == "ISAM") return myttISAM;
    if (t == "HEAP" || t == "MEMORY") return myttHeap;
    if (t == "MRG_MYISAM") return myttMerge;
    if (t == "BDB" || t == "BERKELEYDB") return myttBDB;
    if (t == "INNODB" || t == "INNOBASE") return myttInnoDB;
    if (t == "GEMINI") return myttGemini;
    if (t == "EXAMPLE") return myttExample;
    if (t == "FEDERATED") return myttFederated;
    if (t == "ARCHIVE") return myttArchive;
    if (t == "CSV") return myttCSV;
    if (t == "NDBCLUSTER") return myttNDBCluster;
    if (t == "BLACKHOLE") return myttBlackHole;
    return myttMyISAM;
}

// The code indexes the names directly, so they must stand in the order of TMyTableType: myttInnoDB
// is 4 and finds "InnoDB". Codes outside 0 to 12 give an empty text. EngineFromText maps each of
// these names back to its code.
std::string EngineText(int engine)
{
    static const std::array<const char*, 13> names = {"MyISAM", "ISAM", "HEAP", "MRG_MyISAM", "InnoDB",
                                                      "BerkeleyDB", "Gemini", "EXAMPLE", "FEDERATED",
                                                      "ARCHIVE", "CSV", "NDBCluster", "BLACKHOLE"};
    return engine >= 0 && engine < 13 ? names[static_cast<std::size_t>(engine)] : "";
}

// Tests only how the text begins, so a size or attributes may follow: "int(11) unsigned" gives
// myftInteger, and so does "integer".
TMyFieldType FieldTypeFromText(std::string_view text)
{
    // The first matching prefix wins, so a longer name must stand before a shorter one it begins
    // with: "datetime" before "date", "timestamp" before "time". The other way round, DATETIME
    // would be read as DATE.
    static const std::pair<const char*, TMyFieldType> prefixes[] = {
        {"enum", myftEnum},           {"set", myftSet},           {"tinyint", myftTinyInt},
        {"smallint", myftSmallInt},   {"mediumint", myftMediumInt}, {"bigint", myftBigInt},
        {"int", myftInteger},         {"float", myftFloat},       {"double", myftDouble},
        {"decimal", myftDecimal},     {"numeric", myftDecimal},   {"datetime", myftDateTime},
        {"date", myftDate},           {"timestamp", myftTimestamp}, {"time", myftTime},
        {"year", myftYear},           {"varchar", myftVarChar},   {"char", myftChar},
        {"tinyblob", myftTinyBlob},   {"mediumblob", myftMediumBlob}, {"longblob", myftLongBlob},
        {"blob", myftBlob},           {"tinytext", myftTinyText}, {"mediumtext", myftMediumText},
        {"longtext", myftLongText},   {"text", myftText},         {"geometry", myftGeometry},
        {"varbinary", myftVarBinary}, {"binary", myftBinary},     {"bit", myftBit},
        {"bool", myftBoolean},
        // The spatial kinds are kinds of GEOMETRY.
        {"point", myftGeometry},      {"linestring", myftGeometry}, {"polygon", myftGeometry},
        {"multipoint", myftGeometry}, {"multilinestring", myftGeometry}, {"multipolygon", myftGeometry}};
    const std::string t = AsciiLower(text);
    for (const auto& [prefix, type] : prefixes)
        if (StartsWith(t, prefix))
            return type;
    return myftUnknown;
}

// The names follow the order of TMyFieldType from 0 to 29. myftUnknown is 30, falls outside the
// table and so gives "UNKNOWN".
std::string FieldTypeText(int type)
{
    static const std::array<const char*, 30> names = {
        "TINYINT", "SMALLINT", "MEDIUMINT", "INTEGER", "BIGINT", "FLOAT", "DOUBLE", "DECIMAL",
        "DATE", "DATETIME", "TIMESTAMP", "TIME", "YEAR", "CHAR", "VARCHAR", "TINYBLOB", "BLOB",
        "MEDIUMBLOB", "LONGBLOB", "TINYTEXT", "TEXT", "MEDIUMTEXT", "LONGTEXT", "ENUM", "SET",
        "GEOMETRY", "BINARY", "VARBINARY", "BIT", "BOOLEAN"};
    return type >= 0 && type < 30 ? names[static_cast<std::size_t>(type)] : "UNKNOWN";
}

// Relies on FLOAT, DOUBLE and DECIMAL standing side by side in the enumeration; a type inserted
// between them would count as having a precision.
bool HasPrecision(TMyFieldType type) { return type >= myftFloat && type <= myftDecimal; }

bool TakesLength(TMyFieldType type, const TMyDatabase* database)
{
    if (type == myftBit)
        return database == nullptr || database->SupportsBitSize();
    // The first comparison covers the five integer types, which open the enumeration.
    return type <= myftBigInt || type == myftTimestamp || type == myftYear || type == myftChar ||
           type == myftVarChar || type == myftBinary || type == myftVarBinary;
}

bool SizeOptional(TMyFieldType type, const TMyDatabase* database)
{
    if (type == myftBit)
        return database == nullptr || database->SupportsBitSize();
    // This comparison reaches up to DECIMAL, so it takes in FLOAT, DOUBLE and DECIMAL, which
    // TakesLength leaves out. CHAR, VARCHAR, BINARY, VARBINARY and YEAR are the reverse case: they
    // take a length, but it does not count as optional.
    return type <= myftDecimal || type == myftTimestamp;
}

bool IsEnumOrSet(TMyFieldType type) { return type == myftEnum || type == myftSet; }
bool IsTextType(TMyFieldType type)
{
    // The range holds the four TEXT types, which must stay together in the enumeration. BLOB types
    // and ENUM do not count as text.
    return type == myftChar || type == myftVarChar || (type >= myftTinyText && type <= myftLongText);
}
bool IsCharType(TMyFieldType type) { return type == myftChar || type == myftVarChar; }

// A size of 0 means that none was given and leaves the bare name. Size 10 with precision 2 makes
// DECIMAL(10,2), and the precision is written even when it is 0, as in FLOAT(7,0).
std::string FieldTypeWithSize(const TMyDatabase* database, TMyFieldType type, int size,
                              const std::string& valueList, int precision)
{
    const std::string name = FieldTypeText(type);
    if (HasPrecision(type) && size != 0)
        return fmt::format("{}({},{})", name, size, precision);
    if ((TakesLength(type, database) || type == myftDateTime || type == myftTime) && size != 0)
        return fmt::format("{}({})", name, size);  // a length, or fractional seconds
    // The value list comes without its own parentheses, since they are added here.
    if (IsEnumOrSet(type) && !valueList.empty())
        return fmt::format("{}({})", name, valueList);
    return name;
}

// Returns everything from the first parenthesis on, parentheses included: "enum('A','b')" gives
// "('A','b')". The lower-cased copy serves the type test alone, so the values keep their case.
// Other types, and a text without a parenthesis, give an empty string.
std::string EnumValuesFromType(std::string_view text)
{
    const std::string t = AsciiLower(text);
    if (!StartsWith(t, "enum") && !StartsWith(t, "set"))
        return {};
    const auto open = text.find('(');
    return open == std::string_view::npos ? std::string() : std::string(text.substr(open));
}

// Stops at the first character that is not a digit, a blank or the first comma: "decimal(10,2)
// unsigned" gives 10 and 2. Without a parenthesis it reads from the start, so "10,2" works too,
// while "int" stops at once and gives 0 and 0.
void ParseSizeAndScale(std::string_view text, int& size, int& scale, bool& hasParenthesis)
{
    const auto open = text.find('(');
    hasParenthesis = open != std::string_view::npos;
    std::string sizeText, scaleText;
    bool afterComma = false;
    for (std::size_t i = hasParenthesis ? open + 1 : 0; i < text.size(); ++i) {
        const char c = text[i];
        if (IsDigit(c))
            (afterComma ? scaleText : sizeText) += c;
        else if (c == ',' && !afterComma)
            afterComma = true;
        else if (c != ' ')
            break;
    }
    const auto number = [](const std::string& digits) {
        int v = 0;
        // Once the value passes 100000000 further digits are dropped, which keeps the product
        // within an int: "4294967295" ends as 429496729.
        for (char c : digits)
            v = v > 100000000 ? v : v * 10 + (c - '0');
        return v;
    };
    size = number(sizeText);
    scale = number(scaleText);
}

std::string RowFormatText(int format)
{
    switch (format) {
    case myrfFixed: return "FIXED";
    case myrfDynamic: return "DYNAMIC";
    case myrfCompressed: return "COMPRESSED";
    case myrfRedundant: return "REDUNDANT";
    case myrfCompact: return "COMPACT";
    default: return "DEFAULT";
    }
}

// Words not listed, and an empty text, become myrfDefault, which RowFormatText writes as DEFAULT.
TMyRowFormat RowFormatFromText(std::string_view text)
{
    if (SameTextAscii(text, "dynamic")) return myrfDynamic;
    if (SameTextAscii(text, "fixed")) return myrfFixed;
    if (SameTextAscii(text, "compressed")) return myrfCompressed;
    if (SameTextAscii(text, "REDUNDANT")) return myrfRedundant;
    if (SameTextAscii(text, "COMPACT")) return myrfCompact;
    return myrfDefault;
}

// Finds the key in an upper-cased copy but cuts the value from the original, so the value keeps
// its case. With code 2, "min_rows=10 pack_keys=1" gives "1". An absent key and a code without a
// key here both give an empty text.
std::string TableOptionValue(std::string_view options, int code)
{
    const char* key = nullptr;
    switch (code) {
    case 0: key = "CHECKSUM="; break;
    case 1: key = "DELAY_KEY_WRITE="; break;
    case 2: key = "PACK_KEYS="; break;
    case 5: key = "MIN_ROWS="; break;
    case 6: key = "MAX_ROWS="; break;
    case 7: key = "UNION="; break;
    case 9: key = "FORMAT="; break;
    case 10: key = "RAID_TYPE="; break;
    default: return {};
    }
    // A key stands at a word's start: CHECKSUM= is not the end of PAGE_CHECKSUM= (FORMAT= is
    // meant to be found inside ROW_FORMAT=).
    const std::string upper = AsciiUpper(options);
    std::size_t at = upper.find(key);
    // Moves on past hits inside a longer word: in "PAGE_CHECKSUM=1 CHECKSUM=0" the first hit
    // follows an underscore, so the second one counts and the value is "0".
    while (code != 9 && at != std::string::npos && at > 0 &&
           (std::isalnum(static_cast<unsigned char>(upper[at - 1])) || upper[at - 1] == '_'))
        at = upper.find(key, at + 1);
    if (at == std::string::npos)
        return {};
    // From here the text begins at the key, so its first blank ends the option and its first
    // equals sign separates key and value.
    std::string value(options.substr(at));
    const auto blank = value.find(' ');
    if (blank != std::string::npos)
        value.erase(blank);
    value.erase(0, value.find('=') + 1);
    // The table list of UNION loses its parentheses: "(t1,t2)" becomes "t1,t2".
    if (code == 7 && value.size() >= 2) {
        if (value.front() == '(')
            value.erase(0, 1);
        if (!value.empty() && value.back() == ')')
            value.pop_back();
    }
    return value;
}

std::string TriggerTimingText(int code) { return code == 0 ? "AFTER" : code == 1 ? "BEFORE" : ""; }
// Uses the codes of TriggerTimingText; a text other than AFTER counts as BEFORE.
int TriggerTimingFromText(std::string_view text) { return SameTextAscii(text, "AFTER") ? 0 : 1; }
std::string TriggerEventText(int code)
{
    return code == 0 ? "INSERT" : code == 1 ? "UPDATE" : code == 2 ? "DELETE" : "";
}
// INSERT needs no test of its own: its code 0 is also the result for unknown words.
int TriggerEventFromText(std::string_view text)
{
    if (SameTextAscii(text, "UPDATE")) return 1;
    if (SameTextAscii(text, "DELETE")) return 2;
    return 0;
}

namespace {
// Index 0 stays empty so that the codes run from 1 to 15 and 0 can mean no interval or an unknown
// one.
const std::array<const char*, 16> kIntervals = {"", "YEAR", "QUARTER", "MONTH", "DAY", "HOUR", "MINUTE", "WEEK",
                                                "SECOND", "YEAR_MONTH", "DAY_HOUR", "DAY_MINUTE", "DAY_SECOND",
                                                "HOUR_MINUTE", "HOUR_SECOND", "MINUTE_SECOND"};
}

std::string IntervalText(int unit) { return unit >= 1 && unit <= 15 ? kIntervals[static_cast<std::size_t>(unit)] : ""; }

int IntervalFromText(std::string_view text)
{
    for (int unit = 1; unit <= 15; ++unit)
        if (SameTextAscii(text, kIntervals[static_cast<std::size_t>(unit)]))
            return unit;
    return 0;
}

// GRANT OPTION is never named in the result, even when its bit is set. With the SELECT and INSERT
// bits and the columns "id, name" the text is "SELECT (id, name), INSERT (id, name)".
std::string PrivilegeText(std::uint32_t bits, int version, const std::string& columns, bool allCollapsed)
{
    // GRANT needs a privilege word even when there is nothing to grant, and USAGE is MySQL's word
    // for that.
    if (bits == 0 || bits == myPriv::GrantOption)
        return "USAGE";
    // Each mask is the full set for its versions with bit 10, GRANT OPTION, left out: 0x3BFF is
    // bits 0 to 13 without it, and 0x1FFBFF adds bits 14 to 20. The version limits must agree with
    // those in the table below, or a full set would be judged by other privileges than the ones
    // listed.
    std::uint32_t full = version <= 40007 ? 0x3BFF
                       : version <= 50000 ? 0x1FFBFF
                       : version <= 50002 ? 0x7FFBFF
                       : version <= 50105 ? 0x3FFFBFF
                                          : 0x7FFFBFF;
    // TRIGGER (5.1.6) is no part of the full set compared: a set with it is all the same.
    if (allCollapsed && (bits & ~(myPriv::GrantOption | (version > 50105 ? myPriv::Trigger : 0))) == full)
        return "ALL PRIVILEGES";
    struct TName {
        std::uint32_t bit;
        const char* name;
        int above;        // listed only above this version
        bool columnList;  // may carry a column list
    };
    static const TName names[] = {
        {myPriv::Select, "SELECT", 0, true},        {myPriv::Insert, "INSERT", 0, true},
        {myPriv::Update, "UPDATE", 0, true},        {myPriv::Delete, "DELETE", 0, true},
        {myPriv::Create, "CREATE", 0, true},        {myPriv::Drop, "DROP", 0, true},
        {myPriv::Reload, "RELOAD", 0, true},        {myPriv::Shutdown, "SHUTDOWN", 0, true},
        {myPriv::Process, "PROCESS", 0, true},      {myPriv::File, "FILE", 0, true},
        {myPriv::References, "REFERENCES", 0, true}, {myPriv::Index, "INDEX", 0, true},
        {myPriv::Alter, "ALTER", 0, true},
        {myPriv::ShowDatabases, "SHOW DATABASES", 40007, true}, {myPriv::Super, "SUPER", 40007, true},
        {myPriv::CreateTempTables, "CREATE TEMPORARY TABLES", 40007, true},
        {myPriv::LockTables, "LOCK TABLES", 40007, true}, {myPriv::Execute, "EXECUTE", 40007, true},
        {myPriv::ReplSlave, "REPLICATION SLAVE", 40007, true},
        {myPriv::ReplClient, "REPLICATION CLIENT", 40007, true},
        {myPriv::CreateView, "CREATE VIEW", 50000, false}, {myPriv::ShowView, "SHOW VIEW", 50000, false},
        {myPriv::CreateRoutine, "CREATE ROUTINE", 50002, false},
        {myPriv::AlterRoutine, "ALTER ROUTINE", 50002, false},
        {myPriv::CreateUser, "CREATE USER", 50002, false}, {myPriv::Event, "EVENT", 50105, false},
        {myPriv::Trigger, "TRIGGER", 50105, false}};
    std::string text;
    for (const TName& n : names) {
        // A privilege newer than the server is dropped silently: CREATE VIEW is left out for 50000
        // and listed from 50001 on.
        if ((bits & n.bit) == 0 || (n.above != 0 && version <= n.above))
            continue;
        text += n.name;
        text += n.columnList && !columns.empty() ? fmt::format(" ({}), ", columns) : std::string(", ");
    }
    // Removes the comma and blank left after the last entry.
    if (text.size() >= 2)
        text.erase(text.size() - 2);
    return text;
}

std::string FKActionText(int code)
{
    switch (code) {
    case 0: return "RESTRICT";
    case 1: return "NO ACTION";
    case 2: return "CASCADE";
    case 3: return "SET NULL";
    case 4: return "SET DEFAULT";
    default: return {};
    }
}

// Uses the codes of FKActionText. RESTRICT, an empty text and unknown words all give 0.
int FKActionFromText(std::string_view text)
{
    const std::string_view t = TrimBlanks(text);
    if (SameTextAscii(t, "CASCADE")) return 2;
    if (SameTextAscii(t, "SET NULL")) return 3;
    if (SameTextAscii(t, "SET DEFAULT")) return 4;
    if (SameTextAscii(t, "NO ACTION")) return 1;
    return 0;
}

std::uint32_t AllowedFKActions(int rule, const TMyDatabase* database)
{
    if (database == nullptr)
        return 0;
    // 15 sets bits 0 to 3, that is RESTRICT, NO ACTION, CASCADE and SET NULL. SET DEFAULT has code
    // 4, whose bit would be 16, and is not among them.
    if ((rule == 0 && database->SupportsOnDeleteActions()) || (rule == 1 && database->SupportsOnUpdateActions()))
        return 15;
    return 0;
}

// EscapeMySqlLiteral differs in two ways: with quote set it writes an empty text as two quotes,
// and it can turn control characters into escapes, which stay as they are here.
std::string QuoteStringLiteral(std::string_view text, bool noBackslashEscapes)
{
    if (text.empty())
        return {};
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "''";
        else if (c == '\\' && !noBackslashEscapes)
            out += "\\\\";
        else
            out += c;
    }
    out += '\'';
    return out;
}

// Doubles both characters whatever the sql_mode and adds no enclosing quotes; those are left to
// the caller.
std::string EscapeQuotesAndBackslashes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\'' || c == '\\')
            out += c;
        out += c;
    }
    return out;
}

// A byte without an escape comes back unchanged: 10 becomes a backslash and an n, while 1 stays
// the single byte 1.
std::string EscapeChar(unsigned char byte)
{
    switch (byte) {
    case 0: return "\\0";
    case 8: return "\\b";
    case 9: return "\\t";
    case 10: return "\\n";
    case 13: return "\\r";
    case 26: return "\\Z";
    case '"': return "\\\"";
    case '\'': return "\\'";
    case '\\': return "\\\\";
    default: return std::string(1, static_cast<char>(byte));
    }
}

std::string EscapeMySqlLiteral(std::string_view text, TFieldType type, bool quote, bool noBackslashEscapes)
{
    switch (type) {
    // Number types skip both escaping and quoting, even with quote set, so their text must already
    // be a valid number.
    case ftSmallint: case ftInteger: case ftWord: case ftBoolean: case ftFloat: case ftCurrency:
    case ftBCD: case ftAutoInc: case ftLargeint:
        return std::string(text);
    default: break;
    }
    std::string out;
    out.reserve(text.size() + 2);
    if (quote)
        out += '\'';
    for (char c : text) {
        // The unsigned value matters: where char is signed, UTF-8 bytes from 128 up would be
        // negative and pass the test for control characters.
        const auto b = static_cast<unsigned char>(c);
        // In this mode a backslash is an ordinary character, so doubling the quote is the only
        // change and control characters go out raw.
        if (noBackslashEscapes)
            out += c == '\'' ? std::string("''") : std::string(1, c);
        else if (b < 32 || c == '"' || c == '\'' || c == '\\')
            out += EscapeChar(b);
        else
            out += c;
    }
    if (quote)
        out += '\'';
    return out;
}

std::string LikePatternLiteral(std::string_view name, bool noBackslashEscapes)
{
    if (noBackslashEscapes) // no escape character exists: the caller keeps only exact names
        return EscapeMySqlLiteral(name, ftString, true, true);
    // Two layers are escaped in turn. The name a_b becomes the pattern a\_b, and the literal then
    // doubles the backslash to 'a\\_b'. The server undoes the doubling when it parses the literal,
    // so LIKE still sees an escaped underscore.
    std::string pattern;
    for (char c : name) {
        if (c == '_' || c == '%' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return EscapeMySqlLiteral(pattern, ftString, true, false);
}

// The bytes 1 and 2 give 1 * 256 + 2 = 258. Shifting an unsigned value lets earlier bytes fall off
// the top, and a set top bit makes the result negative. An empty text gives 0.
std::int64_t BitTextToInt64(std::string_view bytes)
{
    std::uint64_t v = 0;
    for (char c : bytes)
        v = (v << 8) | static_cast<unsigned char>(c);
    return static_cast<std::int64_t>(v);
}

std::string FieldToMySqlLiteral(TFieldType type, const TVariant& value)
{
    if (IsNull(value))
        return "NULL";
    switch (type) {
    case ftDate: case ftTime: case ftDateTime: {
        TTimestamp t;
        // This break leaves the switch, so a value that yields no timestamp is written as quoted
        // text at the end.
        if (!FieldValueTimestamp(value, t))
            break;
        double dt = t.ToDateTime();
        if (dt == -1)
            return "0000-00-00";
        if (!t.HasTime())
            return fmt::format("{:04}-{:02}-{:02}", t.year, t.month, t.day);
        // A value between 0 and 1 has a time of day but no whole days, so it is written as a time
        // alone.
        if (dt > 0 && dt < 1)
            return fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
        return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
    }
    case ftFloat: case ftCurrency: case ftBCD: {
        double d = 0;
        if (auto* p = std::get_if<double>(&value))
            d = *p;
        else if (auto* i = std::get_if<std::int64_t>(&value))
            d = static_cast<double>(*i);
        else
            d = TextToFloat(TrimBlankLines(FieldValueText(value)));
        double whole = std::trunc(d);
        // Whole numbers are written without point or exponent, 1500.0 as 1500. Fractions, and
        // values from 9.2e18 up, close to the 64-bit integer limit, go through FieldFloatText.
        if (whole == d && std::fabs(d) < 9.2e18)
            return fmt::format("{:.0f}", d);
        return FieldFloatText(d);
    }
    case ftSmallint: case ftInteger: case ftWord: case ftBoolean: case ftAutoInc: case ftLargeint:
        return FieldValueText(value);
    default:
        break;
    }
    return EscapeSqlLiteral(FieldValueText(value), true);
}

// A version of 0, which VersionTextToNumber gives for a text without digits, also counts as older
// and leaves the name bare.
std::string QuoteMySqlName(const std::string& name, int serverVersion)
{
    if (name.empty())
        return {};
    if (serverVersion < 32306)
        return name;
    // Backquotes inside are doubled, and a name counts as quoted only when fully enclosed with
    // its inner backquotes doubled: "a`b" must not end the name early.
    return QuoteIdentifier(name, '`', '`');
}

} // namespace orvex
