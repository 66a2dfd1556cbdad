#include "engine/InsertDecimalColumn.h"

namespace orvex {

TPlainDecimalWrite AppendPlainDecimalColumn(std::string_view text, int precision, int scale, std::string& out)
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
    const char* fraction = p;
    if (p != end && *p == '.') {
        fraction = ++p;
        while (p != end && *p >= '0' && *p <= '9')
            ++p;
    }
    if (p != end || (whole == wholeEnd && fraction == p))
        return TPlainDecimalWrite::NotPlain;
    while (whole != wholeEnd && *whole == '0')
        ++whole;
    const char* fractionEnd = p;
    while (fractionEnd != fraction && fractionEnd[-1] == '0')
        --fractionEnd;
    const auto wholeDigits = wholeEnd - whole, fractionDigits = fractionEnd - fraction;
    if (fractionDigits > scale || wholeDigits > precision - scale)
        return TPlainDecimalWrite::Refused;
    if (negative && (wholeDigits != 0 || fractionDigits != 0))
        out += '-';
    if (wholeDigits == 0)
        out += '0';
    else
        out.append(whole, static_cast<std::size_t>(wholeDigits));
    if (fractionDigits != 0) {
        out += '.';
        out.append(fraction, static_cast<std::size_t>(fractionDigits));
    }
    return TPlainDecimalWrite::Written;
}

} // namespace orvex
