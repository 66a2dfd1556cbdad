#pragma once
// The calling end of the local IPC. A call waits for its reply with a timeout; events that
// arrive meanwhile are handed to the event handler at once, and the handler may call again.
// Events that came in with the reply are handled before the call returns, so no whole frame
// waits in the client while Fd() is quiet: between calls the owner polls Fd() and calls
// ProcessEvents when it is readable.
#include "platform/ipc/IpcFrame.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace orvex {

class TIpcClient {
public:
    using TEventHandler = std::function<void(std::uint32_t member, const TIpcValues& args)>;

    // Connects and waits for the server's welcome. Raises EIpcRefused when the server or the
    // socket's permissions refuse this user (the text names the group that may use it), and
    // EIpcUnavailable when nothing listens there.
    static std::unique_ptr<TIpcClient> Connect(const std::string& path, int timeoutMs = 10000);
    ~TIpcClient();
    TIpcClient(const TIpcClient&) = delete;
    TIpcClient& operator=(const TIpcClient&) = delete;

    void SetEventHandler(TEventHandler handler) { FOnEvent = std::move(handler); }
    void SetCallTimeout(int ms) { FCallTimeoutMs = ms; }
    int CallTimeout() const { return FCallTimeoutMs; }

    // The out values of the call; an error reply raises EIpcCallFailed with its text.
    TIpcValues Call(std::uint32_t member, const TIpcValues& args = {});
    TIpcValues Call(std::uint32_t member, const TIpcValues& args, int timeoutMs);

    int Fd() const { return FFd; }
    bool Connected() const { return FFd >= 0; }
    // Reads and dispatches the events that have arrived, without blocking. Raises
    // EIpcUnavailable when the server has gone; Connected() is false from then on.
    void ProcessEvents();
    const std::string& Path() const { return FPath; }

private:
    TIpcClient(int fd, std::string path) : FFd(fd), FPath(std::move(path)) {}
    // Reads what is there (waiting up to timeoutMs for something); false at the timeout.
    bool Receive(int timeoutMs);
    void HandleFrames();
    void SendAll(const std::string& bytes, int timeoutMs);
    [[noreturn]] void Lost(const std::string& why);

    int FFd = -1;
    std::string FPath;
    TIpcFrameReader FReader;
    std::uint32_t FNextCall = 1;
    std::set<std::uint32_t> FWaiting;
    std::map<std::uint32_t, TIpcFrame> FReplies;
    TEventHandler FOnEvent;
    int FCallTimeoutMs = 30000;
};

} // namespace orvex
