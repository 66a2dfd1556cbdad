#pragma once
// The closing text of a transfer run: headline, copied and failed counts, elapsed time.
// The import engine, the wizard, the console runner and the automation library all show it.
#include <cstdint>
#include <string>

namespace orvex {

// Lines joined by CR LF: the headline (interrupted, completed, completed with errors), the
// succeeded-of-total line, the failed line when processed differs from succeeded, and the
// total time as FormatDuration gives it.
std::string FormatCopySummary(int total, int processed, int succeeded, bool interrupted,
                              std::int64_t durationMs);

} // namespace orvex
