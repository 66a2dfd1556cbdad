#pragma once
// The agent's view of the scheduler's system service: whether it is installed, its state, and
// starting it. Where systemd does not run there is no service manager to ask: the service then
// counts as not installed and the agent runs the scheduler as an application.
#include "platform/service/ServiceControl.h"

#include <functional>
#include <memory>
#include <string>

namespace orvex {

class TServiceManager {
public:
    using TControlFactory = std::function<std::unique_ptr<TServiceControl>()>;
    // Replaces how Open reaches the service manager (tests give a fake); unset: systemd when it runs.
    static void SetControlFactory(TControlFactory factory);

    ~TServiceManager() { Close(); }

    // Raises the system's text when the manager cannot be reached.
    void Open();
    void Close();
    bool Opened() const { return FOpened; }
    // False without a service manager (no systemd).
    bool ServiceExists(const std::string& name);
    // The state number: 0 stopped, 1 start pending, 2 stop pending, 3 running, 4 continue
    // pending, 5 pause pending, 6 paused.
    int GetServiceState(const std::string& name);
    // Starts the service; -1 seconds answers true at once, 0 waits while it is start pending,
    // otherwise true once it runs within the time.
    bool StartServiceAndWait(const std::string& name, int seconds);

private:
    TServiceControl& Control(const std::string& name);
    std::unique_ptr<TServiceControl> FControl;
    bool FOpened = false;
};

} // namespace orvex
