// A driver's column description to the field it is read as: its kind, C type and buffer, with
// the rules of each driver family; decimal text made plain.
#include "metadata/odbc/OdbcQuery.h"

#include "framework/NamedStrings.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <string>

namespace orvex {

namespace {

constexpr std::uint64_t kLongLimit = 65535;

std::string InvalidDecimalText(const std::string& text)
{
    return FormatNamedString("SOdbcInvalidDecimalValue", "Invalid decimal value \"%s\"", text);
}

// Wide buffer in bytes for a column of `size` characters: a character may take two UTF-16
// units (surrogate pairs), plus the terminator.
std::int64_t WideBufferBytes(std::uint64_t size) { return static_cast<std::int64_t>((size * 2 + 1) * sizeof(SQLWCHAR)); }

void CharacterRule(TFieldRec& r, TFieldType type)
{
    r.CType = SQL_C_WCHAR;
    if (r.ColumnSize == 0 || r.ColumnSize > kLongLimit) {
        r.IsLong = true;
        r.FieldType = ftMemo;
        r.BufferLength = 0;
    } else {
        r.FieldType = type;
        r.BufferLength = WideBufferBytes(r.ColumnSize);
    }
}

void WideRule(TFieldRec& r, TFieldType type)
{
    r.CType = SQL_C_WCHAR;
    if (r.ColumnSize == 0 || r.ColumnSize > kLongLimit) {
        r.IsLong = true;
        r.FieldType = ftWideMemo;
        r.BufferLength = 0;
    } else {
        r.FieldType = type;
        r.BufferLength = WideBufferBytes(r.ColumnSize);
    }
}

void LongData(TFieldRec& r, TFieldType type)
{
    r.IsLong = true;
    r.BufferLength = 0;
    r.FieldType = type;
    r.CType = (type == ftMemo || type == ftFmtMemo || type == ftWideMemo) ? SQL_C_WCHAR : SQL_C_BINARY;
}

void Fixed(TFieldRec& r, short cType, std::int64_t bytes, TFieldType type)
{
    r.CType = cType;
    r.BufferLength = bytes;
    r.FieldType = type;
}

bool FamilyRule(TFieldRec& r, TOdbcDriverFamily family)
{
    switch (family) {
    case TOdbcDriverFamily::PostgreSql:
        // bytea reported as (var)binary: its bytes, whole (as text they would arrive escaped).
        if (r.SqlType == SQL_VARBINARY || r.SqlType == SQL_BINARY) {
            LongData(r, ftBlob);
            return true;
        }
        return false;
    case TOdbcDriverFamily::Db2:
        if (r.SqlType == -370 || r.SqlType == -350 || r.SqlType == -98) {
            LongData(r, ftBlob);
            return true;
        }
        if (r.SqlType == -99 || r.SqlType == -97) {
            LongData(r, ftMemo);
            return true;
        }
        if (r.SqlType == -96) {
            CharacterRule(r, ftString);
            return true;
        }
        if (r.SqlType == -95) {
            CharacterRule(r, ftFixedChar);
            return true;
        }
        return false;
    case TOdbcDriverFamily::Oracle:
        if (r.SqlType == 802) {
            LongData(r, ftBlob);
            return true;
        }
        return false;
    case TOdbcDriverFamily::Informix:
        if (r.SqlType == -114) {
            Fixed(r, SQL_C_SBIGINT, 8, ftLargeint);
            return true;
        }
        return false;
    case TOdbcDriverFamily::SqlServer:
        if (r.SqlType == -155 || r.SqlType == -154) {
            Fixed(r, SQL_C_BINARY, static_cast<std::int64_t>(std::max<std::uint64_t>(r.ColumnSize, 1)), ftBytes);
            return true;
        }
        if (r.SqlType == -152) {
            LongData(r, ftBlob);
            return true;
        }
        return false;
    case TOdbcDriverFamily::Sqlite:
        // SQLite enforces no declared length: a VARCHAR(40) or BLOB value can be of any size.
        switch (r.SqlType) {
        case SQL_CHAR: case SQL_VARCHAR: case SQL_WCHAR: case SQL_WVARCHAR:
            LongData(r, ftMemo);
            return true;
        case SQL_BINARY: case SQL_VARBINARY:
            LongData(r, ftBlob);
            return true;
        default:
            return false;
        }
    case TOdbcDriverFamily::MySql:
    case TOdbcDriverFamily::None:
        return false;
    }
    return false;
}

} // namespace

namespace {

// SQLite keeps text as UTF-8 and its driver hands it out as is for SQL_C_CHAR: long text read
// that way skips a conversion to wide characters and back on both sides of the driver.
TFieldRec NarrowSqliteText(TFieldRec r, TOdbcDriverFamily family)
{
    if (family == TOdbcDriverFamily::Sqlite && r.IsLong && r.CType == SQL_C_WCHAR)
        r.CType = SQL_C_CHAR;
    return r;
}

TFieldRec MapColumn(const odbc::ColumnInfo& column, TOdbcDriverFamily family);

} // namespace

TFieldRec MapOdbcColumn(const odbc::ColumnInfo& column, TOdbcDriverFamily family)
{
    return NarrowSqliteText(MapColumn(column, family), family);
}

namespace {

// Dates these drivers hand out as text keep what the structure loses or turns into NULL: zero
// dates, years beyond 9999, infinity, BC, and the offset of a time zone.
bool DateTimeAsText(TOdbcDriverFamily family)
{
    return family == TOdbcDriverFamily::MySql || family == TOdbcDriverFamily::PostgreSql;
}

constexpr std::int64_t kDateTimeTextBytes = 64;

TFieldRec MapColumn(const odbc::ColumnInfo& column, TOdbcDriverFamily family)
{
    TFieldRec r;
    r.Name = column.name;
    r.SqlType = column.sqlType;
    r.ColumnSize = column.size;
    r.DecimalDigits = column.decimalDigits;
    r.Nullable = column.nullable;
    if (FamilyRule(r, family))
        return r;
    switch (r.SqlType) {
    case SQL_CHAR:
        CharacterRule(r, ftFixedChar);
        break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        // Exact: small whole numbers as integers, everything else as decimal text.
        if (r.DecimalDigits == 0 && r.ColumnSize <= 9 && r.ColumnSize > 0)
            Fixed(r, SQL_C_SBIGINT, 8, ftInteger);
        else
            Fixed(r, SQL_C_CHAR, static_cast<std::int64_t>(std::max<std::uint64_t>(r.ColumnSize, 38) + 4), ftFMTBcd);
        break;
    case SQL_INTEGER:
        Fixed(r, SQL_C_SBIGINT, 8, ftInteger);
        break;
    case SQL_SMALLINT:
    case SQL_TINYINT:
        Fixed(r, SQL_C_SBIGINT, 8, ftSmallint);
        break;
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        Fixed(r, SQL_C_DOUBLE, 8, ftFloat);
        break;
    case SQL_DATETIME: // 9, SQL_DATE in ODBC 2
    case SQL_TYPE_DATE:
        if (DateTimeAsText(family))
            Fixed(r, SQL_C_CHAR, kDateTimeTextBytes, ftDate);
        else
            Fixed(r, SQL_C_TYPE_DATE, sizeof(SQL_DATE_STRUCT), ftDate);
        break;
    case SQL_INTERVAL: // 10, SQL_TIME in ODBC 2
    case SQL_TYPE_TIME:
        // As text: a time beyond a day (MariaDB's "838:59:59") or with a fraction reaches the
        // check whole, where the structure would lose it or fail the fetch of the whole block.
        Fixed(r, SQL_C_CHAR, kDateTimeTextBytes, ftTime);
        break;
    case SQL_TIMESTAMP: // 11
    case SQL_TYPE_TIMESTAMP:
        if (DateTimeAsText(family))
            Fixed(r, SQL_C_CHAR, kDateTimeTextBytes, ftDateTime);
        else
            Fixed(r, SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT), ftDateTime);
        break;
    case SQL_VARCHAR:
        CharacterRule(r, ftString);
        break;
    case SQL_BIGINT:
        // As text: an unsigned BIGINT above the signed range stays exact (as TDecimal).
        Fixed(r, SQL_C_CHAR, 24, ftLargeint);
        break;
    case SQL_GUID:
        Fixed(r, SQL_C_CHAR, 38 + 1, ftGuid);
        break;
    case SQL_WLONGVARCHAR:
        LongData(r, ftWideMemo);
        break;
    case SQL_WVARCHAR:
        WideRule(r, ftWideString);
        break;
    case SQL_WCHAR:
        WideRule(r, ftFixedWideChar);
        break;
    case SQL_BIT:
        Fixed(r, SQL_C_LONG, 4, ftBoolean);
        break;
    case SQL_LONGVARBINARY:
        LongData(r, ftBlob);
        break;
    case SQL_VARBINARY:
    case SQL_BINARY:
        if (r.ColumnSize == 0 || r.ColumnSize > kLongLimit)
            LongData(r, ftBlob);
        else
            Fixed(r, SQL_C_BINARY, static_cast<std::int64_t>(r.ColumnSize),
                  r.SqlType == SQL_VARBINARY ? ftVarBytes : ftBytes);
        break;
    case SQL_LONGVARCHAR:
        LongData(r, ftMemo);
        break;
    default:
        if (r.SqlType >= SQL_INTERVAL_YEAR && r.SqlType <= SQL_INTERVAL_MINUTE_TO_SECOND) {
            // Interval values keep every field as text (a single number would lose them).
            CharacterRule(r, ftString);
            if (!r.IsLong && r.BufferLength < WideBufferBytes(64))
                r.BufferLength = WideBufferBytes(64);
        } else {
            CharacterRule(r, ftFixedChar);
        }
        break;
    }
    return r;
}

} // namespace

std::string NormalizeDecimalText(const std::string& text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\0'))
        --e;
    std::string s = text.substr(b, e - b);
    bool negative = false;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    std::string intPart, fracPart;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        intPart += s[i++];
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            fracPart += s[i++];
    }
    long exponent = 0;
    const bool hasExponent = i < s.size() && (s[i] == 'e' || s[i] == 'E');
    if (hasExponent) {
        ++i;
        bool expNeg = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            expNeg = s[i++] == '-';
        std::string digits;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            digits += s[i++];
        if (digits.empty() || digits.size() > 6)
            throw EOdbcQueryError(InvalidDecimalText(text));
        exponent = std::stol(digits) * (expNeg ? -1 : 1);
    }
    if (i != s.size() || (intPart.empty() && fracPart.empty()))
        throw EOdbcQueryError(InvalidDecimalText(text));
    // Shift the point by the exponent.
    std::string digits = intPart + fracPart;
    long point = static_cast<long>(intPart.size()) + exponent;
    if (point < 0) {
        digits.insert(0, static_cast<std::size_t>(-point), '0');
        point = 0;
    } else if (point > static_cast<long>(digits.size())) {
        digits.append(static_cast<std::size_t>(point) - digits.size(), '0');
    }
    std::string whole = digits.substr(0, static_cast<std::size_t>(point));
    std::string frac = digits.substr(static_cast<std::size_t>(point));
    // Exponent form comes from floating-point text: its trailing zeros carry no scale.
    if (hasExponent)
        while (!frac.empty() && frac.back() == '0')
            frac.pop_back();
    std::size_t nz = whole.find_first_not_of('0');
    whole = nz == std::string::npos ? "0" : whole.substr(nz);
    std::string out = whole;
    if (!frac.empty())
        out += "." + frac;
    bool zero = out.find_first_not_of("0.") == std::string::npos;
    return (negative && !zero ? "-" : "") + out;
}

void TOdbcQuickQuery::ReadAsDateTimeText(TFieldRec& r, std::size_t column) const
{
    if (column >= DateTimeTextKinds.size() || DateTimeTextKinds[column] == ftUnknown)
        return;
    if (DateTimeTextKinds[column] == ftBlob) {
        LongData(r, ftBlob);
        r.HexText = r.HexDigitsOnly = true;
        return;
    }
    r.IsLong = false;
    Fixed(r, SQL_C_CHAR, kDateTimeTextBytes, DateTimeTextKinds[column]);
}

} // namespace orvex
