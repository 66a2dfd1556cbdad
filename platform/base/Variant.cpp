#include "platform/base/Variant.h"

#include "platform/base/Exception.h"

#include <charconv>
#include <cmath>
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
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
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
