/*
 * Keeps the fixed table of host back ends and the one in use: look-ups by name walk the table in
 * order, and Current() gives the simulated host until Use() names another.
 */
#include "Backends.h"

#include "sim/SimBackend.h"

namespace HostBackend {

namespace {
// Set only by Use(); while it is null, Current() answers with the simulated host.
Backend* gCurrent = nullptr;
} // namespace

Backend::~Backend() = default;

const std::vector<BackendInfo>& Backends()
{
    // Built once, on the first call. The Linux entry has no built-in function, only its library
    // file.
    static const std::vector<BackendInfo> backends{
        {"sim",
         "simulated host",
         "the simulated host over the state file",
         true,
         "Dry run: nothing was saved.",
         {},
         "",
         &SimulatedBackend},
        {"linux",
         "Linux host",
         "this machine",
         false,
         "Dry run: nothing was changed.",
         {"--state", "--dump-state", "--init-state"},
         "libautocli-linux.so",
         nullptr},
    };
    return backends;
}

const BackendInfo* FindBackend(const std::string& name)
{
    for (const auto& info : Backends())
        if (info.name == name)
            return &info;
    // An unknown name, including an empty one, finds nothing.
    return nullptr;
}

std::vector<std::string> BackendNames()
{
    std::vector<std::string> names;
    for (const auto& info : Backends())
        names.push_back(info.name);
    return names;
}

void Use(Backend& backend) { gCurrent = &backend; }

Backend& Current() { return gCurrent ? *gCurrent : SimulatedBackend(); }

} // namespace HostBackend
