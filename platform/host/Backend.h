#pragma once

// One host back end: what answers the storage-control calls of StorageInfoImpl and the host
// objects. The simulated host (sim/) and this machine (linux/) each implement all of it; the
// storage-control classes only forward to the back end in use (Backends.h).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostctl/Host.h"
#include "hostctl/Storage.h"
#include "hostctl/StorageInfoImpl.h"

namespace HostBackend {

using HostCtl::Storage::FileSystem;
using HostCtl::Storage::HlFileSystem;
using HostCtl::Storage::NetworkFileSystem;
using HostCtl::Storage::NfsVersion;
using HostCtl::Storage::UnresolvedHlfsVolume;
using KnxCtl::Storage::HostObjectHandle;
using NfsFilter = bool (*)(NetworkFileSystem&);

// How a command line opens the back end's session.
struct SessionOptions {
    std::string stateFile;  // for a back end with a state file
    bool mustExist = false; // the state file was named by the user
    bool dryRun = false;    // nothing is saved and nothing on the machine is changed
    bool forChange = true;  // lock before reading; false: read the last saved state, no lock
};

class Backend {
public:
    virtual ~Backend();

    // The session: opened once per command line, saved once after the command.
    virtual void OpenSession(const SessionOptions& options) = 0;
    virtual void SaveChanges() = 0;
    // Before a command that can change the host, in a session opened without the lock: takes
    // the lock and reads the state again. True when the feature switches changed with it, so
    // that the command line must be parsed again.
    virtual bool LockForChange() = 0;
    virtual void CloseSession() = 0;
    virtual std::string DumpState() = 0;

    virtual HostCtl::Host* GetHost() = 0;
    // StorageInfoImpl and StorageInfoScopedCache being made; `call` names which.
    virtual void NewStorageInfo(const std::string& call) = 0;

    virtual std::vector<std::unique_ptr<FileSystem>> GetFileSystems() = 0;
    virtual std::unique_ptr<FileSystem> GetFileSystemByUuid(const std::string& call, const std::string& uuid) = 0;
    virtual std::unique_ptr<FileSystem> GetFileSystemByLabel(const std::string& label) = 0;
    virtual std::unique_ptr<FileSystem> GetFileSystemByPath(const std::string& path) = 0;
    virtual std::vector<std::unique_ptr<HlFileSystem>> GetHlfsFileSystems(const std::string& call,
                                                                          const std::string& filter) = 0;
    virtual std::vector<std::unique_ptr<UnresolvedHlfsVolume>> GetUnresolvedVolumes() = 0;

    virtual bool TryMount(FileSystem::MountOperationOption option, const std::string& uuid,
                          const std::string& label) = 0;
    virtual void SignalIORM(bool signal) = 0;
    virtual void RescanHlfs() = 0;
    virtual void AutoFullMountVolumes() = 0;
    virtual void RestorePsaConfig() = 0;

    virtual std::unique_ptr<NetworkFileSystem> AddNetworkFileSystem(const std::string& host, const std::string& share,
                                                                    const std::string& volumeName, bool knxnicBound,
                                                                    const std::string& knxnic, std::uint32_t queueDepth,
                                                                    std::int64_t connections) = 0;
    virtual std::unique_ptr<NetworkFileSystem> AddV41NetworkFileSystem(const std::vector<std::string>& hosts,
                                                                       const std::string& share,
                                                                       const std::string& volumeName,
                                                                       NetworkFileSystem::SecurityType security,
                                                                       bool knxnicBound) = 0;
    // `version` 0: either version.
    virtual void RemoveNetworkFileSystem(const std::string& volumeName, int version) = 0;
    virtual std::vector<std::unique_ptr<NetworkFileSystem>> GetNetworkFileSystems(bool v41, NfsFilter filter) = 0;
    // Entering (`enter`) or leaving NAS pre-unmount as call `call`.
    virtual void PreUnmount(const std::string& call, const std::string& volumeName, bool enter) = 0;

    virtual void AddNasFirewallConfig(const std::string& ipMask, NfsVersion version) = 0;
    virtual void RemoveNasFirewallConfig(const std::string& ipMask, NfsVersion version) = 0;
    virtual std::vector<std::string> GetNasFirewallConfigs(NfsVersion version) = 0;

    // HlFileSystemImpl's: the volume at `path`, and look-ups by label or UUID.
    virtual std::shared_ptr<HostObjectHandle> OpenHlfs(const std::string& path) = 0;
    virtual std::unique_ptr<HlFileSystem> FindHlfs(const std::string& call, const std::string& key, bool byUuid) = 0;
};

// The back end in use: the simulated host until Backends.h chooses another.
Backend& Current();

} // namespace HostBackend
