/*
 * Pads each heap growth through mallopt, which also stops glibc from adjusting its mmap threshold.
 */
#include "platform/base/Heap.h"

#include <malloc.h>

namespace orvex {

void GrowHeapsInLargeSteps()
{
    mallopt(M_TOP_PAD, 4 << 20);
}

} // namespace orvex
