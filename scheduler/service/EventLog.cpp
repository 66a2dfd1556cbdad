#include "scheduler/service/EventLog.h"

#include "framework/NamedStrings.h"
#include "framework/SysUtils.h"
#include "platform/base/TextChecks.h"
#include "scheduler/service/SchedulerClock.h"

#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orvex {

namespace fs = std::filesystem;

namespace {

const char SeparatorLine[] = "-------------------------------------------------------\r\n";

// Writes all of data; false on any failure.
bool WriteAll(int fd, const std::string& data)
{
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

void TEventLog::SetFileName(const std::string& name)
{
    if (name.empty()) return;
    std::lock_guard guard(FLock);
    fs::path folder = fs::path(name).parent_path();
    std::error_code ec;
    if (!folder.empty() && !fs::exists(folder, ec)) fs::create_directories(folder, ec);
    FFileName = name;
    FSeparatorDue = true;
}

std::string TEventLog::FileName() const
{
    std::lock_guard guard(FLock);
    return FFileName;
}

void TEventLog::AddLogMsgProc(const void* owner, TCustomLogMsgProc proc)
{
    std::lock_guard guard(FLock);
    if (static_cast<int>(FReceivers.size()) >= MaxLogMsgProcs)
        throw Exception(FormatNamedString("sEventLogTooManyReceivers", "The log accepts at most %d receivers.",
                                          MaxLogMsgProcs));
    FReceivers.push_back({owner, std::move(proc)});
}

void TEventLog::RemoveLogMsgProc(const void* owner)
{
    std::lock_guard guard(FLock);
    for (std::size_t i = 0; i < FReceivers.size(); ++i) {
        if (FReceivers[i].Owner == owner) {
            if (i + 1 != FReceivers.size()) FReceivers[i] = std::move(FReceivers.back());
            FReceivers.pop_back();
            return;
        }
    }
}

int TEventLog::LogMsgProcCount() const
{
    std::lock_guard guard(FLock);
    return static_cast<int>(FReceivers.size());
}

std::string TEventLog::FormatLine(TDateTime when, const std::string& msg, TMsgType msgType)
{
    // One message is one line: a control character (a line break in a path or a product's
    // message, a mark in a name) is shown, never written raw, so no text can forge a line.
    const std::string shown = ShowControlChars(msg);
    std::string text;
    switch (msgType) {
    case mtInfo: text = "Info:    " + shown; break;
    case mtWarning: text = "Warning: " + shown; break;
    case mtError: text = "Error:   " + shown; break;
    default: text = shown; break;
    }
    return DateTimeToStr(when) + "    " + text;
}

void TEventLog::Log(const std::string& msg, TMsgType msgType, TMsgSignificance significance)
{
    std::lock_guard guard(FLock);
    WriteToFile(FormatLine(SchedulerNow(), msg, msgType));
    // A receiver that registers or removes one while being called must not upset the walk.
    const std::vector<TReceiver> receivers = FReceivers;
    for (const TReceiver& receiver : receivers)
        if (receiver.Proc) receiver.Proc(msg, msgType, significance);
}

void TEventLog::WriteToFile(const std::string& line)
{
    if (FFileName.empty()) return;
    // Failures lose the line only: the receivers still get the message.
    std::error_code ec;
    const fs::path file(FFileName);
    if (MaxSizeKB > 0 && fs::exists(file, ec)) {
        std::uintmax_t size = fs::file_size(file, ec);
        if (!ec && size >= static_cast<std::uintmax_t>(MaxSizeKB) * 1024) {
            fs::path old = file;
            old.replace_extension(".old");
            fs::remove(old, ec);
            fs::rename(file, old, ec);
        }
    }
    int fd = ::open(FFileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // Another process writing the same log waits for the whole line.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
    std::string data;
    if (FSeparatorDue) {
        for (int i = 0; i < 3; ++i) data += SeparatorLine;
    }
    data += line;
    data += "\r\n";
    if (WriteAll(fd, data)) FSeparatorDue = false;
    ::close(fd);
}

TEventLog& GetEventLog()
{
    static TEventLog log;
    return log;
}

} // namespace orvex
