/*
 * Supplies the values the command line can offer for four value kinds, read live from the host's
 * storage. HostValueKinds names the kinds. For one kind, HostValues returns either the visible NFS
 * v3 names followed by the v4.1 names, or each file system's label, UUID or mount point. For
 * labels and UUIDs, those of unresolved HLFS volumes follow. Any other kind gives nullopt.
 */
#include "HostValues.h"

#include <memory>

#include "hostctl/StorageInfoImpl.h"
#include "quillets/CallSpec.h"

namespace Autocli {

namespace {

namespace ValueKind = Quillets::CallSpec::ValueKind;
constexpr const char* kLabel = ValueKind::kVolumeLabel;
constexpr const char* kUuid = ValueKind::kVolumeUuid;
constexpr const char* kNfsName = ValueKind::kNfsVolumeName;
constexpr const char* kMountPoint = ValueKind::kVolumePath;

} // namespace

Quillets::Cli::ValueSources HostValueKinds() { return {kUuid, kLabel, kNfsName, kMountPoint}; }

std::optional<std::vector<std::string>> HostValues(const std::string& kind)
{
    using KnxCtl::Storage::StorageInfoImpl;
    std::vector<std::string> values;
    StorageInfoImpl storage;
    if (kind == kNfsName) {
        for (const auto& volume : storage.GetV3NetworkFileSystems(&StorageInfoImpl::IsNotHidden)) {
            values.push_back(volume->GetVolumeName());
        }
        for (const auto& volume : storage.GetV41NetworkFileSystems(&StorageInfoImpl::IsNotHidden)) {
            values.push_back(volume->GetVolumeName());
        }
        return values;
    }
    // nullopt tells an unknown kind apart from a known kind that has no values, which gives an
    // empty list.
    if (kind != kLabel && kind != kUuid && kind != kMountPoint) {
        return std::nullopt;
    }
    for (const auto& volume : storage.GetFileSystems()) {
        values.push_back(kind == kLabel  ? volume->GetVolumeName()
                         : kind == kUuid ? volume->GetUuid()
                                         : volume->GetMountPoint());
    }
    if (kind != kMountPoint) {
        // Volumes the host found but has not mounted are named by label or UUID to mount them.
        for (const auto& entry : storage.GetUnresolvedVolumes()) {
            // Unresolved entries of any other type are skipped.
            if (auto* volume = dynamic_cast<KnxCtl::Storage::UnresolvedHlfsVolumeImpl*>(entry.get())) {
                values.push_back(kind == kLabel ? volume->GetVolumeName() : volume->GetUuid());
            }
        }
    }
    return values;
}

} // namespace Autocli
