#include "engine/SqlLog.h"

#include <chrono>

namespace orvex {

void TSqlStatementLog::WriteText(std::string_view utf8)
{
    if (utf8.empty())
        return;
    std::lock_guard guard(FLock);
    if (BytesWritten() == 0)
        WriteBytes("\xFF\xFE", 2);
    Write(utf8);
}

void TSqlStatementLog::ForceFlush()
{
    std::unique_lock guard(FLock, std::chrono::seconds(1));
    if (!guard.owns_lock())
        return;
    try {
        Flush();
    } catch (const std::exception&) {
        // The process ends now; the run's log says what was interrupted.
    }
}

} // namespace orvex
