// The Linux host's dry run and the libraries it loads. How the host is chosen, its feature
// switches and what Linux answers where it has no equivalent are the host/ fixture cases.

#include <gtest/gtest.h>

#include "LinuxTestSupport.h"

namespace {

// A dry run reads the machine but changes nothing: the ruleset, the mount table and the
// registry folder are the same afterwards, and the listing names the changes withheld.
TEST(HostChoice, DryRunOnLinuxChangesNothing)
{
    if (auto problem = LinuxTest::NamespaceProblem({"-n", "-m", "--propagation", "private"}))
        GTEST_SKIP() << *problem;
    LinuxTest::TempDir dir;
    const std::string script = R"(
snap() { nft list ruleset; cut -d' ' -f5 /proc/self/mountinfo; ls -AR "$AUTOCLI_LINUX_DIR"; }
step real "$AUTOCLI" --host linux --formatter json storage nfs firewall add -F 10.9.0.0/16
snap > "$SNAP/before" 2>&1
step add "$AUTOCLI" --host linux storage nfs firewall add -F 10.1.0.0/16 --dry-run
step remove "$AUTOCLI" --host linux --dry-run storage nfs firewall remove -F 10.9.0.0/16
step nfs "$AUTOCLI" --host linux --dry-run storage nfs add --host 127.0.0.1 -s /exp -v vol1
step unmount "$AUTOCLI" --host linux --dry-run storage filesystem unmount -a
snap > "$SNAP/after" 2>&1
step same cmp "$SNAP/before" "$SNAP/after"
)";
    const auto ran =
        LinuxTest::RunInNamespaces({"-n", "-m", "--propagation", "private"}, LinuxTest::kStepFunction + script,
                                   {"AUTOCLI_LINUX_DIR=" + dir.Path() + "/linux", "SNAP=" + dir.Path()});
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    auto steps = LinuxTest::ParseSteps(ran.out);
    if (steps["real"].output.find("Operation not permitted") != std::string::npos)
        GTEST_SKIP() << "the packet filter refuses changes here: " << steps["real"].output;
    const char* const banner = "Dry run: nothing was changed.";
    LinuxTest::ExpectSteps(steps, {{"real", 0, "true"},
                                   {"add", 0, "add rule inet autocli allowed ip daddr 10.1.0.0/16 accept"},
                                   {"remove", 0, "delete table inet autocli"},
                                   {"nfs", steps["nfs"].exitCode, banner},
                                   {"unmount", 0, banner},
                                   {"same", 0, ""}});
}

// On the simulated host the dynamic loader never opens the Linux back end's libraries.
TEST(HostChoice, OnlyTheChosenBackEndIsLoaded)
{
    LinuxTest::TempDir dir;
    for (const auto& [host, loaded] : {std::pair{"sim", false}, std::pair{"linux", true}}) {
        SCOPED_TRACE(host);
        const auto ran =
            LinuxTest::Autocli({"--host", host, "storage", "nfs", "list"},
                               {"LD_DEBUG=files", "AUTOCLI_LINUX_DIR=" + dir.Path(), "XDG_STATE_HOME=" + dir.Path()});
        EXPECT_EQ(ran.exitCode, 0) << ran.err;
        for (const char* library : {"libmount", "libblkid", "libnftables"})
            EXPECT_EQ(ran.err.find(library) != std::string::npos, loaded) << library;
    }
}

} // namespace
