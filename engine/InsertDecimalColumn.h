#pragma once
// The quick writer of an exact number's text into a decimal or numeric column: one pass, no
// temporaries. Beside FormatColumn's exact-number family, whose rule it keeps.
#include <string>
#include <string_view>

namespace orvex {

enum class TPlainDecimalWrite { Written, Refused, NotPlain };

// The literal FormatColumn writes for the plain decimal text `text` (a sign or none, digits with
// at most one point, at least one digit) into decimal(precision, scale): leading zeros of the
// whole part and trailing zeros of the fraction dropped, no sign on a zero. Refused (nothing
// appended) where it keeps more fraction digits than scale or more whole digits than
// precision - scale; NotPlain (nothing appended) for any other text.
TPlainDecimalWrite AppendPlainDecimalColumn(std::string_view text, int precision, int scale, std::string& out);

// The same literal written at p, which has room for the text's size and one more character;
// answers its end, or nullptr (with `result` Refused or NotPlain) where nothing is written.
char* PutPlainDecimalColumn(std::string_view text, int precision, int scale, char* p, TPlainDecimalWrite& result);

} // namespace orvex
