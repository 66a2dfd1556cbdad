#pragma once
// The scheduler programs' plain text log: one line per message with the date, time and message
// type, appended to a file that is moved aside to a ".old" file once it reaches its size limit.
// Every message is also handed to the registered receivers.
#include "framework/Published.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orvex {

ORVEX_ENUM(TMsgType, mtInfo, mtWarning, mtError);
ORVEX_ENUM(TMsgSignificance, msLow, msMedium, msHigh);

using TCustomLogMsgProc = std::function<void(const std::string& msg, TMsgType msgType, TMsgSignificance significance)>;

class TEventLog {
public:
    static constexpr int MaxLogMsgProcs = 100;

    TEventLog() = default;
    TEventLog(const TEventLog&) = delete;
    TEventLog& operator=(const TEventLog&) = delete;

    // Size limit in KiB; 0 or less turns the move to ".old" off.
    int MaxSizeKB = 10240;

    // Nothing for an empty name; otherwise creates the file's folder when missing, and the next
    // line is preceded by three separator lines.
    void SetFileName(const std::string& name);
    std::string FileName() const;

    // Registers a receiver for the object owner (the object it is bound to). At most
    // MaxLogMsgProcs receivers at a time; one more raises an exception.
    void AddLogMsgProc(const void* owner, TCustomLogMsgProc proc);
    // Removes the first receiver registered for owner (the last one moves into its place);
    // nothing when there is none.
    void RemoveLogMsgProc(const void* owner);
    int LogMsgProcCount() const;

    // Writes the line and calls every receiver with msg as given, in registration order. A
    // receiver may log again on the same thread; it must not wait for another thread that logs.
    void Log(const std::string& msg, TMsgType msgType, TMsgSignificance significance);
    void LogInfo(const std::string& msg, TMsgSignificance significance = msLow) { Log(msg, mtInfo, significance); }
    void LogError(const std::string& msg, TMsgSignificance significance = msHigh) { Log(msg, mtError, significance); }

    // "<date and time>    Info:    <msg>" as Log writes it.
    static std::string FormatLine(TDateTime when, const std::string& msg, TMsgType msgType);

private:
    struct TReceiver {
        const void* Owner = nullptr;
        TCustomLogMsgProc Proc;
    };

    void WriteToFile(const std::string& line);

    bool FSeparatorDue = false;
    mutable std::recursive_mutex FLock;
    std::string FFileName;
    std::vector<TReceiver> FReceivers;
};

// The process's log: the service and the agent each have one.
TEventLog& GetEventLog();

} // namespace orvex
