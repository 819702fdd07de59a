// Injected faults: which calls they hit, what they say, and that they fire before any change.
// What the call journal holds is checked by the fixture cases.

#include <functional>

#include <gtest/gtest.h>

#include "hostctl/Host.h"
#include "hostctl/HostCtlException.h"
#include "hostctl/StorageInfoImpl.h"
#include "support/HostFixture.h"

namespace {

using HostCtl::Lib::HostCtlException;
using KnxCtl::Storage::HlFileSystemImpl;
using KnxCtl::Storage::StorageInfoImpl;
using TestSupport::ScopedHost;
using Fs = HostCtl::Storage::FileSystem;

// A fragment, not a whole object: the tests splice it between braces ahead of a "faults" key. It
// gives an HLFS volume labelled "a" with uuid "ua" and an NFS volume labelled "b" with uuid "ub",
// so faults can aim at either one by label or by uuid.
const char* const kTwoVolumes = R"("fileSystems": [{"type": "HLFS", "volumeName": "a", "uuid": "ua"},
                                                   {"type": "NFS", "volumeName": "b", "uuid": "ub"}])";

// 'x' when the call threw the injected message, '.' when it went through.
std::string Outcomes(const std::vector<std::function<void()>>& calls)
{
    // Each call adds one character, in order, so an expected string reads left to right against
    // the call list. For example, "..x" means only the third call threw.
    std::string result;
    for (const auto& call : calls) {
        try {
            call();
            result += '.';
        } catch (const HostCtlException& e) {
            // A HostCtlException carrying any other message adds '?'. A fault that fires with the
            // wrong text therefore never matches an expected 'x'. Other exception types are not
            // caught and fail the test.
            result += e.message == "boom" ? 'x' : '?';
        }
    }
    return result;
}

TEST(HostFaults, CallTargetSkipAndTimes)
{
    struct Case {
        const char* fault;
        const char* expected; // outcomes of: capacity a, capacity b, capacity a, capacity b, capacity a, used a
    };
    // Traced against the six calls: target "b" hits only calls 2 and 4, and target "ua" reaches
    // volume a by its uuid. Skip 2 lets two capacity calls through and fires on the next three,
    // while times 2 fires twice and then stops. Skip 1 with times 1 on "a" passes a's first
    // capacity call and fails its second, which is call 3. Times 0 never fires, and
    // "HlFileSystem.GetCapacity" matches none of these calls. No case names GetUsedSpace, so the
    // last call always passes.
    const Case cases[] = {
        {R"({"call": "FileSystem.GetCapacity", "message": "boom"})", "xxxxx."},
        {R"({"call": "FileSystem.GetCapacity", "target": "b", "message": "boom"})", ".x.x.."},
        {R"({"call": "FileSystem.GetCapacity", "target": "ua", "message": "boom"})", "x.x.x."},
        {R"({"call": "FileSystem.GetCapacity", "message": "boom", "skip": 2})", "..xxx."},
        {R"({"call": "FileSystem.GetCapacity", "message": "boom", "times": 2})", "xx...."},
        {R"({"call": "FileSystem.GetCapacity", "target": "a", "message": "boom", "skip": 1, "times": 1})", "..x..."},
        {R"({"call": "FileSystem.GetUsedSpace", "message": "boom", "times": 0})", "......"},
        {R"({"call": "HlFileSystem.GetCapacity", "message": "boom"})", "......"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh host whose state holds the two volumes and only that case's
        // fault. Skip and times counts from an earlier case therefore never carry over.
        ScopedHost host(std::string("{") + kTwoVolumes + R"(, "faults": [)" + c.fault + "]}");
        StorageInfoImpl info;
        // The two look-ups are StorageInfoImpl calls, not FileSystem.GetCapacity. They use up no
        // skip or times, which is why skip 2 still passes the first two capacity calls.
        auto a = info.GetFileSystemByLabel("a");
        auto b = info.GetFileSystemByLabel("b");
        EXPECT_EQ(Outcomes({[&] { a->GetCapacity(); }, [&] { b->GetCapacity(); }, [&] { a->GetCapacity(); },
                            [&] { b->GetCapacity(); }, [&] { a->GetCapacity(); }, [&] { a->GetUsedSpace(); }}),
                  c.expected)
            << c.fault;
        // Counters belong to the process's session: a new session starts again.
        host.Reopen();
        // After Reopen, the first capacity call on "a" must behave like the first call of the
        // fresh run. For "times": 2, the fault fires again even though the earlier session had
        // used it up.
        auto again = StorageInfoImpl().GetFileSystemByLabel("a");
        EXPECT_EQ(Outcomes({[&] { again->GetCapacity(); }}).front(), c.expected[0]) << c.fault;
    }
}

// The message a fault throws: its own, else a default naming the call, also once the state
// has been saved and read again.
TEST(HostFaults, MessageDefaultsToTheCall)
{
    struct Case {
        const char* fault;
        const char* message;
    };
    // Every case uses times 1, so only the first construction in a session throws. An explicit
    // empty message stays empty instead of falling back to the default text.
    const Case cases[] = {
        {R"({"call": "StorageInfoImpl.new", "times": 1})", "Injected failure of StorageInfoImpl.new"},
        {R"({"call": "StorageInfoImpl.new", "times": 1, "message": ""})", ""},
        {R"({"call": "StorageInfoImpl.new", "times": 1, "message": "Host agent is not responding"})",
         "Host agent is not responding"},
    };
    for (const auto& c : cases) {
        ScopedHost host(std::string(R"({"firewall": {"nfsClient": []}, "faults": [)") + c.fault + "]}");
        // Returns "(no exception)" when nothing throws. A fault that fails to fire then cannot
        // pass the case that expects an empty message.
        auto message = [] {
            try {
                StorageInfoImpl info;
            } catch (const HostCtlException& e) {
                return e.message;
            }
            return std::string("(no exception)");
        };
        EXPECT_EQ(message(), c.message) << c.fault;
        // The first message() call has used up the single firing, so this construction passes. Its
        // firewall change is what the save on Reopen writes, together with the fault.
        StorageInfoImpl().AddNasFirewallConfig("192.0.2.1", HostCtl::Storage::NFS_VERSION_3);
        host.Reopen(); // saved with the change, read again
        // Counters restart with the new session, so the fault fires again, now read from the saved
        // state. The message must come back unchanged, the empty one included.
        EXPECT_EQ(message(), c.message) << c.fault;
    }
}

// Every kind of entry point a fault can name must throw the injected message: constructors,
// statics, and objects reached through HostFactory.
TEST(HostFaults, ConstructorsStaticsAndHostObjects)
{
    struct Case {
        const char* fault;
        std::function<void()> call;
    };
    // The third case names the volume by label "a", yet builds the object from the uuid path
    // "/hlfs/volumes/ua", and the fault must still fire. The unmount, removal and firewall cases
    // would change the state if they went through.
    const Case cases[] = {
        {R"({"call": "StorageInfoImpl.new", "message": "boom"})", [] { StorageInfoImpl info; }},
        {R"({"call": "HlFileSystemImpl.new", "target": "/hlfs/volumes/a", "message": "boom"})",
         [] { HlFileSystemImpl fs("/hlfs/volumes/a"); }},
        {R"({"call": "HlFileSystemImpl.new", "target": "a", "message": "boom"})",
         [] { HlFileSystemImpl fs("/hlfs/volumes/ua"); }},
        {R"({"call": "StorageInfoImpl.GetFileSystemByLabel", "target": "b", "message": "boom"})",
         [] { StorageInfoImpl().GetFileSystemByLabel("b"); }},
        {R"({"call": "HlFileSystem.GetExtents", "message": "boom"})",
         [] { HlFileSystemImpl::GetHLFSFileSystemByLabel("a")->GetExtents(); }},
        {R"({"call": "Host.GetAdvancedOptions", "message": "boom"})",
         [] { HostCtl::HostFactory::GetHost()->GetAdvancedOptions(); }},
        {R"({"call": "StorageInfo.GetHlfsFileSystemByUuid", "target": "ua", "message": "boom"})",
         [] { HostCtl::HostFactory::GetHost()->GetStorageInfo()->GetHlfsFileSystemByUuid("ua"); }},
        {R"({"call": "PointerBlockCache.GetStatistics", "message": "boom"})",
         [] { HostCtl::HostFactory::GetHost()->GetStorageInfo()->GetPointerBlockCache()->GetStatistics(); }},
        {R"({"call": "StorageInfoImpl.RemoveNetworkFileSystem", "target": "b", "message": "boom"})",
         [] { StorageInfoImpl::RemoveNetworkFileSystem("b", HostCtl::Storage::NFS_VERSION_3); }},
        {R"({"call": "FileSystem.Unmount", "message": "boom"})",
         [] { StorageInfoImpl().GetFileSystemByLabel("a")->Unmount(Fs::MOUNT_PERSISTENT); }},
        {R"({"call": "StorageInfoImpl.AddNasFirewallConfig", "target": "10.0.0.1", "message": "boom"})",
         [] { StorageInfoImpl().AddNasFirewallConfig("10.0.0.1", HostCtl::Storage::NFS_VERSION_3); }},
    };
    for (const auto& c : cases) {
        ScopedHost host(std::string("{") + kTwoVolumes + R"(, "faults": [)" + c.fault + "]}");
        // The whole state is dumped before the call. Comparing it afterwards catches any change
        // the faulted call made before it threw.
        const std::string before = host.State().dump();
        // A single call must give exactly "x": it threw with "boom".
        EXPECT_EQ(Outcomes({c.call}), "x") << c.fault;
        EXPECT_EQ(host.State().dump(), before) << "a fault fires before the call changes anything: " << c.fault;
    }
}

} // namespace
