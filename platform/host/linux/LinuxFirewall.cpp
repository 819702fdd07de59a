/*
 * Keeps two NFS client rule sets in the packet-filter table `inet autocli`, using libnftables.
 * Each public change reads the table as JSON into a FirewallTable, plans text commands from that
 * reading and runs them as one transaction through Run. Change repeats this cycle when another
 * writer changed the table in between. Each transaction starts with Advance, which swaps the
 * table's generation counter, so a plan built on a stale reading fails as a whole.
 * FirewallTableFromJson recovers the entries from the rule comments written by AddToRuleset.
 */
#include "LinuxFirewall.h"

#include <arpa/inet.h>
#include <nftables/libnftables.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "host/CallRecorder.h"

namespace HostLinux {

namespace {

// Deleter for the library context, so the context is freed on every return path of Run, including
// the throw on a failed run.
struct ContextFree {
    void operator()(nft_ctx* ctx) const { nft_ctx_free(ctx); }
};

// The family and name together, as the nft command language takes them after "table".
constexpr const char* kTable = "inet autocli";
// Counter-name prefix. Its presence is what marks a table as made by this code, and its numeric
// suffix is the generation.
constexpr const char* kGeneration = "generation_";
// A change that keeps meeting newer generations gives up after this many readings.
constexpr int kAttempts = 100;

// Outcome of one command run. output and error hold the library's buffered text and are empty when
// nothing was written.
struct Result {
    bool ok = false;
    std::string output;
    std::string error;
};

// Runs commands through the packet filter's library as one transaction; nothing reaches a
// shell.
Result Run(const std::string& commands, bool json)
{
    // A dry run reads the packet filter but does not change it: the change is recorded instead.
    if (commands.rfind("list ", 0) != 0 &&
        HostCalls::Withheld("PacketFilter.Change", "", nlohmann::ordered_json::array({commands})))
        return {true, "", ""};
    // A fresh context per run means no flags or buffers carry over from one run to the next.
    std::unique_ptr<nft_ctx, ContextFree> ctx(nft_ctx_new(NFT_CTX_DEFAULT));
    if (!ctx)
        throw std::runtime_error("Cannot open the packet filter: out of memory");
    // Buffering makes the library keep its output and error text in memory instead of printing
    // them, so the callers can read them below.
    nft_ctx_buffer_output(ctx.get());
    nft_ctx_buffer_error(ctx.get());
    // JSON with handles is needed for listings: FirewallTableFromJson reads the rule handles that
    // RemoveFromRuleset later deletes by.
    if (json)
        nft_ctx_output_set_flags(ctx.get(), NFT_CTX_OUTPUT_JSON | NFT_CTX_OUTPUT_HANDLE);
    Result result;
    // The return value of 0 means the whole transaction was applied. Any other value means none of
    // it was.
    result.ok = nft_run_cmd_from_buffer(ctx.get(), commands.c_str()) == 0;
    if (const char* out = nft_ctx_get_output_buffer(ctx.get()))
        result.output = out;
    if (const char* err = nft_ctx_get_error_buffer(ctx.get()))
        result.error = err;
    return result;
}

// The packet filter's reason, without its position and "Error: " prefix.
std::string Reason(const Result& result)
{
    // Only the first line is kept, dropping the position lines that follow. For example, "Error:
    // Could not process rule: No such file or directory" followed by more lines becomes "Could not
    // process rule: No such file or directory", because 7 is the length of "Error: ".
    std::string text = result.error.substr(0, result.error.find('\n'));
    if (const auto at = text.find("Error: "); at != std::string::npos)
        text.erase(0, at + 7);
    return text.empty() ? std::string("the packet filter refused the change") : text;
}

// This is how a listing of a table that does not exist shows up. ReadTable treats it as "no table"
// rather than as a failure.
bool Missing(const Result& result) { return result.error.find("No such file or directory") != std::string::npos; }

FirewallTable ReadTable()
{
    // This is a "list" command, so Run executes it even in a dry run.
    const Result listed = Run(std::string("list table ") + kTable, true);
    if (!listed.ok) {
        // A missing table reads as a default FirewallTable: exists false and no entries.
        if (Missing(listed))
            return {};
        throw std::runtime_error("Cannot read the packet filter: " + Reason(listed));
    }
    return FirewallTableFromJson(listed.output);
}

// For example, generation 42 gives "generation_42".
std::string GenerationName(std::uint64_t generation) { return kGeneration + std::to_string(generation); }

// A new table starts at a random generation, so a change read from a table that was since
// deleted and made again cannot pass for a current one.
std::uint64_t FirstGeneration()
{
    std::random_device random;
    // Mixes two 32-bit draws, one shifted left by 20, and masks the result to 48 bits. The
    // generation therefore starts below 2^48, and the +1 steps in Advance stay far from the 64-bit
    // limit.
    return ((static_cast<std::uint64_t>(random()) << 20) ^ random()) & 0xffffffffffffULL;
}

// The commands that move the table on from the generation `table` was read at, or make it.
std::string Advance(const FirewallTable& table)
{
    // The table is referred to as "inet autocli" in every command below.
    const std::string t = kTable;
    if (!table.exists) {
        // "create" fails when another process made the table in the meantime.
        return "create table " + t + "\n" + "table " + t + " {\n" + "  counter " + GenerationName(FirstGeneration()) +
               " { }\n" + "  chain allowed { }\n" + "  chain nfs_out {\n" +
               "    type filter hook output priority 0; policy accept;\n" +
               "    meta l4proto { tcp, udp } th dport { 111, 2049 } jump allowed\n" +
               "    meta l4proto tcp th dport { 111, 2049 } reject with tcp reset\n" +
               "    meta l4proto udp th dport { 111, 2049 } reject with icmpx admin-prohibited\n" + "  }\n}\n";
    }
    // Deleting the counter named after the generation read fails if another process already
    // advanced it. That failure rejects the whole transaction, including the change appended after
    // these lines. For example, generation 7 is replaced by generation_8.
    return "delete counter " + t + " " + GenerationName(table.generation) + "\n" + "add counter " + t + " " +
           GenerationName(table.generation + 1) + "\n";
}

// Reads the table, asks `plan` for the commands of the change (or throws), and runs them as
// one transaction; a transaction refused because the table moved on is planned again.
void Change(const std::function<std::string(const FirewallTable&)>& plan, const std::string& failure)
{
    // The loop has no exit condition of its own. It ends only by a successful run or a throw from
    // ReadTable, plan or the check below.
    for (int attempt = 0;; ++attempt) {
        const FirewallTable table = ReadTable();
        // A table with this name but no generation counter is refused, so that a foreign table is
        // never edited.
        if (table.exists && !table.ours)
            throw std::runtime_error(failure + ": table " + kTable +
                                     " was not made by autocli; delete it (nft delete table " + kTable +
                                     ") and add the entries again");
        // plan may throw, for example for a duplicate or a missing entry. Such errors pass
        // straight out without any retry.
        const Result changed = Run(plan(table), false);
        if (changed.ok)
            return;
        // A second reading decides whether the refusal came from a race. If the table kept the
        // same existence and generation, the failure was the change itself and is reported.
        // Otherwise the loop plans again, for at most kAttempts rounds.
        const FirewallTable now = ReadTable();
        if (attempt + 1 >= kAttempts || (now.exists == table.exists && now.generation == table.generation))
            throw std::runtime_error(failure + ": " + Reason(changed));
    }
}

bool ParseRuleset(const std::string& name, Ruleset& out)
{
    // Matches the comment prefix against both names. An unknown prefix leaves out untouched and
    // returns false.
    for (Ruleset r : {Ruleset::NfsClient, Ruleset::Nfs41Client})
        if (name == RulesetName(r)) {
            out = r;
            return true;
        }
    return false;
}

} // namespace

// Any value other than NfsClient is named "nfs41Client".
const char* RulesetName(Ruleset ruleset) { return ruleset == Ruleset::NfsClient ? "nfsClient" : "nfs41Client"; }

// Parses "address[/length]". It tries IPv4 first, then IPv6, clears the host bits and writes the
// address back in canonical form. On any failure it returns false and out is left untouched.
bool NormaliseNetwork(const std::string& input, Network& out)
{
    const auto slash = input.find('/');
    const std::string address = input.substr(0, slash);
    // 16 bytes fit either family. inet_pton fills only 4 of them for IPv4.
    unsigned char bytes[16] = {};
    const bool v4 = ::inet_pton(AF_INET, address.c_str(), bytes) == 1;
    const bool v6 = !v4 && ::inet_pton(AF_INET6, address.c_str(), bytes) == 1;
    if (!v4 && !v6)
        return false;
    const int width = v4 ? 32 : 128;
    int length = width;
    if (slash != std::string::npos) {
        const std::string digits = input.substr(slash + 1);
        if (digits.empty() || digits.size() > 3 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        length = std::stoi(digits);
        // The length is checked against the family width: "/33" is refused for IPv4 and "/129" for
        // IPv6. "/0" is allowed.
        if (length > width)
            return false;
    }
    for (int bit = length; bit < width; ++bit)
        bytes[bit / 8] &= static_cast<unsigned char>(~(0x80u >> (bit % 8)));
    char text[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(v4 ? AF_INET : AF_INET6, bytes, text, sizeof text))
        return false;
    out.v6 = v6;
    out.text = text;
    if (length != width)
        out.text += "/" + std::to_string(length);
    return true;
}

FirewallTable FirewallTableFromJson(const std::string& json)
{
    // Parses without exceptions. Malformed text comes back as a discarded value and is reported by
    // the throw below.
    const auto doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("nftables") || !doc["nftables"].is_array())
        throw std::runtime_error("Cannot read the packet filter's listing");
    FirewallTable table;
    for (const auto& item : doc["nftables"]) {
        if (!item.is_object())
            continue;
        // Any table object in the listing marks the table as existing. Because the listing asks
        // for one table only, that is always this table.
        if (item.contains("table"))
            table.exists = true;
        if (item.contains("counter") && item["counter"].is_object()) {
            const std::string name = item["counter"].value("name", "");
            // The generation is the number after the prefix. A counter with any other name does
            // not make the table ours.
            if (name.rfind(kGeneration, 0) == 0) {
                table.ours = true;
                table.generation = std::stoull(name.substr(std::string(kGeneration).size()));
            }
        }
        if (!item.contains("rule") || !item["rule"].is_object())
            continue;
        const auto& rule = item["rule"];
        // Only commented rules in chain "allowed" are entries. The jump and reject rules of
        // nfs_out, and uncommented rules, are skipped.
        if (rule.value("chain", "") != "allowed" || !rule.contains("comment") || !rule["comment"].is_string())
            continue;
        const std::string comment = rule["comment"].get<std::string>();
        const auto blank = comment.find(' ');
        FirewallEntry entry;
        if (blank == std::string::npos || !ParseRuleset(comment.substr(0, blank), entry.ruleset))
            continue;
        entry.text = comment.substr(blank + 1);
        // A rule without a handle gets handle 0.
        entry.handle = rule.value("handle", std::uint64_t{0});
        table.entries.push_back(std::move(entry));
    }
    return table;
}

std::vector<std::string> ListRuleset(Ruleset ruleset)
{
    std::vector<std::string> result;
    // One reading of the table, filtered to the rule set. The listing order is kept, which is the
    // order the entries were added.
    for (const auto& entry : ReadTable().entries)
        if (entry.ruleset == ruleset)
            result.push_back(entry.text);
    return result;
}

void AddToRuleset(Ruleset ruleset, const std::string& input)
{
    // The address checks keep the text to digits, hex letters, '.', ':' and '/', so it can
    // stand in the rule's comment as it is.
    Network network;
    // Validation happens before any packet-filter access, so bad input never reads or changes the
    // table.
    if (!NormaliseNetwork(input, network))
        throw std::runtime_error("IP/Mask '" + input + "' is not an address with a prefix length");
    const std::string name = RulesetName(ruleset);
    Change(
        [&](const FirewallTable& table) {
            for (const auto& entry : table.entries)
                if (entry.ruleset == ruleset && entry.text == input)
                    throw std::runtime_error("IP/Mask '" + input + "' already exists in ruleset " + name);
            return Advance(table) + "add rule " + kTable + " allowed " + (network.v6 ? "ip6" : "ip") + " daddr " +
                   network.text + " accept comment \"" + name + " " + input + "\"\n";
        },
        "Cannot add IP/Mask '" + input + "' to ruleset " + name);
}

void RemoveFromRuleset(Ruleset ruleset, const std::string& input)
{
    const std::string name = RulesetName(ruleset);
    Change(
        [&](const FirewallTable& table) {
            // Matches on exactly the text as added, within the given rule set only.
            const auto found = std::find_if(table.entries.begin(), table.entries.end(), [&](const FirewallEntry& e) {
                return e.ruleset == ruleset && e.text == input;
            });
            if (found == table.entries.end())
                throw std::runtime_error("IP/Mask '" + input + "' not found in ruleset " + name);
            // With the last entry the table goes, and nothing is restricted any more.
            if (table.entries.size() == 1)
                return Advance(table) + "delete table " + kTable + "\n";
            // Deletes by the handle from this reading. If another process moved the table on,
            // Advance makes this transaction fail, and the entry is found again under a fresh
            // reading.
            return Advance(table) + "delete rule " + kTable + " allowed handle " + std::to_string(found->handle) + "\n";
        },
        "Cannot remove IP/Mask '" + input + "' from ruleset " + name);
}

} // namespace HostLinux
