/*
 * Scans the text once with pointers, narrows them past needless zeros, and copies out only the
 * digits that remain. Nothing is written until both the form and the digit counts have passed, so
 * a failure leaves the output buffer untouched. The appending form lends the string's own tail as
 * that buffer and then cuts it to the length used.
 */
#include "engine/InsertDecimalColumn.h"

#include <cstring>

namespace orvex {

char* PutPlainDecimalColumn(std::string_view text, int precision, int scale, char* out, TPlainDecimalWrite& result)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    const char* whole = p;
    while (p != end && *p >= '0' && *p <= '9')
        ++p;
    const char* const wholeEnd = p;
    // Without a point the fraction stays empty here, so the later steps need no separate case.
    const char* fraction = p;
    if (p != end && *p == '.') {
        fraction = ++p;
        while (p != end && *p >= '0' && *p <= '9')
            ++p;
    }
    // A leftover character, such as a blank or an exponent, ends up here, as do "", "-" and ".";
    // "5." and ".5" pass.
    if (p != end || (whole == wholeEnd && fraction == p)) {
        result = TPlainDecimalWrite::NotPlain;
        return nullptr;
    }
    while (whole != wholeEnd && *whole == '0')
        ++whole;
    const char* fractionEnd = p;
    while (fractionEnd != fraction && fractionEnd[-1] == '0')
        --fractionEnd;
    const auto wholeDigits = wholeEnd - whole, fractionDigits = fractionEnd - fraction;
    // Counted after trimming: for decimal(5,2), "001.500" keeps 1 and 1 digits and fits, while
    // "1234.5" has 4 whole digits against 3.
    if (fractionDigits > scale || wholeDigits > precision - scale) {
        result = TPlainDecimalWrite::Refused;
        return nullptr;
    }
    // At most the text's characters and a 0 before a point that had no whole digits.
    if (negative && (wholeDigits != 0 || fractionDigits != 0))
        *out++ = '-';
    if (wholeDigits == 0) {
        *out++ = '0';
    } else {
        std::memcpy(out, whole, static_cast<std::size_t>(wholeDigits));
        out += wholeDigits;
    }
    if (fractionDigits != 0) {
        *out++ = '.';
        std::memcpy(out, fraction, static_cast<std::size_t>(fractionDigits));
        out += fractionDigits;
    }
    result = TPlainDecimalWrite::Written;
    return out;
}

TPlainDecimalWrite AppendPlainDecimalColumn(std::string_view text, int precision, int scale, std::string& out)
{
    const std::size_t at = out.size();
    // The extra character is for ".5", which grows to "0.5".
    out.resize(at + text.size() + 1);
    TPlainDecimalWrite result;
    const char* const end = PutPlainDecimalColumn(text, precision, scale, out.data() + at, result);
    // On failure the string returns to its former length.
    out.resize(end ? static_cast<std::size_t>(end - out.data()) : at);
    return result;
}

} // namespace orvex
