/*
 * Backs the host's storage objects with records of a simulated state. Each object holds a shared
 * Handle carrying a kind, an id, a volume name, a position hint and an extent index, and methods
 * that act on an object resolve that handle by id to the current FileSystemRecord or
 * UnresolvedVolume, failing with "no longer exists" once the record has gone. Calls run through
 * Runtime::Run or OnFileSystem under a dotted call name, with their arguments as a JSON array, and
 * field edits go through Change, ReadField and WriteField with the FsKey that names the field.
 * HlFileSystemImpl and the unresolved-copy classes forward to these helpers; mounting or
 * resignaturing a copy moves it from unresolvedVolumes into fileSystems.
 */
#include "HostObjects.h"

#include "host/Backend.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>

namespace HostSim::Objects {

using Model::FsKey;
using Model::FsKind;
using J = nlohmann::ordered_json;
using KnxCtl::Storage::HlFileSystemImpl;
using KnxCtl::Storage::UnresolvedHlfsExtentImpl;
using KnxCtl::Storage::UnresolvedHlfsVolumeImpl;

namespace {

// Runs `body` on the UnresolvedVolume behind `handle`; `call` and `args` go to OnRecord unchanged.
template <typename F>
auto OnUnresolved(const Handle& handle, std::string_view call, const J* args, F&& body)
{
    return OnRecord<UnresolvedVolume>(handle, call, args, std::forward<F>(body));
}

template <typename F>
auto OnUnresolvedExtent(const Handle& handle, std::string_view call, F&& body)
{
    // The extent is looked up inside Runtime::Run, so a copy that has gone or an index out of
    // range fails as this call; the fault check is keyed by the extent's device name and no
    // arguments are passed.
    return Runtime::Run(call, nullptr, [&] {
        const Model::UnresolvedExtent& extent = ResolveUnresolvedExtent(handle);
        Runtime::CheckFault(call, {extent.deviceName});
        return body(extent);
    });
}

HandlePtr ExtentHandle(const Handle& volume, int index)
{
    // A copy of the volume's handle, so the extent resolves through the same id, name and position
    // hint; only the extent index differs.
    auto handle = std::make_shared<Handle>(volume);
    handle->extent = index;
    return handle;
}

// Appends a file system made from an unresolved copy and removes the copy.
FileSystemRecord& AdoptCopy(UnresolvedVolume& copy, const std::string& uuid, const std::string& name)
{
    // `copy` must be an element of this state's unresolvedVolumes, because it is looked up by id
    // and erased below.
    Model::State& st = Runtime::CheckedState();
    FileSystemRecord fs;
    // Each adopted copy takes the next file system id, and the counter moves on.
    fs.id = st.nextFileSystemId++;
    fs.kind = FsKind::Hlfs;
    fs.type = HlFileSystem::HLFS_TYPE;
    fs.volumeName = name;
    fs.uuid = uuid;
    // These fields are marked as set on the new record; lvmUuid is marked only when the copy has
    // one.
    for (FsKey key : {FsKey::type, FsKey::volumeName, FsKey::uuid, FsKey::capacity, FsKey::majorVersion, FsKey::extents,
                      FsKey::mounted})
        fs.Mark(key);
    auto& hlfs = fs.MutableHlfs();
    hlfs.lvmUuid = copy.lvmUuid;
    if (!copy.lvmUuid.empty())
        fs.Mark(FsKey::lvmUuid);
    hlfs.majorVersion = copy.majorVersion;
    fs.capacity = copy.capacity;
    // Null extents are dropped, so a copy with extents [a, null, b] gives a file system with
    // extents [a, b].
    for (const auto& e : copy.extents)
        if (!e.null)
            hlfs.extents.push_back({e.deviceName, e.partition});
    // ResolveDefaults runs after every field copied above is in place, so it sees them.
    Model::ResolveDefaults(fs);

    // The id is saved first because `copy` refers into unresolvedVolumes and is gone after the
    // erase.
    const std::uint64_t copyId = copy.id;
    auto& copies = st.unresolvedVolumes;
    copies.erase(std::find_if(copies.begin(), copies.end(), [&](const auto& u) { return u.id == copyId; }));
    // push_back may move the elements of fileSystems, so references into it taken earlier are no
    // longer good; the one returned here is.
    st.fileSystems.push_back(std::move(fs));
    st.Mark(Model::TopKey::fileSystems);
    st.Mark(Model::TopKey::unresolvedVolumes);
    // Both lists changed, so the runtime's indexes are invalidated before anything looks records
    // up again.
    Runtime::InvalidateIndexes();
    Runtime::MarkDirty();
    return st.fileSystems.back();
}

} // namespace

namespace {
// The record's place in `list` when it is one of its elements (a hint for later look-ups).
template <typename Record>
std::size_t PlaceIn(const std::vector<Record>& list, const Record& record)
{
    // std::less orders any two pointers, so a record outside the list is told apart without
    // comparing unrelated pointers with <, and gives -1 as no hint. A record at data() + 2 of a
    // 3-element list gives 2.
    std::less<const Record*> before;
    if (list.empty() || before(&record, list.data()) || !before(&record, list.data() + list.size()))
        return static_cast<std::size_t>(-1);
    return static_cast<std::size_t>(&record - list.data());
}
} // namespace

HandlePtr MakeHandle(const FileSystemRecord& record)
{
    // The hint is where the record sits right now, or -1 when it is not one of the state's
    // fileSystems.
    auto handle = std::make_shared<Handle>(Handle{Handle::Kind::FileSystem, -1, record.id, record.volumeName});
    handle->position = PlaceIn(Runtime::CheckedState().fileSystems, record);
    return handle;
}

HandlePtr MakeHandle(const UnresolvedVolume& record)
{
    auto handle = std::make_shared<Handle>(Handle{Handle::Kind::Unresolved, -1, record.id, record.volumeName});
    handle->position = PlaceIn(Runtime::CheckedState().unresolvedVolumes, record);
    return handle;
}

std::unique_ptr<FileSystem> MakeFileSystem(const FileSystemRecord& record)
{
    // Plain, and any value not named in the cases, falls through to PlainFileSystem after the
    // switch.
    switch (record.kind) {
    case FsKind::Hlfs:
        return std::make_unique<HlFileSystemImpl>(MakeHandle(record));
    case FsKind::Nfs:
    case FsKind::Nfs41:
        // Both NFS kinds share one class; the kind decides later whether the single host or the
        // host list is used.
        return std::make_unique<NetworkFileSystemObject>(MakeHandle(record));
    case FsKind::Plain:
        break;
    }
    return std::make_unique<PlainFileSystem>(MakeHandle(record));
}

std::unique_ptr<HlFileSystem> MakeHlfs(const FileSystemRecord& record)
{
    return std::make_unique<HlFileSystemImpl>(MakeHandle(record));
}

std::unique_ptr<NetworkFileSystem> MakeNfs(const FileSystemRecord& record)
{
    return std::make_unique<NetworkFileSystemObject>(MakeHandle(record));
}

std::unique_ptr<HostCtl::Storage::UnresolvedHlfsVolume> MakeUnresolved(const UnresolvedVolume& record)
{
    // A null record gives no object, a record without impl gives a ForeignUnresolvedVolume that
    // holds no handle, and any other an UnresolvedHlfsVolumeImpl.
    if (record.null)
        return nullptr;
    if (!record.impl)
        return std::make_unique<ForeignUnresolvedVolume>();
    return std::make_unique<UnresolvedHlfsVolumeImpl>(MakeHandle(record));
}

namespace {

// The record behind a handle, found by `find`; `what` names the volume in the message when
// it has gone.
template <typename Record>
Record& ResolveRecord(const Handle& handle, Record* (*find)(std::uint64_t, std::size_t&), const char* what)
{
    // The state is checked before the lookup; the returned state itself is not needed here.
    Runtime::CheckedState();
    // `find` gets the handle's position hint along with the id.
    Record* record = find(handle.id, handle.position);
    if (!record)
        Runtime::Throw(what + (" '" + handle.name + "' no longer exists"));
    return *record;
}

} // namespace

FileSystemRecord& Resolve(const Handle& handle) { return ResolveRecord(handle, Runtime::FindFileSystemById, "Volume"); }

UnresolvedVolume& ResolveUnresolved(const Handle& handle)
{
    return ResolveRecord(handle, Runtime::FindUnresolvedById, "Snapshot");
}

const Model::UnresolvedExtent& ResolveUnresolvedExtent(const Handle& handle)
{
    const UnresolvedVolume& volume = ResolveUnresolved(handle);
    // The index is checked against the copy's extents as they are now: index 3 of a copy with 3
    // extents throws.
    if (handle.extent < 0 || static_cast<std::size_t>(handle.extent) >= volume.extents.size())
        Runtime::Throw("Extent of snapshot '" + handle.name + "' no longer exists");
    return volume.extents[static_cast<std::size_t>(handle.extent)];
}

// ---- FileSystem ---------------------------------------------------------------------------

namespace FsOps {

void Mount(const Handle& h, FileSystem::MountOperationOption option)
{
    // The option is passed as its integer value in the argument array.
    const J args = J::array({static_cast<int>(option)});
    OnFileSystem(h, "FileSystem.Mount", &args, [&](FileSystemRecord& r) {
        // A mount also clears any earlier persistent unmount.
        Change(r, r.mounted, true, FsKey::mounted);
        if (r.explicitlyUnmounted)
            Change(r, r.explicitlyUnmounted, false, FsKey::explicitlyUnmounted);
    });
}

int Unmount(const Handle& h, FileSystem::MountOperationOption option)
{
    const J args = J::array({static_cast<int>(option)});
    return OnFileSystem(h, "FileSystem.Unmount", &args, [&](FileSystemRecord& r) {
        // A busy file system returns 1 with nothing changed; 0 means it was unmounted.
        if (r.busy)
            return 1;
        Change(r, r.mounted, false, FsKey::mounted);
        // Only MOUNT_PERSISTENT leaves explicitlyUnmounted true; any other option sets it false,
        // even after an earlier persistent unmount.
        Change(r, r.explicitlyUnmounted, option == FileSystem::MOUNT_PERSISTENT, FsKey::explicitlyUnmounted);
        return 0;
    });
}

bool IsMounted(const Handle& h) { return ReadField<&FileSystemRecord::mounted>(h, "FileSystem.IsMounted"); }

std::uint64_t GetCapacity(const Handle& h)
{
    return ReadField<&FileSystemRecord::capacity>(h, "FileSystem.GetCapacity");
}

std::uint64_t GetUsedSpace(const Handle& h) { return ReadField<&FileSystemRecord::used>(h, "FileSystem.GetUsedSpace"); }

std::string GetType(const Handle& h) { return ReadField<&FileSystemRecord::type>(h, "FileSystem.GetType"); }

std::string GetMountPoint(const Handle& h)
{
    // Derived by the record's MountPoint(), not read from a stored field.
    return OnFileSystem(h, "FileSystem.GetMountPoint", nullptr,
                        [](const FileSystemRecord& r) { return r.MountPoint(); });
}

std::string GetVolumeName(const Handle& h)
{
    return ReadField<&FileSystemRecord::volumeName>(h, "FileSystem.GetVolumeName");
}

std::string GetUuid(const Handle& h) { return ReadField<&FileSystemRecord::uuid>(h, "FileSystem.GetUuid"); }

std::string GetName(const Handle& h)
{
    // Derived by the record's Name(), not read from a stored field.
    return OnFileSystem(h, "FileSystem.GetName", nullptr, [](const FileSystemRecord& r) { return r.Name(); });
}

void PrepareUnmount(const Handle& h)
{
    // The body changes nothing; the call still goes through OnFileSystem with an empty argument
    // list.
    const J args = J::array();
    OnFileSystem(h, "FileSystem.PrepareUnmount", &args, [](FileSystemRecord&) {});
}

HostCtl::Storage::QAXIState GetQAXIState(const Handle& h)
{
    // The stored integer is cast to QAXIState as it is.
    return OnFileSystem(h, "FileSystem.GetQAXIState", nullptr,
                        [](FileSystemRecord& r) { return static_cast<HostCtl::Storage::QAXIState>(r.qaxiState); });
}

} // namespace FsOps

PlainFileSystem::~PlainFileSystem() = default;

// ---- NetworkFileSystem --------------------------------------------------------------------

NetworkFileSystemObject::~NetworkFileSystemObject() = default;

void NetworkFileSystemObject::Mount(unsigned flags)
{
    // The flags only appear in the arguments; the body does not read them.
    const J args = J::array({flags});
    OnFileSystem(handle(), "NetworkFileSystem.Mount", &args, [&](FileSystemRecord& r) {
        const auto& nfs = r.Nfs();
        // An Nfs41 volume offers all its remoteHosts, any other kind its single remoteHost.
        std::vector<std::string> hosts =
            r.kind == FsKind::Nfs41 ? nfs.remoteHosts : std::vector<std::string>{nfs.remoteHost};
        const auto& exports = Runtime::CheckedState().nfsExports;
        // The mount succeeds when some export in the state has the same share and a host from that
        // list: hosts {a, b} match an export on b.
        auto found = std::find_if(exports.begin(), exports.end(), [&](const Model::NfsExport& e) {
            return e.share == nfs.remoteShare && std::find(hosts.begin(), hosts.end(), e.host) != hosts.end();
        });
        // The message names only the first host, e.g. "Unable to connect to NFS server a:/x", and
        // leaves the host empty before the colon when the list is empty.
        if (found == exports.end())
            Runtime::Throw("Unable to connect to NFS server " + (hosts.empty() ? std::string() : hosts.front()) + ":" +
                           nfs.remoteShare);
        Change(r, r.mounted, true, FsKey::mounted);
        if (r.explicitlyUnmounted)
            Change(r, r.explicitlyUnmounted, false, FsKey::explicitlyUnmounted);
        // Capacity and used space are taken from the matching export.
        Change(r, r.capacity, found->capacity, FsKey::capacity);
        Change(r, r.used, found->used, FsKey::used);
    });
}

bool NetworkFileSystemObject::IsAccessible()
{
    return ReadField<&FileSystemRecord::accessible>(handle(), "NetworkFileSystem.IsAccessible");
}

std::string NetworkFileSystemObject::GetRemoteHost()
{
    return OnFileSystem(handle(), "NetworkFileSystem.GetRemoteHost", nullptr, [](FileSystemRecord& r) {
        const auto& nfs = r.Nfs();
        // An Nfs41 volume answers with its first remoteHost, or "" when it has none.
        if (r.kind == FsKind::Nfs41)
            return nfs.remoteHosts.empty() ? std::string() : nfs.remoteHosts.front();
        return nfs.remoteHost;
    });
}

std::vector<std::string> NetworkFileSystemObject::GetRemoteHosts()
{
    return OnFileSystem(handle(), "NetworkFileSystem.GetRemoteHosts", nullptr, [](FileSystemRecord& r) {
        const auto& nfs = r.Nfs();
        // A volume that is not Nfs41 gives a one-element list holding its remoteHost.
        return r.kind == FsKind::Nfs41 ? nfs.remoteHosts : std::vector<std::string>{nfs.remoteHost};
    });
}

std::string NetworkFileSystemObject::GetRemoteShare()
{
    return ReadField<&Model::NfsFields::remoteShare>(handle(), "NetworkFileSystem.GetRemoteShare");
}

bool NetworkFileSystemObject::IsReadOnly()
{
    return ReadField<&Model::NfsFields::readOnly>(handle(), "NetworkFileSystem.IsReadOnly");
}

bool NetworkFileSystemObject::GetReadOnlyState()
{
    return ReadField<&Model::NfsFields::readOnlyState>(handle(), "NetworkFileSystem.GetReadOnlyState");
}

void NetworkFileSystemObject::SetReadOnly(bool readOnly)
{
    const J args = J::array({readOnly});
    // The configured readOnly and readOnlyState are both set to the same value.
    OnFileSystem(handle(), "NetworkFileSystem.SetReadOnly", &args, [&](FileSystemRecord& r) {
        auto& nfs = r.MutableNfs();
        Change(r, nfs.readOnly, readOnly, FsKey::readOnly);
        Change(r, nfs.readOnlyState, readOnly, FsKey::readOnlyState);
    });
}

bool NetworkFileSystemObject::IsPE() { return ReadField<&Model::NfsFields::isPE>(handle(), "NetworkFileSystem.IsPE"); }

void NetworkFileSystemObject::SetPE(bool isPE)
{
    WriteField<&Model::NfsFields::isPE>(handle(), "NetworkFileSystem.SetPE", FsKey::isPE, isPE);
}

std::string NetworkFileSystemObject::GetKnxnic()
{
    return ReadField<&Model::NfsFields::knxnic>(handle(), "NetworkFileSystem.GetKnxnic");
}

std::string NetworkFileSystemObject::GetKnxnics()
{
    return ReadField<&Model::NfsFields::knxnics>(handle(), "NetworkFileSystem.GetKnxnics");
}

void NetworkFileSystemObject::SetKnxnics(const std::string& knxnics)
{
    WriteField<&Model::NfsFields::knxnics>(handle(), "NetworkFileSystem.SetKnxnics", FsKey::knxnics, knxnics);
}

std::int64_t NetworkFileSystemObject::GetConnections()
{
    return ReadField<&Model::NfsFields::connections>(handle(), "NetworkFileSystem.GetConnections");
}

std::int32_t NetworkFileSystemObject::GetConnectionsParam()
{
    return ReadField<&Model::NfsFields::connectionsParam>(handle(), "NetworkFileSystem.GetConnectionsParam");
}

void NetworkFileSystemObject::SetConnectionsParam(std::int32_t connections)
{
    WriteField<&Model::NfsFields::connectionsParam>(handle(), "NetworkFileSystem.SetConnectionsParam",
                                                    FsKey::connectionsParam, connections);
}

std::uint32_t NetworkFileSystemObject::GetMaxReadTransferSize()
{
    return ReadField<&Model::NfsFields::maxReadTransferSize>(handle(), "NetworkFileSystem.GetMaxReadTransferSize");
}

std::uint32_t NetworkFileSystemObject::GetMaxWriteTransferSize()
{
    return ReadField<&Model::NfsFields::maxWriteTransferSize>(handle(), "NetworkFileSystem.GetMaxWriteTransferSize");
}

std::uint32_t NetworkFileSystemObject::GetMaxQueueDepth()
{
    return ReadField<&Model::NfsFields::maxQueueDepth>(handle(), "NetworkFileSystem.GetMaxQueueDepth");
}

void NetworkFileSystemObject::SetMaxQueueDepth(std::uint32_t depth, bool apply)
{
    const J args = J::array({depth, apply});
    // `apply` only appears in the arguments; the record takes `depth` either way.
    OnFileSystem(handle(), "NetworkFileSystem.SetMaxQueueDepth", &args,
                 [&](FileSystemRecord& r) { Change(r, r.MutableNfs().maxQueueDepth, depth, FsKey::maxQueueDepth); });
}

NetworkFileSystem::SecurityType NetworkFileSystemObject::GetSecurityType()
{
    return OnFileSystem(handle(), "NetworkFileSystem.GetSecurityType", nullptr,
                        [](FileSystemRecord& r) { return static_cast<SecurityType>(r.Nfs().securityType); });
}

bool NetworkFileSystemObject::IsHidden()
{
    return ReadField<&Model::NfsFields::hidden>(handle(), "NetworkFileSystem.IsHidden");
}

// ---- extents ------------------------------------------------------------------------------

namespace {

// The extent record behind an extent object's handle; throws when it has gone.
const Model::Extent& ResolveExtent(const Handle& handle, ExtentSource source)
{
    // Extents of an unresolved copy come from the copy, others from the volume's HLFS extents;
    // both paths throw when the index is out of range.
    if (source == ExtentSource::Unresolved)
        return ResolveUnresolvedExtent(handle);
    const FileSystemRecord& volume = Resolve(handle);
    const auto& extents = volume.Hlfs().extents;
    if (handle.extent < 0 || static_cast<std::size_t>(handle.extent) >= extents.size())
        Runtime::Throw("Extent of volume '" + handle.name + "' no longer exists");
    return extents[static_cast<std::size_t>(handle.extent)];
}

template <typename F>
auto OnExtent(const Handle& handle, ExtentSource source, std::string_view call, F&& body)
{
    // Same shape as OnUnresolvedExtent for either source: resolved inside Run, with the fault
    // check keyed by the device name.
    return Runtime::Run(call, nullptr, [&] {
        const Model::Extent& extent = ResolveExtent(handle, source);
        Runtime::CheckFault(call, {extent.deviceName});
        return body(extent);
    });
}

} // namespace

std::string ExtentDeviceName(const Handle& handle, ExtentSource source)
{
    // Both extent sources answer under the DiskLunPartition call names.
    return OnExtent(handle, source, "DiskLunPartition.GetDeviceName",
                    [](const Model::Extent& e) { return e.deviceName; });
}

std::uint8_t ExtentPartition(const Handle& handle, ExtentSource source)
{
    return OnExtent(handle, source, "DiskLunPartition.GetPartition",
                    [](const Model::Extent& e) { return e.partition; });
}

ForeignUnresolvedVolume::~ForeignUnresolvedVolume() = default;

} // namespace HostSim::Objects

// ---- the host's implementation classes ------------------------------------------------------

namespace KnxCtl::Storage {

namespace Ops = HostSim::Objects::FsOps;
namespace Runtime = HostSim::Runtime;
using namespace HostSim::Model;
using HostSim::Objects::Change;
using HostSim::Objects::OnFileSystem;
using HostSim::Objects::ReadField;
using HostSim::Objects::WriteField;
namespace Model = HostSim::Model;
using J = nlohmann::ordered_json;

namespace {

constexpr std::string_view kVolumesFolder = "/hlfs/volumes/";

const FileSystemRecord* HlfsAt(std::string_view path)
{
    // Only paths under "/hlfs/volumes/" can match; the rest is tried first as a uuid and then as a
    // volume name, and the first Hlfs record found wins.
    if (path.substr(0, kVolumesFolder.size()) != kVolumesFolder)
        return nullptr;
    const std::string_view rest = path.substr(kVolumesFolder.size());
    // "/hlfs/volumes/data1" finds the volume named data1 unless an HLFS file system has the uuid
    // "data1"; a match that is not Hlfs is passed over.
    for (const FileSystemRecord* r : {Runtime::FirstByUuid(rest), Runtime::FirstByVolumeName(rest)})
        if (r && r->kind == FsKind::Hlfs)
            return r;
    return nullptr;
}

} // namespace

} // namespace KnxCtl::Storage

namespace HostSim::Objects {

using namespace KnxCtl::Storage;

HandlePtr OpenHlfs(const std::string& path)
{
    // The journal entry starts with no target and gets the volume name once the record is found;
    // Run is given its address, and the target is filled in inside the body.
    Runtime::JournalEntry entry{"", J::array({path})};
    return Runtime::Run("HlFileSystemImpl.new", &entry, [&] {
        Runtime::CheckedState();
        const FileSystemRecord* record = HlfsAt(path);
        if (record)
            entry.target = record->volumeName;
        // The fault check comes before the not-found throw and gets the path plus the record's
        // name and uuid, or empty views when nothing matched.
        Runtime::CheckFault("HlFileSystemImpl.new",
                            {path, record ? std::string_view(record->volumeName) : std::string_view(),
                             record ? std::string_view(record->uuid) : std::string_view()});
        if (!record)
            Runtime::Throw("Cannot open HLFS volume at '" + path + "'");
        return HostSim::Objects::MakeHandle(*record);
    });
}

std::unique_ptr<HlFileSystem> FindHlfs(const std::string& call, const std::string& key, bool byUuid)
{
    return Runtime::Run(call, nullptr, [&]() -> std::unique_ptr<HlFileSystem> {
        Runtime::CheckedState();
        Runtime::CheckFault(call, {key});
        const FileSystemRecord* r = byUuid ? Runtime::FirstByUuid(key) : Runtime::FirstByVolumeName(key);
        // No match, or a match that is not Hlfs, gives a null pointer rather than an error.
        return r && r->kind == FsKind::Hlfs ? HostSim::Objects::MakeHlfs(*r) : nullptr;
    });
}

} // namespace HostSim::Objects

namespace KnxCtl::Storage {

HlFileSystemImpl::HlFileSystemImpl(const std::string& path) : handle_(HostBackend::Current().OpenHlfs(path)) {}

HlFileSystemImpl::HlFileSystemImpl(std::shared_ptr<HostObjectHandle> handle) : handle_(std::move(handle)) {}
HlFileSystemImpl::~HlFileSystemImpl() = default;

std::unique_ptr<HlFileSystem> HlFileSystemImpl::GetHLFSFileSystemByLabel(const std::string& label)
{
    // false: the label is looked up as a volume name.
    return HostBackend::Current().FindHlfs("HlFileSystemImpl.GetHLFSFileSystemByLabel", label, false);
}

std::unique_ptr<HlFileSystem> HlFileSystemImpl::GetHLFSFileSystemByUUID(const std::string& uuid)
{
    // true: the key is looked up as a uuid.
    return HostBackend::Current().FindHlfs("HlFileSystemImpl.GetHLFSFileSystemByUUID", uuid, true);
}

void HlFileSystemImpl::ConvertToVersion5()
{
    const J args = J::array();
    OnFileSystem(*handle_, "HlFileSystemImpl.ConvertToVersion5", &args, [](FileSystemRecord& r) {
        // Only a major version 3 volume converts; a version 5 volume throws "Volume 'x' is not an
        // HLFS-3 volume".
        if (r.Hlfs().majorVersion != 3)
            Runtime::Throw("Volume '" + r.volumeName + "' is not an HLFS-3 volume");
        Change(r, r.MutableHlfs().majorVersion, 5, FsKey::majorVersion);
    });
}

void HlFileSystemImpl::UnmapVolume(unsigned reclaimUnit, void* context)
{
    // The context pointer appears in the arguments only as the string "context" or null, never as
    // its value; the body changes nothing.
    const J args = J::array({reclaimUnit, context ? J("context") : J(nullptr)});
    OnFileSystem(*handle_, "HlFileSystemImpl.UnmapVolume", &args, [](FileSystemRecord&) {});
}

bool HlFileSystemImpl::IsAccessible()
{
    return ReadField<&FileSystemRecord::accessible>(*handle_, "HlFileSystemImpl.IsAccessible");
}

void HlFileSystemImpl::Mount(MountOperationOption option) { Ops::Mount(*handle_, option); }
// These forward to FsOps with this object's handle, so HLFS volumes share the generic mount,
// unmount and read behaviour.
int HlFileSystemImpl::Unmount(MountOperationOption option) { return Ops::Unmount(*handle_, option); }
bool HlFileSystemImpl::IsMounted() { return Ops::IsMounted(*handle_); }
std::uint64_t HlFileSystemImpl::GetCapacity() { return Ops::GetCapacity(*handle_); }
std::uint64_t HlFileSystemImpl::GetUsedSpace() { return Ops::GetUsedSpace(*handle_); }
std::string HlFileSystemImpl::GetType() { return Ops::GetType(*handle_); }
std::string HlFileSystemImpl::GetMountPoint() { return Ops::GetMountPoint(*handle_); }
std::string HlFileSystemImpl::GetVolumeName() { return Ops::GetVolumeName(*handle_); }
std::string HlFileSystemImpl::GetUuid() { return Ops::GetUuid(*handle_); }
std::string HlFileSystemImpl::GetName() { return Ops::GetName(*handle_); }
void HlFileSystemImpl::PrepareUnmount() { Ops::PrepareUnmount(*handle_); }
HostCtl::Storage::QAXIState HlFileSystemImpl::GetQAXIState() { return Ops::GetQAXIState(*handle_); }

int HlFileSystemImpl::GetMajorVersion()
{
    return OnFileSystem(*handle_, "HlFileSystem.GetMajorVersion", nullptr,
                        [](FileSystemRecord& r) { return static_cast<int>(r.Hlfs().majorVersion); });
}

std::vector<std::unique_ptr<HostCtl::Storage::DiskLunPartition>> HlFileSystemImpl::GetExtents()
{
    return OnFileSystem(*handle_, "HlFileSystem.GetExtents", nullptr, [&](FileSystemRecord& r) {
        std::vector<std::unique_ptr<HostCtl::Storage::DiskLunPartition>> result;
        const int count = static_cast<int>(r.Hlfs().extents.size());
        for (int i = 0; i < count; ++i) {
            // A null extent gives a null entry, so positions match the record: [a, null, b] yields
            // objects for indexes 0 and 2 around a nullptr.
            if (r.Hlfs().extents[static_cast<std::size_t>(i)].null) {
                result.push_back(nullptr);
                continue;
            }
            // Each extent object gets its own copy of this volume's handle, with the extent index
            // set to i.
            auto extentHandle = std::make_shared<HostObjectHandle>(*handle_);
            extentHandle->extent = i;
            result.push_back(std::make_unique<HostSim::Objects::LunPartitionObject>(std::move(extentHandle)));
        }
        return result;
    });
}

std::string HlFileSystemImpl::GetLvmUuid()
{
    return ReadField<&Model::HlfsFields::lvmUuid>(*handle_, "HlFileSystem.GetLvmUuid");
}

unsigned HlFileSystemImpl::GetLockMode()
{
    return OnFileSystem(*handle_, "HlFileSystem.GetLockMode", nullptr,
                        [](FileSystemRecord& r) { return static_cast<unsigned>(r.Hlfs().lockMode); });
}

void HlFileSystemImpl::SetLockMode(unsigned mode)
{
    WriteField<&Model::HlfsFields::lockMode>(*handle_, "HlFileSystem.SetLockMode", FsKey::lockMode, mode);
}

int HlFileSystemImpl::GetATSSupport()
{
    return OnFileSystem(*handle_, "HlFileSystem.GetATSSupport", nullptr,
                        [](FileSystemRecord& r) { return static_cast<int>(r.Hlfs().atsSupport); });
}

std::vector<HostCtl::Storage::HlfsUserInfo> HlFileSystemImpl::GetUsers(bool quickLiveness)
{
    const J args = J::array({quickLiveness});
    return OnFileSystem(*handle_, "HlFileSystem.GetUsers", &args, [&](FileSystemRecord& r) {
        std::vector<HostCtl::Storage::HlfsUserInfo> result;
        for (const auto& u : r.Hlfs().users) {
            // With quickLiveness, users not marked live are left out.
            if (quickLiveness && !u.live)
                continue;
            std::array<std::uint8_t, 6> bytes{};
            unsigned parts[6] = {};
            // Up to six fields of at most two hex digits are read, so each fits a byte; fields
            // sscanf did not reach stay 0, so "aa:bb" gives aa:bb:00:00:00:00.
            std::sscanf(u.macAddress.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &parts[0], &parts[1], &parts[2], &parts[3],
                        &parts[4], &parts[5]);
            for (int i = 0; i < 6; ++i)
                bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(parts[i]);
            HostCtl::Storage::HlfsUserInfo info;
            info.heartbeatUuid = u.heartbeatUuid;
            info.macAddress = HostCtl::Network::MacAddress(bytes);
            info.driverVersionMajor = u.driverVersionMajor;
            info.driverVersionMinor = u.driverVersionMinor;
            info.heartbeatOffset = u.heartbeatOffset;
            info.lockModeInUse = u.lockModeInUse;
            result.push_back(std::move(info));
        }
        return result;
    });
}

HostCtl::Storage::HlfsVolumeUnmapProperty HlFileSystemImpl::GetUnmapProperty()
{
    return OnFileSystem(*handle_, "HlFileSystem.GetUnmapProperty", nullptr, [](FileSystemRecord& r) {
        const auto& p = r.Hlfs().Unmap();
        HostCtl::Storage::HlfsVolumeUnmapProperty out;
        out.granularity = p.granularity;
        out.priority = p.priority;
        out.bandwidth = p.bandwidth;
        out.reserved = p.reserved;
        out.method = p.method;
        return out;
    });
}

void HlFileSystemImpl::SetUnmapProperty(const HostCtl::Storage::HlfsVolumeUnmapProperty& property)
{
    const J args =
        J::array({property.granularity, property.priority, property.bandwidth, property.reserved, property.method});
    OnFileSystem(*handle_, "HlFileSystem.SetUnmapProperty", &args, [&](FileSystemRecord& r) {
        HostSim::Model::UnmapProperty next{property.granularity, property.priority, property.bandwidth,
                                           property.reserved, property.method};
        auto& current = r.MutableHlfs().MutableUnmap();
        // The state turns dirty only when some field differs, but the unmapProperty key is marked
        // on every call.
        const bool same = current.granularity == next.granularity && current.priority == next.priority &&
                          current.bandwidth == next.bandwidth && current.reserved == next.reserved &&
                          current.method == next.method;
        if (!same)
            Runtime::MarkDirty();
        current = std::move(next);
        r.Mark(FsKey::unmapProperty);
    });
}

bool HlFileSystemImpl::IsClusteredHdskEnabled()
{
    return ReadField<&Model::HlfsFields::clusteredHdskEnabled>(*handle_, "HlFileSystem.IsClusteredHdskEnabled");
}

void HlFileSystemImpl::SetClusteredHdskEnabled(bool enabled)
{
    WriteField<&Model::HlfsFields::clusteredHdskEnabled>(*handle_, "HlFileSystem.SetClusteredHdskEnabled",
                                                         FsKey::clusteredHdskEnabled, enabled);
}

// ---- unresolved copies --------------------------------------------------------------------

using HostSim::Model::UnresolvedVolume;

UnresolvedHlfsExtentImpl::UnresolvedHlfsExtentImpl(std::shared_ptr<HostObjectHandle> handle)
    : handle_(std::move(handle))
{
}
UnresolvedHlfsExtentImpl::~UnresolvedHlfsExtentImpl() = default;

std::string UnresolvedHlfsExtentImpl::GetDeviceName()
{
    return HostSim::Objects::ExtentDeviceName(*handle_, HostSim::Objects::ExtentSource::Unresolved);
}

std::uint8_t UnresolvedHlfsExtentImpl::GetPartition()
{
    return HostSim::Objects::ExtentPartition(*handle_, HostSim::Objects::ExtentSource::Unresolved);
}

std::int64_t UnresolvedHlfsExtentImpl::GetStart()
{
    // Start and end are read through OnUnresolvedExtent under their own call names, so a vanished
    // copy or extent throws.
    return HostSim::Objects::OnUnresolvedExtent(*handle_, "UnresolvedHlfsExtentImpl.GetStart",
                                                [](const HostSim::Model::UnresolvedExtent& e) { return e.start; });
}

std::int64_t UnresolvedHlfsExtentImpl::GetEnd()
{
    return HostSim::Objects::OnUnresolvedExtent(*handle_, "UnresolvedHlfsExtentImpl.GetEnd",
                                                [](const HostSim::Model::UnresolvedExtent& e) { return e.end; });
}

UnresolvedHlfsVolumeImpl::UnresolvedHlfsVolumeImpl(std::shared_ptr<HostObjectHandle> handle)
    : handle_(std::move(handle))
{
}
UnresolvedHlfsVolumeImpl::~UnresolvedHlfsVolumeImpl() = default;

std::string UnresolvedHlfsVolumeImpl::GetLvmUuid()
{
    return HostSim::Objects::ReadField<&UnresolvedVolume::lvmUuid>(*handle_, "UnresolvedHlfsVolumeImpl.GetLvmUuid");
}

std::string UnresolvedHlfsVolumeImpl::GetUuid()
{
    return HostSim::Objects::ReadField<&UnresolvedVolume::uuid>(*handle_, "UnresolvedHlfsVolumeImpl.GetUuid");
}

std::string UnresolvedHlfsVolumeImpl::GetVolumeName()
{
    return HostSim::Objects::ReadField<&UnresolvedVolume::volumeName>(*handle_,
                                                                      "UnresolvedHlfsVolumeImpl.GetVolumeName");
}

std::vector<std::unique_ptr<HostCtl::Storage::UnresolvedHlfsExtent>> UnresolvedHlfsVolumeImpl::GetExtents()
{
    return HostSim::Objects::OnUnresolved(
        *handle_, "UnresolvedHlfsVolumeImpl.GetExtents", nullptr, [&](UnresolvedVolume& u) {
            std::vector<std::unique_ptr<HostCtl::Storage::UnresolvedHlfsExtent>> result;
            // Null extents give null entries in place; others give an UnresolvedHlfsExtentImpl
            // when the extent has impl and a ForeignUnresolvedExtent otherwise, each with a handle
            // whose extent index is i.
            for (std::size_t i = 0; i < u.extents.size(); ++i) {
                const auto& e = u.extents[i];
                if (e.null) {
                    result.push_back(nullptr);
                    continue;
                }
                auto extentHandle = HostSim::Objects::ExtentHandle(*handle_, static_cast<int>(i));
                if (e.impl)
                    result.push_back(std::make_unique<UnresolvedHlfsExtentImpl>(std::move(extentHandle)));
                else
                    result.push_back(
                        std::make_unique<HostSim::Objects::ForeignUnresolvedExtent>(std::move(extentHandle)));
            }
            return result;
        });
}

bool UnresolvedHlfsVolumeImpl::CanResolve(bool first, bool second, unsigned* reason)
{
    const J args = J::array({first, second});
    return HostSim::Objects::OnUnresolved(*handle_, "UnresolvedHlfsVolumeImpl.CanResolve", &args,
                                          [&](UnresolvedVolume& u) {
                                              // `second` selects mountReason, otherwise
                                              // resignatureReason; `first` only appears in the
                                              // arguments. With second true and mountReason 4,
                                              // *reason becomes 4 and the answer is false.
                                              const unsigned code = second ? u.mountReason : u.resignatureReason;
                                              // `reason` may be null, and then only the answer is
                                              // given.
                                              if (reason)
                                                  *reason = code;
                                              return code == 0;
                                          });
}

std::unique_ptr<FileSystem> UnresolvedHlfsVolumeImpl::Mount(bool first, bool persistent)
{
    const J args = J::array({first, persistent});
    return HostSim::Objects::OnUnresolved(
        *handle_, "UnresolvedHlfsVolumeImpl.Mount", &args, [&](UnresolvedVolume& u) -> std::unique_ptr<FileSystem> {
            // A non-zero mountReason refuses the mount and names the code; `first` and
            // `persistent` only appear in the arguments.
            if (u.mountReason != 0)
                Runtime::Throw("Cannot mount snapshot '" + u.volumeName + "': reason code " +
                               std::to_string(u.mountReason));
            // Copied because AdoptCopy erases `u` from unresolvedVolumes.
            const std::string uuid = u.uuid;
            const std::string name = u.volumeName;
            // The new file system keeps the copy's uuid and volume name.
            return HostSim::Objects::MakeFileSystem(HostSim::Objects::AdoptCopy(u, uuid, name));
        });
}

std::unique_ptr<FileSystem> UnresolvedHlfsVolumeImpl::Resignature()
{
    const J args = J::array();
    return HostSim::Objects::OnUnresolved(
        *handle_, "UnresolvedHlfsVolumeImpl.Resignature", &args,
        [&](UnresolvedVolume& u) -> std::unique_ptr<FileSystem> {
            // A non-zero resignatureReason refuses the call and names the code.
            if (u.resignatureReason != 0)
                Runtime::Throw("Cannot resignature snapshot '" + u.volumeName + "': reason code " +
                               std::to_string(u.resignatureReason));
            // A new signature that no file system uses yet, the same for the same state every time.
            std::string uuid;
            // Salts 0, 1, 2 and on are tried until the derived uuid is used by no file system, so
            // a clash moves on to the next salt instead of failing.
            for (int salt = 0; uuid.empty() || Runtime::FirstByUuid(uuid); ++salt)
                uuid = HostSim::Model::UuidFromText("resignature/" + u.uuid + "/" + u.volumeName + "/" +
                                                    std::to_string(salt));
            // The new name is "snap-", the uuid's first 8 characters, "-" and the old name: uuid
            // "1a2b3c4d-..." and name "data" give "snap-1a2b3c4d-data".
            const std::string name = "snap-" + uuid.substr(0, 8) + "-" + u.volumeName;
            return HostSim::Objects::MakeFileSystem(HostSim::Objects::AdoptCopy(u, uuid, name));
        });
}

} // namespace KnxCtl::Storage
