#include "metadata/odbc/SqliteRealTexts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <sqlite3.h>

namespace orvex {

namespace {

// Powers of ten a long double holds exactly (its 64-bit significand holds 5^27).
constexpr long double kPow10[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L,
                                  1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L};

} // namespace

// SQLite reads at most 18 or 19 significant digits, into a 64-bit integer, and scales it by powers
// of ten in long double arithmetic. The text's value to a long double's 64 bits: exact but for
// one rounding where the scale is an exact power of ten, else within a few units. Its double is SQLite's
// answer where that value lies farther from midway between two doubles than SQLite's arithmetic
// can err (a few units of the 64th bit with an exact scale, a few dozen with a computed one).
TSqliteReadBack SqliteReadsBack(std::string_view text, double d)
{
    if (!std::isfinite(d))
        return TSqliteReadBack::Unsure;
    std::size_t at = 0;
    const bool negative = at < text.size() && text[at] == '-';
    at += negative ? 1 : 0;
    std::uint64_t s = 0;
    int digits = 0, exponent = 0;
    bool point = false, any = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            break;
        any = true;
        if (s == 0 && c == '0') {
            exponent -= point ? 1 : 0;
            continue;
        }
        if (++digits > 18)
            return TSqliteReadBack::Unsure;
        s = s * 10 + static_cast<unsigned>(c - '0');
        exponent -= point ? 1 : 0;
    }
    if (!any)
        return TSqliteReadBack::Unsure;
    if (at < text.size()) {
        if (text[at] != 'e' && text[at] != 'E')
            return TSqliteReadBack::Unsure;
        int e = 0;
        const char* b = text.data() + at + 1;
        const char* end = text.data() + text.size();
        if (b < end && *b == '+')
            ++b;
        const auto r = std::from_chars(b, end, e);
        if (r.ec != std::errc() || r.ptr != end || b == end)
            return TSqliteReadBack::Unsure;
        exponent += e;
    }
    if (s == 0) // zero, of either sign, equals zero of either sign
        return d == 0 ? TSqliteReadBack::Same : TSqliteReadBack::Different;
    if (!(std::fabs(d) >= 1e-290 && std::fabs(d) <= 1e290))
        return TSqliteReadBack::Unsure;
    while (s % 10 == 0) {
        s /= 10;
        ++exponent;
    }
    long double q = 0;
    int margin = 4;
    if (exponent >= -22 && exponent <= 22) {
        q = exponent < 0 ? static_cast<long double>(s) / kPow10[-exponent]
                         : static_cast<long double>(s) * kPow10[exponent];
    } else {
        // A computed power errs by a unit or two of the 64th bit (no strtold: it reads by the locale).
        const long double scale = std::pow(10.0L, static_cast<long double>(exponent < 0 ? -exponent : exponent));
        q = exponent < 0 ? static_cast<long double>(s) / scale : static_cast<long double>(s) * scale;
        margin = 64;
    }
    std::uint64_t bits = 0; // the top 64 bits of q's significand
    if constexpr (std::numeric_limits<long double>::digits == 64) {
        std::memcpy(&bits, &q, sizeof bits); // the x87 format keeps them, explicitly, in its first 8 bytes
    } else {
        int binary = 0;
        bits = static_cast<std::uint64_t>(std::ldexp(std::frexp(q, &binary), 64));
    }
    const int beyond = static_cast<int>(bits & 0x7ff); // the 11 bits a double drops; 0x400 is midway
    if (std::abs(beyond - 0x400) <= margin)
        return TSqliteReadBack::Unsure;
    const double read = static_cast<double>(negative ? -q : q);
    return read == d ? TSqliteReadBack::Same : TSqliteReadBack::Different;
}

namespace {

// SQLite's printf('%!.15g') of a real whose shortest text has at most 15 significant digits: those
// digits (SQLite's long double digits err far less than the distance of d's 15-digit rounding
// from its ties), laid out as SQLite lays them out: fixed from 1e-4 to below 1e15, else with an
// exponent of at least two digits; no trailing zeros but ".0"; no sign on a zero. False for a
// real whose shortest text is longer.
bool FifteenDigitsText(double d, char* buf)
{
    if (d == 0) {
        std::memcpy(buf, "0.0", 4);
        return true;
    }
    char shortest[40];
    const char* end = std::to_chars(shortest, shortest + sizeof shortest, d, std::chars_format::scientific).ptr;
    const char* p = shortest;
    char* out = buf;
    if (*p == '-')
        *out++ = *p++;
    char digits[24];
    int count = 0;
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.')
            digits[count++] = *p;
    if (count > 15 || p == end)
        return false;
    int exponent = 0;
    const char* e = p + 1 + (p[1] == '+' ? 1 : 0);
    if (std::from_chars(e, end, exponent).ptr != end)
        return false;
    if (exponent < -4 || exponent > 14) {
        *out++ = digits[0];
        *out++ = '.';
        for (int i = 1; i < count; ++i)
            *out++ = digits[i];
        if (count == 1)
            *out++ = '0';
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10)
            *out++ = '0';
        out = std::to_chars(out, out + 4, magnitude).ptr;
    } else if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = -1; i > exponent; --i)
            *out++ = '0';
        for (int i = 0; i < count; ++i)
            *out++ = digits[i];
    } else {
        for (int i = 0; i <= exponent; ++i)
            *out++ = i < count ? digits[i] : '0';
        *out++ = '.';
        if (count <= exponent + 1)
            *out++ = '0';
        for (int i = exponent + 1; i < count; ++i)
            *out++ = digits[i];
    }
    *out = '\0';
    return true;
}

// A whole number of hundredths below 1e13 (money), found without a search for the shortest text:
// the double nearest n/100 has n/100 as its shortest text there (no other number of hundredths
// lies within its last bit). n: the magnitude's digits without trailing zeros, k (0 to 2) the
// fraction digits of them. False where d is not one, or SQLite's reading back of the text is not sure.
bool Hundredths(double d, std::int64_t& n, int& k)
{
    const double magnitude = std::fabs(d);
    if (!(magnitude >= 0.01 && magnitude < 1e13))
        return false;
    n = static_cast<std::int64_t>(magnitude * 100 + 0.5);
    if (static_cast<double>(n) / 100 != magnitude)
        return false;
    k = 2;
    for (; k > 0 && n % 10 == 0; --k)
        n /= 10;
    if (k > 0) {
        // SQLite's reading of the text: one rounding of n/10^k to a long double, then to a double.
        const long double q = static_cast<long double>(n) / kPow10[k];
        std::uint64_t bits = 0;
        if constexpr (std::numeric_limits<long double>::digits == 64) {
            std::memcpy(&bits, &q, sizeof bits);
        } else {
            int binary = 0;
            bits = static_cast<std::uint64_t>(std::ldexp(std::frexp(q, &binary), 64));
        }
        if (std::abs(static_cast<int>(bits & 0x7ff) - 0x400) <= 4 || static_cast<double>(q) != magnitude)
            return false;
    }
    return true;
}

// FifteenDigitsText of a number of hundredths (see Hundredths); 0 where d is not one.
int HundredthsText(double d, char* buf)
{
    std::int64_t n = 0;
    int k = 0;
    if (!Hundredths(d, n, k))
        return 0;
    char* out = buf;
    if (d < 0)
        *out++ = '-';
    const std::int64_t scale = k == 2 ? 100 : k == 1 ? 10 : 1;
    out = std::to_chars(out, out + 20, n / scale).ptr;
    *out++ = '.';
    if (k == 0) {
        *out++ = '0';
    } else {
        const std::int64_t part = n % scale;
        if (k == 2)
            *out++ = static_cast<char>('0' + part / 10);
        *out++ = static_cast<char>('0' + part % 10);
    }
    *out = '\0';
    return static_cast<int>(out - buf);
}

} // namespace

// quote(): 15 significant digits where SQLite reads them back as the value, else 21.
int SqliteQuotedReal(double d, char* buf)
{
    if (!std::isfinite(d))
        return 0;
    if (const int length = HundredthsText(d, buf))
        return length;
    if (!FifteenDigitsText(d, buf))
        sqlite3_snprintf(64, buf, "%!.15g", d);
    switch (SqliteReadsBack(buf, d)) {
    case TSqliteReadBack::Same: break;
    case TSqliteReadBack::Different: sqlite3_snprintf(64, buf, "%!.20e", d); break;
    case TSqliteReadBack::Unsure: return 0;
    }
    return static_cast<int>(std::strlen(buf));
}

namespace {

// The shortest text of d: its significant digits (at most 17) and the power of ten of the first.
struct TShortest {
    char Digits[24];
    int Count = 0;
    int Exponent = 0;
};

bool Shortest(double d, TShortest& shortest)
{
    char text[40];
    const char* end = std::to_chars(text, text + sizeof text, d, std::chars_format::scientific).ptr;
    const char* p = text + (text[0] == '-' ? 1 : 0);
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.')
            shortest.Digits[shortest.Count++] = *p;
    if (p == end)
        return false;
    const char* e = p + 1 + (p[1] == '+' ? 1 : 0);
    return std::from_chars(e, end, shortest.Exponent).ptr == end;
}

// Whether no text of d with k fraction digits (SQLite's rounding, whichever way it goes) can read
// back as d: the nearest k-digit number lies more than a unit of d's last bit away. d's
// shortest text has more fraction digits than k and at most 15 digits, so SQLite writes all k.
bool NoTextOfFractionDigits(double d, int k)
{
    const long double x = std::fabs(static_cast<long double>(d)) * kPow10[k];
    const long double cut = x - std::floor(x);
    const long double nearest = cut < 0.5L ? cut : 1 - cut;
    return nearest > 2 * x * 0x1p-52L;
}

} // namespace

// Where d's shortest text has at most 15 digits, f of them fraction digits: with fewer than f
// no text can read back (the nearest such numbers lie off d), and with f SQLite's text is that
// shortest one. Otherwise, and where that is not sure, each k is tried as the SQL tries it.
int SqliteRealFractionDigits(double d, sqlite3* db)
{
    // A number of hundredths: its shortest text has k fraction digits, and no number of fewer
    // lies within two units of its last bit (they are hundredths apart, far more below 1e13).
    std::int64_t hundredths = 0;
    int fraction = 0;
    if (Hundredths(d, hundredths, fraction))
        return fraction;
    char text[400]; // a real's whole digits are at most 309
    sqlite3_stmt* probe = nullptr;
    int answer = 39;
    int from = 0;
    TShortest shortest;
    if (d != 0 && std::isfinite(d) && Shortest(d, shortest) && shortest.Count <= 15) {
        const int f = std::max(0, shortest.Count - 1 - shortest.Exponent);
        for (; from < f && from <= 17 && NoTextOfFractionDigits(d, from); ++from) {
        }
        if (from > 17)
            return 39;
        if (from == f) {
            // The shortest text, written in full: its digits and the power of ten of the last.
            std::memcpy(text, shortest.Digits, static_cast<std::size_t>(shortest.Count));
            text[shortest.Count] = 'e';
            const char* end = std::to_chars(text + shortest.Count + 1, text + sizeof text,
                                            shortest.Exponent - shortest.Count + 1).ptr;
            const TSqliteReadBack back =
                SqliteReadsBack(std::string_view(text, static_cast<std::size_t>(end - text)), std::fabs(d));
            if (back == TSqliteReadBack::Same)
                return f;
            if (back == TSqliteReadBack::Different)
                ++from;
        }
    }
    for (int k = from; k <= 17; ++k) {
        sqlite3_snprintf(sizeof text, text, "%!.*f", k, d);
        TSqliteReadBack back = SqliteReadsBack(text, d);
        if (back == TSqliteReadBack::Unsure) {
            // The held-values pass's own SQL, asked of SQLite.
            if (!probe && sqlite3_prepare_v2(db, "SELECT CAST(printf(?1, ?2) AS REAL) = ?2", -1, &probe, nullptr) != SQLITE_OK)
                probe = nullptr;
            back = TSqliteReadBack::Different;
            if (probe) {
                sqlite3_reset(probe);
                const std::string format = "%!." + std::to_string(k) + "f";
                sqlite3_bind_text(probe, 1, format.data(), static_cast<int>(format.size()), SQLITE_TRANSIENT);
                sqlite3_bind_double(probe, 2, d);
                if (sqlite3_step(probe) == SQLITE_ROW && sqlite3_column_int(probe, 0) == 1)
                    back = TSqliteReadBack::Same;
            }
        }
        if (back == TSqliteReadBack::Same) {
            answer = k;
            break;
        }
    }
    sqlite3_finalize(probe);
    return answer;
}

int SqliteIntegerWholeDigits(std::int64_t i)
{
    if (i == 0)
        return 0;
    char buf[24];
    const char* end = std::to_chars(buf, buf + sizeof buf, i).ptr;
    return static_cast<int>(end - buf) - (i < 0 ? 1 : 0);
}

// Below 1e18 the digits of the magnitude cut to an integer; above, of its printf('%.0f') text.
int SqliteRealWholeDigits(double d)
{
    const double magnitude = std::fabs(d);
    if (magnitude < 1)
        return 0;
    if (magnitude < 1e18)
        return SqliteIntegerWholeDigits(static_cast<std::int64_t>(magnitude));
    char text[400];
    sqlite3_snprintf(sizeof text, text, "%.0f", magnitude);
    return static_cast<int>(std::strlen(text));
}

namespace {

void QuoteFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    char buf[64];
    int length = 0;
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_INTEGER:
        length = static_cast<int>(
            std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(sqlite3_value_int64(argv[0]))).ptr - buf);
        break;
    case SQLITE_FLOAT: length = SqliteQuotedReal(sqlite3_value_double(argv[0]), buf); break;
    default: break;
    }
    if (length > 0)
        sqlite3_result_text(context, buf, length, SQLITE_TRANSIENT);
    else
        sqlite3_result_null(context);
}

} // namespace

void RegisterSqliteQuoteFunction(sqlite3* db)
{
    // Direct only: no view, trigger or schema of a database can call it.
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    sqlite3_create_function_v2(db, "orvex_quote", 1, flags, nullptr, QuoteFunction, nullptr, nullptr, nullptr);
}

} // namespace orvex
