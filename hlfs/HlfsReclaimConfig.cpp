/*
 * Implements reading and setting of an HLFS volume's space-reclamation (unmap) settings. The get
 * command is an HlfsVolumeReport whose Fill copies the volume's unmap property into four columns.
 * The set command picks one volume through WithSingleHlfsVolume and requires at least one of
 * granularity, priority or method. It checks the integers against the widths of the host's fields
 * and then writes a complete new property, so settings that are not given are reset rather than
 * kept.
 */
#include <limits>

#include "command/Selection.h"
#include "command/StorageCommand.h"
#include "hlfs/Manifest.h"

namespace OrvaneCli::StorageCommands {

using HostCtl::Storage::HlfsVolumeUnmapProperty;

namespace {

enum Field { kGranularityField, kPriorityField, kMethodField, kBandwidthField };

constexpr const char* kGranularityParameter = "reclaim-granularity";
constexpr const char* kPriorityParameter = "reclaim-priority";
constexpr const char* kMethodParameter = "reclaim-method";
constexpr const char* kBandwidthParameter = "reclaim-bandwidth";

// The two method values the set command accepts; any other string is refused with "Unsupported
// unmap method".
constexpr const char* kMethodPriority = "priority";
constexpr const char* kMethodFixed = "fixed";

// The host keeps the granularity in an unsigned and the bandwidth in a signed 32-bit value.
constexpr std::int64_t kMaxGranularity = std::numeric_limits<std::uint32_t>::max();
// The bandwidth bounds are the full signed 32-bit range, -2147483648 to 2147483647, which is the
// range the error message states.
constexpr std::int64_t kMinBandwidth = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMaxBandwidth = std::numeric_limits<std::int32_t>::max();

const ColumnTable kColumns("HlfsReclaim",
                           {
                               {kGranularityField, "Reclaim Granularity", ColumnType::Int, {.unit = "Bytes"}},
                               {kPriorityField, "Reclaim Priority"},
                               {kMethodField, "Reclaim Method"},
                               {kBandwidthField, "Reclaim Bandwidth", ColumnType::Int, {.unit = "MB/s"}},
                           });

// storage hlfs reclaim config get
class HlfsReclaimConfigGet final : public HlfsVolumeReport {
    using HlfsVolumeReport::HlfsVolumeReport;

    // Fills one row from the volume's unmap property: granularity widened to long, priority and
    // method as strings, bandwidth narrowed to int.
    void Fill(HlFileSystem& volume, Row& row) override;
};

const CommandDecl kHlfsReclaimConfigSetDecl = {
    .description = "Set space reclamation configuration parameters",
    .parameters = {
        HlfsLabelParameter(),
        HlfsUuidParameter(),
        {kGranularityParameter, "g", ParameterType::Int, "Minimum granularity of automatic space reclamation in bytes"},
        {kPriorityParameter, "p", ParameterType::String,
         "Priority of automatic space reclamation. Supported options are %ENUM%.", false,
         StringEnum({{"none", ""}, {"low", ""}, {"medium", ""}, {"high", ""}})},
        {kMethodParameter, "m", ParameterType::String,
         "Method of automatic space reclamation.  Supported options are %ENUM%.", false,
         StringEnum({{kMethodPriority, ""}, {kMethodFixed, ""}})},
        {kBandwidthParameter, "b", ParameterType::Int, "Space reclamation fixed bandwidth (MB/s)"}}};

// storage hlfs reclaim config set
class HlfsReclaimConfigSet final : public StorageCommand {
    using StorageCommand::StorageCommand;

    void Run(const InputPtr& in, const OutputPtr& out) override;
};

} // namespace

void HlfsReclaimConfigGet::Fill(HlFileSystem& volume, Row& row)
{
    const HlfsVolumeUnmapProperty property = volume.GetUnmapProperty();
    row.Set(kGranularityField, static_cast<long>(property.granularity));
    row.Set(kPriorityField, property.priority);
    row.Set(kMethodField, property.method);
    row.Set(kBandwidthField, static_cast<int>(property.bandwidth));
}

void HlfsReclaimConfigSet::Run(const InputPtr& in, const OutputPtr& out)
{
    // The volume comes first: a selection error hides any parameter error.
    WithSingleHlfsVolume(in, out, [&](HlFileSystem& volume) {
        // Granularity counts as given when the parameter is present, while priority and method
        // count only when IsGiven accepts their strings; a bandwidth on its own does not pass this
        // check.
        const bool granularityGiven = in->HasParameter(kGranularityParameter);
        const std::string priority = in->GetParameter(kPriorityParameter);
        const std::string method = in->GetParameter(kMethodParameter);
        if (!granularityGiven && !IsGiven(priority) && !IsGiven(method)) {
            out->AddErrorMessage(
                "You have to specify at least one of - reclaim-granularity, reclaim-priority, reclaim-method");
            return;
        }

        // When no granularity is given it stays 0, and 0 is what gets written.
        std::int64_t granularity = 0;
        if (granularityGiven) {
            granularity = in->GetParameterInt(kGranularityParameter);
            // For example, -1 is refused here and 4294967296 by the next check, while 4294967295
            // is accepted.
            if (granularity < 0) {
                out->AddErrorMessage("reclaim-granularity must be greater than or equal to zero");
                return;
            }
            // Larger values would be cut to 32 bits in the record.
            if (granularity > kMaxGranularity) {
                out->AddErrorMessage("reclaim-granularity must not be greater than 4294967295");
                return;
            }
        }

        // Every call writes the whole record; what is not given is written empty, not kept.
        HlfsVolumeUnmapProperty property;
        // After the checks the value lies in 0..4294967295, so the cast keeps it whole.
        property.granularity = static_cast<std::uint32_t>(granularity);
        property.priority = priority;
        // Bandwidth stays 0 unless the fixed method sets it below.
        property.bandwidth = 0;
        property.reserved = 0;
        // With no method the method is written as priority, even when priority is empty: giving
        // only a granularity of 4096 writes granularity 4096, an empty priority, method priority
        // and bandwidth 0.
        if (!IsGiven(method)) {
            property.method = kMethodPriority;
        } else if (method == kMethodPriority) {
            // The priority method needs a priority value; without one nothing is written.
            if (!IsGiven(priority)) {
                out->AddErrorMessage("reclaim-priority should be specified");
                return;
            }
            property.method = kMethodPriority;
        } else if (method == kMethodFixed) {
            // The fixed method needs the bandwidth parameter to be present; a priority that was
            // also given is still written with it.
            if (!in->HasParameter(kBandwidthParameter)) {
                out->AddErrorMessage("reclaim-bandwidth should be specified");
                return;
            }
            const std::int64_t bandwidth = in->GetParameterInt(kBandwidthParameter);
            if (bandwidth < kMinBandwidth || bandwidth > kMaxBandwidth) {
                out->AddErrorMessage("reclaim-bandwidth must be between -2147483648 and 2147483647");
                return;
            }
            property.bandwidth = static_cast<std::int32_t>(bandwidth);
            property.method = kMethodFixed;
        } else {
            out->AddErrorMessage("Unsupported unmap method");
            return;
        }

        // Reached only after every check has passed; each error above returns first and leaves the
        // volume's settings unchanged.
        volume.SetUnmapProperty(property);
        out->SetRootObject(MetaBool::New(true));
    });
}

// The get command is built from a description and the column table, with no parameter list of its
// own.
NodePtr NewHlfsReclaimConfigGet()
{
    return New<HlfsReclaimConfigGet>("Get space reclamation configuration parameters", kColumns);
}
NodePtr NewHlfsReclaimConfigSet() { return New<HlfsReclaimConfigSet>(kHlfsReclaimConfigSetDecl); }

} // namespace OrvaneCli::StorageCommands
