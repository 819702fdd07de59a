// NFS volumes on the Linux host through autocli: the registry, the clear error of a kernel
// without an NFS client, and unmount/remove in a private mount namespace with a tmpfs
// standing in for a mounted NFS volume.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "LinuxTestSupport.h"

namespace {

// What a kernel that answers a mount of type nfs with ENODEV makes autocli say.
const char* const kNoClient = "This kernel has no NFS client (mounting type nfs";
// This text stops before the module name on purpose, so it matches both "modprobe nfs)" and
// "modprobe nfsv4)".
const char* const kWhatToDo = "load its NFS client module (modprobe nfs";

// `listing` holds one row, with at least the given fields.
void ExpectRow(const std::string& listing, const nlohmann::json& fields)
{
    // The listing must be a JSON array. A failed ASSERT here only leaves this helper, and the test
    // goes on.
    const auto rows = nlohmann::json::parse(listing);
    ASSERT_EQ(rows.size(), 1u) << listing;
    // Only the given fields are compared, and as JSON values: true and "true" differ, and further
    // columns are ignored.
    for (const auto& [name, value] : fields.items())
        EXPECT_EQ(rows[0][name], value) << name;
}

// The mount is attempted (in a private mount namespace); this kernel refuses the type, so the
// add says what to do and takes its registration back.
TEST(NfsVolumes, AddOnAKernelWithoutNfsClientSaysSoAndKeepsNothing)
{
    // A kernel with /lib/modules could load the NFS client on demand, so its mount would not fail
    // with ENODEV. The test only runs where the clear error must appear.
    struct stat st {};
    if (LinuxTest::KernelHasNfsClient() || ::stat("/lib/modules", &st) == 0)
        GTEST_SKIP() << "this kernel has or can load an NFS client; the clear error is for kernels without one";
    // With no private mount namespace, the mount attempts would reach the machine's own mounts, so
    // the test skips.
    if (auto problem = LinuxTest::NamespaceProblem({"-m", "--propagation", "private"}))
        GTEST_SKIP() << *problem;
    LinuxTest::TempDir dir;
    const std::string state = dir.Path() + "/state";
    // The two adds must fail and leave nothing behind, which list, registry and points then show.
    // A registry written by hand then records "moved", whose mount and automount must fail the
    // same way but keep its entry.
    const std::string script = R"SH(
step add3 "$AUTOCLI" --host linux storage nfs add -H 127.0.0.1 -s /export -v v3vol -c 4 -r
step add41 "$AUTOCLI" --host linux storage nfs41 add -H 127.0.0.1,127.0.0.2 -s /export -v v41vol -a krb5
step list "$AUTOCLI" --host linux --formatter json storage nfs list
step registry cat "$DIR/linux-host.json"
step points ls -A "$DIR/volumes"
printf '%s' '{"volumes": [{"name": "moved", "version": "3", "hosts": ["127.0.0.1"], "share": "/export", "readOnly": false, "connections": 1, "security": 0, "explicitlyUnmounted": false}]}' >"$DIR/linux-host.json"
step mount "$AUTOCLI" --host linux storage filesystem mount -l moved
step automount "$AUTOCLI" --host linux storage filesystem automount
step kept cat "$DIR/linux-host.json"
)SH";
    // kStepFunction is prepended so the script can call `step`. AUTOCLI_LINUX_DIR points autocli
    // at the scratch registry, and AUTOCLI_JOURNAL at a journal this test reads afterwards.
    const auto ran = LinuxTest::RunInNamespaces(
        {"-m", "--propagation", "private"}, LinuxTest::kStepFunction + script,
        {"DIR=" + state, "AUTOCLI_LINUX_DIR=" + state, "AUTOCLI_JOURNAL=" + dir.Path() + "/journal"});
    // The steps' own exit codes come from the "@@NAME EXIT" lines ParseSteps reads. This assert
    // only checks that the shell itself ran through.
    ASSERT_EQ(ran.exitCode, 0) << ran.out << ran.err;
    auto steps = LinuxTest::ParseSteps(ran.out);
    for (const char* step : {"add3", "add41", "mount", "automount"}) {
        SCOPED_TRACE(step);
        EXPECT_EQ(steps[step].exitCode, 1);
        // steps[step] makes a default Step, exit code -1, for a missing step, so the check fails
        // instead of crashing. Only add41 is an NFS v4.1 volume, so only it must name type nfs4.
        EXPECT_NE(steps[step].output.find(step == std::string("add41") ? "NFS client (mounting type nfs4" : kNoClient),
                  std::string::npos)
            << steps[step].output;
        EXPECT_NE(steps[step].output.find(kWhatToDo), std::string::npos) << steps[step].output;
    }
    // The adds took their registrations and mount points back; a recorded volume stays.
    EXPECT_EQ(nlohmann::json::parse(steps["list"].output), nlohmann::json::array());
    EXPECT_EQ(nlohmann::json::parse(steps["registry"].output)["volumes"], nlohmann::json::array());
    // `ls -A` prints nothing for an empty volumes folder. This output means the mount points the
    // adds made were removed again.
    EXPECT_EQ(steps["points"].output, "\n");
    EXPECT_NE(steps["kept"].output.find("\"moved\""), std::string::npos) << steps["kept"].output;
    // The journal shows the mount that was attempted, with the kernel's answer.
    const std::string journal = LinuxTest::ReadFile(dir.Path() + "/journal");
    // A prefix match, so the journal entry may carry further fields, such as the kernel's error
    // after the target.
    EXPECT_NE(journal.find(R"({"call":"NetworkFileSystem.Mount","target":"v3vol")"), std::string::npos) << journal;
}

TEST(NfsVolumes, ServedFromANamespaceWithAStandIn)
{
    if (auto problem = LinuxTest::NamespaceProblem({"-m", "--propagation", "private"}))
        GTEST_SKIP() << *problem;
    LinuxTest::TempDir dir;
    const std::string state = dir.Path() + "/state";
    // The state folder must exist before the registry file is written into it.
    ASSERT_EQ(::mkdir(state.c_str(), 0755), 0);
    // Two volumes this tool added earlier; the first is mounted (a tmpfs stands in for the
    // server's share), the second is not.
    LinuxTest::WriteFile(state + "/linux-host.json", R"({"volumes": [
        {"name": "vol1", "version": "3", "hosts": ["nfs.example"], "share": "/export/one", "readOnly": false,
         "connections": 2, "security": 0, "explicitlyUnmounted": false},
        {"name": "vol41", "version": "4.1", "hosts": ["a.example", "b.example"], "share": "/export/two",
         "readOnly": true, "connections": 1, "security": 2, "explicitlyUnmounted": true}]})");
    // Setup failures exit with 9, 10 or 11 so they stand apart from step results. vol1 gets a
    // tmpfs in place of its share, vol41 is mounted later with a file held open on descriptor 3 so
    // that it is busy, and `exec 3<&-` releases it before remove41.
    const std::string script = R"SH(
mkdir -p "$DIR/volumes/vol1" "$DIR/volumes/vol2" || exit 9
mount -t tmpfs standin "$DIR/volumes/vol1" || exit 10
step nfslist "$AUTOCLI" --host linux --formatter json storage nfs list
step nfs41list "$AUTOCLI" --host linux --formatter json storage nfs41 list
step param "$AUTOCLI" --host linux --formatter json storage nfs41 param get -v vol41
step fslist "$AUTOCLI" --host linux --formatter json storage filesystem list
step root "$AUTOCLI" --host linux storage filesystem unmount -p /
step proc "$AUTOCLI" --host linux storage filesystem unmount -p /proc
step unmount "$AUTOCLI" --host linux --formatter json storage filesystem unmount -l vol1
step gone findmnt -n "$DIR/volumes/vol1"
step rootstays findmnt -n -o TARGET /
step registry1 cat "$DIR/linux-host.json"
step after "$AUTOCLI" --host linux --formatter json storage nfs list
step remove "$AUTOCLI" --host linux --formatter json storage nfs remove -v vol1
step removewrong "$AUTOCLI" --host linux storage nfs remove -v vol41
step removenone "$AUTOCLI" --host linux storage nfs remove -v nothing
mkdir -p "$DIR/volumes/vol41" && mount -t tmpfs standin "$DIR/volumes/vol41" && touch "$DIR/volumes/vol41/held" || exit 11
exec 3<"$DIR/volumes/vol41/held"
step busy "$AUTOCLI" --host linux storage filesystem unmount -l vol41
step busyremove "$AUTOCLI" --host linux storage nfs41 remove -v vol41
exec 3<&-
step remove41 "$AUTOCLI" --host linux --formatter json storage nfs41 remove -v vol41
step registry2 cat "$DIR/linux-host.json"
)SH";
    const auto ran = LinuxTest::RunInNamespaces(
        {"-m", "--propagation", "private"}, LinuxTest::kStepFunction + script,
        {"DIR=" + state, "AUTOCLI_LINUX_DIR=" + state, "AUTOCLI_JOURNAL=" + dir.Path() + "/journal"});
    ASSERT_EQ(ran.exitCode, 0) << ran.out << ran.err;
    auto steps = LinuxTest::ParseSteps(ran.out);

    // For "gone", findmnt exits 1 when nothing is mounted at the path. An empty expected text
    // matches any output, so only the exit code counts there.
    const std::vector<LinuxTest::StepExpectation> expectations = {
        {"root", 1, "Volume '/' was not added with autocli"},
        {"proc", 1, "No NAS volume was found mounted on '/proc'"},
        {"unmount", 0, "true"},
        {"gone", 1, ""},
        {"rootstays", 0, "/"},
        {"remove", 0, "true"},
        {"removewrong", 1, "NFS volume 'vol41' not found"}, // it is a v4.1 volume
        {"removenone", 1, "NFS volume 'nothing' not found"},
        {"busy", 1, "Volume 'vol41' cannot be unmounted. Reason: Busy"},
        {"busyremove", 1, "Volume 'vol41' is busy"},
        {"remove41", 0, "true"},
    };
    LinuxTest::ExpectSteps(steps, expectations);

    // Lists: the mounted volume from the mount table, the other from the registry.
    ExpectRow(steps["nfslist"].output, {{"Volume Name", "vol1"},
                                        {"Host", "nfs.example"},
                                        {"Share", "/export/one"},
                                        {"Mounted", true},
                                        {"Accessible", true},
                                        {"Connections", 2},
                                        {"isPE", false}});
    // vol41 is in the registry but not mounted, so its row comes from the registry, where security
    // 2 is listed as "krb5".
    ExpectRow(steps["nfs41list"].output, {{"Volume Name", "vol41"},
                                          {"Host(s)", "a.example,b.example"},
                                          {"Mounted", false},
                                          {"Accessible", false},
                                          {"Read-Only", true},
                                          {"Security", "krb5"}});
    // Only the exit code of `param get` is checked, not its output.
    EXPECT_EQ(steps["param"].exitCode, 0) << steps["param"].output;
    // A tmpfs is no block file system: the file system list leaves it out.
    EXPECT_EQ(steps["fslist"].output.find("vol1"), std::string::npos) << steps["fslist"].output;

    // The unmount is remembered (automount leaves the volume alone), then it is removed.
    const auto afterUnmount = nlohmann::json::parse(steps["registry1"].output);
    // registry1 is read after the unmount and before the remove, so vol1 must still be there and
    // marked explicitly unmounted.
    EXPECT_EQ(afterUnmount["volumes"][0]["name"], "vol1");
    EXPECT_EQ(afterUnmount["volumes"][0]["explicitlyUnmounted"], true);
    ExpectRow(steps["after"].output, {{"Volume Name", "vol1"}, {"Mounted", false}});
    // registry2 follows both removes, so the registry must be empty.
    EXPECT_EQ(nlohmann::json::parse(steps["registry2"].output)["volumes"], nlohmann::json::array());
    struct stat st {};
    // Remove must also delete the mount point folder. The streamed text is the failure message
    // shown when the folder is still there.
    EXPECT_NE(::stat((state + "/volumes/vol1").c_str(), &st), 0) << "the empty mount point stays behind";

    // The journal holds the changes the Linux host was asked for, with their outcome.
    const std::string journal = LinuxTest::ReadFile(dir.Path() + "/journal");
    // The third line shows that a refused remove is journaled as well, with the error autocli
    // printed.
    for (
        const char* line :
        {R"({"call":"FileSystem.Unmount","target":"vol1","args":[0]})",
         R"({"call":"StorageInfoImpl.RemoveNetworkFileSystem","target":"vol1","args":["vol1",1]})",
         R"({"call":"StorageInfoImpl.RemoveNetworkFileSystem","target":"vol41","args":["vol41",2],"error":"Volume 'vol41' is busy"})"})
        EXPECT_NE(journal.find(line), std::string::npos) << line << "\n" << journal;
}

TEST(NfsVolumes, NfsGaneshaServerOnLoopback)
{
    // Here a real NFS mount is made from a user-space server, so the kernel must already list nfs.
    if (!LinuxTest::KernelHasNfsClient())
        GTEST_SKIP() << "this kernel has no NFS client (nfs is not in /proc/filesystems): nothing can be mounted "
                        "from a user-space NFS server";
    if (LinuxTest::Run({"ganesha.nfsd", "-v"}).exitCode == 127 || LinuxTest::Run({"rpcbind", "-h"}).exitCode == 127)
        GTEST_SKIP() << "nfs-ganesha (ganesha.nfsd with its VFS back end) and rpcbind are not installed";
    if (auto problem = LinuxTest::NamespaceProblem({"-m", "-n", "--propagation", "private"}))
        GTEST_SKIP() << *problem;
    LinuxTest::TempDir dir;
    const std::string exported = dir.Path() + "/export";
    ASSERT_EQ(::mkdir(exported.c_str(), 0755), 0);
    // The export is bound to loopback only and serves protocols 3 and 4 from the temporary folder
    // through ganesha's VFS back end.
    LinuxTest::WriteFile(dir.Path() + "/ganesha.conf",
                         "NFS_CORE_PARAM { Protocols = 3, 4; Bind_addr = 127.0.0.1; }\n"
                         "EXPORT { Export_Id = 1; Path = " +
                             exported +
                             "; Pseudo = /export;"
                             " Access_Type = RW; Squash = None; FSAL { Name = VFS; } }\n");
    // A fresh network namespace has its loopback down, so it is brought up first. The sleep gives
    // ganesha time to start serving. kStepFunction is not used, so each command echoes its own
    // "@@name $?" line for the checks below.
    const std::string script = R"SH(
ip link set lo up || exit 20
rpcbind -w || exit 21
ganesha.nfsd -f "$DIR/ganesha.conf" -L "$DIR/ganesha.log" -p "$DIR/ganesha.pid" || exit 22
sleep 3
"$AUTOCLI" --host linux --formatter json storage nfs add -H 127.0.0.1 -s "$EXPORT" -v gvol; echo "@@add $?"
"$AUTOCLI" --host linux --formatter json storage nfs list; echo "@@list $?"
"$AUTOCLI" --host linux --formatter json storage nfs remove -v gvol; echo "@@remove $?"
kill "$(cat "$DIR/ganesha.pid")"
)SH";
    const auto ran = LinuxTest::RunInNamespaces(
        {"-m", "-n", "--propagation", "private"}, script,
        {"DIR=" + dir.Path(), "EXPORT=" + exported, "AUTOCLI_LINUX_DIR=" + dir.Path() + "/state"});
    ASSERT_EQ(ran.exitCode, 0) << ran.out << ran.err;
    EXPECT_NE(ran.out.find("@@add 0"), std::string::npos) << ran.out << ran.err;
    // The list must show the volume as mounted, which proves that the add really mounted the share
    // from the loopback server.
    EXPECT_NE(ran.out.find("\"Mounted\": true"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("@@remove 0"), std::string::npos) << ran.out << ran.err;
}

} // namespace
