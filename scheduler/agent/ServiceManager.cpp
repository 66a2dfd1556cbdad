/*
 * Keeps at most one link to the service manager and puts each question about a named service
 * through it. Open has to come first: it takes the link from the replacement factory, which all
 * instances share, or else from systemd. With neither, FControl stays empty, so ServiceExists
 * answers false and the calls that go through Control throw EServiceNotInstalled.
 */
#include "scheduler/agent/ServiceManager.h"

#include "scheduler/service/EventLog.h"

#include <fmt/format.h>

#include <systemd/sd-daemon.h>

namespace orvex {

namespace {

TServiceManager::TControlFactory& Factory()
{
    static TServiceManager::TControlFactory factory;
    return factory;
}

} // namespace

void TServiceManager::SetControlFactory(TControlFactory factory) { Factory() = std::move(factory); }

void TServiceManager::Open()
{
    Close();
    if (Factory()) {
        FControl = Factory()();
    } else if (sd_booted() > 0) {
        FControl = OpenSystemdServiceControl();
    } else {
        GetEventLog().LogInfo("Service control: systemd is not running; the service counts as not installed.");
    }
    // Set last, so a throw while reaching the manager leaves the object closed. True does not
    // promise an FControl: without systemd it is still empty here.
    FOpened = true;
}

void TServiceManager::Close()
{
    FControl.reset();
    FOpened = false;
}

TServiceControl& TServiceManager::Control(const std::string& name)
{
    if (!FControl)
        throw EServiceNotInstalled(fmt::format("The service {} is not installed", name));
    return *FControl;
}

bool TServiceManager::ServiceExists(const std::string& name) { return FControl && FControl->Exists(name); }

int TServiceManager::GetServiceState(const std::string& name)
{
    const int state = static_cast<int>(Control(name).State(name));
    if (state < 0 || state > 6)
        throw Exception(fmt::format("Unknown state value {}", state));
    return state;
}

bool TServiceManager::StartServiceAndWait(const std::string& name, int seconds)
{
    return Control(name).StartAndWait(name, seconds);
}

} // namespace orvex
