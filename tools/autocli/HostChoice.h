#pragma once

#include <string>

#include "framework/Parser.h"
#include "host/Backends.h"

// Which host answers this run: --host, else $AUTOCLI_HOST, else the registry's default.
struct HostChoice {
    const HostBackend::BackendInfo* backend = nullptr;
    std::string error; // a usage error ("" when none)
};

HostChoice ChooseHost(const Quillets::Cli::GlobalOptions& globals);
