#pragma once

// The Linux back end: the same operations as the simulated host, answered from the machine
// this process runs on. Built as its own library, loaded only when chosen.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/Backend.h"
#include "hostctl/Host.h"
#include "hostctl/Storage.h"

namespace HostLinux {

using HostCtl::Storage::FileSystem;
using HostCtl::Storage::HlFileSystem;
using HostCtl::Storage::NetworkFileSystem;
using HostCtl::Storage::NfsVersion;

// Throws HostCtlException("<call> is not available on a Linux host").
[[noreturn]] void NotAvailable(const std::string& call);

// The back end over this machine. Opening its session sets the feature switches (103 on;
// 102, 104 and 270 off); nothing on the machine is touched.
class LinuxBackend final : public HostBackend::Backend {
public:
    void OpenSession(const HostBackend::SessionOptions& options) override;
    void SaveChanges() override {}
    // Takes the registry's lock for the rest of the process when its folder is there (readers
    // take none); else the first change makes the folder and takes it. Throws as Registry::Lock.
    bool LockForChange() override;
    void CloseSession() override;
    std::string DumpState() override;
    HostCtl::Host* GetHost() override;
    void NewStorageInfo(const std::string&) override {}

    std::vector<std::unique_ptr<FileSystem>> GetFileSystems() override;
    std::unique_ptr<FileSystem> GetFileSystemByUuid(const std::string& call, const std::string& uuid) override;
    std::unique_ptr<FileSystem> GetFileSystemByLabel(const std::string& label) override;
    std::unique_ptr<FileSystem> GetFileSystemByPath(const std::string& path) override;
    // There is no HLFS on Linux: empty lists, and nothing found.
    std::vector<std::unique_ptr<HlFileSystem>> GetHlfsFileSystems(const std::string&, const std::string&) override
    {
        return {};
    }
    std::vector<std::unique_ptr<HostCtl::Storage::UnresolvedHlfsVolume>> GetUnresolvedVolumes() override { return {}; }
    std::unique_ptr<HlFileSystem> FindHlfs(const std::string&, const std::string&, bool) override { return nullptr; }
    // Always throws "Cannot open HLFS volume at '<path>'".
    std::shared_ptr<KnxCtl::Storage::HostObjectHandle> OpenHlfs(const std::string& path) override;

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
};

// The flavour in use for a mount's sec= option (the first of a list); SEC_NONE when unknown.
NetworkFileSystem::SecurityType SecurityFromOption(const std::string& sec);

} // namespace HostLinux
