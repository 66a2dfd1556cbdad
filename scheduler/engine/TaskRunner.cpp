/*
 * Runs one scheduled task in its own process and brings back a result, a message and a log. In the
 * service, TTaskThread starts the configured program, under the task owner's account where that is
 * another user, writes one request frame to its input and reads one reply frame from its output.
 * In the child, RunTaskProcess drops its capabilities, picks a wrapper by tool id and lets it
 * drive the product. An abort wakes the thread through an eventfd, reaches the child as SIGTERM
 * and the product through the wrapper; SIGKILL follows when the grace time runs out.
 */
#include "scheduler/engine/TaskRunner.h"

#include "platform/ipc/IpcFrame.h"
#include "platform/process/ChildProcess.h"
#include "products/ProductConsts.h"

#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvex {

// Translates the product's own result codes, so the two numberings can differ. A code outside 0 to
// 3 becomes trNone rather than an error.
TTaskResult ProductResultToTaskResult(std::int32_t code)
{
    switch (code) {
    case 0: return trSuccess;
    case 1: return trFailure;
    case 2: return trErrors;
    case 3: return trAbort;
    default: return trNone;
    }
}

// Execute fills FLog through CollectMessage while it runs, so FLog is emptied first and copied out
// afterwards. If Execute throws, log is left as the caller passed it.
TTaskResult TAppComExecWrapper::Run(const std::string& projectFile, const std::string& logFile,
                                    std::string& resultMsg, std::string& log)
{
    FLog.clear();
    const TTaskResult result = ProductResultToTaskResult(Execute(projectFile, logFile, resultMsg));
    log = FLog;
    return result;
}

void TAppComExecWrapper::CollectMessage(const std::string& msg)
{
    // The separator goes between messages, not after them: "a" and "b" give "a\r\nb". Empty
    // messages at the start leave no blank line, because FLog is still empty when the next one
    // comes.
    if (!FLog.empty())
        FLog += "\r\n";
    FLog += msg;
}

namespace {

// The run's output lines into the runner's log.
class TCollectingSink : public IOrvexCOMEvents {
public:
    explicit TCollectingSink(TAppComExecWrapper& owner) : FOwner(owner) {}
    void OnWriteMsg(const char* Msg) override { FOwner.CollectMessage(Msg ? Msg : ""); }
    void OnStartImport(std::int32_t) override {}
    void OnTableFinish() override {}

private:
    TAppComExecWrapper& FOwner;
};

// Turns a failed status into an exception that carries the object's own error text. Without such a
// text the status is shown as unsigned hex, so -1 appears as 0xFFFFFFFF.
void Check(IOrvexCOM& object, std::int32_t status)
{
    if (status == ORVEX_COM_S_OK)
        return;
    char* text = nullptr;
    object.ErrorText(&text);
    std::string message = TakeOrvexComText(text);
    if (message.empty())
        message = fmt::format("The automation call failed (0x{:08X}).", static_cast<std::uint32_t>(status));
    throw EOrvexComError(message);
}

} // namespace

const TOrvexComLibrary& RegisteredOrvexComLibrary()
{
    // Libraries are cached by path and stay loaded until the process ends, so the returned
    // reference remains valid. The path is looked up on each call, so a changed registration leads
    // to another entry. If loading throws, the entry stays empty and the next call tries again.
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<TOrvexComLibrary>> loaded;
    const std::string path = FindComServerLibrary(ProductComClassId(2));
    std::lock_guard guard(lock);
    auto& library = loaded[path];
    if (!library)
        library = std::make_unique<TOrvexComLibrary>(path);
    return *library;
}

std::int32_t TOrvexComExecWrapper::Execute(const std::string& projectFile, const std::string& logFile,
                                           std::string& resultMsg)
{
    TOrvexComObject object = RegisteredOrvexComLibrary().CreateObject();
    TCollectingSink sink(*this);
    Check(*object, object->Advise(&sink));
    {
        // Publishing the object and checking for an earlier abort happen under one lock. An Abort
        // that came first is passed on here, and one that comes later finds FObject set, so
        // neither order loses the request.
        std::lock_guard guard(FLock);
        FObject = object.get();
        if (FAbortRequested)
            FObject->SignalAborted();
    }
    // The object is released on every path, and never while an Abort reaches it.
    struct TForget {
        TOrvexComExecWrapper& Self;
        ~TForget()
        {
            // Locals are destroyed in reverse order, so this clears FObject before object itself
            // is released. Taking the lock also waits for an Abort that is still using the
            // pointer.
            std::lock_guard guard(Self.FLock);
            Self.FObject = nullptr;
        }
    } forget{*this};
    // The product's own log is rewritten by every run.
    Check(*object, object->Execute(projectFile.c_str(), logFile.c_str(), 0));
    std::int32_t code = 0;
    // The outcome has two layers: Check covers whether the calls worked, while code tells how the
    // import itself ended. A run that failed in the product's view therefore returns normally from
    // here.
    Check(*object, object->ResultCode(&code));
    char* msg = nullptr;
    Check(*object, object->ResultMsg(&msg));
    resultMsg = TakeOrvexComText(msg);
    object->Unadvise();
    return code;
}

void TOrvexComExecWrapper::Abort()
{
    // May be called from another thread and before Execute has created the object; the flag then
    // keeps the request until Execute reads it.
    std::lock_guard guard(FLock);
    FAbortRequested = true;
    if (FObject)
        FObject->SignalAborted();
}

// No path returns a code: a registered product is refused as not runnable here, and an
// unregistered one is reported as not installed. RunTaskProcess turns either exception into the
// message of a failed run.
std::int32_t TSiblingComExecWrapper::Execute(const std::string&, const std::string&, std::string&)
{
    const std::string& title = FProductTitle;
    try {
        const std::string path = FindComServerLibrary(ProductComClassId(FProductId));
        throw EOrvexComError(fmt::format("Unable to start: {} ({}) cannot be run by this scheduler.", title, path));
    } catch (const EClassNotRegistered& e) {
        throw EOrvexComError(fmt::format("Unable to start: {} is not installed. {}", title, e.what()));
    }
}

TExportComExecWrapper::TExportComExecWrapper()
    : TSiblingComExecWrapper(TQuillexAppConsts().ProductId(), TQuillexAppConsts().ProductTitle())
{
}

TPernoxComExecWrapper::TPernoxComExecWrapper()
    : TSiblingComExecWrapper(TMyAppConsts().ProductId(), TMyAppConsts().ProductTitle())
{
}

// The caller owns the wrapper. An unknown id throws instead of giving null, so callers need no
// null check.
std::unique_ptr<TAppComExecWrapper> CreateWrapper(std::int32_t toolId)
{
    if (toolId == TQuillexAppConsts().ProductId())
        return std::make_unique<TExportComExecWrapper>();
    if (toolId == TMyAppConsts().ProductId())
        return std::make_unique<TPernoxComExecWrapper>();
    if (toolId == TMsAppConsts().ProductId())
        return std::make_unique<TOrvexComExecWrapper>();
    throw EUnknownApplication("Unable to start: Unknown Application!");
}

namespace {

// Guards gRunProgram, which can be set while run threads read it. The atomic flag below needs no
// lock.
std::mutex gRunProgramLock;
std::string gRunProgram;
std::atomic<bool> gServiceAccountRuns{true};

// 1 MiB for the whole request frame, which holds the tool id and both paths. The limit is applied
// by the run process as it reads, not by the sender.
constexpr std::size_t kMaxRunRequest = 1 << 20;
// The outcome's frame: the bounded message and log, their lengths and the frame's header.
constexpr std::size_t kMaxRunResult = kMaxRunMessage + kMaxRunLog + 4096;

// Cuts a text at most max bytes long at a character boundary: its start, or (tail) its end.
std::string Bounded(std::string text, std::size_t max, bool tail)
{
    if (text.size() <= max)
        return text;
    if (!tail) {
        std::size_t cut = max;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to the
        // character's first byte. For "aé" (61 C3 A9) and max 2, the cut goes from 2 to 1 and
        // leaves "a".
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
        return text;
    }
    std::size_t from = text.size() - max;
    // For the tail the cut moves forward instead, so the result may be shorter than max but not
    // longer. With "aé" and max 1, from goes from 2 to 3 and the result is empty.
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80)
        ++from;
    return text.substr(from);
}
constexpr std::size_t kMaxErrorTail = 4096;

// What a scheduled job of the owner starts with: the owner's identity and a plain path, and
// the machine's settings of the service (language, time zone, ODBC driver list).
std::vector<std::string> OwnerEnvironment(const passwd& pw)
{
    // This is built from nothing rather than from the service's environment, so only the variables
    // named here are handed over. Those copied from the service are left out when it does not have
    // them set.
    std::vector<std::string> env{
        std::string("HOME=") + pw.pw_dir,
        std::string("USER=") + pw.pw_name,
        std::string("LOGNAME=") + pw.pw_name,
        std::string("SHELL=") + (pw.pw_shell && *pw.pw_shell ? pw.pw_shell : "/bin/sh"),
        "PATH=/usr/local/bin:/usr/bin:/bin",
    };
    for (const char* name : {"LANG", "LC_ALL", "TZ", "ODBCSYSINI"})
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    return env;
}

// The owner's account as a run process takes it.
TSpawnOptions OwnerSpawnOptions(uid_t owner)
{
    TSpawnOptions options;
    passwd pw{};
    passwd* found = nullptr;
    // The strings pw points to live in this buffer, so it has to outlast every use of pw below.
    std::vector<char> buffer(16384);
    if (getpwuid_r(owner, &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
        throw EOrvexComError(fmt::format("Unable to start: the task's owner (user id {}) is not a user of this system.",
                                         owner));
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // When the array is too small, getgrouplist answers -1 and puts the needed number in count. A
    // user in 70 groups fails the first call with room for 64, and the second call with room for
    // 70 succeeds. The resize after the loop then cuts the array to the groups really found.
    while (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0)
        groups.resize(static_cast<std::size_t>(count));
    groups.resize(static_cast<std::size_t>(count));
    options.Account = TSpawnAccount{pw.pw_uid, pw.pw_gid, groups};
    options.Environment = OwnerEnvironment(pw);
    // The root directory is one that any owner can enter, unlike perhaps the directory the service
    // was started in.
    options.WorkingDirectory = "/";
    return options;
}

} // namespace

void SetTaskRunProgram(const std::string& path)
{
    // Takes effect for runs that start later; TaskRunProgram hands out a copy, so a run that is
    // just starting is not disturbed.
    std::lock_guard guard(gRunProgramLock);
    gRunProgram = path;
}

void SetServiceAccountRuns(bool allowed) { gServiceAccountRuns = allowed; }
bool ServiceAccountRuns() { return gServiceAccountRuns; }

std::string TaskRunProgram()
{
    std::lock_guard guard(gRunProgramLock);
    // Never this program by default: another host started again would not run a task.
    if (gRunProgram.empty())
        throw EOrvexComError("Unable to start: no program is set to run tasks.");
    return gRunProgram;
}

namespace {

// A run keeps nothing of the service's rights, whoever it runs as: every capability set is
// emptied and no program it starts can grant one again (set-user-id bits and file
// capabilities are ignored from here on). Answers the failure, empty when all is dropped.
std::string DropEveryCapability()
{
    // This cannot be undone and is inherited by child processes.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return std::string("Cannot forbid new privileges: ") + std::strerror(errno);
    // EINVAL is let pass because kernels without ambient capabilities answer it, and then there is
    // nothing to clear.
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return std::string("Cannot clear the ambient capabilities: ") + std::strerror(errno);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface splits each 64-bit set into two 32-bit halves, hence two
    // elements. Zeroed data means that no capability is kept.
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capset, &header, data) != 0)
        return std::string("Cannot drop the capabilities: ") + std::strerror(errno);
    // The sets are read back so that success is reported on what the kernel holds, not only on
    // what was asked for.
    __user_cap_data_struct now[2]{};
    if (syscall(SYS_capget, &header, now) != 0)
        return std::string("Cannot read the capabilities: ") + std::strerror(errno);
    for (const auto& d : now)
        if (d.effective || d.permitted || d.inheritable)
            return "A capability is still held.";
    return {};
}

} // namespace

int RunTaskProcess()
{
    // Before anything of the task is read or loaded.
    if (const std::string failure = DropEveryCapability(); !failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 2;
    }
    // The outcome goes on the standard output this process was given; whatever the product or a
    // driver prints goes to standard error.
    const int resultFd = fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (resultFd < 0 || dup2(2, 1) < 0)
        return 2;
    // A stop request arrives as SIGTERM (or SIGINT): the product is asked to abort.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    // Blocked before the thread below exists, so that it and all later threads inherit the mask.
    // In a thread without the mask, SIGTERM could end the process by its default action instead of
    // reaching sigwait.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    TTaskResult result = trFailure;
    std::string msg, log;
    // These are static because the detached thread may still be waiting when this function
    // returns. The lock guards both running and aborted.
    static std::mutex lock;
    static TAppComExecWrapper* running = nullptr;
    static bool aborted = false;
    // Handles one signal and ends. Further ones stay blocked and pending, so only SIGKILL can
    // force a run that does not react.
    std::thread([stop] {
        int sig = 0;
        sigwait(&stop, &sig);
        std::lock_guard guard(lock);
        aborted = true;
        if (running)
            running->Abort();
    }).detach();
    try {
        std::string request;
        char buf[8192];
        for (;;) {
            // The request ends at end of file, so the sender must close its end. Any read error
            // but EINTR also ends the loop, and an incomplete frame is then refused below.
            const ssize_t n = read(0, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            request.append(buf, static_cast<std::size_t>(n));
            if (request.size() > kMaxRunRequest)
                break;
        }
        TIpcFrameReader reader(kMaxRunRequest);
        reader.Append(request.data(), request.size());
        const auto frame = reader.Next();
        if (!frame || frame->Values.size() != 3 || !std::holds_alternative<std::int32_t>(frame->Values[0]) ||
            !std::holds_alternative<std::string>(frame->Values[1]) ||
            !std::holds_alternative<std::string>(frame->Values[2]))
            throw EOrvexComError("The run process was given no task to run.");
        auto wrapper = CreateWrapper(std::get<std::int32_t>(frame->Values[0]));
        {
            // A signal may arrive before the wrapper exists. It is then remembered in aborted and
            // passed on here, before Run, and the wrapper keeps it until its object is there.
            std::lock_guard guard(lock);
            running = wrapper.get();
            if (aborted)
                wrapper->Abort();
        }
        // Declared after wrapper and so destroyed before it, also when Run throws: the signal
        // thread cannot reach a wrapper that is gone.
        struct TForget {
            ~TForget()
            {
                std::lock_guard guard(lock);
                running = nullptr;
            }
        } forget;
        result = wrapper->Run(std::get<std::string>(frame->Values[1]), std::get<std::string>(frame->Values[2]), msg,
                              log);
    } catch (const std::exception& e) {
        result = trFailure;
        msg = e.what();
        log.clear();
    }
    // The service keeps a bounded outcome: the message's start and the output's end, which
    // tells how the run ended.
    msg = Bounded(std::move(msg), kMaxRunMessage, false);
    if (log.size() > kMaxRunLog) {
        const std::string note = fmt::format("[{} bytes of earlier output are left out]\r\n", log.size());
        // The note counts towards kMaxRunLog too, so note and kept output together stay within the
        // limit.
        log = note + Bounded(std::move(log), kMaxRunLog - note.size(), true);
    }
    TIpcFrame answer;
    answer.Kind = TIpcFrameKind::Reply;
    // The order result, message, log is what RunProcess expects when it unpacks the reply.
    answer.Values = {std::int32_t(result), msg, log};
    const std::string bytes = EncodeIpcFrame(answer);
    std::size_t done = 0;
    // A pipe may take only part of the bytes at once, so writing goes on from done until all are
    // out.
    while (done < bytes.size()) {
        const ssize_t n = write(resultFd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 2;
        done += static_cast<std::size_t>(n);
    }
    // _exit does not flush stdio buffers, so text printed but not yet written would be lost
    // without this.
    std::fflush(nullptr);
    // The product's library and its drivers stay loaded with their threads: no teardown.
    _exit(0);
}

TTaskThread::TTaskThread(std::int32_t toolId, std::string projectFile, std::string logFile, std::optional<uid_t> owner)
    : FToolID(toolId), FProjectFile(std::move(projectFile)), FLogFile(std::move(logFile)), FOwner(owner),
      FAbortFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

TTaskThread::~TTaskThread()
{
    // The thread waits on FAbortFd, so it must have ended before the descriptor is closed. The
    // object must not be destroyed from within OnFinished: WaitFor does not join its own thread,
    // and destroying a std::thread that is still joinable terminates the program.
    WaitFor();
    if (FAbortFd >= 0)
        close(FAbortFd);
}

void TTaskThread::Start()
{
    // A second call does nothing until the first run has been joined, even if that run has already
    // finished.
    if (!FThread.joinable())
        FThread = std::thread([this] { Execute(); });
}

void TTaskThread::WaitFor()
{
    // A call from the run's own thread returns at once, since a thread cannot join itself.
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

void TTaskThread::Abort()
{
    // The flag is set before the wake-up, so that the loop in RunProcess finds it when the eventfd
    // ends its wait.
    FAbortRequested = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(FAbortFd, &one, sizeof one);
}

void TTaskThread::RunProcess(TTaskResult& result, std::string& msg, std::string& log)
{
    // An abort that came before the start needs no process at all.
    if (FAbortRequested) {
        result = trAbort;
        msg = "The run was aborted.";
        return;
    }
    TSpawnOptions options;
    // Without an owner, or when the owner is the service's own user, the default options stay and
    // no account change is asked for.
    if (FOwner && *FOwner != geteuid())
        options = OwnerSpawnOptions(*FOwner);
    TIpcFrame request;
    request.Kind = TIpcFrameKind::Call;
    request.Values = {FToolID, FProjectFile, FLogFile};
    options.Input = EncodeIpcFrame(request);
    TChildProcess child;
    child.Start({TaskRunProgram(), kRunTaskSwitch}, options);

    std::string out, err;
    bool signalled = false;
    bool killed = false;
    bool oversized = false;
    auto deadline = std::chrono::steady_clock::now();
    for (;;) {
        if (oversized) {
            std::string dropped;
            child.Read(TChildStream::Output, dropped);
        } else {
            child.Read(TChildStream::Output, out);
        }
        child.Read(TChildStream::Error, err);
        // The text may grow to twice the limit before it is cut, which saves trimming at every
        // read. At 9000 bytes the first 4904 are dropped and the last 4096 stay.
        if (err.size() > 2 * kMaxErrorTail)
            err.erase(0, err.size() - kMaxErrorTail);
        if (out.size() > kMaxRunResult + 4 && !oversized) {
            // Not this program's outcome: a run's process where a driver wrote on the wrong stream.
            child.Signal(SIGKILL);
            killed = true;
            oversized = true;
            out.clear();
            out.shrink_to_fit();
        }
        // Checked after the reads and before any wait, so an ended process is noticed without
        // waiting for another event.
        if (child.TryWait())
            break;
        // -1 means no time limit: without an abort a run may take as long as it needs.
        int timeout = -1;
        if (FAbortRequested && !signalled) {
            child.Signal(SIGTERM);
            signalled = true;
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAbortGraceMs);
        }
        if (signalled && !killed) {
            // The time left is worked out anew on each round, so output that wakes the loop does
            // not extend the grace time. With a grace of, say, 5000 ms and 2000 ms gone, the next
            // wait is at most 3000 ms.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0) {
                // Blocked where the product cannot hear the request (a pipe, a hung network path).
                child.Signal(SIGKILL);
                killed = true;
            } else {
                timeout = static_cast<int>(left);
            }
        }
        // Once SIGTERM is sent the abort descriptor is left out. Its counter is not reset in this
        // loop, so it could end every further wait at once and make the loop spin.
        child.WaitForEvent(timeout, signalled ? -1 : FAbortFd);
    }
    // Takes what the process wrote between the last read and its end; the reply frame often
    // arrives just then.
    if (!oversized)
        child.Read(TChildStream::Output, out);
    child.Read(TChildStream::Error, err);
    if (oversized) {
        result = trFailure;
        msg = fmt::format("The run's outcome is larger than the {} bytes the service keeps of one run.", kMaxRunResult);
        return;
    }
    // A reply is used even after SIGTERM, since a product that stopped in time reports its own
    // result and log. After SIGKILL the output is not looked at.
    if (!killed) {
        try {
            TIpcFrameReader reader(kMaxRunResult);
            reader.Append(out.data(), out.size());
            if (auto frame = reader.Next(); frame && frame->Values.size() == 3 &&
                                            std::holds_alternative<std::int32_t>(frame->Values[0]) &&
                                            std::holds_alternative<std::string>(frame->Values[1]) &&
                                            std::holds_alternative<std::string>(frame->Values[2])) {
                const std::int32_t code = std::get<std::int32_t>(frame->Values[0]);
                // The number comes from another process, so it is checked against the enum's range
                // before the cast; anything outside it counts as a failure.
                result = code >= trNone && code <= trAbort ? static_cast<TTaskResult>(code) : trFailure;
                msg = std::get<std::string>(frame->Values[1]);
                log = std::get<std::string>(frame->Values[2]);
                return;
            }
        } catch (const EIpcError&) {
            // Told below as a run without an outcome.
        }
    }
    // An oversized outcome has returned already, so a killed process that gets here was killed for
    // an abort.
    if (signalled) {
        result = trAbort;
        msg = "The run was aborted.";
        return;
    }
    while (!err.empty() && (err.back() == '\n' || err.back() == '\r'))
        err.pop_back();
    // Between two cuts err may hold up to twice the limit, so it is cut once more for the message.
    if (err.size() > kMaxErrorTail)
        err.erase(0, err.size() - kMaxErrorTail);
    result = trFailure;
    msg = fmt::format("The task's process ended without an outcome (exit status {}).", child.ExitStatus());
    if (!err.empty())
        msg += "\n" + err;
}

void TTaskThread::Execute()
{
    TTaskResult result = trFailure;
    std::string msg;
    std::string log;
    // An exception that left the thread's function would terminate the whole service, so a failed
    // start, such as a missing owner or program, becomes the run's result.
    try {
        RunProcess(result, msg, log);
    } catch (const std::exception& e) {
        result = trFailure;
        msg = e.what();
        log.clear();
    }
    // Called on the run's thread and outside the try block, so the handler must not let an
    // exception out.
    if (OnFinished)
        OnFinished(this, result, msg, log);
}

} // namespace orvex
