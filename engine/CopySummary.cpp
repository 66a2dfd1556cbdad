/*
 * Picks one of three headlines, then appends the counts and the elapsed time, writing CR LF before
 * each further line so that the text ends without a line break.
 */
#include "engine/CopySummary.h"

#include "framework/NamedStrings.h"
#include "framework/SysUtils.h"

namespace orvex {

std::string FormatCopySummary(int total, int processed, int succeeded, bool interrupted, std::int64_t durationMs)
{
    std::string text;
    // Tested first, so an interrupted run keeps that headline even if all its tables succeeded.
    if (interrupted)
        text = GetNamedString("sInterrupted", "Interrupted by user!");
    else if (total == succeeded)
        text = GetNamedString("sCopyCompletedSuccessfully", "Data copying process is completed successfully!");
    else
        text = GetNamedString("sCopyCompletedWithErrors", "Data copying process is completed with error(s)!");
    text += "\r\n";
    text += FormatNamedString("sTablesCopiedSuccessfully", "%d of %d object(s) has been copied successfully.",
                              succeeded, total);
    // With total 10, processed 7 and succeeded 5 the text says 5 of 10 and then 2 failed.
    if (processed != succeeded) {
        text += "\r\n";
        text += FormatNamedString("sTablesCopiedFailed", "%d object(s) has been failed.", processed - succeeded);
    }
    text += "\r\n";
    text += FormatNamedString("sCopyTime", "Total time: %s", FormatDuration(durationMs));
    return text;
}

} // namespace orvex
