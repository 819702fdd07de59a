#pragma once

// storage hlfs: the commands of the area and the namespace they form.

#include "command/Tree.h"

namespace OrvaneCli::StorageCommands {

NodePtr NewHlfsVolumeUpgrade();
NodePtr NewHlfsVolumeUnmap();
NodePtr NewHlfsExtentList();
NodePtr NewHlfsSnapshotList();
NodePtr NewHlfsSnapshotMount();
NodePtr NewHlfsSnapshotResignature();
NodePtr NewHlfsSnapshotExtentList();
NodePtr NewHlfsVolumeLockModeList();
NodePtr NewHlfsVolumeLockModeSet();
NodePtr NewHlfsVolumeHostList();
NodePtr NewHlfsPbCacheGet();
NodePtr NewHlfsPbCacheReset();
NodePtr NewHlfsReclaimConfigGet();
NodePtr NewHlfsReclaimConfigSet();

NamespacePtr HlfsNamespace();

// The HLFS locking-mode bits; none of them set means ATS+SCSI locking.
namespace LockModeBits {
constexpr unsigned AtsOnly = 0x10;
constexpr unsigned UpgradePending = 0x20;
constexpr unsigned DowngradePending = 0x40;
} // namespace LockModeBits

// The volume's locking mode: the text of the first set bit of 0x10, 0x20, 0x40, else "ATS+SCSI".
const char* TranslateLockMode(unsigned mode);
// A host's locking mode: "ATS-only" only for exactly 4, else "ATS+SCSI".
const char* TranslateLockModeInUse(unsigned char hostMode);
// Whether the host's locking mode agrees with the volume's, or which change is pending.
const char* TranslateStatus(unsigned int volumeMode, unsigned char hostMode);

} // namespace OrvaneCli::StorageCommands
