/*
 * Defines the rescan command as a host action whose Act asks the storage info to rescan HLFS,
 * created with a description and the outside-guard placement.
 */
#include "command/StorageCommand.h"
#include "filesystem/Manifest.h"

namespace OrvaneCli::StorageCommands {

namespace {

// storage filesystem rescan
class VolumeRescan final : public HostActionCommand {
    using HostActionCommand::HostActionCommand;

    void Act(StorageInfoImpl& storage) override { storage.RescanHlfs(); }
};

} // namespace

NodePtr NewVolumeRescan()
{
    return New<VolumeRescan>("Scan storage devices for new mountable filesystems.", StorageInfoPlacement::OutsideGuard);
}

} // namespace OrvaneCli::StorageCommands
