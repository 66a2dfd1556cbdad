// One pass over a driver's plain decimal text, no temporaries: the rule is NormalizeDecimalText's
// (leading zeros dropped, the fraction kept as given, no sign on a zero).
#include "metadata/odbc/OdbcPlainDecimal.h"

namespace orvex {

bool NormalizePlainDecimalText(std::string_view text, std::string& out)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    const char* const wholeFrom = p;
    while (p != end && *p >= '0' && *p <= '9')
        ++p;
    const char* const wholeTo = p;
    const char* fractionFrom = p;
    if (p != end && (*p == '.' || *p == ',')) {
        fractionFrom = ++p;
        while (p != end && *p >= '0' && *p <= '9')
            ++p;
    }
    if (p != end || (wholeFrom == wholeTo && fractionFrom == p))
        return false;
    const char* significant = wholeFrom;
    while (significant != wholeTo && *significant == '0')
        ++significant;
    bool zero = significant == wholeTo;
    for (const char* f = fractionFrom; zero && f != p; ++f)
        zero = *f == '0';
    out.clear();
    if (negative && !zero)
        out += '-';
    if (significant == wholeTo)
        out += '0';
    else
        out.append(significant, static_cast<std::size_t>(wholeTo - significant));
    if (fractionFrom != p) {
        out += '.';
        out.append(fractionFrom, static_cast<std::size_t>(p - fractionFrom));
    }
    return true;
}

} // namespace orvex
