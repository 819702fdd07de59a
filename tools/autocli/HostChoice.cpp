/*
 * Picks the host back end for a run and checks the global options against it. The name comes from
 * --host, else from a non-empty AUTOCLI_HOST, else from the first registered back end, and
 * FindBackend looks it up. An unknown name, or a given option that the back end refuses, sets the
 * error text, which the caller must check. The backend pointer is null only when the name was
 * unknown.
 */
#include "HostChoice.h"

#include <algorithm>
#include <cstdlib>

#include "framework/GlobalOptions.h"
#include "framework/Suggest.h"

HostChoice ChooseHost(const Quillets::Cli::GlobalOptions& globals)
{
    HostChoice choice;
    std::string name = HostBackend::Backends().front().name;
    if (globals.hostName) {
        name = *globals.hostName;
    } else if (const char* fromEnvironment = std::getenv("AUTOCLI_HOST"); fromEnvironment && *fromEnvironment) {
        name = fromEnvironment;
    }
    choice.backend = HostBackend::FindBackend(name);
    if (!choice.backend) {
        choice.error = "Unknown host '" + name + "' in AUTOCLI_HOST: use " + Quillets::Cli::HostNamesText() + "." +
                       Quillets::Cli::DidYouMean(name, HostBackend::BackendNames()) + " See 'autocli --help'.";
        return choice;
    }
    // Options that mean nothing on this back end (the state options on a machine without one).
    const std::pair<const char*, bool> given[] = {{"--state", globals.statePath.has_value()},
                                                  {"--dump-state", globals.dumpState},
                                                  {"--init-state", globals.initState},
                                                  {"--dry-run", globals.dryRun}};
    for (const auto& [option, present] : given) {
        const auto& refused = choice.backend->refusedOptions;
        if (present && std::find(refused.begin(), refused.end(), option) != refused.end()) {
            choice.error = std::string("Option '") + option + "' cannot be used with the " + choice.backend->title +
                           ". See 'autocli --help'.";
            // Only the first refused option, in the order listed above, is reported.
            break;
        }
    }
    return choice;
}
