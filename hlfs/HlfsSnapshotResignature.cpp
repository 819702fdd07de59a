/*
 * Implements the "storage hlfs snapshot resignature" command. Each snapshot that
 * ResolveMatchingSnapshots matches is resignatured only when CanResolve(false, false) allows it.
 * Otherwise an error carrying the translated reason code is added for that copy.
 */
#include "command/StorageCommand.h"
#include "hlfs/Manifest.h"
#include "hlfs/SnapshotCommon.h"

namespace OrvaneCli::StorageCommands {

namespace {

const CommandDecl kHlfsSnapshotResignatureDecl = {.description = "Resignature a snapshot/replica of a HLFS volume.",
                                                  .parameters = SnapshotParameters("the snapshot to resignature")};

// storage hlfs snapshot resignature
class HlfsSnapshotResignature final : public StorageCommand {
    using StorageCommand::StorageCommand;

    void Run(const InputPtr& in, const OutputPtr& out) override
    {
        ResolveMatchingSnapshots(in, out, [&](UnresolvedHlfsVolumeImpl& volume) {
            // The code starts at 0 and is read only when the check refuses, to explain the
            // refusal.
            unsigned code = 0;
            if (volume.CanResolve(false, false, &code)) {
                volume.Resignature();
            } else {
                // A refused copy still counts as found; the walk goes on with the next one.
                out->AddErrorMessage(std::string("Target snapshot cannot be resignatured: ") +
                                     TranslateSnapshotReason(code));
            }
        });
    }
};

} // namespace

// Registered with the shared snapshot parameters and the description "the snapshot to
// resignature".
NodePtr NewHlfsSnapshotResignature() { return New<HlfsSnapshotResignature>(kHlfsSnapshotResignatureDecl); }

} // namespace OrvaneCli::StorageCommands
