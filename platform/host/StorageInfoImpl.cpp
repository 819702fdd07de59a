// The storage-control classes the plug-in uses: each operation is the back end's in use.

#include "hostctl/StorageInfoImpl.h"
#include "Backend.h"
#include "hostctl/Host.h"
#include "sim/HostObjects.h"

namespace HostCtl {

// Asks whichever back end is current at call time. The returned pointer belongs to that back end.
Host* HostFactory::GetHost() { return HostBackend::Current().GetHost(); }

} // namespace HostCtl

namespace KnxCtl::Storage {

namespace {
// Every member resolves the back end on each call instead of storing it, so calls always reach
// whichever back end is current then.
HostBackend::Backend& Host() { return HostBackend::Current(); }
} // namespace

// The string names the construction for the back end. The destructor does nothing further.
StorageInfoImpl::StorageInfoImpl() { Host().NewStorageInfo("StorageInfoImpl.new"); }
StorageInfoImpl::~StorageInfoImpl() = default;

bool StorageInfoImpl::IsPE(NetworkFileSystem& fs) { return fs.IsPE(); }
bool StorageInfoImpl::IsNotPE(NetworkFileSystem& fs) { return !fs.IsPE(); }
// The dynamic_cast yields null for a file system that is not the simulated host's object. Such a
// file system counts as not hidden.
bool StorageInfoImpl::IsNotHidden(NetworkFileSystem& fs)
{
    // Only the simulated host hides volumes.
    auto* object = dynamic_cast<HostSim::Objects::NetworkFileSystemObject*>(&fs);
    return !object || !object->IsHidden();
}

std::vector<std::unique_ptr<FileSystem>> StorageInfoImpl::GetFileSystems() { return Host().GetFileSystems(); }

std::unique_ptr<FileSystem> StorageInfoImpl::GetFileSystemByUuidEx(const std::string& uuid)
{
    // Both UUID lookups reach the same back-end call and differ only in the call name passed,
    // which the back end uses when journaling.
    return Host().GetFileSystemByUuid("StorageInfoImpl.GetFileSystemByUuidEx", uuid);
}

std::unique_ptr<FileSystem> StorageInfoImpl::GetFileSystemByUUID(const std::string& uuid)
{
    return Host().GetFileSystemByUuid("StorageInfoImpl.GetFileSystemByUUID", uuid);
}

std::unique_ptr<FileSystem> StorageInfoImpl::GetFileSystemByLabel(const std::string& label)
{
    return Host().GetFileSystemByLabel(label);
}

std::unique_ptr<FileSystem> StorageInfoImpl::GetFileSystemByPath(const std::string& path)
{
    return Host().GetFileSystemByPath(path);
}

std::vector<std::unique_ptr<HlFileSystem>> StorageInfoImpl::GetHlfsFileSystems(const std::string& filter)
{
    // Both HLFS list calls pass the filter unchanged and differ only in the call name given to the
    // back end.
    return Host().GetHlfsFileSystems("StorageInfoImpl.GetHlfsFileSystems", filter);
}

std::vector<std::unique_ptr<HlFileSystem>> StorageInfoImpl::GetHlfsFileSystemsList(const std::string& filter)
{
    return Host().GetHlfsFileSystems("StorageInfoImpl.GetHlfsFileSystemsList", filter);
}

std::vector<std::unique_ptr<HostCtl::Storage::UnresolvedHlfsVolume>> StorageInfoImpl::GetUnresolvedVolumes()
{
    return Host().GetUnresolvedVolumes();
}

bool StorageInfoImpl::TryMount(FileSystem::MountOperationOption option, const std::string& uuid,
                               const std::string& label)
{
    return Host().TryMount(option, uuid, label);
}

void StorageInfoImpl::SignalIORM(bool signal) { Host().SignalIORM(signal); }
void StorageInfoImpl::RescanHlfs() { Host().RescanHlfs(); }
void StorageInfoImpl::AutoFullMountVolumes() { Host().AutoFullMountVolumes(); }
void StorageInfoImpl::RestorePsaConfig() { Host().RestorePsaConfig(); }

std::unique_ptr<NetworkFileSystem> StorageInfoImpl::AddNetworkFileSystem(
    const std::string& host, const std::string& share, const std::string& volumeName, bool knxnicBound,
    const std::string& knxnic, std::uint32_t queueDepth, std::int64_t connections)
{
    return Host().AddNetworkFileSystem(host, share, volumeName, knxnicBound, knxnic, queueDepth, connections);
}

std::unique_ptr<NetworkFileSystem> StorageInfoImpl::AddV41NetworkFileSystem(const std::vector<std::string>& hosts,
                                                                            const std::string& share,
                                                                            const std::string& volumeName,
                                                                            NetworkFileSystem::SecurityType security,
                                                                            bool knxnicBound)
{
    return Host().AddV41NetworkFileSystem(hosts, share, volumeName, security, knxnicBound);
}

void StorageInfoImpl::RemoveNetworkFileSystem(const std::string& volumeName)
{
    // A version of 0 stands for "no version given". The Linux back end then removes a matching
    // volume of either version.
    Host().RemoveNetworkFileSystem(volumeName, 0);
}

void StorageInfoImpl::RemoveNetworkFileSystem(const std::string& volumeName, NfsVersion version)
{
    Host().RemoveNetworkFileSystem(volumeName, static_cast<int>(version));
}

std::vector<std::unique_ptr<NetworkFileSystem>> StorageInfoImpl::GetV3NetworkFileSystems(NetworkFileSystemFilter filter)
{
    // false selects NFSv3 volumes, and the v4.1 variant below passes true.
    return Host().GetNetworkFileSystems(false, filter);
}

std::vector<std::unique_ptr<NetworkFileSystem>> StorageInfoImpl::GetV41NetworkFileSystems(
    NetworkFileSystemFilter filter)
{
    return Host().GetNetworkFileSystems(true, filter);
}

void StorageInfoImpl::EnterNetworkFileSystemPreUnmount(const std::string& volumeName)
{
    // true enters pre-unmount and the Exit variant below passes false. Both go through one
    // back-end call under their own names.
    Host().PreUnmount("StorageInfoImpl.EnterNetworkFileSystemPreUnmount", volumeName, true);
}

void StorageInfoImpl::ExitNetworkFileSystemPreUnmount(const std::string& volumeName)
{
    Host().PreUnmount("StorageInfoImpl.ExitNetworkFileSystemPreUnmount", volumeName, false);
}

void StorageInfoImpl::AddNasFirewallConfig(const std::string& ipMask, NfsVersion version)
{
    Host().AddNasFirewallConfig(ipMask, version);
}

void StorageInfoImpl::RemoveNasFirewallConfig(const std::string& ipMask, NfsVersion version)
{
    Host().RemoveNasFirewallConfig(ipMask, version);
}

std::vector<std::string> StorageInfoImpl::GetNasFirewallConfigs(NfsVersion version)
{
    return Host().GetNasFirewallConfigs(version);
}

StorageInfoScopedCache::StorageInfoScopedCache(bool refresh)
{
    (void)refresh;
    // Construction notifies the back end as StorageInfoImpl does, under its own name.
    Host().NewStorageInfo("StorageInfoScopedCache.new");
}

StorageInfoScopedCache::~StorageInfoScopedCache() = default;

} // namespace KnxCtl::Storage
