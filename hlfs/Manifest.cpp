/*
 * Builds the "storage hlfs" command tree from the factories declared in Manifest.h. The snapshot
 * and reclaim-config namespaces are built first and then nested, together with the other commands
 * and small inline namespaces, under one top-level namespace. Every leaf is a fresh node from its
 * New factory.
 */
#include "hlfs/Manifest.h"

namespace OrvaneCli::StorageCommands {

NamespacePtr HlfsNamespace()
{
    // "extent" appears twice: "hlfs snapshot extent list" lists snapshot extents and "hlfs extent
    // list" lists volume extents.
    auto snapshot = MakeNamespace(
        "Manage HLFS snapshots.",
        {{"list", NewHlfsSnapshotList()},
         {"mount", NewHlfsSnapshotMount()},
         {"resignature", NewHlfsSnapshotResignature()},
         {"extent", MakeNamespace("Manage HLFS snapshot extents.", {{"list", NewHlfsSnapshotExtentList()}})}});
    // Nested below as "reclaim config", so its commands are "hlfs reclaim config get" and "set".
    auto reclaimConfig = MakeNamespace("HLFS Space Reclamation Configuration Settings",
                                       {{"get", NewHlfsReclaimConfigGet()}, {"set", NewHlfsReclaimConfigSet()}});
    return MakeNamespace(
        "HLFS operations.",
        {{"upgrade", NewHlfsVolumeUpgrade()},
         {"unmap", NewHlfsVolumeUnmap()},
         {"extent", MakeNamespace("Manage HLFS extents.", {{"list", NewHlfsExtentList()}})},
         {"snapshot", snapshot},
         {"lockmode", MakeNamespace("Manage HLFS array locking mode.",
                                    {{"list", NewHlfsVolumeLockModeList()}, {"set", NewHlfsVolumeLockModeSet()}})},
         {"host", MakeNamespace("Manage hosts accessing a HLFS volume.", {{"list", NewHlfsVolumeHostList()}})},
         {"pbcache", MakeNamespace("HLFS Pointer Block Cache statistics.",
                                   {{"get", NewHlfsPbCacheGet()}, {"reset", NewHlfsPbCacheReset()}})},
         {"reclaim", MakeNamespace("Manage HLFS Space Reclamation", {{"config", reclaimConfig}})}});
}

} // namespace OrvaneCli::StorageCommands
