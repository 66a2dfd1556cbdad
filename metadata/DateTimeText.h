#pragma once
// Date and time values that a source hands out as text ("838:59:59", "0000-00-00",
// "12000-12-15", "infinity", "2020-01-02 03:04:05.123456+02"), read exactly: a text that is no
// value SQL Server's date and time types hold is refused rather than moved, cut or nulled.
#include "platform/base/Variant.h"

#include <string_view>

namespace orvex {

// "hh:mm:ss[.f]" with up to nine fraction digits: true for a time of day (00:00:00 to
// 23:59:59.999999999); t gets the time on day 1899-12-30. Longer hours, negative times and
// anything else: false.
bool ParseTimeOfDayText(std::string_view text, TTimestamp& t);

// "yyyy-mm-dd[ hh:mm:ss[.f]][+hh[:mm[:ss]]]" (also "T" between date and time): true for a day of
// the calendar in years 1 to 9999. A value with an offset is moved to UTC (the same instant) and
// hasOffset is set; the instant must stay within years 1 to 9999.
bool ParseDateTimeText(std::string_view text, TTimestamp& t, bool& hasOffset);
// The same for exactly "yyyy-mm-dd" or "yyyy-mm-dd hh:mm:ss" (or with a T), read at fixed places,
// where ParseDateTimeText reads such texts first: false for any other text (which
// ParseDateTimeText may still read). Sets only the fields the form holds.
bool ReadPlainDateTime(std::string_view text, TTimestamp& t);
// Exactly "yyyy-mm-dd hh:mm:ss" (a space, not a T) that ReadPlainDateTime reads: a date and time
// whose literal may be written from its text.
bool IsPlainDateTimeText(std::string_view text);

// Whether year, month and day name a day of the (proleptic Gregorian) calendar.
bool IsCalendarDay(int year, int month, int day);

} // namespace orvex
