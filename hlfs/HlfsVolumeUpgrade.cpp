/*
 * Implements the "storage hlfs upgrade" command: one volume chosen by label or UUID through
 * WithChosenVolume is converted with ConvertToVersion5, and true is returned. kChosenVolumeTexts,
 * outside the anonymous namespace, holds the selection messages.
 */
#include "command/StorageCommand.h"
#include "hlfs/ChosenVolume.h"
#include "hlfs/Manifest.h"

namespace OrvaneCli::StorageCommands {

// In order: both targets given, no target given, label not found, UUID not found; %s takes the
// name that was looked up.
const VolumeSelectorTexts kChosenVolumeTexts = {
    "You cannot specify both uuid and volume label as target. Please specify only one of these",
    "A target HLFS volume must be specified either by label or uuid.",
    "Cannot find HLFS volume with label %s",
    "Cannot find HLFS volume with uuid %s",
};

namespace {

const CommandDecl kHlfsVolumeUpgradeDecl = {.description = "Upgrade a HLFS3 volume to HLFS5.",
                                            .parameters = {LabelParameter("The label of the HLFS volume to upgrade."),
                                                           UuidParameter("The uuid of the HLFS volume to upgrade.")}};

// storage hlfs upgrade
class HlfsVolumeUpgrade final : public StorageCommand {
    using StorageCommand::StorageCommand;

    void Run(const InputPtr& in, const OutputPtr& out) override
    {
        // The identifier argument is unused here because no message of this command names the
        // volume.
        WithChosenVolume(in, out, [&](HlFileSystemImpl& volume, const std::string&) {
            // What can be converted is the host's decision; it refuses with its own message.
            volume.ConvertToVersion5();
            // Reached only when ConvertToVersion5 returns normally.
            out->SetRootObject(MetaBool::New(true));
        });
    }
};

} // namespace

NodePtr NewHlfsVolumeUpgrade() { return New<HlfsVolumeUpgrade>(kHlfsVolumeUpgradeDecl); }

} // namespace OrvaneCli::StorageCommands
