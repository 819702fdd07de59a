// Writes a state in the file format straight from its records: indented JSON, two spaces a
// level, keys in a fixed order, into one text or in pieces.

#include <algorithm>
#include <charconv>
#include <ostream>

#include <nlohmann/json.hpp>

#include "host/HostState.h"

namespace HostSim::Model {

namespace {

// Checks that the bytes form well-formed UTF-8: no stray continuation bytes, no cut-off sequences,
// no overlong forms, no surrogates and nothing above U+10FFFF. An empty view passes.
bool ValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // n is the number of continuation bytes the lead byte announces. A continuation byte
        // (10xxxxxx) or a lead byte of 0xF8 or above gets the marker 9, which is rejected at once.
        std::size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        // If the sequence would run past the end, it is cut off. For example, a view holding only
        // 0xC3 gives i=0 and n=1, and 1 >= 1 fails.
        if (n == 9 || i + n >= text.size())
            return false;
        // This keeps the payload bits of the lead byte. For each n the bit just above the mask is
        // already zero in a valid lead byte, so 0x7F >> n is enough.
        std::uint32_t code = c & (0x7F >> n);
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (d & 0x3F);
        }
        static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        // kLeast[n] is the smallest code point that needs n+1 bytes, which rejects overlong forms.
        // C3 A9 decodes to (0x03 << 6) | 0x29 = 0xE9, which passes. C0 80 decodes to 0, which is
        // below 0x80 and fails.
        if (code < kLeast[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// Streams indented JSON into a string it does not own. It keeps one flag per open container so
// that commas, newlines and the indent come out right. When a receiver is given, the buffer is
// handed over in pieces.
class JsonOut {
public:
    // With no receiver, everything accumulates in out. Nothing already in out is cleared, so the
    // text is appended.
    explicit JsonOut(std::string& out, const Pieces* put = nullptr, std::size_t piece = 0)
        : out_(out), put_(put), piece_(piece)
    {
    }
    // Hands what is written so far to the pieces' receiver, if there is one.
    void Flush()
    {
        // Without a receiver this does nothing, so the single-text Write keeps the whole result in
        // its string.
        if (put_ && !out_.empty()) {
            (*put_)(out_);
            out_.clear();
        }
    }

    // The first flag of the new level stays true until the first Item, which tells Close whether
    // the container got any content.
    void Open(char bracket)
    {
        out_ += bracket;
        indent_ += 2;
        first_.push_back(true);
    }
    void Close(char bracket)
    {
        indent_ -= 2;
        // An empty container closes right after its bracket, as [] or {}. A non-empty one puts the
        // closing bracket on its own line at the outer indent.
        if (!first_.back()) {
            out_ += '\n';
            out_.append(indent_, ' ');
        }
        first_.pop_back();
        out_ += bracket;
    }
    // Starts an element of the open array.
    void Item()
    {
        // The size check happens only here, between elements or keys, so a piece can exceed piece
        // by what one field writes. With piece 0, every element or key that follows written text
        // flushes.
        if (put_ && out_.size() >= piece_)
            Flush();
        // The separator is written before the element rather than after, so no trailing comma ever
        // needs removing.
        out_ += first_.back() ? "\n" : ",\n";
        first_.back() = false;
        out_.append(indent_, ' ');
    }
    // Keys go through the same Item step as array elements, which gives object members the same
    // separator, indent and flush point.
    void Key(std::string_view name)
    {
        Item();
        String(name);
        out_ += ": ";
    }
    void String(std::string_view text)
    {
        // Invalid input falls back to the library's dump with replacement, which escapes the
        // string fully and quotes it.
        if (!ValidUtf8(text)) {
            // Bytes that are not UTF-8 are replaced, as the JSON library does it.
            out_ += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            return;
        }
        out_ += '"';
        // Runs of characters that need no escape are copied whole.
        const auto plain = [](char c) { return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20; };
        // Each turn copies the longest plain run, then escapes the single character that ended it
        // and resumes after that character.
        for (auto at = text.begin(); at != text.end();) {
            const auto run = std::find_if_not(at, text.end(), plain);
            out_.append(at, run);
            if (run == text.end())
                break;
            at = run + 1;
            const char c = *run;
            switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            default: { // the other control characters
                static constexpr char kHex[] = "0123456789abcdef";
                out_ += "\\u00";
                out_ += kHex[(c >> 4) & 0xF];
                out_ += kHex[c & 0xF];
            }
            }
        }
        out_ += '"';
    }
    template <typename N>
    void Number(N n)
    {
        // 24 bytes hold any 64-bit integer in decimal: at most 20 digits plus a sign. The
        // instantiations used here are integers only.
        char text[24];
        const auto end = std::to_chars(text, text + sizeof text, n).ptr;
        out_.append(text, end);
    }
    void Bool(bool b) { out_ += b ? "true" : "false"; }
    void Text(std::string_view raw) { out_ += raw; }
    void Null() { out_ += "null"; }

    void Value(const std::string& v) { String(v); }
    void Value(bool v) { Bool(v); }
    // Widening to unsigned makes a byte print as a number rather than as a character.
    void Value(std::uint8_t v) { Number(static_cast<unsigned>(v)); }
    void Value(std::int32_t v) { Number(v); }
    void Value(std::uint32_t v) { Number(v); }
    void Value(std::int64_t v) { Number(v); }
    void Value(std::uint64_t v) { Number(v); }
    // A string list becomes a JSON array of strings, one element per line.
    void Value(const std::vector<std::string>& list)
    {
        Open('[');
        for (const auto& item : list) {
            Item();
            String(item);
        }
        Close(']');
    }
    template <typename T>
    void Field(std::string_view name, const T& value)
    {
        Key(name);
        Value(value);
    }

private:
    // This is the caller's string. Every write appends to it.
    std::string& out_;
    // When null, Flush and the size check in Item do nothing.
    const Pieces* put_;
    // The buffer size at which Item hands the text to the receiver.
    std::size_t piece_;
    std::size_t indent_ = 0;
    // The top entry is true while the innermost open container has no element yet.
    std::vector<bool> first_;
};

void WriteExtent(JsonOut& out, const Extent& e)
{
    out.Field("deviceName", e.deviceName);
    out.Field("partition", e.partition);
}

void WriteUser(JsonOut& out, const User& u)
{
    out.Field("heartbeatUuid", u.heartbeatUuid);
    out.Field("macAddress", u.macAddress);
    out.Field("driverVersionMajor", u.driverVersionMajor);
    out.Field("driverVersionMinor", u.driverVersionMinor);
    out.Field("heartbeatOffset", u.heartbeatOffset);
    out.Field("lockModeInUse", u.lockModeInUse);
    out.Field("live", u.live);
}

template <typename T, typename F>
void List(JsonOut& out, const std::vector<T>& items, F&& write)
{
    out.Open('[');
    for (const auto& item : items) {
        out.Item();
        write(item);
    }
    out.Close(']');
}

// Every object in an array, written by `fields`.
template <typename T, typename F>
void Objects(JsonOut& out, const std::vector<T>& items, F&& fields)
{
    List(out, items, [&](const T& item) {
        out.Open('{');
        fields(item);
        out.Close('}');
    });
}

// Only the keys recorded by Has are written, and always in this order, whatever order the source
// had. The HLFS and NFS groups are read from the same record whichever keys are present.
void WriteFileSystem(JsonOut& out, const FileSystemRecord& r)
{
    out.Open('{');
    const HlfsFields& h = r.Hlfs();
    const NfsFields& n = r.Nfs();
    // The lambda is generic, so each field keeps its own type and reaches the matching Value
    // overload.
    auto put = [&](FsKey key, const char* name, const auto& value) {
        if (r.Has(key))
            out.Field(name, value);
    };
    put(FsKey::type, "type", r.type);
    put(FsKey::volumeName, "volumeName", r.volumeName);
    put(FsKey::name, "name", r.Given().name);
    put(FsKey::uuid, "uuid", r.uuid);
    put(FsKey::mountPoint, "mountPoint", r.Given().mountPoint);
    put(FsKey::mounted, "mounted", r.mounted);
    put(FsKey::accessible, "accessible", r.accessible);
    put(FsKey::capacity, "capacity", r.capacity);
    put(FsKey::used, "used", r.used);
    put(FsKey::qaxiState, "qaxiState", r.qaxiState);
    put(FsKey::busy, "busy", r.busy);
    put(FsKey::explicitlyUnmounted, "explicitlyUnmounted", r.explicitlyUnmounted);
    put(FsKey::majorVersion, "majorVersion", h.majorVersion);
    put(FsKey::lvmUuid, "lvmUuid", h.lvmUuid);
    put(FsKey::lockMode, "lockMode", h.lockMode);
    put(FsKey::atsSupport, "atsSupport", h.atsSupport);
    if (r.Has(FsKey::extents)) {
        out.Key("extents");
        List(out, h.extents, [&](const Extent& e) {
            // An extent marked null is written as a JSON null in its place, which keeps the array
            // length and positions.
            if (e.null) {
                out.Null();
                return;
            }
            out.Open('{');
            WriteExtent(out, e);
            out.Close('}');
        });
    }
    if (r.Has(FsKey::users)) {
        out.Key("users");
        Objects(out, h.users, [&](const User& u) { WriteUser(out, u); });
    }
    if (r.Has(FsKey::unmapProperty)) {
        const UnmapProperty& u = h.Unmap();
        out.Key("unmapProperty");
        out.Open('{');
        out.Field("granularity", u.granularity);
        out.Field("priority", u.priority);
        out.Field("bandwidth", u.bandwidth);
        out.Field("reserved", u.reserved);
        out.Field("method", u.method);
        out.Close('}');
    }
    put(FsKey::clusteredHdskEnabled, "clusteredHdskEnabled", h.clusteredHdskEnabled);
    put(FsKey::remoteHost, "remoteHost", n.remoteHost);
    put(FsKey::remoteHosts, "remoteHosts", n.remoteHosts);
    put(FsKey::remoteShare, "remoteShare", n.remoteShare);
    put(FsKey::readOnly, "readOnly", n.readOnly);
    put(FsKey::readOnlyState, "readOnlyState", n.readOnlyState);
    put(FsKey::isPE, "isPE", n.isPE);
    put(FsKey::hidden, "hidden", n.hidden);
    put(FsKey::knxnic, "knxnic", n.knxnic);
    put(FsKey::knxnics, "knxnics", n.knxnics);
    put(FsKey::connections, "connections", n.connections);
    put(FsKey::connectionsParam, "connectionsParam", n.connectionsParam);
    put(FsKey::maxQueueDepth, "maxQueueDepth", n.maxQueueDepth);
    put(FsKey::maxReadTransferSize, "maxReadTransferSize", n.maxReadTransferSize);
    put(FsKey::maxWriteTransferSize, "maxWriteTransferSize", n.maxWriteTransferSize);
    put(FsKey::securityType, "securityType", n.securityType);
    put(FsKey::preUnmount, "preUnmount", r.preUnmount);
    out.Close('}');
}

// Each optional member is written if the source had it (Has) or if its value differs from the
// value taken when it is absent. A volume read without those keys therefore writes back without
// them.
void WriteUnresolved(JsonOut& out, const UnresolvedVolume& u)
{
    if (u.null) {
        out.Null();
        return;
    }
    out.Open('{');
    out.Field("volumeName", u.volumeName);
    if (u.uuidGiven)
        out.Field("uuid", u.uuid);
    if (u.Has("lvmUuid") || !u.lvmUuid.empty())
        out.Field("lvmUuid", u.lvmUuid);
    if (u.Has("impl") || !u.impl)
        out.Field("impl", u.impl);
    // A majorVersion of 6 is written only when the key was present. Any other value is always
    // written.
    if (u.Has("majorVersion") || u.majorVersion != 6)
        out.Field("majorVersion", u.majorVersion);
    if (u.Has("capacity") || u.capacity != 0)
        out.Field("capacity", u.capacity);
    if (u.Has("mountReason") || u.mountReason != 0)
        out.Field("mountReason", u.mountReason);
    if (u.Has("resignatureReason") || u.resignatureReason != 0)
        out.Field("resignatureReason", u.resignatureReason);
    if (u.Has("extents") || !u.extents.empty()) {
        out.Key("extents");
        List(out, u.extents, [&](const UnresolvedExtent& e) {
            if (e.null) {
                out.Null();
                return;
            }
            out.Open('{');
            WriteExtent(out, e);
            out.Field("start", e.start);
            out.Field("end", e.end);
            // An extent's impl appears only when it is false.
            if (!e.impl)
                out.Field("impl", e.impl);
            out.Close('}');
        });
    }
    out.Close('}');
}

// Sections come out in this fixed order. Each one is written when its key was present or when it
// has content, so a present but empty section comes back as {} or [].
void WriteTo(const State& st, JsonOut& out)
{
    out.Open('{');
    if (st.Has(TopKey::features) ||
        std::any_of(std::begin(st.features), std::end(st.features), [](const auto& f) { return f.has_value(); })) {
        out.Key("features");
        out.Open('{');
        // The four optional feature slots are named by kFeatureKeys at the same index, and slots
        // that are not set are skipped.
        for (int i = 0; i < 4; ++i)
            if (st.features[i])
                out.Field(kFeatureKeys[i], *st.features[i]);
        out.Close('}');
    }
    if (st.Has(TopKey::advancedOptions) || !st.advancedOptions.empty()) {
        out.Key("advancedOptions");
        out.Open('{');
        for (const auto& [group, options] : st.advancedOptions) {
            out.Key(group);
            out.Open('{');
            for (const auto& [name, option] : options) {
                out.Key(name);
                // Each option holds one of several types, and the visit passes the active one to
                // the matching Value overload.
                std::visit([&](const auto& v) { out.Value(v); }, option);
            }
            out.Close('}');
        }
        out.Close('}');
    }
    if (st.Has(TopKey::behaviour) || st.tryMount) {
        out.Key("behaviour");
        out.Open('{');
        if (st.tryMount)
            out.Field("tryMount", *st.tryMount);
        out.Close('}');
    }
    if (st.Has(TopKey::fileSystems) || !st.fileSystems.empty()) {
        out.Key("fileSystems");
        List(out, st.fileSystems, [&](const FileSystemRecord& r) { WriteFileSystem(out, r); });
    }
    if (st.Has(TopKey::pendingRescan) || !st.pendingFileSystems.empty() || !st.pendingUnresolved.empty()) {
        out.Key("pendingRescan");
        out.Open('{');
        // Inside pendingRescan, each list appears if it was present or is non-empty. The section
        // itself can be present with neither list.
        if (st.pendingHasFileSystems || !st.pendingFileSystems.empty()) {
            out.Key("fileSystems");
            List(out, st.pendingFileSystems, [&](const FileSystemRecord& r) { WriteFileSystem(out, r); });
        }
        if (st.pendingHasUnresolved || !st.pendingUnresolved.empty()) {
            out.Key("unresolvedVolumes");
            List(out, st.pendingUnresolved, [&](const UnresolvedVolume& u) { WriteUnresolved(out, u); });
        }
        out.Close('}');
    }
    if (st.Has(TopKey::unresolvedVolumes) || !st.unresolvedVolumes.empty()) {
        out.Key("unresolvedVolumes");
        List(out, st.unresolvedVolumes, [&](const UnresolvedVolume& u) { WriteUnresolved(out, u); });
    }
    if (st.Has(TopKey::nfsExports) || !st.nfsExports.empty()) {
        out.Key("nfsExports");
        Objects(out, st.nfsExports, [&](const NfsExport& e) {
            out.Field("host", e.host);
            out.Field("share", e.share);
            out.Field("capacity", e.capacity);
            out.Field("used", e.used);
        });
    }
    if (st.Has(TopKey::firewall) || st.nfsClient || st.nfs41Client) {
        out.Key("firewall");
        out.Open('{');
        if (st.nfsClient)
            out.Field("nfsClient", *st.nfsClient);
        if (st.nfs41Client)
            out.Field("nfs41Client", *st.nfs41Client);
        out.Close('}');
    }
    if (st.Has(TopKey::heaps) || !st.heaps.empty()) {
        out.Key("heaps");
        Objects(out, st.heaps, [&](const Heap& h) {
            out.Field("name", h.name);
            out.Field("size", h.size);
            out.Field("maxSize", h.maxSize);
        });
    }
    // This section is keyed only on presence, since its fields are plain values with no empty
    // state.
    if (st.Has(TopKey::pointerBlockCache)) {
        const auto& c = st.pointerBlockCache;
        out.Key("pointerBlockCache");
        out.Open('{');
        out.Field("cacheSize", c.cacheSize);
        out.Field("cacheSizeMax", c.cacheSizeMax);
        out.Field("workingSet", c.workingSet);
        out.Field("workingSetMax", c.workingSetMax);
        out.Field("heapOverhead", c.heapOverhead);
        out.Field("capacityMissRatio", c.capacityMissRatio);
        out.Close('}');
    }
    if (st.Has(TopKey::faults) || !st.faults.empty()) {
        out.Key("faults");
        // Only the keys that are set.
        Objects(out, st.faults, [&](const Fault& f) {
            out.Field("call", f.call);
            if (f.target)
                out.Field("target", *f.target);
            out.Field("message", f.message);
            // skip is written only when it converts to true, and target and times only when set.
            if (f.skip)
                out.Field("skip", f.skip);
            if (f.times)
                out.Field("times", *f.times);
        });
    }
    out.Close('}');
    // After the final newline, Flush hands the last partial piece to the receiver. Without it, the
    // tail of a piecewise write would be lost.
    out.Text("\n");
    out.Flush();
}

} // namespace

void Write(const State& st, std::string& text)
{
    // Room for a typical volume's text at once: growing would copy what is written so far.
    // Room never written takes no memory.
    text.reserve(text.size() + 4096 +
                 1024 * (st.fileSystems.size() + st.pendingFileSystems.size() + st.unresolvedVolumes.size()));
    JsonOut out(text);
    WriteTo(st, out);
}

void Write(const State& st, const Pieces& put, std::size_t piece)
{
    // One piece's room, used again for every piece: a large state never lies whole in memory.
    std::string text;
    // The extra 4096 bytes cover the overrun past piece that Item allows before it flushes.
    text.reserve(piece + 4096);
    JsonOut out(text, &put, piece);
    WriteTo(st, out);
}

// The whole text is built first and then written in one call. Any stream failure shows only in the
// stream's own state.
void Write(const State& state, std::ostream& out)
{
    std::string text;
    Write(state, text);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

} // namespace HostSim::Model
