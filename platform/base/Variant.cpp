#include "platform/base/Variant.h"

#include "platform/base/Exception.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fmt/format.h>
#include <sys/time.h>

namespace orvex {

namespace {
// Days from civil date (proleptic Gregorian), epoch 1970-01-01. Constant, so date-times built
// while other files initialise their namespace-scope values do not see an epoch of 0.
constexpr long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

constexpr long long kDelphiEpochDays = DaysFromCivil(1899, 12, 30);
} // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    double days = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kDelphiEpochDays);
    double frac = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
    // Before the epoch the fraction still counts forward from midnight: -1.25 is 1899-12-29 06:00.
    return days >= 0 ? days + frac : days - frac;
}

TDateTime TTimestamp::ToDateTime() const
{
    return EncodeDateTime(year, month, day, hour, minute, second, 0) +
           (nanosecond / 1e6) / 86400000.0 * (DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) >= kDelphiEpochDays ? 1 : -1);
}

TTimestamp TTimestamp::FromDateTime(TDateTime value)
{
    double whole = std::trunc(value);
    double frac = std::fabs(value - whole);
    long long ms = std::llround(frac * 86400000.0);
    long long days = static_cast<long long>(whole);
    // Rounded up to the next midnight: that is the next calendar day whatever the sign.
    if (ms >= 86400000) { ms -= 86400000; days += 1; }
    TTimestamp t;
    CivilFromDays(days + kDelphiEpochDays, t.year, t.month, t.day);
    t.hour = static_cast<int>(ms / 3600000);
    t.minute = static_cast<int>(ms / 60000 % 60);
    t.second = static_cast<int>(ms / 1000 % 60);
    t.nanosecond = static_cast<int>(ms % 1000) * 1000000;
    return t;
}

TDateTime NowDateTime()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm lt;
    localtime_r(&tv.tv_sec, &lt);
    return EncodeDateTime(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec,
                          static_cast<int>(tv.tv_usec / 1000));
}

std::string FloatToText(double value)
{
    char buf[32];
    return std::string(buf, PutShortestDouble(buf, value));
}

char* PutShortestDouble(char* first, double value)
{
    // A double that is n / 10^k for a whole n below 2^53 and the least such k reads back from
    // the decimal of n with k places (both are exact doubles and the quotient is rounded to the
    // nearest), and no decimal of fewer digits does (it would be one of fewer places). So those
    // are its shortest digits; the library's choice between fixed and exponent form (the
    // shorter, fixed on a tie) is made here from their lengths.
    static constexpr double kScale[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e-8 && magnitude < 1e15) {
        for (int k = 0; k < 9; ++k) {
            // nearbyint without the library call: below 2^52, adding and taking away 2^52 rounds
            // to a whole number as it does (the current rounding); from 2^52 on doubles are whole.
            const double product = magnitude * kScale[k];
            const double scaled = product < 0x1p52 ? (product + 0x1p52) - 0x1p52 : product;
            if (scaled >= 9007199254740992.0)
                break;
            if (scaled / kScale[k] != magnitude)
                continue;
            char digits[24];
            const int length =
                static_cast<int>(std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(scaled)).ptr - digits);
            int significant = length; // without trailing zeros (there are none when k > 0)
            while (significant > 1 && digits[significant - 1] == '0')
                --significant;
            const int exponent = length - 1 - k;
            const int fixedLength = k == 0 ? length : length > k ? length + 1 : 2 + k;
            const int absExponent = exponent < 0 ? -exponent : exponent;
            const int expLength = significant + (significant > 1 ? 1 : 0) + 2 + (absExponent >= 100 ? 3 : 2);
            char* p = first;
            if (value < 0)
                *p++ = '-';
            if (fixedLength <= expLength) {
                if (k == 0) {
                    std::memcpy(p, digits, static_cast<std::size_t>(length));
                    return p + length;
                }
                if (length > k) {
                    std::memcpy(p, digits, static_cast<std::size_t>(length - k));
                    p += length - k;
                    *p++ = '.';
                    std::memcpy(p, digits + length - k, static_cast<std::size_t>(k));
                    return p + k;
                }
                *p++ = '0';
                *p++ = '.';
                for (int z = length; z < k; ++z)
                    *p++ = '0';
                std::memcpy(p, digits, static_cast<std::size_t>(length));
                return p + length;
            }
            *p++ = digits[0];
            if (significant > 1) {
                *p++ = '.';
                std::memcpy(p, digits + 1, static_cast<std::size_t>(significant - 1));
                p += significant - 1;
            }
            *p++ = 'e';
            *p++ = exponent < 0 ? '-' : '+';
            if (absExponent < 10)
                *p++ = '0';
            return std::to_chars(p, p + 4, absExponent).ptr;
        }
    }
    return std::to_chars(first, first + 32, value).ptr;
}

double TextToFloat(const std::string& text)
{
    double v = 0;
    const char* b = text.data();
    const char* e = b + text.size();
    while (b < e && *b == ' ') ++b;
    if (b < e && *b == '+') ++b;
    auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e || b == e)
        throw Exception::Fmt("'{}' is not a valid floating point value", text);
    return v;
}

std::int64_t TextToInt(const std::string& text)
{
    std::int64_t v = 0;
    const char* b = text.data();
    const char* e = b + text.size();
    if (b < e && *b == '+') ++b;
    auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e || b == e)
        throw Exception::Fmt("'{}' is not a valid integer value", text);
    return v;
}

std::string VariantToText(const TVariant& v)
{
    struct Visitor {
        std::string operator()(const TNull&) const { return "NULL"; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return FloatToText(d); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const TBytes& b) const { return fmt::format("({} bytes)", b.size()); }
        std::string operator()(const TTimestamp& t) const
        {
            std::string s = fmt::format("{:04}-{:02}-{:02}", t.year, t.month, t.day);
            if (t.HasTime()) s += fmt::format(" {:02}:{:02}:{:02}", t.hour, t.minute, t.second);
            if (t.nanosecond) s += fmt::format(".{:03}", t.nanosecond / 1000000);
            return s;
        }
        std::string operator()(const TDecimal& d) const { return d.text; }
    };
    return std::visit(Visitor{}, v);
}

} // namespace orvex
