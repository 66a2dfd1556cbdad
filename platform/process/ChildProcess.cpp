/*
 * Starts one child program per object, passes its output back through non-blocking pipes, signals
 * its process group and reaps it. Start prepares pipes, arguments and streams, then takes one of
 * two paths: posix_spawnp for the caller's own user, or fork and StartAs for another account. The
 * members are filled in only once the child is known to run, so a failed Start leaves the object
 * unstarted. Afterwards a caller alternates WaitForEvent, Read and TryWait, or ends the child with
 * Terminate. FReaped is the shared guard: once it is set, the pid may belong to another process,
 * so signalling and waiting stop.
 */
#include "platform/process/ChildProcess.h"

#include "platform/base/PlatformText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvex {

namespace {

std::string ErrorText(int code)
{
    char buf[256];
    // The returned pointer is used rather than buf, because this form of strerror_r may answer a
    // fixed string and leave buf untouched.
    return strerror_r(code, buf, sizeof buf);
}

// What failed, as a keyed text; the system's reason follows it.
struct TOsFailure {
    const char* Key;
    const char* Text;
};
constexpr TOsFailure CannotCreatePipe{"sProcessCannotCreatePipe", "Cannot create a pipe"};
constexpr TOsFailure CannotPrepareStart{"sProcessCannotPrepareStart", "Cannot prepare the process start"};
constexpr TOsFailure CannotReadOutput{"sProcessCannotReadOutput", "Cannot read the output of the child process"};
constexpr TOsFailure CannotWait{"sProcessCannotWait", "Cannot wait for the child process"};
constexpr TOsFailure CannotReadExitCode{"sProcessCannotReadExitCode", "Cannot read the exit code of the child process"};

// Takes the code first: looking up the text may change errno.
[[noreturn]] void RaiseOs(const TOsFailure& what, int code)
{
    throw EProcessError(PlatformText(what.Key, what.Text) + ": " + ErrorText(code), code);
}

void CloseFd(int& fd)
{
    // Resetting the caller's variable to -1 makes a second close harmless; otherwise it could hit
    // an unrelated descriptor that has since received the same number.
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

int StatusToExitCode(int status)
{
    // Examples: exit(3) gives 3, and a child ended by SIGKILL (9) gives 128 + 9 = 137.
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

int OpenPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    // The descriptor becomes readable when the process ends, which lets WaitForEvent and Terminate
    // wait for that with poll.
    const long fd = syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#else
    (void)pid;
#endif
    return -1; // older kernels: waiting falls back to short sleeps
}

// Releases whatever Start has acquired when it returns or throws. The two flags are needed because
// destroying a spawn object that was never initialised is undefined; pipe ends that Start hands
// over are set to -1 first.
struct TSpawnResources {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool actionsInit = false;
    bool attrInit = false;
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    ~TSpawnResources()
    {
        if (actionsInit)
            posix_spawn_file_actions_destroy(&actions);
        if (attrInit)
            posix_spawnattr_destroy(&attr);
        for (int* fd : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1]})
            CloseFd(*fd);
    }
};

} // namespace

TChildProcess::~TChildProcess()
{
    // A detached child counts as reaped and so runs on. For any other live child this can block
    // for the default grace time of Terminate.
    if (Started() && !FReaped) {
        try {
            Terminate();
        } catch (...) {
            // A destructor must not throw; the child has been signalled at least.
        }
    }
    CloseStreams();
    CloseFd(FPidFd);
}

namespace {

// The input pipe's reading end, its writing end already holding the whole input and closed.
int InputPipe(const std::string& input)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        RaiseOs(CannotCreatePipe, errno);
    // Nobody reads this pipe yet, so a blocking write to a full one would never return. The flag
    // applies to the writing end only; the child's reads still block as usual.
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    std::size_t done = 0;
    while (done < input.size()) {
        // A write may take only part of the input. With a pipe holding 65536 bytes and an input of
        // 100000, the first write takes 65536 and the next fails with EAGAIN, which is raised as
        // EFBIG.
        const ssize_t n = write(fds[1], input.data() + done, input.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A full pipe: the input is larger than what a child's start may carry.
        const int code = n < 0 && errno != EAGAIN ? errno : EFBIG;
        close(fds[0]);
        close(fds[1]);
        RaiseOs(CannotPrepareStart, code);
    }
    // With no writer left, the child meets the end of its input after the last byte.
    close(fds[1]);
    return fds[0];
}

// The child's side of a start under another account; only async-signal-safe calls (the parent
// may have threads). A failure is written as errno to reportFd.
[[noreturn]] void StartAs(const TSpawnAccount& account, const TSpawnOptions& options, int inFd, int outFd, int errFd,
                          char* const* args, char* const* envp, int reportFd)
{
    // _exit skips the exit handlers and stream buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    auto fail = [reportFd](int code) {
        [[maybe_unused]] ssize_t n = write(reportFd, &code, sizeof code);
        _exit(127);
    };
    // Either call makes the child the leader of a new group whose id is its own pid; Signal
    // depends on this when it targets -FPid.
    if (options.NewSession ? setsid() < 0 : setpgid(0, 0) != 0)
        fail(errno);
    const int in = inFd >= 0 ? inFd : open("/dev/null", O_RDONLY);
    const int out = outFd >= 0 ? outFd : open("/dev/null", O_WRONLY);
    const int err = errFd >= 0 ? errFd : open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        fail(errno);
    // A blocked mask and ignored signals survive execve, so the program would inherit them from
    // the caller without this reset. The calls for SIGKILL and SIGSTOP fail, which does not matter
    // as these cannot be changed.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        sigaction(sig, &dfl, nullptr);
    // The user must change last: giving up root first would take away the right to set the groups
    // and the group id.
    if (setgroups(account.Groups.size(), account.Groups.data()) != 0 || setgid(account.Gid) != 0 ||
        setuid(account.Uid) != 0)
        fail(errno);
    // Nothing of the caller's rights goes with the child.
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    // Version 3 splits each capability set into two 32-bit halves, hence two data elements. All
    // zero empties the effective, permitted and inheritable sets; pid 0 means the calling process.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capset, &header, data) != 0)
        fail(errno);
    if (getuid() != account.Uid || geteuid() != account.Uid || getgid() != account.Gid || getegid() != account.Gid)
        fail(EPERM);
    // Done after the change of user, so the directory is entered with the account's rights and one
    // closed to it makes the start fail.
    if (!options.WorkingDirectory.empty() && chdir(options.WorkingDirectory.c_str()) != 0)
        fail(errno);
    // There is no PATH search here, which is why Start demands an absolute argv[0]. On success the
    // close-on-exec reportFd closes, and that silence is the parent's sign of success.
    execve(args[0], args, envp);
    fail(errno);
    _exit(127);
}

// Signals target (a process or, negative, a group) as the user uid: a child of the caller that
// takes only that user and exits. Only raw system calls run in it (the parent may have threads);
// it holds none of the caller's descriptors, and the kernel makes it undumpable when it changes
// user, so the user cannot take it over meanwhile. Answers the kill's errno, 0 on success.
int KillAsUser(uid_t uid, pid_t target, int signal)
{
    const pid_t helper = fork();
    if (helper < 0)
        return errno;
    if (helper == 0) {
#ifdef SYS_close_range
        syscall(SYS_close_range, 0u, ~0u, 0u);
#endif
        // The raw call changes the calling thread alone, without the library's coordination across
        // threads. Exit code 126 is reserved for a failure here, so the parent can tell it from an
        // errno of kill.
        if (syscall(SYS_setresuid, uid, uid, uid) != 0)
            _exit(126);
        // An exit code carries only 8 bits; the errors of kill, such as EPERM (1) and ESRCH (3),
        // fit into the 7 bits kept.
        _exit(kill(target, signal) == 0 ? 0 : (errno & 0x7f));
    }
    int status = 0;
    // Waits for this pid alone, so the exit status of no other child is consumed.
    while (waitpid(helper, &status, 0) < 0)
        if (errno != EINTR)
            return errno;
    if (!WIFEXITED(status))
        return EPERM;
    return WEXITSTATUS(status) == 126 ? EPERM : WEXITSTATUS(status);
}

} // namespace

void TChildProcess::Start(const std::vector<std::string>& argv, const TSpawnOptions& options)
{
    // FPid is never cleared, so an object starts at most one child, even after that child has been
    // reaped.
    if (Started())
        throw Exception(PlatformText("sProcessAlreadyStarted", "The child process has already been started"));
    if (argv.empty() || argv[0].empty())
        throw EProcessError(PlatformText("sProcessNoProgram", "No program to start"), EINVAL);
    if (options.Account && argv[0][0] != '/')
        throw EProcessError(PlatformText("sProcessNoProgram", "No program to start"), EINVAL);

    TSpawnResources r;
    if (options.CaptureOutput && pipe2(r.outPipe, O_CLOEXEC) != 0)
        RaiseOs(CannotCreatePipe, errno);
    if (options.CaptureError && pipe2(r.errPipe, O_CLOEXEC) != 0)
        RaiseOs(CannotCreatePipe, errno);
    struct TFd {
        int Fd = -1;
        ~TFd() { CloseFd(Fd); }
    } in;
    if (!options.Input.empty())
        in.Fd = InputPipe(options.Input);

    // The pointers refer to the strings in argv, so nothing is copied; the closing null is what
    // marks the end of the list for exec.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    // An Environment that is set but empty yields just the null, so the child gets no variables,
    // unlike an unset one, which passes on environ.
    if (options.Environment) {
        for (const auto& e : *options.Environment)
            env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
    }
    char* const* envp = options.Environment ? env.data() : environ;

    pid_t pid = -1;
    if (options.Account) {
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0)
            RaiseOs(CannotCreatePipe, errno);
        pid = fork();
        if (pid == 0)
            StartAs(*options.Account, options, in.Fd, r.outPipe[1], r.errPipe[1], args.data(), envp, report[1]);
        const int forkError = errno;
        // The parent's copy of the writing end must go before the read below, or that read would
        // never see the end of the pipe after a successful execve.
        close(report[1]);
        if (pid < 0) {
            close(report[0]);
            throw EProcessError(
                FormatPlatformText("sProcessCannotStart", "Cannot start \"{}\": {}", argv[0], ErrorText(forkError)),
                forkError);
        }
        int code = 0;
        ssize_t n;
        do
            n = read(report[0], &code, sizeof code);
        while (n < 0 && errno == EINTR);
        close(report[0]);
        // A full int means the child failed before or in execve: for a missing program it writes
        // ENOENT (2) and that code is thrown. Zero bytes mean the program runs. The failed child
        // is reaped here because FPid does not know it yet.
        if (n == ssize_t(sizeof code)) {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            throw EProcessError(
                FormatPlatformText("sProcessCannotStart", "Cannot start \"{}\": {}", argv[0], ErrorText(code)), code);
        }
    } else {
        // The posix_spawn family answers its error code directly instead of setting errno, so rc
        // is what gets raised.
        int rc = posix_spawn_file_actions_init(&r.actions);
        if (rc != 0)
            RaiseOs(CannotPrepareStart, rc);
        r.actionsInit = true;
        // The actions run in the child in the order added. Each later one is added only while rc
        // is 0, so the first failure is the one reported.
        rc = in.Fd >= 0 ? posix_spawn_file_actions_adddup2(&r.actions, in.Fd, 0)
                        : posix_spawn_file_actions_addopen(&r.actions, 0, "/dev/null", O_RDONLY, 0);
        if (rc == 0)
            rc = options.CaptureOutput ? posix_spawn_file_actions_adddup2(&r.actions, r.outPipe[1], 1)
                                       : posix_spawn_file_actions_addopen(&r.actions, 1, "/dev/null", O_WRONLY, 0);
        if (rc == 0)
            rc = options.CaptureError ? posix_spawn_file_actions_adddup2(&r.actions, r.errPipe[1], 2)
                                      : posix_spawn_file_actions_addopen(&r.actions, 2, "/dev/null", O_WRONLY, 0);
        if (rc == 0 && !options.WorkingDirectory.empty())
            rc = posix_spawn_file_actions_addchdir_np(&r.actions, options.WorkingDirectory.c_str());
        if (rc != 0)
            RaiseOs(CannotPrepareStart, rc);

        rc = posix_spawnattr_init(&r.attr);
        if (rc != 0)
            RaiseOs(CannotPrepareStart, rc);
        r.attrInit = true;
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        flags |= options.NewSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setflags(&r.attr, flags);
        // Group 0 stands for the child's own pid. The value counts only with
        // POSIX_SPAWN_SETPGROUP; a new session brings a new group by itself.
        posix_spawnattr_setpgroup(&r.attr, 0);
        posix_spawnattr_setsigmask(&r.attr, &none);
        posix_spawnattr_setsigdefault(&r.attr, &all);

        rc = posix_spawnp(&pid, args[0], &r.actions, &r.attr, args.data(), envp);
        if (rc != 0)
            throw EProcessError(
                FormatPlatformText("sProcessCannotStart", "Cannot start \"{}\": {}", argv[0], ErrorText(rc)), rc);
    }

    FPid = pid;
    FReaped = false;
    // Holds for both start paths, and for a new session too, since setsid also creates a group.
    FOwnGroup = true;
    FExitStatus = -1;
    FAccountUid.reset();
    if (options.Account)
        FAccountUid = options.Account->Uid;
    FPidFd = OpenPidFd(pid);
    // The parent keeps only the reading ends, non-blocking.
    CloseFd(r.outPipe[1]);
    // If the parent kept a writing end, Read would never meet the end of the stream.
    CloseFd(r.errPipe[1]);
    FOut = r.outPipe[0];
    FErr = r.errPipe[0];
    // Ownership has moved to FOut and FErr; without this the destructor of r would close them on
    // return.
    r.outPipe[0] = r.errPipe[0] = -1;
    for (int fd : {FOut, FErr})
        if (fd >= 0)
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

bool TChildProcess::StreamOpen(TChildStream stream) const
{
    return (stream == TChildStream::Output ? FOut : FErr) >= 0;
}

std::size_t TChildProcess::Read(TChildStream stream, std::string& into, std::size_t maxBytes)
{
    // A reference, so that CloseFd at the end of the stream also resets the member and StreamOpen
    // turns false.
    int& fd = stream == TChildStream::Output ? FOut : FErr;
    std::size_t total = 0;
    char buf[8192];
    while (fd >= 0 && total < maxBytes) {
        // Never asks for more than is still allowed: with maxBytes 10000, a full first read takes
        // 8192 and the next at most 1808.
        const ssize_t n = read(fd, buf, std::min(sizeof buf, maxBytes - total));
        if (n > 0) {
            into.append(buf, static_cast<std::size_t>(n));
            total += static_cast<std::size_t>(n);
            continue;
        }
        // Zero means every writer has closed its end, including processes the child started, so a
        // stream can stay open after the child has ended.
        if (n == 0) {
            CloseFd(fd);
            break;
        }
        if (errno == EINTR)
            continue;
        // Empty for now but still open. A result of 0 therefore does not mean the end; StreamOpen
        // tells the two apart.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        RaiseOs(CannotReadOutput, errno);
    }
    return total;
}

void TChildProcess::Signal(int signal)
{
    if (!Started() || FReaped)
        return;
    // Until the child is reaped its pid (and so its group id) cannot be reused: the signal
    // reaches the child's group and nothing else.
    const pid_t target = FOwnGroup ? -FPid : FPid;
    // The helper is used only when the caller may not signal the group and an account was set.
    // Other errors, such as a group already gone, are dropped.
    if (kill(target, signal) == 0 || errno != EPERM || !FAccountUid)
        return;
    KillAsUser(*FAccountUid, target, signal);
}

void TChildProcess::WaitForEvent(int timeoutMs, int extraFd)
{
    pollfd fds[4];
    nfds_t count = 0;
    // An ended child's pid descriptor stays readable, so once reaped it is left out; otherwise
    // poll would return at once every time. Until TryWait reaps the child, calls do return at
    // once.
    for (int fd : {FOut, FErr, FReaped ? -1 : FPidFd, extraFd})
        if (fd >= 0)
            fds[count++] = pollfd{fd, POLLIN, 0};
    // Without a pid descriptor the child's end cannot wake us: look again soon.
    if (!FReaped && FPidFd < 0 && timeoutMs > 50)
        timeoutMs = 50;
    if (count == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return;
    }
    // An interrupted poll returns like an event or a timeout, so callers must check the streams
    // and the child themselves.
    if (poll(fds, count, timeoutMs) < 0 && errno != EINTR)
        RaiseOs(CannotWait, errno);
}

bool TChildProcess::ExitedNoReap() const
{
    siginfo_t info{};
    // WNOWAIT leaves the ended child unreaped, which keeps its pid reserved for the SIGKILL that
    // Terminate still sends to the group. With WNOHANG a running child also gives 0, but si_pid
    // stays at its zeroed value.
    if (waitid(P_PID, static_cast<id_t>(FPid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid == FPid;
}

bool TChildProcess::TryWait()
{
    if (!Started())
        return false;
    if (FReaped)
        return true;
    int status = 0;
    pid_t rc;
    do
        rc = waitpid(FPid, &status, WNOHANG);
    while (rc < 0 && errno == EINTR);
    if (rc == 0)
        return false;
    if (rc < 0)
        RaiseOs(CannotReadExitCode, errno);
    // Must be set as soon as waitpid has reaped the child, because from then on the system may
    // give the pid to another process.
    FReaped = true;
    FExitStatus = StatusToExitCode(status);
    return true;
}

// Does not read the pipes: a child that fills a captured stream blocks until someone reads it, so
// drain the streams with Read before relying on this to return.
void TChildProcess::Wait()
{
    if (!Started() || FReaped)
        return;
    int status = 0;
    pid_t rc;
    do
        rc = waitpid(FPid, &status, 0);
    while (rc < 0 && errno == EINTR);
    if (rc < 0)
        RaiseOs(CannotReadExitCode, errno);
    FReaped = true;
    FExitStatus = StatusToExitCode(status);
}

void TChildProcess::Terminate(int graceMs)
{
    if (!Started() || FReaped)
        return;
    Signal(SIGTERM);
    // The steady clock keeps the grace time right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (!ExitedNoReap()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        if (FPidFd >= 0) {
            pollfd p{FPidFd, POLLIN, 0};
            // The result is not needed: the loop checks the child and the time left again after
            // any wake-up.
            poll(&p, 1, static_cast<int>(left));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(left < 20 ? left : 20));
        }
    }
    // Whatever of the group is left (the child or what it started) ends now.
    Signal(SIGKILL);
    // Must follow the SIGKILL: reaping sets FReaped, after which Signal does nothing and leftover
    // group members would live on.
    Wait();
}

void TChildProcess::CloseStreams()
{
    CloseFd(FOut);
    CloseFd(FErr);
}

void TChildProcess::Detach()
{
    if (!Started() || FReaped)
        return;
    // A detached child that still writes to a captured stream gets SIGPIPE or EPIPE, since the
    // reading end is gone.
    CloseStreams();
    CloseFd(FPidFd);
    // The thread may outlive this object, so it takes a copy of the pid and no pointer to the
    // object.
    const pid_t pid = FPid;
    std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    // Makes the destructor, Signal and Wait leave the child alone. The exit code is not kept, so
    // ExitStatus stays -1.
    FReaped = true; // no longer ours to end
}

void SpawnDetached(const std::vector<std::string>& argv, const std::string& workingDirectory)
{
    TSpawnOptions options;
    options.WorkingDirectory = workingDirectory;
    // Detach closes the reading ends, so the streams go to /dev/null, where later output does no
    // harm.
    options.CaptureOutput = false;
    options.CaptureError = false;
    options.NewSession = true;
    TChildProcess child;
    // If this throws, child was never started and its destructor has nothing to end.
    child.Start(argv, options);
    child.Detach();
}

} // namespace orvex
