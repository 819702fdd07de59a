// The simulated host as a back end: the host-wide storage operations over the session's state,
// the Host object and what hangs off it.

#include <algorithm>

#include "SimBackend.h"

#include "HostObjects.h"
#include "host/HostSession.h"
#include "hostctl/Host.h"

namespace {

namespace Runtime = HostSim::Runtime;
namespace Objects = HostSim::Objects;
using HostCtl::Storage::FileSystem;
using HostCtl::Storage::HlFileSystem;
using HostCtl::Storage::NetworkFileSystem;
using HostCtl::Storage::NfsVersion;
// This file works on the host's state model throughout.
using namespace HostSim::Model;
using J = nlohmann::ordered_json;

// Runs a call that is not made on one volume object: state check, then faults matched
// against `targets` (the call's first text argument, and the volume it names).
template <typename F>
auto HostCall(std::string_view call, std::initializer_list<std::string_view> targets,
              const Runtime::JournalEntry* journal, F&& body)
{
    // The state lookup, the fault check and the body all run inside Runtime::Run with the journal
    // entry. HostCall returns whatever the body returns, so each caller's result type comes from
    // its lambda.
    return Runtime::Run(call, journal, [&] {
        // The body sees the state only after the state has been fetched and the fault check for
        // this call name and its targets has returned.
        State& st = Runtime::CheckedState();
        Runtime::CheckFault(call, targets);
        return body(st);
    });
}

// Keeps only HLFS records whose volume name or UUID equals the filter exactly; an empty filter
// keeps every HLFS record. For example, filter "ds1" matches a record named "ds1" or one whose
// uuid is "ds1". Each match becomes a new object built from the record as it stands now.
std::vector<std::unique_ptr<HlFileSystem>> HlfsMatching(const State& st, const std::string& filter)
{
    std::vector<std::unique_ptr<HlFileSystem>> result;
    for (const auto& fs : st.fileSystems)
        if (fs.kind == FsKind::Hlfs && (filter.empty() || fs.volumeName == filter || fs.uuid == filter))
            result.push_back(Objects::MakeHlfs(fs));
    return result;
}

// Returns nullptr both for no record and for a record of another kind, so a UUID or label lookup
// that lands on an NFS or plain volume yields nothing rather than a wrongly typed object.
std::unique_ptr<HlFileSystem> Hlfs(const FileSystemRecord* fs)
{
    return fs && fs->kind == FsKind::Hlfs ? Objects::MakeHlfs(*fs) : nullptr;
}

std::vector<std::string>& Ruleset(State& st, NfsVersion version)
{
    // Only the v3 and v4.1 constants are accepted; any other version is reported through
    // Runtime::Throw before a list is chosen.
    if (version != HostCtl::Storage::NFS_VERSION_3 && version != HostCtl::Storage::NFS_VERSION_41)
        Runtime::Throw("Unknown NFS version " + std::to_string(static_cast<int>(version)));
    auto& list = version == HostCtl::Storage::NFS_VERSION_3 ? st.nfsClient : st.nfs41Client;
    // The list is optional in the state and is created empty on first use, so callers can push
    // into or search the returned reference straight away.
    if (!list)
        list.emplace();
    return *list;
}

const char* RulesetName(NfsVersion version)
{
    // Any version other than v3 gives "nfs41Client". This is only reached from the ruleset
    // changes, after Ruleset has already rejected unknown versions.
    return version == HostCtl::Storage::NFS_VERSION_3 ? "nfsClient" : "nfs41Client";
}

// Returns the index of the first record with exactly this volume name whose kind the flags allow,
// or npos. v3 admits Nfs and v41 admits Nfs41; passing both accepts either kind.
std::size_t FindNfs(const State& st, const std::string& name, bool v3, bool v41)
{
    const auto& list = st.fileSystems;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].volumeName == name &&
            ((v3 && list[i].kind == FsKind::Nfs) || (v41 && list[i].kind == FsKind::Nfs41)))
            return i;
    return std::string::npos;
}

void RemoveNfs(const std::string& name, bool v3, bool v41, std::initializer_list<std::string_view> targets,
               const Runtime::JournalEntry& journal)
{
    // The caller builds the journal entry and targets, so the same removal logic serves both the
    // version-0 and the versioned forms of RemoveNetworkFileSystem.
    HostCall("StorageInfoImpl.RemoveNetworkFileSystem", targets, &journal, [&](State& st) {
        const std::size_t pos = FindNfs(st, name, v3, v41);
        if (pos == std::string::npos)
            Runtime::Throw("NFS volume '" + name + "' not found");
        // A busy volume is refused and left untouched.
        if (st.fileSystems[pos].busy)
            Runtime::Throw("Volume '" + name + "' is busy");
        // Erasing shifts every later record down one place.
        st.fileSystems.erase(st.fileSystems.begin() + static_cast<std::ptrdiff_t>(pos));
        st.Mark(TopKey::fileSystems);
        // Every path in this file that inserts or erases records (here, AppendNfs and RescanHlfs)
        // calls InvalidateIndexes along with MarkDirty. A new path that changes the list should do
        // the same.
        Runtime::InvalidateIndexes();
        Runtime::MarkDirty();
    });
}

void SetPreUnmount(const char* call, const std::string& name, bool on)
{
    // Both the journal target and its single argument are the volume name.
    const Runtime::JournalEntry journal{name, J::array({name})};
    HostCall(call, {name}, &journal, [&](State& st) {
        // Only v3 NFS records are searched, so a v4.1 volume of the same name is reported as not
        // found.
        const std::size_t pos = FindNfs(st, name, true, false);
        if (pos == std::string::npos)
            Runtime::Throw("NFS volume '" + name + "' not found");
        FileSystemRecord& fs = st.fileSystems[pos];
        // Only a real change marks anything. For example, entering pre-unmount on a volume already
        // in it leaves the state unmarked and clean, though the call is still journaled.
        if (fs.preUnmount != on) {
            Runtime::MarkDirty();
            fs.preUnmount = on;
            fs.Mark(FsKey::preUnmount);
        }
    });
}

FileSystemRecord& AppendNfs(State& st, FsKind kind, const std::string& volumeName, const std::string& share)
{
    // A name already used by any volume that FirstByVolumeName finds is refused. This is the same
    // lookup GetFileSystemByLabel uses.
    if (Runtime::FirstByVolumeName(volumeName))
        Runtime::Throw("A volume named '" + volumeName + "' already exists");
    FileSystemRecord fs;
    // Post-increment: if the counter is 7, this record gets id 7 and the counter becomes 8. Ids
    // freed by removal are not handed out again.
    fs.id = st.nextFileSystemId++;
    fs.kind = kind;
    // These are the strings KindOfType maps back to Nfs and Nfs41.
    fs.type = kind == FsKind::Nfs ? "NFS" : "NFS41";
    fs.volumeName = volumeName;
    // New NFS volumes start out unmounted.
    fs.mounted = false;
    fs.MutableNfs().remoteShare = share;
    // Only these keys are marked as given. uuid is deliberately left unmarked, so ResolveDefaults
    // later derives it from the volume name.
    for (FsKey key : {FsKey::type, FsKey::volumeName, FsKey::mounted, FsKey::remoteShare})
        fs.Mark(key);
    st.fileSystems.push_back(std::move(fs));
    st.Mark(TopKey::fileSystems);
    Runtime::InvalidateIndexes();
    Runtime::MarkDirty();
    // The reference is valid only until fileSystems next grows or shrinks; callers use it within
    // the same body.
    return st.fileSystems.back();
}

template <typename Filter>
std::vector<std::unique_ptr<NetworkFileSystem>> NfsList(std::string_view call, FsKind kind, Filter filter)
{
    // A read: there are no fault targets and no journal entry.
    return HostCall(call, {}, nullptr, [&](State& st) {
        std::vector<std::unique_ptr<NetworkFileSystem>> result;
        for (const auto& fs : st.fileSystems) {
            if (fs.kind != kind)
                continue;
            auto object = Objects::MakeNfs(fs);
            // An empty filter keeps every record of the kind. Otherwise an object is built for
            // each record first, and those the filter rejects are dropped.
            if (!filter || filter(*object))
                result.push_back(std::move(object));
        }
        return result;
    });
}

// ---- objects reached through the Host ----------------------------------------------------

class PointerBlockCacheObject final : public HostCtl::Storage::PointerBlockCache {
public:
    HostCtl::Storage::PointerBlockCacheStats GetStatistics() override
    {
        // Returns the statistics by value, so the caller's copy does not follow later changes to
        // the state.
        return HostCall("PointerBlockCache.GetStatistics", {}, nullptr,
                        [](State& st) -> HostCtl::Storage::PointerBlockCacheStats { return st.pointerBlockCache; });
    }
    void ResetStatistics() override
    {
        const Runtime::JournalEntry journal{"", J::array()};
        // The call is journaled even when nothing needs resetting.
        HostCall("PointerBlockCache.ResetStatistics", {}, &journal, [](State& st) {
            auto& c = st.pointerBlockCache;
            // Resetting clears the miss ratio and pulls the high-water mark down to the current
            // working set. For example, workingSet 40, workingSetMax 90 and ratio 0.3 become ratio
            // 0 and max 40. Stats already in that shape are left unmarked.
            if (c.capacityMissRatio != 0 || c.workingSetMax != c.workingSet) {
                c.capacityMissRatio = 0;
                c.workingSetMax = c.workingSet;
                st.Mark(TopKey::pointerBlockCache);
                Runtime::MarkDirty();
            }
        });
    }
};

class StorageInfoObject final : public HostCtl::Storage::StorageInfo {
public:
    std::vector<std::unique_ptr<HlFileSystem>> GetHlfsFileSystems(const std::string& filter) override
    {
        // Same matching as SimBackend::GetHlfsFileSystems, but under this object's own call name.
        return HostCall("StorageInfo.GetHlfsFileSystems", {filter}, nullptr,
                        [&](State& st) { return HlfsMatching(st, filter); });
    }
    std::unique_ptr<HlFileSystem> GetHlfsFileSystemByUuid(const std::string& uuid) override
    {
        return HostCall("StorageInfo.GetHlfsFileSystemByUuid", {uuid}, nullptr,
                        [&](State&) { return Hlfs(Runtime::FirstByUuid(uuid)); });
    }
    std::unique_ptr<HlFileSystem> GetHlfsFileSystemByLabel(const std::string& label) override
    {
        return HostCall("StorageInfo.GetHlfsFileSystemByLabel", {label}, nullptr,
                        [&](State&) { return Hlfs(Runtime::FirstByVolumeName(label)); });
    }
    // The cache object holds no state; each of its calls reads the live session state. A new one
    // is made per call.
    std::unique_ptr<HostCtl::Storage::PointerBlockCache> GetPointerBlockCache() override
    {
        return HostCall("StorageInfo.GetPointerBlockCache", {}, nullptr,
                        [](State&) -> std::unique_ptr<HostCtl::Storage::PointerBlockCache> {
                            return std::make_unique<PointerBlockCacheObject>();
                        });
    }
};

class MemoryInfoObject final : public HostCtl::MemoryInfo {
public:
    std::vector<std::unique_ptr<HostCtl::HeapRecord>> GetHeapStats() override
    {
        return HostCall("MemoryInfo.GetHeapStats", {}, nullptr, [](State& st) {
            std::vector<std::unique_ptr<HostCtl::HeapRecord>> result;
            for (const auto& h : st.heaps)
                result.push_back(std::make_unique<HostCtl::HeapRecord>(HostCtl::HeapRecord{h.name, h.size, h.maxSize}));
            return result;
        });
    }
};

class HardwareInfoObject final : public HostCtl::HardwareInfo {
public:
    std::unique_ptr<HostCtl::MemoryInfo> GetMemoryInfo() override
    {
        // Each hop from Host through HardwareInfo and MemoryInfo is its own HostCall, so a fault
        // set on any one call name stops the chain at that hop.
        return HostCall("HardwareInfo.GetMemoryInfo", {}, nullptr, [](State&) -> std::unique_ptr<HostCtl::MemoryInfo> {
            return std::make_unique<MemoryInfoObject>();
        });
    }
};

// One advanced option of either type; `call` names its GetValue in the journal.
template <typename Interface, typename Value>
class OptionObject final : public Interface {
public:
    OptionObject(const char* call, std::string name, Value value)
        : call_(call), name_(std::move(name)), value_(std::move(value))
    {
    }
    std::string GetName() override { return name_; }
    Value GetValue() override
    {
        // The value captured when GetOption created this object is returned, not re-read from the
        // state. The call still goes through HostCall, so a fault on call_ or on the option name
        // applies.
        return HostCall(call_, {name_}, nullptr, [&](State&) { return value_; });
    }

private:
    // Points at the string literal GetOption passes; it must outlive this object.
    const char* call_;
    std::string name_;
    Value value_;
};

using IntegerOptionObject = OptionObject<HostCtl::AdvancedIntegerOption, std::int64_t>;
using StringOptionObject = OptionObject<HostCtl::AdvancedStringOption, std::string>;

class OptionGroupObject final : public HostCtl::AdvancedOptionGroup {
public:
    // Only the group name is kept. Each GetOption searches the state as it is at that moment.
    explicit OptionGroupObject(std::string group) : group_(std::move(group)) {}
    std::unique_ptr<HostCtl::AdvancedOption> GetOption(const std::string& name) override
    {
        return HostCall("AdvancedOptionGroup.GetOption", {name}, nullptr,
                        [&](State& st) -> std::unique_ptr<HostCtl::AdvancedOption> {
                            // A linear scan over (group, options) pairs. Every entry with a
                            // matching group name is searched, not just the first one.
                            for (const auto& [group, options] : st.advancedOptions) {
                                if (group != group_)
                                    continue;
                                for (const auto& [optionName, value] : options) {
                                    if (optionName != name)
                                        continue;
                                    // An int64 value yields an integer option; anything else is
                                    // read as a string.
                                    if (const auto* number = std::get_if<std::int64_t>(&value))
                                        return std::make_unique<IntegerOptionObject>("AdvancedIntegerOption.GetValue",
                                                                                     name, *number);
                                    return std::make_unique<StringOptionObject>("AdvancedStringOption.GetValue", name,
                                                                                std::get<std::string>(value));
                                }
                            }
                            // Reached when no entry in the group has this name; the message reads
                            // "group/name".
                            Runtime::Throw("Advanced option '" + group_ + "/" + name + "' not found");
                        });
    }

private:
    std::string group_;
};

class AdvancedOptionsObject final : public HostCtl::AdvancedOptions {
public:
    std::unique_ptr<HostCtl::AdvancedOptionGroup> GetOptionGroup(const std::string& name) override
    {
        return HostCall("AdvancedOptions.GetOptionGroup", {name}, nullptr,
                        [&](State& st) -> std::unique_ptr<HostCtl::AdvancedOptionGroup> {
                            // The group's existence is checked only here. If the group later
                            // disappears, the OptionGroupObject's GetOption reports the option as
                            // not found.
                            for (const auto& entry : st.advancedOptions)
                                if (entry.first == name)
                                    return std::make_unique<OptionGroupObject>(name);
                            Runtime::Throw("Advanced option group '" + name + "' not found");
                        });
    }
};

class HostObject final : public HostCtl::Host {
public:
    std::unique_ptr<HostCtl::Storage::StorageInfo> GetStorageInfo() override
    {
        return HostCall("Host.GetStorageInfo", {}, nullptr,
                        [](State&) -> std::unique_ptr<HostCtl::Storage::StorageInfo> {
                            // Each getter returns a fresh object that holds no state.
                            return std::make_unique<StorageInfoObject>();
                        });
    }
    std::unique_ptr<HostCtl::HardwareInfo> GetHardwareInfo() override
    {
        return HostCall("Host.GetHardwareInfo", {}, nullptr, [](State&) -> std::unique_ptr<HostCtl::HardwareInfo> {
            return std::make_unique<HardwareInfoObject>();
        });
    }
    std::unique_ptr<HostCtl::AdvancedOptions> GetAdvancedOptions() override
    {
        return HostCall("Host.GetAdvancedOptions", {}, nullptr,
                        [](State&) -> std::unique_ptr<HostCtl::AdvancedOptions> {
                            return std::make_unique<AdvancedOptionsObject>();
                        });
    }
};

class SimBackend final : public HostBackend::Backend {
public:
    void OpenSession(const HostBackend::SessionOptions& options) override
    {
        // The session calls forward directly to HostSim without HostCall, so they are neither
        // fault-checked nor journaled.
        HostSim::OpenSession(options.stateFile, {options.mustExist, options.dryRun, options.forChange});
    }
    void SaveChanges() override { HostSim::SaveChanges(); }
    bool LockForChange() override { return HostSim::LockForChange(); }
    void CloseSession() override { HostSim::CloseSession(); }
    std::string DumpState() override { return HostSim::DumpState(); }
    HostCtl::Host* GetHost() override
    {
        // A single function-local HostObject is shared by every caller. It carries no data, so
        // sharing it changes nothing between callers.
        static HostObject host;
        return &host;
    }
    void NewStorageInfo(const std::string& call) override
    {
        // The body is empty: the call amounts to the state check and the fault check under the
        // caller's call name.
        HostCall(call, {}, nullptr, [](State&) {});
    }

    std::vector<std::unique_ptr<FileSystem>> GetFileSystems() override;
    std::unique_ptr<FileSystem> GetFileSystemByUuid(const std::string& call, const std::string& uuid) override;
    std::unique_ptr<FileSystem> GetFileSystemByLabel(const std::string& label) override;
    std::unique_ptr<FileSystem> GetFileSystemByPath(const std::string& path) override;
    std::vector<std::unique_ptr<HlFileSystem>> GetHlfsFileSystems(const std::string& call,
                                                                  const std::string& filter) override;
    std::vector<std::unique_ptr<HostCtl::Storage::UnresolvedHlfsVolume>> GetUnresolvedVolumes() override;
    bool TryMount(FileSystem::MountOperationOption option, const std::string& uuid, const std::string& label) override;
    void SignalIORM(bool signal) override;
    void RescanHlfs() override;
    void AutoFullMountVolumes() override;
    void RestorePsaConfig() override;
    std::unique_ptr<NetworkFileSystem> AddNetworkFileSystem(const std::string& host, const std::string& share,
                                                            const std::string& volumeName, bool knxnicBound,
                                                            const std::string& knxnic, std::uint32_t queueDepth,
                                                            std::int64_t connections) override;
    std::unique_ptr<NetworkFileSystem> AddV41NetworkFileSystem(const std::vector<std::string>& hosts,
                                                               const std::string& share, const std::string& volumeName,
                                                               NetworkFileSystem::SecurityType security,
                                                               bool knxnicBound) override;
    void RemoveNetworkFileSystem(const std::string& volumeName, int version) override;
    std::vector<std::unique_ptr<NetworkFileSystem>> GetNetworkFileSystems(bool v41,
                                                                          HostBackend::NfsFilter filter) override;
    void PreUnmount(const std::string& call, const std::string& volumeName, bool enter) override;
    void AddNasFirewallConfig(const std::string& ipMask, NfsVersion version) override;
    void RemoveNasFirewallConfig(const std::string& ipMask, NfsVersion version) override;
    std::vector<std::string> GetNasFirewallConfigs(NfsVersion version) override;
    std::shared_ptr<KnxCtl::Storage::HostObjectHandle> OpenHlfs(const std::string& path) override
    {
        return Objects::OpenHlfs(path);
    }
    std::unique_ptr<HlFileSystem> FindHlfs(const std::string& call, const std::string& key, bool byUuid) override
    {
        return Objects::FindHlfs(call, key, byUuid);
    }
};

} // namespace

namespace HostBackend {

Backend& SimulatedBackend()
{
    // Built on first use and shared for the rest of the program.
    static SimBackend backend;
    return backend;
}

} // namespace HostBackend

namespace {

std::vector<std::unique_ptr<FileSystem>> SimBackend::GetFileSystems()
{
    // Every record of every kind, in list order.
    return HostCall("StorageInfoImpl.GetFileSystems", {}, nullptr, [](State& st) {
        std::vector<std::unique_ptr<FileSystem>> result;
        result.reserve(st.fileSystems.size());
        for (const auto& fs : st.fileSystems)
            result.push_back(Objects::MakeFileSystem(fs));
        return result;
    });
}

// The first volume `find` finds by `key`, as a new object, or none.
std::unique_ptr<FileSystem> FindFileSystem(std::string_view call, const std::string& key,
                                           const FileSystemRecord* (*find)(std::string_view))
{
    // The record is looked up through the function pointer, and the returned object is built from
    // it while still inside the call.
    return HostCall(call, {key}, nullptr, [&](State&) -> std::unique_ptr<FileSystem> {
        const FileSystemRecord* fs = find(key);
        return fs ? Objects::MakeFileSystem(*fs) : nullptr;
    });
}

std::unique_ptr<FileSystem> SimBackend::GetFileSystemByUuid(const std::string& call, const std::string& uuid)
{
    // Unlike the label and path forms, the caller chooses the call name here.
    return FindFileSystem(call, uuid, Runtime::FirstByUuid);
}

std::unique_ptr<FileSystem> SimBackend::GetFileSystemByLabel(const std::string& label)
{
    return FindFileSystem("StorageInfoImpl.GetFileSystemByLabel", label, Runtime::FirstByVolumeName);
}

std::unique_ptr<FileSystem> SimBackend::GetFileSystemByPath(const std::string& path)
{
    // FirstMountedByPath is the lookup for path searches, unlike the UUID and label forms.
    return FindFileSystem("StorageInfoImpl.GetFileSystemByPath", path, Runtime::FirstMountedByPath);
}

std::vector<std::unique_ptr<HlFileSystem>> SimBackend::GetHlfsFileSystems(const std::string& call,
                                                                          const std::string& filter)
{
    // Same matching as StorageInfoObject, under the caller's call name.
    return HostCall(call, {filter}, nullptr, [&](State& st) { return HlfsMatching(st, filter); });
}

std::vector<std::unique_ptr<HostCtl::Storage::UnresolvedHlfsVolume>> SimBackend::GetUnresolvedVolumes()
{
    return HostCall("StorageInfoImpl.GetUnresolvedVolumes", {}, nullptr, [](State& st) {
        std::vector<std::unique_ptr<HostCtl::Storage::UnresolvedHlfsVolume>> result;
        for (const auto& u : st.unresolvedVolumes)
            result.push_back(Objects::MakeUnresolved(u));
        return result;
    });
}

bool SimBackend::TryMount(FileSystem::MountOperationOption option, const std::string& uuid, const std::string& label)
{
    // Not const, because the body rewrites target through the very object whose address Run is
    // given. The target starts out as the label.
    Runtime::JournalEntry journal{label, J::array({static_cast<int>(option), uuid, label})};
    return HostCall("StorageInfoImpl.TryMount", {uuid, label}, &journal, [&](State& st) {
        // Nothing changes and false is returned when the state's tryMount is unset or false, or
        // when both uuid and label are empty.
        if (!st.tryMount.value_or(false) || (uuid.empty() && label.empty()))
            return false;
        for (auto& fs : st.fileSystems) {
            // A record matches when every non-empty key equals its field, so uuid "u1" with an
            // empty label matches any record whose uuid is "u1".
            if ((!uuid.empty() && fs.uuid != uuid) || (!label.empty() && fs.volumeName != label))
                continue;
            // The target follows the first match even if that volume is already mounted. For
            // example, with matches "ds1" (mounted) then "ds2" (unmounted), the target becomes
            // "ds1", then "ds2", and "ds2" is mounted.
            if (journal.target.empty() || journal.target == label)
                journal.target = fs.volumeName;
            if (fs.mounted)
                continue; // another volume may match too
            journal.target = fs.volumeName;
            fs.mounted = true;
            fs.Mark(FsKey::mounted);
            // Mounting clears explicitlyUnmounted, so AutoFullMountVolumes will treat the volume
            // like any other afterwards.
            if (fs.explicitlyUnmounted) {
                fs.explicitlyUnmounted = false;
                fs.Mark(FsKey::explicitlyUnmounted);
            }
            Runtime::MarkDirty();
            return true;
        }
        return false;
    });
}

void SimBackend::SignalIORM(bool signal)
{
    const Runtime::JournalEntry journal{"", J::array({signal})};
    // Journaled and fault-checked only; the state is not touched.
    HostCall("StorageInfoImpl.SignalIORM", {}, &journal, [](State&) {});
}

void SimBackend::RescanHlfs()
{
    const Runtime::JournalEntry journal{"", J::array()};
    HostCall("StorageInfoImpl.RescanHlfs", {}, &journal, [](State& st) {
        // With nothing pending, nothing is marked and the state stays clean.
        if (st.pendingFileSystems.empty() && st.pendingUnresolved.empty())
            return;
        for (auto& fs : st.pendingFileSystems) {
            // Pending records get fresh ids in pending order. With the counter at 12 and two
            // pending records, they get 12 and 13 and the counter ends at 14.
            fs.id = st.nextFileSystemId++;
            st.fileSystems.push_back(std::move(fs));
        }
        for (auto& u : st.pendingUnresolved) {
            u.id = st.nextUnresolvedId++;
            st.unresolvedVolumes.push_back(std::move(u));
        }
        // These emptiness checks must come before the clears below. The moved-from elements are
        // still in place here, so empty() still tells whether anything was moved.
        if (!st.pendingFileSystems.empty())
            st.Mark(TopKey::fileSystems);
        if (!st.pendingUnresolved.empty())
            st.Mark(TopKey::unresolvedVolumes);
        st.pendingFileSystems.clear();
        st.pendingUnresolved.clear();
        Runtime::InvalidateIndexes();
        Runtime::MarkDirty();
    });
}

void SimBackend::AutoFullMountVolumes()
{
    const Runtime::JournalEntry journal{"", J::array()};
    HostCall("StorageInfoImpl.AutoFullMountVolumes", {}, &journal, [](State& st) {
        for (auto& fs : st.fileSystems) {
            // Every unmounted record of any kind is mounted unless it was explicitly unmounted.
            if (fs.mounted || fs.explicitlyUnmounted)
                continue;
            fs.mounted = true;
            fs.Mark(FsKey::mounted);
            Runtime::MarkDirty();
        }
    });
}

void SimBackend::RestorePsaConfig()
{
    const Runtime::JournalEntry journal{"", J::array()};
    // Journaled and fault-checked only; the state is not touched.
    HostCall("StorageInfoImpl.RestorePsaConfig", {}, &journal, [](State&) {});
}

std::unique_ptr<NetworkFileSystem> SimBackend::AddNetworkFileSystem(const std::string& host, const std::string& share,
                                                                    const std::string& volumeName, bool knxnicBound,
                                                                    const std::string& knxnic, std::uint32_t queueDepth,
                                                                    std::int64_t connections)
{
    // The journal records every argument, and the target is the volume name. Faults are matched
    // against both the host and the volume name.
    const Runtime::JournalEntry journal{
        volumeName, J::array({host, share, volumeName, knxnicBound, knxnic, queueDepth, connections})};
    return HostCall("StorageInfoImpl.AddNetworkFileSystem", {host, volumeName}, &journal, [&](State& st) {
        FileSystemRecord& fs = AppendNfs(st, FsKind::Nfs, volumeName, share);
        auto& nfs = fs.MutableNfs();
        nfs.remoteHost = host;
        fs.Mark(FsKey::remoteHost);
        if (knxnicBound) {
            // Only a bound volume gets both knxnic and knxnics, set to the same text; an unbound
            // one keeps the defaults.
            nfs.knxnic = nfs.knxnics = knxnic;
            fs.Mark(FsKey::knxnic);
            fs.Mark(FsKey::knxnics);
        }
        nfs.connections = connections;
        // connectionsParam is marked here, so ResolveDefaults keeps this value instead of deriving
        // its own.
        nfs.connectionsParam = static_cast<std::int32_t>(connections);
        fs.Mark(FsKey::connections);
        fs.Mark(FsKey::connectionsParam);
        // A queue depth of 0 means the default is left in place and the key stays unmarked.
        if (queueDepth != 0) {
            nfs.maxQueueDepth = queueDepth;
            fs.Mark(FsKey::maxQueueDepth);
        }
        // Fills in the unmarked keys. The uuid comes from the volume name, readOnlyState copies
        // readOnly, and securityType becomes 0 for a v3 volume.
        HostSim::Model::ResolveDefaults(fs);
        return Objects::MakeNfs(fs);
    });
}

std::unique_ptr<NetworkFileSystem> SimBackend::AddV41NetworkFileSystem(const std::vector<std::string>& hosts,
                                                                       const std::string& share,
                                                                       const std::string& volumeName,
                                                                       NetworkFileSystem::SecurityType security,
                                                                       bool knxnicBound)
{
    const Runtime::JournalEntry journal{volumeName,
                                        J::array({hosts, share, volumeName, static_cast<int>(security), knxnicBound})};
    // With no hosts, the third fault target is an empty view.
    const std::string_view firstHost = hosts.empty() ? std::string_view() : std::string_view(hosts.front());
    return HostCall(
        "StorageInfoImpl.AddV41NetworkFileSystem", {share, volumeName, firstHost}, &journal, [&](State& st) {
            FileSystemRecord& fs = AppendNfs(st, FsKind::Nfs41, volumeName, share);
            auto& nfs = fs.MutableNfs();
            if (knxnicBound) {
                std::string knxnics;
                // Each bound host is written as "host:nic" and split at the last colon. Text with
                // no colon is kept whole as the host and gets an empty nic.
                for (const auto& text : hosts) {
                    const auto colon = text.rfind(':');
                    nfs.remoteHosts.push_back(text.substr(0, colon));
                    const std::string knxnic = colon == std::string::npos ? std::string() : text.substr(colon + 1);
                    if (nfs.remoteHosts.size() == 1)
                        nfs.knxnic = knxnic;
                    // A comma goes before every entry after the first, so positions are kept. For
                    // example, "a:n1","b:n2" gives knxnic "n1" and knxnics "n1,n2", while
                    // "a","b:n2" gives ",n2".
                    knxnics += (knxnics.empty() && nfs.remoteHosts.size() == 1 ? "" : ",") + knxnic;
                }
                nfs.knxnics = knxnics;
                fs.Mark(FsKey::knxnic);
                fs.Mark(FsKey::knxnics);
            } else {
                // Unbound hosts are copied exactly as given, colons included.
                nfs.remoteHosts = hosts;
            }
            fs.Mark(FsKey::remoteHosts);
            // Marked so that ResolveDefaults does not replace it with the per-kind default.
            nfs.securityType = static_cast<std::int32_t>(security);
            fs.Mark(FsKey::securityType);
            HostSim::Model::ResolveDefaults(fs);
            return Objects::MakeNfs(fs);
        });
}

void SimBackend::RemoveNetworkFileSystem(const std::string& volumeName, int version)
{
    // Version 0 removes a volume of either NFS kind, and its journal carries only the name.
    if (version == 0) {
        RemoveNfs(volumeName, true, true, {volumeName}, Runtime::JournalEntry{volumeName, J::array({volumeName})});
        return;
    }
    // A version that is neither constant sets both flags false, so FindNfs matches nothing and the
    // volume is reported as not found.
    RemoveNfs(volumeName, version == HostCtl::Storage::NFS_VERSION_3, version == HostCtl::Storage::NFS_VERSION_41,
              {volumeName}, Runtime::JournalEntry{volumeName, J::array({volumeName, version})});
}

std::vector<std::unique_ptr<NetworkFileSystem>> SimBackend::GetNetworkFileSystems(bool v41,
                                                                                  HostBackend::NfsFilter filter)
{
    return v41 ? NfsList("StorageInfoImpl.GetV41NetworkFileSystems", FsKind::Nfs41, filter)
               : NfsList("StorageInfoImpl.GetV3NetworkFileSystems", FsKind::Nfs, filter);
}

void SimBackend::PreUnmount(const std::string& call, const std::string& volumeName, bool enter)
{
    // The pointer from c_str stays valid throughout, because call outlives SetPreUnmount.
    SetPreUnmount(call.c_str(), volumeName, enter);
}

// Changes the firewall ruleset of `version` as call `call`; `change` throws when the change
// cannot be made.
template <typename F>
void ChangeRuleset(std::string_view call, const std::string& ipMask, NfsVersion version, F&& change)
{
    // The journal has an empty target and records the mask together with the numeric version.
    const Runtime::JournalEntry journal{"", J::array({ipMask, static_cast<int>(version)})};
    HostCall(call, {ipMask}, &journal, [&](State& st) {
        auto& rules = Ruleset(st, version);
        // The iterator handed to change comes from this same list, so change may erase through it.
        change(rules, std::find(rules.begin(), rules.end(), ipMask));
        // These run only when change returns normally; a refused change leaves nothing marked or
        // dirty.
        st.Mark(TopKey::firewall);
        Runtime::MarkDirty();
    });
}

void SimBackend::AddNasFirewallConfig(const std::string& ipMask, NfsVersion version)
{
    ChangeRuleset("StorageInfoImpl.AddNasFirewallConfig", ipMask, version, [&](auto& rules, auto it) {
        // A duplicate mask is refused. Since Add never stores duplicates, Remove's single erase is
        // enough to take a mask out.
        if (it != rules.end())
            Runtime::Throw("IP/Mask '" + ipMask + "' already exists in ruleset " + RulesetName(version));
        rules.push_back(ipMask);
    });
}

void SimBackend::RemoveNasFirewallConfig(const std::string& ipMask, NfsVersion version)
{
    ChangeRuleset("StorageInfoImpl.RemoveNasFirewallConfig", ipMask, version, [&](auto& rules, auto it) {
        if (it == rules.end())
            Runtime::Throw("IP/Mask '" + ipMask + "' not found in ruleset " + RulesetName(version));
        rules.erase(it);
    });
}

std::vector<std::string> SimBackend::GetNasFirewallConfigs(NfsVersion version)
{
    // This does not go through Ruleset, so reading never creates a list. A list that was never set
    // reads as empty.
    return HostCall("StorageInfoImpl.GetNasFirewallConfigs", {}, nullptr, [&](State& st) {
        if (version != HostCtl::Storage::NFS_VERSION_3 && version != HostCtl::Storage::NFS_VERSION_41)
            Runtime::Throw("Unknown NFS version " + std::to_string(static_cast<int>(version)));
        const auto& rules = version == HostCtl::Storage::NFS_VERSION_3 ? st.nfsClient : st.nfs41Client;
        return rules ? *rules : std::vector<std::string>();
    });
}

} // namespace
