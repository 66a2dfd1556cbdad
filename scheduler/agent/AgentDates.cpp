/*
 * Converts between day-count values and Qt dates and times, with the time fraction counted forward
 * even when the day number is negative.
 */
#include "scheduler/agent/AgentDates.h"

#include <cmath>

namespace orvex {

namespace {

const QDate kZeroDate(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

} // namespace

QDate DateOf(TDateTime value) { return kZeroDate.addDays(static_cast<qint64>(std::trunc(value))); }

QTime TimeOf(TDateTime value)
{
    // The fraction counts forward from midnight also before the zero date.
    auto ms = static_cast<int>(std::llround(std::fabs(value - std::trunc(value)) * kMsPerDay));
    // Rounding can reach a full day, which is no valid QTime.
    if (ms >= 86400000)
        ms = 86400000 - 1;
    return QTime::fromMSecsSinceStartOfDay(ms);
}

TDateTime DateTimeOf(const QDate& date, const QTime& time)
{
    const double days = static_cast<double>(kZeroDate.daysTo(date));
    const double fraction = time.isValid() ? time.msecsSinceStartOfDay() / kMsPerDay : 0.0;
    // One day before zero at 06:00 gives -1 - 0.25 = -1.25; DateOf and TimeOf turn that back into
    // 1899-12-29, 06:00.
    return days >= 0 ? days + fraction : days - fraction;
}

} // namespace orvex
