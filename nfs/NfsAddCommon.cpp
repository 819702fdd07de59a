/*
 * Builds the parameter declarations that both NFS add commands share, and performs the step after
 * the host has defined a new volume. ConfigureAndMount sets the two properties and then mounts. On
 * a mount failure it either rethrows to the caller or reports the failure, removes the definition
 * by name and returns false.
 */
#include "nfs/NfsAddCommon.h"

namespace OrvaneCli::StorageCommands {

ParameterDecl ServerParameter(const char* name, ParameterType type, const char* description, Feature binding)
{
    return {.name = name, .shortName = "H", .type = type, .description = description, .requiredUnless = binding};
}

ParameterDecl ServerKnxnicParameter(ParameterType type, const char* description, Feature binding)
{
    // The two server parameters are bound to the switch in opposite ways: -H through
    // requiredUnless, -I through feature.
    return {.name = kOptionHostKnxnic, .shortName = "I", .type = type, .description = description, .feature = binding};
}

ParameterDecl ShareParameter(const char* kind)
{
    return {NfsAddArg::kShare, "s", ParameterType::String,
            HostCtl::Misc::StrCat("The share name on the remote system to use for this ", kind, " mount point."), true};
}

ParameterDecl VolumeNameParameter(const char* kind, const char* others)
{
    // Positional form: true marks the parameter required, and the empty slots in between let
    // kNewName land in the value-kind slot.
    return {kOptionVolumeName,
            "v",
            ParameterType::String,
            HostCtl::Misc::StrCat("The volume name to use for the ", kind,
                                  " mount.  This must be a unique volume name and cannot conflict with existing ",
                                  others, " volume names."),
            true,
            nullptr,
            std::nullopt,
            std::nullopt,
            ValueKind::kNewName};
}

std::string NoNewVolumeMessage(const std::string& volumeName)
{
    return HostCtl::Misc::StrCat("The host did not return the new volume '", volumeName, "'");
}

bool ConfigureAndMount(StorageInfoImpl& storage, NetworkFileSystem& volume, const std::string& volumeName,
                       bool readOnly, bool isPE, unsigned flags, OnMountFailure onFailure, const OutputPtr& out)
{
    volume.SetReadOnly(readOnly);
    volume.SetPE(isPE);
    try {
        volume.Mount(flags);
        return true;
    } catch (const HostCtlException& mountFailure) {
        // The bare throw rethrows the same exception object, so the caller's guard sees the host's
        // original failure.
        if (onFailure == OnMountFailure::KeepDefinition) {
            throw;
        }
        // The mount's reason comes first: it is why the user's request failed. A failed
        // clean-up is reported as well, since the definition then stays on the host.
        out->AddErrorMessage(mountFailure.message);
        // Removal goes by name rather than through `volume`; false is returned whether or not the
        // removal succeeded.
        Guarded(out, [&] { storage.RemoveNetworkFileSystem(volumeName); });
        return false;
    }
}

} // namespace OrvaneCli::StorageCommands
