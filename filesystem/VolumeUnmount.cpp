/*
 * Implements the unmount command in two modes. With the unmount-all-hlfs flag, UnmountAllHlfs
 * collects every listed HLFS volume that is still found and mounted, prepares each, signals IORM
 * once, sends one pre-unmount notice naming them all, then unmounts them one by one. Otherwise
 * SelectVolumeToUnmount resolves exactly one of uuid, label or path to a volume, and UnmountOne
 * checks that it is mounted, prepares it, signals IORM, sends the notice and unmounts it. In both
 * modes a busy status or a host exception gives an error message and, where the volume can still
 * be named, a failed-unmount notice.
 */
#include "command/Selection.h"
#include "command/StorageCommand.h"
#include "filesystem/Manifest.h"
#include "filesystem/MountCommon.h"

namespace OrvaneCli::StorageCommands {

namespace {

using namespace Mounting;
using FileSystem = HostFileSystem;

// Option names of the path selector and the all-HLFS flag, used both in kDecl and when reading the
// input.
const char* const kVolumePath = "volume-path";
const char* const kUnmountAllHlfs = "unmount-all-hlfs";

const char* const kPreUnmount = kNotifyPreUnmount;
const char* const kFailedUnmount = kNotifyFailedUnmount;

// An unmount status of 1: the volume is in use and stayed mounted.
constexpr int kUnmountBusy = 1;

// For a name of data1 this gives "Volume 'data1' cannot be unmounted. Reason: Busy".
std::string BusyMessage(const std::string& name) { return "Volume '" + name + "' cannot be unmounted. Reason: Busy"; }

std::string UuidNotFound(const std::string& uuid) { return HostCtl::Misc::StrPrintf(kUuidNotFound, uuid.c_str()); }

// The volume picked by the single-volume unmount and the name its messages use.
struct Selection {
    FileSystemPtr volume;
    std::string name;
};

// Applies the unmount selection rules; on failure the message is on `out` and no volume is set.
Selection SelectVolumeToUnmount(StorageInfoImpl& storage, const std::string& label, const std::string& path,
                                const std::string& uuid, const OutputPtr& out)
{
    Selection selection;
    // The returned index follows the entry order, 0 for uuid, 1 for label, 2 for path; any other
    // value matches no branch below, so no lookup is done and the volume stays empty.
    const auto chosen = ExactlyOneOf(
        {
            {IsGiven(uuid), "A target volume specified by uuid cannot also be specified by path or label"},
            {IsGiven(label), "A target volume specified by label cannot also be specified by path"},
            {IsGiven(path), nullptr},
        },
        "A target volume must be specified by either label, by path, or by uuid.", out);
    if (chosen == std::size_t{0}) {
        selection.name = uuid;
        selection.volume = storage.GetFileSystemByUUID(uuid);
        if (!selection.volume) {
            out->AddErrorMessage(UuidNotFound(uuid));
        }
    } else if (chosen == std::size_t{1}) {
        selection.name = label;
        selection.volume = storage.GetFileSystemByLabel(label);
        if (!selection.volume) {
            out->AddErrorMessage(HostCtl::Misc::StrPrintf(kLabelNotFound, label.c_str()));
        }
    } else if (chosen == std::size_t{2}) {
        selection.name = path;
        selection.volume = storage.GetFileSystemByPath(path);
        if (!selection.volume) {
            out->AddErrorMessage("No NAS volume was found mounted on '" + path + "'");
        }
    }
    return selection;
}

void UnmountOne(StorageInfoImpl& storage, FileSystem& volume, const std::string& name,
                FileSystem::MountOperationOption option, const OutputPtr& out)
{
    // One try covers every step, including the mounted check, so a host exception anywhere becomes
    // an error message instead of leaving the command.
    try {
        if (!volume.IsMounted()) {
            out->AddErrorMessage("Volume '" + name + "' is not mounted");
            return;
        }
        // Order: prepare the volume, signal IORM, send the pre-unmount notice, and only then
        // unmount; a busy status is followed by a failed-unmount notice.
        volume.PrepareUnmount();
        storage.SignalIORM(true);
        NotifyDatastore(kPreUnmount, volume.GetVolumeName());
        // Only a status equal to kUnmountBusy counts as failure; any other status leads to a true
        // result.
        if (volume.Unmount(option) == kUnmountBusy) {
            out->AddErrorMessage(BusyMessage(name));
            NotifyDatastore(kFailedUnmount, volume.GetVolumeName());
            return;
        }
        out->SetRootObject(MetaBool::New(true));
    } catch (const HostCtlException& e) {
        // Both paths report the first failure's message; only a volume that can still be named
        // gets a failed-unmount notice.
        const std::string failure = e.message;
        std::string volumeName;
        try {
            volumeName = volume.GetVolumeName();
        } catch (const HostCtlException&) {
            // The volume cannot even be named: keep the first failure, the envelope reports the second.
            out->AddErrorMessage(failure);
            throw;
        }
        NotifyDatastore(kFailedUnmount, volumeName);
        out->AddErrorMessage(failure);
    }
}

void UnmountAllHlfs(StorageInfoImpl& storage, FileSystem::MountOperationOption option, const OutputPtr& out)
{
    // toUnmount holds the volumes prepared in the first pass, and names holds their volume names
    // joined by commas for the single pre-unmount notice.
    std::vector<FileSystemPtr> toUnmount;
    std::string names;
    {
        // The listed objects supply only a name and a UUID; the volume that is prepared and
        // unmounted is fetched again by that UUID.
        auto listed = storage.GetHlfsFileSystems(HostCtl::emptyString);
        for (const auto& hlfs : listed) {
            // Each volume gets its own Guarded call, so a failure while reading one volume does
            // not end the collection of the others.
            Guarded(out, [&] {
                const std::string volumeName = hlfs->GetVolumeName();
                const std::string uuid = hlfs->GetUuid();
                auto volume = storage.GetFileSystemByUUID(uuid);
                if (!volume) {
                    // Gone since it was listed: nothing to unmount.
                    out->AddErrorMessage(UuidNotFound(uuid));
                    return;
                }
                // A volume that is not mounted is passed over without a message.
                if (!volume->IsMounted()) {
                    return;
                }
                volume->PrepareUnmount();
                // A comma goes before every name but the first: names A then B give "A,B".
                if (!toUnmount.empty()) {
                    names += ",";
                }
                names += volumeName;
                toUnmount.push_back(std::move(volume));
            });
        }
    }

    // The signal and the notice are sent even when nothing was collected, in which case the notice
    // carries an empty names string.
    storage.SignalIORM(true);
    NotifyDatastore(kPreUnmount, names);

    for (const auto& volume : toUnmount) {
        // A volume that cannot even be named after its failure is reported and passed over.
        Guarded(out, [&] {
            try {
                // A busy status or a host exception gives a message and a failed-unmount notice
                // for this volume, and the loop goes on with the next one.
                if (volume->Unmount(option) == kUnmountBusy) {
                    out->AddErrorMessage(BusyMessage(volume->GetName()));
                    NotifyDatastore(kFailedUnmount, volume->GetVolumeName());
                }
            } catch (const HostCtlException& e) {
                out->AddErrorMessage(e.message);
                NotifyDatastore(kFailedUnmount, volume->GetVolumeName());
            }
        });
    }
    // Volumes that stayed mounted have their messages beside the result.
    out->SetRootObject(MetaBool::New(true));
}

// Declares the selectors label, path and uuid, plus the no-persist flag and the all-HLFS flag, in
// that order.
const CommandDecl kDecl = {
    .description = "Disconnect and unmount and existing HLFS or NAS volume. This will not delete the configuration "
                   "for the volume, but will remove the volume from the list of mounted volumes.",
    .parameters = {LabelParameter("The label of the volume to unmount."),
                   {.name = kVolumePath,
                    .shortName = "p",
                    .type = ParameterType::String,
                    .description = "The path of the volume to unmount.",
                    .valueKind = ValueKind::kVolumePath},
                   UuidParameter("The uuid of the volume to unmount."),
                   {kOptionNoPersist, "n", ParameterType::Flag,
                    "Unmount the volume non-persistently; the volume will be automounted after a restart."},
                   {kUnmountAllHlfs, "a", ParameterType::Flag, "Unmount all hlfs volumes."}}};

// storage filesystem unmount
class VolumeUnmount final : public StorageCommand {
    using StorageCommand::StorageCommand;

    void Run(const InputPtr& in, const OutputPtr& out) override
    {
        const std::string label = in->GetParameter(kOptionVolumeLabel);
        const std::string path = in->GetParameter(kVolumePath);
        const std::string uuid = in->GetParameter(kOptionVolumeUuid);
        // The persistence option and the all flag are read before the storage info is opened, so
        // both modes see the same input.
        const FileSystem::MountOperationOption option = MountOption(in);
        const bool all = in->IsFlagSet(kUnmountAllHlfs);

        WithStorageInfo(StorageInfoPlacement::OutsideGuard, out, [&](StorageInfoImpl& storage) {
            if (all) {
                // The single-volume selectors play no part here.
                UnmountAllHlfs(storage, option, out);
                return;
            }
            // When no volume comes back, the selection has already put its message on out and
            // nothing is unmounted.
            Selection selection = SelectVolumeToUnmount(storage, label, path, uuid, out);
            if (selection.volume) {
                UnmountOne(storage, *selection.volume, selection.name, option, out);
            }
        });
    }
};

} // namespace

NodePtr NewVolumeUnmount() { return New<VolumeUnmount>(kDecl); }

} // namespace OrvaneCli::StorageCommands
