#include "scheduler/engine/SchedulerUnit.h"

#include "products/ProductConsts.h"

namespace orvex {

TServiceUnitSettings SchedulerUnitSettings(const std::string& program)
{
    TServiceUnitSettings settings;
    settings.Name = TSchedulerAppConsts::ServiceName();
    settings.Description = "Velmora Scheduler Service";
    settings.ExecStart = {program};
    return settings;
}

} // namespace orvex
