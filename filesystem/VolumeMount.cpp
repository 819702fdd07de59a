/*
 * Implements the mount command. Run reads the uuid and label parameters up front, opens the
 * storage info unguarded and first lets the host try the mount itself, reporting true when that
 * works. Otherwise MountChosen runs inside Guarded: ChooseVolume picks the selector using kTexts
 * for its refusals, FindVolume looks the volume up by UUID or by label, an already mounted volume
 * is refused, and the rest is mounted with the option taken from the no-persist flag.
 */
#include "command/Selection.h"
#include "command/StorageCommand.h"
#include "filesystem/Manifest.h"
#include "filesystem/MountCommon.h"

namespace OrvaneCli::StorageCommands {

namespace {

using namespace Mounting;

// Texts handed to ChooseVolume and FindVolume: the conflicting-selector and missing-selector
// messages, then the label and UUID not-found formats shared with unmount.
const VolumeSelectorTexts kTexts = {
    "A target volume specified by uuid cannot also be specified by label",
    "A target volume must be specified by volume uuid or volume label",
    kLabelNotFound,
    kUuidNotFound,
};

const CommandDecl kDecl = {
    .description = "Connect to and mount an unmounted volume on the Zephal host.",
    .parameters = {
        LabelParameter(
            "The label of the volume to mount. This volume must be unmounted for this operation to succeed."),
        UuidParameter("The UUID of the HLFS filesystem to mount. This volume must be unmounted for this operation "
                      "to succeed."),
        {kOptionNoPersist, "n", ParameterType::Flag,
         "Mount the volume non-persistently; the volume will not be mounted after a restart."}}};

// storage filesystem mount
class VolumeMount final : public StorageCommand {
    using StorageCommand::StorageCommand;

    void Run(const InputPtr& in, const OutputPtr& out) override
    {
        const std::string uuid = in->GetParameter(kOptionVolumeUuid);
        const std::string label = in->GetParameter(kOptionVolumeLabel);
        WithStorageInfo(StorageInfoPlacement::Unguarded, out, [&](StorageInfoImpl& storage) {
            // Worked out once, so the host's attempt and the later explicit mount use the same
            // persistence.
            const HostFileSystem::MountOperationOption option = MountOption(in);
            // The host's own attempt comes first and stands outside the error handling: when it
            // mounts the volume, the selection is not checked at all.
            if (storage.TryMount(option, uuid, label)) {
                out->SetRootObject(MetaBool::New(true));
                return;
            }
            // Reached only when TryMount returned false; from here on errors go through Guarded
            // instead of leaving Run.
            Guarded(out, [&] { MountChosen(storage, option, in, out); });
        });
    }

    static void MountChosen(StorageInfoImpl& storage, HostFileSystem::MountOperationOption option, const InputPtr& in,
                            const OutputPtr& out)
    {
        const auto choice = ChooseVolume(in, kTexts, out);
        if (!choice) {
            return;
        }
        // The lookup follows whichever selector was chosen; a null volume ends the command with no
        // result set.
        const FileSystemPtr volume = FindVolume(*choice, kTexts, out, [&](const VolumeChoice& c) {
            return c.ByUuid() ? storage.GetFileSystemByUUID(c.value) : storage.GetFileSystemByLabel(c.value);
        });
        if (!volume) {
            return;
        }
        // An already mounted volume is named as the user typed it and is not mounted a second
        // time.
        if (volume->IsMounted()) {
            out->AddErrorMessage("Volume '" + choice->value + "' is already mounted");
            return;
        }
        volume->Mount(option);
        out->SetRootObject(MetaBool::New(true));
    }
};

} // namespace

NodePtr NewVolumeMount() { return New<VolumeMount>(kDecl); }

} // namespace OrvaneCli::StorageCommands
