/*
 * Implements the "storage hlfs lockmode list" and "lockmode set" commands. The list command first
 * reads the host option HLFS3/EnableOnlineATSUpgrade, then gathers the named volumes, or all of
 * them, through GetMultipleHlfsVolumes. For each volume it emits name, UUID, version, translated
 * lock mode and the ATS compatibility worked out by UpdateATSCompatibility. The set command needs
 * exactly one of --ats or --scsi and changes only the ATS-only bit of one chosen volume.
 * TranslateLockMode, declared in Manifest.h, is defined here.
 */
#include <optional>

#include "command/Selection.h"
#include "command/StorageCommand.h"
#include "hlfs/Manifest.h"

namespace OrvaneCli::StorageCommands {

namespace {

// The group and option names are used both for the lookup and in the error text.
constexpr const char* kOptionGroup = "HLFS3";
constexpr const char* kOnlineUpgradeOption = "EnableOnlineATSUpgrade";

// Whether the host allows a mounted volume to be upgraded to ATS-only. Empty when the
// option is not an integer (the reason is on `out`); a missing option throws.
std::optional<bool> ReadOnlineUpgradeEnabled(const OutputPtr& out)
{
    auto options = HostCtl::HostFactory::GetHost()->GetAdvancedOptions();
    auto group = options->GetOptionGroup(kOptionGroup);
    auto option = group->GetOption(kOnlineUpgradeOption);
    // An option of any other type makes the cast yield null, which leads to an error message and
    // an empty result.
    auto* integer = dynamic_cast<HostCtl::AdvancedIntegerOption*>(option.get());
    if (integer == nullptr) {
        out->AddErrorMessage(HostCtl::Misc::StrCat("Advanced option '", kOptionGroup, "/", kOnlineUpgradeOption,
                                                   "' is not an integer option"));
        return std::nullopt;
    }
    // Any non-zero value enables online upgrade, so 1 and 2 both give true.
    return integer->GetValue() != 0;
}

// Long names of the -a and -s flags of the set command.
const char* const kAts = "ats";
const char* const kScsi = "scsi";

enum Field { kVolumeName, kUuid, kType, kLockingMode, kCompatible, kUpgradeModes, kIncompatibility };

const ColumnTable kColumns("VolumeLockModeConfiguration", {
                                                              {kVolumeName, "Volume Name"},
                                                              {kUuid, "UUID"},
                                                              {kType, "Type"},
                                                              {kLockingMode, "Locking Mode"},
                                                              {kCompatible, "ATS Compatible", ColumnType::Bool},
                                                              {kUpgradeModes, "ATS Upgrade Modes"},
                                                              {kIncompatibility, "ATS Incompatibility Reason"},
                                                          });

// A missing reason leaves the field at its empty value.
void SetCompatibility(Row& row, bool compatible, const char* upgradeModes, const char* reason)
{
    row.Set(kCompatible, compatible);
    row.Set(kUpgradeModes, upgradeModes);
    // Only incompatible outcomes pass a reason.
    if (reason != nullptr) {
        row.Set(kIncompatibility, reason);
    }
}

// Fills "ATS Compatible", "ATS Upgrade Modes" and "ATS Incompatibility Reason".
void UpdateATSCompatibility(bool onlineUpgradeEnabled, HlFileSystem& volume, Row& row)
{
    // A volume with only the downgrade-pending bit is judged like an ATS+SCSI one.
    if ((volume.GetLockMode() & (LockModeBits::AtsOnly | LockModeBits::UpgradePending)) != 0) {
        // Modes 0x10, 0x20 and 0x30 all end here; 0x40 alone falls through to the checks below.
        SetCompatibility(row, true, "No upgrade needed", nullptr);
        return;
    }
    // A version-3 volume is refused before its device's ATS support is checked, so this reason
    // wins.
    if (volume.GetMajorVersion() == 3) {
        SetCompatibility(row, false, "None", "ATS on HLFS-3 not supported");
        return;
    }
    // Only a support value of exactly 1 counts; any other value is reported as no support.
    if (volume.GetATSSupport() != 1) {
        SetCompatibility(row, false, "None", "Device does not support ATS");
        return;
    }
    const bool singleExtent = volume.GetExtents().size() <= 1;
    // Zero or one extent counts as single. Two extents with the option on give "Offline", and one
    // extent with the option off also gives "Offline".
    SetCompatibility(row, true, singleExtent && onlineUpgradeEnabled ? "Online/Offline" : "Offline", nullptr);
}

// The volumes named by volume-label and volume-uuid (labels first, every name tried,
// duplicates kept), or every HLFS volume when none is named. True: go on and produce output
// from `volumes`; false: stop without output.
bool GetMultipleHlfsVolumes(const InputPtr& in, const OutputPtr& out,
                            std::vector<std::unique_ptr<HlFileSystem>>& volumes)
{
    std::vector<std::string> labels;
    std::vector<std::string> uuids;
    in->GetParameterList(kOptionVolumeLabel, labels);
    in->GetParameterList(kOptionVolumeUuid, uuids);
    // With this flag, names that are not found are skipped quietly and failures do not stop the
    // command.
    const bool ignore = in->IsFlagSet(kOptionIgnoreErrors);

    bool ok = true;
    // Guarded reports whether the lambda ran to its end; when it does not, the outcome depends
    // only on the ignore flag.
    const bool completed = Guarded(out, [&] {
        auto storage = OpenHostStorageInfo();
        // With no names given, all HLFS file systems are fetched in one call.
        if (labels.empty() && uuids.empty()) {
            volumes = storage->GetHlfsFileSystems(HostCtl::emptyString);
            return;
        }
        auto collect = [&](const std::vector<std::string>& names, VolumeKey key, const char* kind) {
            for (const auto& name : names) {
                auto volume = key == VolumeKey::Uuid ? storage->GetHlfsFileSystemByUuid(name)
                                                     : storage->GetHlfsFileSystemByLabel(name);
                // A name that is not found does not stop the loop, so every missing name gets its
                // own message.
                if (volume) {
                    volumes.push_back(std::move(volume));
                } else if (!ignore) {
                    out->AddErrorMessage(std::string("Error fetching HLFS volume with ") + kind + " '" + name + "'");
                    ok = false;
                }
            }
        };
        // Labels are collected before UUIDs, so output keeps that order; a volume named both ways
        // appears twice.
        collect(labels, VolumeKey::Label, "label");
        collect(uuids, VolumeKey::Uuid, "uuid");
    });
    if (!completed) {
        return ignore;
    }
    // For example, "-l a -l b" with b missing and no ignore flag adds one error and returns false,
    // so nothing is printed although a was found.
    return ok || ignore;
}

const CommandDecl kHlfsVolumeLockModeListDecl = {
    .description = "List the on-disk critical section locking mode for HLFS volumes available on this host.",
    .readOnly = true,
    .result = ListOf(kColumns),
    .formatter = "table",
    .examples = {{"", "Show lockmodes for all HLFS volumes."},
                 {"-l datastore1", "Show lockmode for HLFS volume with label 'datastore1'."},
                 {"-l datastore1 -l datastore2",
                  "Show lockmodes for HLFS volume with label 'datastore1' and HLFS volume with label 'datastore2'."},
                 {"-l datastore1 -u 50ac1b12-6b9eebe0-6765-80c16e6d3408",
                  "Show lockmodes for HLFS volume with label 'datastore1' and HLFS volume with uuid "
                  "'50ac1b12-6b9eebe0-6765-80c16e6d3408'."}},
    .parameters = {LabelParameter("The label of the target HLFS volume.", ParameterType::StringList),
                   UuidParameter("The uuid of the target HLFS volume.", ParameterType::StringList),
                   IgnoreErrorsParameter()}};

// storage hlfs lockmode list
class HlfsVolumeLockModeList final : public StorageCommand {
    using StorageCommand::StorageCommand;

    void Run(const InputPtr& in, const OutputPtr& out) override
    {
        // The report holds the message prefix, the mount-point getter and the ignore flag, and is
        // handed to ReadEachOrSkip for each volume.
        const SkipReport report{"Error getting data for filesystem on '", &HostCtl::Storage::FileSystem::GetMountPoint,
                                in->IsFlagSet(kOptionIgnoreErrors)};
        Guarded(out, [&] {
            // The option is read before any volume, so a non-integer option ends the command with
            // no output at all.
            const std::optional<bool> onlineUpgradeEnabled = ReadOnlineUpgradeEnabled(out);
            if (!onlineUpgradeEnabled) {
                return;
            }
            const RowShape shape = Rows();
            auto list = shape.EmptyList();
            std::vector<std::unique_ptr<HlFileSystem>> volumes;
            // On false the error messages already added are the only output; no list is set.
            if (!GetMultipleHlfsVolumes(in, out, volumes)) {
                return;
            }
            // The volumes are moved in, so the vector is not used after this call.
            ReadEachOrSkip(std::move(volumes), report, out, [&](HlFileSystem& volume) {
                auto row = shape.NewRow();
                row.Set(kVolumeName, volume.GetVolumeName());
                row.Set(kUuid, volume.GetUuid());
                row.Set(kType, GetHlfsVersionString(&volume));
                row.Set(kLockingMode, TranslateLockMode(volume.GetLockMode()));
                // Dereferenced only after the empty check above returned early.
                UpdateATSCompatibility(*onlineUpgradeEnabled, volume, row);
                list->Add(row.Structure());
            });
            out->SetRootObject(list);
        });
    }
};

// Only the first two texts are read below; the lookup-failure slots stay null.
const VolumeSelectorTexts kLockModeTexts = {"You cannot specify both --ats and --scsi.",
                                            "The requested lockmode must be specified either by --ats or --scsi.",
                                            nullptr, nullptr};

const CommandDecl kHlfsVolumeLockModeSetDecl = {
    .description = "Update the on-disk critical section locking mode for a particular HLFS Volume.",
    .examples = {{"-a -l datastore1", "Configure HLFS volume with label 'datastore1'for ATS-only locking."},
                 {"-s -u 50ac1b12-6b9eebe0-6765-80c16e6d3408",
                  "Configure HLFS volume with uuid '50ac1b12-6b9eebe0-6765-80c16e6d3408' for SCSI locking."}},
    .parameters = {HlfsLabelParameter(),
                   HlfsUuidParameter(),
                   {kAts, "a", ParameterType::Flag, "Enable ATS-only locking."},
                   {kScsi, "s", ParameterType::Flag, "Enable SCSI locking."}}};

// storage hlfs lockmode set
class HlfsVolumeLockModeSet final : public StorageCommand {
    using StorageCommand::StorageCommand;

    void Run(const InputPtr& in, const OutputPtr& out) override
    {
        const bool ats = in->IsFlagSet(kAts);
        const bool scsi = in->IsFlagSet(kScsi);
        // Both flags share the "both" text, and the "neither" text covers no flag set; on false
        // the command stops without a result.
        if (!ExactlyOneOf({{ats, kLockModeTexts.both}, {scsi, kLockModeTexts.both}}, kLockModeTexts.neither, out)) {
            return;
        }
        WithSingleHlfsVolume(in, out, [&](HlFileSystem& volume) {
            // Only the ATS-only bit changes; pending bits are carried over as they are.
            const unsigned mode = volume.GetLockMode();
            const bool atsOnly = (mode & LockModeBits::AtsOnly) != 0;
            // The mode is written only when it changes. For example, 0x20 with --ats becomes 0x30,
            // and 0x30 with --scsi becomes 0x20.
            if (ats && !atsOnly) {
                volume.SetLockMode(mode | LockModeBits::AtsOnly);
            } else if (scsi && atsOnly) {
                volume.SetLockMode(mode & ~LockModeBits::AtsOnly);
            }
            // The result is true even when the volume was already in the requested mode and
            // nothing was written.
            out->SetRootObject(MetaBool::New(true));
        });
    }
};

} // namespace

// The bits are tested in order of priority, so 0x30 gives "ATS" and 0x60 gives "ATS UPGRADE
// PENDING".
const char* TranslateLockMode(unsigned mode)
{
    if ((mode & LockModeBits::AtsOnly) != 0) {
        return "ATS";
    }
    if ((mode & LockModeBits::UpgradePending) != 0) {
        return "ATS UPGRADE PENDING";
    }
    if ((mode & LockModeBits::DowngradePending) != 0) {
        return "ATS DOWNGRADE PENDING";
    }
    return "ATS+SCSI";
}

NodePtr NewHlfsVolumeLockModeList() { return New<HlfsVolumeLockModeList>(kHlfsVolumeLockModeListDecl); }
NodePtr NewHlfsVolumeLockModeSet() { return New<HlfsVolumeLockModeSet>(kHlfsVolumeLockModeSetDecl); }

} // namespace OrvaneCli::StorageCommands
