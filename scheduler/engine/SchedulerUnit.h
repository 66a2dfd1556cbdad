#pragma once
// The systemd unit of the scheduler service: one description for the unit that "-install"
// writes and the one the package ships, so the two never differ.
#include "platform/service/ServiceUnit.h"

#include <string>

namespace orvex {

// The unit's settings for the service program at the absolute path program.
TServiceUnitSettings SchedulerUnitSettings(const std::string& program);

} // namespace orvex
