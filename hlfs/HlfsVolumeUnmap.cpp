/*
 * Implements the "storage hlfs unmap" command for one volume chosen by label or UUID. An unmounted
 * or inaccessible volume is refused with a message that names the identifier. The optional reclaim
 * unit defaults to 200 blocks and must lie in 1..4294967295 before UnmapVolume is called. The
 * result true is set only after that call returns.
 */
#include <limits>

#include "command/StorageCommand.h"
#include "hlfs/ChosenVolume.h"
#include "hlfs/Manifest.h"

namespace OrvaneCli::StorageCommands {

using HostCtl::Misc::StrCat;

namespace {
constexpr const char* kReclaimUnitParameter = "reclaim-unit";

// Used when -n is not given at all.
constexpr std::int64_t kDefaultReclaimUnit = 200;
// The host counts blocks per iteration in an unsigned 32-bit value.
constexpr std::int64_t kMaxReclaimUnit = std::numeric_limits<std::uint32_t>::max();

const CommandDecl kHlfsVolumeUnmapDecl = {
    .description = "Reclaim the space by unmapping free blocks from HLFS Volume",
    .parameters = {LabelParameter("The label of the HLFS volume to unmap the free blocks."),
                   UuidParameter("The uuid of the HLFS volume to unmap the free blocks."),
                   {kReclaimUnitParameter, "n", ParameterType::Int,
                    "Number of HLFS blocks that should be unmapped per iteration."}}};

// storage hlfs unmap
class HlfsVolumeUnmap final : public StorageCommand {
    using StorageCommand::StorageCommand;

    void Run(const InputPtr& in, const OutputPtr& out) override;
};

} // namespace

void HlfsVolumeUnmap::Run(const InputPtr& in, const OutputPtr& out)
{
    WithChosenVolume(in, out, [&](HlFileSystemImpl& volume, const std::string& identifier) {
        // The mount check comes first, so an unmounted volume is never reported as inaccessible.
        if (!volume.IsMounted()) {
            out->AddErrorMessage(StrCat("Volume(", identifier, ") is unmounted"));
            return;
        }
        if (!volume.IsAccessible()) {
            out->AddErrorMessage(StrCat("Volume(", identifier, ") is inaccessible"));
            return;
        }
        // The value is held in 64 bits so negative and too-large inputs can be caught before
        // narrowing. Values 0, -1 and 5000000000 are all refused.
        std::int64_t reclaimUnit = kDefaultReclaimUnit;
        if (in->HasParameter(kReclaimUnitParameter)) {
            reclaimUnit = in->GetParameterInt(kReclaimUnitParameter);
            if (reclaimUnit <= 0) {
                out->AddErrorMessage("reclaimUnit must be greater than zero");
                return;
            }
            // Larger counts would be cut to 32 bits on the way to the host.
            if (reclaimUnit > kMaxReclaimUnit) {
                out->AddErrorMessage("reclaimUnit must not be greater than 4294967295");
                return;
            }
        }
        // After the checks above the value fits the unsigned range, so the cast keeps it
        // unchanged.
        volume.UnmapVolume(static_cast<unsigned>(reclaimUnit), nullptr);
        out->SetRootObject(MetaBool::New(true));
    });
}

NodePtr NewHlfsVolumeUnmap() { return New<HlfsVolumeUnmap>(kHlfsVolumeUnmapDecl); }

} // namespace OrvaneCli::StorageCommands
