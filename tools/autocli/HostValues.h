#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/Completion.h"

// What the completion scripts offer for a parameter that names something on the host: the
// commands declare what each parameter's value names, the host knows the values.
namespace Autocli {

// The value kinds HostValues lists.
Quillets::Cli::ValueSources HostValueKinds();

// The values of `kind` on the host now; nothing for a kind HostValueKinds does not name.
std::optional<std::vector<std::string>> HostValues(const std::string& kind);

} // namespace Autocli
