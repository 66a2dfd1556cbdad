#pragma once
// Registered running objects: a server that clients find by its class id. The object is a
// socket named by the class id in a runtime folder, guarded by a lock file that its owner holds
// for its lifetime, so a second registration of a live id fails and a dead owner's socket is
// replaced. Each user has a folder of their own (mode 0700, under XDG_RUNTIME_DIR); the service
// registers in the system folder. Lookups try the user's folder first.
#include "platform/ipc/IpcClient.h"
#include "platform/ipc/IpcServer.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

class ERunningObjectExists : public EIpcError {
public:
    using EIpcError::EIpcError;
};

struct TRunningObjectFolders {
    std::string User;   // per-user instances
    std::string System; // the service's instance
    // User: $XDG_RUNTIME_DIR/orvex (/tmp/orvex-<uid> when unset); System: $ORVEX_SYSTEM_RUNTIME_DIR,
    // else /run/orvex (the runtime folder systemd makes for the service).
    static TRunningObjectFolders Default();
};

enum class TRunningScope { User, System };

// The switch with which a client starts a server program for itself.
constexpr std::string_view kAutomationSwitch = "-automation";
// "-automation", "/automation", "-embedding" or "/embedding", in any letter case.
bool IsAutomationSwitch(std::string_view arg);

struct TSystemRegistration {
    gid_t Group = gid_t(-1); // the group whose members may call; -1: root and the service's account only
    mode_t SocketMode = 0660;
};

class TRunningObject {
public:
    // Raises ERunningObjectExists when a live process holds the id in that folder.
    static std::unique_ptr<TRunningObject> Register(const std::string& classId, TRunningScope scope,
                                                    const TRunningObjectFolders& folders, TIpcServerOptions options = {},
                                                    const TSystemRegistration& system = {});
    // Removes the socket (when it is still this object's) and releases the id.
    ~TRunningObject();
    TRunningObject(const TRunningObject&) = delete;
    TRunningObject& operator=(const TRunningObject&) = delete;

    TIpcServer& Server() { return *FServer; }
    const std::string& SocketPath() const { return FSocketPath; }

private:
    TRunningObject() = default;
    std::unique_ptr<TIpcServer> FServer;
    std::string FSocketPath;
    std::string FLockPath;
    int FLockFd = -1;
    dev_t FDev = 0;
    ino_t FIno = 0;
};

std::string RunningObjectSocket(const std::string& folder, const std::string& classId);

// The registered object of the id, the user's before the system's; none when neither answers.
// A refusal by the system instance (the caller is not in its group) is raised as EIpcRefused.
std::unique_ptr<TIpcClient> ConnectRunning(const std::string& classId, const TRunningObjectFolders& folders,
                                           int timeoutMs = 10000);
// ConnectRunning, else starts serverProgram with the automation switch and waits up to
// timeoutMs for its registration in the user's folder, then connects to it.
std::unique_ptr<TIpcClient> ConnectRunningOrNew(const std::string& classId, const TRunningObjectFolders& folders,
                                                const std::string& serverProgram, int timeoutMs = 30000);

} // namespace orvex
