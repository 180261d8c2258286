#pragma once
// How many cores this process may use: its affinity mask (taskset, cpusets)
// capped by its container's CPU quota, at least 1. For sizing thread pools
// outside the library; the hardware thread count overstates it there.

#include "qeexport.h"

namespace qel {

QEL_EXPORT unsigned usable_cores();

}  // namespace qel
