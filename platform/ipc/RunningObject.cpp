/*
 * Publishes one server per class id as a socket in a runtime folder and lets clients find it, or
 * start it. Register takes a lock file first and only then puts the socket in place, so a socket
 * without a lock holder is a leftover. ConnectRunning tries the user's folder and then the
 * system's; ConnectRunningOrNew falls back to starting a program and waits until its socket
 * appears in the user's folder. All of them build the path with RunningObjectSocket, so both sides
 * must use the same folders and class id.
 */
#include "platform/ipc/RunningObject.h"

#include "platform/base/PlatformText.h"
#include "platform/process/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvex {

namespace {

std::string FoldAscii(std::string_view s)
{
    std::string r(s);
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return r;
}

void CheckClassId(const std::string& classId)
{
    // The id becomes a file name: nothing that could leave the folder.
    if (classId.empty() || classId.find('/') != std::string::npos || classId == "." || classId == ".." ||
        classId.find('\0') != std::string::npos)
        throw EIpcError(fmt::format("'{}' is not a valid class id", classId));
}

// The user's folder must be private: made 0700 when missing, refused when someone else owns it
// or others may enter it.
void EnsureUserFolder(const std::string& folder)
{
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw EIpcError(fmt::format("Cannot create the runtime folder '{}': {}", folder, std::strerror(errno)));
    struct stat st{};
    // lstat does not follow a symbolic link, so a link in place of the folder is refused as well.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw EIpcError(fmt::format("The runtime folder '{}' is not a folder", folder));
    // One group or other bit is enough to refuse: 0750 & 077 leaves 050, while 0700 leaves 0. The
    // test matters for a folder that existed before, as mkdir then changed nothing.
    if (st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        throw EIpcError(fmt::format("The runtime folder '{}' is not private to this user (owner {}, mode {:o})",
                                    folder, st.st_uid, st.st_mode & 07777));
}

void EnsureSystemFolder(const std::string& folder)
{
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        throw EIpcError(fmt::format("Cannot create the runtime folder '{}': {}", folder, std::strerror(errno)));
}

} // namespace

// An empty variable counts as unset. The fallback under /tmp ends in the user id, so two users do
// not get the same folder.
TRunningObjectFolders TRunningObjectFolders::Default()
{
    TRunningObjectFolders f;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg)
        f.User = std::string(xdg) + "/orvex";
    else
        f.User = "/tmp/orvex-" + std::to_string(geteuid());
    if (const char* sys = std::getenv("ORVEX_SYSTEM_RUNTIME_DIR"); sys && *sys)
        f.System = sys;
    else
        f.System = "/run/orvex";
    return f;
}

// -Automation and /EMBEDDING match; --automation does not, since only one leading character is cut
// off, and a lone - is too short.
bool IsAutomationSwitch(std::string_view arg)
{
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/'))
        return false;
    const std::string word = FoldAscii(arg.substr(1));
    return word == "automation" || word == "embedding";
}

std::string RunningObjectSocket(const std::string& folder, const std::string& classId)
{
    return folder + "/" + classId;
}

// The caller's options.Rule is overwritten according to the scope. Once the lock file is open, obj
// owns it, so a later throw releases the lock through the destructor.
std::unique_ptr<TRunningObject> TRunningObject::Register(const std::string& classId, TRunningScope scope,
                                                         const TRunningObjectFolders& folders,
                                                         TIpcServerOptions options, const TSystemRegistration& system)
{
    CheckClassId(classId);
    const std::string& folder = scope == TRunningScope::User ? folders.User : folders.System;
    if (scope == TRunningScope::User) {
        EnsureUserFolder(folder);
        options.Rule = TPeerRule::PerUser(geteuid());
    } else {
        EnsureSystemFolder(folder);
        options.Rule = system.Group == gid_t(-1) ? TPeerRule{geteuid(), true, std::nullopt}
                                                 : TPeerRule::System(geteuid(), system.Group);
    }
    std::unique_ptr<TRunningObject> obj(new TRunningObject);
    obj->FSocketPath = RunningObjectSocket(folder, classId);
    obj->FLockPath = obj->FSocketPath + ".lock";
    // Close-on-exec matters for the lock: flock belongs to the open file, and a program started by
    // the owner would otherwise inherit the descriptor and could keep the lock after the owner
    // ends.
    obj->FLockFd = open(obj->FLockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (obj->FLockFd < 0)
        throw EIpcError(fmt::format("Cannot open the lock file '{}': {}", obj->FLockPath, std::strerror(errno)));
    if (flock(obj->FLockFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            throw ERunningObjectExists(FormatPlatformText(
                "sIpcAlreadyRegistered", "The class {} is already registered by a running process ({})", classId,
                obj->FLockPath));
        throw EIpcError(fmt::format("Cannot lock '{}': {}", obj->FLockPath, std::strerror(errno)));
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    // Emptied first, or a shorter process id would leave digits of the old one behind. A failed
    // write is ignored, because the lock and not this text decides who owns the class.
    if (ftruncate(obj->FLockFd, 0) == 0)
        [[maybe_unused]] auto w = pwrite(obj->FLockFd, pid.data(), pid.size(), 0);
    const mode_t mode = scope == TRunningScope::User ? 0600 : system.SocketMode;
    // A dead owner's socket is simply replaced: the lock proves nobody serves it any more.
    const int listenFd = ListenUnixSocket(obj->FSocketPath, mode, scope == TRunningScope::User ? gid_t(-1) : system.Group);
    struct stat st{};
    if (stat(obj->FSocketPath.c_str(), &st) == 0) {
        obj->FDev = st.st_dev;
        obj->FIno = st.st_ino;
    }
    if (options.Name == TIpcServerOptions{}.Name)
        options.Name = classId;
    obj->FServer = std::make_unique<TIpcServer>(listenFd, std::move(options));
    return obj;
}

// The order matters: the server stops, then the socket is removed while the lock is still held,
// then the lock goes. With the lock released first, a new owner could put its socket in place
// between the check and the unlink. The device and inode test leaves alone a socket that has
// replaced this one.
TRunningObject::~TRunningObject()
{
    FServer.reset();
    struct stat st{};
    if (!FSocketPath.empty() && stat(FSocketPath.c_str(), &st) == 0 && st.st_dev == FDev && st.st_ino == FIno)
        unlink(FSocketPath.c_str());
    // The lock file stays: removing it could let two later owners lock two different files.
    if (FLockFd >= 0)
        close(FLockFd);
}

std::unique_ptr<TIpcClient> ConnectRunning(const std::string& classId, const TRunningObjectFolders& folders,
                                           int timeoutMs)
{
    CheckClassId(classId);
    for (const std::string* folder : {&folders.User, &folders.System}) {
        if (folder->empty())
            continue;
        const std::string path = RunningObjectSocket(*folder, classId);
        struct stat st{};
        if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        try {
            return TIpcClient::Connect(path, timeoutMs);
        } catch (const EIpcRefused&) {
            // The refusal is caught before its base class EIpcUnavailable: an owner is alive there
            // and said no, so the search ends instead of moving on to the next folder.
            throw;
        } catch (const EIpcUnavailable&) {
            // A socket left by an owner that died: look further.
        }
    }
    return nullptr;
}

std::unique_ptr<TIpcClient> ConnectRunningOrNew(const std::string& classId, const TRunningObjectFolders& folders,
                                                const std::string& serverProgram, int timeoutMs)
{
    if (auto client = ConnectRunning(classId, folders, timeoutMs))
        return client;
    EnsureUserFolder(folders.User);
    // Watch the folder before the start, so the socket's arrival cannot be missed.
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0)
        throw EIpcError(fmt::format("Cannot watch '{}': {}", folders.User, std::strerror(errno)));
    struct TCloser {
        int Fd;
        ~TCloser() { close(Fd); }
    } closeWatch{watch};
    if (inotify_add_watch(watch, folders.User.c_str(), IN_MOVED_TO | IN_CREATE) < 0)
        throw EIpcError(fmt::format("Cannot watch '{}': {}", folders.User, std::strerror(errno)));

    TChildProcess child;
    TSpawnOptions spawn;
    spawn.CaptureOutput = false;
    spawn.CaptureError = false;
    spawn.NewSession = true;
    child.Start({serverProgram, std::string(kAutomationSwitch)}, spawn);
    // The pidfd wakes poll when the child ends. If it cannot be had it is -1 and poll watches the
    // folder alone, so an early end shows at the next folder event or at the deadline.
    const int pidFd = int(syscall(SYS_pidfd_open, child.Pid(), 0));
    TCloser closePid{pidFd};
    const std::string path = RunningObjectSocket(folders.User, classId);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        struct stat st{};
        // The socket is tried before the child is checked, so a server that answers at the path
        // will do, even if this child has already ended.
        if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            try {
                auto client = TIpcClient::Connect(path, timeoutMs);
                child.Detach();
                return client;
            } catch (const EIpcRefused&) {
                child.Detach();
                throw;
            } catch (const EIpcUnavailable&) {
                // An older, dead owner's socket: wait for the new one to replace it.
            }
        }
        if (child.TryWait())
            throw EIpcUnavailable(FormatPlatformText("sIpcServerEnded",
                                                     "The server {} ended (exit code {}) before it registered {}",
                                                     serverProgram, child.ExitStatus(), classId));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            child.Terminate();
            throw EIpcTimeout(FormatPlatformText("sIpcServerSlow", "The server {} did not register {} within {} ms",
                                                 serverProgram, classId, timeoutMs));
        }
        pollfd p[2] = {{watch, POLLIN, 0}, {pidFd, POLLIN, 0}};
        // Whatever poll returns, an interruption by a signal included, leads back to the checks
        // above with the remaining time worked out anew.
        if (poll(p, pidFd >= 0 ? 2 : 1, int(left)) > 0 && (p[0].revents & POLLIN)) {
            char buf[4096];
            // Draining the non-blocking watch keeps old events from waking poll again; their
            // content is not needed, as the path itself is checked.
            while (read(watch, buf, sizeof buf) > 0) {
            }
        }
    }
}

} // namespace orvex
