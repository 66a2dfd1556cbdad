#pragma once
// Asking whether a service exists, in which state it is, and starting it. Where systemd runs,
// its D-Bus interface answers; elsewhere the service's own socket tells whether it runs.
#include "platform/service/ServiceHost.h"

#include <memory>
#include <string>

namespace orvex {

// In this order, as the agent shows them.
enum class TServiceState {
    Stopped = 0,
    StartPending = 1,
    StopPending = 2,
    Running = 3,
    ContinuePending = 4,
    PausePending = 5,
    Paused = 6,
};

class TServiceControl {
public:
    virtual ~TServiceControl() = default;
    virtual bool Exists(const std::string& name) = 0;
    // Raises EServiceNotInstalled when the service does not exist.
    virtual TServiceState State(const std::string& name) = 0;
    // Asks for the start; -1 seconds answers at once (true), 0 waits as long as the start is
    // pending; otherwise true once it runs within the time, false when it stops pending.
    bool StartAndWait(const std::string& name, int seconds);
    virtual std::string Backend() const = 0;

protected:
    virtual void RequestStart(const std::string& name) = 0;
};

// Raises EServiceError when the system bus cannot be reached.
std::unique_ptr<TServiceControl> OpenSystemdServiceControl();
// Through the service's socket: it exists while its socket does and runs while it answers.
std::unique_ptr<TServiceControl> OpenSocketServiceControl(const std::string& socketPath);
// systemd where it runs and its bus answers, else the socket.
std::unique_ptr<TServiceControl> OpenServiceControl(const std::string& socketPath);

} // namespace orvex
