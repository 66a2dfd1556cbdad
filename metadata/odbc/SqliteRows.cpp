#include "metadata/odbc/SqliteRows.h"

#include "framework/NamedStrings.h"
#include "metadata/CoreMeta.h"
#include "metadata/DateTimeText.h"
#include "metadata/odbc/OdbcKeptStatements.h"
#include "metadata/odbc/OdbcQuery.h"
#include "metadata/odbc/OdbcRanges.h"
#include "metadata/odbc/SqliteHeldKinds.h"
#include "metadata/odbc/SqliteHeldValues.h"
#include "metadata/odbc/SqliteRealTexts.h"
#include "metadata/odbc/SqliteSessionState.h"
#include "metadata/odbc/SqliteTaggedValues.h"
#include "metadata/odbc/SqliteWholeTable.h"
#include "platform/odbc/Odbc.h"
#include "platform/base/Hex.h"
#include "platform/base/Utf.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>


namespace orvex {

void NameSqliteAutoIndexes(const TCoreTable& table, TCoreIndexes& indexes)
{
    const std::string reserved = "sqlite_autoindex_";
    const std::string prefix = reserved + table.Name + "_";
    for (TCoreIndex* index : indexes) {
        if (!index->Name.empty() && index->Name.rfind(reserved, 0) != 0)
            continue;
        std::string number;
        if (index->Name.rfind(prefix, 0) == 0)
            number = index->Name.substr(prefix.size());
        else if (!index->Name.empty() && !index->Primary)
            continue;
        std::string name = (index->Primary ? "pk_" : "uq_") + table.Name;
        if (!index->Primary && !number.empty())
            name += "_" + number;
        if (indexes.IndexOfName(name) < 0)
            index->Name = name;
    }
}

namespace {

// A value shown in a message: short, and printable.
std::string Shown(std::string_view text)
{
    constexpr std::size_t kMax = 60;
    std::string out;
    for (char c : text.substr(0, kMax)) {
        if (static_cast<unsigned char>(c) < 0x20)
            out += '?';
        else
            out += c;
    }
    if (text.size() > kMax)
        out += "...";
    return out;
}

[[noreturn]] void Refuse(const std::string& value, const char* kind, const TFieldDef& field)
{
    throw EFieldValueError(FormatNamedString("sValueDoesNotFit", "The value %s cannot be written as %s (%s) unchanged",
                                             value, kind, field.Name));
}

std::string StorageText(char tag, std::string_view body)
{
    switch (tag) {
    case 'i': return std::string(body);
    case 'r': return std::string(body);
    case 't': return "'" + Shown(body) + "'";
    case 'x': return "a text holding NUL characters";
    default: return "a BLOB of " + std::string(body) + " bytes"; // 'b' carries its length
    }
}

// SQLite's hex() text (of a text holding NUL characters) into its bytes.
template <class Out>
Out FromHex(std::string_view hex)
{
    Out out(hex.size() / 2, 0);
    if (!DecodeHex(hex, reinterpret_cast<unsigned char*>(out.data())))
        throw EOdbcQueryError("SQLite's hex() gave no hex digits");
    return out;
}

bool ParseInt(std::string_view text, std::int64_t& value)
{
    const char* b = text.data();
    const char* e = b + text.size();
    if (b < e && *b == '+')
        ++b;
    auto r = std::from_chars(b, e, value);
    return r.ec == std::errc() && r.ptr == e && b != e;
}

// SQLite renders infinities as "Inf" and "-Inf"; everything else reads back exactly.
bool ParseReal(std::string_view text, double& value)
{
    if (text == "Inf" || text == "+Inf") {
        value = std::numeric_limits<double>::infinity();
        return true;
    }
    if (text == "-Inf") {
        value = -std::numeric_limits<double>::infinity();
        return true;
    }
    const char* b = text.data();
    const char* e = b + text.size();
    if (b < e && *b == '+')
        ++b;
    auto r = std::from_chars(b, e, value);
    return r.ec == std::errc() && r.ptr == e && b != e;
}

// The double as an integer when it is one that int64 holds exactly.
bool IntegralDouble(double d, std::int64_t& value)
{
    if (!std::isfinite(d) || d != std::floor(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return false;
    value = static_cast<std::int64_t>(d);
    return true;
}

bool DoubleHoldsInteger(std::int64_t i, double& d)
{
    d = static_cast<double>(i);
    if (d >= 9223372036854775808.0)
        return false;
    return static_cast<std::int64_t>(d) == i;
}

// Plain decimal text (sign, digits, point) of a number written with an optional exponent.
bool PlainDecimal(std::string_view text, std::string& sign, std::string& whole, std::string& fraction)
{
    sign.clear();
    whole.clear();
    fraction.clear();
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        if (text[i] == '-')
            sign = "-";
        ++i;
    }
    bool point = false, digit = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            (point ? fraction : whole) += c;
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!digit)
        return false;
    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const char* b = text.data() + i;
        if (b < text.data() + text.size() && *b == '+')
            ++b;
        auto r = std::from_chars(b, text.data() + text.size(), exponent);
        if (r.ec != std::errc() || r.ptr != text.data() + text.size() || exponent > 400 || exponent < -400)
            return false;
    } else if (i != text.size()) {
        return false;
    }
    std::string digits = whole + fraction;
    long pointAt = static_cast<long>(whole.size()) + exponent;
    if (pointAt < 0) {
        digits.insert(0, static_cast<std::size_t>(-pointAt), '0');
        pointAt = 0;
    } else if (pointAt > static_cast<long>(digits.size())) {
        digits.append(static_cast<std::size_t>(pointAt) - digits.size(), '0');
    }
    whole = digits.substr(0, static_cast<std::size_t>(pointAt));
    fraction = digits.substr(static_cast<std::size_t>(pointAt));
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    if (whole.empty() && fraction.empty())
        sign.clear();
    return true;
}

// "decimal(10,2)" / "numeric(10, 2)" / "decimal(5)": precision and scale.
bool DeclaredPrecision(const std::string& declared, int& precision, int& scale)
{
    const auto open = declared.find('(');
    if (open == std::string::npos || (declared.rfind("decimal", 0) != 0 && declared.rfind("numeric", 0) != 0))
        return false;
    precision = 0;
    scale = 0;
    const char* p = declared.data() + open + 1;
    const char* e = declared.data() + declared.size();
    while (p < e && *p == ' ')
        ++p;
    auto r = std::from_chars(p, e, precision);
    if (r.ec != std::errc())
        return false;
    p = r.ptr;
    while (p < e && *p == ' ')
        ++p;
    if (p < e && *p == ',') {
        ++p;
        while (p < e && *p == ' ')
            ++p;
        r = std::from_chars(p, e, scale);
        if (r.ec != std::errc())
            return false;
    }
    return precision > 0 && precision <= 38 && scale >= 0 && scale <= precision;
}

// DATETIMEOFFSET, TIMESTAMPTZ, ... WITH TIME ZONE: a date and time with its offset.
bool NamesAnOffset(std::string_view declared)
{
    const std::string type = AsciiLower(declared);
    return type.find("offset") != std::string::npos || type.find("zone") != std::string::npos ||
           type.find("tz") != std::string::npos;
}

bool IsUndeclaredExactNumber(std::string_view declared)
{
    const std::string type = AsciiLower(TrimBlanks(declared));
    return type == "numeric" || type == "decimal";
}

TVariant ReadExactNumber(char tag, std::string_view body, const TFieldDef& field, const std::string& declared,
                         bool destinationJudges)
{
    std::string text;
    if (tag == 'r') {
        double d = 0;
        if (!ParseReal(body, d) || !std::isfinite(d))
            Refuse(std::string(body), "an exact number", field);
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, d);
        text.assign(buf, r.ptr);
    } else if (tag == 'i' || tag == 't') {
        text.assign(body);
    } else {
        Refuse(StorageText(tag, body), "an exact number", field);
    }
    std::string sign, whole, fraction;
    if (!PlainDecimal(text, sign, whole, fraction))
        Refuse(StorageText(tag, body), "an exact number", field);
    int precision = 38, scale = static_cast<int>(fraction.size());
    if (!destinationJudges && DeclaredPrecision(declared, precision, scale)) {
        if (static_cast<int>(fraction.size()) > scale || static_cast<int>(whole.size()) > precision - scale)
            Refuse(StorageText(tag, body), fmt::format("decimal({},{})", precision, scale).c_str(), field);
    } else if (whole.size() + fraction.size() > 38) {
        Refuse(StorageText(tag, body), "an exact number", field);
    }
    std::string out = sign + (whole.empty() ? "0" : whole);
    if (!fraction.empty())
        out += "." + fraction;
    return TDecimal{out};
}

// Range of the integer column on SQL Server: the type its declared type is created as (an
// unsigned one a size up, SQL Server's tinyint having no sign).
void IntegerRange(const TFieldDef& field, const std::string& declared, std::int64_t& low, std::int64_t& high)
{
    const TSqliteInteger integer = SqliteDeclaredInteger(declared);
    int bytes = integer.Bytes;
    if (bytes == 0)
        bytes = field.DataType == ftSmallint ? 2 : field.DataType == ftLargeint ? 8 : 4;
    else if (integer.Unsigned && bytes > 1)
        bytes = bytes == 2 || bytes == 3 ? 4 : 8;
    switch (bytes) {
    case 1: low = 0, high = 255; break;
    case 2: low = -32768, high = 32767; break;
    case 8:
        low = std::numeric_limits<std::int64_t>::min();
        high = std::numeric_limits<std::int64_t>::max();
        break;
    default:
        low = std::numeric_limits<std::int32_t>::min();
        high = std::numeric_limits<std::int32_t>::max();
    }
}

// An integer column's value: an integer; where the destination judges it (see
// ReadSqliteExactValue), any integer, or a real (SQLite keeps one that is no whole number of 64
// bits as it is) as its double.
TVariant ReadInteger(char tag, std::string_view body, const TFieldDef& field, const std::string& declared,
                     bool destinationJudges)
{
    std::int64_t value = 0;
    bool ok = false;
    if (tag == 'i' || tag == 't') {
        ok = ParseInt(body, value);
    } else if (tag == 'r') {
        double d = 0;
        ok = ParseReal(body, d) && IntegralDouble(d, value);
        if (!ok && destinationJudges && std::isfinite(d))
            return d;
    }
    if (destinationJudges && ok)
        return value;
    std::int64_t low = 0, high = 0;
    IntegerRange(field, declared, low, high);
    if (!ok || value < low || value > high)
        Refuse(StorageText(tag, body), value < low || value > high ? "an integer in its range" : "an integer", field);
    return value;
}

int Digits(std::string_view text, std::size_t at, std::size_t count, bool& ok)
{
    int value = 0;
    if (at + count > text.size()) {
        ok = false;
        return 0;
    }
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            ok = false;
            return 0;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool ValidDay(int y, int m, int d)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || m < 1 || m > 12 || d < 1)
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// "hh:mm[:ss[.fffffffff]]" from at to the end (a final "Z" allowed).
bool ParseTime(std::string_view text, std::size_t at, TTimestamp& t)
{
    if (!text.empty() && text.back() == 'Z')
        text.remove_suffix(1);
    bool ok = true;
    t.hour = Digits(text, at, 2, ok);
    if (!ok || at + 2 >= text.size() || text[at + 2] != ':')
        return false;
    t.minute = Digits(text, at + 3, 2, ok);
    std::size_t i = at + 5;
    if (ok && i < text.size()) {
        if (text[i] != ':')
            return false;
        t.second = Digits(text, i + 1, 2, ok);
        i += 3;
        if (ok && i < text.size()) {
            if (text[i] != '.' || i + 1 == text.size())
                return false;
            int nanos = 0, digits = 0;
            for (++i; i < text.size(); ++i, ++digits) {
                if (text[i] < '0' || text[i] > '9' || digits >= 9)
                    return false;
                nanos = nanos * 10 + (text[i] - '0');
            }
            for (; digits < 9; ++digits)
                nanos *= 10;
            t.nanosecond = nanos;
        }
    }
    return ok && t.hour < 24 && t.minute < 60 && t.second < 60;
}

TTimestamp ReadDateTime(char tag, std::string_view body, const TFieldDef& field)
{
    const char* kind = field.DataType == ftTime ? "a time" : field.DataType == ftDate ? "a date" : "a date and time";
    if (tag != 't')
        Refuse(StorageText(tag, body), kind, field);
    TTimestamp t;
    bool ok = true;
    if (field.DataType == ftTime) {
        t.year = 1899, t.month = 12, t.day = 30;
        if (!ParseTime(body, 0, t))
            Refuse(StorageText(tag, body), kind, field);
        return t;
    }
    t.year = Digits(body, 0, 4, ok);
    ok = ok && body.size() >= 10 && body[4] == '-' && body[7] == '-';
    t.month = Digits(body, 5, 2, ok);
    t.day = Digits(body, 8, 2, ok);
    if (ok && body.size() > 10)
        ok = (body[10] == ' ' || body[10] == 'T') && ParseTime(body, 11, t);
    if (!ok || !ValidDay(t.year, t.month, t.day))
        Refuse(StorageText(tag, body), kind, field);
    if (field.DataType == ftDate && t.HasTime())
        Refuse(StorageText(tag, body), kind, field);
    return t;
}

} // namespace

TSqliteInteger SqliteDeclaredInteger(std::string_view declaredType)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : AsciiLower(declaredType) + " ") {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    const auto has = [&](std::initializer_list<const char*> any) {
        for (const std::string& w : words)
            for (const char* a : any)
                if (w == a)
                    return true;
        return false;
    };
    TSqliteInteger integer;
    if (!has({"int", "integer", "tinyint", "smallint", "mediumint", "bigint", "int2", "int3", "int4", "int8"}))
        return integer;
    integer.Unsigned = has({"unsigned"});
    if (has({"tinyint"}))
        integer.Bytes = 1;
    else if (has({"smallint", "int2", "short"}))
        integer.Bytes = 2;
    else if (has({"mediumint", "int3"}))
        integer.Bytes = 3;
    else if (has({"bigint", "int8", "big", "long"}))
        integer.Bytes = 8;
    else
        integer.Bytes = 4;
    return integer;
}

namespace {

struct TKindOfValue {
    char Kind = 't';
    std::int64_t Low = 0, High = 0;
};

bool ParseKinds(std::string_view kindList, std::vector<TKindOfValue>& kinds)
{
    kinds.clear();
    while (!kindList.empty()) {
        const std::size_t end = std::min(kindList.find(' '), kindList.size());
        const std::string_view item = kindList.substr(0, end);
        kindList.remove_prefix(std::min(end + 1, kindList.size()));
        TKindOfValue kind;
        kind.Kind = item.empty() ? '?' : item.front();
        if (kind.Kind == 'i') {
            const std::size_t colon = item.find(':');
            if (colon == std::string_view::npos ||
                !ParseInt(item.substr(1, colon - 1), kind.Low) || !ParseInt(item.substr(colon + 1), kind.High))
                return false;
        } else if (item.size() != 1 || (kind.Kind != 't' && kind.Kind != 'b')) {
            return false;
        }
        kinds.push_back(kind);
    }
    return true;
}

bool Misplaced(const TKindOfValue& kind, sqlite3_value* value)
{
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL)
        return false;
    switch (kind.Kind) {
    case 'i': {
        if (type != SQLITE_INTEGER)
            return true;
        const sqlite3_int64 i = sqlite3_value_int64(value);
        return i < kind.Low || i > kind.High;
    }
    case 'b':
        return type != SQLITE_BLOB;
    default: {
        if (type != SQLITE_TEXT)
            return true;
        const void* text = sqlite3_value_text(value);
        return text && std::memchr(text, 0, static_cast<std::size_t>(sqlite3_value_bytes(value))) != nullptr;
    }
    }
}

void MisplacedFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    // The list of kinds is parsed once a statement: SQLite keeps it beside the constant argument.
    auto* kinds = static_cast<std::vector<TKindOfValue>*>(sqlite3_get_auxdata(context, 0));
    std::unique_ptr<std::vector<TKindOfValue>> parsed;
    if (!kinds) {
        parsed = std::make_unique<std::vector<TKindOfValue>>();
        const auto* kindList = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        if (!kindList || !ParseKinds(kindList, *parsed) || parsed->size() != static_cast<std::size_t>(argc - 1)) {
            sqlite3_result_error(context, "orvex_misplaced: the kinds do not match the values", -1);
            return;
        }
        kinds = parsed.get();
    }
    int misplaced = 0;
    for (int i = 1; i < argc && !misplaced; ++i)
        misplaced = Misplaced((*kinds)[static_cast<std::size_t>(i - 1)], argv[i]);
    sqlite3_result_int(context, misplaced);
    if (parsed) // SQLite may free it at once
        sqlite3_set_auxdata(context, 0, parsed.release(), [](void* p) { delete static_cast<std::vector<TKindOfValue>*>(p); });
}

// to_chars' shortest text reads back as the same double, as quote()'s does; a point is added
// where it has neither point nor exponent, so the text reads as a real.
void RealFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    char buf[40];
    char* end = buf;
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(argv[0]);
        if (std::isinf(d)) {
            sqlite3_result_text(context, d < 0 ? "-Inf" : "Inf", -1, SQLITE_STATIC);
            return;
        }
        if (std::isnan(d)) {
            sqlite3_result_null(context);
            return;
        }
        if (const double sixteenths = d * 16; std::fabs(d) < 281474976710656.0 && sixteenths == std::floor(sixteenths)) {
            // A whole number of sixteenths (whole numbers, halves, quarters...) is its exact decimal
            // text, written at once.
            const auto m = static_cast<std::uint64_t>(std::fabs(sixteenths));
            if (d < 0) // as quote() writes it, a negative zero without its sign
                *end++ = '-';
            end = std::to_chars(end, buf + sizeof buf, m / 16).ptr;
            *end++ = '.';
            unsigned fraction = static_cast<unsigned>(m % 16) * 625; // ten-thousandths
            int digits = 4;
            for (; digits > 1 && fraction % 10 == 0; --digits)
                fraction /= 10;
            for (int k = digits - 1; k >= 0; --k, fraction /= 10)
                end[k] = static_cast<char>('0' + fraction % 10);
            end += digits;
            break;
        }
        end = std::to_chars(buf, buf + 32, d).ptr;
        if (std::none_of(buf, end, [](char c) { return c == '.' || c == 'e'; })) {
            *end++ = '.';
            *end++ = '0';
        }
        break;
    }
    case SQLITE_INTEGER:
        end = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(sqlite3_value_int64(argv[0]))).ptr;
        break;
    default:
        sqlite3_result_null(context);
        return;
    }
    sqlite3_result_text(context, buf, static_cast<int>(end - buf), SQLITE_TRANSIENT);
}

// What length() gives of a value: NULL none; an integer's digits and a real's characters as SQLite
// writes them; a text's characters up to its first NUL (a byte of 0xc0 or more and the
// continuation bytes after it are one); a BLOB's bytes.
std::int64_t SqliteLength(sqlite3_value* value)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: {
        char digits[24];
        return std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(sqlite3_value_int64(value))).ptr -
               digits;
    }
    case SQLITE_FLOAT: {
        char text[64];
        sqlite3_snprintf(sizeof text, text, "%!.15g", sqlite3_value_double(value));
        return static_cast<std::int64_t>(std::strlen(text));
    }
    case SQLITE_TEXT: {
        const auto* z = sqlite3_value_text(value);
        if (!z)
            return 0;
        auto bytes = static_cast<std::size_t>(sqlite3_value_bytes(value));
        if (const void* nul = std::memchr(z, 0, bytes))
            bytes = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - z);
        return SqliteTextCharacters(z, bytes);
    }
    case SQLITE_BLOB: return sqlite3_value_bytes(value);
    default: return 0;
    }
}

// The most length() can give of a value without writing a real out: a real's text as SQLite
// writes it ("%!.15g": a sign, 15 digits, a point, "e", the exponent's sign and three digits)
// takes at most 22 characters, counted here as kRealTextMost; every other value as SqliteLength.
constexpr std::int64_t kRealTextMost = 24;
std::int64_t SqliteLengthAtMost(sqlite3_value* value)
{
    return sqlite3_value_type(value) == SQLITE_FLOAT ? kRealTextMost : SqliteLength(value);
}

// orvex_row_bytes(weights, v1, ...): the sum over the rows of each value's length() times its
// weight, one digit a value ("12": the second counts twice). orvex_row_bytes_most(...): the same
// with each real counted as kRealTextMost, which spares writing every real out. The function's
// user data is the length it sums.
void RowBytesStep(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    auto* sum = static_cast<std::int64_t*>(sqlite3_aggregate_context(context, sizeof(std::int64_t)));
    const auto* weights = sqlite3_value_text(argv[0]);
    if (!sum || !weights || sqlite3_value_bytes(argv[0]) != argc - 1) {
        sqlite3_result_error(context, "orvex_row_bytes: the weights do not match the values", -1);
        return;
    }
    const auto length = reinterpret_cast<std::int64_t (*)(sqlite3_value*)>(sqlite3_user_data(context));
    for (int i = 1; i < argc; ++i)
        *sum += (weights[i - 1] - '0') * length(argv[i]);
}

void RowBytesFinal(sqlite3_context* context)
{
    const auto* sum = static_cast<const std::int64_t*>(sqlite3_aggregate_context(context, 0));
    sqlite3_result_int64(context, sum ? *sum : 0);
}

int RegisterOwnFunctions(sqlite3* db, const char**, const sqlite3_api_routines*)
{
    // Direct only: no view, trigger or schema of a database can call them.
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    sqlite3_create_function_v2(db, "orvex_misplaced", -1, flags, nullptr, MisplacedFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "orvex_real", 1, flags, nullptr, RealFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "orvex_row_bytes", -1, flags, reinterpret_cast<void*>(&SqliteLength), nullptr,
                               RowBytesStep, RowBytesFinal, nullptr);
    sqlite3_create_function_v2(db, "orvex_row_bytes_most", -1, flags, reinterpret_cast<void*>(&SqliteLengthAtMost),
                               nullptr, RowBytesStep, RowBytesFinal, nullptr);
    RegisterSqliteHeldAggregate(db);
    RegisterSqliteHeldKindsAggregate(db);
    RegisterSqliteQuoteFunction(db);
    RegisterSqliteTagFunction(db);
    RegisterSqliteAutocommitFunction(db);
    RegisterSqliteWholeFunction(db);
    return SQLITE_OK;
}

} // namespace

void SqliteOwnFunctions()
{
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&RegisterOwnFunctions)); });
}

std::string SqliteExactColumnExpression(const std::string& quotedColumn, TFieldType kind, bool ownReal, bool ownTag,
                                        bool tagUtf16)
{
    const std::string& c = quotedColumn;
    // One branch per storage class; SQLite compares the class's name with each in turn, so the
    // class the field's kind is stored as comes first.
    int first = 0;
    if (kind == ftFloat || kind == ftCurrency)
        first = 1;
    else if (IsTextFieldType(kind) || IsDateFieldType(kind))
        first = 2;
    else if (IsBinaryFieldType(kind))
        first = 3;
    const std::string expression = ownTag ? SqliteTaggedCallSql(c, tagUtf16) : SqliteTaggedCaseSql(c, first);
    // A number (every real is below infinity, 9e999) is asked for its class by a comparison,
    // which costs SQLite less than typeof(); its untagged text tells an integer from a real.
    if (kind == ftFloat || kind == ftCurrency)
        return "CASE WHEN " + c + "<=9e999 THEN " + (ownReal ? "orvex_real(" : "quote(") + c + ") ELSE " + expression + " END";
    // An exact number's real is read from quote()'s very text: orvex_quote() gives it, and quote()
    // answers where it is not sure (an integer's digits read as its tagged text). "+" drops the
    // column's affinity: a text one ("DECIMAL CHAR(12,2)") would compare its texts as texts.
    if (ownReal && (kind == ftBCD || kind == ftFMTBcd))
        return "CASE WHEN +" + c + "<=9e999 THEN coalesce(orvex_quote(" + c + "), quote(" + c + ")) ELSE " + expression +
               " END";
    return expression;
}

TVariant ReadSqliteExactValue(std::string_view tagged, const TFieldDef& field, const std::string& declaredType,
                              bool destinationJudges)
{
    if (tagged.empty())
        return TNull{};
    // A number may come as quote() writes it, without a tag: it begins with a digit, '-', "Inf"
    // or "NaN", never with a tag's letter (one string the less to build per value). A real's
    // text always holds a point, an exponent or letters; an integer's only digits.
    const char first = tagged.front();
    const bool untagged = first != 'i' && first != 't' && first != 'x' && first != 'b';
    char tag = first;
    if (untagged) {
        const std::string_view digits = tagged.substr(first == '-' ? 1 : 0);
        tag = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })
                  ? 'i'
                  : 'r';
    }
    const std::string_view body = tagged.substr(untagged ? 0 : 1);
    switch (field.DataType) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint:
        return ReadInteger(tag, body, field, declaredType, destinationJudges);
    case ftBoolean: {
        if (tag == 'i' && (body == "0" || body == "1"))
            return body == "1";
        Refuse(StorageText(tag, body), "a Boolean (0 or 1)", field);
    }
    case ftFloat: case ftCurrency: {
        double d = 0;
        std::int64_t i = 0;
        if (tag == 'r' && ParseReal(body, d))
            return d;
        if (tag == 'i' && ParseInt(body, i) && DoubleHoldsInteger(i, d))
            return d;
        Refuse(StorageText(tag, body), "a floating-point number", field);
    }
    case ftBCD: case ftFMTBcd:
        return ReadExactNumber(tag, body, field, declaredType, destinationJudges);
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
        return ReadDateTime(tag, body, field);
    default:
        break;
    }
    if (IsBinaryFieldType(field.DataType)) {
        // A BLOB's bytes are read beside its tag (see TSqliteRowQuery): 'b' never arrives here.
        // A text in the column, with or without NUL ('x' tags only texts), is named like a
        // number: its characters are no bytes of the source.
        Refuse(StorageText(tag, body), "bytes", field);
    }
    // Text kinds (and kinds without rules of their own): numbers as their exact text.
    switch (tag) {
    case 't': return std::string(body);
    case 'x': return FromHex<std::string>(body);
    case 'i': return std::string(body);
    case 'r': {
        double d = 0;
        if (ParseReal(body, d) && std::isfinite(d)) {
            char buf[32];
            auto r = std::to_chars(buf, buf + sizeof buf, d);
            return std::string(buf, r.ptr);
        }
        Refuse(std::string(body), "a text", field);
    }
    default:
        Refuse(StorageText(tag, body), "a text", field);
    }
}

namespace {

// Field kinds whose values ReadSqliteExactValue reads by rules of their own (the others take text).
bool HasValueRules(TFieldType type)
{
    switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: case ftBoolean: case ftFloat:
    case ftCurrency: case ftBCD: case ftFMTBcd: case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
        return true;
    default:
        return IsBinaryFieldType(type);
    }
}

template <class T>
T& SlotOf(TVariant& into)
{
    if (T* held = std::get_if<T>(&into))
        return *held;
    return into.emplace<T>();
}

// "[-]<up to 15 digits>.<1 to 4 digits>" naming a whole number of sixteenths (as orvex_real
// writes them): its double, exact by construction (both parts fit its 53 bits); false otherwise.
bool ReadSixteenths(std::string_view text, double& d)
{
    const bool negative = !text.empty() && text.front() == '-';
    text.remove_prefix(negative ? 1 : 0);
    const std::size_t point = text.find('.');
    const std::size_t fraction = text.size() - point - 1;
    if (point == 0 || point > 15 || point == std::string_view::npos || fraction == 0 || fraction > 4)
        return false;
    std::uint64_t whole = 0, part = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(text[i])) - unsigned('0');
        if (i == point)
            continue;
        if (digit > 9)
            return false;
        (i < point ? whole : part) = (i < point ? whole : part) * 10 + digit;
    }
    static constexpr std::uint64_t kScale[] = {1, 10, 100, 1000, 10000};
    if (part * 16 % kScale[fraction] != 0)
        return false;
    const double value = static_cast<double>(whole) + static_cast<double>(part * 16 / kScale[fraction]) / 16;
    d = negative ? -value : value;
    return true;
}

// A real of a floating-point field as quote() writes it (untagged, with a point or an exponent)
// straight into its slot, as ReadSqliteExactValue reads it; false for any other text.
bool ReadRealText(std::string_view text, TVariant& into)
{
    double d = 0;
    if (ReadSixteenths(text, d)) {
        SlotOf<double>(into) = d;
        return true;
    }
    const char* b = text.data();
    const char* e = b + text.size();
    const auto r = std::from_chars(b, e, d);
    if (r.ec != std::errc() || r.ptr != e || std::none_of(b, e, [](char c) { return c == '.' || c == 'e' || c == 'E'; }))
        return false;
    SlotOf<double>(into) = d;
    return true;
}

bool PlainFifteenDigits(std::string_view text, bool& negative, std::string_view& whole, std::string_view& fraction);
bool WriteExactReal(bool negative, std::string_view whole, std::string_view fraction, const std::string& declared,
                    bool destinationJudges, TVariant& into);

// An exact number's real as quote() or orvex_quote() writes it (untagged, with a point or an
// exponent) straight into its slot, as ReadSqliteExactValue reads it, where the real's shortest
// text is plain digits within the declared precision; false otherwise (the general reading then
// answers, and names a refusal).
bool ReadExactRealText(std::string_view text, const std::string& declared, bool destinationJudges, TVariant& into)
{
    if (text.empty() || (text.front() != '-' && (text.front() < '0' || text.front() > '9')) ||
        text.find_first_of(".eE") == std::string_view::npos)
        return false;
    bool negative = false;
    std::string_view whole, fraction;
    if (!PlainFifteenDigits(text, negative, whole, fraction)) {
        double d = 0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), d);
        if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || !std::isfinite(d))
            return false;
        char buf[32];
        const char* end = std::to_chars(buf, buf + sizeof buf, d).ptr;
        const std::string_view shortest(buf, static_cast<std::size_t>(end - buf));
        if (shortest.find('e') != std::string_view::npos)
            return false;
        negative = shortest.front() == '-';
        const std::string_view digits = shortest.substr(negative ? 1 : 0);
        const std::size_t point = std::min(digits.find('.'), digits.size());
        whole = digits.substr(0, point);
        fraction = digits.substr(std::min(point + 1, digits.size()));
        if (whole == "0")
            whole = {};
        return WriteExactReal(negative, whole, fraction, declared, destinationJudges, into);
    }
    return WriteExactReal(negative, whole, fraction, declared, destinationJudges, into);
}

// "[-]<digits>.<digits>" of at most 15 digits past leading zeros of the whole part and before
// trailing zeros of the fraction: the shortest text of the double it reads as (no other text of
// 15 digits reads as that double), so its digits as they stand. Its whole part without leading
// zeros and its fraction without trailing ones; false for any other text.
bool PlainFifteenDigits(std::string_view text, bool& negative, std::string_view& whole, std::string_view& fraction)
{
    negative = text.front() == '-';
    text.remove_prefix(negative ? 1 : 0);
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos || point == 0 || point + 1 == text.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != point && (text[i] < '0' || text[i] > '9'))
            return false;
    whole = text.substr(0, point);
    fraction = text.substr(point + 1);
    whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
    fraction = fraction.substr(0, fraction.find_last_not_of('0') + 1);
    return whole.size() + fraction.size() <= 15;
}

bool WriteExactReal(bool negative, std::string_view whole, std::string_view fraction, const std::string& declared,
                    bool destinationJudges, TVariant& into)
{
    int precision = 38, scale = static_cast<int>(fraction.size());
    if (!destinationJudges && DeclaredPrecision(declared, precision, scale)) {
        if (static_cast<int>(fraction.size()) > scale || static_cast<int>(whole.size()) > precision - scale)
            return false;
    } else if (whole.size() + fraction.size() > 38) {
        return false;
    }
    std::string& out = SlotOf<TDecimal>(into).text;
    out.clear();
    if (negative && !(whole.empty() && fraction.empty()))
        out += '-';
    if (whole.empty())
        out += '0';
    else
        out += whole;
    if (!fraction.empty()) {
        out += '.';
        out += fraction;
    }
    return true;
}

// ReadSqliteExactValue into a slot kept from row to row: texts and BLOBs, the values that need
// memory, reuse the slot's.
void ReadSqliteExactValueInto(std::string_view tagged, const TFieldDef& field, const std::string& declaredType,
                              bool destinationJudges, const TTextDecoder* decoder, TVariant& into)
{
    if (tagged.size() > 1) {
        const char tag = tagged.front();
        const std::string_view body = tagged.substr(1);
        if (tag == 't' && !HasValueRules(field.DataType)) {
            if (decoder)
                decoder->Decode(body, SlotOf<std::string>(into));
            else
                SlotOf<std::string>(into).assign(body);
            return;
        }
        if (tag == 'x' && decoder && !HasValueRules(field.DataType)) {
            const std::string bytes = FromHex<std::string>(body);
            decoder->Decode(bytes, SlotOf<std::string>(into));
            return;
        }
    }
    into = ReadSqliteExactValue(tagged, field, declaredType, destinationJudges);
}

class TSqliteRowQuery : public TDataSet {
public:
    TSqliteRowQuery(TCoreDatabase& database, std::string table, std::vector<std::string> columns, std::string filter,
                    int flags, const TOdbcRangeSettings& ranges, TSqliteHeldKindsStore* heldKinds, bool wholeSmallTables)
        : FDatabase(database), FTable(std::move(table)), FColumns(std::move(columns)), FFilter(std::move(filter)),
          FFlags(flags), FRanges(ranges), FHeldKinds(heldKinds), FWholeSmallTables(wholeSmallTables)
    {
    }

    TSqlitePlainChoice PlainChoice() const
    {
        ReadWhole();
        return {std::vector<bool>(FPlain.begin(), FPlain.end()), FPlainByHeldKinds, FKnownRows};
    }

    void SetSql(const std::string&) override {}
    const std::string& GetSql() const override { return FSql; }

    void Open() override
    {
        Close();
        const std::string table = FDatabase.QuoteQualifiedName(FTable);
        std::string list;
        for (const std::string& column : FColumns)
            list += (list.empty() ? "" : ", ") + FDatabase.QuoteName(column);
        // The driver's description of the plain columns gives each field its kind.
        // The declared types give integer ranges and the precision of exact numbers.
        std::map<std::string, std::string> declared;
        {
            TDataSetPtr describe = FDatabase.CreateQuery(
                "SELECT " + (list.empty() ? std::string("*") : list) + " FROM " + table + " WHERE 0", qfForwardOnly);
            describe->Open();
            FFields.clear();
            for (int i = 0; i < describe->FieldCount(); ++i)
                FFields.push_back(describe->GetFieldDef(i));
            FDescribed = dynamic_cast<TOdbcQuickQuery&>(*describe).Columns();
            // Kept on the connection the describe was opened on (so it has one), table after table.
            const TKeptStatementLease lease =
                LeaseKeptStatement(*dynamic_cast<TOdbcQuickQuery&>(*describe).GetConnection(), kDeclaredTypesSql);
            odbc::Statement& info = lease.Statement();
            info.BindParameters({TVariant(FTable)});
            info.Execute();
            while (info.Fetch())
                declared[AsciiLower(info.Text(1).value_or(std::string()))] = AsciiLower(info.Text(2).value_or(std::string()));
        }
        FDeclared.clear();
        FAlwaysTagged.assign(FFields.size(), false);
        for (TFieldDef& field : FFields) {
            auto it = declared.find(AsciiLower(field.Name));
            FDeclared.push_back(it == declared.end() ? std::string() : it->second);
            int precision = 0, scale = 0;
            if (DeclaredPrecision(FDeclared.back(), precision, scale))
                field.DataType = ftFMTBcd;
            else if (IsUndeclaredExactNumber(FDeclared.back()))
                field.DataType = ftWideString; // 64-bit integers, reals and texts alike: their exact text
            else if (IsDateFieldType(field.DataType) && NamesAnOffset(FDeclared.back()))
                field.DataType = ftWideString; // texts with offsets, read by the destination's date rules
            else if (SqliteDeclaredInteger(FDeclared.back()).Bytes > 0 && IsTextFieldType(field.DataType)) {
                // An integer spelling the driver does not know: it would read the values as text.
                field.DataType = ftLargeint;
                FAlwaysTagged[FDeclared.size() - 1] = true;
            }
        }
        FPlain.assign(FFields.size(), false);
        FPlainByHeldKinds = false;
        FLargeValues.assign(FFields.size(), false);
        FOwnFunctions = false;
        FOwnTags = false;
        FTagsUtf16 = false;
        FKnownRows = -1;
        // The select list is made once, below, when it is known which columns are read as stored
        // and by which of our functions (a list of tagged columns costs as much to make as a
        // small table's look).
        FSql.clear();
        bool checked = false;
        TDataSetPtr spare; // a query on a connection of its own that OpenInRanges did not need
        int spareOwn = kNoOwnFunctions;
        // The tagged texts arrive as stored; their text bodies are decoded here, by field kind.
        auto decoder = FDecoder ? std::make_shared<TTextDecoder>(std::string(), std::string(), false, true) : nullptr;
        if (FFilter.empty() && (FFlags & qfStreamRows)) {
            if (auto ranged = OpenInRanges(table, declared, spare, spareOwn)) {
                FQuick = &ranged->Describer();
                FData = std::move(ranged);
                if (decoder)
                    FData->SetTextDecoder(decoder);
                FData->Open();
                return;
            }
            // Read in one piece, outside a snapshot: every column tagged, but in a small table
            // its look found rows in checked by the read itself (CheckedSelectSql).
            FPlain.assign(FFields.size(), false);
            FPlainByHeldKinds = false;
            FOwnFunctions = false;
            FOwnTags = false;
            FTagsUtf16 = false;
            checked = FKnownRows > 0;
        }
        const bool onSpare = spare != nullptr;
        FData = onSpare ? std::move(spare) : FDatabase.CreateQuery(std::string(), FFlags & ~qfTrimTrailingSpaces);
        if (decoder)
            FData->SetTextDecoder(decoder);
        auto* quick = dynamic_cast<TOdbcQuickQuery*>(FData.get());
        // Reals by our function where the connection has it, as a ranged read reads them.
        if (const int own = quick && quick->GetConnection()
                                ? (onSpare ? spareOwn : OwnFunctions(*quick->GetConnection()))
                                : kNoOwnFunctions;
            own != kNoOwnFunctions) {
            FOwnFunctions = true;
            FOwnTags = own >= kOwnTags;
            FTagsUtf16 = own == kOwnTagsUtf16;
        }
        std::vector<std::size_t> candidates;
        FSql = checked && quick ? CheckedSelectSql(table, candidates) : SelectSql(table);
        if (checked && quick && FOwnFunctions && FWholeSmallTables) {
            // The checked read's rows as one value (SqliteWholeTable.h), read where the rows are
            // first asked for (ReadWhole): opened ahead of its table, the read would load the
            // thread that opens the tables ahead with what the rows' reader does meanwhile.
            FData = std::make_unique<TSqliteWholeTable>(std::move(FData), WholeColumns(), FSql.substr(FSelectBytes));
            FWholeTable = static_cast<TSqliteWholeTable*>(FData.get());
            FWholeTableName = table;
            FWholeCandidates = std::move(candidates);
            FWholePending = true;
            return;
        }
        OpenRowByRow(table, candidates, quick);
    }

    // The whole read, once, before the rows are first looked at; where it refuses, row by row as
    // Open would have. Its error is raised again at every look after it.
    void ReadWhole() const
    {
        if (FWholeError)
            std::rethrow_exception(FWholeError);
        if (FWholePending)
            const_cast<TSqliteRowQuery&>(*this).ReadWholeNow(); // a first look may be a const one (Eof)
    }
    void ReadWholeNow()
    {
        try {
            TSqliteWholeTable* whole = FWholeTable;
            const TSqliteWholeTable::TResult result = whole->OpenWhole();
            FWholePending = false;
            if (result == TSqliteWholeTable::TResult::Rows)
                return;
            FWholeTable = nullptr;
            FData = whole->TakeQuery();
            std::vector<std::size_t> candidates = std::move(FWholeCandidates);
            if (result == TSqliteWholeTable::TResult::NoRow && !candidates.empty()) {
                // As where the checked read gives no row: the candidates are read tagged.
                for (std::size_t c : candidates)
                    FPlain[c] = false;
                candidates.clear();
                FSql = SelectSql(FWholeTableName);
            }
            OpenRowByRow(FWholeTableName, candidates, dynamic_cast<TOdbcQuickQuery*>(FData.get()));
        } catch (...) {
            FWholePending = false;
            FWholeError = std::current_exception();
            throw;
        }
    }

    void OpenRowByRow(const std::string& table, const std::vector<std::size_t>& candidates, TOdbcQuickQuery* quick)
    {
        FData->SetSql(FSql);
        if (quick)
            quick->HexTextColumns = FHexText;
        FData->Open();
        if (!candidates.empty() && FData->Eof()) {
            // No row: some value is not of its column's kind, or the table was emptied since its
            // look. The columns are read tagged, by a read of their own.
            for (std::size_t c : candidates)
                FPlain[c] = false;
            FData->Close();
            FSql = SelectSql(table);
            FData->SetSql(FSql);
            quick->HexTextColumns = FHexText;
            FData->Open();
        }
        FQuick = quick;
        FWhole = quick;
    }
    void Close() override
    {
        FQuick = nullptr;
        FWhole = nullptr;
        FWholeTable = nullptr;
        FWholePending = false;
        FWholeError = nullptr;
        FWholeCandidates.clear();
        if (FData) {
            auto data = std::move(FData);
            data->Close();
        }
    }
    bool Active() const override { return FData && (FWholePending || FData->Active()); }
    bool Eof() const override
    {
        ReadWhole();
        return !FData || FData->Eof();
    }
    void Next() override
    {
        ReadWhole();
        FData->Next();
    }
    int FieldCount() const override { return static_cast<int>(FFields.size()); }
    const TFieldDef& GetFieldDef(int index) const override { return FFields.at(static_cast<std::size_t>(index)); }
    TVariant GetValue(int index) override
    {
        TVariant value;
        ReadValue(index, value);
        return value;
    }
    void SetTextDecoder(TTextDecoderPtr decoder) override { FDecoder = std::move(decoder); }
    void SetValuesJudgedByDestination(bool judged) override { FJudged = judged; }
    void ReadValue(int index, TVariant& into) override
    {
        ReadWhole();
        const std::size_t at = static_cast<std::size_t>(index);
        if (FRaw.size() != FFields.size())
            FRaw.resize(FFields.size());
        TVariant& raw = FRaw.at(at);
        FData->ReadValue(index, raw);
        if (IsNull(raw)) {
            into = TNull{};
            return;
        }
        const std::string* text = std::get_if<std::string>(&raw);
        if (!text) {
            into = raw;
            return;
        }
        if (IsBlobTag(at, *text)) {
            FData->ReadValue(FRawColumn[at], into);
            return;
        }
        if (FPlain[at] && IsDateFieldType(FFields[at].DataType))
            into = ReadDateTime('t', *text, FFields[at]);
        else if (FPlain[at])
            ReadPlainText(*text, into);
        else
            ReadSqliteExactValueInto(*text, FFields[at], FDeclared[at], FJudged, FDecoder.get(), into);
    }

    int ReadingThreads() const override { return FData ? FData->ReadingThreads() : 1; }
    bool ReadsOnOwnConnection() const override { return FData && FData->ReadsOnOwnConnection(); }
    // A table read in ranges, counted by the pass that checked its rows, in the snapshot read; a
    // whole table of a few row ids read in one piece, counted by the look that measured it.
    bool KnownRowCount(std::int64_t& count) const override
    {
        if (!FData || FKnownRows < 0)
            return false;
        count = FKnownRows;
        return true;
    }
    bool CanCapture() const override
    {
        ReadWhole();
        return FData && FData->CanCapture();
    }
    void CaptureRow(TCapturedRow& row) override
    {
        // Read in one piece, a row is captured once and never read again: its long values move
        // into the copy instead of being copied.
        ReadWhole();
        if (FWhole)
            FWhole->CaptureColumns(row, FWhole->FieldCount(), true);
        else
            FData->CaptureRow(row);
        PlaceBlobs(row);
    }
    // A table read in ranges hands over its readers' chunks whole: the rows need no visit on the
    // way but where a binary field is read tagged.
    std::size_t TakeCapturedRows(std::vector<TCapturedRow>& rows, std::size_t& bytes) override
    {
        ReadWhole();
        if (!FData)
            return 0;
        const std::size_t count = FData->TakeCapturedRows(rows, bytes);
        if (FAnyRawColumn)
            for (std::size_t r = 0; r < count; ++r)
                PlaceBlobs(rows[r]);
        return count;
    }
    void ConvertCaptured(int index, const TCapturedValue& value, TVariant& into) override
    {
        const std::size_t at = static_cast<std::size_t>(index);
        if (value.Kind & kCapturedBlob) {
            // The binary column's data, whole: bound or read in pieces.
            FData->ConvertCaptured(FRawColumn[at], value, into);
            return;
        }
        std::string_view chars;
        if (FPlain[at] && IsDateFieldType(FFields[at].DataType)) {
            // Every value a text without NUL: read as a tagged text would be, from the captured
            // bytes (a date is ASCII). A refused text that is not names the query's converted text,
            // as a tagged one does.
            if (Chars(index, value, chars)) {
                try {
                    SlotOf<TTimestamp>(into) = ReadDateTime('t', chars, FFields[at]);
                    return;
                } catch (const EFieldValueError&) {
                    if (FDecoder || IsAsciiText(chars))
                        throw;
                }
            }
        } else if (FPlain[at]) {
            // Stored as the field's kind: the driver's value is the stored one.
            if (!FDecoder || !IsTextFieldType(FFields[at].DataType)) {
                FData->ConvertCaptured(index, value, into);
                return;
            }
            if (Chars(index, value, chars)) {
                FDecoder->Decode(chars, SlotOf<std::string>(into));
                return;
            }
        } else if (Chars(index, value, chars)) {
            if ((FFields[at].DataType == ftFloat || FFields[at].DataType == ftCurrency) && ReadRealText(chars, into))
                return;
            if ((FFields[at].DataType == ftBCD || FFields[at].DataType == ftFMTBcd) &&
                ReadExactRealText(chars, FDeclared[at], FJudged, into))
                return;
            // The query hands a tagged text out as the driver gave it when a decoder is set (it
            // is decoded here), else when it is ASCII (as numbers and dates are): read from the
            // captured bytes then, not from a copy.
            if (FDecoder || IsAsciiText(chars)) {
                ReadSqliteExactValueInto(chars, FFields[at], FDeclared[at], FJudged, FDecoder.get(), into);
                return;
            }
        }
        // A scratch value per converting thread: rows may be converted on several at once.
        thread_local TVariant converted;
        FData->ConvertCaptured(index, value, converted);
        if (IsNull(converted)) {
            into = TNull{};
            return;
        }
        const std::string* text = std::get_if<std::string>(&converted);
        if (!text) {
            into = converted;
            return;
        }
        if (FPlain[at] && IsDateFieldType(FFields[at].DataType))
            into = ReadDateTime('t', *text, FFields[at]);
        else if (FPlain[at])
            ReadPlainText(*text, into);
        else
            ReadSqliteExactValueInto(*text, FFields[at], FDeclared[at], FJudged, FDecoder.get(), into);
    }

    // A text stored as its field's kind and read undecoded is the driver's value, which
    // ConvertCaptured takes as it stands: its literal may be written from the captured bytes.
    bool CapturedText(int index, const TCapturedValue& value, std::string_view& text) const override
    {
        const std::size_t at = static_cast<std::size_t>(index);
        if ((value.Kind & kCapturedBlob) || !FData || FDecoder || !FPlain[at] || IsDateFieldType(FFields[at].DataType))
            return false;
        return FData->CapturedText(index, value, text);
    }

    // A plain date column's "yyyy-mm-dd hh:mm:ss", which ConvertCaptured reads (by ReadDateTime)
    // to that moment: its literal may be written from the captured bytes.
    bool CapturedDateTime(int index, const TCapturedValue& value, std::string_view& text) const override
    {
        const std::size_t at = static_cast<std::size_t>(index);
        std::string_view chars;
        TTimestamp t;
        if ((value.Kind & kCapturedBlob) || !FPlain[at] || FFields[at].DataType != ftDateTime ||
            !Chars(index, value, chars) || chars.size() != 19 || chars[10] != ' ' ||
            !ReadPlainDateTime(chars, t))
            return false;
        text = chars;
        return true;
    }

    // The BLOBs ConvertCaptured hands to the driver's query as its hex text.
    bool CapturedHexDigits(int index, const TCapturedValue& value, std::string_view& digits) const override
    {
        const std::size_t at = static_cast<std::size_t>(index);
        if (value.Kind & kCapturedBlob)
            return FData->CapturedHexDigits(FRawColumn[at], value, digits);
        return FPlain[at] && IsBinaryFieldType(FFields[at].DataType) && FData->CapturedHexDigits(index, value, digits);
    }

    // The columns whose values ConvertCaptured hands to the driver's query as they stand have
    // the query's form (a BLOB moved into its field's place has a kind of its own).
    TCapturedForm CapturedForm(int index) const override
    {
        ReadWhole();
        const std::size_t at = static_cast<std::size_t>(index);
        if (!FData || at >= FPlain.size() || !FPlain[at] || IsDateFieldType(FFields[at].DataType) ||
            (FDecoder && IsTextFieldType(FFields[at].DataType)))
            return {};
        return FData->CapturedForm(index);
    }

private:
    // Values one call of our functions takes, and conditions one check joins, at most (SQLite may
    // limit a call to 127 arguments and an expression's depth to 1,000).
    static constexpr std::size_t kOwnFunctionValues = 100;

    // Marks a captured value that CaptureRow moved from a binary column into its field's place.
    static constexpr int kCapturedBlob = TOdbcQuickQuery::kCapturedKindBits + 1;

    // The driver's 8-bit text of a captured value of result column index (TOdbcQuickQuery::CapturedChars).
    bool Chars(int index, const TCapturedValue& value, std::string_view& chars) const
    {
        return FWholeTable ? FWholeTable->CapturedChars(index, value, chars)
                           : FQuick && FQuick->CapturedChars(index, value, chars);
    }

    // The select list of SelectSql's last select as the whole read takes it: a column as stored
    // (not an expression) is described by the driver by its declared type, where it has one.
    std::vector<TSqliteWholeColumn> WholeColumns() const
    {
        std::vector<TSqliteWholeColumn> columns(FItems.size());
        for (std::size_t j = 0; j < FItems.size(); ++j) {
            columns[j].Item = FItems[j];
            std::size_t field = j;
            if (j >= FFields.size())
                field = static_cast<std::size_t>(std::find(FRawColumn.begin(), FRawColumn.end(), static_cast<int>(j)) -
                                                 FRawColumn.begin());
            const bool stored = j >= FFields.size() || (FPlain[j] && !IsDateFieldType(FFields[j].DataType));
            if (!stored || field >= FDescribed.size() || FDeclared[field].empty())
                continue;
            columns[j].Declared = true;
            columns[j].Described = FDescribed[field];
            TFieldRec& rec = columns[j].Described;
            rec.HexText = rec.HexText || (rec.CType == SQL_C_BINARY && j < FHexText.size() && FHexText[j]);
        }
        return columns;
    }

    // A BLOB's tag gives way to its bytes, marked as such: the conversion sees one value.
    void PlaceBlobs(TCapturedRow& row) const
    {
        std::string_view chars;
        for (std::size_t i = 0; FAnyRawColumn && i < FRawColumn.size(); ++i) {
            if (FRawColumn[i] < 0 || !Chars(static_cast<int>(i), row[i], chars) ||
                !IsBlobTag(i, chars))
                continue;
            std::swap(row[i], row[static_cast<std::size_t>(FRawColumn[i])]);
            row[i].Kind |= kCapturedBlob;
        }
        row.resize(FFields.size()); // one value a field
    }

    // Field at is read tagged and its tag says the bytes are in its binary column.
    bool IsBlobTag(std::size_t at, std::string_view tagged) const
    {
        return FRawColumn[at] >= 0 && !tagged.empty() && tagged.front() == 'b';
    }

    // The select list: each column as it is stored where FPlain says its values are all of its
    // field's kind, else tagged by storage class; after them, the column itself once more for
    // each binary field read tagged, whose BLOBs are read there. BLOBs are read as the driver's
    // hex text (FHexText), which is decoded here at a third of what the driver's decoding costs.
    std::string SelectSql(const std::string& table)
    {
        std::string select, raw;
        FItems.clear();
        std::vector<std::string> rawItems;
        FRawColumn.assign(FFields.size(), -1);
        FAnyRawColumn = false;
        FHexText.assign(FFields.size(), false);
        int next = static_cast<int>(FFields.size());
        for (std::size_t i = 0; i < FFields.size(); ++i) {
            const std::string name = FDatabase.QuoteName(FFields[i].Name);
            // A plain date column is read as an expression (unary plus changes nothing): the driver
            // then hands its texts out as they are stored, as it does a tagged text.
            const std::string plain = IsDateFieldType(FFields[i].DataType) ? "+" + name : name;
            FItems.push_back(FPlain[i] ? plain
                                       : SqliteExactColumnExpression(name, FFields[i].DataType, FOwnFunctions, FOwnTags,
                                                                     FTagsUtf16));
            select += (select.empty() ? "" : ", ") + FItems.back();
            if (!IsBinaryFieldType(FFields[i].DataType))
                continue;
            if (FPlain[i]) {
                FHexText[i] = true;
            } else {
                raw += ", " + name;
                rawItems.push_back(name);
                FRawColumn[i] = next++;
                FAnyRawColumn = true;
                FHexText.push_back(true);
            }
        }
        select += raw;
        FItems.insert(FItems.end(), rawItems.begin(), rawItems.end());
        std::string sql = "SELECT " + select;
        FSelectBytes = sql.size();
        sql += " FROM " + table;
        if (!FFilter.empty())
            sql += " WHERE " + FFilter;
        return sql;
    }

    // A table read in one piece checked by its own read: the columns ChoosePlainColumns would
    // look at are read as stored, under a condition (a subquery SQLite runs once, before the first
    // row, in the read's own snapshot) that gives no row where any of them holds a value not of its
    // field's kind (as ChoosePlainColumns asks it: by our function where the connection has it).
    // A condition, not a result column: the driver would copy a column's value into every row.
    std::string CheckedSelectSql(const std::string& table, std::vector<std::size_t>& candidates)
    {
        candidates.clear();
        std::string any, kinds, values;
        std::size_t ownValues = 0, conditions = 0;
        for (std::size_t i = 0; i < FFields.size(); ++i) {
            const std::string condition = FAlwaysTagged[i] ? std::string() : TaggedCondition(i);
            if (condition.empty())
                continue;
            const std::string kind = FOwnFunctions && ownValues < kOwnFunctionValues ? KindOfValues(i) : std::string();
            if (!kind.empty()) {
                kinds += (kinds.empty() ? "" : " ") + kind;
                values += ", " + FDatabase.QuoteName(FFields[i].Name);
                ++ownValues;
            } else if (conditions < kOwnFunctionValues) {
                // The rest stay tagged.
                any += (any.empty() ? "(" : " OR (") + condition + ")";
                ++conditions;
            } else {
                continue;
            }
            candidates.push_back(i);
            FPlain[i] = true;
        }
        if (candidates.empty())
            return SelectSql(table);
        if (!kinds.empty())
            any += (any.empty() ? "" : " OR ") + std::string("orvex_misplaced('") + kinds + "'" + values + ")";
        // Read without a filter (Open reads a filtered table tagged).
        return SelectSql(table) + " WHERE NOT EXISTS (SELECT 1 FROM " + table + " WHERE " + any + ")";
    }

    // The condition under which a stored value of field i is not read exactly by the driver as
    // the field's kind (then the column is read tagged); empty where the driver never reads it
    // exactly (reals lose digits, exact numbers are read by rules of their own here). A date
    // column whose values all are texts is read as those texts, by the rules of a tagged one.
    // A value of the column that is neither NULL nor of the storage class. Written as a comparison
    // and a NULL test rather than "typeof(c) NOT IN (cls, 'null')": SQLite evaluates it with a
    // third less work, which counts on a pass over the whole table.
    static std::string NotOfStorageClass(const std::string& c, const char* storageClass)
    {
        return "typeof(" + c + ")<>'" + storageClass + "' AND " + c + " IS NOT NULL";
    }

    // The range of integers the driver reads field i's values into exactly: its declared type's,
    // within its kind's width (an unsigned declared type may pass it).
    void DriverIntegerRange(std::size_t i, std::int64_t& low, std::int64_t& high) const
    {
        const TFieldDef& field = FFields[i];
        IntegerRange(field, FDeclared[i], low, high);
        if (field.DataType != ftLargeint) {
            const bool small = field.DataType == ftSmallint;
            low = std::max<std::int64_t>(low, small ? std::numeric_limits<std::int16_t>::min()
                                                    : std::numeric_limits<std::int32_t>::min());
            high = std::min<std::int64_t>(high, small ? std::numeric_limits<std::int16_t>::max()
                                                      : std::numeric_limits<std::int32_t>::max());
        }
    }

    std::string TaggedCondition(std::size_t i) const
    {
        const TFieldDef& field = FFields[i];
        const std::string c = FDatabase.QuoteName(field.Name);
        switch (field.DataType) {
        case ftSmallint: case ftInteger: case ftLargeint: {
            std::int64_t low = 0, high = 0;
            DriverIntegerRange(i, low, high);
            const bool fullRange =
                low == std::numeric_limits<std::int64_t>::min() && high == std::numeric_limits<std::int64_t>::max();
            if (SqliteDeclaredInteger(FDeclared[i]).Bytes > 0) {
                // The declared type gives the column integer affinity, so a real it holds is never
                // a whole number within 64 bits (SQLite stores those as integers) but -2^63, which
                // equals its integer part. Texts and BLOBs sort above every number, and c|0 is the
                // integer part: this is a cheaper test than the storage class's name.
                const std::string notWhole =
                    "(" + c + "<>(" + c + "|0) OR " + c + "=-9223372036854775808 AND typeof(" + c + ")='real')";
                if (fullRange)
                    return notWhole;
                return c + " NOT BETWEEN " + std::to_string(low) + " AND " + std::to_string(high) + " OR " + notWhole;
            }
            std::string condition = NotOfStorageClass(c, "integer");
            if (low != std::numeric_limits<std::int64_t>::min())
                condition += " OR " + c + "<" + std::to_string(low);
            if (high != std::numeric_limits<std::int64_t>::max())
                condition += " OR " + c + ">" + std::to_string(high);
            return condition;
        }
        default:
            break;
        }
        if (IsTextFieldType(field.DataType)) { // a NUL would end the driver's text
            // A declared type of text affinity stores numbers as texts: only a BLOB is out of
            // place, and it sorts above every text.
            const std::string& declared = FDeclared[i];
            const bool textAffinity = declared.find("int") == std::string::npos &&
                                      (declared.find("char") != std::string::npos ||
                                       declared.find("clob") != std::string::npos ||
                                       declared.find("text") != std::string::npos);
            return (textAffinity ? c + ">=x''" : NotOfStorageClass(c, "text")) + " OR instr(" + c + ",char(0))>0";
        }
        if (IsDateFieldType(field.DataType)) {
            // Dates are read from their texts: a number sorts below every text, a BLOB above, and
            // a NUL would end the driver's text. +c has no affinity: the column's would turn each
            // text compared into a number first where it can.
            return "+" + c + "<'' OR +" + c + ">=x'' OR instr(" + c + ",char(0))>0";
        }
        if (IsBinaryFieldType(field.DataType)) {
            // A BLOB past its page is read whole to be compared; its class alone is in the row.
            if (FLargeValues[i])
                return NotOfStorageClass(c, "blob");
            return c + "<x''"; // numbers and texts sort below every BLOB, x'' the least of them
        }
        return {};
    }

    // The kind orvex_misplaced() checks field i's values against, where it asks what
    // TaggedCondition's and StrictCondition's conditions do (or more); empty where it does not
    // (a large BLOB is asked for its class alone, which SQLite answers without reading it).
    std::string KindOfValues(std::size_t i) const
    {
        const TFieldType type = FFields[i].DataType;
        if (type == ftSmallint || type == ftInteger || type == ftLargeint) {
            std::int64_t low = 0, high = 0;
            DriverIntegerRange(i, low, high);
            return "i" + std::to_string(low) + ":" + std::to_string(high);
        }
        if (IsTextFieldType(type) || IsDateFieldType(type))
            return "t";
        if (IsBinaryFieldType(type) && !FLargeValues[i])
            return "b";
        return {};
    }

    // In a STRICT table SQLite holds every value of an INT, INTEGER, TEXT or BLOB column (but NULL)
    // in its declared class: only what the driver could still change is checked there (an
    // integer past the kind's range, a NUL in a text); condition stays empty when nothing is.
    // False for the other columns.
    bool StrictCondition(std::size_t i, std::string& condition) const
    {
        const TFieldType type = FFields[i].DataType;
        const std::string& declared = FDeclared[i];
        const std::string c = FDatabase.QuoteName(FFields[i].Name);
        condition.clear();
        if ((declared == "int" || declared == "integer") && (type == ftSmallint || type == ftInteger || type == ftLargeint)) {
            std::int64_t low = 0, high = 0;
            DriverIntegerRange(i, low, high);
            if (low != std::numeric_limits<std::int64_t>::min() || high != std::numeric_limits<std::int64_t>::max())
                condition = c + " NOT BETWEEN " + std::to_string(low) + " AND " + std::to_string(high);
            return true;
        }
        if (declared == "text" && IsTextFieldType(type)) {
            condition = "instr(" + c + ",char(0))>0";
            return true;
        }
        return declared == "blob" && IsBinaryFieldType(type);
    }

    // Which columns hold only values of their field's kind, by one pass over the table: its row
    // ids first to last cut into one part per connection, the parts checked at once (inside the
    // snapshot the rows are read in). The field rowidAlias (or -1) is the row id itself: its
    // values are the integers first to last, so it needs no pass when they fit its range. rows:
    // the table's rows, where the pass counted them on its way (else -1).
    void ChoosePlainColumns(const std::vector<const odbc::Connection*>& connections, const std::string& table,
                            std::int64_t first, std::int64_t last, int rowidAlias, std::int64_t& rows)
    {
        rows = -1;
        std::vector<std::size_t> candidates;
        std::vector<std::string> candidateKinds; // orvex_misplaced()'s kind of each (empty: none)
        std::string list, any, kinds, values;
        for (std::size_t i = 0; i < FFields.size(); ++i) {
            std::string condition;
            if (!FAlwaysTagged[i] && FStrict && StrictCondition(i, condition)) {
                if (condition.empty()) {
                    FPlain[i] = true;
                    continue;
                }
            } else if (!FAlwaysTagged[i]) {
                condition = TaggedCondition(i);
            }
            if (condition.empty())
                continue;
            const TFieldType type = FFields[i].DataType;
            if (static_cast<int>(i) == rowidAlias && (type == ftSmallint || type == ftInteger || type == ftLargeint)) {
                std::int64_t low = 0, high = 0;
                DriverIntegerRange(i, low, high);
                if (first >= low && last <= high) {
                    FPlain[i] = true;
                    continue;
                }
            }
            candidates.push_back(i);
            list += (list.empty() ? "max(" : ", max(") + condition + ")";
            // One call of our function a row asks what the conditions ask, for a tenth of the work.
            const std::string kind = FOwnFunctions ? KindOfValues(i) : std::string();
            candidateKinds.push_back(kind);
            if (!kind.empty()) {
                kinds += (kinds.empty() ? "" : " ") + kind;
                values += ", " + FDatabase.QuoteName(FFields[i].Name);
            } else {
                any += (any.empty() ? "(" : " OR (") + condition + ")";
            }
        }
        if (candidates.empty() || connections.empty())
            return;
        if (ChooseByHeldKinds(candidates, candidateKinds, rows))
            return;
        if (!kinds.empty())
            any += (any.empty() ? "" : " OR ") + std::string("orvex_misplaced('") + kinds + "'" + values + ")";
        // Unsigned: the row ids may span the whole 64-bit range.
        const std::uint64_t step =
            (static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first)) / connections.size() + 1;
        std::vector<std::vector<char>> mixed(connections.size(), std::vector<char>(candidates.size(), 0));
        std::vector<std::int64_t> partRows(connections.size(), -1);
        // A clean table is walked to its end anyway: its rows are counted on the way, for a few
        // instructions a row, where a count of its own would read every page once more. Where
        // the connections run our SQLite (they have our functions), it knows FILTER (3.30).
        const bool counting = FOwnFunctions && sqlite3_libversion_number() >= 3030000;
        std::vector<std::exception_ptr> errors(connections.size());
        std::vector<std::thread> threads;
        for (std::size_t k = 0; k < connections.size(); ++k) {
            const std::uint64_t start = static_cast<std::uint64_t>(first) + k * step;
            const auto from = static_cast<std::int64_t>(start);
            const std::int64_t to = k + 1 == connections.size() ? last : static_cast<std::int64_t>(start + step - 1);
            threads.emplace_back([&, k, from, to] {
                try {
                    const std::string part = " WHERE rowid BETWEEN " + std::to_string(from) + " AND " + std::to_string(to);
                    if (counting) {
                        odbc::Statement first(*connections[k]);
                        first.ExecDirect("SELECT count(*), count(*) FILTER (WHERE " + any + ") FROM " + table + part);
                        std::int64_t all = -1, misplaced = -1;
                        if (first.Fetch() && first.GetInt64(1, all) && first.GetInt64(2, misplaced) && all >= 0) {
                            partRows[k] = all;
                            if (misplaced == 0)
                                return;
                        }
                    } else {
                        // Mostly no value is out of place: that is asked first, and answered sooner.
                        odbc::Statement first(*connections[k]);
                        first.ExecDirect("SELECT 1 FROM " + table + part + " AND (" + any + ") LIMIT 1");
                        if (!first.Fetch())
                            return;
                    }
                    odbc::Statement check(*connections[k]);
                    check.ExecDirect("SELECT " + list + " FROM " + table + part);
                    if (!check.Fetch())
                        return;
                    for (std::size_t c = 0; c < candidates.size(); ++c) {
                        std::int64_t found = 0;
                        mixed[k][c] = check.GetInt64(static_cast<int>(c) + 1, found) && found != 0;
                    }
                } catch (...) {
                    errors[k] = std::current_exception();
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (const std::exception_ptr& error : errors)
            if (error)
                std::rethrow_exception(error);
        if (std::all_of(partRows.begin(), partRows.end(), [](std::int64_t n) { return n >= 0; }))
            rows = std::accumulate(partRows.begin(), partRows.end(), std::int64_t{0});
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            bool plain = true;
            for (const auto& part : mixed)
                plain = plain && !part[c];
            FPlain[candidates[c]] = plain;
        }
    }

    // ChoosePlainColumns' choice from the classes the catalog's pass kept (SqliteHeldKinds.h),
    // where they hold for this snapshot (asked after the coordinator's read transaction began):
    // a candidate is read as stored where every value it holds is of the kind its check asks
    // (kinds: orvex_misplaced()'s; empty for a BLOB past its page, whose check asks its class).
    // False, choosing nothing, where they do not answer for every candidate.
    bool ChooseByHeldKinds(const std::vector<std::size_t>& candidates, const std::vector<std::string>& kinds,
                           std::int64_t& rows)
    {
        if (!FHeldKinds || !FOwnFunctions)
            return false;
        const std::optional<TSqliteTableKinds> facts = FHeldKinds->ForSnapshot(FTable);
        if (!facts || facts->Rows < 0)
            return false;
        std::vector<char> plain(candidates.size(), 0);
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            const TFieldDef& field = FFields[candidates[c]];
            const TSqliteHeldKinds* held = facts->Column(field.Name);
            const std::string kind = !kinds[c].empty() ? kinds[c] : IsBinaryFieldType(field.DataType) ? "b" : "";
            if (!held || kind.empty())
                return false;
            plain[c] = SqliteHeldKindsFit(*held, kind);
        }
        for (std::size_t c = 0; c < candidates.size(); ++c)
            FPlain[candidates[c]] = plain[c];
        rows = facts->Rows;
        FPlainByHeldKinds = true;
        return true;
    }

    // A few rows spread over the row ids first to last, each found by a seek (no scan): the mean
    // and the largest bytes of a row's values as they are read (BLOBs as hex text, twice their
    // bytes; texts and numbers by their characters), and each field's largest value.
    struct TRowSample {
        double MeanBytes = 0;
        std::int64_t MaxBytes = 0;
        std::vector<std::int64_t> MaxValue;
    };
    TRowSample SampleRows(const odbc::Connection& connection, const std::string& table, std::int64_t first,
                          std::int64_t last) const
    {
        constexpr std::uint64_t kPoints = 32;
        const std::uint64_t span = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
        // One seek a point, by one subquery over the points (a statement of a subquery a point
        // costs SQLite more to compile than a small table's whole read).
        std::string points;
        for (std::uint64_t k = 0; k < kPoints; ++k) {
            const auto at = static_cast<std::int64_t>(static_cast<std::uint64_t>(first) + span / kPoints * k);
            points += std::string(k ? ", " : "") + "(" + std::to_string(at) + ")";
        }
        points = "WITH orvex_points(at) AS (VALUES " + points + ") SELECT (SELECT rowid FROM " + table +
                 " WHERE rowid>=orvex_points.at ORDER BY rowid LIMIT 1) FROM orvex_points";
        std::string each;
        for (const TFieldDef& field : FFields)
            each += ", max(" + ValueBytes(field) + ")";
        const std::string row = RowBytes();
        odbc::Statement sample(connection);
        sample.ExecDirect("SELECT count(*), total(" + row + "), max(" + row + ")" + each + " FROM " + table +
                          " WHERE rowid IN (" + points + ")");
        TRowSample result;
        result.MaxValue.assign(FFields.size(), 0);
        std::int64_t rows = 0;
        double bytes = 0;
        if (!sample.Fetch() || !sample.GetInt64(1, rows) || rows <= 0 || !sample.GetDouble(2, bytes) ||
            !sample.GetInt64(3, result.MaxBytes))
            return result;
        result.MeanBytes = bytes / static_cast<double>(rows);
        for (std::size_t i = 0; i < FFields.size(); ++i)
            sample.GetInt64(static_cast<int>(i) + 4, result.MaxValue[i]);
        return result;
    }

    // A value's bytes as it is read, by length() (of a BLOB, in its row's header: the BLOB itself
    // is not read), and a row's: a binary field's count twice, as its BLOBs come as hex text.
    std::string ValueBytes(const TFieldDef& field) const
    {
        return "ifnull(length(" + FDatabase.QuoteName(field.Name) + "),0)";
    }
    std::string RowBytes() const
    {
        std::string row;
        for (const TFieldDef& field : FFields) {
            if (!row.empty())
                row += '+';
            if (IsBinaryFieldType(field.DataType))
                row += "2*";
            row += ValueBytes(field);
        }
        return row;
    }

    // The sum of RowBytes over the rows, by our aggregate where own (the same sum, one call a row).
    // atMost: where our aggregate sums, each real counted as the most its text can take
    // (orvex_row_bytes_most), at least the sum; atMost answers whether it did.
    std::string RowBytesSum(bool own, bool* atMost = nullptr) const
    {
        if (atMost)
            *atMost = false;
        if (!own || FFields.size() > kOwnFunctionValues)
            return "sum(" + RowBytes() + ")";
        std::string weights, values;
        for (const TFieldDef& field : FFields) {
            weights += IsBinaryFieldType(field.DataType) ? '2' : '1';
            values += ", " + FDatabase.QuoteName(field.Name);
        }
        if (atMost)
            *atMost = true;
        return std::string(atMost ? "orvex_row_bytes_most('" : "orvex_row_bytes('") + weights + "'" + values + ")";
    }

    // The field that is the table's row id under a name of its own (an INTEGER PRIMARY KEY), or
    // -1. SQLite keeps a primary key that is not the row id in an index of its own.
    int RowidAlias(const odbc::Connection& connection) const
    {
        odbc::Statement key(connection);
        key.Prepare("SELECT name, type, (SELECT count(*) FROM pragma_index_list(?) WHERE origin = 'pk') "
                    "FROM pragma_table_info(?) WHERE pk > 0");
        key.BindParameters({TVariant(FTable), TVariant(FTable)});
        key.Execute();
        std::string name, type;
        std::int64_t indexes = 1;
        if (!key.Fetch() || !key.GetText(1, name) || !key.GetText(2, type) || !key.GetInt64(3, indexes) ||
            indexes != 0 || AsciiLower(type) != "integer" || key.Fetch())
            return -1;
        for (std::size_t i = 0; i < FFields.size(); ++i)
            if (SameTextAscii(FFields[i].Name, name))
                return static_cast<int>(i);
        return -1;
    }

    // A text read as stored: decoded here where a decoder is set (the driver hands it raw).
    void ReadPlainText(const std::string& text, TVariant& into) const
    {
        if (FDecoder)
            FDecoder->Decode(text, SlotOf<std::string>(into));
        else
            SlotOf<std::string>(into).assign(text);
    }

    // A large rowid table read in rowid ranges by several threads, each on a connection of its
    // own (nullptr when that is not sound or not worth it). The rows come in rowid order, the
    // order of a plain read of a rowid table. One snapshot: the describing connection holds a
    // read transaction from before the ranges are planned until the query closes, so no writer
    // can commit in between (in rollback-journal mode; in WAL mode a writer could, so WAL
    // databases are read in one piece).
    // spare: the query whose connection found the table small, for the one-piece read to use;
    // spareOwn: which of our functions that connection has (OwnFunctions).
    std::unique_ptr<TOdbcRangedQuery> OpenInRanges(const std::string& table, const std::map<std::string, std::string>& declared,
                                                   TDataSetPtr& spare, int& spareOwn)
    {
        constexpr std::int64_t kFirstStep = 2048;
        constexpr double kMinRangeRows = 64;
        const int readers = FRanges.Readers;
        if (readers < 2)
            return nullptr;
        const auto minRowids = static_cast<std::uint64_t>(std::max<std::int64_t>(FRanges.MinPositions, 0));
        // A column of that name hides the row id.
        for (const char* name : {"rowid", "_rowid_", "oid"})
            if (declared.count(name))
                return nullptr;
        const int flags = FFlags & ~qfTrimTrailingSpaces;
        auto own = [&](const std::string& sql) -> std::unique_ptr<TOdbcQuickQuery> {
            TDataSetPtr query = FDatabase.CreateQuery(sql, flags);
            auto* quick = dynamic_cast<TOdbcQuickQuery*>(query.get());
            if (!quick || !quick->HasOwnConnection())
                return nullptr;
            query.release();
            return std::unique_ptr<TOdbcQuickQuery>(quick);
        };
        SqliteOwnFunctions(); // before the connections below are opened
        TOdbcRangePlan plan;
        // Its statement and the readers' are set once the columns read as stored are chosen
        // (below), or by the one-piece read that takes it over.
        plan.Describe = own(std::string());
        if (!plan.Describe)
            return nullptr;
        const odbc::Connection& coordinator = *plan.Describe->GetConnection();
        bool begun = false;
        try {
            if (!coordinator.AutoCommit())
                return nullptr; // the driver runs the transactions on it
            const int coordinatorOwn = OwnFunctions(coordinator);
            if (std::int64_t rows = -1;
                !MayBeLarge(coordinator, table, minRowids, readers, rows, coordinatorOwn != kNoOwnFunctions)) {
                FKnownRows = rows; // read in one piece, counted where the look measured it whole
                spare = std::move(plan.Describe);
                spareOwn = coordinatorOwn;
                return nullptr;
            }
            {
                odbc::Statement journal(coordinator);
                journal.ExecDirect("PRAGMA journal_mode");
                std::string mode;
                if (!journal.Fetch() || !journal.GetText(1, mode) || AsciiLower(mode) == "wal")
                    return nullptr;
            }
            {
                // A generated column of such a name hides the row id too; the declared types
                // (pragma_table_info) leave generated columns out.
                odbc::Statement hidden(coordinator);
                hidden.Prepare("SELECT 1 FROM pragma_table_xinfo(?) WHERE lower(name) IN ('rowid', '_rowid_', 'oid')");
                hidden.BindParameters({TVariant(FTable)});
                hidden.Execute();
                if (hidden.Fetch())
                    return nullptr;
            }
            {
                odbc::Statement kind(coordinator);
                // Named to the pragma, which then lists that table alone (not every table).
                kind.Prepare("SELECT type, wr, strict FROM pragma_table_list(?) WHERE name = ?");
                kind.BindParameters({TVariant(FTable), TVariant(FTable)});
                kind.Execute();
                int tables = 0;
                std::string type;
                std::int64_t withoutRowid = 1, strict = 0;
                while (kind.Fetch()) {
                    ++tables;
                    kind.GetText(1, type);
                    kind.GetInt64(2, withoutRowid);
                    kind.GetInt64(3, strict);
                }
                if (tables != 1 || type != "table" || withoutRowid != 0)
                    return nullptr;
                FStrict = strict != 0;
            }
            odbc::Statement(coordinator).ExecDirect("BEGIN");
            begun = true;
            std::int64_t first = 0, last = 0;
            TRowSample sample;
            {
                // Each bound on its own: SQLite reads a lone min() or max() of the row id at one
                // end of the table, but walks every row for the two together.
                odbc::Statement bounds(coordinator);
                bounds.ExecDirect("SELECT (SELECT min(rowid) FROM " + table + "), (SELECT max(rowid) FROM " + table + ")");
                const bool bounded = bounds.Fetch() && bounds.GetInt64(1, first) && bounds.GetInt64(2, last) && last >= first;
                const std::uint64_t span = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
                bool large = bounded && span >= minRowids;
                // Fewer row ids: large by its bytes (a table of BLOBs), when every reader gets rows
                // and a row fits a range (else each reader would hold rows of a size a one-piece
                // read passes on piece by piece).
                const bool byBytes = bounded && !large && FRanges.MinBytes > 0 && span >= 4 * static_cast<std::uint64_t>(readers);
                if (large || byBytes)
                    sample = SampleRows(coordinator, table, first, last);
                if (byBytes)
                    large = sample.MaxBytes <= static_cast<std::int64_t>(FRanges.Bytes) &&
                            sample.MeanBytes * (static_cast<double>(span) + 1) >= static_cast<double>(FRanges.MinBytes);
                if (!large) {
                    odbc::Statement(coordinator).ExecDirect("COMMIT");
                    return nullptr;
                }
            }
            for (std::size_t i = 0; i < FFields.size(); ++i)
                FLargeValues[i] = sample.MaxValue[i] > kSqlitePageValueBytes;
            for (int i = 0; i < readers; ++i) {
                auto reader = own(std::string());
                if (!reader)
                    break;
                plan.Readers.push_back(std::move(reader));
            }
            if (plan.Readers.size() < 2) {
                odbc::Statement(coordinator).ExecDirect("COMMIT");
                return nullptr;
            }
            // Columns whose stored values all fit their kind are read as they are, the others
            // tagged: decided on the readers' connections while the coordinator's read
            // transaction keeps writers out, so no row written later can break it.
            std::vector<const odbc::Connection*> connections;
            for (const auto& reader : plan.Readers)
                if (const odbc::Connection* connection = reader->GetConnection())
                    connections.push_back(connection);
            int own = coordinatorOwn;
            for (const odbc::Connection* connection : connections)
                own = std::min(own, OwnFunctions(*connection));
            FOwnFunctions = own != kNoOwnFunctions;
            FOwnTags = own >= kOwnTags;
            FTagsUtf16 = own == kOwnTagsUtf16;
            std::int64_t counted = -1;
            ChoosePlainColumns(connections, table, first, last, RowidAlias(coordinator), counted);
            FSql = SelectSql(table);
            plan.Describe->SetSql(FSql + " WHERE 0");
            plan.Describe->HexTextColumns = FHexText;
            for (const auto& reader : plan.Readers) {
                reader->SetSql(FSql);
                reader->HexTextColumns = FHexText;
            }
            plan.Describe->Open();
            plan.First = first;
            plan.Last = last;
            // The first ranges aim at a range's bytes too, by the sample. A range's statement costs
            // SQLite and the driver about what a few rows of BLOBs do: a range of large rows holds
            // at least kMinRangeRows of them, and the readers may hold four such ranges ahead.
            plan.FirstStep = kFirstStep;
            std::size_t rangeBytes = FRanges.Bytes, aheadBytes = FRanges.AheadBytes;
            if (sample.MeanBytes > 0) {
                rangeBytes = std::max(rangeBytes, static_cast<std::size_t>(kMinRangeRows * sample.MeanBytes));
                aheadBytes = std::max(aheadBytes, 2 * rangeBytes);
                plan.FirstStep = std::clamp<std::int64_t>(
                    static_cast<std::int64_t>(static_cast<double>(rangeBytes) / sample.MeanBytes), 1, kFirstStep);
            }
            plan.RangeSql = [sql = FSql](std::optional<std::int64_t> from, std::optional<std::int64_t> to) {
                return OdbcRangeSql(sql, "rowid", from, to);
            };
            plan.Finish = [&coordinator] { odbc::Statement(coordinator).ExecDirect("COMMIT"); };
            auto ranged = std::make_unique<TOdbcRangedQuery>(std::move(plan), rangeBytes, aheadBytes);
            FKnownRows = counted;
            return ranged;
        } catch (const std::exception&) {
            if (begun) {
                try {
                    odbc::Statement(coordinator).ExecDirect("ROLLBACK");
                } catch (...) {
                }
            }
            return nullptr; // read in one piece
        }
    }

    // False where the table is too small for ranges by what large tables are told by (below),
    // asked outside a snapshot: a small table is read in one piece without the snapshot's
    // statements. True leaves the choice to the snapshot's own look. A table of a few row ids is
    // measured whole by the statement that finds its bounds (a sample of its rows would cost
    // more), its rows counted on the way: rows, or -1 where they are not counted.
    // own: the connection has our functions.
    bool MayBeLarge(const odbc::Connection& connection, const std::string& table, std::uint64_t minRowids,
                    int readers, std::int64_t& rows, bool own) const
    {
        // Fewer row ids than this are read whole rather than sampled: at most four times the
        // sample's rows.
        constexpr std::uint64_t kWholeRowids = 128;
        rows = -1;
        // SQLite runs a scalar subquery only where its branch is taken.
        const std::string few = " CASE WHEN last-first<" + std::to_string(kWholeRowids) + " THEN (SELECT ";
        // Reals counted at their most: where that leaves the table small, so does their length.
        bool atMost = false;
        const std::string sum = RowBytesSum(own, &atMost);
        // On the connection's kept handle: the look is made for every table.
        const TKeptStatementLease lease = LeaseDirectStatement(connection);
        odbc::Statement& bounds = lease.Statement();
        bounds.ExecDirect("SELECT first, last," + few + "count(*) FROM " + table + ") END," + few + sum +
                          " FROM " + table + ") END FROM (SELECT (SELECT min(rowid) FROM " + table +
                          ") AS first, (SELECT max(rowid) FROM " + table + ") AS last)");
        std::int64_t first = 0, last = 0;
        if (!bounds.Fetch())
            return false;
        // No bounds: no row, or no row ids (a view's are NULL): not counted.
        if (!bounds.GetInt64(1, first) || !bounds.GetInt64(2, last) || last < first)
            return false;
        const std::uint64_t span = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
        if (span >= minRowids)
            return true;
        std::int64_t count = 0, bytes = 0;
        if (span < kWholeRowids && bounds.GetInt64(3, count) && bounds.GetInt64(4, bytes) && count > 0)
            rows = count;
        if (FRanges.MinBytes <= 0 || span < 4 * static_cast<std::uint64_t>(readers))
            return false;
        // Measured whole: large enough by the sample's estimate leaves the choice to the
        // snapshot's own look (its sample tells the largest row too).
        const auto largeBy = [&](std::int64_t total, std::int64_t counted) {
            return static_cast<double>(total) / static_cast<double>(counted) * (static_cast<double>(span) + 1) >=
                   static_cast<double>(FRanges.MinBytes);
        };
        if (rows >= 0 && !atMost)
            return largeBy(bytes, rows);
        if (rows >= 0 && !largeBy(bytes, rows))
            return false; // small even with every real at its most
        if (rows >= 0) {
            // Large by the most the reals could take: measured again with their lengths, rows and
            // all, as the look above would have.
            odbc::Statement exact(connection);
            exact.ExecDirect("SELECT count(*), " + RowBytesSum(own) + " FROM " + table);
            rows = -1;
            if (exact.Fetch() && exact.GetInt64(1, count) && exact.GetInt64(2, bytes) && count > 0)
                rows = count;
            if (rows >= 0)
                return largeBy(bytes, rows);
        }
        const TRowSample sample = SampleRows(connection, table, first, last);
        return sample.MaxBytes <= static_cast<std::int64_t>(FRanges.Bytes) &&
               sample.MeanBytes * (static_cast<double>(span) + 1) >= static_cast<double>(FRanges.MinBytes);
    }

    // Each column's declared type, as written.
    static constexpr const char* kDeclaredTypesSql = "SELECT name, type FROM pragma_table_info(?)";

    // Whether the connection's SQLite has our functions (not where the driver brings a SQLite of
    // its own): kNoOwnFunctions, kOwnFunctions, or with orvex_tag() too, which then stands for
    // the storage class's CASE: kOwnTags where its database keeps texts as UTF-8, kOwnTagsUtf16
    // where it keeps them as UTF-16 (see SqliteTaggedCallSql).
    static constexpr int kNoOwnFunctions = 0, kOwnFunctions = 1, kOwnTags = 2, kOwnTagsUtf16 = 3;
    // The probe is prepared once a connection (a small table's read asks it on a pooled
    // connection, table after table) and run once a session: its answer holds while the session
    // lives (our functions are registered as SQLite opens the connection, and a database holding
    // a table keeps the encoding it was made with), so it is kept with the prepared statement.
    // It takes a parameter: the SQLite driver keeps a statement with one compiled from run to
    // run, but compiles one without any again at every run.
    static constexpr const char* kOwnFunctionsProbeSql =
        "SELECT orvex_misplaced(?, 'a', 2, x'00'), orvex_real(0.5), orvex_quote(0.5), "
        "orvex_tag('a'||char(0), 1), (SELECT encoding FROM pragma_encoding)";
    static int OwnFunctions(const odbc::Connection& connection)
    {
        try {
            const TKeptStatementLease lease = LeaseKeptStatement(connection, kOwnFunctionsProbeSql);
            if (const std::optional<std::int64_t> kept = lease.KeptAnswer())
                return static_cast<int>(*kept);
            odbc::Statement& probe = lease.Statement();
            probe.BindParameters({TVariant(std::string("t i0:1 b"))});
            probe.Execute();
            std::int64_t misplaced = 0;
            std::string real, quoted, tagged, encoding;
            const bool row = probe.Fetch();
            const bool own = row && probe.GetInt64(1, misplaced) && misplaced == 1 && probe.GetText(2, real) &&
                             real == "0.5" && probe.GetText(3, quoted) && quoted == "0.5";
            const bool tags = own && probe.GetText(4, tagged) && tagged == "x6100" && probe.GetText(5, encoding);
            // Read to its end: the driver answers no row to the next run of a statement closed
            // before its end.
            while (row && probe.Fetch()) {
            }
            const int answer = !own    ? kNoOwnFunctions
                               : !tags ? kOwnFunctions
                               : encoding == "UTF-8"           ? kOwnTags
                               : encoding.starts_with("UTF-16") ? kOwnTagsUtf16
                                                                : kOwnFunctions;
            if (row)
                lease.KeepAnswer(answer);
            return answer;
        } catch (const std::exception&) {
            return kNoOwnFunctions;
        }
    }

    TCoreDatabase& FDatabase;
    std::string FTable;
    std::vector<std::string> FColumns;
    std::string FFilter;
    int FFlags;
    const TOdbcRangeSettings FRanges;
    TSqliteHeldKindsStore* FHeldKinds = nullptr;
    bool FPlainByHeldKinds = false; // the last ranged open chose its plain columns by them
    std::string FSql;
    std::vector<TFieldDef> FFields;
    std::vector<std::string> FDeclared;
    std::vector<char> FPlain;   // per field: read as stored, not tagged (bytes: read per value)
    std::vector<bool> FAlwaysTagged; // per field: the driver reads it as another kind
    std::vector<char> FLargeValues;  // per field: the sampled rows hold values that spill off a page
    bool FStrict = false;            // a STRICT table (read in ranges)
    bool FOwnFunctions = false;      // the readers' connections have SqliteOwnFunctions()
    bool FOwnTags = false;           // ... and orvex_tag() for the tagged texts
    bool FTagsUtf16 = false;         // ... of a database that keeps texts as UTF-16
    std::int64_t FKnownRows = -1;    // the table's rows, where its read counted them as it opened
    std::vector<int> FRawColumn; // per field: the result column of its BLOBs' bytes, or -1
    bool FAnyRawColumn = false;  // some field has one
    std::vector<bool> FHexText;  // per result column: BLOBs read as the driver's hex text
    std::vector<TVariant> FRaw; // the driver's tagged texts, kept from row to row
    std::vector<TFieldRec> FDescribed; // per field: the driver's description of the column as stored
    std::vector<std::string> FItems;   // SelectSql's select list, an item a result column
    std::size_t FSelectBytes = 0;      // ... and the bytes of "SELECT <list>" its SQL begins with
    bool FWholeSmallTables = true;     // a checked one-piece read takes the whole read
    TSqliteWholeTable* FWholeTable = nullptr; // FData, when it is the whole read
    bool FWholePending = false;               // ... not read yet (ReadWhole)
    std::exception_ptr FWholeError;           // ... its error, raised at every look after it
    std::string FWholeTableName;              // ... its table (quoted) and the candidates of its
    std::vector<std::size_t> FWholeCandidates; // check, for the read row by row where it refuses
    TDataSetPtr FData;
    const TOdbcQuickQuery* FQuick = nullptr; // FData, when it reads through the ODBC source
    TOdbcQuickQuery* FWhole = nullptr;       // FData, when it reads in one piece through the ODBC source
    TTextDecoderPtr FDecoder;
    bool FJudged = false; // the destination judges ranges and digits (SetValuesJudgedByDestination)
};

} // namespace

TDataSetPtr CreateSqliteRowQuery(TCoreDatabase& database, const std::string& table,
                                 const std::vector<std::string>& columns, const std::string& filter, int flags,
                                 const TOdbcRangeSettings& ranges, TSqliteHeldKindsStore* heldKinds, bool wholeSmallTables)
{
    return std::make_unique<TSqliteRowQuery>(database, table, columns, filter, flags, ranges, heldKinds, wholeSmallTables);
}

std::optional<TSqlitePlainChoice> SqlitePlainChoiceOf(const TDataSet& query)
{
    const auto* sqlite = dynamic_cast<const TSqliteRowQuery*>(&query);
    if (!sqlite)
        return std::nullopt;
    return sqlite->PlainChoice();
}

} // namespace orvex
