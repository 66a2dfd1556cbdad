/*
 * Answers whether a service exists and runs, and starts it, through one of two backends behind
 * TServiceControl. OpenServiceControl picks systemd over D-Bus if the machine was booted with it
 * and the bus opens, else the service's socket. StartAndWait is shared: it calls the backend's
 * RequestStart and then polls its State. Failures of D-Bus calls arrive as EServiceError with the
 * bus's own message where there is one.
 */
#include "platform/service/ServiceControl.h"

#include "platform/base/PlatformText.h"
#include "platform/ipc/IpcClient.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-daemon.h>

namespace orvex {

namespace {

std::string NotInstalledText(const std::string& name)
{
    return FormatPlatformText("sServiceNotInstalled", "The service {} is not installed", name);
}

// The socket path alone decides the answers; the service name is used just for messages.
class TSocketControl final : public TServiceControl {
public:
    explicit TSocketControl(std::string path) : FPath(std::move(path)) {}
    bool Exists(const std::string&) override
    {
        struct stat st{};
        // lstat does not follow links, so a symbolic link to a socket does not count as one.
        return lstat(FPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    }
    TServiceState State(const std::string& name) override
    {
        if (!Exists(name))
            throw EServiceNotInstalled(NotInstalledText(name));
        try {
            // The connection is not kept: making it is the whole test.
            TIpcClient::Connect(FPath, 5000);
            return TServiceState::Running;
        } catch (const EIpcRefused&) {
            return TServiceState::Running; // it runs; it only will not serve this user
        } catch (const EIpcUnavailable&) {
            return TServiceState::Stopped; // a socket its owner left behind
        }
    }
    std::string Backend() const override { return "socket"; }

protected:
    void RequestStart(const std::string& name) override
    {
        throw EServiceError(FormatPlatformText("sServiceNoSystemd",
                                               "The service {} cannot be started here: systemd is not running", name));
    }

private:
    std::string FPath;
};

constexpr const char* kSystemd = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnit = "org.freedesktop.systemd1.Unit";

class TBusError {
public:
    ~TBusError() { sd_bus_error_free(&E); }
    // sd-bus returns a negative errno value, which gives the text when the reply carried no
    // message.
    std::string Text(int rc) const { return E.message ? E.message : std::strerror(-rc); }
    sd_bus_error E = SD_BUS_ERROR_NULL;
};

// Owns the bus connection it is given and closes it in the destructor. Units are addressed in two
// steps: UnitPath turns the name into an object path, and Property reads from that object.
class TSystemdControl final : public TServiceControl {
public:
    explicit TSystemdControl(sd_bus* bus) : FBus(bus) {}
    ~TSystemdControl() override { sd_bus_flush_close_unref(FBus); }

    // LoadUnit returns an object path even for a unit that has no file, so a path proves nothing
    // and LoadState has to be read.
    bool Exists(const std::string& name) override { return Property(UnitPath(name), "LoadState") != "not-found"; }

    TServiceState State(const std::string& name) override
    {
        const std::string path = UnitPath(name);
        // Comes before ActiveState, because systemd calls a missing unit inactive, which would
        // read as Stopped.
        if (Property(path, "LoadState") == "not-found")
            throw EServiceNotInstalled(NotInstalledText(name));
        const std::string active = Property(path, "ActiveState");
        if (active == "activating")
            return TServiceState::StartPending;
        if (active == "deactivating")
            return TServiceState::StopPending;
        // What is left, such as "inactive" or "failed", counts as Stopped. A unit that reloads is
        // still running and goes on to the freezer check.
        if (active != "active" && active != "reloading" && active != "refreshing")
            return TServiceState::Stopped;
        // A frozen unit is what comes nearest to a paused service.
        std::string freezer;
        // If FreezerState cannot be read, freezer stays empty and the unit counts as Running.
        try {
            freezer = Property(path, "FreezerState");
        } catch (const EServiceError&) {
        }
        if (freezer == "freezing")
            return TServiceState::PausePending;
        if (freezer == "frozen")
            return TServiceState::Paused;
        if (freezer == "thawing")
            return TServiceState::ContinuePending;
        return TServiceState::Running;
    }
    std::string Backend() const override { return "systemd"; }

protected:
    void RequestStart(const std::string& name) override
    {
        TBusError error;
        sd_bus_message* reply = nullptr;
        // The reply means that the job was queued, not that the service is up, hence the polling
        // in StartAndWait. "replace" lets this job take the place of a conflicting one already
        // queued.
        const int rc = sd_bus_call_method(FBus, kSystemd, kManagerPath, kManager, "StartUnit", &error.E, &reply, "ss",
                                          UnitName(name).c_str(), "replace");
        sd_bus_message_unref(reply);
        if (rc < 0)
            throw EServiceError(fmt::format("Cannot start the service {}: {}", name, error.Text(rc)));
    }

private:
    static std::string UnitName(const std::string& name)
    {
        // "agent" becomes "agent.service", while a name with a dot, such as "agent.socket", is
        // taken as a full unit name.
        return name.find('.') == std::string::npos ? name + ".service" : name;
    }
    std::string UnitPath(const std::string& name)
    {
        TBusError error;
        sd_bus_message* reply = nullptr;
        int rc = sd_bus_call_method(FBus, kSystemd, kManagerPath, kManager, "LoadUnit", &error.E, &reply, "s",
                                    UnitName(name).c_str());
        if (rc < 0)
            throw EServiceError(fmt::format("Cannot look up the service {}: {}", name, error.Text(rc)));
        const char* path = nullptr;
        rc = sd_bus_message_read(reply, "o", &path);
        // path points into the reply, so it is copied before the reply is released.
        std::string result = rc >= 0 && path ? path : "";
        sd_bus_message_unref(reply);
        if (result.empty())
            throw EServiceError(fmt::format("Cannot look up the service {}: {}", name, std::strerror(-rc)));
        return result;
    }
    std::string Property(const std::string& path, const char* property)
    {
        TBusError error;
        char* value = nullptr;
        const int rc = sd_bus_get_property_string(FBus, kSystemd, path.c_str(), kUnit, property, &error.E, &value);
        if (rc < 0)
            throw EServiceError(fmt::format("Cannot read {} of {}: {}", property, path, error.Text(rc)));
        std::string result = value ? value : "";
        // sd-bus hands over a malloc'ed string, which the caller frees.
        free(value);
        return result;
    }

    sd_bus* FBus;
};

} // namespace

// Exceptions from RequestStart and State pass through to the caller.
bool TServiceControl::StartAndWait(const std::string& name, int seconds)
{
    RequestStart(name);
    if (seconds == -1)
        return true;
    // One poll each 50 ms: 2 seconds give 40 polls. Time spent inside State comes on top.
    const long polls = long(seconds) * 1000 / 50;
    // State is asked before the first sleep, so a service that is up at once costs no wait. With
    // seconds = 1 there are at most 20 sleeps and 21 questions. With 0 the limit is not applied,
    // and the loop ends only when the state is no longer StartPending.
    for (long done = 0;; ++done) {
        const TServiceState state = State(name);
        if (state == TServiceState::Running)
            return true;
        if (state != TServiceState::StartPending || (seconds > 0 && done >= polls))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::unique_ptr<TServiceControl> OpenSystemdServiceControl()
{
    sd_bus* bus = nullptr;
    const int rc = sd_bus_open_system(&bus);
    if (rc < 0)
        throw EServiceError(fmt::format("Cannot reach systemd on the system bus: {}", std::strerror(-rc)));
    // From here on the control object owns the bus.
    return std::make_unique<TSystemdControl>(bus);
}

std::unique_ptr<TServiceControl> OpenSocketServiceControl(const std::string& socketPath)
{
    return std::make_unique<TSocketControl>(socketPath);
}

std::unique_ptr<TServiceControl> OpenServiceControl(const std::string& socketPath)
{
    // sd_booted returns a negative number on error, which also leads to the socket.
    if (sd_booted() > 0) {
        try {
            // Only opening the bus can cause the fallback; errors of later calls reach the caller.
            return OpenSystemdServiceControl();
        } catch (const EServiceError&) {
            // systemd without a reachable bus: the socket still tells whether the service runs.
        }
    }
    return OpenSocketServiceControl(socketPath);
}

} // namespace orvex
