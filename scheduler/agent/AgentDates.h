#pragma once
// Date-time values (days since 1899-12-30, local time) in the agent's date and time editors.
#include "platform/base/Variant.h"

#include <QDate>
#include <QTime>

namespace orvex {

// The whole days of the value.
QDate DateOf(TDateTime value);
// Its time of day, to the millisecond.
QTime TimeOf(TDateTime value);
TDateTime DateTimeOf(const QDate& date, const QTime& time);

} // namespace orvex
