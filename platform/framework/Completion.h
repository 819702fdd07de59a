#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quillets/AutoCli.h"

// Shell completion scripts made from the command tree as it stands, so they offer exactly
// the namespaces, commands and parameters this host has.
namespace Quillets::Cli {

// The value kinds (ParameterSpec::GetValueKind) whose values the front end can list: the
// words `autocli --list-values` takes to print the values the host has now. A parameter of
// such a kind completes with the host's values.
using ValueSources = std::vector<std::string>;

// The script for "bash" or "zsh"; "" for any other shell.
std::string CompletionScript(const std::string& shell, const std::shared_ptr<AutoCli::NamespaceNode>& root,
                             const ValueSources& sources);

} // namespace Quillets::Cli
