/*
 * Holds the shared parts of the snapshot commands: the selector texts, the builder of their
 * parameter lists, the lookup of reason codes, the label/UUID filter read from the input, and the
 * downcasts of host entries. The header's listing and resolve templates use these for every
 * unresolved entry. For each entry they call AsSnapshot and then Matches, and skip the entry when
 * the cast gives null.
 */
#include "hlfs/SnapshotCommon.h"

#include <array>

namespace OrvaneCli::StorageCommands {

const VolumeSelectorTexts kResolveSnapshotTexts = {
    "A target snapshot cannot be specified by both volume label and uuid.",
    "A target HLFS volume must be specified by either volume label or uuid but not both.",
    "No unresolved HLFS snapshots with volume label '%s' found.",
    "No unresolved HLFS snapshots with volume UUID '%s' found.",
};

std::vector<ParameterDecl> SnapshotParameters(const char* target, std::initializer_list<ParameterDecl> own)
{
    // Both selectors start with empty help text, which the next two lines replace. They are
    // reached by index, so they must stay at positions 0 and 1.
    std::vector<ParameterDecl> parameters = {LabelParameter(""), UuidParameter("")};
    parameters[0].description = HostCtl::Misc::StrCat("The HLFS volume label of ", target, ".");
    parameters[1].description = HostCtl::Misc::StrCat("The HLFS volume uuid of ", target, ".");
    // The command's own parameters follow the two selectors in the order given. With the default
    // empty list, only the two selectors remain.
    parameters.insert(parameters.end(), own);
    return parameters;
}

const char* TranslateSnapshotReason(unsigned code)
{
    static constexpr std::array<const char*, 8> reasons = {
        "ok",
        "duplicate extents found",
        "some extents missing",
        "extra extents found",
        "failed to check for existing active volumes",
        "the volume is being actively used",
        "the original volume is still online",
        "the original volume has some extents online",
    };
    // Any code past the table falls back, for example 8 or higher. Code 0 reads "ok" and code 5
    // reads "the volume is being actively used".
    return code < reasons.size() ? reasons[code] : "unknown error";
}

SnapshotSelection SnapshotSelection::FromInput(const InputPtr& in)
{
    return {in->GetParameter(kOptionVolumeLabel), in->GetParameter(kOptionVolumeUuid)};
}

bool SnapshotSelection::Matches(UnresolvedHlfsVolumeImpl& volume) const
{
    if (IsGiven(uuid) && volume.GetUuid() != uuid) {
        return false;
    }
    // Example: with label "a" and an empty uuid, the UUID check is skipped and only
    // GetVolumeName() == "a" decides.
    return !IsGiven(label) || volume.GetVolumeName() == label;
}

UnresolvedHlfsVolumeImpl* AsSnapshot(const std::unique_ptr<UnresolvedHlfsVolume>& entry)
{
    // Ownership stays with `entry`. The returned pointer is valid only as long as that unique_ptr
    // keeps the object.
    return dynamic_cast<UnresolvedHlfsVolumeImpl*>(entry.get());
}

UnresolvedHlfsExtentImpl* AsSnapshotExtent(const std::unique_ptr<UnresolvedHlfsExtent>& entry)
{
    return dynamic_cast<UnresolvedHlfsExtentImpl*>(entry.get());
}

} // namespace OrvaneCli::StorageCommands
