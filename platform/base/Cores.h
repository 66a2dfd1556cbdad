#pragma once

namespace orvex {

// The cores this process may run on (its CPU affinity), at least 1.
int UsableCores();

} // namespace orvex
