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

private:
    struct TConnection;
    void Accept();
    void ReadFrom(TConnection& c);
    void Flush(TConnection& c);
    void Queue(TConnection& c, const std::string& bytes);
    void Drop(std::uint64_t id, const std::string& why);
    void LogLine(const std::string& line) const;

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
