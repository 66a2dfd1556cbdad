#pragma once
// The quick writer of a date's text into a date column: the day's digits copied from the text as
// the driver gave it, no moment made. Beside FormatColumn's date-and-time family, whose rule it
// keeps.
#include "platform/base/Variant.h"

#include <string_view>

namespace orvex {

// For exactly "yyyy-mm-dd", a day of the calendar in years 1 to 9999 (what ParseDateTimeText
// reads such a text as, to the same day): the literal FormatColumn writes for that day into a
// date column, 'yyyymmdd' with its quotes, at p (room for 10 characters), the day into `day`;
// answers the literal's end. nullptr for any other text (blanks, a time, an offset, a zero or
// other day off the calendar, other years): the general path decides those.
char* PutPlainDateText(std::string_view text, TTimestamp& day, char* p);

} // namespace orvex
