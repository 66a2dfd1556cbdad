#include "engine/InsertFormatter.h"

#include "engine/InsertDateColumn.h"
#include "engine/InsertDecimalColumn.h"
#include "engine/InsertIntegerText.h"
#include "engine/MsSqlDatabase.h"
#include "framework/NamedStrings.h"
#include "metadata/DateTimeText.h"
#include "metadata/mssql/MsLiteral.h"
#include "platform/base/Cores.h"
#include "platform/base/Hex.h"
#include "platform/base/Utf.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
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

#if defined(__x86_64__)
// Thirty-two bytes a step on processors that have AVX2 (the build itself assumes SSE2 only):
// each nibble looked up among the sixteen digits. Answers the bytes done.
__attribute__((target("avx2"))) std::size_t AppendHexWide(const std::uint8_t* data, std::size_t size, char* p)
{
    const __m256i digits = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F',
                                            '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
    const __m256i mask = _mm256_set1_epi8(0x0F);
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32, p += 64) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const __m256i high = _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(v, 4), mask));
        const __m256i low = _mm256_shuffle_epi8(digits, _mm256_and_si256(v, mask));
        // The unpacks work within each half: bytes 0-7 and 16-23 in one, 8-15 and 24-31 in the other.
        const __m256i first = _mm256_unpacklo_epi8(high, low), second = _mm256_unpackhi_epi8(high, low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32), _mm256_permute2x128_si256(first, second, 0x31));
    }
    return i;
}
#endif
} // namespace

namespace {
// A long literal gets room for the rest of its statement, which would otherwise move the whole
// text once more (and hold it twice meanwhile).
void ReserveHexLiteral(std::size_t bytes, std::string& out)
{
    const std::size_t needed = out.size() + 2 + 2 * bytes;
    if (needed > out.capacity() && bytes > kLongHexBytes)
        out.reserve(std::max(needed + kStatementRoom, 2 * out.capacity()));
}
} // namespace

namespace {
// "0x" and two upper-case hex digits per byte at p ("0x" for none); answers the end.
char* PutBytesLiteral(const std::uint8_t* data, std::size_t size, char* p)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    *p++ = '0';
    *p++ = 'x';
    std::size_t i = 0;
#if defined(__x86_64__)
    if (size >= 32 && CpuHasAvx2()) {
        i = AppendHexWide(data, size, p);
        p += 2 * i;
    }
#endif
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
    return p;
}

// The literal of a binary value: its hex digits, and the empty binary constant for none.
void AppendBytesLiteral(const std::uint8_t* data, std::size_t size, std::string& out)
{
    if (size == 0)
        out += "0x";
    else
        AppendHex(data, size, out);
}
} // namespace

void AppendHex(const std::uint8_t* data, std::size_t size, std::string& out)
{
    if (size == 0)
        return;
    const std::size_t at = out.size();
    ReserveHexLiteral(size, out);
    out.resize(at + 2 + 2 * size);
    PutBytesLiteral(data, size, out.data() + at);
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

// The used part of a literal's buffer, appended by its length (a pair of pointers would go
// through the string's general replace, twice the work for these short texts).
inline void AppendChars(const char* from, const char* to, std::string& out) { out.append(from, static_cast<std::size_t>(to - from)); }

// Two decimal digits for each of 0..99, the integer writer's table.
constexpr const char* kPairs = integer_text::kDigitPairs;

// Zero-padded decimal of at least `width` digits, written at p (room for 16 characters);
// answers the end. Literals are put together in a small buffer and appended once. Digits are
// written two at a time from a table: dates and times are many of them.
char* PutNumber(char* p, int value, int width)
{
    if (width == 2 && value >= 0 && value < 100) { // months, days, hours, minutes, seconds
        std::memcpy(p, kPairs + 2 * value, 2);
        return p + 2;
    }
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    if (value < 0)
        *p++ = '-';
    int digits = 1;
    for (unsigned rest = magnitude; rest >= 10; rest /= 10)
        ++digits;
    char* const end = p + (digits > width ? digits : width);
    char* q = end;
    while (magnitude >= 100) {
        q -= 2;
        std::memcpy(q, kPairs + 2 * (magnitude % 100), 2);
        magnitude /= 100;
    }
    if (magnitude >= 10) {
        q -= 2;
        std::memcpy(q, kPairs + 2 * magnitude, 2);
    } else {
        *--q = static_cast<char>('0' + magnitude);
    }
    while (q > p)
        *--q = '0';
    return end;
}

void AppendNumber(int value, int width, std::string& out)
{
    char buf[32];
    AppendChars(buf, PutNumber(buf, value, width), out);
}

// yyyymmdd
char* PutDate(char* p, const TTimestamp& t)
{
    if (t.year >= 0 && t.year < 10000 && static_cast<unsigned>(t.month) < 100 && static_cast<unsigned>(t.day) < 100) {
        // Each field within its width: pairs of digits at fixed places, the same text as below.
        std::memcpy(p, kPairs + 2 * (t.year / 100), 2);
        std::memcpy(p + 2, kPairs + 2 * (t.year % 100), 2);
        std::memcpy(p + 4, kPairs + 2 * t.month, 2);
        std::memcpy(p + 6, kPairs + 2 * t.day, 2);
        return p + 8;
    }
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
    const int ms = t.nanosecond / 1000000;
    if (t.nanosecond % 1000000 != 0) {
        // Finer than datetime's milliseconds: all of it (to 100 ns), which datetime2 and time
        // store and datetime refuses, rather than cut.
        *p++ = '.';
        return PutNumber(p, t.nanosecond / 100, 7);
    }
    if (!dropZeroMs || ms != 0) {
        *p++ = '.';
        if (ms >= 0 && ms < 1000) {
            *p = static_cast<char>('0' + ms / 100);
            std::memcpy(p + 1, kPairs + 2 * (ms % 100), 2);
            p += 3;
        } else {
            p = PutNumber(p, ms, 3);
        }
    }
    return p;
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
    HighestDate = TTimestamp{9999, 12, 31, 23, 59, 59, 997000000};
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


[[noreturn]] void RefuseChange(const std::string& value, TMSFieldType type, const TFieldDef& field)
{
    throw EInsertFormatError(FormatNamedString("sValueDoesNotFit", "The value %s cannot be written as %s (%s) unchanged",
                                               "'" + value + "'", MsFieldTypeNames[type], field.Name));
}

// yyyy-mm-dd hh:mm:ss.fffffff: read alike under every language setting by datetime2 and
// datetimeoffset.
char* PutIsoDateTime(char* p, const TTimestamp& t)
{
    auto fits = [](int field) { return static_cast<unsigned>(field) < 100; };
    const unsigned fraction = static_cast<unsigned>(t.nanosecond / 100);
    if (t.year >= 0 && t.year < 10000 && fits(t.month) && fits(t.day) && fits(t.hour) && fits(t.minute) && fits(t.second) &&
        t.nanosecond >= 0 && fraction < 10000000) {
        // Every field within its width (as every value a copy writes is): pairs of digits at
        // fixed places, the same text as below.
        auto pair = [&](char* at, unsigned value) { std::memcpy(at, kPairs + 2 * value, 2); };
        pair(p, static_cast<unsigned>(t.year) / 100);
        pair(p + 2, static_cast<unsigned>(t.year) % 100);
        p[4] = '-';
        pair(p + 5, static_cast<unsigned>(t.month));
        p[7] = '-';
        pair(p + 8, static_cast<unsigned>(t.day));
        p[10] = ' ';
        pair(p + 11, static_cast<unsigned>(t.hour));
        p[13] = ':';
        pair(p + 14, static_cast<unsigned>(t.minute));
        p[16] = ':';
        pair(p + 17, static_cast<unsigned>(t.second));
        if (fraction == 0) { // most values: whole seconds
            std::memcpy(p + 19, ".0000000", 8);
            return p + 27;
        }
        p[19] = '.';
        p[20] = static_cast<char>('0' + fraction / 1000000);
        pair(p + 21, fraction / 10000 % 100);
        pair(p + 23, fraction / 100 % 100);
        pair(p + 25, fraction % 100);
        return p + 27;
    }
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

bool TMsInsertFormatter::DateInRange(const TTimestamp& value) const
{
    return !CheckDates || (IsCalendarValue(value) && Key(value) >= Key(LowestDate) && Key(value) <= Key(HighestDate));
}

void TMsInsertFormatter::CheckDateRange(const TTimestamp& value) const
{
    if (!DateInRange(value))
        RefuseDate(value);
}

namespace {

// A plain decimal text taken apart: its sign, its whole digits without leading zeros and its
// fraction's digits without trailing zeros. False for anything else (exponents included).
struct TDecimalParts {
    bool Negative = false;
    std::string Whole, Fraction;
    bool IsZero() const { return Whole.empty() && Fraction.empty(); }
    // Sign, whole digits ("0" when none), fraction when there is one.
    std::string Text() const
    {
        std::string text = Negative && !IsZero() ? "-" : "";
        text += Whole.empty() ? "0" : Whole;
        if (!Fraction.empty())
            text += "." + Fraction;
        return text;
    }
};

bool SplitDecimal(std::string_view text, TDecimalParts& parts)
{
    if (!IsDecimalText(text))
        return false;
    std::size_t i = 0;
    parts.Negative = text[0] == '-';
    if (text[0] == '-' || text[0] == '+')
        ++i;
    const std::size_t point = text.find('.', i);
    std::string_view whole = text.substr(i, point == std::string_view::npos ? std::string_view::npos : point - i);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    while (!whole.empty() && whole.front() == '0')
        whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.remove_suffix(1);
    parts.Whole = whole;
    parts.Fraction = fraction;
    return true;
}

// Whether parts lie within [-limit, limit] where limit is a plain positive decimal text of the
// same shape (whole digits, point, fraction digits).
bool WithinMagnitude(const TDecimalParts& parts, std::string_view limitWhole, std::string_view limitFraction)
{
    if (parts.Whole.size() != limitWhole.size())
        return parts.Whole.size() < limitWhole.size();
    const int c = parts.Whole.compare(limitWhole);
    if (c != 0)
        return c < 0;
    return parts.Fraction.compare(limitFraction) <= 0;
}

// The shortest text that reads back as d, in plain decimal form when short enough.
std::string DoubleText(double d)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// The exact decimal a double stands for, as far as can be known: its shortest text when that has
// at most 15 significant digits (every such text reads back unchanged, so it is the text the
// source held); otherwise the double may stand for several source values and none is known.
// The shortest plain decimal text that reads back as d.
bool ShortestDecimal(double d, TDecimalParts& parts)
{
    if (!std::isfinite(d))
        return false;
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    return r.ec == std::errc() && SplitDecimal(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), parts);
}

bool DoubleAsDecimal(double d, TDecimalParts& parts)
{
    if (!ShortestDecimal(d, parts))
        return false;
    std::string digits = parts.Whole + parts.Fraction;
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    return digits.size() <= 15;
}

// Characters of a UTF-8 text counted as the server counts nchar and nvarchar: UTF-16 units.
std::size_t Utf16Length(std::string_view text)
{
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80 ? (c >= 0xF0 ? 2 : 1) : 0;
    return n;
}

// Whether every character of a UTF-8 text is one of code page 1252 (the server's default
// collation's code page for char and varchar); counts the characters.
bool InCodePage1252(std::string_view text, std::size_t& length)
{
    length = 0;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        ++length;
        if (c < 0x80) {
            ++i;
            continue;
        }
        char32_t code = 0;
        std::size_t n = 0;
        if ((c & 0xE0) == 0xC0) code = c & 0x1F, n = 2;
        else if ((c & 0xF0) == 0xE0) code = c & 0x0F, n = 3;
        else return false;
        if (i + n > text.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += n;
        if (code >= 0xA0 && code <= 0xFF)
            continue;
        // The characters code page 1252 puts at 0x80 to 0x9F.
        static constexpr char16_t kHigh[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
                                             0x0160, 0x2039, 0x0152, 0x017D, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                             0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};
        bool found = false;
        for (char16_t h : kHigh)
            found = found || h == code;
        if (!found)
            return false;
    }
    return true;
}

bool IsGuidText(std::string_view text)
{
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// The value as a message shows it: texts quoted and cut after 60 characters, bytes in hex.
std::string ShownValue(const TVariant& value, const TFieldDef& field)
{
    if (const auto* text = std::get_if<std::string>(&value)) {
        if (IsBinaryFieldType(field.DataType))
            return ShownValue(TBytes(text->begin(), text->end()), field);
        std::size_t cut = 0, characters = 0;
        for (; cut < text->size() && characters < 60; ++cut)
            characters += (static_cast<unsigned char>((*text)[cut]) & 0xC0) != 0x80;
        while (cut < text->size() && (static_cast<unsigned char>((*text)[cut]) & 0xC0) == 0x80)
            ++cut;
        if (cut >= text->size())
            return "'" + *text + "'";
        return "'" + text->substr(0, cut) + "...' (" + std::to_string(Utf16Length(*text)) + " characters)";
    }
    if (const auto* bytes = std::get_if<TBytes>(&value)) {
        std::string shown;
        AppendHex(bytes->data(), std::min<std::size_t>(bytes->size(), 16), shown);
        if (shown.empty())
            shown = "0x";
        if (bytes->size() > 16)
            shown += "... (" + std::to_string(bytes->size()) + " bytes)";
        return shown;
    }
    if (const auto* t = std::get_if<TTimestamp>(&value))
        return "'" + (field.DataType == ftTime ? SourceTimeText(*t) : SourceDateText(*t)) + "'";
    if (const auto* d = std::get_if<double>(&value))
        return DoubleText(*d);
    return VariantToText(value);
}

// The destination type as a message names it: with its length where the length decides.
std::string DestTypeText(const TBaseInsertFormatter::TDestColumn& dest)
{
    std::string text = MsFieldTypeNames[dest.Type];
    switch (dest.Type) {
    case msftChar: case msftVarChar: case msftNChar: case msftNVarChar: case msftBinary: case msftVarBinary:
        if (dest.Size > 0)
            text += "(" + std::to_string(dest.Size) + ")";
        break;
    default:
        break;
    }
    return text;
}

// Whether a whole number fits an exact-number column as the rule for decimal texts below has it:
// within the integer type's range, money's whole part, or decimal(p, s)'s p - s digits.
bool IntegerFits(std::int64_t i, const TBaseInsertFormatter::TDestColumn& dest)
{
    const std::uint64_t magnitude = i < 0 ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
    switch (dest.Type) {
    case msftTinyInt: return i >= 0 && i <= 255;
    case msftSmallInt: return i >= -32768 && i <= 32767;
    case msftInt: return i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max();
    case msftBigInt: return true;
    case msftMoney: return magnitude <= 922337203685477u;
    case msftSmallMoney: return magnitude <= 214748u;
    default: {
        const int precision = dest.Size > 0 ? dest.Size : 18;
        const int scale = dest.Size > 0 ? dest.Precision : 0;
        int digits = 0; // of the whole part, none for 0
        for (std::uint64_t rest = magnitude; rest != 0; rest /= 10)
            ++digits;
        return digits <= precision - scale;
    }
    }
}

// The literal of a whole number at p (room for 20 characters); answers its end.
char* PutInteger(std::int64_t i, char* p) { return std::to_chars(p, p + 20, i).ptr; }

// The literal of a whole number for an exact-number column at p; nullptr where it does not fit.
char* PutIntegerColumn(std::int64_t i, const TBaseInsertFormatter::TDestColumn& dest, char* p)
{
    return IntegerFits(i, dest) ? PutInteger(i, p) : nullptr;
}

// As PutIntegerColumn, appended; false (nothing appended) where it does not fit.
bool AppendIntegerColumn(std::int64_t i, const TBaseInsertFormatter::TDestColumn& dest, std::string& out)
{
    char buf[24];
    const char* const end = PutIntegerColumn(i, dest, buf);
    if (!end)
        return false;
    AppendChars(buf, end, out);
    return true;
}

bool IsExactNumberColumn(TMSFieldType type)
{
    switch (type) {
    case msftBigInt: case msftInt: case msftSmallInt: case msftTinyInt:
    case msftDecimal: case msftNumeric: case msftMoney: case msftSmallMoney:
        return true;
    default:
        return false;
    }
}

// The literal of a double for a float or real column at p (room for 32 characters); nullptr where
// the column would refuse it or keep another value.
char* PutFloatColumn(double d, const TBaseInsertFormatter::TDestColumn& dest, char* p)
{
    if (!std::isfinite(d))
        return nullptr;
    if (dest.Type == msftReal && static_cast<double>(static_cast<float>(d)) != d) {
        // A single the driver handed out as the double its text reads as: kept when that text
        // (the float's shortest) reads back as this double.
        const float f = static_cast<float>(d);
        char text[32];
        auto r = std::to_chars(text, text + sizeof text, f);
        double back = 0;
        std::from_chars(text, r.ptr, back);
        if (!std::isfinite(f) || back != d)
            return nullptr;
    }
    // Never a numeric constant of more than 38 digits: the shortest form has at most 17
    // digits and an exponent where a plain form would be longer.
    return dest.Type == msftReal ? std::to_chars(p, p + 32, static_cast<float>(d)).ptr : PutShortestDouble(p, d);
}

// As PutFloatColumn, appended; false (nothing appended) where it refuses.
bool AppendFloatColumn(double d, const TBaseInsertFormatter::TDestColumn& dest, std::string& out)
{
    char buf[32];
    const char* const end = PutFloatColumn(d, dest, buf);
    if (!end)
        return false;
    AppendChars(buf, end, out);
    return true;
}

// FormatValue's text of a double: the shortest that reads back to the same value (as
// FloatToText), a single's where the field holds singles. Room for 32 characters at buf.
char* PutFloatValue(char* buf, double d, const TFieldDef& field)
{
    const bool single = field.DataType == ftFloat && field.Precision == kSinglePrecision &&
                        static_cast<double>(static_cast<float>(d)) == d;
    return single ? std::to_chars(buf, buf + 32, static_cast<float>(d)).ptr : PutShortestDouble(buf, d);
}

// Whether bytes of this size go into a binary column unchanged: longer is cut, shorter into a
// fixed length is padded with zero bytes.
bool BinaryFits(std::size_t size, const TBaseInsertFormatter::TDestColumn& dest)
{
    const int limit = dest.Type == msftImage ? -1 : dest.Type == msftTimestamp ? 8 : dest.Size;
    const bool fixed = dest.Type == msftBinary || dest.Type == msftTimestamp;
    return !(limit > 0 && (size > static_cast<std::size_t>(limit) || (fixed && size < static_cast<std::size_t>(limit))));
}

// Where datetime keeps milliseconds unchanged: it counts in 1/300 s, read back rounded to .000,
// .003 or .007.
bool DatetimeKeepsMilliseconds(int ms)
{
    const int ticks = (ms * 3 + 5) / 10;
    return (ticks * 10 + 1) / 3 == ms;
}


// The columns FormatColumn writes bytes into unchanged (within their size).
bool IsBinaryColumn(TMSFieldType type)
{
    return type == msftBinary || type == msftVarBinary || type == msftImage || type == msftTimestamp;
}

bool IsCharColumn(TMSFieldType type)
{
    return IsMsCharacterType(type) || type == msftSysName;
}

// Whether a character column stores the text unchanged (neither refuses it nor keeps another text).
bool CharColumnTakes(std::string_view text, const TBaseInsertFormatter::TDestColumn& dest)
{
    const bool wide = dest.Type == msftNChar || dest.Type == msftNVarChar || dest.Type == msftNText ||
                      dest.Type == msftSysName;
    const bool fixed = dest.Type == msftChar || dest.Type == msftNChar;
    const int limit = dest.Type == msftSysName ? 128 : dest.Type == msftText || dest.Type == msftNText ? -1 : dest.Size;
    std::size_t length = text.size();
    if (!wide) {
        if (!InCodePage1252(text, length))
            return false;
    } else if (limit > 0 && (fixed || text.size() > static_cast<std::size_t>(limit))) {
        length = Utf16Length(text);
    }
    // Longer is cut; shorter into a fixed length is padded with blanks.
    return !(limit > 0 && (length > static_cast<std::size_t>(limit) || (fixed && length < static_cast<std::size_t>(limit))));
}

// The literal of a text for a character column, false (nothing appended) where the column would
// refuse it or keep another text.
bool AppendCharColumn(std::string_view text, const TBaseInsertFormatter::TDestColumn& dest, std::string& out)
{
    if (!CharColumnTakes(text, dest))
        return false;
    AppendTextLiteral(text, out);
    return true;
}

std::string_view WithoutTrailingSpaces(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ')
        --end;
    return text.substr(0, end);
}

// ---- the column rule: one function per family of destination types ------------------------
//
// Each writes the literal a column of its family stores unchanged and says beside it what it
// refuses. The families of plain values answer false (nothing appended) for a refused value:
// FormatColumn then fails the row with "sValueDoesNotFit", naming the value, the column's type
// and the field. The date-and-time family names its refusals itself.

// The bit of a truth text ("1", "t", "true"; "0", "f", "false"; in any case); -1 for any other.
int TruthTextBit(std::string_view text)
{
    if (text.size() > 5) // no truth text is longer: not worth lowering
        return -1;
    const std::string lower = AsciiLower(text);
    if (lower == "1" || lower == "t" || lower == "true")
        return 1;
    if (lower == "0" || lower == "f" || lower == "false")
        return 0;
    return -1;
}

// bit: true and false, 0 and 1 as whole numbers, exact numbers or doubles, and the truth texts
// of sources without a Boolean kind ("1", "t", "true", "0", "f", "false", in any case).
// Refused: any other value.
bool AppendBitColumn(const TVariant& value, const TFieldDef& field, std::string& out)
{
    int bit = -1;
    if (const auto* b = std::get_if<bool>(&value)) {
        bit = *b ? 1 : 0;
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
        bit = *i == 0 || *i == 1 ? static_cast<int>(*i) : -1;
    } else if (const auto* text = std::get_if<std::string>(&value); text && !IsBinaryFieldType(field.DataType)) {
        bit = TruthTextBit(*text);
    } else if (const auto* number = std::get_if<TDecimal>(&value)) {
        TDecimalParts parts;
        if (SplitDecimal(number->text, parts) && parts.Fraction.empty() && !parts.Negative)
            bit = parts.Whole.empty() ? 0 : parts.Whole == "1" ? 1 : -1;
    } else if (const auto* d = std::get_if<double>(&value)) {
        bit = *d == 0 ? 0 : *d == 1 ? 1 : -1;
    }
    if (bit < 0)
        return false;
    out += bit ? '1' : '0';
    return true;
}

// Whether a plain decimal fits an exact-number column: the integer types take no fraction and
// their range; money and smallmoney four fraction digits and their range; decimal(p, s) at most
// s digits after the point and p - s before it.
bool ExactNumberFits(const TDecimalParts& parts, const TBaseInsertFormatter::TDestColumn& dest)
{
    switch (dest.Type) {
    case msftTinyInt:
        return parts.Fraction.empty() && (!parts.Negative || parts.IsZero()) && WithinMagnitude(parts, "255", "");
    case msftSmallInt:
        return parts.Fraction.empty() && WithinMagnitude(parts, parts.Negative ? "32768" : "32767", "");
    case msftInt:
        return parts.Fraction.empty() && WithinMagnitude(parts, parts.Negative ? "2147483648" : "2147483647", "");
    case msftBigInt:
        return parts.Fraction.empty() &&
               WithinMagnitude(parts, parts.Negative ? "9223372036854775808" : "9223372036854775807", "");
    case msftMoney:
        return parts.Fraction.size() <= 4 && WithinMagnitude(parts, "922337203685477", parts.Negative ? "5808" : "5807");
    case msftSmallMoney:
        return parts.Fraction.size() <= 4 && WithinMagnitude(parts, "214748", parts.Negative ? "3648" : "3647");
    default: {
        const int precision = dest.Size > 0 ? dest.Size : 18;
        const int scale = dest.Size > 0 ? dest.Precision : 0;
        return static_cast<int>(parts.Fraction.size()) <= scale && static_cast<int>(parts.Whole.size()) <= precision - scale;
    }
    }
}

// tinyint, smallint, int, bigint, decimal, numeric, money, smallmoney: a whole number, a truth
// value (1 or 0), an exact number, a double (as its shortest decimal) or a plain numeric text,
// written as its plain decimal. Refused: a value ExactNumberFits turns away (out of range, more
// fraction digits than kept), and anything that is no number (bytes, dates, other texts).
bool AppendExactNumberColumn(const TVariant& value, const TFieldDef& field, const TBaseInsertFormatter::TDestColumn& dest,
                             std::string& out)
{
    // A whole number is checked and written as it is, without taking its text apart.
    if (const auto* i = std::get_if<std::int64_t>(&value))
        return AppendIntegerColumn(*i, dest, out);
    // A driver's exact number into decimal or numeric: the quick writer, by the same rule.
    if (const auto* number = std::get_if<TDecimal>(&value); number && (dest.Type == msftDecimal || dest.Type == msftNumeric)) {
        const TPlainDecimalWrite wrote = AppendPlainDecimalColumn(number->text, dest.Size > 0 ? dest.Size : 18,
                                                                   dest.Size > 0 ? dest.Precision : 0, out);
        if (wrote != TPlainDecimalWrite::NotPlain)
            return wrote == TPlainDecimalWrite::Written;
    }
    TDecimalParts parts;
    bool known = false;
    if (const auto* b = std::get_if<bool>(&value)) {
        known = SplitDecimal(*b ? "1" : "0", parts);
    } else if (const auto* number = std::get_if<TDecimal>(&value)) {
        known = SplitDecimal(number->text, parts);
    } else if (const auto* d = std::get_if<double>(&value)) {
        known = DoubleAsDecimal(*d, parts);
    } else if (const auto* text = std::get_if<std::string>(&value); text && !IsBinaryFieldType(field.DataType)) {
        known = SplitDecimal(*text, parts);
    }
    if (!known || !ExactNumberFits(parts, dest))
        return false;
    out += parts.Text();
    return true;
}

// float and real: a double, or a whole number, truth value, exact number or numeric text whose
// nearest double reads back as it. Refused: infinities and NaN, a whole number or decimal a
// double would round, a double a real would round, bytes, dates and other texts.
bool AppendFloatingColumn(const TVariant& value, const TFieldDef& field, const TBaseInsertFormatter::TDestColumn& dest,
                          std::string& out)
{
    double d = 0;
    bool known = true;
    if (const auto* v = std::get_if<double>(&value)) {
        d = *v;
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
        d = static_cast<double>(*i);
        known = d < 9223372036854775808.0 && static_cast<std::int64_t>(d) == *i;
    } else if (const auto* b = std::get_if<bool>(&value)) {
        d = *b ? 1 : 0;
    } else {
        std::string_view text;
        if (const auto* number = std::get_if<TDecimal>(&value))
            text = number->text;
        else if (const auto* t = std::get_if<std::string>(&value); t && !IsBinaryFieldType(field.DataType))
            text = *t;
        TDecimalParts parts, back;
        known = SplitDecimal(text, parts);
        if (known) {
            const std::string plain = parts.Text();
            auto r = std::from_chars(plain.data(), plain.data() + plain.size(), d);
            known = r.ec == std::errc() && ShortestDecimal(d, back) && back.Text() == plain;
        }
    }
    return known && AppendFloatColumn(d, dest, out);
}

// char, varchar, text, nchar, nvarchar, ntext, sysname: a text (without its trailing spaces
// where the project trims them), or a number, truth value or date as the source's text of it.
// Refused (CharColumnTakes): bytes (they would be read as characters), an infinite double, a
// text longer than the column or shorter than its fixed length, and for the types that are not
// Unicode a character outside code page 1252.
bool AppendCharacterColumn(const TVariant& value, const TFieldDef& field, const TBaseInsertFormatter::TDestColumn& dest,
                           bool trimTrailingSpaces, std::string& out)
{
    std::string converted;
    std::string_view text;
    if (const auto* t = std::get_if<std::string>(&value); t && !IsBinaryFieldType(field.DataType)) {
        text = trimTrailingSpaces ? WithoutTrailingSpaces(*t) : std::string_view(*t);
    } else if (std::holds_alternative<std::int64_t>(value) || std::holds_alternative<TDecimal>(value)) {
        converted = VariantToText(value);
    } else if (const auto* d = std::get_if<double>(&value)) {
        if (!std::isfinite(*d))
            return false;
        converted = DoubleText(*d);
    } else if (const auto* b = std::get_if<bool>(&value)) {
        converted = *b ? "1" : "0";
    } else if (const auto* t = std::get_if<TTimestamp>(&value)) {
        converted = field.DataType == ftTime ? SourceTimeText(*t) : SourceDateText(*t);
    } else {
        return false;
    }
    if (text.data() == nullptr)
        text = converted;
    return AppendCharColumn(text, dest, out);
}

// binary, varbinary, image, timestamp: bytes (a binary field's text is its bytes). Refused:
// any other value (text or numbers would be stored as their internal bytes), bytes longer than
// the column or shorter than its fixed length (BinaryFits).
bool AppendBinaryColumn(const TVariant& value, const TFieldDef& field, const TBaseInsertFormatter::TDestColumn& dest,
                        std::string& out)
{
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    if (const auto* bytes = std::get_if<TBytes>(&value)) {
        data = bytes->data();
        size = bytes->size();
    } else if (const auto* t = std::get_if<std::string>(&value); t && IsBinaryFieldType(field.DataType)) {
        data = reinterpret_cast<const std::uint8_t*>(t->data());
        size = t->size();
    } else {
        return false;
    }
    if (!BinaryFits(size, dest))
        return false;
    AppendBytesLiteral(data, size, out);
    return true;
}

// uniqueidentifier: a text spelling a GUID (8-4-4-4-12 hex digits). Refused: anything else.
bool AppendGuidColumn(const TVariant& value, const TFieldDef& field, std::string& out)
{
    const auto* t = std::get_if<std::string>(&value);
    if (!t || IsBinaryFieldType(field.DataType) || !IsGuidText(*t))
        return false;
    AppendTextLiteral(*t, out);
    return true;
}

bool IsDateTimeColumn(TMSFieldType type)
{
    return type == msftDate || type == msftDatetime || type == msftSmallDatetime || type == msftDatetime2 ||
           type == msftDatetimeOffset || type == msftTime;
}

// A date-and-time column given a text: the server reads a text by rules of its own, some by the
// session's language, so the text is read here as the moment it spells, which is then written
// as a moment is. False (refused): a value that is no text (a number would be read as days
// since 1900), a text that spells no moment of the column's kind, an offset where the column
// keeps none.
bool ReadMomentText(const TVariant& value, const TFieldDef& field, TMSFieldType type, TTimestamp& moment)
{
    const auto* text = std::get_if<std::string>(&value);
    if (!text || IsBinaryFieldType(field.DataType))
        return false;
    bool offset = false;
    return type == msftTime ? ParseTimeOfDayText(*text, moment)
                            : ParseDateTimeText(*text, moment, offset) && (!offset || type == msftDatetimeOffset);
}

// A moment on the calendar within years 1 to 9999.
bool InCalendarYears(const TTimestamp& t) { return IsCalendarValue(t) && t.year >= 1 && t.year <= 9999; }

// The moment literals at p (room for 100 characters), without the quotes around them; each
// answers its end. Refusals raise "sDateNotSupported" (a day the type cannot hold) or
// "sValueDoesNotFit" (a value the type would cut or round).

// date: a day without a time. Refused: a time of day, a day off the calendar, a moment with a time.
char* PutDateColumn(const TTimestamp& t, bool timeOfDay, const TFieldDef& field, char* p)
{
    if (timeOfDay)
        RefuseChange(SourceTimeText(t), msftDate, field);
    if (!InCalendarYears(t))
        RefuseDate(t);
    if (t.HasTime())
        RefuseChange(SourceDateText(t), msftDate, field);
    return PutDate(p, t);
}

// datetime2 and datetimeoffset (offsets arrive moved to UTC: "+00:00"): a moment in steps of
// 100 ns. Refused: a day off the calendar, a finer fraction. A time of day: nullptr, written by
// FormatValue.
char* PutDateTime2Column(const TTimestamp& t, bool timeOfDay, TMSFieldType type, const TFieldDef& field, char* p)
{
    if (timeOfDay)
        return nullptr;
    if (!InCalendarYears(t))
        RefuseDate(t);
    if (t.nanosecond % 100 != 0)
        RefuseChange(SourceDateText(t), type, field);
    p = PutIsoDateTime(p, t);
    if (type == msftDatetimeOffset) {
        std::memcpy(p, " +00:00", 7);
        p += 7;
    }
    return p;
}

// time: a time of day, a moment on day zero (1899-12-30) or one without a time, in steps of
// 100 ns. Refused: a moment with a day and a time, a time off the clock or finer than 100 ns.
char* PutTimeColumn(const TTimestamp& t, bool timeOfDay, const TFieldDef& field, char* p)
{
    if (!timeOfDay && t.HasTime() && !(t.year == 1899 && t.month == 12 && t.day == 30))
        RefuseChange(SourceDateText(t), msftTime, field);
    if (!IsCalendarValue(t) || t.nanosecond % 100 != 0)
        RefuseChange(SourceTimeText(t), msftTime, field);
    p = PutNumber(p, t.hour, 2);
    *p++ = ':';
    p = PutNumber(p, t.minute, 2);
    *p++ = ':';
    p = PutNumber(p, t.second, 2);
    *p++ = '.';
    return PutNumber(p, t.nanosecond / 100, 7);
}

// datetime (the formatter's LowestDate to HighestDate, milliseconds in steps of 1/300 s) and
// smalldatetime (1900-01-01 to 2079-06-06 23:59, whole minutes). Refused: a moment outside the
// range, one the type would round. A time of day: nullptr, written by FormatValue.
char* PutDatetimeColumn(const TMsInsertFormatter& formatter, const TTimestamp& t, bool timeOfDay, TMSFieldType type,
                        const TFieldDef& field, char* p)
{
    if (timeOfDay)
        return nullptr;
    const bool small = type == msftSmallDatetime;
    if (!InCalendarYears(t) || Key(t) < Key(small ? TTimestamp{1900, 1, 1, 0, 0, 0, 0} : formatter.LowestDate) ||
        Key(t) > Key(small ? TTimestamp{2079, 6, 6, 23, 59, 0, 0} : formatter.HighestDate))
        RefuseDate(t);
    if (t.nanosecond % 1000000 != 0 || !DatetimeKeepsMilliseconds(t.nanosecond / 1000000) ||
        (small && (t.second != 0 || t.nanosecond != 0)))
        RefuseChange(SourceDateText(t), type, field);
    p = PutDate(p, t);
    if (t.HasTime()) {
        *p++ = ' ';
        p = PutTime(p, t, true);
    }
    return p;
}

// A moment's quoted literal for a date-and-time column; false (nothing appended) where
// FormatValue writes it.
bool AppendMomentColumn(const TMsInsertFormatter& formatter, const TTimestamp& t, const TFieldDef& field, TMSFieldType type,
                        std::string& out)
{
    const bool timeOfDay = field.DataType == ftTime;
    char buf[128];
    char* p = buf;
    *p++ = '\'';
    switch (type) {
    case msftDate: p = PutDateColumn(t, timeOfDay, field, p); break;
    case msftDatetime2: case msftDatetimeOffset: p = PutDateTime2Column(t, timeOfDay, type, field, p); break;
    case msftTime: p = PutTimeColumn(t, timeOfDay, field, p); break;
    default: p = PutDatetimeColumn(formatter, t, timeOfDay, type, field, p); break;
    }
    if (!p)
        return false;
    *p++ = '\'';
    AppendChars(buf, p, out);
    return true;
}

// The families FormatColumn tells apart by the destination column's type.
enum class TColumnFamily { Other, Bit, ExactNumber, Floating, Character, Binary, Guid, DateTime };

TColumnFamily FamilyOf(TMSFieldType type)
{
    if (type == msftBit)
        return TColumnFamily::Bit;
    if (IsExactNumberColumn(type))
        return TColumnFamily::ExactNumber;
    if (type == msftFloat || type == msftReal)
        return TColumnFamily::Floating;
    if (IsCharColumn(type))
        return TColumnFamily::Character;
    if (IsBinaryColumn(type))
        return TColumnFamily::Binary;
    if (type == msUniqueIdentifier)
        return TColumnFamily::Guid;
    if (IsDateTimeColumn(type))
        return TColumnFamily::DateTime;
    return TColumnFamily::Other;
}

} // namespace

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
    bool written = true;
    switch (FamilyOf(dest.Type)) {
    case TColumnFamily::Bit: written = AppendBitColumn(value, field, out); break;
    case TColumnFamily::ExactNumber: written = AppendExactNumberColumn(value, field, dest, out); break;
    case TColumnFamily::Floating: written = AppendFloatingColumn(value, field, dest, out); break;
    case TColumnFamily::Character: written = AppendCharacterColumn(value, field, dest, TrimTrailingSpaces, out); break;
    case TColumnFamily::Binary: written = AppendBinaryColumn(value, field, dest, out); break;
    case TColumnFamily::Guid: written = AppendGuidColumn(value, field, out); break;
    case TColumnFamily::DateTime: {
        if (const auto* t = std::get_if<TTimestamp>(&value)) {
            if (!AppendMomentColumn(*this, *t, field, dest.Type, out))
                FormatValue(value, field, out);
            return;
        }
        TTimestamp moment;
        written = ReadMomentText(value, field, dest.Type, moment);
        if (written) {
            TFieldDef as = field;
            as.DataType = dest.Type == msftTime ? ftTime : ftDateTime;
            FormatColumn(index, TVariant(moment), as, out);
        }
        break;
    }
    case TColumnFamily::Other: FormatValue(value, field, out); break;
    }
    if (!written)
        throw EInsertFormatError(FormatNamedString("sValueDoesNotFit", "The value %s cannot be written as %s (%s) unchanged",
                                                   ShownValue(value, field), DestTypeText(dest), field.Name));
}

namespace {

// FormatColumnDateTime's literal at p (room for 40 characters); nullptr where it declines.
char* PutColumnDateTime(const TMsInsertFormatter& formatter, std::size_t index, std::string_view text, const TFieldDef& field,
                        char* p)
{
    if (field.DataType != ftDateTime || text.size() != 19)
        return nullptr;
    const std::vector<TBaseInsertFormatter::TDestColumn>& columns = formatter.DestColumns;
    if (index >= columns.size() || !columns[index].Known) {
        // As FormatValue: the moment checked against the date range, yyyymmdd and the time
        // where there is one (whole seconds: no fraction). A moment out of range is refused there.
        auto pair = [&](std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
        const TTimestamp t{pair(0) * 100 + pair(2), pair(5), pair(8), pair(11), pair(14), pair(17), 0};
        if (!formatter.DateInRange(t))
            return nullptr;
        p[0] = '\'';
        std::memcpy(p + 1, text.data(), 4);
        std::memcpy(p + 5, text.data() + 5, 2);
        std::memcpy(p + 7, text.data() + 8, 2);
        p += 9;
        if (t.HasTime()) {
            *p++ = ' ';
            std::memcpy(p, text.data() + 11, 8);
            p += 8;
        }
        *p++ = '\'';
        return p;
    }
    // datetime2 and datetimeoffset take every such moment; their literal (PutIsoDateTime) is the
    // text and a zero fraction. Other columns check the moment or write it otherwise.
    const TMSFieldType type = columns[index].Type;
    if (type != msftDatetime2 && type != msftDatetimeOffset)
        return nullptr;
    p[0] = '\'';
    std::memcpy(p + 1, text.data(), 19);
    std::memcpy(p + 20, ".0000000", 8);
    p += 28;
    if (type == msftDatetimeOffset) {
        std::memcpy(p, " +00:00", 7); // as FormatColumn: offsets arrive moved to UTC
        p += 7;
    }
    *p++ = '\'';
    return p;
}

} // namespace

bool TMsInsertFormatter::FormatColumnDateTime(std::size_t index, std::string_view text, const TFieldDef& field,
                                              std::string& out) const
{
    char buf[TColumnWriter::kPutRoom];
    const char* const end = PutColumnDateTime(*this, index, text, field, buf);
    if (!end)
        return false;
    AppendChars(buf, end, out);
    return true;
}

namespace {

// Column plans' writers: each the branch FormatColumn (or FormatValue, for a column the model
// does not know) takes for a value of its kind, through the same literal writers and checks.
const TMsInsertFormatter& Ms(const TBaseInsertFormatter& formatter) { return static_cast<const TMsInsertFormatter&>(formatter); }

bool WriteIntegerValue(const TBaseInsertFormatter&, std::size_t, const TFieldDef&, const TPlainValue& value, std::string& out)
{
    char buf[24];
    AppendChars(buf, PutInteger(value.Integer, buf), out);
    return true;
}

// The Put writers of integers write the digits by the quick writer (InsertIntegerText.h), the
// Write writers by the reference one.
char* PutIntegerValueAt(const TBaseInsertFormatter&, std::size_t, const TFieldDef&, const TPlainValue& value, char* p)
{
    return PutIntegerText(value.Integer, p);
}

bool WriteIntegerColumn(const TBaseInsertFormatter& formatter, std::size_t index, const TFieldDef&, const TPlainValue& value,
                        std::string& out)
{
    return AppendIntegerColumn(value.Integer, Ms(formatter).DestColumns[index], out);
}

char* PutIntegerColumnAt(const TBaseInsertFormatter& formatter, std::size_t index, const TFieldDef&, const TPlainValue& value,
                         char* p)
{
    return IntegerFits(value.Integer, Ms(formatter).DestColumns[index]) ? PutIntegerText(value.Integer, p) : nullptr;
}

// PutIntegerColumnAt for an integer column whose type the plan knows: its range checked here,
// without asking the column again for each value.
template <std::int64_t Low, std::int64_t High>
char* PutIntegerWithinAt(const TBaseInsertFormatter&, std::size_t, const TFieldDef&, const TPlainValue& value, char* p)
{
    return value.Integer >= Low && value.Integer <= High ? PutIntegerText(value.Integer, p) : nullptr;
}

char* PutFloatValueAt(const TBaseInsertFormatter&, std::size_t, const TFieldDef& field, const TPlainValue& value, char* p)
{
    return std::isfinite(value.Real) ? PutFloatValue(p, value.Real, field) : nullptr;
}

bool WriteFloatValue(const TBaseInsertFormatter& formatter, std::size_t index, const TFieldDef& field, const TPlainValue& value,
                     std::string& out)
{
    char buf[32];
    const char* const end = PutFloatValueAt(formatter, index, field, value, buf);
    if (!end)
        return false;
    AppendChars(buf, end, out);
    return true;
}

bool WriteFloatColumn(const TBaseInsertFormatter& formatter, std::size_t index, const TFieldDef&, const TPlainValue& value,
                      std::string& out)
{
    return AppendFloatColumn(value.Real, Ms(formatter).DestColumns[index], out);
}

char* PutFloatColumnAt(const TBaseInsertFormatter& formatter, std::size_t index, const TFieldDef&, const TPlainValue& value,
                       char* p)
{
    return PutFloatColumn(value.Real, Ms(formatter).DestColumns[index], p);
}

bool WriteDateTimeText(const TBaseInsertFormatter& formatter, std::size_t index, const TFieldDef& field,
                       const TPlainValue& value, std::string& out)
{
    return Ms(formatter).TMsInsertFormatter::FormatColumnDateTime(index, value.Text, field, out);
}

char* PutDateTimeTextAt(const TBaseInsertFormatter& formatter, std::size_t index, const TFieldDef& field,
                        const TPlainValue& value, char* p)
{
    return PutColumnDateTime(Ms(formatter), index, value.Text, field, p);
}

// A date column's text as the driver gave it: the day's literal as FormatColumn writes the day the
// general reading makes of it (into date, or as FormatValue, within the date range, into a
// column the model does not know); other texts and days are the general path's.
char* PutDateTextAt(const TBaseInsertFormatter& formatter, std::size_t index, const TFieldDef&, const TPlainValue& value, char* p)
{
    TTimestamp day;
    char* const end = PutPlainDateText(value.Text, day, p);
    const TMsInsertFormatter& ms = Ms(formatter);
    if (!end || ((index >= ms.DestColumns.size() || !ms.DestColumns[index].Known) && !ms.DateInRange(day)))
        return nullptr;
    return end;
}

bool WriteDateText(const TBaseInsertFormatter& formatter, std::size_t index, const TFieldDef& field, const TPlainValue& value,
                   std::string& out)
{
    char buf[TColumnWriter::kPutRoom];
    const char* const end = PutDateTextAt(formatter, index, field, value, buf);
    if (!end)
        return false;
    AppendChars(buf, end, out);
    return true;
}

// FormatColumnText's two writers, its checks of the field and the column made once in the plan.
bool WriteTextValue(const TBaseInsertFormatter& formatter, std::size_t, const TFieldDef&, const TPlainValue& value, std::string& out)
{
    AppendTextLiteral(formatter.TrimTrailingSpaces ? WithoutTrailingSpaces(value.Text) : value.Text, out);
    return true;
}

char* PutTextValueAt(const TBaseInsertFormatter& formatter, std::size_t, const TFieldDef&, const TPlainValue& value, char* p)
{
    return PutMsUnicodeLiteralOfBytes(formatter.TrimTrailingSpaces ? WithoutTrailingSpaces(value.Text) : value.Text, p);
}

bool WriteCharColumn(const TBaseInsertFormatter& formatter, std::size_t index, const TFieldDef&, const TPlainValue& value,
                     std::string& out)
{
    return AppendCharColumn(formatter.TrimTrailingSpaces ? WithoutTrailingSpaces(value.Text) : value.Text,
                            Ms(formatter).DestColumns[index], out);
}

char* PutCharColumnAt(const TBaseInsertFormatter& formatter, std::size_t index, const TFieldDef&, const TPlainValue& value,
                      char* p)
{
    const std::string_view text = formatter.TrimTrailingSpaces ? WithoutTrailingSpaces(value.Text) : value.Text;
    return CharColumnTakes(text, Ms(formatter).DestColumns[index]) ? PutMsUnicodeLiteralOfBytes(text, p) : nullptr;
}

// A truth text into a bit column (a source's Boolean handed out as text), as AppendBitColumn
// writes it; any other text is FormatColumn's to refuse.
char* PutTruthTextAt(const TBaseInsertFormatter&, std::size_t, const TFieldDef&, const TPlainValue& value, char* p)
{
    const int bit = TruthTextBit(value.Text);
    if (bit < 0)
        return nullptr;
    *p++ = bit ? '1' : '0';
    return p;
}

bool WriteTruthText(const TBaseInsertFormatter& formatter, std::size_t index, const TFieldDef& field, const TPlainValue& value,
                    std::string& out)
{
    char buf[1];
    if (!PutTruthTextAt(formatter, index, field, value, buf))
        return false;
    out += buf[0];
    return true;
}

// A binary value's literal, as FormatValue writes bytes whatever the column, and FormatColumn
// into a binary column they fit unchanged.
const std::uint8_t* BytesOf(const TPlainValue& value) { return reinterpret_cast<const std::uint8_t*>(value.Text.data()); }

bool WriteBytesValue(const TBaseInsertFormatter&, std::size_t, const TFieldDef&, const TPlainValue& value, std::string& out)
{
    AppendBytesLiteral(BytesOf(value), value.Text.size(), out);
    return true;
}

char* PutBytesValueAt(const TBaseInsertFormatter&, std::size_t, const TFieldDef&, const TPlainValue& value, char* p)
{
    return PutBytesLiteral(BytesOf(value), value.Text.size(), p);
}

bool WriteBinaryColumn(const TBaseInsertFormatter& formatter, std::size_t index, const TFieldDef&, const TPlainValue& value,
                       std::string& out)
{
    if (!BinaryFits(value.Text.size(), Ms(formatter).DestColumns[index]))
        return false;
    AppendBytesLiteral(BytesOf(value), value.Text.size(), out);
    return true;
}

char* PutBinaryColumnAt(const TBaseInsertFormatter& formatter, std::size_t index, const TFieldDef&, const TPlainValue& value,
                        char* p)
{
    return BinaryFits(value.Text.size(), Ms(formatter).DestColumns[index]) ? PutBytesLiteral(BytesOf(value), value.Text.size(), p)
                                                                           : nullptr;
}

// A driver's exact number's plain text into decimal or numeric, as AppendExactNumberColumn writes
// the exact number it reads as (its quick writer takes the text as it came: leading zeros, a
// plus sign and a zero's sign are dropped the same way); other texts are the general path's.
char* PutDecimalColumnAt(const TBaseInsertFormatter& formatter, std::size_t index, const TFieldDef&, const TPlainValue& value,
                         char* p)
{
    const TBaseInsertFormatter::TDestColumn& dest = Ms(formatter).DestColumns[index];
    TPlainDecimalWrite result;
    return PutPlainDecimalColumn(value.Text, dest.Size > 0 ? dest.Size : 18, dest.Size > 0 ? dest.Precision : 0, p, result);
}

bool WriteDecimalColumn(const TBaseInsertFormatter& formatter, std::size_t index, const TFieldDef&, const TPlainValue& value,
                        std::string& out)
{
    const TBaseInsertFormatter::TDestColumn& dest = Ms(formatter).DestColumns[index];
    return AppendPlainDecimalColumn(value.Text, dest.Size > 0 ? dest.Size : 18, dest.Size > 0 ? dest.Precision : 0, out) ==
           TPlainDecimalWrite::Written;
}

} // namespace

TColumnWriter TMsInsertFormatter::PlanColumn(std::size_t index, const TFieldDef& field, TCapturedShape shape) const
{
    TColumnWriter writer;
    const bool known = index < DestColumns.size() && DestColumns[index].Known;
    const TMSFieldType type = known ? DestColumns[index].Type : msftUserDefined;
    writer.NullLiteral = !known || !DestColumns[index].NotNull;
    auto use = [&](auto write, auto put) {
        writer.Write = write;
        writer.Put = put;
    };
    switch (shape) {
    case csInteger64:
    case csInteger32:
    case csIntegerText: {
        // A column that takes both ends of the shape's range takes every value of it unchecked.
        const bool wide = shape != csInteger32;
        const std::int64_t low = wide ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int32_t>::min();
        const std::int64_t high = wide ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int32_t>::max();
        if (!known || (IsExactNumberColumn(type) && IntegerFits(low, DestColumns[index]) && IntegerFits(high, DestColumns[index])))
            use(WriteIntegerValue, PutIntegerValueAt);
        else if (type == msftInt)
            use(WriteIntegerColumn, PutIntegerWithinAt<std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()>);
        else if (type == msftSmallInt)
            use(WriteIntegerColumn, PutIntegerWithinAt<-32768, 32767>);
        else if (type == msftTinyInt)
            use(WriteIntegerColumn, PutIntegerWithinAt<0, 255>);
        else if (IsExactNumberColumn(type))
            use(WriteIntegerColumn, PutIntegerColumnAt);
        break;
    }
    case csReal:
        if (!known)
            use(WriteFloatValue, PutFloatValueAt);
        else if (type == msftFloat || type == msftReal)
            use(WriteFloatColumn, PutFloatColumnAt);
        break;
    case csDateTimeText:
        if (field.DataType == ftDateTime && (!known || type == msftDatetime2 || type == msftDatetimeOffset))
            use(WriteDateTimeText, PutDateTimeTextAt);
        break;
    case csDateText:
        if (field.DataType == ftDate && (!known || type == msftDate))
            use(WriteDateText, PutDateTextAt);
        break;
    case csText:
        // Where FormatColumnText writes texts: into character columns and columns the model
        // does not know; besides, truth texts into bit columns (a Boolean some drivers hand out
        // as text), as FormatColumn writes them.
        if (IsBinaryFieldType(field.DataType))
            break;
        if (!known)
            use(WriteTextValue, PutTextValueAt);
        else if (IsCharColumn(type))
            use(WriteCharColumn, PutCharColumnAt);
        else if (FamilyOf(type) == TColumnFamily::Bit)
            use(WriteTruthText, PutTruthTextAt);
        break;
    case csBytes:
        // Bytes go unchanged into binary columns only (FormatColumn); FormatValue writes them
        // whatever the field.
        if (!known)
            use(WriteBytesValue, PutBytesValueAt);
        else if (IsBinaryColumn(type))
            use(WriteBinaryColumn, PutBinaryColumnAt);
        break;
    case csDecimalText:
        if (known && (type == msftDecimal || type == msftNumeric) && (field.DataType == ftFMTBcd || field.DataType == ftBCD))
            use(WriteDecimalColumn, PutDecimalColumnAt);
        break;
    default:
        break;
    }
    return writer;
}

bool TMsInsertFormatter::FormatColumnText(std::size_t index, std::string_view text, const TFieldDef& field,
                                          std::string& out) const
{
    if (IsBinaryFieldType(field.DataType))
        return false;
    TPlainValue value;
    value.Text = text;
    if (index >= DestColumns.size() || !DestColumns[index].Known)
        return WriteTextValue(*this, index, field, value, out); // as FormatValue writes a text
    // Texts into other types are taken apart by FormatColumn.
    return IsCharColumn(DestColumns[index].Type) && WriteCharColumn(*this, index, field, value, out);
}

bool TMsInsertFormatter::FormatColumnHex(std::size_t index, std::string_view digits, const TFieldDef& field,
                                         std::string& out) const
{
    (void)field;
    if (digits.size() % 2 != 0)
        return false;
    if (index < DestColumns.size() && DestColumns[index].Known) {
        // Bytes go unchanged into binary columns only (FormatColumn); FormatValue writes them
        // whatever the field.
        const TDestColumn& dest = DestColumns[index];
        if (!IsBinaryColumn(dest.Type) || !BinaryFits(digits.size() / 2, dest))
            return false;
    }
    // As AppendHex writes the bytes, and "0x" for none; the digits copied and upper-cased in
    // one pass.
    const std::size_t at = out.size();
    ReserveHexLiteral(digits.size() / 2, out);
    out.resize(at + 2 + digits.size());
    char* const literal = out.data() + at;
    literal[0] = '0';
    literal[1] = 'x';
    if (!CopyUpperHexDigits(digits.data(), digits.size(), literal + 2)) {
        out.resize(at);
        return false;
    }
    return true;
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
        AppendChars(buf, r.ptr, out);
        return;
    }
    case 3: { // double: the shortest text that reads back to the same value (as FloatToText)
        const double d = std::get<double>(value);
        char buf[32];
        char* const end = PutFloatValue(buf, d, field);
        if (!std::isfinite(d))
            throw EInsertFormatError(FormatNamedString("sFloatNotSupported",
                                                       "Float value '%s' is not supported in SQL Server!",
                                                       std::string(buf, end)));
        AppendChars(buf, end, out);
        return;
    }
    case 4: { // text
        std::string_view text = std::get<std::string>(value);
        if (IsBinaryFieldType(field.DataType)) {
            AppendBytesLiteral(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), out);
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
        AppendBytesLiteral(bytes.data(), bytes.size(), out);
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
            if (t.HasTime()) {
                *p++ = ' ';
                p = PutTime(p, t, true);
            }
        }
        *p++ = '\'';
        AppendChars(buf, p, out);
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
