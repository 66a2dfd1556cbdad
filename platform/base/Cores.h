#pragma once

namespace orvex {

// The cores this process may run on (its CPU affinity), at least 1.
int UsableCores();
// Whether the processor has AVX2 (the build assumes SSE2 only): asked once.
bool CpuHasAvx2();

} // namespace orvex
