// The state model's own rules: kinds, kind-specific parts and derived defaults.

#include <cinttypes>
#include <cstdio>

#include "host/HostState.h"

namespace HostSim::Model {

// Matching is exact and case-sensitive: "nfs" or any unknown text gives Plain.
FsKind KindOfType(std::string_view type)
{
    if (type == "HLFS")
        return FsKind::Hlfs;
    if (type == "NFS")
        return FsKind::Nfs;
    if (type == "NFS41")
        return FsKind::Nfs41;
    return FsKind::Plain;
}

namespace {

// A kind-specific part of a record; its defaults while it has not been made.
template <typename Part>
const Part& PartOrDefaults(const std::unique_ptr<Part>& part)
{
    // One shared default instance per part type, so reading an absent part never allocates.
    static const Part defaults;
    return part ? *part : defaults;
}

template <typename Part>
Part& MadePart(std::unique_ptr<Part>& part)
{
    // Calling any Mutable getter makes the part present, which ResolveDefaults later tests through
    // fs.nfs.
    if (!part)
        part = std::make_unique<Part>();
    return *part;
}

} // namespace

const HlfsFields& FileSystemRecord::Hlfs() const { return PartOrDefaults(hlfs); }
HlfsFields& FileSystemRecord::MutableHlfs() { return MadePart(hlfs); }
const NfsFields& FileSystemRecord::Nfs() const { return PartOrDefaults(nfs); }
NfsFields& FileSystemRecord::MutableNfs() { return MadePart(nfs); }
const GivenFields& FileSystemRecord::Given() const { return PartOrDefaults(given); }
GivenFields& FileSystemRecord::MutableGiven() { return MadePart(given); }
const UnmapProperty& HlfsFields::Unmap() const { return PartOrDefaults(unmapProperty); }
UnmapProperty& HlfsFields::MutableUnmap() { return MadePart(unmapProperty); }

void ResolveDefaults(FileSystemRecord& fs)
{
    if (!fs.Has(FsKey::uuid))
        fs.uuid = UuidFromText(fs.volumeName);
    // NFS defaults are also applied to a record of another kind that already has an NFS part.
    if (fs.kind == FsKind::Nfs || fs.kind == FsKind::Nfs41 || fs.nfs) {
        auto& nfs = fs.MutableNfs();
        if (!fs.Has(FsKey::readOnlyState))
            nfs.readOnlyState = nfs.readOnly;
        if (!fs.Has(FsKey::connectionsParam))
            nfs.connectionsParam = static_cast<std::int32_t>(nfs.connections);
        // An unmarked securityType defaults to 1 for v4.1 and 0 otherwise.
        if (!fs.Has(FsKey::securityType))
            nfs.securityType = fs.kind == FsKind::Nfs41 ? 1 : 0;
    }
}

namespace {
constexpr std::string_view kUnresolvedKeys[] = {
    "volumeName", "uuid", "lvmUuid", "majorVersion", "capacity", "mountReason", "resignatureReason", "extents", "impl"};

// The bit is the key's index in kUnresolvedKeys, so "capacity" is bit 4. All nine keys fit in the
// 16-bit mask. An unknown key gives -1, which makes Has false and Mark do nothing.
int UnresolvedKeyBit(std::string_view key)
{
    for (int i = 0; i < static_cast<int>(std::size(kUnresolvedKeys)); ++i)
        if (kUnresolvedKeys[i] == key)
            return i;
    return -1;
}
} // namespace

bool UnresolvedVolume::Has(std::string_view key) const
{
    const int bit = UnresolvedKeyBit(key);
    return bit >= 0 && ((present >> bit) & 1u);
}

void UnresolvedVolume::Mark(std::string_view key)
{
    if (const int bit = UnresolvedKeyBit(key); bit >= 0)
        present = static_cast<std::uint16_t>(present | (1u << bit));
}

void ResolveDefaults(UnresolvedVolume& volume)
{
    if (!volume.uuidGiven)
        volume.uuid = UuidFromText(volume.volumeName);
}

// Deterministic, so the same text always yields the same UUID. Two differently seeded 64-bit
// hashes are formatted as 8-8-4-12 hex digits, 35 characters in all, which fits the 40-byte
// buffer.
std::string UuidFromText(std::string_view text)
{
    auto fnv = [&](std::uint64_t hash) {
        for (unsigned char c : text) {
            hash ^= c;
            hash *= 0x100000001b3ull;
        }
        // Final mix so that similar names give unrelated UUIDs.
        hash ^= hash >> 33;
        hash *= 0xff51afd7ed558ccdull;
        hash ^= hash >> 33;
        return hash;
    };
    const std::uint64_t a = fnv(0xcbf29ce484222325ull);
    const std::uint64_t b = fnv(0x84222325cbf29ce4ull);
    char out[40];
    std::snprintf(out, sizeof out, "%08" PRIx64 "-%08" PRIx64 "-%04" PRIx64 "-%012" PRIx64, a >> 32,
                  a & std::uint64_t{0xffffffff}, b >> 48, b & std::uint64_t{0xffffffffffff});
    return out;
}

} // namespace HostSim::Model
