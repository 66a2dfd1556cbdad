#include "engine/InsertFormatter.h"

#include "engine/MsSqlDatabase.h"
#include "framework/NamedStrings.h"
#include "metadata/mssql/MsLiteral.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvex {

int SourceTextKindOf(TServerKind kind)
{
    switch (kind) {
    case skAccess: return 1;
    case skOracle: return 2;
    default: return 0;
    }
}

void AppendQuoted(std::string_view text, char quote, std::string& out)
{
    out += quote;
    std::size_t start = 0;
    for (std::size_t i = text.find(quote); i != std::string_view::npos; i = text.find(quote, i + 1)) {
        out.append(text, start, i + 1 - start);
        out += quote;
        start = i + 1;
    }
    out.append(text, start, std::string_view::npos);
    out += quote;
}

void AppendTextLiteral(std::string_view text, std::string& out) { AppendMsUnicodeLiteral(text, out); }

std::string QuoteWide(std::string_view text, char quote)
{
    std::string out;
    out.reserve(text.size() + 2);
    AppendQuoted(text, quote, out);
    return out;
}

namespace {
constexpr std::size_t kLongHexBytes = 64 * 1024;
constexpr std::size_t kStatementRoom = 4096;
} // namespace

void AppendHex(const std::uint8_t* data, std::size_t size, std::string& out)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (size == 0)
        return;
    const std::size_t at = out.size();
    // A long literal gets room for the rest of its statement, which would otherwise move the
    // whole text once more (and hold it twice meanwhile).
    const std::size_t needed = at + 2 + 2 * size;
    if (needed > out.capacity() && size > kLongHexBytes)
        out.reserve(std::max(needed + kStatementRoom, 2 * out.capacity()));
    out.resize(needed);
    char* p = out.data() + at;
    *p++ = '0';
    *p++ = 'x';
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes a step: each nibble becomes '0'..'9' or 'A'..'F', high digit first.
    const __m128i mask = _mm_set1_epi8(0x0F), nine = _mm_set1_epi8(9), zero = _mm_set1_epi8('0'),
                  letters = _mm_set1_epi8('A' - '0' - 10);
    auto digits = [&](__m128i n) { return _mm_add_epi8(n, _mm_add_epi8(zero, _mm_and_si128(_mm_cmpgt_epi8(n, nine), letters))); };
    for (; i + 16 <= size; i += 16, p += 32) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i high = digits(_mm_and_si128(_mm_srli_epi16(v, 4), mask));
        const __m128i low = digits(_mm_and_si128(v, mask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi8(high, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_unpackhi_epi8(high, low));
    }
#endif
    for (; i < size; ++i) {
        *p++ = kDigits[data[i] >> 4];
        *p++ = kDigits[data[i] & 15];
    }
}

std::string BytesToHexWide(const TBytes& bytes)
{
    std::string out;
    AppendHex(bytes.data(), bytes.size(), out);
    return out;
}

// ---- base ----------------------------------------------------------------------------------

std::string TBaseInsertFormatter::FormatValueText(const TVariant& value, const TFieldDef& field) const
{
    std::string out;
    FormatValue(value, field, out);
    return out;
}

bool TBaseInsertFormatter::IsBlockBreak(TDataSet& dataset, std::string& breakText)
{
    (void)dataset;
    breakText.clear();
    return false;
}

void TBaseInsertFormatter::AppendRow(const std::vector<TVariant>& values, const std::vector<TFieldDef>& fields,
                                     std::string& out) const
{
    if (values.size() != fields.size())
        throw EInsertFormatError(fmt::format("A row of {} values does not match {} fields", values.size(), fields.size()));
    out += GetRowPrefix();
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += GetValueSeparator();
        FormatColumn(i, values[i], fields[i], out);
    }
    out += GetRowSuffix();
}

// ---- SQL Server ----------------------------------------------------------------------------

namespace {

// Zero-padded decimal of at least `width` digits, written at p (room for 16 characters);
// answers the end. Literals are put together in a small buffer and appended once.
char* PutNumber(char* p, int value, int width)
{
    const unsigned long long magnitude = value < 0 ? -static_cast<long long>(value) : value;
    if (value < 0)
        *p++ = '-';
    if (magnitude < 10000 && width <= 4) {
        // The common case (calendar fields): fixed width from the digits themselves.
        const int digits = magnitude >= 1000 ? 4 : magnitude >= 100 ? 3 : magnitude >= 10 ? 2 : 1;
        const int n = digits > width ? digits : width;
        unsigned v = static_cast<unsigned>(magnitude);
        for (int k = n - 1; k >= 0; --k) {
            p[k] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        return p + n;
    }
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude);
    for (int n = static_cast<int>(r.ptr - buf); n < width; ++n)
        *p++ = '0';
    for (const char* q = buf; q != r.ptr; ++q)
        *p++ = *q;
    return p;
}

void AppendNumber(int value, int width, std::string& out)
{
    char buf[32];
    out.append(buf, PutNumber(buf, value, width));
}

// yyyymmdd
char* PutDate(char* p, const TTimestamp& t)
{
    p = PutNumber(p, t.year, 4);
    p = PutNumber(p, t.month, 2);
    return PutNumber(p, t.day, 2);
}

// hh:nn:ss, then .zzz unless dropZeroMs and the milliseconds are 0.
char* PutTime(char* p, const TTimestamp& t, bool dropZeroMs)
{
    p = PutNumber(p, t.hour, 2);
    *p++ = ':';
    p = PutNumber(p, t.minute, 2);
    *p++ = ':';
    p = PutNumber(p, t.second, 2);
    const int ms = t.nanosecond / 1000000; // datetime keeps milliseconds; finer digits are cut
    if (!dropZeroMs || ms != 0) {
        *p++ = '.';
        p = PutNumber(p, ms, 3);
    }
    return p;
}

bool HasTimeToMs(const TTimestamp& t)
{
    return t.hour || t.minute || t.second || t.nanosecond / 1000000;
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool IsCalendarValue(const TTimestamp& t)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.month < 1 || t.month > 12 || t.day < 1)
        return false;
    const int days = kDays[t.month - 1] + (t.month == 2 && IsLeapYear(t.year) ? 1 : 0);
    return t.day <= days && t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 &&
           t.second < 60 && t.nanosecond >= 0 && t.nanosecond < 1000000000;
}

auto Key(const TTimestamp& t)
{
    return std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second, t.nanosecond);
}

// Plain decimal text: optional sign, digits with at most one point, at least one digit.
bool IsDecimalText(std::string_view text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    bool digit = false, point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

} // namespace

TMsInsertFormatter::TMsInsertFormatter()
{
    LowestDate = TTimestamp{1753, 1, 1, 0, 0, 0, 0};
    HighestDate = TTimestamp{9999, 12, 31, 0, 0, 0, 0};
}

int TMsInsertFormatter::GetServerVersion() const
{
    return DestinationDatabase ? DestinationDatabase->GetServerVersion() : 0;
}

namespace {

// The value as the source holds it: yyyy-mm-dd, the time when there is one, the fraction's
// digits without its trailing zeros.
std::string SourceDateText(const TTimestamp& value)
{
    std::string date;
    AppendNumber(value.year, 4, date);
    date += '-';
    AppendNumber(value.month, 2, date);
    date += '-';
    AppendNumber(value.day, 2, date);
    if (value.HasTime()) {
        date += ' ';
        AppendNumber(value.hour, 2, date);
        date += ':';
        AppendNumber(value.minute, 2, date);
        date += ':';
        AppendNumber(value.second, 2, date);
        if (value.nanosecond != 0) {
            std::string fraction;
            AppendNumber(value.nanosecond, 9, fraction);
            while (fraction.back() == '0')
                fraction.pop_back();
            date += '.' + fraction;
        }
    }
    return date;
}

std::string SourceTimeText(const TTimestamp& value)
{
    std::string text = SourceDateText(TTimestamp{1, 1, 1, value.hour, value.minute, value.second, value.nanosecond});
    return text.size() > 11 ? text.substr(11) : std::string("00:00:00");
}

[[noreturn]] void RefuseDate(const TTimestamp& value)
{
    throw EInsertFormatError(
        FormatNamedString("sDateNotSupported", "Date '%s' is not supported in SQL Server!", SourceDateText(value)));
}

// Whether a decimal text has at most precision digits, scale of them after the point.
bool DecimalFits(std::string_view text, int precision, int scale)
{
    const auto [whole, fraction] = DecimalTextDigits(text);
    return fraction <= scale && whole <= precision - scale;
}

[[noreturn]] void RefuseChange(const std::string& value, TMSFieldType type, const TFieldDef& field)
{
    throw EInsertFormatError(FormatNamedString("sValueDoesNotFit", "The value %s cannot be written as %s (%s) unchanged",
                                               "'" + value + "'", MsFieldTypeNames[type], field.Name));
}

// yyyy-mm-dd hh:mm:ss.fffffff: read alike under every language setting by datetime2 and
// datetimeoffset.
char* PutIsoDateTime(char* p, const TTimestamp& t)
{
    p = PutNumber(p, t.year, 4);
    *p++ = '-';
    p = PutNumber(p, t.month, 2);
    *p++ = '-';
    p = PutNumber(p, t.day, 2);
    *p++ = ' ';
    p = PutNumber(p, t.hour, 2);
    *p++ = ':';
    p = PutNumber(p, t.minute, 2);
    *p++ = ':';
    p = PutNumber(p, t.second, 2);
    *p++ = '.';
    return PutNumber(p, t.nanosecond / 100, 7);
}

} // namespace

void TMsInsertFormatter::CheckDateRange(const TTimestamp& value) const
{
    if (!CheckDates)
        return;
    if (IsCalendarValue(value) && Key(value) >= Key(LowestDate) && Key(value) <= Key(HighestDate))
        return;
    RefuseDate(value);
}

void TMsInsertFormatter::FormatColumn(std::size_t index, const TVariant& value, const TFieldDef& field,
                                      std::string& out) const
{
    if (index >= DestColumns.size() || !DestColumns[index].Known) {
        FormatValue(value, field, out);
        return;
    }
    const TDestColumn& dest = DestColumns[index];
    if (IsNull(value)) {
        // The server would refuse the row; it is named here instead.
        if (dest.NotNull)
            throw EInsertFormatError(GetNamedString("sNullIntoNotNull", "NULL cannot be written into a NOT NULL column"));
        out += "NULL";
        return;
    }
    const TTimestamp* t = std::get_if<TTimestamp>(&value);
    if (!t) {
        // The server would round an exact number that does not fit its column's scale.
        if (const auto* number = std::get_if<TDecimal>(&value);
            number && (dest.Type == msftDecimal || dest.Type == msftNumeric) && dest.Size > 0 &&
            !DecimalFits(number->text, dest.Size, dest.Precision))
            RefuseChange(number->text, dest.Type, field);
        FormatValue(value, field, out);
        return;
    }
    const bool timeOfDay = field.DataType == ftTime;
    const bool calendar = IsCalendarValue(*t) && t->year >= 1 && t->year <= 9999;
    char buf[128];
    char* p = buf;
    *p++ = '\'';
    switch (dest.Type) {
    case msftDate:
        if (timeOfDay)
            RefuseChange(SourceTimeText(*t), dest.Type, field);
        if (!calendar)
            RefuseDate(*t);
        if (t->HasTime())
            RefuseChange(SourceDateText(*t), dest.Type, field);
        p = PutDate(p, *t);
        break;
    case msftDatetime2:
    case msftDatetimeOffset:
        if (timeOfDay) {
            FormatValue(value, field, out);
            return;
        }
        if (!calendar)
            RefuseDate(*t);
        if (t->nanosecond % 100 != 0)
            RefuseChange(SourceDateText(*t), dest.Type, field);
        p = PutIsoDateTime(p, *t);
        if (dest.Type == msftDatetimeOffset) {
            // Offsets arrive moved to UTC.
            std::memcpy(p, " +00:00", 7);
            p += 7;
        }
        break;
    case msftTime:
        if (!timeOfDay && t->HasTime() && !(t->year == 1899 && t->month == 12 && t->day == 30))
            RefuseChange(SourceDateText(*t), dest.Type, field);
        if (!IsCalendarValue(*t) || t->nanosecond % 100 != 0)
            RefuseChange(SourceTimeText(*t), dest.Type, field);
        p = PutNumber(p, t->hour, 2);
        *p++ = ':';
        p = PutNumber(p, t->minute, 2);
        *p++ = ':';
        p = PutNumber(p, t->second, 2);
        *p++ = '.';
        p = PutNumber(p, t->nanosecond / 100, 7);
        break;
    case msftDatetime:
    case msftSmallDatetime:
        if (timeOfDay) {
            FormatValue(value, field, out);
            return;
        }
        if (!calendar || Key(*t) < Key(dest.Type == msftDatetime ? LowestDate : TTimestamp{1900, 1, 1, 0, 0, 0, 0}) ||
            Key(*t) > Key(dest.Type == msftDatetime ? HighestDate : TTimestamp{2079, 6, 6, 23, 59, 0, 0}))
            RefuseDate(*t);
        // datetime keeps milliseconds (in steps of 3 or 4), smalldatetime minutes.
        if (t->nanosecond % 1000000 != 0 || (dest.Type == msftSmallDatetime && (t->second != 0 || t->nanosecond != 0)))
            RefuseChange(SourceDateText(*t), dest.Type, field);
        p = PutDate(p, *t);
        if (HasTimeToMs(*t)) {
            *p++ = ' ';
            p = PutTime(p, *t, true);
        }
        break;
    default:
        FormatValue(value, field, out);
        return;
    }
    *p++ = '\'';
    out.append(buf, p);
}

void TMsInsertFormatter::FormatValue(const TVariant& value, const TFieldDef& field, std::string& out) const
{
    switch (value.index()) {
    case 0: // TNull
        out += "NULL";
        return;
    case 1: // bool
        out += std::get<bool>(value) ? '1' : '0';
        return;
    case 2: { // int64
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, std::get<std::int64_t>(value));
        out.append(buf, r.ptr);
        return;
    }
    case 3: { // double: the shortest text that reads back to the same value (as FloatToText)
        const double d = std::get<double>(value);
        char buf[32];
        const bool single = field.DataType == ftFloat && field.Precision == kSinglePrecision &&
                            static_cast<double>(static_cast<float>(d)) == d;
        auto r = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(d))
                        : std::to_chars(buf, buf + sizeof buf, d);
        if (!std::isfinite(d))
            throw EInsertFormatError(FormatNamedString("sFloatNotSupported",
                                                       "Float value '%s' is not supported in SQL Server!",
                                                       std::string(buf, r.ptr)));
        out.append(buf, r.ptr);
        return;
    }
    case 4: { // text
        std::string_view text = std::get<std::string>(value);
        if (IsBinaryFieldType(field.DataType)) {
            if (text.empty())
                out += "0x";
            else
                AppendHex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), out);
            return;
        }
        if (TrimTrailingSpaces) {
            std::size_t end = text.size();
            while (end > 0 && text[end - 1] == ' ')
                --end;
            text = text.substr(0, end);
        }
        AppendTextLiteral(text, out);
        return;
    }
    case 5: { // bytes; an empty value is the empty binary constant
        const TBytes& bytes = std::get<TBytes>(value);
        if (bytes.empty())
            out += "0x";
        else
            AppendHex(bytes.data(), bytes.size(), out);
        return;
    }
    case 6: { // date and time
        const TTimestamp& t = std::get<TTimestamp>(value);
        char buf[128]; // each of the seven fields takes at most 16 characters
        char* p = buf;
        *p++ = '\'';
        if (field.DataType == ftTime) {
            p = PutTime(p, t, false);
        } else if (field.DataType == ftTimeStamp) {
            // A datetime2: from year 1, in 100 ns steps, in the form every language setting reads.
            if (!IsCalendarValue(t) || t.year < 1 || t.year > 9999)
                CheckDateRange(t);
            p = PutIsoDateTime(p, t);
        } else if (field.DataType == ftDate) {
            TTimestamp day = t;
            day.hour = day.minute = day.second = day.nanosecond = 0;
            CheckDateRange(day);
            p = PutDate(p, t);
        } else {
            CheckDateRange(t);
            p = PutDate(p, t);
            if (HasTimeToMs(t)) {
                *p++ = ' ';
                p = PutTime(p, t, true);
            }
        }
        *p++ = '\'';
        out.append(buf, p);
        return;
    }
    case 7: { // exact number
        const std::string& text = std::get<TDecimal>(value).text;
        if (!IsDecimalText(text))
            throw EInsertFormatError(FormatNamedString("sInvalidNumber", "'%s' is not a valid number", text));
        out += text;
        return;
    }
    default:
        throw EInsertFormatError(fmt::format("Field {} holds a value of an unknown kind", field.Name));
    }
}

} // namespace orvex
