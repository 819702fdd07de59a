/*
 * Implements the "storage hlfs snapshot extent list" command. AddRows gets one unresolved volume
 * at a time and adds one row per extent that AsSnapshotExtent accepts. Each row carries the copy's
 * name, HLFS UUID and LVM UUID next to the extent's device, partition, start and end. The Field
 * enum holds the keys shared by kColumns and every row.Set call, and NewHlfsSnapshotExtentList
 * registers the command with the "table" formatter.
 */
#include "command/Selection.h"
#include "command/StorageCommand.h"
#include "hlfs/Manifest.h"
#include "hlfs/SnapshotCommon.h"

namespace OrvaneCli::StorageCommands {

namespace {

// Each enumerator is the key used both in kColumns and in row.Set, so a new column needs an entry
// in both places.
enum Field { kVolumeName, kHlfsUuid, kLvmUuid, kExtentNumber, kDeviceName, kPartition, kStart, kEnd };

// The LVM UUID column is filled on every row but hidden unless asked for; the Int columns receive
// values cast to long or int below.
const ColumnTable kColumns("HLFSSnapshotExtent", {
                                                     {kVolumeName, "Volume Name"},
                                                     {kHlfsUuid, "HLFS UUID"},
                                                     {kLvmUuid, "LVM UUID", ColumnType::String, {.shown = false}},
                                                     {kExtentNumber, "Extent Number", ColumnType::Int},
                                                     {kDeviceName, "Device Name"},
                                                     {kPartition, "Partition", ColumnType::Int},
                                                     {kStart, "Start", ColumnType::Int},
                                                     {kEnd, "End", ColumnType::Int},
                                                 });

// storage hlfs snapshot extent list
class HlfsSnapshotExtentList final : public SnapshotListing {
    using SnapshotListing::SnapshotListing;

    void AddRows(UnresolvedHlfsVolumeImpl& volume, const RowShape& shape, MetaList& list, const OutputPtr& out) override
    {
        // The extents are fetched once, so every index below refers to this one vector.
        const auto extents = volume.GetExtents();
        // Inner scope: a failure on one extent drops the rest of this copy's extents only.
        Guarded(out, [&] {
            // The number is the position in the host's vector, so skipped entries still count.
            for (std::size_t index = 0; index < extents.size(); ++index) {
                // Entries that AsSnapshotExtent rejects come back as null and produce no row.
                UnresolvedHlfsExtentImpl* extent = AsSnapshotExtent(extents[index]);
                if (extent == nullptr) {
                    continue;
                }
                auto row = shape.NewRow();
                row.Set(kVolumeName, volume.GetVolumeName());
                row.Set(kHlfsUuid, volume.GetUuid());
                row.Set(kLvmUuid, volume.GetLvmUuid());
                // With three entries where the second is rejected, the rows are numbered 0 and 2.
                row.Set(kExtentNumber, static_cast<long>(index));
                row.Set(kDeviceName, extent->GetDeviceName());
                row.Set(kPartition, static_cast<int>(extent->GetPartition()));
                row.Set(kStart, static_cast<long>(extent->GetStart()));
                row.Set(kEnd, static_cast<long>(extent->GetEnd()));
                // Rows are added one at a time, so if a later extent fails, the rows already added
                // stay in the list.
                list.Add(row.Structure());
            }
        });
    }
};

} // namespace

NodePtr NewHlfsSnapshotExtentList()
{
    return New<HlfsSnapshotExtentList>("List extents of unresolved snapshots/replicas of HLFS volume.", kColumns,
                                       "table", "the target snapshot to enumerate");
}

} // namespace OrvaneCli::StorageCommands
