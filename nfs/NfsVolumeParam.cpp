/*
 * Defines the parameter get and set commands for NFS v3 and v4.1 volumes. Both directions work
 * only on non-PE volumes, chosen through a VolumeQuery function pointer, and match volumes by
 * exact name. Get runs ListVolumeParams, which writes the four shared size fields and then lets a
 * per-version callback fill the switch-gated extras. Set runs SetVolumeParams, which calls a
 * per-command callback on each matching volume and reports true only if at least one matched and
 * none failed. The two set commands accept different extras: v3 takes a single knxnic and a
 * connection count, v4.1 a list of host-knxnic texts.
 */
#include <initializer_list>
#include <vector>

#include "command/Selection.h"
#include "command/StorageCommand.h"
#include "nfs/Manifest.h"

namespace OrvaneCli::StorageCommands {

namespace {
constexpr const char* kMaxQueueDepth = "maxqueuedepth";
constexpr const char* kKnxnic = "knxnic";
// A request for exactly this text lists every volume, so a volume actually named all cannot be
// listed on its own.
constexpr const char* kAllVolumes = "all";

// The non-PE volumes of one NFS version.
using VolumeQuery = std::vector<std::unique_ptr<NetworkFileSystem>> (*)(StorageInfoImpl&);

// PE volumes are excluded from both get and set, so set reports a PE volume's name as not found
// and get returns an empty list for it.
std::vector<std::unique_ptr<NetworkFileSystem>> NonPEV3Volumes(StorageInfoImpl& storage)
{
    return storage.GetV3NetworkFileSystems(&StorageInfoImpl::IsNotPE);
}

std::vector<std::unique_ptr<NetworkFileSystem>> NonPEV41Volumes(StorageInfoImpl& storage)
{
    return storage.GetV41NetworkFileSystems(&StorageInfoImpl::IsNotPE);
}

// The first four fields are the same in both versions; each adds its own after them.
enum Field {
    kVolumeNameField,
    kMaxQueueDepthField,
    kMaxReadField,
    kMaxWriteField,
    kKnxnicField,
    kKnxnicsField,
    kConnectionsField
};

// The columns of both versions, then `own`, the version's own ones.
std::vector<Column> ParamColumns(std::initializer_list<Column> own)
{
    // Example: kV3Columns gets these four plus Knxnic and Connections, six in all; kV41Columns
    // gets these four plus Knxnics, five in all.
    std::vector<Column> columns = {
        {kVolumeNameField, "Volume Name"},
        {kMaxQueueDepthField, "MaxQueueDepth", ColumnType::Int},
        {kMaxReadField, "MaxReadTransferSize", ColumnType::Int},
        {kMaxWriteField, "MaxWriteTransferSize", ColumnType::Int},
    };
    // Appended after the shared four, so the base columns always come first.
    columns.insert(columns.end(), own);
    return columns;
}

const ColumnTable kV3Columns(
    "NasMountParams",
    ParamColumns({{kKnxnicField, "Knxnic", ColumnType::String, {.feature = Feature::NfsKnxnicBinding}},
                  {kConnectionsField, "Connections", ColumnType::Int, {.feature = Feature::NfsConnections}}}));

const ColumnTable kV41Columns(
    "NasMountParams",
    ParamColumns({{kKnxnicsField, "Knxnics", ColumnType::String, {.feature = Feature::Nfs41KnxnicBinding}}}));

// Rows of the non-PE volumes named `name` (only the first that could be read), or of every
// one for "all". `fillExtras` sets the fields after the sizes. A volume's name is read outside
// the skip region: failing to read it ends the listing.
template <typename FillExtras>
void ListVolumeParams(const std::string& name, VolumeQuery query, const RowShape& shape, const OutputPtr& out,
                      FillExtras&& fillExtras)
{
    // An exact, case-sensitive comparison, so "All" is treated as a volume name.
    const bool all = name == kAllVolumes;
    auto rows = shape.EmptyList();
    const SkipReport report{"Error getting params for mount '", &HostCtl::Storage::FileSystem::GetVolumeName};
    WithStorageInfo(StorageInfoPlacement::InsideGuard, out, [&](StorageInfoImpl& storage) {
        const auto volumes = query(storage);
        for (const auto& volume : volumes) {
            // The name read here is reused for the row, so the host is asked for it once per
            // volume.
            const std::string volumeName = volume->GetVolumeName();
            if (!all && volumeName != name) {
                continue;
            }
            // Example: with two volumes named ds1 where the first cannot be read, the first is
            // reported and skipped, the second fills the row, and the loop then stops.
            const bool added = ReadOrSkip(*volume, report, out, [&](NetworkFileSystem& readable) {
                auto row = shape.NewRow();
                row.Set(kVolumeNameField, volumeName);
                row.Set(kMaxQueueDepthField, static_cast<long>(readable.GetMaxQueueDepth()));
                row.Set(kMaxReadField, static_cast<long>(readable.GetMaxReadTransferSize()));
                row.Set(kMaxWriteField, static_cast<long>(readable.GetMaxWriteTransferSize()));
                fillExtras(readable, row);
                rows->Add(row.Structure());
            });
            // With all, the loop never breaks; for a single name it stops at the first row
            // actually added.
            if (added && !all) {
                break;
            }
        }
        // Set even when nothing matched, so get reports an unknown name as an empty list, not as
        // an error.
        out->SetRootObject(rows);
    });
}

// Applies `apply` to every non-PE volume named `name`. The first failure is reported and ends
// the command without a result (what was applied before it stays applied). Finding no such
// volume is a failure too: nothing was changed, so success would be a false report.
template <typename Apply>
void SetVolumeParams(const std::string& name, VolumeQuery query, const char* kindOfVolume, const OutputPtr& out,
                     Apply&& apply)
{
    WithStorageInfo(StorageInfoPlacement::InsideGuard, out, [&](StorageInfoImpl& storage) {
        const auto volumes = query(storage);
        bool found = false;
        // Every volume with the name is changed, not only the first, so duplicate names all
        // receive the same settings.
        for (const auto& volume : volumes) {
            if (volume->GetVolumeName() != name) {
                continue;
            }
            found = true;
            try {
                apply(*volume);
            } catch (const HostCtlException& e) {
                // The return leaves the lambda without setting a result, and volumes later in the
                // list are not touched.
                out->AddErrorMessage(HostCtl::Misc::StrCat("Error setting params for mount '", name, "': ", e.message));
                return;
            }
        }
        if (!found) {
            // Reached only when no volume matched, since a failure returns earlier and any match
            // sets found.
            out->AddErrorMessage(HostCtl::Misc::StrCat("No ", kindOfVolume, " volume named '", name, "' was found"));
            return;
        }
        // With only the name given, a found volume receives no setter calls and the command still
        // reports true.
        out->SetRootObject(MetaBool::New(true));
    });
}

// Does nothing when -q is absent, so the other settings can be changed on their own; the cast
// keeps the value because MaxQueueDepthParameter limits it to the uint32_t range.
void ApplyMaxQueueDepth(const InputPtr& in, NetworkFileSystem& volume)
{
    if (in->HasParameter(kMaxQueueDepth)) {
        volume.SetMaxQueueDepth(static_cast<std::uint32_t>(in->GetParameterInt(kMaxQueueDepth)), true);
    }
}

ParameterDecl MaxQueueDepthParameter(const char* description)
{
    return {kMaxQueueDepth, "q", ParameterType::Int, description, false, IntRange(1, 4294967295L)};
}

// storage nfs param get, storage nfs41 param get: the row's shape says which fields follow
// the sizes.
template <HostCtl::Storage::NfsVersion kVersion>
class NfsVolumeParamGet final : public StorageCommand {
    using StorageCommand::StorageCommand;

    void Run(const InputPtr& in, const OutputPtr& out) override
    {
        const RowShape shape = Rows();
        // Picked by the template argument: NFS_VERSION_41 queries v4.1 volumes, and any other
        // version queries v3 ones.
        const VolumeQuery query = kVersion == HostCtl::Storage::NFS_VERSION_41 ? NonPEV41Volumes : NonPEV3Volumes;
        ListVolumeParams(
            in->GetParameter(kOptionVolumeName), query, shape, out, [&](NetworkFileSystem& volume, Row& row) {
                // SetIfPresent writes only fields the shape holds: v3 rows can take kKnxnicField
                // and kConnectionsField, and v4.1 rows only kKnxnicsField.
                row.SetIfPresent(kKnxnicField, [&] { return volume.GetKnxnics(); })
                    .SetIfPresent(kKnxnicsField, [&] { return volume.GetKnxnics(); })
                    .SetIfPresent(kConnectionsField, [&] { return static_cast<long>(volume.GetConnectionsParam()); });
            });
    }
};

const CommandDecl kV3GetDecl = {.description = "Get the volume parameters of the NAS volumes.",
                                .readOnly = true,
                                .result = ListOf(kV3Columns),
                                .formatter = "table",
                                .parameters = {NfsVolumeNameParameter("NAS volume name(\"all\" to list all).")}};

const CommandDecl kV41GetDecl = {.description = "Get the volume parameters of the NFS v4.1 volumes.",
                                 .readOnly = true,
                                 .result = ListOf(kV41Columns),
                                 .formatter = "table",
                                 .parameters = {NfsVolumeNameParameter("NFS v4.1 volume name(\"all\" to list all).")}};

const CommandDecl kNfsVolumeParamSetDecl = {
    .description = "Set the volume parameters of the NAS volumes.",
    .parameters = {NfsVolumeNameParameter("The NAS volume name."),
                   MaxQueueDepthParameter("The maximum queue depth for the NAS volume."),
                   {kKnxnic, "I", ParameterType::String, "The new knxnic to be configured for the NAS volume.", false,
                    nullptr, Feature::NfsKnxnicBinding},
                   {kOptionConnections, "c", ParameterType::Int,
                    "The number of RPC connections to be established for the NFS datastore. A higher number of "
                    "connections yields better performance on datastores with higher IO load.",
                    false, IntRange(1, 8), Feature::NfsConnections}}};

// storage nfs param set
class NfsVolumeParamSet final : public StorageCommand {
    using StorageCommand::StorageCommand;

    void Run(const InputPtr& in, const OutputPtr& out) override
    {
        // The switches are read once, before any volume is touched, so every matching volume gets
        // the same decision.
        const bool knxnicBinding = IsFeatureEnabled(Feature::NfsKnxnicBinding);
        const bool connections = IsFeatureEnabled(Feature::NfsConnections);
        // Only parameters the switches declared are read.
        const std::string knxnic = knxnicBinding ? in->GetParameter(kKnxnic) : std::string();
        // A knxnic that is not given leaves each volume's knxnic as it is.
        const bool setKnxnic = IsGiven(knxnic);
        const bool setConnections = connections && in->HasParameter(kOptionConnections);
        SetVolumeParams(
            in->GetParameter(kOptionVolumeName), NonPEV3Volumes, "NAS", out, [&](NetworkFileSystem& volume) {
                ApplyMaxQueueDepth(in, volume);
                if (setKnxnic) {
                    volume.SetKnxnics(knxnic);
                }
                if (setConnections) {
                    // The cast keeps the value, because the parameter is limited to 1 to 8.
                    volume.SetConnectionsParam(static_cast<std::int32_t>(in->GetParameterInt(kOptionConnections)));
                }
            });
    }
};

const CommandDecl kNfs41VolumeParamSetDecl = {
    .description = "Set the volume parameters of the NFS v4.1 volumes.",
    .parameters = {NfsVolumeNameParameter("The NFS v4.1 volume name."),
                   MaxQueueDepthParameter("The maximum queue depth for the NFS v4.1 volume."),
                   {kOptionHostKnxnic, "I", ParameterType::StringList,
                    "The hostname or IP address followed by a colon(:) and knxnic name. This parameter can be "
                    "specified more than once. E.g.: --host-knxnic=host1:knxnic1 --host-knxnic=ip2:knxnic2",
                    false, nullptr, Feature::Nfs41KnxnicBinding}}};

// storage nfs41 param set
class Nfs41VolumeParamSet final : public StorageCommand {
    using StorageCommand::StorageCommand;

    void Run(const InputPtr& in, const OutputPtr& out) override
    {
        // Stays empty while the switch is off, so the knxnics of every volume are then left
        // unchanged.
        std::vector<std::string> hostKnxnics;
        if (IsFeatureEnabled(Feature::Nfs41KnxnicBinding)) {
            in->GetParameterList(kOptionHostKnxnic, hostKnxnics);
        }
        // All host-knxnic texts go to the host as one comma-joined value, each still in
        // host:knxnic form.
        const std::string knxnics = JoinWithCommas(hostKnxnics);
        SetVolumeParams(in->GetParameter(kOptionVolumeName), NonPEV41Volumes, "NFS v4.1", out,
                        [&](NetworkFileSystem& volume) {
                            ApplyMaxQueueDepth(in, volume);
                            // An empty list never calls SetKnxnics, so this command cannot clear
                            // the knxnics.
                            if (!hostKnxnics.empty()) {
                                volume.SetKnxnics(knxnics);
                            }
                        });
    }
};

} // namespace

// Get is one template over the version, paired with its declaration; set has one class per version
// because the two take different inputs.
NodePtr NewNfsVolumeParamGet() { return New<NfsVolumeParamGet<HostCtl::Storage::NFS_VERSION_3>>(kV3GetDecl); }
NodePtr NewNfsVolumeParamSet() { return New<NfsVolumeParamSet>(kNfsVolumeParamSetDecl); }
NodePtr NewNfs41VolumeParamGet() { return New<NfsVolumeParamGet<HostCtl::Storage::NFS_VERSION_41>>(kV41GetDecl); }
NodePtr NewNfs41VolumeParamSet() { return New<Nfs41VolumeParamSet>(kNfs41VolumeParamSetDecl); }

} // namespace OrvaneCli::StorageCommands
