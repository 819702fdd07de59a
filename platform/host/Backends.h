#pragma once

// The registry of host back ends: everything the front end, help, the manual page, completion
// and the Ansible collection say about back ends comes from here, and only here is the back
// end in use chosen.

#include <string>
#include <vector>

#include "Backend.h"

namespace HostBackend {

struct BackendInfo {
    std::string name;
    std::string title;                       // "Linux host", for messages
    std::string description;                 // one line
    bool stateFile = false;                  // works on a state file (--state, --init-state, --dump-state)
    std::string dryRunBanner;                // what --dry-run says after the command's output
    std::vector<std::string> refusedOptions; // global options that mean nothing here
    std::string library; // "" for one built into the host library, else its file in lib/autocli/backends
    Backend& (*builtIn)() = nullptr;
};

// Every back end, the default first.
const std::vector<BackendInfo>& Backends();
const BackendInfo* FindBackend(const std::string& name);
std::vector<std::string> BackendNames();

// Makes `backend` the one every storage-control call goes to.
void Use(Backend& backend);

// A back-end library exports this function (extern "C"), which returns its back end.
constexpr const char* kEntryPoint = "AutocliBackend_Get";
using EntryPoint = Backend* (*)();

} // namespace HostBackend
