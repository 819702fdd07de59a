#pragma once

#include "host/Backend.h"

namespace HostBackend {

// The simulated host over its state file (or the demo host); built into the host library.
Backend& SimulatedBackend();

} // namespace HostBackend
