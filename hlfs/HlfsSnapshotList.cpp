/*
 * Implements the "storage hlfs snapshot list" command, with one row per unresolved HLFS snapshot
 * or replica. Each row reports whether the copy can be mounted and whether it can be resignatured,
 * a translated reason when it cannot, and how many extents the copy has. The two answers come from
 * separate CanResolve calls with different flag pairs that share one code variable. The command is
 * registered with the "simple" formatter.
 */
#include "command/Selection.h"
#include "command/StorageCommand.h"
#include "hlfs/Manifest.h"
#include "hlfs/SnapshotCommon.h"

namespace OrvaneCli::StorageCommands {

namespace {

enum Field { kVolumeName, kHlfsUuid, kCanMount, kMountReason, kCanResignature, kResignatureReason, kExtentCount };

const ColumnTable kColumns("HLFSSnapshot",
                           {
                               {kVolumeName, "Volume Name"},
                               {kHlfsUuid, "HLFS UUID"},
                               {kCanMount, "Can mount", ColumnType::Bool},
                               {kMountReason, "Reason for un-mountability"},
                               {kCanResignature, "Can resignature", ColumnType::Bool},
                               {kResignatureReason, "Reason for non-resignaturability"},
                               {kExtentCount, "Unresolved Extent Count", ColumnType::Int},
                           },
                           true, "%HLFS UUID%");

// A passed check shows an empty reason rather than "ok".
std::string ReasonColumn(bool passed, unsigned code)
{
    // For example, a failed check gives TranslateSnapshotReason(code), while a passed check gives
    // "" whatever code holds.
    return passed ? std::string() : std::string(TranslateSnapshotReason(code));
}

// storage hlfs snapshot list
class HlfsSnapshotList final : public SnapshotListing {
    using SnapshotListing::SnapshotListing;

    void AddRows(UnresolvedHlfsVolumeImpl& volume, const RowShape& shape, MetaList& list,
                 const OutputPtr& /*out*/) override
    {
        auto row = shape.NewRow();
        row.Set(kVolumeName, volume.GetVolumeName());
        row.Set(kHlfsUuid, volume.GetUuid());

        // CanResolve(false, true) supplies the mount answer and writes its reason code through the
        // pointer.
        unsigned code = 0;
        const bool canMount = volume.CanResolve(false, true, &code);
        row.Set(kCanMount, canMount);
        row.Set(kMountReason, ReasonColumn(canMount, code));

        // The code is reset so the mount check's value is never translated as the resignature
        // reason if the second call leaves it unwritten.
        code = 0;
        const bool canResignature = volume.CanResolve(true, false, &code);
        row.Set(kCanResignature, canResignature);
        row.Set(kResignatureReason, ReasonColumn(canResignature, code));

        // This counts every entry GetExtents returns, including those that the extent listing
        // skips, so the two commands can disagree.
        row.Set(kExtentCount, static_cast<long>(volume.GetExtents().size()));
        list.Add(row.Structure());
    }
};

} // namespace

NodePtr NewHlfsSnapshotList()
{
    return New<HlfsSnapshotList>("List unresolved snapshots/replicas of HLFS volume.", kColumns, "simple",
                                 "the snapshot to list");
}

} // namespace OrvaneCli::StorageCommands
