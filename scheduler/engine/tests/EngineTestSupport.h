#pragma once
// Shared pieces of the engine's tests: a data folder of the test's own (the scheduler's data
// folder lives under the common application data), a registry with Orvex_com registered, a
// record of the log lines, and the shop project run through the recording driver.
#include "automation/tests/AutomationTestSupport.h"
#include "scheduler/engine/tests/ServiceTestSupport.h"
#include "scheduler/service/EventLog.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <mutex>

namespace orvex::testing {

// The text a service call answers (its first value).
inline std::string Text(const TIpcValues& values) { return std::get<std::string>(values.at(0)); }

// Log lines as "Info:<msg>" / "Error:<msg>".
class TLogRecord {
public:
    TLogRecord()
    {
        GetEventLog().AddLogMsgProc(this, [this](const std::string& msg, TMsgType type, TMsgSignificance) {
            std::lock_guard lock(FLock);
            FLines.push_back(std::string(type == mtError ? "Error:" : type == mtWarning ? "Warning:" : "Info:") + msg);
        });
    }
    ~TLogRecord() { GetEventLog().RemoveLogMsgProc(this); }
    std::vector<std::string> Lines() const
    {
        std::lock_guard lock(FLock);
        return FLines;
    }
    bool Has(const std::string& line) const
    {
        for (const auto& l : Lines())
            if (l == line)
                return true;
        return false;
    }

private:
    mutable std::mutex FLock;
    std::vector<std::string> FLines;
};

} // namespace orvex::testing
