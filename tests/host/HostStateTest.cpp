// The state file: checking, persistence and where it is looked for.

#include <functional>

#include <ostream>

#include <gtest/gtest.h>

#include "FeatureList.h"
#include "host/HostSession.h"
#include "host/HostState.h"
#include "hostctl/Host.h"
#include "hostctl/HostCtlException.h"
#include "hostctl/StorageInfoImpl.h"
#include "support/Files.h"
#include "support/HostErrors.h"
#include "support/HostFixture.h"

namespace {

using namespace std::string_literals;
using KnxCtl::Storage::StorageInfoImpl;
using TestSupport::MessageOf;
using TestSupport::ReadFile;
using TestSupport::ScopedHost;
using Fs = HostCtl::Storage::FileSystem;

// One malformed state text, plus the part of the error that locates the problem. That is a line
// and column when the JSON reader refuses the text, and a path of keys and zero-based indices,
// such as fileSystems[1], when a later check refuses a value.
struct BadState {
    const char* name;
    std::string text;
    std::string place; // must appear in the message after the file name
};

// Test listings name a case by its name rather than by its bytes.
void PrintTo(const BadState& c, std::ostream* os) { *os << c.name; }

// Columns count from 1 at the offending byte. In {"fileSystems": [} the '}' is byte 18. In "{} x"
// the 'x' is byte 4. In the nulInsideDocument case the NUL byte follows the colon at byte 12, so
// it is reported at column 13.
const BadState kBadStates[] = {
    {"syntax", R"({"fileSystems": [})", "line 1, column 18"},
    {"syntaxOnLaterLine", "{\n  \"features\": {\"102\": tru}\n}", "line 2, column"},
    {"blank", " \n", "line 2"},
    {"trailingJunk", "{} x", "line 1, column 4"},
    {"topLevelArray", "[]", "expected a JSON object at the top level"},
    {"wrongType", R"({"fileSystems": [{"type": "HLFS", "volumeName": "a", "capacity": "big"}]})",
     "fileSystems[0].capacity: expected an unsigned integer, found string"},
    {"negativeCapacity", R"({"fileSystems": [{"type": "HLFS", "volumeName": "a", "capacity": -1}]})",
     "fileSystems[0].capacity: -1 is out of range"},
    {"partitionTooLarge", R"({"fileSystems": [{"type": "HLFS", "volumeName": "a", "extents": [{"partition": 256}]}]})",
     "fileSystems[0].extents[0].partition: 256 is out of range (0 to 255)"},
    {"unknownTopKey", R"({"features": {"102": true, "270": true}, "fileSystem": []})", "fileSystem: unknown key"},
    {"unknownNestedKey",
     R"({"fileSystems": [{"type": "NFS", "volumeName": "a"}, {"type": "NFS", "volumeName": "b", "remoteHostz": ""}]})",
     "fileSystems[1].remoteHostz: unknown key"},
    {"missingRequired", R"({"fileSystems": [{"type": "HLFS"}]})", "fileSystems[0]: missing required key 'volumeName'"},
    {"unknownFeature", R"({"features": {"102": true, "999": true}})", "features.999: unknown key"},
    // Only an unresolved volume's extent may be null.
    {"nullExtent", R"({"fileSystems": [{"type": "HLFS", "volumeName": "a", "extents": [null]}]})",
     "fileSystems[0].extents[0]: expected an object, found null"},
    // A NUL in a key is shown escaped, so the message does not end there.
    {"nulInKey", R"({"features": {"1\u00002": true}})", R"(features.1\u00002: unknown key)"},
    {"unresolvedExtent", R"({"unresolvedVolumes": [null, {"volumeName": "x", "extents": [null, {"start": "0"}]}]})",
     "unresolvedVolumes[1].extents[1].start: expected an integer, found string"},
    {"optionFloat", R"({"advancedOptions": {"HLFS3": {"EnableOnlineATSUpgrade": 1.5}}})",
     "advancedOptions.HLFS3.EnableOnlineATSUpgrade: expected an integer or a string, found number"},
    {"faultWithoutCall", R"({"faults": [{"message": "m"}]})", "faults[0]: missing required key 'call'"},
    {"badMac", R"({"fileSystems": [{"type": "HLFS", "volumeName": "a", "users": [{"macAddress": "00:11"}]}]})",
     "fileSystems[0].users[0].macAddress: expected a MAC address"},
    {"pendingWrongType", R"({"pendingRescan": {"fileSystems": {}}})",
     "pendingRescan.fileSystems: expected an array, found object"},
    // Whatever follows the document is refused, a NUL byte (which the JSON reader takes for
    // the end) included, so nothing is silently dropped at the next save.
    {"nulAfterDocument", "{\"features\": {}}\n\0{\"faults\": []}"s, "line 2, column 1: a NUL byte is not allowed"},
    {"nulInsideDocument", "{\"features\":\0 {}}"s, "line 1, column 13: a NUL byte is not allowed"},
    // A repeated key is refused at any depth, whatever the type of its second value.
    {"repeatedFileSystems", R"({"fileSystems": [{"type": "HLFS", "volumeName": "a"}], "fileSystems": {}})",
     "fileSystems: this key is given twice"},
    {"repeatedFileSystemsArray", R"({"fileSystems": [], "fileSystems": [{"type": "HLFS", "volumeName": "a"}]})",
     "fileSystems: this key is given twice"},
    {"repeatedNestedKey", R"({"fileSystems": [{"type": "HLFS", "volumeName": "a"}, {"type": "NFS", "type": "HLFS"}]})",
     "fileSystems[1].type: this key is given twice"},
    {"repeatedKeyInArrayOfObjects", R"({"heaps": [{"name": "a"}, {"name": "b", "size": 1, "size": 2}]})",
     "heaps[1].size: this key is given twice"},
    {"numberTooLarge", "{\n  \"heaps\": [{\"size\": 1e400}]}", "line 2, column 22: number overflow parsing '1e400'"},
    {"integerTooLarge", R"({"heaps": [{"size": 18446744073709551616}]})",
     "heaps[0].size: expected an unsigned integer, found number"},
    // Far into a large file, after the fast reader has given back the memory of what it read.
    {"unknownKeyFarIn",
     "{\"fileSystems\": [" +
         [] {
             // Builds 6000 NFS entries of about 1034 bytes each, roughly 6 MB, so the bad key at
             // index 6000 sits far into the file.
             std::string many;
             for (int i = 0; i < 6000; ++i)
                 many += R"({"type": "NFS", "volumeName": ")" + std::string(1000, 'v') + "\"}, ";
             return many;
         }() +
         R"({"type": "NFS", "volumeName": "b", "remoteHostz": ""}]})",
     "fileSystems[6000].remoteHostz: unknown key"},
    // Long texts are cut: neither a huge key nor a huge token makes a huge message.
    {"longKeyIsCut", "{\"" + std::string(100000, 'k') + "\": 1}", std::string(80, 'k') + "...: unknown key"},
    {"longTokenIsCut", "{\"a\": \"" + std::string(100000, 'x'), "last read: '\"" + std::string(79, 'x') + "...'"},
    {"longMacIsCut",
     R"({"fileSystems": [{"type": "HLFS", "volumeName": "a", "users": [{"macAddress": ")" + std::string(100000, 'm') +
         "\"}]}]}",
     "found '" + std::string(80, 'm') + "...'"},
};

// Parameterised over kBadStates. PrintTo and the name generator below label each instance with its
// case name.
class BadStateTest : public ::testing::TestWithParam<BadState> {};

TEST_P(BadStateTest, EveryCallFailsWithTheMessageAndTheFileIsKept)
{
    const BadState& bad = GetParam();
    ScopedHost host(bad.text);
    const std::string before = ReadFile(host.StatePath());

    // The first message comes from a constructor. It becomes the reference text that every later
    // call must repeat byte for byte.
    const std::string message = MessageOf([] { StorageInfoImpl info; });
    // rfind with position 0 tests for a prefix: the message must start by naming the state file's
    // path.
    EXPECT_EQ(message.rfind("Invalid host state file '" + host.StatePath() + "': ", 0), 0u) << message;
    // The 400-byte bound holds even for the 100000-character cases, whose texts are cut to 80
    // characters plus "...". In longTokenIsCut, those 80 characters are the opening quote and 79
    // 'x'.
    EXPECT_LT(message.size(), 400u) << message.substr(0, 1000);
    EXPECT_NE(message.find(bad.place), std::string::npos) << message;

    // Each lambda enters the host library a different way, and each must fail with the same
    // message.
    const std::function<void()> calls[] = {
        [] { StorageInfoImpl info; },
        [] { HostCtl::HostFactory::GetHost()->GetStorageInfo(); },
        [] { HostCtl::HostFactory::GetHost()->GetAdvancedOptions(); },
        [] { KnxCtl::Storage::HlFileSystemImpl fs("/hlfs/volumes/a"); },
        [] { StorageInfoImpl::RemoveNetworkFileSystem("a", HostCtl::Storage::NFS_VERSION_3); },
        [] { KnxCtl::Storage::StorageInfoScopedCache cache(false); },
        [] { HostSim::DumpState(); },
    };
    for (const auto& call : calls)
        EXPECT_EQ(MessageOf(call), message);
    // FeatureList is indexed by feature number. A refused state leaves these features at 0, even
    // when its text sets 102 and 270 to true, as unknownTopKey does.
    for (int feature : {102, 103, 104, 270})
        EXPECT_EQ(*FeatureList[feature], 0) << feature;

    // Nothing was saved, so reading the file again gives the same message, and the bytes on disk
    // still match those read at the start.
    host.Reopen();
    EXPECT_EQ(MessageOf([] { StorageInfoImpl info; }), message);
    EXPECT_EQ(ReadFile(host.StatePath()), before);
}

INSTANTIATE_TEST_SUITE_P(Host, BadStateTest, ::testing::ValuesIn(kBadStates),
                         [](const auto& info) { return std::string(info.param.name); });

// That a save keeps every key and exact values is the state/saved-as-read fixture case.
TEST(HostState, ChangesAreSeenByTheNextSessionAndByOtherObjects)
{
    // Test: a change made through one object is seen through the other objects for the same
    // volume, and it lasts into the next session.
    ScopedHost host(R"({"fileSystems": [{"type": "HLFS", "volumeName": "a", "majorVersion": 3}]})");
    StorageInfoImpl info;
    auto first = info.GetFileSystemByLabel("a");
    auto all = info.GetHlfsFileSystems("");
    // A raw pointer into an object owned by `all`, so it is valid only while `all` lives. at(0)
    // throws if the look-up found nothing.
    auto* second = all.at(0).get();
    // A third object for the same volume, this time reached through its path.
    KnxCtl::Storage::HlFileSystemImpl byPath("/hlfs/volumes/a");
    byPath.ConvertToVersion5();
    // The state gave majorVersion 3. The conversion through byPath shows up through `second`
    // without any re-reading.
    EXPECT_EQ(second->GetMajorVersion(), 5);
    EXPECT_EQ(first->Unmount(Fs::MOUNT_PERSISTENT), 0);
    EXPECT_FALSE(byPath.IsMounted());

    // Reopen saves and reads the state again, so the checks below see what was written, not what
    // is in memory.
    host.Reopen();
    auto again = StorageInfoImpl().GetHlfsFileSystems("a");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]->GetMajorVersion(), 5);
    EXPECT_FALSE(again[0]->IsMounted());
    // A persistent unmount is recorded as this flag on the volume's entry in the saved state.
    EXPECT_EQ(host.State()["fileSystems"][0]["explicitlyUnmounted"], true);
}

TEST(HostState, DefaultStatePathFollowsTheEnvironment)
{
    struct Case {
        const char* option; // --state
        const char* state;
        const char* xdg;
        const char* home;
        std::string expected;
        bool named; // then the file must exist
    };
    // The --state option wins over everything and is "named", so the file must exist. A non-empty
    // AUTOCLI_STATE comes next and is also named. Otherwise XDG_STATE_HOME + "/autocli/host.json"
    // is used. When that variable is empty too, as in the third case, the path falls back to HOME
    // + "/.local/state/autocli/host.json".
    const Case cases[] = {
        {nullptr, "/s/host.json", "/x", "/h", "/s/host.json", true},
        {nullptr, nullptr, "/x", "/h", "/x/autocli/host.json", false},
        {nullptr, "", "", "/h", "/h/.local/state/autocli/host.json", false},
        {"o.json", "/s/host.json", "/x", "/h", "o.json", true},
        {"o.json", nullptr, nullptr, "/h", "o.json", true},
    };
    // A null value unsets the variable, so the cases can tell an unset variable from an empty one.
    auto set = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    // HOME is read once here so it can be put back after the cases have changed it.
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const auto& c : cases) {
        set("AUTOCLI_STATE", c.state);
        set("XDG_STATE_HOME", c.xdg);
        set("HOME", c.home);
        const std::string option = c.option ? c.option : "";
        // The pointer is null exactly when the case gives no --state option.
        const auto choice = HostSim::ChooseStatePath(c.option ? &option : nullptr);
        EXPECT_EQ(choice.path, c.expected);
        EXPECT_EQ(choice.named, c.named) << c.expected;
        // Without --state, DefaultStatePath must agree with the path ChooseStatePath picked.
        if (!c.option) {
            EXPECT_EQ(HostSim::DefaultStatePath(), c.expected);
        }
    }
    ::unsetenv("AUTOCLI_STATE");
    ::unsetenv("XDG_STATE_HOME");
    ::setenv("HOME", savedHome.c_str(), 1);
}

} // namespace
