/*
 * Runs the process side of a service: it turns stop signals into something the main loop can ask
 * for, reports state to systemd and writes log lines. The constructor blocks SIGINT and SIGTERM
 * and reads them from a descriptor instead, so no signal handler runs. The mode decides where
 * output goes: console lines to stdout, otherwise prefixed lines to stderr for the journal.
 */
#include "platform/service/ServiceHost.h"

#include "platform/ipc/RunningObject.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

namespace orvex {

// The old mask is copied into FOldMask as raw bytes, so its size must stay within this bound.
static_assert(sizeof(sigset_t) <= 128);

// Create the host before other threads: they inherit the blocked mask, while a thread that left
// SIGTERM unblocked would take the signal and end the process.
TServiceHost::TServiceHost(TServiceMode mode) : FMode(mode)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigset_t old;
    if (pthread_sigmask(SIG_BLOCK, &set, &old) != 0)
        throw EServiceError("Cannot block the stop signals");
    std::memcpy(FOldMask, &old, sizeof old);
    FHadMask = true;
    FSignalFd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (FSignalFd < 0) {
        const int err = errno;
        // The destructor does not run when a constructor throws, so the mask is put back here.
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        throw EServiceError(fmt::format("Cannot watch the stop signals: {}", std::strerror(err)));
    }
}

TServiceHost::~TServiceHost()
{
    close(FSignalFd);
    if (FHadMask) {
        sigset_t old;
        std::memcpy(&old, FOldMask, sizeof old);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
}

bool TServiceHost::StopRequested()
{
    signalfd_siginfo info;
    // The descriptor does not block, so the loop ends once it is drained. The first signal read is
    // kept: 15 followed by 2 leaves 15.
    while (read(FSignalFd, &info, sizeof info) == ssize_t(sizeof info))
        if (FStopSignal == 0)
            FStopSignal = int(info.ssi_signo);
    return FStopSignal != 0;
}

bool TServiceHost::WaitForStop(int timeoutMs)
{
    // A signal that was read earlier no longer wakes poll, so the remembered one is checked first.
    if (StopRequested())
        return true;
    pollfd p{FSignalFd, POLLIN, 0};
    while (poll(&p, 1, timeoutMs) < 0 && errno == EINTR) {
    }
    return StopRequested();
}

void TServiceHost::Notify(const std::string& state)
{
    if (FMode != TServiceMode::Daemon)
        return;
    // Without a notification socket sd_notify returns 0, so only real failures are logged.
    const int rc = sd_notify(0, state.c_str());
    if (rc < 0)
        Log(fmt::format("Cannot tell systemd '{}': {}", state, std::strerror(-rc)), TServiceLogLevel::Warning);
}

void TServiceHost::Ready(const std::string& status)
{
    Notify(status.empty() ? "READY=1" : "READY=1\nSTATUS=" + status);
}

void TServiceHost::Stopping()
{
    Notify("STOPPING=1");
}

void TServiceHost::Status(const std::string& status)
{
    Notify("STATUS=" + status);
}

void TServiceHost::Log(const std::string& line, TServiceLogLevel level)
{
    if (FMode == TServiceMode::Console) {
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
        return;
    }
    const char* prio = level == TServiceLogLevel::Error ? SD_ERR : level == TServiceLogLevel::Warning ? SD_WARNING : SD_INFO;
    // One journal entry per line: a message of several lines is split.
    std::size_t start = 0;
    do {
        const std::size_t nl = line.find('\n', start);
        const std::string part = line.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        std::fprintf(stderr, "%s%s\n", prio, part.c_str());
        // Going past the end stops the loop. "a\nb" gives two entries, each with the prefix; an
        // empty line gives one empty entry.
        start = nl == std::string::npos ? line.size() + 1 : nl + 1;
    } while (start <= line.size());
    std::fflush(stderr);
}

// Only arg is lowered, so word must be given in lower case: "/Install" matches "install".
bool SwitchIs(const std::string& arg, std::string_view word)
{
    if (arg.size() != word.size() + 1 || (arg[0] != '-' && arg[0] != '/'))
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = arg[i + 1];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

// Extra arguments are not ignored: "-c x" or "-install a b" gives Usage.
TServiceCommandLine ParseServiceCommandLine(const std::vector<std::string>& args)
{
    TServiceCommandLine r;
    if (args.empty())
        r.Command = TServiceCommand::Daemon;
    else if (args.size() == 1 && args[0] == "-c")
        r.Command = TServiceCommand::Console;
    else if (args.size() == 1 && IsAutomationSwitch(args[0]))
        r.Command = TServiceCommand::Automation;
    else if (!args.empty() && args.size() <= 2 && (SwitchIs(args[0], "install") || SwitchIs(args[0], "uninstall"))) {
        r.Command = SwitchIs(args[0], "install") ? TServiceCommand::Install : TServiceCommand::Uninstall;
        if (args.size() == 2)
            r.UnitFolder = args[1];
    } else {
        r.Command = TServiceCommand::Usage;
    }
    return r;
}

} // namespace orvex
