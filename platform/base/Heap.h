#pragma once

namespace orvex {

// For a process whose work is a copy: the C library's heaps (one for each thread that
// allocates, up to a few per core) grow in steps of 4 MiB instead of page by page. Each step
// is a system call that also holds every other thread's page faults back (dozens a second per
// reading thread otherwise); pages of a step not yet used cost no memory. Call before the
// copy's threads start.
void GrowHeapsInLargeSteps();

} // namespace orvex
