/*
 * Keeps one mutable table of global options, built on first use, and the list of host names.
 * SetHostNames rewrites the --host entry's choices and description in place, so every later reader
 * through GlobalOptionTable sees them. Until it runs, --host has no choices and an empty
 * description, so the front end calls it before help, the manual page or completion read the
 * table. HostNames and HostNamesText give back the names from the last call.
 */
#include "framework/GlobalOptions.h"

#include "framework/Render.h"

namespace Quillets::Cli {

namespace {

// Returns the function-local static by reference, so the edits SetHostNames makes stay in the one
// table every caller reads.
std::vector<GlobalOptionInfo>& Table()
{
    // Fields follow GlobalOptionInfo's order: long name, short name, value name, choices, file
    // value, before path only, description. The --formatter choices and text come from the
    // formatters when the table is first built.
    static std::vector<GlobalOptionInfo> table{
        {"--state",
         "",
         "FILE",
         {},
         true,
         true,
         "Host state file (default: $AUTOCLI_STATE, else ${XDG_STATE_HOME:-$HOME/.local/state}/autocli/host.json). "
         "A file named here or in $AUTOCLI_STATE must exist."},
        {"--host", "", "NAME", {}, false, true, ""}, // from SetHostNames
        {"--formatter", "", "NAME", FormatterNames(), false, false,
         "Output format: " + FormatterChoices() + " (default: the command's own, else simple)."},
        {"--format-param",
         "",
         "KEY=VALUE",
         {},
         false,
         false,
         "fields=A,B,C chooses the fields and their order; show-header=false drops the table header. Repeatable."},
        {"--help", "-h", "", {}, false, false, "Help for the path given so far."},
        {"--version", "", "", {}, false, true, "Show the version and exit."},
        {"--dump-state", "", "", {}, false, true, "Print the effective host state as JSON and exit."},
        {"--init-state",
         "",
         "",
         {},
         false,
         true,
         "Create the named state file (--state or $AUTOCLI_STATE) from the demo host and exit; "
         "refuses an existing file."},
        {"--dry-run",
         "",
         "",
         {},
         false,
         true,
         "Run the command on the state in memory and save nothing; then print \"Dry run: nothing was saved.\" "
         "and the host calls it made on standard error."},
        {"--list-commands", "", "", {}, false, true, "Print every command path, one per line, and exit."},
        {"--completion",
         "",
         "SHELL",
         {"bash", "zsh"},
         false,
         true,
         "Print a completion script for bash or zsh and exit."},
    };
    return table;
}

std::vector<std::string> gHostNames;

// "a or b", "a, b or c"
std::string JoinedWithOr(const std::vector<std::string>& words)
{
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return text;
}

} // namespace

const std::vector<GlobalOptionInfo>& GlobalOptionTable() { return Table(); }

void SetHostNames(const std::vector<HostName>& hosts)
{
    // Cleared first, so a second call replaces the names rather than adding to them.
    gHostNames.clear();
    std::vector<std::string> described;
    for (const auto& host : hosts) {
        gHostNames.push_back(host.name);
        described.push_back(host.name + " (" + host.description + ")");
    }
    for (auto& option : Table()) {
        if (option.longName != "--host")
            continue;
        option.choices = gHostNames;
        // The first host is named as the default, matching the order the front end gives.
        option.description = "Which host answers: " + JoinedWithOr(described) + "; default: $AUTOCLI_HOST, else " +
                             (hosts.empty() ? std::string() : hosts.front().name) + ".";
    }
}

const std::vector<std::string>& HostNames() { return gHostNames; }

std::string HostNamesText() { return JoinedWithOr(gHostNames); }

} // namespace Quillets::Cli
