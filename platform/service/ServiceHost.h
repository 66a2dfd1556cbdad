#pragma once
// Running a program as a service: in console mode its log lines go to standard output, in
// daemon mode it runs in the foreground under a systemd unit of Type=notify and reports its
// state (READY=1, STOPPING=1). In both modes SIGINT and SIGTERM ask it to stop cleanly: they
// arrive on StopFd(), which the service's loop polls with its other sources.
#include "platform/base/Exception.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvex {

ORVEX_EXCEPTION(EServiceError, Exception);
ORVEX_EXCEPTION(EServiceNotInstalled, EServiceError);

enum class TServiceMode { Console, Daemon };
enum class TServiceLogLevel { Info, Warning, Error };

class TServiceHost {
public:
    // Blocks SIGINT and SIGTERM in the calling thread: create the host before any other thread
    // starts, so that every thread leaves the two signals to StopFd().
    explicit TServiceHost(TServiceMode mode);
    ~TServiceHost();
    TServiceHost(const TServiceHost&) = delete;
    TServiceHost& operator=(const TServiceHost&) = delete;

    TServiceMode Mode() const { return FMode; }
    int StopFd() const { return FSignalFd; }
    // True once SIGINT or SIGTERM arrived (reads StopFd without blocking).
    bool StopRequested();
    int StopSignal() const { return FStopSignal; }
    // Waits up to timeoutMs (-1: without limit) for a stop request.
    bool WaitForStop(int timeoutMs);

    // Daemon mode tells systemd; console mode has nobody to tell.
    void Ready(const std::string& status = {});
    void Stopping();
    void Status(const std::string& status);

    // Console: the line on standard output. Daemon: the line on standard error with its journal
    // priority, which systemd files in the journal.
    void Log(const std::string& line, TServiceLogLevel level = TServiceLogLevel::Info);

private:
    void Notify(const std::string& state);

    TServiceMode FMode;
    int FSignalFd = -1;
    int FStopSignal = 0;
    bool FHadMask = false;
    unsigned char FOldMask[128] = {}; // sigset_t, kept opaque here
};

enum class TServiceCommand { Daemon, Console, Automation, Install, Uninstall, Usage };

struct TServiceCommandLine {
    TServiceCommand Command = TServiceCommand::Daemon;
    std::string UnitFolder; // -install / -uninstall FOLDER; empty: the system's unit folder
};

// A switch: "-" or "/" and the word, in any letter case.
bool SwitchIs(const std::string& arg, std::string_view word);

// No argument: the service (daemon). Exactly "-c" alone: console. An automation switch alone:
// automation. "-install" or "-uninstall" (also with "/", any letter case), optionally followed by
// a folder. Anything else (a help switch too) is Usage: the program prints how it is called and
// fails, and never starts the service by mistake.
TServiceCommandLine ParseServiceCommandLine(const std::vector<std::string>& args);

} // namespace orvex
