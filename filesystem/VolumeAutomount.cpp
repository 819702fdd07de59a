/*
 * Defines the automount command as a host action whose Act asks the storage info to mount its
 * known volumes; the factory gives it a description and the outside-guard storage placement.
 */
#include "command/StorageCommand.h"
#include "filesystem/Manifest.h"

namespace OrvaneCli::StorageCommands {

namespace {

// storage filesystem automount
class VolumeAutomount final : public HostActionCommand {
    using HostActionCommand::HostActionCommand;

    void Act(StorageInfoImpl& storage) override { storage.AutoFullMountVolumes(); }
};

} // namespace

NodePtr NewVolumeAutomount()
{
    return New<VolumeAutomount>("Request mounting of known datastores not explicitly unmounted.",
                                StorageInfoPlacement::OutsideGuard);
}

} // namespace OrvaneCli::StorageCommands
