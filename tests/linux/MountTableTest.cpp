// The mount table reader against findmnt on the same fixture files, and what the Linux
// host makes of each mount: block or not, NFS version and options, server and share.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "LinuxTestSupport.h"
#include "host/linux/LinuxHost.h"
#include "host/linux/LinuxMounts.h"

namespace {

using namespace HostLinux;

// LINUX_FIXTURES_DIR must expand to a string naming the folder with the mountinfo and filesystems
// fixture files. Reading fixtures instead of the live table keeps every result below the same on
// any machine.
const std::string kFixtures = LINUX_FIXTURES_DIR;

// Each instance runs once per fixture file name given to INSTANTIATE_TEST_SUITE_P below.
class MountTableFile : public ::testing::TestWithParam<const char*> {};

TEST_P(MountTableFile, ReadsWhatFindmntReads)
{
    const std::string file = kFixtures + "/" + GetParam();
    // -F makes findmnt read the fixture instead of the live table, -J prints JSON, -l gives a flat
    // list in file order instead of a tree, and --nofsroot leaves the bracketed root out of
    // SOURCE. The reader's entries can then be compared field by field, in order.
    const auto ran =
        LinuxTest::Run({"findmnt", "-F", file, "-J", "-l", "--nofsroot", "-o", "ID,TARGET,SOURCE,FSTYPE,OPTIONS"});
    // Exit code 127, the shell's code for a command that cannot be found, is taken as findmnt
    // missing. The test then skips instead of failing.
    if (ran.exitCode == 127)
        GTEST_SKIP() << "findmnt is not installed: " << ran.err;
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    const auto expected = nlohmann::json::parse(ran.out)["filesystems"];
    const auto entries = ReadMountTable(file);
    // The counts are asserted first so that expected[i] stays in range inside the loop. Entries
    // are compared by position, so both readers must keep the file's order.
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].target);
        EXPECT_EQ(entries[i].id, expected[i]["id"].get<int>());
        EXPECT_EQ(entries[i].target, expected[i]["target"].get<std::string>());
        EXPECT_EQ(entries[i].source, expected[i]["source"].get<std::string>());
        EXPECT_EQ(entries[i].fsType, expected[i]["fstype"].get<std::string>());
        EXPECT_EQ(entries[i].options, expected[i]["options"].get<std::string>());
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MountTableFile, ::testing::Values("blanks-and-optional.mountinfo", "nfs.mountinfo"));

TEST(MountTable, MissingFileIsAnErrorNamingIt)
{
    // ErrorOf answers "<no error>" when nothing is thrown, and that text does not contain the file
    // name. A read that wrongly succeeds therefore fails here as well.
    const auto message = LinuxTest::ErrorOf([] { ReadMountTable(kFixtures + "/no-such.mountinfo"); });
    EXPECT_NE(message.find("no-such.mountinfo"), std::string::npos) << message;
}

// The entry mounted on `target`.
const MountEntry& At(const std::vector<MountEntry>& entries, const std::string& target)
{
    // Returned when no entry has the target, so the caller still gets a reference. EXPECT_NE has
    // already recorded the failure, and the default entry makes the later checks fail instead of
    // crashing.
    static const MountEntry none{};
    auto it = std::find_if(entries.begin(), entries.end(), [&](const MountEntry& e) { return e.target == target; });
    EXPECT_NE(it, entries.end()) << target;
    return it == entries.end() ? none : *it;
}

struct KindCase {
    const char* target;
    MountKind kind;
};

TEST(MountTable, ClassifiesBlockNodevAndNfs)
{
    // The fixture stands in for /proc/filesystems, so which types count as nodev does not depend
    // on the kernel running the test.
    const auto kinds = ReadFilesystemKinds(kFixtures + "/filesystems");
    std::vector<MountEntry> entries = ReadMountTable(kFixtures + "/blanks-and-optional.mountinfo");
    for (const auto& e : ReadMountTable(kFixtures + "/nfs.mountinfo"))
        entries.push_back(e);
    // /srv/v6 is an NFS version 3 mount reached over IPv6, so it is Nfs3 like /srv/v3. The two odd
    // targets check that the reader turns escaped blanks, tabs and backslashes back into the real
    // characters.
    const KindCase cases[] = {
        {"/mnt/my data", MountKind::Block},   {"/srv/tab\tand\\slash", MountKind::Block},
        {"/run/user/0", MountKind::Other},    // tmpfs: nodev
        {"/mnt/fuse disk", MountKind::Block}, // fuseblk needs a device
        {"/home/u/remote", MountKind::Other}, // fuse.sshfs: its main type is nodev
        {"/srv/v3", MountKind::Nfs3},         {"/srv/v6", MountKind::Nfs3},
        {"/srv/v40", MountKind::Nfs4},        {"/srv/v42", MountKind::Nfs4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(Classify(At(entries, c.target), kinds), c.kind);
    }
    // A type the kernel does not list at all is not taken for a block file system.
    EXPECT_EQ(Classify(MountEntry{0, "/x", "/dev/x", "madeupfs", ""}, kinds), MountKind::Other);
}

struct NfsCase {
    const char* target;
    const char* version;
    std::int64_t connections;
    std::uint32_t rsize;
    std::uint32_t wsize;
    const char* security;
    // The enum value the host reports for the option text in `security`, checked through
    // SecurityFromOption.
    HostCtl::Storage::NetworkFileSystem::SecurityType flavour; // what the host reports
    bool readOnly;
    const char* host;
    const char* share;
};

TEST(MountTable, NfsOptionsAndServer)
{
    using Nfs = HostCtl::Storage::NetworkFileSystem;
    const auto entries = ReadMountTable(kFixtures + "/nfs.mountinfo");
    // Each row is version, nconnect count, rsize, wsize, security option, reported flavour,
    // read-only, then the host and share SplitNfsSource takes from the mount source. The IPv6 host
    // and the share with a space check that the split happens at the right colon and keeps blanks.
    const NfsCase cases[] = {
        {"/srv/v3", "3", 1, 1048576, 524288, "sys", Nfs::SEC_SYS, false, "10.0.0.1", "/export/v3"},
        {"/srv/v6", "3", 1, 65536, 65536, "sys", Nfs::SEC_SYS, true, "fd00::1", "/export six"},
        {"/srv/v40", "4.0", 1, 131072, 131072, "sys", Nfs::SEC_SYS, false, "server.example", "/"},
        {"/srv/v41", "4.1", 8, 1048576, 1048576, "krb5", Nfs::SEC_KRB5, false, "10.0.0.3", "/data"},
        {"/srv/v42", "4.2", 1, 262144, 262144, "krb5p", Nfs::SEC_KRB5P, false, "fd00::3", "/k"},
        // A list of flavours: the first is in use.
        {"/srv/v43", "4.2", 1, 65536, 65536, "krb5i:sys", Nfs::SEC_KRB5I, false, "10.0.0.4", "/multi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const MountEntry& entry = At(entries, c.target);
        const NfsOptions nfs = ReadNfsOptions(entry.options);
        EXPECT_EQ(nfs.version, c.version);
        EXPECT_EQ(nfs.connections, c.connections);
        EXPECT_EQ(nfs.rsize, c.rsize);
        EXPECT_EQ(nfs.wsize, c.wsize);
        EXPECT_EQ(nfs.security, c.security);
        EXPECT_EQ(SecurityFromOption(nfs.security), c.flavour);
        EXPECT_EQ(nfs.readOnly, c.readOnly);
        const NfsSource source = SplitNfsSource(entry.source);
        EXPECT_EQ(source.host, c.host);
        EXPECT_EQ(source.share, c.share);
    }
}

TEST(MountTable, NfsOptionEdges)
{
    struct Case {
        const char* options;
        const char* version;
        std::int64_t connections;
        bool readOnly;
    };
    // An unreadable or overflowing nconnect falls back to 1 connection, and an options text
    // without a version gives an empty version.
    const Case cases[] = {
        {"rw,vers=4,minorversion=1", "4.1", 1, false}, // older kernels' spelling
        {"rw,nfsvers=3", "3", 1, false},
        {"ro,nconnect=junk", "", 1, true},         // junk is not a count
        {"rw,nconnect=99999999999", "", 1, false}, // neither is an overflow
        {"rw,errors=remount-ro", "", 1, false},    // "ro" inside another value is not ro
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const NfsOptions nfs = ReadNfsOptions(c.options);
        EXPECT_EQ(nfs.version, c.version);
        EXPECT_EQ(nfs.connections, c.connections);
        EXPECT_EQ(nfs.readOnly, c.readOnly);
    }
}

TEST(MountTable, StatWithinAnswersAndFails)
{
    // Only the root, which always exists, is expected to answer. A path that does not exist must
    // throw, not return an empty optional.
    const auto root = StatWithin("/", 5);
    ASSERT_TRUE(root.has_value());
    EXPECT_GT(root->size, 0u);
    EXPECT_LE(root->available, root->size);
    EXPECT_THROW(StatWithin("/no/such/path/at/all", 5), std::runtime_error);
}

} // namespace
