#pragma once
// The serving end of the local IPC. One thread owns the server: it polls Fd() with its other
// sources (a message queue, a signal fd) and calls Dispatch when it is readable. Connections
// are non-blocking with an output buffer each, so a slow client never stalls the others.
#include "platform/ipc/IpcFrame.h"
#include "platform/ipc/IpcPeer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>

namespace orvex {

struct TIpcCaller {
    std::uint64_t ConnectionId = 0;
    TPeerCredentials Peer;
};

struct TIpcReply {
    std::int32_t Status = 0; // 0: success
    std::string Error;
    TIpcValues Values;

    static TIpcReply Ok(TIpcValues values = {}) { return {0, {}, std::move(values)}; }
    static TIpcReply Fail(std::string error, std::int32_t status = 1) { return {status, std::move(error), {}}; }
};

struct TIpcServerOptions {
    TPeerRule Rule;
    std::size_t MaxFrame = kIpcDefaultMaxFrame;       // the largest call a client may send
    std::size_t MaxOutput = 2 * kIpcDefaultMaxFrame;  // what may wait unread for one client
    // What the server takes from one user (the peer's uid) and from everyone together; 0: no
    // limit. Held bytes are those received and not yet taken as calls and those not yet sent.
    // A connection past a limit is refused or closed with a message that says which.
    std::size_t MaxConnectionsPerUser = 0;
    std::size_t MaxConnections = 0; // 0: what the open-file limit leaves after room for other files
    // Connections beside MaxConnections that only peers Privileged admits may take, so that
    // the others together never leave them without one.
    std::size_t ReservedConnections = 0;
    std::function<bool(const TPeerCredentials&)> Privileged;
    std::size_t MaxHeldPerUser = 0;
    std::size_t MaxHeldTotal = 0;
    std::string Name = "the local server"; // names the server in refusals
    std::function<void(const std::string&)> Log; // unset: lines go to standard error
};

// Binds a listening socket at path with the mode and group (-1: the caller's), atomically
// replacing whatever was there: the socket is made under a temporary name and renamed.
int ListenUnixSocket(const std::string& path, mode_t mode, gid_t group = gid_t(-1));

class TIpcServer {
public:
    using TCallHandler = std::function<TIpcReply(const TIpcCaller&, std::uint32_t member, const TIpcValues& args)>;
    using TConnectionHandler = std::function<void(const TIpcCaller&)>;

    // Takes over the listening socket.
    TIpcServer(int listenFd, TIpcServerOptions options);
    ~TIpcServer();
    TIpcServer(const TIpcServer&) = delete;
    TIpcServer& operator=(const TIpcServer&) = delete;

    void SetCallHandler(TCallHandler handler) { FOnCall = std::move(handler); }
    void OnConnected(TConnectionHandler handler) { FOnConnected = std::move(handler); }
    void OnDisconnected(TConnectionHandler handler) { FOnDisconnected = std::move(handler); }

    // Readable when Dispatch has work.
    int Fd() const { return FEpoll; }
    // Accepts, reads, answers and writes what is ready, waiting up to timeoutMs for something.
    void Dispatch(int timeoutMs = 0);

    // Queues a one-way event; false when the connection is gone.
    bool SendEvent(std::uint64_t connectionId, std::uint32_t member, const TIpcValues& args);
    void Broadcast(std::uint32_t member, const TIpcValues& args);
    void Disconnect(std::uint64_t connectionId);
    std::size_t ConnectionCount() const { return FConnections.size(); }
    // What the server holds now for all connections (see TIpcServerOptions).
    std::size_t HeldBytes() const { return FHeldTotal; }

private:
    struct TConnection;
    void Accept();
    void ReadFrom(TConnection& c);
    void Flush(TConnection& c);
    void Queue(TConnection& c, const std::string& bytes);
    void Drop(std::uint64_t id, const std::string& why);
    void LogLine(const std::string& line) const;
    // Tells the peer why and closes the socket of a connection that is not taken.
    void Refuse(int fd, const std::string& why);
    // Out of descriptors: the pending connection is taken with the reserved one and refused.
    void ShedConnection();
    void Recount(TConnection& c);
    bool OverHeld(uid_t uid, std::size_t more) const;

    struct TUserUse {
        std::size_t Connections = 0;
        std::size_t Held = 0;
        bool RefusalLogged = false;
    };
    std::map<uid_t, TUserUse> FUsers;
    std::size_t FHeldTotal = 0;
    int FReserveFd = -1;     // a descriptor kept free for refusing when the process has no other
    bool FOutOfFiles = false; // logged once until a connection is accepted again
    bool FListenArmed = true;

    TIpcServerOptions FOptions;
    int FListen = -1;
    int FEpoll = -1;
    std::uint64_t FNextId = 1;
    std::map<std::uint64_t, std::unique_ptr<TConnection>> FConnections;
    TCallHandler FOnCall;
    TConnectionHandler FOnConnected;
    TConnectionHandler FOnDisconnected;
};

} // namespace orvex
