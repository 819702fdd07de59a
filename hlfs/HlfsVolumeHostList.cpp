/*
 * Implements the "storage hlfs host list" command for one volume chosen by label or UUID. Each
 * host record from GetUsers becomes a row with its heartbeat UUID, MAC address, "major.minor"
 * driver version, heartbeat offset and locking mode. A status column compares the host's mode with
 * the volume's lock mode. The liveness parameter becomes the bool passed to GetUsers.
 * TranslateLockModeInUse and TranslateStatus sit outside the anonymous namespace and are declared
 * in Manifest.h.
 */
#include "command/Selection.h"
#include "command/StorageCommand.h"
#include "hlfs/Manifest.h"

namespace OrvaneCli::StorageCommands {

using HostCtl::Storage::HlfsUserInfo;

namespace {

// The host-record mode value that means ATS-only; TranslateLockModeInUse tests it by equality,
// TranslateStatus as a bit.
constexpr unsigned char kHostAtsOnly = 4;

// The four texts TranslateStatus can return.
constexpr const char* kNormal = "Normal";
constexpr const char* kInvalid = "INVALID (needs unmount)";
constexpr const char* kUpgradePending = "ATS Upgrade Pending";
constexpr const char* kDowngradePending = "ATS Downgrade Pending";

const char* const kLiveness = "liveness";
enum Field { kHeartbeatUuid, kMacAddress, kDriverVersion, kHeartbeatOffset, kLockingMode, kStatus };

const ColumnTable kColumns("VolumeLockModeInUse", {
                                                      {kHeartbeatUuid, "Heartbeat UUID"},
                                                      {kMacAddress, "MAC Address"},
                                                      {kDriverVersion, "Driver Version"},
                                                      {kHeartbeatOffset, "Heartbeat Offset", ColumnType::Int},
                                                      {kLockingMode, "Locking Mode"},
                                                      {kStatus, "Status"},
                                                  });

const CommandDecl kHlfsVolumeHostListDecl = {
    .description = "List hosts accessing a particular HLFS Volume.",
    .readOnly = true,
    .result = ListOf(kColumns),
    .formatter = "table",
    .examples = {{"-l datastore1", "List hosts using volume 'datastore1' with default liveness check of 'none'."},
                 {"-l datastore1 -v quick", "List hosts using volume 'datastore1' with liveness check of 'quick'."}},
    .parameters = {HlfsLabelParameter(),
                   HlfsUuidParameter(),
                   {kLiveness, "v", ParameterType::String,
                    "The type of liveness check to perform on the HLFS volume. Valid values are %ENUM% (default is "
                    "none).",
                    false,
                    StringEnum({{"none", "No liveness check, just scan heartbeats (default)"},
                                {"quick", "Quick liveness check, wait for one heartbeat interval"}})}}};

// storage hlfs host list
class HlfsVolumeHostList final : public StorageCommand {
    using StorageCommand::StorageCommand;

    void Run(const InputPtr& in, const OutputPtr& out) override
    {
        // Only the exact text "quick" asks GetUsers to wait; "none" and any other value give
        // false.
        const bool quick = in->GetParameter(kLiveness) == "quick";
        WithSingleHlfsVolume(in, out, [&](HlFileSystem& volume) {
            const RowShape shape = Rows();
            auto list = shape.EmptyList();
            for (const HlfsUserInfo& record : volume.GetUsers(quick)) {
                auto row = shape.NewRow();
                row.Set(kHeartbeatUuid, record.heartbeatUuid);
                row.Set(kMacAddress, record.macAddress.GetStringAddress());
                row.Set(kDriverVersion,
                        std::to_string(record.driverVersionMajor) + "." + std::to_string(record.driverVersionMinor));
                row.Set(kHeartbeatOffset, static_cast<long>(record.heartbeatOffset));
                row.Set(kLockingMode, TranslateLockModeInUse(record.lockModeInUse));
                // Each row reads the volume's lock mode again and pairs it with this host's mode.
                row.Set(kStatus, TranslateStatus(volume.GetLockMode(), record.lockModeInUse));
                list->Add(row.Structure());
            }
            // The list becomes the result even when GetUsers returned no records.
            out->SetRootObject(list);
        });
    }
};

} // namespace

const char* TranslateLockModeInUse(unsigned char hostMode)
{
    return hostMode == kHostAtsOnly ? "ATS-only" : "ATS+SCSI";
}

// For example, hostMode 5 shows "ATS+SCSI" as Locking Mode yet counts as ATS-only here.
const char* TranslateStatus(unsigned int volumeMode, unsigned char hostMode)
{
    // Here a host counts as ATS-only by the bit, not by equality as in its "Locking Mode".
    const bool hostAtsOnly = (hostMode & kHostAtsOnly) != 0;
    const bool atsOnly = (volumeMode & LockModeBits::AtsOnly) != 0;
    const bool upgrade = (volumeMode & LockModeBits::UpgradePending) != 0;
    const bool downgrade = (volumeMode & LockModeBits::DowngradePending) != 0;

    // With both pending bits set, ATS-only hosts see a pending downgrade and all other hosts a
    // pending upgrade.
    if (upgrade && downgrade) {
        return hostAtsOnly ? kDowngradePending : kUpgradePending;
    }
    if (upgrade) {
        // With only the upgrade pending, ATS-only hosts are already in the target mode: volume
        // 0x30 with host 4 gives "Normal", with host 0 "ATS Upgrade Pending".
        return hostAtsOnly ? kNormal : kUpgradePending;
    }
    if (downgrade) {
        if (hostAtsOnly) {
            return kDowngradePending;
        }
        // A non-ATS-only host during a downgrade is invalid while the volume still has the
        // ATS-only bit, e.g. 0x50, and normal for 0x40.
        return atsOnly ? kInvalid : kNormal;
    }
    // Not in transition: a host whose mode disagrees with the volume's must unmount.
    return hostAtsOnly == atsOnly ? kNormal : kInvalid;
}

// Registered with the HLFS label and UUID parameters plus liveness, as a read-only table listing.
NodePtr NewHlfsVolumeHostList() { return New<HlfsVolumeHostList>(kHlfsVolumeHostListDecl); }

} // namespace OrvaneCli::StorageCommands
