#include "scheduler/engine/SchedulerUnit.h"

#include "products/ProductConsts.h"

namespace orvex {

TServiceUnitSettings SchedulerUnitSettings(const std::string& program)
{
    TServiceUnitSettings settings;
    settings.Name = TSchedulerAppConsts::ServiceName();
    settings.Description = "Velmora Scheduler Service";
    settings.ExecStart = {program};
    // Each run takes its owner's user and groups: its process changes to them.
    settings.Capabilities = {"CAP_SETGID", "CAP_SETUID"};
    return settings;
}

} // namespace orvex
