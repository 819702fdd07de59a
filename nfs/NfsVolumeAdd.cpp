/*
 * Defines `storage nfs add`. It reads one server (a plain host, or a host plus knxnic), the share,
 * volume name, connection count, read-only and PE flags and two unsupported tuning options. It
 * asks the host to define the volume and then mounts it through ConfigureAndMount. Input errors
 * end Run before any host call, checked in this order: the server arguments, then a queue depth
 * given without the mount-retry flag. Whether the mount retries, and whether a failed mount keeps
 * the definition, both depend on the NasPreUnmount switch, which is read inside the storage call.
 */
#include <optional>

#include "command/Selection.h"
#include "command/StorageCommand.h"
#include "nfs/Manifest.h"
#include "nfs/NfsAddCommon.h"

namespace OrvaneCli::StorageCommands {

namespace {

constexpr const char* kHost = "host";
constexpr const char* kMountRetry = "unsupported-mount-retry";
constexpr const char* kQueueDepth = "unsupported-queue-depth";

// Where the server is reached: through a named knxnic only when given as host-knxnic.
struct NfsServer {
    std::string host;
    // For a plain host, knxnic is empty and knxnicBound is false; both are set only from a split
    // host-knxnic value.
    bool knxnicBound = false;
    std::string knxnic;
};

// Empty when the server arguments do not fit; the reason is already on `out`.
std::optional<NfsServer> ReadServer(const InputPtr& in, const OutputPtr& out)
{
    if (!IsFeatureEnabled(Feature::NfsKnxnicBinding)) {
        // With the switch off, host-knxnic is not declared and host is required, so only host is
        // read.
        return NfsServer{in->GetParameter(kHost), false, ""};
    }
    const std::string& hostKnxnic = in->GetParameter(kOptionHostKnxnic);
    const std::string& host = in->GetParameter(kHost);
    // Scripts match this text, misspelling included.
    const char* const exactlyOne = "Either hostName or knxnic shoud be provided";
    if (!ExactlyOneOf({{IsGiven(host), exactlyOne}, {IsGiven(hostKnxnic), exactlyOne}}, exactlyOne, out)) {
        return std::nullopt;
    }
    if (IsGiven(host)) {
        return NfsServer{host, false, ""};
    }
    // Split at the first ":knx", so IPv6 addresses keep their colons.
    const auto colon = hostKnxnic.find(":knx");
    if (colon == std::string::npos) {
        out->AddErrorMessage("Invalid host-knxnic input");
        return std::nullopt;
    }
    // Example: "fe80::1:knx0" matches at position 7, giving host "fe80::1" and knxnic "knx0",
    // since colon + 1 drops the colon itself. A knxnic whose name does not start with knx, as in
    // "host1:eth0", finds no match and is rejected.
    return NfsServer{hostKnxnic.substr(0, colon), true, hostKnxnic.substr(colon + 1)};
}

// Connections is declared only with NfsConnections and is limited to 1 to 8. The two unsupported
// options have no short name or description, and queue depth runs from 1 up to the largest
// uint32_t value.
const CommandDecl kNfsVolumeAddDecl = {
    .description = "Add a new NAS volume to the Zephal Host and mount it with the given volume name.",
    .parameters = {
        ServerParameter(kHost, ParameterType::String,
                        "The hostname or IP address of the NAS volume to add and mount on the system.",
                        Feature::NfsKnxnicBinding),
        ServerKnxnicParameter(ParameterType::String,
                              "The hostname or IP address of the NAS volume to add, followed by a colon(:) and knxnic "
                              "name i.e. <host/IP>:<knxnic> ",
                              Feature::NfsKnxnicBinding),
        ShareParameter("NAS"),
        VolumeNameParameter("NAS", "NAS, HLFS or other"),
        {kOptionConnections, "c", ParameterType::Int,
         "The number of RPC connections to be established for the NFS datastore. Minimum and default values are 1 "
         "and maximum is 8. A higher number of connections yields better performance on datastores with higher IO "
         "load.",
         false, IntRange(1, 8), Feature::NfsConnections},
        {NfsAddArg::kReadOnly, "r", ParameterType::Flag, "If set this flag will set the mount point to be read-only."},
        {NfsAddArg::kIsPE, "p", ParameterType::Flag, "If set this flag will set the mount point to be PE."},
        {kMountRetry, "", ParameterType::Flag, ""},
        {kQueueDepth, "", ParameterType::Int, "", false, IntRange(1, 4294967295L)}}};

// storage nfs add
class NfsVolumeAdd final : public StorageCommand {
    using StorageCommand::StorageCommand;

    void Run(const InputPtr& in, const OutputPtr& out) override;
};

} // namespace

void NfsVolumeAdd::Run(const InputPtr& in, const OutputPtr& out)
{
    const std::string& share = in->GetParameter(NfsAddArg::kShare);
    const std::string& volumeName = in->GetParameter(kOptionVolumeName);
    const bool readOnly = in->IsFlagSet(NfsAddArg::kReadOnly);

    // 1 is kept whenever the switch is off or -c is absent, which matches the documented default.
    std::int64_t connections = 1;
    if (IsFeatureEnabled(Feature::NfsConnections) && in->HasParameter(kOptionConnections)) {
        connections = in->GetParameterInt(kOptionConnections);
    }

    // Read after the other inputs but before any host call, so an invalid server ends the command
    // with only ReadServer's message.
    const std::optional<NfsServer> server = ReadServer(in, out);
    if (!server) {
        return;
    }

    const bool isPE = in->IsFlagSet(NfsAddArg::kIsPE);
    const bool mountRetry = in->IsFlagSet(kMountRetry);

    std::uint32_t queueDepth = 0; // none given
    if (in->HasParameter(kQueueDepth)) {
        if (!mountRetry) {
            out->AddErrorMessage("unsupported-queue-depth requires unsupported-mount-retry flag");
            return;
        }
        // The cast keeps the value, because the declared range ends at the largest uint32_t value.
        queueDepth = static_cast<std::uint32_t>(in->GetParameterInt(kQueueDepth));
    }

    WithStorageInfo(StorageInfoPlacement::OutsideGuard, out, [&](StorageInfoImpl& storage) {
        const std::unique_ptr<NetworkFileSystem> volume = storage.AddNetworkFileSystem(
            server->host, share, volumeName, server->knxnicBound, server->knxnic, queueDepth, connections);
        if (!volume) {
            out->AddErrorMessage(NoNewVolumeMessage(volumeName));
            return;
        }
        // With pre-unmount support the host manages the life of an unmounted definition:
        // the mount is made without the retry flag and a failed one keeps the definition.
        const bool preUnmount = IsFeatureEnabled(Feature::NasPreUnmount);
        // Example: with NasPreUnmount off and --unsupported-mount-retry set, flags is
        // kNfsMountRetry and a failed mount removes the definition. With NasPreUnmount on, flags
        // is kNfsMountNoFlags even when the retry flag was given.
        const unsigned flags = preUnmount ? kNfsMountNoFlags : (mountRetry ? kNfsMountRetry : kNfsMountNoFlags);
        const OnMountFailure onFailure = preUnmount ? OnMountFailure::KeepDefinition : OnMountFailure::RemoveDefinition;
        if (ConfigureAndMount(storage, *volume, volumeName, readOnly, isPE, flags, onFailure, out)) {
            out->SetRootObject(MetaBool::New(true));
        }
    });
}

NodePtr NewNfsVolumeAdd() { return New<NfsVolumeAdd>(kNfsVolumeAddDecl); }

} // namespace OrvaneCli::StorageCommands
