// `storage filesystem list` on the Linux host against findmnt on the same machine, and in a
// private mount namespace with a loop device standing in for a volume.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "LinuxTestSupport.h"

namespace {

// The types /proc/filesystems lists without "nodev".
std::set<std::string> BlockTypes()
{
    // Each line is an optional 'nodev' followed by a tab and the type name, so '\text4' gives
    // 'ext4' and 'nodev\tproc' is skipped; lines without a tab are skipped too.
    std::set<std::string> types;
    std::ifstream in("/proc/filesystems");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("nodev", 0) != 0 && line.find('\t') != std::string::npos)
            types.insert(line.substr(line.find('\t') + 1));
    return types;
}

// The four values compared between the autocli listing and findmnt.
struct Row {
    std::string target;
    std::string uuid; // "" where findmnt shows none
    std::uint64_t size = 0;
    std::uint64_t avail = 0;
};

// What findmnt shows of block and NFS mounts, in its order.
std::vector<Row> FromFindmnt(const std::string& json)
{
    const auto types = BlockTypes();
    std::vector<Row> rows;
    const auto doc = nlohmann::json::parse(json);
    for (const auto& fs : doc["filesystems"]) {
        std::string type = fs["fstype"].get<std::string>();
        // The NFS decision is made on the full type, before any suffix is cut off.
        const bool nfs = type == "nfs" || type == "nfs4";
        // A dotted type that is not itself listed is judged by the part before its first dot, so
        // 'a.b' is kept only when 'a' is a block type.
        if (!types.count(type) && type.find('.') != std::string::npos)
            type.resize(type.find('.'));
        // NFS mounts are kept even though their types are not block types.
        if (!nfs && !types.count(type))
            continue;
        // A size may come as a JSON number or as a string of digits; anything else, such as null,
        // counts as 0.
        auto number = [](const nlohmann::json& v) -> std::uint64_t {
            return v.is_number() ? v.get<std::uint64_t>() : v.is_string() ? std::stoull(v.get<std::string>()) : 0;
        };
        const auto& uuid = fs["uuid"];
        // A mount without a UUID gets an empty uuid, which ExpectSameVolumes then checks against
        // the file system ID.
        rows.push_back({fs["target"].get<std::string>(), uuid.is_string() ? uuid.get<std::string>() : "",
                        number(fs["size"]), number(fs["avail"])});
    }
    return rows;
}

std::vector<Row> FromAutocli(const std::string& json)
{
    std::vector<Row> rows;
    const auto doc = nlohmann::json::parse(json);
    // get throws when a key is missing or has the wrong type, so a malformed autocli row fails the
    // test.
    for (const auto& r : doc)
        rows.push_back({r["Mount Point"].get<std::string>(), r["UUID"].get<std::string>(),
                        r["Size"].get<std::uint64_t>(), r["Free"].get<std::uint64_t>()});
    return rows;
}

// Values count as equal within 1% of the larger one, because free space can change between the two
// listings: 1000 against 990 passes, 1000 against 989 does not. Two zeros are equal.
bool Near(std::uint64_t a, std::uint64_t b)
{
    const double larger = static_cast<double>(std::max(a, b));
    return larger == 0 || std::fabs(static_cast<double>(a) - static_cast<double>(b)) <= larger * 0.01;
}

void ExpectSameVolumes(const std::vector<Row>& expected, const std::vector<Row>& listed)
{
    // Rows are compared by position, so autocli must list the volumes in the same order as
    // findmnt.
    ASSERT_EQ(listed.size(), expected.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(expected[i].target);
        EXPECT_EQ(listed[i].target, expected[i].target);
        if (!expected[i].uuid.empty()) {
            EXPECT_EQ(listed[i].uuid, expected[i].uuid);
        } else {
            // No UUID to read: the file system ID as stat prints it, 16 digits.
            const auto id = LinuxTest::Run({"stat", "-f", "-c", "%i", expected[i].target});
            // Only the first line of stat's output is used. It is padded on the left with zeros to
            // 16 characters, so 'a1b2' is expected as '000000000000a1b2'; an ID of 16 or more
            // characters gets no padding.
            const std::string printed = id.out.substr(0, id.out.find('\n'));
            EXPECT_EQ(listed[i].uuid, std::string(16 - std::min<std::size_t>(printed.size(), 16), '0') + printed);
        }
        EXPECT_TRUE(Near(listed[i].size, expected[i].size)) << listed[i].size << " vs " << expected[i].size;
        EXPECT_TRUE(Near(listed[i].avail, expected[i].avail)) << listed[i].avail << " vs " << expected[i].avail;
    }
}

// JSON output, sizes in bytes, a flat list instead of a tree, and just the columns Row needs.
const char* kFindmnt[] = {"findmnt", "-J", "-b", "-l", "-o", "TARGET,FSTYPE,UUID,SIZE,AVAIL"};

TEST(VolumeList, ListsWhatFindmntShowsOnThisMachine)
{
    LinuxTest::TempDir registry;
    const auto listed = LinuxTest::Autocli({"--host", "linux", "--formatter", "json", "storage", "filesystem", "list"},
                                           {"AUTOCLI_LINUX_DIR=" + registry.Path()});
    const auto shown = LinuxTest::Run(std::vector<std::string>(std::begin(kFindmnt), std::end(kFindmnt)));
    // Exit status 127 is taken to mean that findmnt could not be started.
    if (shown.exitCode == 127)
        GTEST_SKIP() << "findmnt is not installed";
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const auto expected = FromFindmnt(shown.out);
    // A machine where findmnt shows nothing would let the comparison pass without checking
    // anything.
    ASSERT_FALSE(expected.empty()) << "findmnt shows no block file system: " << shown.out;
    ExpectSameVolumes(expected, FromAutocli(listed.out));
    // A list creates nothing in the registry folder.
    struct stat st {};
    // Neither the registry file nor its lock file may exist after a listing.
    EXPECT_NE(::stat((registry.Path() + "/linux-host.json").c_str(), &st), 0);
    EXPECT_NE(::stat((registry.Path() + "/linux-host.json.lock").c_str(), &st), 0);
}

TEST(VolumeList, LoopVolumeInAPrivateMountNamespace)
{
    if (auto problem = LinuxTest::NamespaceProblem({"-m", "--propagation", "private"}))
        GTEST_SKIP() << *problem;
    if (LinuxTest::Run({"mkfs.ext4", "-V"}).exitCode == 127)
        GTEST_SKIP() << "mkfs.ext4 is not installed";
    LinuxTest::TempDir dir;
    const std::string image = dir.Path() + "/volume.img";
    const std::string target = dir.Path() + "/loop volume";
    ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
    // A 16 MiB image file; -F lets mkfs.ext4 format a regular file, and -L sets the label checked
    // below.
    ASSERT_EQ(LinuxTest::Run({"truncate", "-s", "16M", image}).exitCode, 0);
    const auto made = LinuxTest::Run({"mkfs.ext4", "-q", "-F", "-L", "datastore-x", image});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Everything after the mount runs in the namespace that holds it; the mount (and the
    // loop device, which is released automatically) go when the namespace ends.
    const std::string script = R"SH(
mount -o loop "$IMAGE" "$TARGET" || { echo "@@nomount"; exit 0; }
"$AUTOCLI" --host linux --formatter json storage filesystem list; echo "@@list"
findmnt -J -b -l -o TARGET,FSTYPE,UUID,SIZE,AVAIL; echo "@@findmnt"
)SH";
    // Each output is followed by a marker line, so the parts can be split afterwards. A failed
    // mount prints its own marker and still exits 0, so it leads to a skip rather than a failure.
    const auto ran = LinuxTest::RunInNamespaces(
        {"-m", "--propagation", "private"}, script,
        {"IMAGE=" + image, "TARGET=" + target, "AUTOCLI_LINUX_DIR=" + dir.Path() + "/registry"});
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    if (ran.out.find("@@nomount") != std::string::npos)
        GTEST_SKIP() << "loop devices cannot be mounted here: " << ran.err;
    // Returns the text after the line holding the start marker (the +1 skips its newline), up to
    // the end marker; an empty start means the beginning of the output. For
    // 'L\n@@list\nF\n@@findmnt\n', the list part is 'L\n' and the findmnt part is 'F\n'.
    const auto part = [&](const std::string& end, const std::string& start) {
        const auto from = start.empty() ? 0 : ran.out.find(start) + start.size() + 1;
        return ran.out.substr(from, ran.out.find(end) - from);
    };
    const std::string list = part("@@list", "");
    const std::string findmnt = part("@@findmnt", "@@list");
    // Both listings come from inside the namespace, so they see the same mounts.
    ExpectSameVolumes(FromFindmnt(findmnt), FromAutocli(list));

    const auto rows = nlohmann::json::parse(list);
    // The loop mount's row is found by its path, which holds a space.
    auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r["Mount Point"] == target; });
    ASSERT_NE(row, rows.end()) << list;
    EXPECT_EQ((*row)["Volume Name"], "datastore-x"); // the label
    EXPECT_EQ((*row)["Type"], "ext4");
    EXPECT_EQ((*row)["Mounted"], true);

    // The same volume by UUID and by label.
    const std::string byUuid = (*row)["UUID"].get<std::string>();
    // Each namespace is new, so the image is mounted again before listing by the UUID taken from
    // the first listing.
    const auto single = LinuxTest::RunInNamespaces(
        {"-m", "--propagation", "private"},
        R"(mount -o loop "$IMAGE" "$TARGET" && "$AUTOCLI" --host linux --formatter json storage filesystem list -u "$UUID")",
        {"IMAGE=" + image, "TARGET=" + target, "UUID=" + byUuid, "AUTOCLI_LINUX_DIR=" + dir.Path() + "/registry"});
    ASSERT_EQ(single.exitCode, 0) << single.err;
    const auto one = nlohmann::json::parse(single.out);
    // Filtering by that UUID must give exactly one row.
    ASSERT_EQ(one.size(), 1u) << single.out;
    EXPECT_EQ(one[0]["Mount Point"], target);
}

} // namespace
