// The built-in demo host: the state text compiled into the library (DemoHost.json, made into
// a source file by the build), read like any state file.

#include "host/HostState.h"

namespace HostSim::Model {

extern const char kDemoHostText[];
extern const std::size_t kDemoHostSize;

std::string_view DemoText() { return {kDemoHostText, kDemoHostSize}; }

State Demo() { return Parse(std::string(DemoText()), "demo host"); }

} // namespace HostSim::Model
