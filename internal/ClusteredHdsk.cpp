/*
 * Declares the two clustered HDSK commands. The get command is a HlfsVolumeReport: its Fill writes
 * each reported volume's enabled state into a one-column Bool row. The set command reads the Bool
 * parameter "enabled" and passes it to SetClusteredHdskEnabled on the volume that
 * WithSingleHlfsVolume hands over, which is selected by the HLFS label and UUID parameters.
 */
#include "command/Selection.h"
#include "command/StorageCommand.h"
#include "internal/Manifest.h"

namespace OrvaneCli::StorageCommands {

namespace {

constexpr const char* kEnabledParameter = "enabled";

enum Field { kEnabledField };
// The enumerator is the key the row is filled by, so kEnabledField must stay paired with the
// "Enabled" entry of this table.
const ColumnTable kColumns("ClusteredHdskInfo", {{kEnabledField, "Enabled", ColumnType::Bool}}, false);

// storage internal clusteredhdsk get
class ClusteredHdskGet final : public HlfsVolumeReport {
    using HlfsVolumeReport::HlfsVolumeReport;

    void Fill(HlFileSystem& volume, Row& row) override { row.Set(kEnabledField, volume.IsClusteredHdskEnabled()); }
};

const CommandDecl kClusteredHdskSetDecl = {
    .description = "Enable or disable clustered HDSK support.",
    .parameters = {
        HlfsLabelParameter(),
        HlfsUuidParameter(),
        {kEnabledParameter, "e", ParameterType::Bool, "The new enabled state of the clustered HDSK support.", true}}};

// storage internal clusteredhdsk set
class ClusteredHdskSet final : public StorageCommand {
    using StorageCommand::StorageCommand;

    void Run(const InputPtr& in, const OutputPtr& out) override
    {
        WithSingleHlfsVolume(in, out, [&](HlFileSystem& volume) {
            // The parameter is declared as ParameterType::Bool, and the read must keep that type,
            // because reading it as another type throws.
            volume.SetClusteredHdskEnabled(in->GetParameterBool(kEnabledParameter));
            // Set only once the host has taken the change: a failure leaves no result.
            out->SetRootObject(MetaBool::New(true));
        });
    }
};

} // namespace

NodePtr NewClusteredHdskGet()
{
    return New<ClusteredHdskGet>("Get information about clustered HDSK support.", kColumns);
}
// The declaration is shared by every node this makes. Each call builds a new command.
NodePtr NewClusteredHdskSet() { return New<ClusteredHdskSet>(kClusteredHdskSetDecl); }

} // namespace OrvaneCli::StorageCommands
