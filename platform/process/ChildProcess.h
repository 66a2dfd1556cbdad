#pragma once
// A child process started with posix_spawn, its output and error streams on pipes.
// The child gets its own process group so that ending it also ends whatever it started.
#include "platform/base/Exception.h"

#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace orvex {

// A process could not be started or waited for; ErrorCode is the errno value.
class EProcessError : public Exception {
public:
    EProcessError(const std::string& message, int errorCode) : Exception(message), FErrorCode(errorCode) {}
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

// The user a child runs as: it takes the user, the group and the supplementary groups before it
// runs the program, and keeps no capability (the caller needs CAP_SETUID and CAP_SETGID).
struct TSpawnAccount {
    uid_t Uid = 0;
    gid_t Gid = 0;
    std::vector<gid_t> Groups;
};

struct TSpawnOptions {
    std::string WorkingDirectory; // empty: the caller's
    bool CaptureOutput = true;    // standard output to a pipe, else to /dev/null
    bool CaptureError = true;     // error output to a pipe, else to /dev/null
    bool NewSession = false;      // a session of its own (detached launches), else a process group of its own
    std::optional<TSpawnAccount> Account;                 // unset: the caller's user
    std::optional<std::vector<std::string>> Environment;  // "NAME=value" each; unset: the caller's
    std::string Input; // the child's standard input (at most 64 KiB), which then ends; empty: /dev/null
};

enum class TChildStream { Output, Error };

class TChildProcess {
public:
    TChildProcess() = default;
    // A child still running is ended (Terminate) so that none is left behind.
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // argv[0] is looked up in PATH unless it holds a '/' (with an Account it must be absolute).
    // Raises EProcessError when a pipe or the process cannot be created.
    void Start(const std::vector<std::string>& argv, const TSpawnOptions& options = {});

    pid_t Pid() const { return FPid; }
    bool Started() const { return FPid > 0; }
    bool Reaped() const { return FReaped; }

    // Appends what the stream holds now, up to maxBytes, without blocking; answers the
    // number of bytes read. The end of the stream closes it.
    std::size_t Read(TChildStream stream, std::string& into, std::size_t maxBytes = 1 << 20);
    bool StreamOpen(TChildStream stream) const;

    // Sleeps until a captured stream has data, the child ends, extraFd is readable, or timeoutMs
    // passes.
    void WaitForEvent(int timeoutMs, int extraFd = -1);
    // Sends a signal to the child's group while it is not reaped. A child started under another
    // account is reached through a short-lived helper that takes that account's user (the caller
    // holds CAP_SETUID, as it did to start it): no other right is needed to signal it.
    void Signal(int signal);

    // Reaps the child when it has ended; answers true once it is reaped.
    bool TryWait();
    // Blocks until the child ends and reaps it.
    void Wait();
    // Exit code of the reaped child; 128 + signal number when a signal ended it.
    int ExitStatus() const { return FExitStatus; }

    // SIGTERM to the child's group, up to graceMs for it to end, then SIGKILL to the group,
    // and the child is reaped. Does nothing when the child is already reaped.
    void Terminate(int graceMs = 2000);

    // Lets the child run on by itself; a background thread reaps it when it ends.
    void Detach();

private:
    void CloseStreams();
    bool ExitedNoReap() const;

    pid_t FPid = -1;
    int FPidFd = -1;
    int FOut = -1;
    int FErr = -1;
    bool FReaped = false;
    bool FOwnGroup = false;
    int FExitStatus = -1;
    std::optional<uid_t> FAccountUid; // the user the child was started as (Account)
};

// Starts a program that runs on by itself (a document viewer, an elevated helper);
// raises EProcessError when it cannot be started.
void SpawnDetached(const std::vector<std::string>& argv, const std::string& workingDirectory = {});

} // namespace orvex
