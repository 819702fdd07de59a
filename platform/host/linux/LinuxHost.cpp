/*
 * Implements the host back end for a Linux machine. Storage calls are answered from one look at
 * the mount table, the filesystem kinds and a registry of NFS volumes that this tool added. Each
 * Volume found is wrapped in a LinuxFileSystem or a LinuxNetworkFileSystem that shares it. Storage
 * entry points run their body through Call, which journals them and converts other exceptions to
 * HostCtlException. Registered volumes are mounted under the registry folder's volumes/<name>, and
 * firewall calls go to the packet-filter rule sets. HLFS, knxnic, queue-depth and pre-unmount
 * calls throw through NotAvailable. In a dry run, registry saves and folder removal are recorded
 * instead of made.
 */
#include "LinuxHost.h"

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "FeatureList.h"
#include "LinuxFirewall.h"
#include "LinuxMountOps.h"
#include "LinuxMounts.h"
#include "LinuxRegistry.h"
#include "host/CallRecorder.h"
#include "hostctl/HostCtlException.h"

namespace HostLinux {

namespace {

using HostCtl::Lib::HostCtlException;
using J = nlohmann::ordered_json;
using Journal = HostCalls::JournalEntry;

// Statting a mount is given this long; a server that does not answer makes the volume
// inaccessible rather than the command hang.
constexpr int kStatSeconds = 5;

// Runs one host call as the simulated host runs its calls (journaled with their outcome);
// failures other than HostCtlException, such as the machine's own errors, become one.
template <typename F>
auto Call(std::string_view call, const Journal* journal, F&& body) -> decltype(body())
{
    // The catch blocks sit inside the body handed to HostCalls::Run, so the call is journaled with
    // the converted exception as its outcome.
    return HostCalls::Run(call, journal, [&]() -> decltype(body()) {
        try {
            return body();
        } catch (const HostCtlException&) {
            // A HostCtlException is rethrown as it is, so its message is not wrapped a second
            // time.
            throw;
        } catch (const std::exception& e) {
            throw HostCtlException(e.what());
        }
    });
}

Registry& TheRegistry()
{
    // Made on first use from the default folder and kept for the life of the process. Every later
    // call shares this one Registry.
    static std::unique_ptr<Registry> registry;
    if (!registry)
        registry = std::make_unique<Registry>(Registry::DefaultFolder());
    return *registry;
}

// Changes the registry; a dry run reads it and applies `change` to a copy, so that the same
// checks fail, and records the save instead of making it.
void ChangeRegistry(const std::function<void(std::vector<RegisteredVolume>&)>& change)
{
    Registry& registry = TheRegistry();
    // Outside a dry run the change goes to Registry::Update. Any throw from change propagates
    // through it.
    if (!HostCalls::InDryRun()) {
        registry.Update(change);
        return;
    }
    // Works on a copy so that the checks inside change still throw. Only the resulting volume
    // names are recorded.
    auto volumes = registry.Load();
    change(volumes);
    J names = J::array();
    for (const auto& v : volumes)
        names.push_back(v.name);
    HostCalls::Withheld("Registry.Save", registry.FilePath(), J::array({names}));
}

// The registry folder as the mount table writes it (links resolved), for comparisons.
std::string RealFolder(const std::string& folder)
{
    char buffer[PATH_MAX];
    // If realpath fails, for example because the folder does not exist yet, the folder is returned
    // unresolved.
    return ::realpath(folder.c_str(), buffer) ? std::string(buffer) : folder;
}

// One volume as one look at the machine found it.
struct Volume {
    std::string mountPoint;
    std::string source;
    std::string fsType;
    // Either the mount's fsType, or "NFS" for NFSv3 and "NFS41" for NFS 4.1, whether mounted or
    // taken from the registry.
    std::string type; // as GetType answers
    std::string volumeName;
    std::string uuid;
    MountKind kind = MountKind::Other;
    bool mounted = false;
    bool nfs = false;
    bool v41 = false;
    // Set only for volumes that match a registry entry. Mounting, changing and removal require it.
    std::optional<RegisteredVolume> registered;
    // Parsed from the mount options, so filled only for NFS volumes found in the mount table.
    NfsOptions options;
    // Taken from the mount source, or from the registry's first host and share for volumes built
    // from the registry.
    NfsSource remote;
    std::optional<Capacity> capacity;
    std::string capacityError; // why capacity is missing
    // Read by SetPE to undo a registration whose add fails before the first mount.
    bool freshlyAdded = false; // registered by this process and not mounted since
};
using VolumePtr = std::shared_ptr<Volume>;

std::string LastComponent(const std::string& target)
{
    // For example, "/" stays "/", "/mnt/data" gives "data", and a target without '/' is returned
    // whole.
    if (target == "/")
        return "/";
    const auto slash = target.rfind('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

void Measure(Volume& v)
{
    try {
        // An empty result means the stat did not finish within kStatSeconds. That outcome and any
        // exception both set capacityError, which stops Capacity() from measuring again.
        v.capacity = StatWithin(v.mountPoint, kStatSeconds);
        if (!v.capacity)
            v.capacityError =
                "'" + v.mountPoint + "' did not answer within " + std::to_string(kStatSeconds) + " seconds";
    } catch (const std::exception& e) {
        v.capacityError = "Cannot read the size of '" + v.mountPoint + "': " + e.what();
    }
}

struct Scan {
    std::vector<VolumePtr> mounted;        // block and NFS mounts, in mount table order
    std::vector<VolumePtr> registeredOnly; // registered volumes the mounted list does not show
};

VolumePtr FromRegistry(const RegisteredVolume& reg, const Registry& registry)
{
    // Builds a volume that is not mounted. The mount point is the registry's path for the name,
    // and uuid and source stay empty.
    auto v = std::make_shared<Volume>();
    v->registered = reg;
    v->nfs = true;
    v->v41 = reg.v41;
    v->kind = reg.v41 ? MountKind::Nfs4 : MountKind::Nfs3;
    v->type = reg.v41 ? "NFS41" : "NFS";
    v->volumeName = reg.name;
    v->mountPoint = registry.MountPoint(reg.name);
    // Only the first host is kept as the remote host. GetRemoteHosts reads the full list from the
    // registry entry.
    v->remote.host = reg.hosts.empty() ? std::string() : reg.hosts.front();
    v->remote.share = reg.share;
    return v;
}

Scan Look()
{
    Registry& registry = TheRegistry();
    const auto registered = registry.Load();
    // Resolved links make the prefix match mount-table targets. For example, with prefix
    // "/real/reg/volumes/", the target "/real/reg/volumes/data" maps to the name "data".
    const std::string realVolumes = RealFolder(registry.Folder()) + "/volumes/";
    const auto kinds = ReadFilesystemKinds();
    const auto table = ReadMountTable();

    // Returns a pointer into registered, which stays valid only while registered lives in this
    // function.
    auto registeredAt = [&](const std::string& target) -> const RegisteredVolume* {
        if (target.rfind(realVolumes, 0) != 0)
            return nullptr;
        const std::string name = target.substr(realVolumes.size());
        for (const auto& reg : registered)
            if (reg.name == name)
                return &reg;
        return nullptr;
    };

    Scan scan;
    std::vector<std::string> seenRegistered;
    for (const auto& entry : table) {
        // Mounts other than block or NFS are skipped, unless they sit where a registered volume
        // belongs.
        const MountKind kind = Classify(entry, kinds);
        const RegisteredVolume* reg = registeredAt(entry.target);
        if (kind == MountKind::Other) {
            if (reg) {
                // Something else is mounted where a registered volume belongs: it is that
                // volume's mount as far as unmounting goes.
                auto v = FromRegistry(*reg, registry);
                v->mountPoint = entry.target;
                v->mounted = true;
                scan.registeredOnly.push_back(v);
                seenRegistered.push_back(reg->name);
            }
            continue;
        }
        auto v = std::make_shared<Volume>();
        v->mountPoint = entry.target;
        v->source = entry.source;
        v->fsType = entry.fsType;
        v->kind = kind;
        v->mounted = true;
        v->type = entry.fsType;
        // Every block and NFS mount is statted here, so each Look can take up to kStatSeconds per
        // unresponsive mount.
        Measure(*v);
        if (kind == MountKind::Nfs3 || kind == MountKind::Nfs4) {
            v->nfs = true;
            v->options = ReadNfsOptions(entry.options);
            v->remote = SplitNfsSource(entry.source);
            // NFSv3 is typed "NFS". NFSv4 is typed "NFS41" only when its options say version
            // "4.1", so other v4 mounts keep their fsType and v41 false.
            if (kind == MountKind::Nfs3)
                v->type = "NFS";
            else if (v->options.version == "4.1") {
                v->type = "NFS41";
                v->v41 = true;
            }
        }
        Identity identity;
        if (kind == MountKind::Block)
            identity = ProbeDevice(entry.source);
        // The uuid is the block device's probed uuid if there is one, otherwise the filesystem id
        // from the stat, otherwise empty when capacity could not be read.
        v->uuid = !identity.uuid.empty() ? identity.uuid : v->capacity ? FsidText(v->capacity->fsid) : std::string();
        if (reg) {
            v->registered = *reg;
            v->volumeName = reg->name;
            // For a registered volume the registry's version overrides what the mount options
            // said.
            v->v41 = reg->v41;
            seenRegistered.push_back(reg->name);
        } else {
            // An unregistered volume is named by its device label, or else by the last component
            // of its mount point.
            v->volumeName = !identity.label.empty() ? identity.label : LastComponent(entry.target);
        }
        scan.mounted.push_back(std::move(v));
    }
    // Registered volumes that no mount-table entry claimed are added unmounted, after all
    // mount-table volumes.
    for (const auto& reg : registered)
        if (std::find(seenRegistered.begin(), seenRegistered.end(), reg.name) == seenRegistered.end())
            scan.registeredOnly.push_back(FromRegistry(reg, registry));
    return scan;
}

std::vector<VolumePtr> Everything(const Scan& scan)
{
    // Mounted volumes come first, so first-match lookups prefer a mount-table volume over a
    // registry-only one.
    std::vector<VolumePtr> all = scan.mounted;
    all.insert(all.end(), scan.registeredOnly.begin(), scan.registeredOnly.end());
    return all;
}

std::string NotAddedHere(const Volume& v)
{
    return "Volume '" + v.volumeName +
           "' was not added with autocli; on a Linux host only the NFS volumes added "
           "with autocli are mounted, changed or unmounted through it";
}

// The security flavours by the names mount options give them.
constexpr std::pair<NetworkFileSystem::SecurityType, const char*> kSecurityOptions[] = {
    {NetworkFileSystem::SEC_SYS, "sys"},
    {NetworkFileSystem::SEC_KRB5, "krb5"},
    {NetworkFileSystem::SEC_KRB5I, "krb5i"},
    {NetworkFileSystem::SEC_KRB5P, "krb5p"},
};

const char* SecurityOption(int security)
{
    // Returns nullptr for any security value not in the table, such as SEC_NONE. The caller then
    // adds no sec= option.
    for (const auto& [type, option] : kSecurityOptions)
        if (type == security)
            return option;
    return nullptr;
}

} // namespace

NetworkFileSystem::SecurityType SecurityFromOption(const std::string& sec)
{
    // The first flavour of a list is the one in use.
    const std::string first = sec.substr(0, sec.find(':'));
    for (const auto& [type, option] : kSecurityOptions)
        if (first == option)
            return type;
    return NetworkFileSystem::SEC_NONE;
}

namespace {

void UpdateRegistered(const std::string& name, const std::function<void(RegisteredVolume&)>& change)
{
    ChangeRegistry([&](std::vector<RegisteredVolume>& volumes) {
        for (auto& v : volumes)
            if (v.name == name) {
                change(v);
                return;
            }
        // This throws inside the registry change, so nothing is saved when the name is missing.
        throw std::runtime_error("NFS volume '" + name + "' not found");
    });
}

// Mounts a registered NFS volume on DIR/volumes/<name>.
void MountRegistered(Volume& v)
{
    // Precondition: v.registered is set. Every caller checks this or takes the volume from the
    // registry.
    const RegisteredVolume& reg = *v.registered;
    if (reg.hosts.empty())
        throw std::runtime_error("NFS volume '" + reg.name + "' has no server");
    const std::string host = reg.hosts.front();
    const std::string where = host + ":" + reg.share;
    std::string address;
    try {
        // The name is resolved before mounting so that a resolution failure names the server and
        // share in its message.
        address = ResolveHost(host);
    } catch (const std::exception& e) {
        throw std::runtime_error("Unable to connect to NFS server " + where + ": " + e.what());
    }
    // For example, a 4.1 volume with 4 connections and krb5 gives
    // "vers=4.1,addr=<resolved>,nconnect=4,sec=krb5". nconnect is left out for one connection or
    // fewer.
    std::string data = std::string("vers=") + (reg.v41 ? "4.1" : "3") + ",addr=" + address;
    if (reg.connections > 1)
        data += ",nconnect=" + std::to_string(reg.connections);
    if (const char* sec = SecurityOption(reg.security))
        data += std::string(",sec=") + sec;
    // A host containing ':' is a literal IPv6 address and is bracketed so the share separator
    // stays unambiguous.
    const std::string source = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + reg.share;
    // The mount point descriptor is closed on both the success and the failure path below.
    const int fd = OpenMountPoint(TheRegistry().Folder(), reg.name);
    try {
        MountNfsOnto(fd, source, reg.v41, reg.readOnly ? MS_RDONLY : 0, data, where);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    v.mounted = true;
    // A successful mount clears the explicit-unmount mark, so AutoFullMountVolumes mounts the
    // volume again later.
    if (reg.explicitlyUnmounted)
        UpdateRegistered(reg.name, [](RegisteredVolume& r) { r.explicitlyUnmounted = false; });
}

// ---- objects -------------------------------------------------------------------------------

class LinuxFileSystem : public virtual FileSystem {
public:
    // Shares the Volume with the other objects made from the same look. State changes made through
    // one object are visible to the others.
    explicit LinuxFileSystem(VolumePtr volume) : v_(std::move(volume)) {}

protected:
    template <typename F>
    auto On(std::string_view call, const J* args, F&& body)
    {
        // A journal entry is built only when args are given. The read-only getters pass nullptr.
        const Journal entry{v_->volumeName, args ? *args : J()};
        return Call(call, args ? &entry : nullptr, std::forward<F>(body));
    }
    const HostLinux::Capacity& Capacity()
    {
        // An unmounted volume reports zero size and zero available space instead of failing.
        if (!v_->mounted)
            return kNothing;
        // Measures only if the look skipped the volume or never tried. A stored error is rethrown
        // on every later call without a new stat.
        if (!v_->capacity && v_->capacityError.empty())
            Measure(*v_);
        if (!v_->capacity)
            throw std::runtime_error(v_->capacityError);
        return *v_->capacity;
    }
    Volume& volume() { return *v_; }

public:
    void Mount(MountOperationOption option) override
    {
        const J args = J::array({static_cast<int>(option)});
        On("FileSystem.Mount", &args, [&] {
            // NotAvailable always throws, so an unregistered volume never reaches MountRegistered.
            if (!v_->registered)
                NotAvailable("FileSystem.Mount");
            MountRegistered(*v_);
        });
    }
    int Unmount(MountOperationOption option) override
    {
        const J args = J::array({static_cast<int>(option)});
        return On("FileSystem.Unmount", &args, [&] {
            if (!v_->registered)
                throw std::runtime_error(NotAddedHere(*v_));
            // A result of 1 is passed back with the mounted flag and the registry unchanged.
            // RemoveNetworkFileSystem reports the same result as busy.
            if (UnmountRegistered(TheRegistry().Folder(), v_->volumeName) == 1)
                return 1;
            v_->mounted = false;
            // A persistent unmount marks the volume so automatic mounting skips it. Any other
            // option clears the mark. The registry is written only when the mark actually changes.
            const bool persistent = option == MOUNT_PERSISTENT;
            if (v_->registered->explicitlyUnmounted != persistent)
                UpdateRegistered(v_->volumeName, [&](RegisteredVolume& r) { r.explicitlyUnmounted = persistent; });
            return 0;
        });
    }
    bool IsMounted() override { return v_->mounted; }
    std::uint64_t GetCapacity() override
    {
        return On("FileSystem.GetCapacity", nullptr, [&] { return Capacity().size; });
    }
    std::uint64_t GetUsedSpace() override
    {
        // Reserved blocks count as used: what is free is what the machine lets us write.
        return On("FileSystem.GetUsedSpace", nullptr, [&] { return Capacity().size - Capacity().available; });
    }
    std::string GetType() override { return v_->type; }
    std::string GetMountPoint() override { return v_->mountPoint; }
    std::string GetVolumeName() override { return v_->volumeName; }
    std::string GetUuid() override { return v_->uuid; }
    std::string GetName() override { return v_->volumeName; }
    void PrepareUnmount() override
    {
        const J args = J::array();
        On("FileSystem.PrepareUnmount", &args, [] {});
    }
    // No QAXI state is kept for Linux volumes, so the answer is always unknown.
    HostCtl::Storage::QAXIState GetQAXIState() override { return HostCtl::Storage::QAXI_UNKNOWN; }

private:
    // The zero value returned for unmounted volumes.
    static inline const HostLinux::Capacity kNothing{};
    VolumePtr v_;
};

class LinuxPlainFileSystem final : public LinuxFileSystem {
public:
    using LinuxFileSystem::LinuxFileSystem;
};

class LinuxNetworkFileSystem final : public NetworkFileSystem, public LinuxFileSystem {
public:
    // The object always reports as NFS. MakeObject chooses this class by the volume's nfs flag.
    explicit LinuxNetworkFileSystem(VolumePtr volume) : LinuxFileSystem(std::move(volume)) {}

    using LinuxFileSystem::Mount;
    void Mount(unsigned flags) override
    {
        const J args = J::array({flags});
        // The flags only appear in the journal. Mounting uses the options stored in the registry.
        On("NetworkFileSystem.Mount", &args, [&] {
            if (!volume().registered)
                throw std::runtime_error(NotAddedHere(volume()));
            MountRegistered(volume());
        });
    }
    bool IsAccessible() override
    {
        return On("NetworkFileSystem.IsAccessible", nullptr, [&] {
            if (!volume().mounted)
                return false;
            try {
                // Stats again on every call instead of using the stored capacity, so the answer
                // reflects the server now. A timeout or an error counts as inaccessible.
                return StatWithin(volume().mountPoint, kStatSeconds).has_value();
            } catch (const std::exception&) {
                return false;
            }
        });
    }
    std::string GetRemoteHost() override { return volume().remote.host; }
    std::vector<std::string> GetRemoteHosts() override
    {
        // A registered volume reports all its configured servers. Otherwise the single host from
        // the mount source is reported.
        if (volume().registered && !volume().registered->hosts.empty())
            return volume().registered->hosts;
        return {volume().remote.host};
    }
    std::string GetRemoteShare() override { return volume().remote.share; }
    bool IsReadOnly() override { return ReadOnly(); }
    bool GetReadOnlyState() override { return ReadOnly(); }
    void SetReadOnly(bool readOnly) override
    {
        const J args = J::array({readOnly});
        On("NetworkFileSystem.SetReadOnly", &args, [&] {
            if (ReadOnly() == readOnly)
                return;
            // Read-only is a registry setting used at mount time, so it can change only while the
            // volume is registered and unmounted.
            if (!volume().registered || volume().mounted)
                throw std::runtime_error(volume().registered ? "Volume '" + volume().volumeName +
                                                                   "' is mounted: unmount it to change read-only"
                                                             : NotAddedHere(volume()));
            UpdateRegistered(volume().volumeName, [&](RegisteredVolume& r) { r.readOnly = readOnly; });
            // Updates the shared snapshot too, so later reads through this object agree with the
            // saved registry.
            volume().registered->readOnly = readOnly;
        });
    }
    bool IsPE() override { return false; }
    void SetPE(bool isPE) override
    {
        const J args = J::array({isPE});
        On("NetworkFileSystem.SetPE", &args, [&] {
            // Turning the flag off is a no-op. Turning it on always ends in NotAvailable.
            if (!isPE)
                return;
            // The add that made this volume fails here, before any mount: its definition must
            // not stay behind as if the add had worked.
            if (volume().freshlyAdded && !volume().mounted)
                ChangeRegistry([&](std::vector<RegisteredVolume>& volumes) {
                    volumes.erase(
                        std::remove_if(volumes.begin(), volumes.end(),
                                       [&](const RegisteredVolume& r) { return r.name == volume().volumeName; }),
                        volumes.end());
                });
            NotAvailable("NetworkFileSystem.SetPE");
        });
    }
    std::string GetKnxnic() override { return {}; }
    std::string GetKnxnics() override { return {}; }
    void SetKnxnics(const std::string& knxnics) override
    {
        const J args = J::array({knxnics});
        On("NetworkFileSystem.SetKnxnics", &args, [] { NotAvailable("NetworkFileSystem.SetKnxnics"); });
    }
    std::int64_t GetConnections() override
    {
        // A mounted NFS volume reports the nconnect value in effect. Otherwise the registry value
        // is used, or 1 when the volume is unknown.
        if (MountedNfs())
            return volume().options.connections;
        return volume().registered ? volume().registered->connections : 1;
    }
    std::int32_t GetConnectionsParam() override
    {
        // Prefers the configured value, so after SetConnectionsParam it can differ from
        // GetConnections until the next mount.
        return static_cast<std::int32_t>(volume().registered ? volume().registered->connections : GetConnections());
    }
    void SetConnectionsParam(std::int32_t connections) override
    {
        const J args = J::array({connections});
        On("NetworkFileSystem.SetConnectionsParam", &args, [&] {
            if (!volume().registered)
                throw std::runtime_error(NotAddedHere(volume()));
            // Takes effect at the next mount, as nconnect is fixed for a mount's life.
            UpdateRegistered(volume().volumeName, [&](RegisteredVolume& r) { r.connections = connections; });
            volume().registered->connections = connections;
        });
    }
    std::uint32_t GetMaxReadTransferSize() override { return volume().options.rsize; }
    std::uint32_t GetMaxWriteTransferSize() override { return volume().options.wsize; }
    // The largest 32-bit value. Queue depth cannot be set here.
    std::uint32_t GetMaxQueueDepth() override { return 4294967295u; }
    void SetMaxQueueDepth(std::uint32_t depth, bool apply) override
    {
        const J args = J::array({depth, apply});
        On("NetworkFileSystem.SetMaxQueueDepth", &args, [] { NotAvailable("NetworkFileSystem.SetMaxQueueDepth"); });
    }
    SecurityType GetSecurityType() override
    {
        if (MountedNfs())
            return SecurityFromOption(volume().options.security);
        // An unmounted volume reports the registered flavour as stored. An unregistered volume
        // reports SEC_NONE.
        return volume().registered ? static_cast<SecurityType>(volume().registered->security) : SEC_NONE;
    }

private:
    // Mounted as NFS, so the mount's own options tell the truth.
    bool MountedNfs() { return volume().mounted && !volume().source.empty(); }
    // Prefers the live mount's option. An unmounted volume falls back to the registry, and an
    // unknown volume reports false.
    bool ReadOnly()
    {
        if (MountedNfs())
            return volume().options.readOnly;
        return volume().registered && volume().registered->readOnly;
    }
};

std::unique_ptr<FileSystem> MakeObject(const VolumePtr& v)
{
    // The nfs flag covers NFS mounts and every registry-built volume, including one where another
    // filesystem is mounted at its place.
    if (v->nfs)
        return std::make_unique<LinuxNetworkFileSystem>(v);
    return std::make_unique<LinuxPlainFileSystem>(v);
}

// ---- host-wide objects ---------------------------------------------------------------------

class LinuxStorageInfo final : public HostCtl::Storage::StorageInfo {
public:
    // The HLFS lookups find nothing: an empty list, or nullptr.
    std::vector<std::unique_ptr<HlFileSystem>> GetHlfsFileSystems(const std::string&) override { return {}; }
    std::unique_ptr<HlFileSystem> GetHlfsFileSystemByUuid(const std::string&) override { return nullptr; }
    std::unique_ptr<HlFileSystem> GetHlfsFileSystemByLabel(const std::string&) override { return nullptr; }
    std::unique_ptr<HostCtl::Storage::PointerBlockCache> GetPointerBlockCache() override
    {
        NotAvailable("StorageInfo.GetPointerBlockCache");
    }
};

// The HLFS heaps and their pointer block cache have no counterpart on Linux.
class LinuxMemoryInfo final : public HostCtl::MemoryInfo {
public:
    std::vector<std::unique_ptr<HostCtl::HeapRecord>> GetHeapStats() override
    {
        NotAvailable("MemoryInfo.GetHeapStats");
    }
};

class LinuxHardwareInfo final : public HostCtl::HardwareInfo {
public:
    std::unique_ptr<HostCtl::MemoryInfo> GetMemoryInfo() override { return std::make_unique<LinuxMemoryInfo>(); }
};

class OnlineUpgradeOption final : public HostCtl::AdvancedIntegerOption {
public:
    std::string GetName() override { return "EnableOnlineATSUpgrade"; }
    std::int64_t GetValue() override { return 0; }
};

// Of the host's advanced options only HLFS3/EnableOnlineATSUpgrade has an answer here: off,
// as there is no HLFS volume to upgrade.
class LinuxOptionGroup final : public HostCtl::AdvancedOptionGroup {
public:
    std::unique_ptr<HostCtl::AdvancedOption> GetOption(const std::string& name) override
    {
        // The group passes only the bare option name, so the error message adds the group prefix.
        if (name == "EnableOnlineATSUpgrade")
            return std::make_unique<OnlineUpgradeOption>();
        throw HostCtlException("Advanced option 'HLFS3/" + name + "' not found");
    }
};

class LinuxAdvancedOptions final : public HostCtl::AdvancedOptions {
public:
    std::unique_ptr<HostCtl::AdvancedOptionGroup> GetOptionGroup(const std::string& name) override
    {
        if (name == "HLFS3")
            return std::make_unique<LinuxOptionGroup>();
        throw HostCtlException("Advanced option group '" + name + "' not found");
    }
};

class LinuxHostObject final : public HostCtl::Host {
public:
    std::unique_ptr<HostCtl::Storage::StorageInfo> GetStorageInfo() override
    {
        return std::make_unique<LinuxStorageInfo>();
    }
    std::unique_ptr<HostCtl::HardwareInfo> GetHardwareInfo() override { return std::make_unique<LinuxHardwareInfo>(); }
    std::unique_ptr<HostCtl::AdvancedOptions> GetAdvancedOptions() override
    {
        return std::make_unique<LinuxAdvancedOptions>();
    }
};

HostLinux::Ruleset RulesetOf(NfsVersion version)
{
    // Version 3 maps to nfsClient and version 4.1 to nfs41Client. Any other value throws before
    // the packet filter is touched.
    if (version == HostCtl::Storage::NFS_VERSION_3)
        return HostLinux::Ruleset::NfsClient;
    if (version == HostCtl::Storage::NFS_VERSION_41)
        return HostLinux::Ruleset::Nfs41Client;
    throw HostCtlException("Unknown NFS version " + std::to_string(static_cast<int>(version)));
}

void SetFeatures(bool on)
{
    // When on, index 103 is set to 1 and the others to 0. When off, all four are set to 0. Null
    // entries are skipped.
    const int indexes[4] = {102, 103, 104, 270};
    for (int index : indexes)
        if (FeatureList[index])
            *FeatureList[index] = on && index == 103 ? 1 : 0;
}

} // namespace

void LinuxBackend::OpenSession(const HostBackend::SessionOptions&) { SetFeatures(true); }

void LinuxBackend::CloseSession() { SetFeatures(false); }

std::string LinuxBackend::DumpState() { NotAvailable("Dumping the host state"); }

// Locks the registry only if it is already there, and always returns false.
bool LinuxBackend::LockForChange()
{
    TheRegistry().LockIfThere();
    return false;
}

// Always throws. Callers that return a value, such as DumpState, need no return statement after
// it.
void NotAvailable(const std::string& call) { throw HostCtlException(call + " is not available on a Linux host"); }

std::vector<std::unique_ptr<FileSystem>> LinuxBackend::GetFileSystems()
{
    return Call("StorageInfoImpl.GetFileSystems", nullptr, [] {
        std::vector<std::unique_ptr<FileSystem>> result;
        // Only mount-table volumes are listed. Registered but unmounted volumes are left out.
        for (const auto& v : Look().mounted)
            result.push_back(MakeObject(v));
        return result;
    });
}

std::unique_ptr<FileSystem> LinuxBackend::GetFileSystemByUuid(const std::string& call, const std::string& uuid)
{
    return Call(call, nullptr, [&]() -> std::unique_ptr<FileSystem> {
        for (const auto& v : Everything(Look()))
            if (!v->uuid.empty() && v->uuid == uuid)
                return MakeObject(v);
        return nullptr;
    });
}

std::unique_ptr<FileSystem> LinuxBackend::GetFileSystemByLabel(const std::string& label)
{
    return Call("StorageInfoImpl.GetFileSystemByLabel", nullptr, [&]() -> std::unique_ptr<FileSystem> {
        // A name this tool registered comes first: it is the one the user gave.
        const Scan scan = Look();
        const auto all = Everything(scan);
        // Two passes over the same look: registered names win over labels or mount-point names
        // that happen to be equal.
        for (const auto& v : all)
            if (v->registered && v->volumeName == label)
                return MakeObject(v);
        for (const auto& v : all)
            if (v->volumeName == label)
                return MakeObject(v);
        return nullptr;
    });
}

std::unique_ptr<FileSystem> LinuxBackend::GetFileSystemByPath(const std::string& path)
{
    return Call("StorageInfoImpl.GetFileSystemByPath", nullptr, [&]() -> std::unique_ptr<FileSystem> {
        for (const auto& v : Everything(Look()))
            if (v->mounted && v->mountPoint == path)
                return MakeObject(v);
        return nullptr;
    });
}

bool LinuxBackend::TryMount(FileSystem::MountOperationOption option, const std::string& uuid, const std::string& label)
{
    const Journal journal{label, J::array({static_cast<int>(option), uuid, label})};
    // Journaled, but always reports that nothing was mounted.
    return Call("StorageInfoImpl.TryMount", &journal, [] { return false; });
}

void LinuxBackend::SignalIORM(bool signal)
{
    const Journal journal{"", J::array({signal})};
    // Recorded only. The call has no effect on this host.
    Call("StorageInfoImpl.SignalIORM", &journal, [] {});
}

void LinuxBackend::RescanHlfs()
{
    const Journal journal{"", J::array()};
    Call("StorageInfoImpl.RescanHlfs", &journal, [] {});
}

void LinuxBackend::AutoFullMountVolumes()
{
    const Journal journal{"", J::array()};
    Call("StorageInfoImpl.AutoFullMountVolumes", &journal, [] {
        std::string firstFailure;
        // Walks only volumes not in the mount table. It skips those with something already mounted
        // at their place and those unmounted persistently.
        for (const auto& v : Look().registeredOnly) {
            if (v->mounted || v->registered->explicitlyUnmounted)
                continue;
            // A failure does not stop the remaining mounts. Only the first message is reported,
            // after all have been tried.
            try {
                MountRegistered(*v);
            } catch (const std::exception& e) {
                if (firstFailure.empty())
                    firstFailure = e.what();
            }
        }
        if (!firstFailure.empty())
            throw std::runtime_error(firstFailure);
    });
}

void LinuxBackend::RestorePsaConfig()
{
    const Journal journal{"", J::array()};
    Call("StorageInfoImpl.RestorePsaConfig", &journal, [] { NotAvailable("StorageInfoImpl.RestorePsaConfig"); });
}

namespace {

std::unique_ptr<NetworkFileSystem> Register(RegisteredVolume reg)
{
    // The name becomes a folder under volumes/, so names with '/', "." or ".." are refused before
    // anything is saved.
    if (!IsUsableVolumeName(reg.name))
        throw std::runtime_error(
            "Volume name '" + reg.name +
            "' cannot be used on a Linux host: it must be a folder name (no '/', not '.' or '..')");
    if (reg.hosts.empty() || reg.hosts.front().empty())
        throw std::runtime_error("NFS volume '" + reg.name + "' needs a server");
    // The name must also differ from every mounted volume's name, including labels and mount-point
    // names of volumes not added here.
    for (const auto& v : Look().mounted)
        if (v->volumeName == reg.name)
            throw std::runtime_error("A volume named '" + reg.name + "' already exists");
    ChangeRegistry([&](std::vector<RegisteredVolume>& volumes) {
        // The duplicate check is repeated inside the change, against the registry as loaded for
        // saving rather than the earlier look.
        for (const auto& v : volumes)
            if (v.name == reg.name)
                throw std::runtime_error("A volume named '" + reg.name + "' already exists");
        volumes.push_back(reg);
    });
    auto v = FromRegistry(reg, TheRegistry());
    // Marks the new volume so that a SetPE(true) right after the add removes it again.
    v->freshlyAdded = true;
    return std::make_unique<LinuxNetworkFileSystem>(v);
}

} // namespace

std::unique_ptr<NetworkFileSystem> LinuxBackend::AddNetworkFileSystem(const std::string& host, const std::string& share,
                                                                      const std::string& volumeName, bool knxnicBound,
                                                                      const std::string& knxnic,
                                                                      std::uint32_t queueDepth,
                                                                      std::int64_t connections)
{
    const Journal journal{volumeName,
                          J::array({host, share, volumeName, knxnicBound, knxnic, queueDepth, connections})};
    return Call("StorageInfoImpl.AddNetworkFileSystem", &journal, [&] {
        // These settings throw before anything is registered, so a refused add leaves the registry
        // as it was.
        if (knxnicBound)
            NotAvailable("Binding an NFS volume to a knxnic");
        if (queueDepth != 0)
            NotAvailable("NetworkFileSystem.SetMaxQueueDepth");
        RegisteredVolume reg;
        reg.name = volumeName;
        reg.hosts = {host};
        reg.share = share;
        // A connection count of 0 or less is stored as 1.
        reg.connections = connections < 1 ? 1 : connections;
        return Register(std::move(reg));
    });
}

std::unique_ptr<NetworkFileSystem> LinuxBackend::AddV41NetworkFileSystem(const std::vector<std::string>& hosts,
                                                                         const std::string& share,
                                                                         const std::string& volumeName,
                                                                         NetworkFileSystem::SecurityType security,
                                                                         bool knxnicBound)
{
    const Journal journal{volumeName, J::array({hosts, share, volumeName, static_cast<int>(security), knxnicBound})};
    return Call("StorageInfoImpl.AddV41NetworkFileSystem", &journal, [&] {
        if (knxnicBound)
            NotAvailable("Binding an NFS volume to a knxnic");
        RegisteredVolume reg;
        reg.name = volumeName;
        reg.v41 = true;
        // The full server list is stored. Register requires its first entry to be non-empty, and
        // only that first server is mounted.
        reg.hosts = hosts;
        reg.share = share;
        reg.security = static_cast<int>(security);
        return Register(std::move(reg));
    });
}

void LinuxBackend::RemoveNetworkFileSystem(const std::string& volumeName, int version)
{
    // A version of 0 means any version and is journaled without a version.
    const Journal journal{volumeName, version == 0 ? J::array({volumeName}) : J::array({volumeName, version})};
    Call("StorageInfoImpl.RemoveNetworkFileSystem", &journal, [&] {
        VolumePtr found;
        for (const auto& v : Everything(Look()))
            if (v->registered && v->volumeName == volumeName &&
                (version == 0 || (version == HostCtl::Storage::NFS_VERSION_41) == v->registered->v41))
                found = v;
        if (!found)
            throw std::runtime_error("NFS volume '" + volumeName + "' not found");
        // A busy unmount stops removal before the registry changes, so the volume stays defined
        // and mounted.
        if (found->mounted && UnmountRegistered(TheRegistry().Folder(), volumeName) == 1)
            throw std::runtime_error("Volume '" + volumeName + "' is busy");
        ChangeRegistry([&](std::vector<RegisteredVolume>& volumes) {
            volumes.erase(std::remove_if(volumes.begin(), volumes.end(),
                                         [&](const RegisteredVolume& r) { return r.name == volumeName; }),
                          volumes.end());
        });
        // The empty mount point goes with the volume; anything else there stays.
        if (!HostCalls::Withheld("Machine.RemoveFolder", TheRegistry().MountPoint(volumeName), J::array()))
            ::rmdir(TheRegistry().MountPoint(volumeName).c_str());
    });
}

std::vector<std::unique_ptr<NetworkFileSystem>> LinuxBackend::GetNetworkFileSystems(bool v41,
                                                                                    HostBackend::NfsFilter filter)
{
    return Call(v41 ? "StorageInfoImpl.GetV41NetworkFileSystems" : "StorageInfoImpl.GetV3NetworkFileSystems", nullptr,
                [&] {
                    std::vector<std::unique_ptr<NetworkFileSystem>> result;
                    for (const auto& v : Everything(Look())) {
                        // Registered volumes go by their registered version. Other volumes go by
                        // type "NFS41" for 4.1 and by kind Nfs3 for v3, so NFSv4 mounts of other
                        // minor versions appear in neither list.
                        const bool wanted = v->registered ? v->registered->v41 == v41
                                                          : (v41 ? v->type == "NFS41" : v->kind == MountKind::Nfs3);
                        if (!wanted)
                            continue;
                        auto object = std::make_unique<LinuxNetworkFileSystem>(v);
                        // An empty filter keeps every volume.
                        if (!filter || filter(*object))
                            result.push_back(std::move(object));
                    }
                    return result;
                });
}

void LinuxBackend::PreUnmount(const std::string& call, const std::string& volumeName, bool)
{
    const Journal journal{volumeName, J::array({volumeName})};
    // Journaled under the caller's call name, and always refused, whether entering or exiting.
    Call(call, &journal, [&] { NotAvailable(call); });
}

void LinuxBackend::AddNasFirewallConfig(const std::string& ipMask, NfsVersion version)
{
    const Journal journal{"", J::array({ipMask, static_cast<int>(version)})};
    // The rule-set errors, such as a duplicate or a malformed address, arrive as
    // std::runtime_error and reach the caller as HostCtlException.
    Call("StorageInfoImpl.AddNasFirewallConfig", &journal, [&] { AddToRuleset(RulesetOf(version), ipMask); });
}

void LinuxBackend::RemoveNasFirewallConfig(const std::string& ipMask, NfsVersion version)
{
    const Journal journal{"", J::array({ipMask, static_cast<int>(version)})};
    Call("StorageInfoImpl.RemoveNasFirewallConfig", &journal, [&] { RemoveFromRuleset(RulesetOf(version), ipMask); });
}

std::vector<std::string> LinuxBackend::GetNasFirewallConfigs(NfsVersion version)
{
    // Unjournaled. The list reads the packet filter even during a dry run.
    return Call("StorageInfoImpl.GetNasFirewallConfigs", nullptr, [&] { return ListRuleset(RulesetOf(version)); });
}

std::shared_ptr<KnxCtl::Storage::HostObjectHandle> LinuxBackend::OpenHlfs(const std::string& path)
{
    const Journal journal{"", J::array({path})};
    // The body always throws, so the call is journaled as failed and the exception leaves this
    // function.
    Call("HlFileSystemImpl.new", &journal,
         [&] { throw HostCtlException("Cannot open HLFS volume at '" + path + "'"); });
    return nullptr;
}

HostCtl::Host* LinuxBackend::GetHost()
{
    // One host object for the process. The pointer returned stays valid until exit.
    static LinuxHostObject host;
    return &host;
}

} // namespace HostLinux

// The unmangled, exported entry point of the back end. Every call returns the same LinuxBackend
// instance.
extern "C" __attribute__((visibility("default"))) HostBackend::Backend* AutocliBackend_Get()
{
    static HostLinux::LinuxBackend backend;
    return &backend;
}
