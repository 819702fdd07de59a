// The NFS client rule sets in the packet filter, in private network namespaces: the same
// answers as the simulated host for the same commands, and traffic that the rules restrict.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "LinuxTestSupport.h"

namespace {

// Entries that overlap, repeat, differ only in host bits or go to the other rule set, removed
// by text and added again (to the end), with the lists in between.
const char* const kSequence[] = {
    "nfs firewall add -F 10.20.40.0/23",
    "nfs firewall add -F 10.20.41.0/24",
    "nfs firewall add -F 10.20.40.5/24",
    "nfs firewall add -F 10.20.40.5/24",
    "nfs firewall add -F 10.1.1.1",
    "nfs firewall add -F fd00::7/64",
    "nfs41 firewall add -F 10.20.40.0/23",
    "nfs firewall list",
    "nfs firewall remove -F 10.20.40.0/24",
    "nfs firewall remove -F 10.20.40.0/23",
    "nfs firewall add -F 10.20.40.0/23",
    "nfs firewall list",
    "nfs41 firewall list",
    "nfs41 firewall remove -F 10.20.40.0/23",
    "nfs41 firewall remove -F 10.20.40.0/23",
    "nfs41 firewall list",
    "nfs firewall remove -F 10.20.41.0/24",
    "nfs firewall remove -F 10.20.40.5/24",
    "nfs firewall remove -F fd00::7/64",
    "nfs firewall remove -F 10.20.40.0/23",
    "nfs firewall list",
};

// Builds the step function followed by one step per kSequence entry, named s0, s1 and so on in
// order, each running autocli with $HOSTARGS and "storage" before the entry's words; both hosts
// run this same text, so their step names line up.
std::string SequenceScript()
{
    std::string script = LinuxTest::kStepFunction;
    int i = 0;
    for (const char* words : kSequence)
        script += "step s" + std::to_string(i++) + " \"$AUTOCLI\" $HOSTARGS storage " + words + "\n";
    return script;
}

TEST(Firewall, SameAnswersOnBothHosts)
{
    if (auto problem = LinuxTest::NamespaceProblem({"-n"}))
        GTEST_SKIP() << *problem;
    LinuxTest::TempDir dir;
    // The state file is passed through HOSTARGS as --state, so the setup commands and every step
    // share one simulated host.
    const std::string state = dir.Path() + "/host.json";
    // The simulated host starts from the demo host without its firewall entries.
    const std::string start =
        "\"$AUTOCLI\" $HOSTARGS --init-state >/dev/null && "
        "\"$AUTOCLI\" $HOSTARGS storage nfs firewall remove -F 10.20.30.0/24 >/dev/null && "
        "\"$AUTOCLI\" $HOSTARGS storage nfs firewall remove -F fd00:20:30::/64 >/dev/null && "
        "\"$AUTOCLI\" $HOSTARGS storage nfs41 firewall remove -F 10.20.30.41 >/dev/null && "
        "\"$AUTOCLI\" $HOSTARGS storage nfs41 firewall remove -F 10.20.30.42 >/dev/null || exit 9\n";
    // The setup runs before the steps; if any removal fails the script exits 9, and the assertion
    // below fails instead of comparing steps against the wrong start.
    const auto sim = LinuxTest::Run({"sh", "-c", start + SequenceScript()},
                                    {std::string("AUTOCLI=") + AUTOCLI_BINARY, "HOSTARGS=--state " + state});
    ASSERT_EQ(sim.exitCode, 0) << sim.out << sim.err;
    // The Linux run adds a final step "tables" that lists the packet filter's tables once the
    // whole sequence has run; RunInNamespaces supplies AUTOCLI itself.
    const auto onLinux = LinuxTest::RunInNamespaces({"-n"}, SequenceScript() + "step tables nft list tables\n",
                                                    {"HOSTARGS=--host linux"});
    ASSERT_EQ(onLinux.exitCode, 0) << onLinux.err;
    auto simSteps = LinuxTest::ParseSteps(sim.out);
    auto linuxSteps = LinuxTest::ParseSteps(onLinux.out);
    // s0 is the first add, so a refusal there means none of the Linux answers can be compared.
    if (linuxSteps["s0"].output.find("Operation not permitted") != std::string::npos)
        GTEST_SKIP() << "the packet filter refuses changes here: " << linuxSteps["s0"].output;
    // Step names are rebuilt as in SequenceScript: index i gives "s" followed by i.
    for (std::size_t i = 0; i < std::size(kSequence); ++i) {
        const std::string name = "s" + std::to_string(i);
        SCOPED_TRACE(kSequence[i]);
        EXPECT_EQ(linuxSteps[name].exitCode, simSteps[name].exitCode);
        EXPECT_EQ(linuxSteps[name].output, simSteps[name].output);
    }
    // With the last entry gone, the table is gone.
    EXPECT_EQ(linuxSteps["tables"].exitCode, 0);
    // The last removal in kSequence leaves both rule sets empty, so no table named autocli may
    // remain.
    EXPECT_EQ(linuxSteps["tables"].output.find("autocli"), std::string::npos) << linuxSteps["tables"].output;
}

// Processes adding at once: every distinct entry arrives once, a text added by several
// processes at once is added by exactly one of them.
TEST(Firewall, ConcurrentChangesLoseNothing)
{
    if (auto problem = LinuxTest::NamespaceProblem({"-n"}))
        GTEST_SKIP() << *problem;
    const std::string script = R"SH(
for i in 1 2 3 4 5 6 7 8; do
  "$AUTOCLI" --host linux storage nfs firewall add -F 10.0.$i.0/24 >/dev/null 2>&1 &
  "$AUTOCLI" --host linux storage nfs41 firewall add -F 10.1.$i.0/24 >/dev/null 2>&1 &
  ( "$AUTOCLI" --host linux storage nfs firewall add -F 10.9.9.0/24 >/dev/null 2>&1 && echo added ) &
done
wait
"$AUTOCLI" --host linux --formatter json storage nfs firewall list
"$AUTOCLI" --host linux --formatter json storage nfs41 firewall list
)SH";
    const auto ran = LinuxTest::RunInNamespaces({"-n"}, script);
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    // If none of the eight identical adds succeeded, the packet filter is taken to refuse changes.
    if (ran.out.find("added") == std::string::npos)
        GTEST_SKIP() << "the packet filter refuses changes here: " << ran.out << ran.err;
    // With at least one "added" present, equal first and last positions mean exactly one.
    EXPECT_EQ(ran.out.find("added"), ran.out.rfind("added")) << ran.out;
    // The shared entry and the first and last entry of each range must each appear exactly once
    // across both listings.
    for (const char* entry : {"10.9.9.0/24", "10.0.1.0/24", "10.0.8.0/24", "10.1.1.0/24", "10.1.8.0/24"}) {
        const auto at = ran.out.find(entry);
        EXPECT_NE(at, std::string::npos) << entry << "\n" << ran.out;
        EXPECT_EQ(at, ran.out.rfind(entry)) << entry << "\n" << ran.out;
    }
    // 8 + 1 entries in one rule set, 8 in the other.
    EXPECT_EQ(std::count(ran.out.begin(), ran.out.end(), '/'), 17) << ran.out;
}

sockaddr_in Nfs(const char* address)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // htons puts 2049 in network byte order.
    to.sin_port = htons(2049);
    ::inet_pton(AF_INET, address, &to.sin_addr);
    return to;
}

// Returns a socket listening on port 2049 of address with a backlog of 16, or -1.
int Listen(const char* address)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in at = Nfs(address);
    if (s < 0 || ::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(s, 16) != 0)
        return -1;
    return s;
}

// "ok", or how a connection to port 2049 of `address` failed; it is given one second.
std::string Connect(const char* address)
{
    // Non-blocking, so connect returns at once with EINPROGRESS and poll bounds the wait to 1000
    // ms.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_in to = Nfs(address);
    std::string result = "ok";
    if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        pollfd p{s, POLLOUT, 0};
        // errno is saved before any later call can overwrite it.
        int error = errno;
        if (error == EINPROGRESS) {
            socklen_t size = sizeof error;
            // poll returns 1 once the connection attempt has finished either way, and SO_ERROR
            // then gives 0 for success or the pending error; no event within 1000 ms becomes
            // ETIMEDOUT. The comma expression yields error after getsockopt has filled it.
            error =
                ::poll(&p, 1, 1000) == 1 ? (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size), error) : ETIMEDOUT;
        }
        // An immediate success from connect, which is possible on loopback, keeps "ok".
        if (error != 0)
            result = std::strerror(error);
    }
    ::close(s);
    return result;
}

TEST(Firewall, RulesRestrictTraffic)
{
    LinuxTest::ExpectNamespaceAnswer(LinuxTest::InPrivateNetworkNamespace([]() -> std::string {
        // A new network namespace starts with loopback down, and the 127.0.0.x addresses need it
        // up before bind and connect can work.
        if (const auto up = LinuxTest::Run({"ip", "link", "set", "lo", "up"}); up.exitCode != 0)
            return "SKIP: cannot bring the loopback device up: " + up.err;
        const int first = Listen("127.0.0.1");
        const int second = Listen("127.0.0.2");
        if (first < 0 || second < 0)
            return std::string("cannot listen on port 2049: ") + std::strerror(errno);
        std::string failures;
        // Counts as a failure both the wrong outcome and an attempt lasting a second or more; a
        // blocked connection must therefore be refused promptly, and one that only times out also
        // fails.
        const auto expect = [&](const std::string& when, const char* address, bool ok) {
            const auto began = std::chrono::steady_clock::now();
            const std::string answer = Connect(address);
            const auto took = std::chrono::steady_clock::now() - began;
            if ((answer == "ok") != ok || took >= std::chrono::seconds(1))
                failures += when + ": " + address + " answered '" + answer + "'\n";
        };
        const auto autocli = [](const std::string& words) {
            return LinuxTest::Autocli(LinuxTest::Words("--host linux storage " + words));
        };
        // Each rule set starts with no entries, because the previous pass removes its own entry
        // before the next begins.
        for (const std::string ruleset : {"nfs", "nfs41"}) {
            const auto added = autocli(ruleset + " firewall add -F 127.0.0.1/32");
            if (added.err.find("Operation not permitted") != std::string::npos)
                return "SKIP: the packet filter refuses changes here: " + added.err;
            if (added.exitCode != 0)
                return ruleset + " add failed: " + added.err;
            expect(ruleset + " with an entry", "127.0.0.1", true);
            expect(ruleset + " with an entry", "127.0.0.2", false);
            // An accept in another table, seen before ours, does not open what ours rejects.
            const auto other = LinuxTest::Run(
                {"nft", "add table inet other; add chain inet other out { type filter hook output priority -10; "
                        "policy accept; }; add rule inet other out accept"});
            if (other.exitCode != 0)
                return "nft: " + other.err;
            expect(ruleset + " and an accept elsewhere", "127.0.0.2", false);
            // The other table is deleted before our entry is removed, so the checks after removal
            // see only our table.
            LinuxTest::Run({"nft", "delete table inet other"});
            const auto removed = autocli(ruleset + " firewall remove -F 127.0.0.1/32");
            if (removed.exitCode != 0)
                return ruleset + " remove failed: " + removed.err;
            // With its only entry gone the rule set restricts nothing, so both addresses must
            // connect.
            expect(ruleset + " after remove", "127.0.0.1", true);
            expect(ruleset + " after remove", "127.0.0.2", true);
        }
        ::close(first);
        ::close(second);
        // An empty string means no failure; ExpectNamespaceAnswer compares the answer with "".
        return failures;
    }));
}

} // namespace
