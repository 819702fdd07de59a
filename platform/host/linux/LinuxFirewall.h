#pragma once

// The two NFS client rule sets in the packet filter, table `inet autocli`. While either rule
// set holds an entry, outbound TCP and UDP to ports 111 and 2049 is rejected unless an entry
// covers the destination; with no entry left the table is gone. Each entry is one rule in
// chain `allowed`, its rule set and text (exactly as added) in the rule's comment, so the
// list shows entries as added and in the order added, and overlapping entries stay
// independent. Every change is one packet-filter transaction that also replaces a counter
// named after the table's generation: a change based on a stale reading fails as a whole and
// is made again from a fresh one, so two processes changing the rules at once cannot lose or
// double an entry.

#include <cstdint>
#include <string>
#include <vector>

namespace HostLinux {

enum class Ruleset { NfsClient, Nfs41Client };

const char* RulesetName(Ruleset ruleset); // "nfsClient" / "nfs41Client"

// An address with an optional prefix, as the packet filter matches it: host bits cleared, a
// full-length prefix written as the plain address. Nothing for anything else.
struct Network {
    bool v6 = false;
    std::string text;
};
bool NormaliseNetwork(const std::string& input, Network& out);

// What table `inet autocli` holds, read from the packet filter's JSON listing of it.
struct FirewallEntry {
    Ruleset ruleset = Ruleset::NfsClient;
    std::string text;
    std::uint64_t handle = 0;
};
struct FirewallTable {
    bool exists = false;
    bool ours = false; // it carries the generation counter this tool keeps
    std::uint64_t generation = 0;
    std::vector<FirewallEntry> entries; // in rule order, which is the order added
};
FirewallTable FirewallTableFromJson(const std::string& json);

// The entries of a rule set as added; empty when the table does not exist. Throws
// std::runtime_error with the packet filter's message on failure.
std::vector<std::string> ListRuleset(Ruleset ruleset);

// Adds `input` (an address with a prefix). Throws "IP/Mask '<x>' already exists in ruleset
// <name>" when the same text is there.
void AddToRuleset(Ruleset ruleset, const std::string& input);

// Removes the entry with exactly the text `input`; throws "IP/Mask '<x>' not found in ruleset
// <name>" when there is none.
void RemoveFromRuleset(Ruleset ruleset, const std::string& input);

} // namespace HostLinux
