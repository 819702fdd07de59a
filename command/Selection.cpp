/*
 * Decides what a command acts on. Shared builders declare the label, UUID, volume-name and
 * ignore-errors parameters. ExactlyOneOf enforces that a single selector is given, and
 * ChooseVolume applies it to label and UUID. GetSingleHlfsVolume then looks up the chosen volume
 * through the host inside the guarded region. Every failure leaves its message on the output and
 * an empty result, so callers only test the result.
 */
#include "command/Selection.h"

namespace OrvaneCli::StorageCommands {

namespace {

// The two not-found formats each take one %s for the value as typed.
const VolumeSelectorTexts kHlfsVolumeTexts = {
    "You cannot specify both --volume-label and --volume-uuid.",
    "A target HLFS volume must be specified either by --volume-label or --volume-uuid.",
    "HLFS volume with label %s could not be found.",
    "HLFS volume with uuid %s could not be found.",
};

} // namespace

ParameterDecl LabelParameter(const char* description, ParameterType type)
{
    // The fields left out keep their defaults, so the parameter is optional and tied to no switch.
    return {.name = kOptionVolumeLabel,
            .shortName = "l",
            .type = type,
            .description = description,
            .valueKind = ValueKind::kVolumeLabel};
}

ParameterDecl UuidParameter(const char* description, ParameterType type)
{
    return {.name = kOptionVolumeUuid,
            .shortName = "u",
            .type = type,
            .description = description,
            .valueKind = ValueKind::kVolumeUuid};
}

ParameterDecl NfsVolumeNameParameter(std::string description)
{
    return {.name = kOptionVolumeName,
            .shortName = "v",
            .type = ParameterType::String,
            .description = std::move(description),
            .required = true,
            .valueKind = ValueKind::kNfsVolumeName};
}

ParameterDecl IgnoreErrorsParameter()
{
    // Positional initialization fills name, short name, type and description in that order.
    return {kOptionIgnoreErrors, "i", ParameterType::Flag,
            "Ignore errors encountered (if any) while retrieving information for each file system."};
}

ParameterDecl HlfsLabelParameter() { return LabelParameter("The label of the target HLFS volume."); }

ParameterDecl HlfsUuidParameter() { return UuidParameter("The uuid of the target HLFS volume."); }

std::optional<std::size_t> ExactlyOneOf(std::initializer_list<Choice> choices, const char* none, const OutputPtr& out)
{
    std::optional<std::size_t> chosen;
    std::size_t index = 0;
    // Stops at the second given choice. {true,true} reports choice 0's conflict and returns empty,
    // {false,false} reports `none` and returns empty, and {false,true} returns 1.
    for (const Choice& choice : choices) {
        if (choice.given) {
            if (chosen) {
                out->AddErrorMessage(std::data(choices)[*chosen].conflict);
                return std::nullopt;
            }
            chosen = index;
        }
        ++index;
    }
    if (!chosen) {
        out->AddErrorMessage(none);
    }
    return chosen;
}

std::optional<VolumeChoice> ChooseVolume(const InputPtr& in, const VolumeSelectorTexts& texts, const OutputPtr& out)
{
    const std::string label = in->GetParameter(kOptionVolumeLabel);
    const std::string uuid = in->GetParameter(kOptionVolumeUuid);
    // Both choices carry the same conflict text, so the message does not depend on which one is
    // given first.
    const auto chosen = ExactlyOneOf({{IsGiven(label), texts.both}, {IsGiven(uuid), texts.both}}, texts.neither, out);
    if (!chosen) {
        return std::nullopt;
    }
    // Position 0 is the label because it is listed first above.
    return *chosen == 0 ? VolumeChoice{VolumeKey::Label, label} : VolumeChoice{VolumeKey::Uuid, uuid};
}

std::string VolumeNotFound(const VolumeChoice& choice, const VolumeSelectorTexts& texts)
{
    return HostCtl::Misc::StrPrintf(choice.ByUuid() ? texts.uuidNotFound : texts.labelNotFound, choice.value.c_str());
}

std::unique_ptr<HlFileSystem> GetSingleHlfsVolume(const InputPtr& in, const OutputPtr& out)
{
    const auto choice = ChooseVolume(in, kHlfsVolumeTexts, out);
    if (!choice) {
        return nullptr;
    }
    std::unique_ptr<HlFileSystem> volume;
    // A HostCtlException thrown while opening the storage or looking the volume up becomes one
    // error message, and `volume` stays empty. A volume that is not found also leaves it empty,
    // with FindVolume's message.
    Guarded(out, [&] {
        volume = FindVolume(*choice, kHlfsVolumeTexts, out, [](const VolumeChoice& c) {
            // The host's storage information is opened for this lookup alone and released when the
            // lambda returns.
            auto storage = OpenHostStorageInfo();
            return c.ByUuid() ? storage->GetHlfsFileSystemByUuid(c.value) : storage->GetHlfsFileSystemByLabel(c.value);
        });
    });
    return volume;
}

} // namespace OrvaneCli::StorageCommands
