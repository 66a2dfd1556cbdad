#include "metadata/DateTimeText.h"

#include <cstdint>
#include <cstring>

namespace orvex {

namespace {

// count digits at `at` (at least one when count is 0: as many as there are, up to 9).
// Every date and time of a copied table passes here: one bound for the loop, one test a digit.
inline bool ReadDigits(std::string_view text, std::size_t& at, std::size_t count, int& value)
{
    const std::size_t start = at;
    const std::size_t stop = text.size() - at < (count == 0 ? 9 : count) ? text.size() : at + (count == 0 ? 9 : count);
    int v = 0;
    for (unsigned digit; at < stop && (digit = static_cast<unsigned char>(text[at]) - unsigned('0')) <= 9; ++at)
        v = v * 10 + static_cast<int>(digit);
    value = v;
    return count == 0 ? at > start : at - start == count;
}

bool ReadClock(std::string_view text, std::size_t& at, TTimestamp& t)
{
    if (!ReadDigits(text, at, 2, t.hour) || at >= text.size() || text[at++] != ':' ||
        !ReadDigits(text, at, 2, t.minute) || at >= text.size() || text[at++] != ':' ||
        !ReadDigits(text, at, 2, t.second))
        return false;
    t.nanosecond = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        std::size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (digits == 9)
                return false; // finer than any type holds
            t.nanosecond = t.nanosecond * 10 + (text[at++] - '0');
            ++digits;
        }
        if (digits == 0)
            return false;
        for (; digits < 9; ++digits)
            t.nanosecond *= 10;
    }
    return t.hour < 24 && t.minute < 60 && t.second < 60;
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.remove_suffix(1);
    return text;
}

// Days since 0000-03-01 of a civil date, and back.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day)
{
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

} // namespace

bool IsCalendarDay(int year, int month, int day)
{
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1])
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month != 2 || day < 29 || leap;
}

bool ParseTimeOfDayText(std::string_view text, TTimestamp& t)
{
    text = Trimmed(text);
    std::size_t at = 0;
    t = TTimestamp{};
    return ReadClock(text, at, t) && at == text.size();
}

// "yyyy-mm-dd" and "yyyy-mm-dd hh:mm:ss" (or with a T), the forms drivers give most dates in,
// read at fixed places; false for anything else, which the general reading decides.
namespace {

// Eight bytes of a text at once (the first in the lowest byte).
inline std::uint64_t Load8(const char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// Whether the bytes of word at the places of mask's 0x80 bits are all ASCII digits: a byte
// below '0' or above '9' (or not ASCII) sets its high bit in one of the three terms, none of
// which carries into its neighbour.
inline bool DigitsAt(std::uint64_t word, std::uint64_t mask)
{
    constexpr std::uint64_t highs = 0x8080808080808080u, ones = 0x0101010101010101u;
    const std::uint64_t below = ~((word | highs) - ones * '0') & highs;
    const std::uint64_t above = ((word & ~highs) + ones * (0x80 - ':')) & highs;
    return ((word | below | above) & mask) == 0;
}

} // namespace

bool ReadPlainDateTime(std::string_view text, TTimestamp& t)
{
    const std::size_t n = text.size();
    if (n != 10 && n != 19)
        return false;
    // Every date and time a copy writes from its text passes here: the digits and separators
    // are tested eight bytes at a time. "yyyy-mm-" at 0, then "dd" (and the clock) after it.
    const char* const s = text.data();
    const std::uint64_t date = Load8(s);
    if (!DigitsAt(date, 0x0080800080808080u) || (date & 0xFF0000FF00000000u) != 0x2D00002D00000000u)
        return false;
    auto pair = [s](std::size_t k) { return (s[k] - '0') * 10 + (s[k + 1] - '0'); };
    if (n == 19) {
        // "dd hh:mm" at 8 and "hh:mm:ss" at 11
        const std::uint64_t day = Load8(s + 8), clock = Load8(s + 11);
        if (!DigitsAt(day, 0x0000000000008080u) || !DigitsAt(clock, 0x8080008080008080u) ||
            (clock & 0x0000FF0000FF0000u) != 0x00003A00003A0000u || (s[10] != ' ' && s[10] != 'T'))
            return false;
        t.hour = pair(11);
        t.minute = pair(14);
        t.second = pair(17);
    } else if (!DigitsAt(Load8(s + 2), 0x8080000000000000u)) {
        return false;
    }
    t.year = pair(0) * 100 + pair(2);
    t.month = pair(5);
    t.day = pair(8);
    return t.year >= 1 && IsCalendarDay(t.year, t.month, t.day) && t.hour < 24 && t.minute < 60 && t.second < 60;
}

bool IsPlainDateTimeText(std::string_view text)
{
    TTimestamp t{};
    return text.size() == 19 && text[10] == ' ' && ReadPlainDateTime(text, t);
}

bool ParseDateTimeText(std::string_view text, TTimestamp& t, bool& hasOffset)
{
    text = Trimmed(text);
    hasOffset = false;
    t = TTimestamp{};
    if (ReadPlainDateTime(text, t))
        return true;
    t = TTimestamp{};
    std::size_t at = 0;
    // Exactly four year digits: longer years, signs and words ("infinity") are no SQL Server dates.
    if (!ReadDigits(text, at, 4, t.year) || at >= text.size() || text[at++] != '-' ||
        !ReadDigits(text, at, 2, t.month) || at >= text.size() || text[at++] != '-' ||
        !ReadDigits(text, at, 2, t.day))
        return false;
    if (t.year < 1 || !IsCalendarDay(t.year, t.month, t.day))
        return false;
    if (at < text.size() && (text[at] == ' ' || text[at] == 'T')) {
        ++at;
        if (!ReadClock(text, at, t))
            return false;
    }
    if (at == text.size())
        return true;
    // An offset from UTC: "+02", "-05:30", "+05:30:00" (or "Z").
    int sign = 0, hours = 0, minutes = 0, seconds = 0;
    if (text[at] == 'Z' && at + 1 == text.size()) {
        hasOffset = true;
        return true;
    }
    if (text[at] == '+' || text[at] == '-')
        sign = text[at++] == '+' ? 1 : -1;
    if (sign == 0 || !ReadDigits(text, at, 2, hours))
        return false;
    if (at < text.size() && text[at] == ':') {
        ++at;
        if (!ReadDigits(text, at, 2, minutes))
            return false;
        if (at < text.size() && text[at] == ':') {
            ++at;
            if (!ReadDigits(text, at, 2, seconds))
                return false;
        }
    }
    if (at != text.size() || hours > 14 || minutes > 59 || seconds > 59)
        return false;
    hasOffset = true;
    // The same instant in UTC.
    const std::int64_t shift = sign * (hours * 3600 + minutes * 60 + seconds);
    std::int64_t secondsOfDay = t.hour * 3600 + t.minute * 60 + t.second - shift;
    std::int64_t days = DaysFromCivil(t.year, t.month, t.day);
    while (secondsOfDay < 0)
        secondsOfDay += 86400, --days;
    while (secondsOfDay >= 86400)
        secondsOfDay -= 86400, ++days;
    CivilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(secondsOfDay / 3600);
    t.minute = static_cast<int>(secondsOfDay / 60 % 60);
    t.second = static_cast<int>(secondsOfDay % 60);
    return t.year >= 1 && t.year <= 9999;
}

} // namespace orvex
