/*
 * Turns the text of a host state, a JSON object, into a State, with two readers that must accept
 * the same texts. The fast reader walks the text once with simdjson on demand, fills records
 * directly and throws GiveUp at the first key, type, range or duplicate it does not take. The
 * checked reader runs nlohmann's SAX parser through StreamingReader over a CheckedInput, builds a
 * tree, reads it through the same key tables, and turns any refusal into a StateError that names a
 * path or a line and column. Parse tries the fast reader first and falls back to the checked one.
 * The kFsFields and kFFsReaders tables are both indexed by FsKey, and FindFsField and kTopFields
 * serve both readers.
 */
#include "host/HostState.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>
#include <unordered_map>

#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace HostSim::Model {

namespace {

using json = nlohmann::json;

// The most bytes of a quoted text that a message keeps. parse_error also uses it to decide whether
// a token the JSON reader quotes needs cutting.
constexpr std::size_t kQuoteLimit = 80;

// A text quoted in a message: long ones are cut, so a huge key or value never makes a huge
// message. The cut never splits a UTF-8 sequence.
// A NUL byte is written as \u0000, as the file has it: it would end the message.
std::string Cut(std::string_view text)
{
    // When the text is longer than the limit, the cut moves back over UTF-8 continuation bytes
    // (10xxxxxx). For example, if a three-byte character starts at byte 79, then text[80] is a
    // continuation byte, end steps back to 79, and the whole character is dropped. text[80] exists
    // because the size is above 80.
    std::size_t end = text.size();
    if (end > kQuoteLimit) {
        end = kQuoteLimit;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
    }
    // The kept bytes are copied one at a time so that each NUL can be replaced by its
    // six-character escape.
    std::string out;
    for (char c : text.substr(0, end)) {
        if (c == '\0')
            out += "\\u0000";
        else
            out += c;
    }
    // The "..." mark is added only when bytes were actually dropped, so a text of exactly 80 bytes
    // is quoted whole.
    if (end < text.size())
        out += "...";
    return out;
}

// Where a value sits in the state, built into text only when a message needs it.
struct Where {
    // Each Where points at the Where it was made from, so a chain exists only as a set of
    // temporaries down the call stack. It must be turned into text (Fail does this at once) before
    // any link goes out of scope. The key is a view into the JSON tree's key string.
    const Where* parent = nullptr;
    std::string_view key;
    long index = -1;

    // Walks up to the root and then appends each step. For example, the root "fileSystems", then
    // [3], then / "users", then [0] gives "fileSystems[3].users[0]". An index of -1 marks a key
    // step.
    std::string Text() const
    {
        std::string text = parent ? parent->Text() : std::string();
        if (index >= 0) {
            text += "[" + std::to_string(index) + "]";
        } else {
            // There is no dot before the first key, and none before an index.
            if (!text.empty())
                text += ".";
            text += Cut(key);
        }
        return text;
    }
    Where operator/(std::string_view child) const { return Where{this, child, -1}; }
    Where operator[](long i) const { return Where{this, {}, i}; }
};

struct PlaceError {
    std::string where;
    std::string what;
};

// The path is built only here, when a value is refused, so the Where chains cost nothing while the
// text is good.
[[noreturn]] void Fail(const Where& where, std::string what) { throw PlaceError{where.Text(), std::move(what)}; }

[[noreturn]] void WrongType(const Where& where, const char* expected, const json& value)
{
    Fail(where, std::string("expected ") + expected + ", found " + value.type_name());
}

[[noreturn]] void UnknownKey(const Where& where) { Fail(where, "unknown key"); }

const std::string& Str(const json& v, const Where& w)
{
    if (!v.is_string())
        WrongType(w, "a string", v);
    return v.get_ref<const std::string&>();
}

bool Bool(const json& v, const Where& w)
{
    if (!v.is_boolean())
        WrongType(w, "true or false", v);
    return v.get<bool>();
}

// nlohmann stores a parsed integer as unsigned when it is not negative, so !is_number_unsigned
// catches every negative integer. For example, -1 read through Uint8 gives "-1 is out of range (0
// to 255)". A float such as 1.0 fails the first test instead: "expected an unsigned integer, found
// number".
std::uint64_t Unsigned(const json& v, const Where& w, std::uint64_t max = std::numeric_limits<std::uint64_t>::max())
{
    if (!v.is_number_integer())
        WrongType(w, "an unsigned integer", v);
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() > max)
        Fail(w, v.dump() + " is out of range (0 to " + std::to_string(max) + ")");
    return v.get<std::uint64_t>();
}

std::int64_t Signed(const json& v, const Where& w, std::int64_t min, std::int64_t max)
{
    if (!v.is_number_integer())
        WrongType(w, "an integer", v);
    // A value stored as unsigned is at least 0, so only max is tested for it. For example,
    // 18446744073709551615 against the int64 limits is above max and is refused. A signed value is
    // tested at both ends.
    bool inRange = v.is_number_unsigned() ? v.get<std::uint64_t>() <= static_cast<std::uint64_t>(max)
                                          : (v.get<std::int64_t>() >= min && v.get<std::int64_t>() <= max);
    if (!inRange)
        Fail(w, v.dump() + " is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")");
    return v.get<std::int64_t>();
}

std::int32_t Int32(const json& v, const Where& w)
{
    // The cast cannot change the value: Signed has already checked it against the int32 limits.
    // Uint32 and Uint8 rely on Unsigned in the same way.
    return static_cast<std::int32_t>(
        Signed(v, w, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::uint32_t Uint32(const json& v, const Where& w)
{
    return static_cast<std::uint32_t>(Unsigned(v, w, std::numeric_limits<std::uint32_t>::max()));
}

std::uint8_t Uint8(const json& v, const Where& w) { return static_cast<std::uint8_t>(Unsigned(v, w, 255)); }

const json& Object(const json& v, const Where& w)
{
    if (!v.is_object())
        WrongType(w, "an object", v);
    return v;
}

const json& Array(const json& v, const Where& w)
{
    if (!v.is_array())
        WrongType(w, "an array", v);
    return v;
}

std::vector<std::string> Strings(const json& v, const Where& w)
{
    std::vector<std::string> result;
    long i = 0;
    // Each element gets its own index in the path, so a bad third item is reported as "...[2]".
    for (const auto& item : Array(v, w))
        result.push_back(Str(item, w[i++]));
    return result;
}

// Calls `field(key, value, where)` for every key of the object at `w`.
template <typename F>
void EachKey(const json& v, const Where& w, F&& field)
{
    // nlohmann's default object keeps its keys sorted, so fields are read in name order, not in
    // text order. The fast reader's SortByName depends on this order.
    for (const auto& [key, value] : Object(v, w).items())
        field(key, value, w / key);
}

std::string CanonicalMac(const json& v, const Where& w)
{
    const std::string& text = Str(v, w);
    unsigned bytes[6];
    char tail;
    // The text must be exactly 17 characters long, and exactly six conversions must succeed.
    // Anything after the sixth field fills tail and makes the count seven, which is refused.
    if (text.size() != 17 || std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &bytes[0], &bytes[1], &bytes[2],
                                         &bytes[3], &bytes[4], &bytes[5], &tail) != 6)
        Fail(w, "expected a MAC address like 00:1e:67:c4:d2:a8, found '" + Cut(text) + "'");
    char out[18];
    // The output is rewritten as two lower-case hex digits per byte. For example,
    // "00:1E:67:C4:D2:A8" is stored as "00:1e:67:c4:d2:a8", the same form FMac produces.
    std::snprintf(out, sizeof out, "%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                  bytes[5]);
    return out;
}

std::uint64_t U64(const json& v, const Where& w) { return Unsigned(v, w); }

std::int64_t I64(const json& v, const Where& w)
{
    return Signed(v, w, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
}

// ---- records ------------------------------------------------------------------------------

// One key of a record in the state: how it is read into the record and written out of it.
template <typename T>
struct Key {
    // The JSON key as it appears in the object.
    const char* name;
    // Checks the value and stores it in the record. It throws PlaceError on a bad value.
    void (*read)(T&, const json&, const Where&);
};

// The key that holds member `Member` of a `T`, read by `Read`, which checks the value.
template <auto Member, auto Read, typename T = typename MemberOf<decltype(Member)>::Part>
constexpr Key<T> KeyOf(const char* name)
{
    // The lambda captures nothing, so it converts to the plain function pointer Key holds. T is
    // given explicitly where the member belongs to another class than the record being read, as
    // kUnresolvedExtentKeys does with Extent's members.
    return {name, [](T& r, const json& v, const Where& w) { r.*Member = Read(v, w); }};
}

// Reads the object at `w` into `r`; a key `keys` does not list is an error.
template <typename T, std::size_t N>
void ReadKeys(T& r, const json& v, const Where& w, const Key<T> (&keys)[N])
{
    // Each key is matched by a linear search over the table. A duplicate never arrives here,
    // because StreamingReader::key refuses it while parsing. A key missing from the table is
    // reported at its own path.
    EachKey(v, w, [&](const std::string& name, const json& value, const Where& at) {
        for (const auto& key : keys) {
            if (name == key.name) {
                key.read(r, value, at);
                return;
            }
        }
        UnknownKey(at);
    });
}

// Appends the records of the array at `w` to `out`.
template <typename T, std::size_t N>
void ReadRecords(std::vector<T>& out, const json& v, const Where& w, const Key<T> (&keys)[N])
{
    long i = 0;
    for (const auto& item : Array(v, w)) {
        // Each record starts default-built, so keys that are not given keep their defaults. No key
        // is required at this level.
        T r;
        ReadKeys(r, item, w[i++], keys);
        out.push_back(std::move(r));
    }
}

// Each table lists the keys one record type accepts and the checker for each. The fast reader's kF
// tables list the same keys with the F checkers, and both must change together.
const Key<Extent> kExtentKeys[] = {KeyOf<&Extent::deviceName, Str>("deviceName"),
                                   KeyOf<&Extent::partition, Uint8>("partition")};

const Key<UnresolvedExtent> kUnresolvedExtentKeys[] = {
    KeyOf<&Extent::deviceName, Str, UnresolvedExtent>("deviceName"),
    KeyOf<&Extent::partition, Uint8, UnresolvedExtent>("partition"), KeyOf<&UnresolvedExtent::start, I64>("start"),
    KeyOf<&UnresolvedExtent::end, I64>("end"), KeyOf<&UnresolvedExtent::impl, Bool>("impl")};

// macAddress goes through CanonicalMac, so every user's address is stored in one lower-case form,
// whatever case the file used.
const Key<User> kUserKeys[] = {KeyOf<&User::heartbeatUuid, Str>("heartbeatUuid"),
                               KeyOf<&User::macAddress, CanonicalMac>("macAddress"),
                               KeyOf<&User::driverVersionMajor, Uint32>("driverVersionMajor"),
                               KeyOf<&User::driverVersionMinor, Uint32>("driverVersionMinor"),
                               KeyOf<&User::heartbeatOffset, I64>("heartbeatOffset"),
                               KeyOf<&User::lockModeInUse, Uint8>("lockModeInUse"),
                               KeyOf<&User::live, Bool>("live")};

const Key<UnmapProperty> kUnmapKeys[] = {
    KeyOf<&UnmapProperty::granularity, Uint32>("granularity"), KeyOf<&UnmapProperty::priority, Str>("priority"),
    KeyOf<&UnmapProperty::bandwidth, Int32>("bandwidth"), KeyOf<&UnmapProperty::reserved, Int32>("reserved"),
    KeyOf<&UnmapProperty::method, Str>("method")};

const Key<NfsExport> kNfsExportKeys[] = {KeyOf<&NfsExport::host, Str>("host"), KeyOf<&NfsExport::share, Str>("share"),
                                         KeyOf<&NfsExport::capacity, U64>("capacity"),
                                         KeyOf<&NfsExport::used, U64>("used")};

const Key<Heap> kHeapKeys[] = {KeyOf<&Heap::name, Str>("name"), KeyOf<&Heap::size, U64>("size"),
                               KeyOf<&Heap::maxSize, U64>("maxSize")};

using Cache = PointerBlockCacheRecord;
const Key<Cache> kCacheKeys[] = {
    KeyOf<&Cache::cacheSize, U64>("cacheSize"),       KeyOf<&Cache::cacheSizeMax, U64>("cacheSizeMax"),
    KeyOf<&Cache::workingSet, U64>("workingSet"),     KeyOf<&Cache::workingSetMax, U64>("workingSetMax"),
    KeyOf<&Cache::heapOverhead, U64>("heapOverhead"), KeyOf<&Cache::capacityMissRatio, Int32>("capacityMissRatio")};

// Fault keys are not all optional: ReadFault requires "call" and fills "message". kFFaultKeys must
// keep call first and message third, because FReadTopKey tests them as bits 1u and 4u.
const Key<Fault> kFaultKeys[] = {KeyOf<&Fault::call, Str>("call"), KeyOf<&Fault::target, Str>("target"),
                                 KeyOf<&Fault::message, Str>("message"), KeyOf<&Fault::skip, U64>("skip"),
                                 KeyOf<&Fault::times, U64>("times")};

// ---- file systems -------------------------------------------------------------------------

using Record = FileSystemRecord;

// One possible key of a file system object. bit is the FsKey marked in the record when the key is
// read, and it is also the entry's index in both this table and kFFsReaders.
struct FsField {
    const char* key;
    FsKey bit;
    void (*read)(Record&, const json&, const Where&);
};

// The key that holds field `Member` of a volume's record, read by `Read`, which checks the value.
template <auto Member, auto Read>
constexpr FsField FsKeyOf(const char* key, FsKey bit)
{
    // Field<Member> gives the record's slot for Member. This is how the table can name members of
    // GivenFields, HlfsFields and NfsFields as well as those of Record.
    return {key, bit, [](Record& r, const json& v, const Where& w) { Field<Member>(r) = Read(v, w); }};
}

// The entries must follow the order of the FsKey enumerators. ReadFileSystem indexes this table by
// a FsKey to name a missing key, and the fast reader indexes kFFsReaders the same way. The nested
// keys (extents, users, unmapProperty) fill the record's Hlfs part through MutableHlfs.
const FsField kFsFields[] = {
    FsKeyOf<&Record::type, Str>("type", FsKey::type),
    FsKeyOf<&Record::volumeName, Str>("volumeName", FsKey::volumeName),
    FsKeyOf<&GivenFields::name, Str>("name", FsKey::name),
    FsKeyOf<&Record::uuid, Str>("uuid", FsKey::uuid),
    FsKeyOf<&GivenFields::mountPoint, Str>("mountPoint", FsKey::mountPoint),
    FsKeyOf<&Record::mounted, Bool>("mounted", FsKey::mounted),
    FsKeyOf<&Record::accessible, Bool>("accessible", FsKey::accessible),
    FsKeyOf<&Record::capacity, U64>("capacity", FsKey::capacity),
    FsKeyOf<&Record::used, U64>("used", FsKey::used),
    FsKeyOf<&Record::qaxiState, Int32>("qaxiState", FsKey::qaxiState),
    FsKeyOf<&Record::busy, Bool>("busy", FsKey::busy),
    FsKeyOf<&Record::explicitlyUnmounted, Bool>("explicitlyUnmounted", FsKey::explicitlyUnmounted),
    FsKeyOf<&HlfsFields::majorVersion, Int32>("majorVersion", FsKey::majorVersion),
    FsKeyOf<&HlfsFields::lvmUuid, Str>("lvmUuid", FsKey::lvmUuid),
    FsKeyOf<&HlfsFields::lockMode, Uint32>("lockMode", FsKey::lockMode),
    FsKeyOf<&HlfsFields::atsSupport, Int32>("atsSupport", FsKey::atsSupport),
    {"extents", FsKey::extents,
     // Only an unresolved volume's extent may be null.
     [](Record& r, const json& v, const Where& w) { ReadRecords(r.MutableHlfs().extents, v, w, kExtentKeys); }},
    {"users", FsKey::users,
     [](Record& r, const json& v, const Where& w) { ReadRecords(r.MutableHlfs().users, v, w, kUserKeys); }},
    {"unmapProperty", FsKey::unmapProperty,
     [](Record& r, const json& v, const Where& w) { ReadKeys(r.MutableHlfs().MutableUnmap(), v, w, kUnmapKeys); }},
    FsKeyOf<&HlfsFields::clusteredHdskEnabled, Bool>("clusteredHdskEnabled", FsKey::clusteredHdskEnabled),
    FsKeyOf<&NfsFields::remoteHost, Str>("remoteHost", FsKey::remoteHost),
    FsKeyOf<&NfsFields::remoteHosts, Strings>("remoteHosts", FsKey::remoteHosts),
    FsKeyOf<&NfsFields::remoteShare, Str>("remoteShare", FsKey::remoteShare),
    FsKeyOf<&NfsFields::readOnly, Bool>("readOnly", FsKey::readOnly),
    FsKeyOf<&NfsFields::readOnlyState, Bool>("readOnlyState", FsKey::readOnlyState),
    FsKeyOf<&NfsFields::isPE, Bool>("isPE", FsKey::isPE),
    FsKeyOf<&NfsFields::hidden, Bool>("hidden", FsKey::hidden),
    FsKeyOf<&NfsFields::knxnic, Str>("knxnic", FsKey::knxnic),
    FsKeyOf<&NfsFields::knxnics, Str>("knxnics", FsKey::knxnics),
    FsKeyOf<&NfsFields::connections, I64>("connections", FsKey::connections),
    FsKeyOf<&NfsFields::connectionsParam, Int32>("connectionsParam", FsKey::connectionsParam),
    FsKeyOf<&NfsFields::maxQueueDepth, Uint32>("maxQueueDepth", FsKey::maxQueueDepth),
    FsKeyOf<&NfsFields::maxReadTransferSize, Uint32>("maxReadTransferSize", FsKey::maxReadTransferSize),
    FsKeyOf<&NfsFields::maxWriteTransferSize, Uint32>("maxWriteTransferSize", FsKey::maxWriteTransferSize),
    FsKeyOf<&NfsFields::securityType, Int32>("securityType", FsKey::securityType),
    FsKeyOf<&Record::preUnmount, Bool>("preUnmount", FsKey::preUnmount)};

// Only the count is checked here. An entry moved out of FsKey order would still compile and would
// then read into the wrong field.
static_assert(std::size(kFsFields) == static_cast<std::size_t>(FsKey::count));

const FsField* FindFsField(std::string_view key)
{
    // The index is built once, on the first call, and kept. Its string_views point at the string
    // literals in kFsFields, so they never dangle. Both readers look up file system keys here.
    static const auto index = [] {
        std::unordered_map<std::string_view, const FsField*> map;
        for (const auto& field : kFsFields)
            map.emplace(field.key, &field);
        return map;
    }();
    auto it = index.find(key);
    return it == index.end() ? nullptr : it->second;
}

// Every key given is read and then marked. Only after all keys are read are the two required ones
// checked, so a missing "type" is reported at the object's own path. For example: "fileSystems[0]:
// missing required key 'type'".
Record ReadFileSystem(const json& v, const Where& w)
{
    Record r;
    EachKey(v, w, [&](const std::string& key, const json& value, const Where& at) {
        const FsField* field = FindFsField(key);
        if (!field)
            UnknownKey(at);
        // If the read throws, the key stays unmarked. This does not matter because the whole parse
        // is abandoned.
        field->read(r, value, at);
        r.Mark(field->bit);
    });
    for (FsKey required : {FsKey::type, FsKey::volumeName})
        if (!r.Has(required))
            Fail(w, std::string("missing required key '") + kFsFields[static_cast<int>(required)].key + "'");
    // kind is derived from type, and ResolveDefaults runs only after every given key has been
    // marked.
    r.kind = KindOfType(r.type);
    ResolveDefaults(r);
    return r;
}

// ---- unresolved volumes -------------------------------------------------------------------

UnresolvedVolume ReadUnresolved(const json& v, const Where& w)
{
    // A null element is kept as an entry with only null set, so the list keeps its length and its
    // indexes.
    UnresolvedVolume u;
    if (v.is_null()) {
        u.null = true;
        return u;
    }
    if (!v.is_object())
        WrongType(w, "an object or null", v);
    EachKey(v, w, [&](const std::string& key, const json& value, const Where& at) {
        // The key is marked before it is checked. An unknown key still throws before anything else
        // uses the mark.
        u.Mark(key);
        if (key == "volumeName") {
            u.volumeName = Str(value, at);
        } else if (key == "uuid") {
            u.uuid = Str(value, at);
            // uuidGiven records that the key was present, apart from whatever text the uuid has.
            u.uuidGiven = true;
        } else if (key == "lvmUuid") {
            u.lvmUuid = Str(value, at);
        } else if (key == "majorVersion") {
            u.majorVersion = Int32(value, at);
        } else if (key == "capacity") {
            u.capacity = Unsigned(value, at);
        } else if (key == "mountReason") {
            u.mountReason = Uint32(value, at);
        } else if (key == "resignatureReason") {
            u.resignatureReason = Uint32(value, at);
        } else if (key == "impl") {
            u.impl = Bool(value, at);
        } else if (key == "extents") {
            long i = 0;
            for (const auto& item : Array(value, at)) {
                Where itemAt = at[i++];
                UnresolvedExtent e;
                // An extent may be null, which gives an entry with only null set. Any other
                // non-object is refused with a message that names both allowed forms.
                if (item.is_null()) {
                    e.null = true;
                } else {
                    if (!item.is_object())
                        WrongType(itemAt, "an object or null", item);
                    ReadKeys(e, item, itemAt, kUnresolvedExtentKeys);
                }
                u.extents.push_back(std::move(e));
            }
        } else {
            UnknownKey(at);
        }
    });
    ResolveDefaults(u);
    return u;
}

// ---- the other top-level keys -------------------------------------------------------------

void ReadFeatures(State& st, const json& v, const Where& w)
{
    EachKey(v, w, [&](const std::string& key, const json& value, const Where& at) {
        // The key must equal one of the first four names in kFeatureKeys. Its index is also its
        // slot in st.features.
        for (int i = 0; i < 4; ++i) {
            if (key == kFeatureKeys[i]) {
                st.features[i] = Bool(value, at);
                return;
            }
        }
        UnknownKey(at);
    });
}

void ReadAdvancedOptions(State& st, const json& v, const Where& w)
{
    // Groups and the options inside them are both read in name order. Each option keeps its kind.
    EachKey(v, w, [&](const std::string& group, const json& options, const Where& groupAt) {
        OptionGroup entries;
        EachKey(options, groupAt, [&](const std::string& name, const json& value, const Where& at) {
            // A string stays a string, and an integer must fit int64. For example,
            // 9223372036854775808 is refused as out of range. A float or a boolean is refused as
            // the wrong type.
            if (value.is_string())
                entries.emplace_back(name, value.get<std::string>());
            else if (value.is_number_integer())
                entries.emplace_back(name, Signed(value, at, std::numeric_limits<std::int64_t>::min(),
                                                  std::numeric_limits<std::int64_t>::max()));
            else
                WrongType(at, "an integer or a string", value);
        });
        st.advancedOptions.emplace_back(group, std::move(entries));
    });
}

// Appends the elements of the array at `w`, each read by `read`, to `out`.
template <typename T>
void ReadList(std::vector<T>& out, const json& v, const Where& w, T (*read)(const json&, const Where&))
{
    long i = 0;
    for (const auto& item : Array(v, w))
        out.push_back(read(item, w[i++]));
}

// As ReadList, and gives each new element the session's next id.
template <typename T>
void ReadListWithIds(std::vector<T>& out, std::uint64_t& nextId, const json& v, const Where& w,
                     T (*read)(const json&, const Where&))
{
    // first marks where this call's elements begin, so elements already in out keep their ids. For
    // example, with nextId at 5, two new volumes get ids 5 and 6, and nextId becomes 7.
    const std::size_t first = out.size();
    ReadList(out, v, w, read);
    for (std::size_t i = first; i < out.size(); ++i)
        out[i].id = nextId++;
}

void ReadPendingRescan(State& st, const json& v, const Where& w)
{
    EachKey(v, w, [&](const std::string& key, const json& value, const Where& at) {
        if (key == "fileSystems") {
            // The flag is set before the list is read, so a present but empty list is still
            // distinguished from one that is absent. Pending entries get no ids.
            st.pendingHasFileSystems = true;
            ReadList(st.pendingFileSystems, value, at, ReadFileSystem);
        } else if (key == "unresolvedVolumes") {
            st.pendingHasUnresolved = true;
            ReadList(st.pendingUnresolved, value, at, ReadUnresolved);
        } else {
            UnknownKey(at);
        }
    });
}

Fault ReadFault(const json& v, const Where& w)
{
    Fault f;
    ReadKeys(f, v, w, kFaultKeys);
    // ReadKeys has already made sure v is an object, so contains is a plain key test here. For
    // example, {"call":"open"} with no message gets "Injected failure of open".
    if (!v.contains("call"))
        Fail(w, "missing required key 'call'");
    if (!v.contains("message"))
        f.message = "Injected failure of " + f.call;
    return f;
}

// These two tables read straight into members of State itself, not into a sub-record.
const Key<State> kBehaviourKeys[] = {KeyOf<&State::tryMount, Bool>("tryMount")};
const Key<State> kFirewallKeys[] = {KeyOf<&State::nfsClient, Strings>("nfsClient"),
                                    KeyOf<&State::nfs41Client, Strings>("nfs41Client")};

// A top-level key of the state and how it is read.
struct TopField {
    // The top-level key as it appears in the file.
    const char* key;
    // The TopKey marked in the State once the key has been read.
    TopKey bit;
    void (*read)(State&, const json&, const Where&);
};

// A top-level key is looked up by name, so the order of this table does not matter for either
// reader.
const TopField kTopFields[] = {
    {"features", TopKey::features, ReadFeatures},
    {"advancedOptions", TopKey::advancedOptions, ReadAdvancedOptions},
    {"behaviour", TopKey::behaviour,
     [](State& st, const json& v, const Where& w) { ReadKeys(st, v, w, kBehaviourKeys); }},
    // Elements are normally converted while the text streams in; this handles the rest.
    {"fileSystems", TopKey::fileSystems,
     [](State& st, const json& v, const Where& w) {
         ReadListWithIds(st.fileSystems, st.nextFileSystemId, v, w, ReadFileSystem);
     }},
    {"pendingRescan", TopKey::pendingRescan, ReadPendingRescan},
    {"unresolvedVolumes", TopKey::unresolvedVolumes,
     [](State& st, const json& v, const Where& w) {
         ReadListWithIds(st.unresolvedVolumes, st.nextUnresolvedId, v, w, ReadUnresolved);
     }},
    {"nfsExports", TopKey::nfsExports,
     [](State& st, const json& v, const Where& w) { ReadRecords(st.nfsExports, v, w, kNfsExportKeys); }},
    {"firewall", TopKey::firewall, [](State& st, const json& v, const Where& w) { ReadKeys(st, v, w, kFirewallKeys); }},
    {"heaps", TopKey::heaps, [](State& st, const json& v, const Where& w) { ReadRecords(st.heaps, v, w, kHeapKeys); }},
    {"pointerBlockCache", TopKey::pointerBlockCache,
     [](State& st, const json& v, const Where& w) { ReadKeys(st.pointerBlockCache, v, w, kCacheKeys); }},
    {"faults", TopKey::faults, [](State& st, const json& v, const Where& w) { ReadList(st.faults, v, w, ReadFault); }},
};

void ReadTopKey(State& st, const std::string& key, const json& value, const Where& at)
{
    // The key is marked only after its read returns. A key that is not in the table is reported at
    // its own name.
    for (const auto& field : kTopFields) {
        if (key == field.key) {
            field.read(st, value, at);
            st.Mark(field.bit);
            return;
        }
    }
    UnknownKey(at);
}

// The state text as the JSON reader sees it, with the one check the reader does not make
// (it takes a NUL byte for the end of the input, which would silently drop the rest of the
// file) and enough bookkeeping to give any offset a line and a column.
class CheckedInput : public std::streambuf {
public:
    // The text is pulled from source in chunks of 64 KiB. Only the current chunk is kept, along
    // with counts that describe everything before it.
    explicit CheckedInput(std::streambuf* source) : source_(source), buffer_(1 << 16) {}

    // Line and column (the count of characters read on that line, as the reader counts
    // them) of offset `position`, which must not be before the current chunk.
    std::pair<std::uint64_t, std::uint64_t> Locate(std::uint64_t position) const
    {
        std::uint64_t lines = linesBefore_;
        std::uint64_t lineStart = lineStartBefore_;
        // A position before the chunk scans nothing, instead of wrapping around.
        const std::uint64_t end = std::min<std::uint64_t>(position - std::min(position, chunkStart_), length_);
        for (std::uint64_t i = 0; i < end; ++i) {
            if (buffer_[i] == '\n') {
                ++lines;
                lineStart = chunkStart_ + i + 1;
            }
        }
        return {lines + 1, position >= lineStart ? position - lineStart : 0};
    }

    std::string Place(std::uint64_t position) const
    {
        const auto [line, column] = Locate(position);
        return "line " + std::to_string(line) + ", column " + std::to_string(column);
    }

protected:
    int_type underflow() override
    {
        // This is the usual streambuf test: bytes are left in the get area, so there is nothing to
        // refill.
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        // The last get area stopped just before a NUL. Reaching its end means the parser wants
        // that byte. The place is given with the NUL counted as read, before chunkStart_ moves on.
        if (nul_ != std::string::npos)
            throw PlaceError{Place(chunkStart_ + nul_ + 1), "a NUL byte is not allowed in a state file"};
        // The newlines of the chunk just finished are added to the running counts before the chunk
        // is replaced.
        for (std::size_t i = 0; i < length_; ++i) {
            if (buffer_[i] == '\n') {
                ++linesBefore_;
                lineStartBefore_ = chunkStart_ + i + 1;
            }
        }
        chunkStart_ += length_;
        const std::streamsize n = source_->sgetn(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        // A failed or empty read is treated as the end of the input, and length_ is set to 0 so
        // that Locate scans nothing.
        length_ = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (length_ == 0)
            return traits_type::eof();
        const void* nul = std::memchr(buffer_.data(), '\0', length_);
        nul_ = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer_.data()) : std::string::npos;
        // A NUL at the first byte of a chunk would leave an empty get area, which could not be
        // returned as the next character, so it is reported here.
        if (nul_ == 0)
            throw PlaceError{Place(chunkStart_ + 1), "a NUL byte is not allowed in a state file"};
        // The get area ends at the first NUL, so the parser never sees it. The next underflow
        // reports it instead.
        setg(buffer_.data(), buffer_.data(), buffer_.data() + (nul ? nul_ : length_));
        return traits_type::to_int_type(*gptr());
    }

private:
    std::streambuf* source_;
    std::vector<char> buffer_;
    std::size_t length_ = 0;
    std::size_t nul_ = std::string::npos;
    std::uint64_t chunkStart_ = 0;
    std::uint64_t linesBefore_ = 0;
    std::uint64_t lineStartBefore_ = 0;
};

// Builds the document like a DOM parser, except that each element of the top-level
// "fileSystems" array is converted to a record as soon as it is complete and then dropped,
// so a large host never exists twice in memory. A key given twice in one object is refused:
// which of the two was meant cannot be known.
class StreamingReader {
public:
    // The parser calls these methods as its SAX handler. Each value is placed at the spot recorded
    // by the open containers, and the one top-level "fileSystems" array is drained into state as
    // each element completes.
    StreamingReader(State& state, const CheckedInput& input) : state_(state), input_(input) {}

    // Holds the whole document after parsing, except for the streamed file systems. Their array is
    // left empty.
    json root;

    bool null() { return Scalar(nullptr); }
    bool boolean(bool v) { return Scalar(v); }
    bool number_integer(json::number_integer_t v) { return Scalar(v); }
    bool number_unsigned(json::number_unsigned_t v) { return Scalar(v); }
    bool number_float(json::number_float_t v, const json::string_t&) { return Scalar(v); }
    bool string(json::string_t& v) { return Scalar(std::move(v)); }
    bool binary(json::binary_t&) { return true; }

    bool start_object(std::size_t)
    {
        Open(json::value_t::object);
        return true;
    }
    bool key(json::string_t& k)
    {
        // operator[] below inserts the key at once, so the second time the same key appears it is
        // already present, even if its value has not been parsed yet.
        if (stack_.back()->contains(k))
            throw PlaceError{PathTo(k), "this key is given twice"};
        // Records the key directly inside the root, so start_array can tell when the "fileSystems"
        // array opens.
        if (stack_.size() == 1)
            topKey_ = k;
        frames_.back().key = k;
        // nlohmann's default object is a std::map, whose elements do not move when others are
        // added. slot_ therefore stays valid until the value arrives.
        slot_ = &(*stack_.back())[k];
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t)
    {
        json* array = Open(json::value_t::array);
        // Only the array that is the direct value of the top-level "fileSystems" key is streamed.
        // A stack of two means the root object plus this array.
        if (stack_.size() == 2 && stack_[0]->is_object() && topKey_ == "fileSystems") {
            streamed_ = array;
            streamedCount_ = 0;
        }
        return true;
    }
    bool end_array() { return Close(); }

    // Starts an object or array at the current place.
    json* Open(json::value_t type)
    {
        // The stack holds pointers into the tree. They stay valid because values are only ever
        // added to the innermost open container, never to an array that holds an open container.
        json* container = Place(type);
        stack_.push_back(container);
        frames_.push_back(Frame{type == json::value_t::array, {}, 0});
        return container;
    }

    bool Close()
    {
        // The container is popped before Completed runs. When an element of the streamed array
        // closes, the innermost container is the array again, and Completed can see that.
        stack_.pop_back();
        frames_.pop_back();
        Completed();
        return true;
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& ex)
    {
        std::string text = ex.what();
        // A prefix such as "[json.exception.parse_error.101] " is dropped, as is the reader's own
        // "line …, column …" part. The place is written again by input_.Place in this file's form.
        if (auto close = text.find("] "); text.rfind("[json.exception", 0) == 0 && close != std::string::npos)
            text.erase(0, close + 2);
        // The reader's own place, if it gave one, is replaced by the same place in this
        // file's form; a token it quotes is cut like every other quoted text.
        if (text.rfind("parse error at line ", 0) == 0) {
            if (auto colon = text.find(": "); colon != std::string::npos)
                text.erase(0, colon + 2);
        }
        // Only tokens longer than the limit are replaced, and only where the message quotes them
        // between single quotes.
        if (!token.empty() && token.size() > kQuoteLimit) {
            if (auto at = text.find("'" + token + "'"); at != std::string::npos)
                text.replace(at + 1, token.size(), Cut(token));
        }
        // A number too large to hold is reported at its first character.
        const std::uint64_t start = ex.id == 406 && position >= token.size() ? position - token.size() + 1 : position;
        throw PlaceError{input_.Place(start), text};
    }

    bool StreamedFileSystems() const { return streamed_ != nullptr; }

private:
    struct Frame {
        bool array;
        std::string key; // the current key of an object
        long next;       // the index the next element of an array gets
    };

    // The key path of `key` in the innermost object.
    std::string PathTo(const std::string& key) const
    {
        // The innermost frame is skipped, because its stored key is the previous key of the
        // object, not k. An array frame shows next - 1, the index of the element being built. For
        // example, frames for root "fileSystems", an array at next 3 and an object, with key
        // "uuid", give "fileSystems[2].uuid".
        std::string text;
        for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
            if (frames_[i].array) {
                text += "[" + std::to_string(frames_[i].next - 1) + "]";
            } else {
                if (!text.empty())
                    text += ".";
                text += Cut(frames_[i].key);
            }
        }
        return text.empty() ? Cut(key) : text + "." + Cut(key);
    }

    template <typename V>
    bool Scalar(V&& v)
    {
        Place(json(std::forward<V>(v)));
        Completed();
        return true;
    }

    json* Place(json v)
    {
        // An empty stack means this value is the document itself.
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        if (stack_.back()->is_array()) {
            // next counts every element placed, including streamed ones that were already erased,
            // so paths keep the element's real index in the file.
            ++frames_.back().next;
            stack_.back()->push_back(std::move(v));
            return &stack_.back()->back();
        }
        *slot_ = std::move(v);
        return slot_;
    }

    void Completed()
    {
        // Work is done only when a direct element of the streamed array has just completed,
        // whether it was a scalar or a closed container. A scalar element reaches ReadFileSystem
        // and is refused there as not an object.
        if (!streamed_ || stack_.size() != 2 || stack_.back() != streamed_)
            return;
        const Where top{nullptr, "fileSystems", -1};
        // The path for an element is "fileSystems[n]", with n counting every element. Each record
        // gets the next file system id in text order.
        state_.fileSystems.push_back(ReadFileSystem(streamed_->back(), top[streamedCount_++]));
        state_.fileSystems.back().id = state_.nextFileSystemId++;
        // The element's tree is freed as soon as it has been converted, so at most one element is
        // held as JSON at a time.
        streamed_->erase(streamed_->end() - 1);
    }

    State& state_;
    const CheckedInput& input_;
    std::vector<json*> stack_;
    std::vector<Frame> frames_;
    json* slot_ = nullptr;
    std::string topKey_;
    json* streamed_ = nullptr;
    long streamedCount_ = 0;
};

} // namespace

namespace {

// Reads a state from a stream, which never holds a whole large file in memory.
State ParseStream(std::istream& in, const std::string& source)
{
    State st;
    try {
        // The checked stream wraps the caller's buffer, so NUL checking and line counting see
        // every byte the parser reads.
        CheckedInput checked(in.rdbuf());
        std::istream input(&checked);
        StreamingReader reader(st, checked);
        // Strict mode makes any text after the top-level value an error, and comments are not
        // accepted. Each refusal from a callback leaves sax_parse as a PlaceError.
        json::sax_parse(input, &reader, json::input_format_t::json, true, false);
        // A top-level value that is not an object gets an empty place, so the message has no path
        // before the reason.
        if (!reader.root.is_object())
            throw PlaceError{"",
                             std::string("expected a JSON object at the top level, found ") + reader.root.type_name()};
        // The remaining keys are read from the tree in name order, after every streamed file
        // system has already been stored.
        for (const auto& [key, value] : reader.root.items()) {
            const Where at{nullptr, key, -1};
            // A streamed "fileSystems" array is left empty in the tree, so it is only marked and
            // not read again.
            if (key == "fileSystems" && reader.StreamedFileSystems() && value.is_array() && value.empty())
                st.Mark(TopKey::fileSystems);
            else
                ReadTopKey(st, key, value, at);
        }
    } catch (const PlaceError& e) {
        // For example: "Invalid host state file 'host.json': fileSystems[2].uuid: expected a
        // string, found number".
        throw StateError("Invalid host state file '" + source + "': " + (e.where.empty() ? "" : e.where + ": ") +
                         e.what);
    }
    return st;
}

} // namespace

namespace {

// ---- the fast reader ----------------------------------------------------------------------
//
// Reads a good state straight into records, in one pass over the text. It explains nothing:
// at the first thing it does not accept it gives up, and the checked reader above reads the
// text again to say what and where. It accepts no more than the checked reader does.

namespace od = simdjson::ondemand;

// Carries no reason. ReadFast catches it and returns nothing, and the checked reader is left to
// explain.
struct GiveUp {};

// Any simdjson error, whether wrong type, range or syntax, becomes a GiveUp.
template <typename T>
T Take(simdjson::simdjson_result<T> result)
{
    T value;
    if (std::move(result).get(value) != simdjson::SUCCESS)
        throw GiveUp{};
    return value;
}

// The text of the string `v`. One without escapes is seen where it lies in the state text
// (the parser's first pass checked the whole text: valid UTF-8, every string closed, no bare
// control character); only one with escapes is unescaped, into the parser's buffer, which is
// touched as little as possible so that it takes no memory. The view lives as long as the
// text and the parser, that is for the read.
std::string_view FText(od::value& v)
{
    // A token that does not start with a quote (a number, null or object) is not a string, so the
    // reader gives up.
    const std::string_view token = v.raw_json_token();
    if (token.empty() || token.front() != '"')
        throw GiveUp{};
    // The scan stops at the first quote or backslash. If the quote comes first there are no
    // escapes. For example, for the token "abc" the scan stops at 4 and returns abc. A backslash
    // first sends the string to get_string to be unescaped.
    std::size_t end = 1;
    while (end < token.size() && token[end] != '"' && token[end] != '\\')
        ++end;
    if (end < token.size() && token[end] == '"')
        return token.substr(1, end - 1);
    return Take(v.get_string());
}

std::string FStr(od::value& v) { return std::string(FText(v)); }
bool FBool(od::value& v) { return Take(v.get_bool()); }

std::uint64_t FUnsigned(od::value& v, std::uint64_t max = std::numeric_limits<std::uint64_t>::max())
{
    // "-0" is an integer below zero to the checked reader.
    if (v.raw_json_token().substr(0, 1) == "-")
        throw GiveUp{};
    // get_uint64 fails on floats and on values above 2^64 - 1. Both become GiveUp.
    const std::uint64_t n = Take(v.get_uint64());
    if (n > max)
        throw GiveUp{};
    return n;
}

std::int64_t FSigned(od::value& v, std::int64_t min, std::int64_t max)
{
    // get_int64 fails on floats and on values outside int64, and both give up. The limits are then
    // checked here.
    const std::int64_t n = Take(v.get_int64());
    if (n < min || n > max)
        throw GiveUp{};
    return n;
}

std::uint64_t FU64(od::value& v) { return FUnsigned(v); }
std::uint32_t FUint32(od::value& v)
{
    return static_cast<std::uint32_t>(FUnsigned(v, std::numeric_limits<std::uint32_t>::max()));
}
std::uint8_t FUint8(od::value& v) { return static_cast<std::uint8_t>(FUnsigned(v, 255)); }
std::int64_t FI64(od::value& v)
{
    return FSigned(v, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
}
std::int32_t FInt32(od::value& v)
{
    return static_cast<std::int32_t>(
        FSigned(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Only the plain form "hh:hh:hh:hh:hh:hh" is read here, in lower case; any other text is left
// to the checked reader, which says what it makes of it.
std::string FMac(od::value& v)
{
    // FText gives up on a non-string, and the length must be exactly 17.
    const std::string_view given = FText(v);
    if (given.size() != 17)
        throw GiveUp{};
    std::string out(given);
    for (std::size_t i = 0; i < out.size(); ++i) {
        char& c = out[i];
        // Positions 2, 5, 8, 11 and 14 must be colons. Every other character must be a hex digit,
        // and upper-case digits are folded to lower case. The output therefore equals
        // CanonicalMac's for every input accepted here.
        if (i % 3 == 2) {
            if (c != ':')
                throw GiveUp{};
        } else if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            throw GiveUp{};
        }
    }
    return out;
}

std::vector<std::string> FStrings(od::value& v)
{
    std::vector<std::string> out;
    for (auto item : Take(v.get_array())) {
        od::value value = Take(item);
        out.push_back(FStr(value));
    }
    return out;
}

bool FNull(od::value& v) { return Take(v.is_null()); }

// Calls `field(key, value)` for every key of the object `v`.
template <typename F>
void FEachKey(od::value& v, F&& field)
{
    // Keys arrive in text order, unlike in the checked reader's tree. Callers that build lists
    // sort them when order matters.
    for (auto item : Take(v.get_object())) {
        od::field f = Take(std::move(item));
        // As with string values: a key without escapes is seen in the state text. Its closing
        // quote is there: the parser's first pass found every string closed.
        const char* const start = f.key().raw();
        const char* end = start;
        while (*end != '"' && *end != '\\')
            ++end;
        const std::string_view key =
            *end == '"' ? std::string_view(start, static_cast<std::size_t>(end - start)) : Take(f.unescaped_key());
        // The view is only good for the duration of this call: a caller that keeps the key copies
        // it.
        field(key, f.value());
    }
}

// Each element is taken as a value and passed on. Any error in an element gives up the whole read.
template <typename F>
void FEachItem(od::value& v, F&& item)
{
    for (auto element : Take(v.get_array())) {
        od::value value = Take(element);
        item(value);
    }
}

// The fast counterpart of Key: a key name and a reader that gives up instead of explaining.
template <typename T>
struct FKey {
    const char* name;
    void (*read)(T&, od::value&);
};

template <auto Member, auto Read, typename T = typename MemberOf<decltype(Member)>::Part>
constexpr FKey<T> FKeyOf(const char* name)
{
    // As in KeyOf, the lambda captures nothing and converts to the function pointer.
    return {name, [](T& r, od::value& v) { r.*Member = Read(v); }};
}

// Reads the object `v` into `r`; returns the keys given, as bits in the order `keys` lists them.
template <typename T, std::size_t N>
std::uint32_t FReadKeys(T& r, od::value& v, const FKey<T> (&keys)[N])
{
    // One bit per table entry, so a table may list at most 32 keys.
    static_assert(N <= 32);
    std::uint32_t given = 0;
    FEachKey(v, [&](std::string_view name, od::value& value) {
        for (std::size_t i = 0; i < N; ++i) {
            if (name == keys[i].name) {
                // A key seen twice gives up, so the checked reader can report it as given twice.
                // For example, kFFaultKeys with call and skip present returns bits 0 and 3, which
                // is 9.
                if (given & (1u << i))
                    throw GiveUp{};
                given |= 1u << i;
                keys[i].read(r, value);
                return;
            }
        }
        throw GiveUp{};
    });
    return given;
}

template <typename T, std::size_t N>
void FReadRecords(std::vector<T>& out, od::value& v, const FKey<T> (&keys)[N])
{
    FEachItem(v, [&](od::value& item) {
        // Each record starts default-built, as in ReadRecords.
        T r;
        FReadKeys(r, item, keys);
        out.push_back(std::move(r));
    });
}

// These list the same keys as the checked tables above, in the same order. FReadKeys' bits follow
// that order.
const FKey<Extent> kFExtentKeys[] = {FKeyOf<&Extent::deviceName, FStr>("deviceName"),
                                     FKeyOf<&Extent::partition, FUint8>("partition")};

const FKey<UnresolvedExtent> kFUnresolvedExtentKeys[] = {
    FKeyOf<&Extent::deviceName, FStr, UnresolvedExtent>("deviceName"),
    FKeyOf<&Extent::partition, FUint8, UnresolvedExtent>("partition"), FKeyOf<&UnresolvedExtent::start, FI64>("start"),
    FKeyOf<&UnresolvedExtent::end, FI64>("end"), FKeyOf<&UnresolvedExtent::impl, FBool>("impl")};

const FKey<User> kFUserKeys[] = {FKeyOf<&User::heartbeatUuid, FStr>("heartbeatUuid"),
                                 FKeyOf<&User::macAddress, FMac>("macAddress"),
                                 FKeyOf<&User::driverVersionMajor, FUint32>("driverVersionMajor"),
                                 FKeyOf<&User::driverVersionMinor, FUint32>("driverVersionMinor"),
                                 FKeyOf<&User::heartbeatOffset, FI64>("heartbeatOffset"),
                                 FKeyOf<&User::lockModeInUse, FUint8>("lockModeInUse"),
                                 FKeyOf<&User::live, FBool>("live")};

const FKey<UnmapProperty> kFUnmapKeys[] = {
    FKeyOf<&UnmapProperty::granularity, FUint32>("granularity"), FKeyOf<&UnmapProperty::priority, FStr>("priority"),
    FKeyOf<&UnmapProperty::bandwidth, FInt32>("bandwidth"), FKeyOf<&UnmapProperty::reserved, FInt32>("reserved"),
    FKeyOf<&UnmapProperty::method, FStr>("method")};

const FKey<NfsExport> kFNfsExportKeys[] = {
    FKeyOf<&NfsExport::host, FStr>("host"), FKeyOf<&NfsExport::share, FStr>("share"),
    FKeyOf<&NfsExport::capacity, FU64>("capacity"), FKeyOf<&NfsExport::used, FU64>("used")};

const FKey<Heap> kFHeapKeys[] = {FKeyOf<&Heap::name, FStr>("name"), FKeyOf<&Heap::size, FU64>("size"),
                                 FKeyOf<&Heap::maxSize, FU64>("maxSize")};

const FKey<Cache> kFCacheKeys[] = {
    FKeyOf<&Cache::cacheSize, FU64>("cacheSize"),       FKeyOf<&Cache::cacheSizeMax, FU64>("cacheSizeMax"),
    FKeyOf<&Cache::workingSet, FU64>("workingSet"),     FKeyOf<&Cache::workingSetMax, FU64>("workingSetMax"),
    FKeyOf<&Cache::heapOverhead, FU64>("heapOverhead"), FKeyOf<&Cache::capacityMissRatio, FInt32>("capacityMissRatio")};

// These wrap a read value in std::optional for the members that kFFaultKeys, kFBehaviourKeys and
// kFFirewallKeys set through them.
std::optional<std::uint64_t> FOptU64(od::value& v) { return FU64(v); }
std::optional<std::string> FOptStr(od::value& v) { return FStr(v); }

const FKey<Fault> kFFaultKeys[] = {FKeyOf<&Fault::call, FStr>("call"), FKeyOf<&Fault::target, FOptStr>("target"),
                                   FKeyOf<&Fault::message, FStr>("message"), FKeyOf<&Fault::skip, FU64>("skip"),
                                   FKeyOf<&Fault::times, FOptU64>("times")};

std::optional<bool> FOptBool(od::value& v) { return FBool(v); }
std::optional<std::vector<std::string>> FOptStrings(od::value& v) { return FStrings(v); }

const FKey<State> kFBehaviourKeys[] = {FKeyOf<&State::tryMount, FOptBool>("tryMount")};
const FKey<State> kFFirewallKeys[] = {FKeyOf<&State::nfsClient, FOptStrings>("nfsClient"),
                                      FKeyOf<&State::nfs41Client, FOptStrings>("nfs41Client")};

template <auto Member, auto Read>
constexpr void (*FFsKeyOf())(Record&, od::value&)
{
    // This is the same lambda as in FsKeyOf, without the key name and bit, which the fast reader
    // takes from kFsFields through FindFsField.
    return [](Record& r, od::value& v) { Field<Member>(r) = Read(v); };
}

// Indexed by FsKey, as kFsFields is.
void (*const kFFsReaders[])(Record&, od::value&) = {
    FFsKeyOf<&Record::type, FStr>(),
    FFsKeyOf<&Record::volumeName, FStr>(),
    FFsKeyOf<&GivenFields::name, FStr>(),
    FFsKeyOf<&Record::uuid, FStr>(),
    FFsKeyOf<&GivenFields::mountPoint, FStr>(),
    FFsKeyOf<&Record::mounted, FBool>(),
    FFsKeyOf<&Record::accessible, FBool>(),
    FFsKeyOf<&Record::capacity, FU64>(),
    FFsKeyOf<&Record::used, FU64>(),
    FFsKeyOf<&Record::qaxiState, FInt32>(),
    FFsKeyOf<&Record::busy, FBool>(),
    FFsKeyOf<&Record::explicitlyUnmounted, FBool>(),
    FFsKeyOf<&HlfsFields::majorVersion, FInt32>(),
    FFsKeyOf<&HlfsFields::lvmUuid, FStr>(),
    FFsKeyOf<&HlfsFields::lockMode, FUint32>(),
    FFsKeyOf<&HlfsFields::atsSupport, FInt32>(),
    [](Record& r, od::value& v) { FReadRecords(r.MutableHlfs().extents, v, kFExtentKeys); },
    [](Record& r, od::value& v) { FReadRecords(r.MutableHlfs().users, v, kFUserKeys); },
    [](Record& r, od::value& v) { FReadKeys(r.MutableHlfs().MutableUnmap(), v, kFUnmapKeys); },
    FFsKeyOf<&HlfsFields::clusteredHdskEnabled, FBool>(),
    FFsKeyOf<&NfsFields::remoteHost, FStr>(),
    FFsKeyOf<&NfsFields::remoteHosts, FStrings>(),
    FFsKeyOf<&NfsFields::remoteShare, FStr>(),
    FFsKeyOf<&NfsFields::readOnly, FBool>(),
    FFsKeyOf<&NfsFields::readOnlyState, FBool>(),
    FFsKeyOf<&NfsFields::isPE, FBool>(),
    FFsKeyOf<&NfsFields::hidden, FBool>(),
    FFsKeyOf<&NfsFields::knxnic, FStr>(),
    FFsKeyOf<&NfsFields::knxnics, FStr>(),
    FFsKeyOf<&NfsFields::connections, FI64>(),
    FFsKeyOf<&NfsFields::connectionsParam, FInt32>(),
    FFsKeyOf<&NfsFields::maxQueueDepth, FUint32>(),
    FFsKeyOf<&NfsFields::maxReadTransferSize, FUint32>(),
    FFsKeyOf<&NfsFields::maxWriteTransferSize, FUint32>(),
    FFsKeyOf<&NfsFields::securityType, FInt32>(),
    FFsKeyOf<&Record::preUnmount, FBool>()};

// This checks only that the counts match. Each entry must sit at the index of its FsKey, as in
// kFsFields, because FReadFileSystemInto calls kFFsReaders by the bit FindFsField returns.
static_assert(std::size(kFFsReaders) == static_cast<std::size_t>(FsKey::count));

void FReadFileSystemInto(Record& r, od::value& v)
{
    FEachKey(v, [&](std::string_view key, od::value& value) {
        const FsField* field = FindFsField(key);
        // A repeated key gives up through the record's own marks, matching the checked reader's
        // refusal of a key given twice.
        if (!field || r.Has(field->bit))
            throw GiveUp{};
        kFFsReaders[static_cast<int>(field->bit)](r, value);
        r.Mark(field->bit);
    });
    // The same rules as ReadFileSystem apply once every key is read: type and volumeName are
    // required, then kind and ResolveDefaults are applied.
    if (!r.Has(FsKey::type) || !r.Has(FsKey::volumeName))
        throw GiveUp{};
    r.kind = KindOfType(r.type);
    ResolveDefaults(r);
}

Record FReadFileSystem(od::value& v)
{
    Record r;
    FReadFileSystemInto(r, v);
    return r;
}

UnresolvedVolume FReadUnresolved(od::value& v)
{
    UnresolvedVolume u;
    // is_null is false for any other value. A non-object then fails in FEachKey's get_object and
    // gives up.
    if (FNull(v)) {
        u.null = true;
        return u;
    }
    FEachKey(v, [&](std::string_view key, od::value& value) {
        // A repeated key gives up here, because the record's marks already hold it.
        if (u.Has(key))
            throw GiveUp{};
        u.Mark(key);
        if (key == "volumeName") {
            u.volumeName = FStr(value);
        } else if (key == "uuid") {
            u.uuid = FStr(value);
            u.uuidGiven = true;
        } else if (key == "lvmUuid") {
            u.lvmUuid = FStr(value);
        } else if (key == "majorVersion") {
            u.majorVersion = FInt32(value);
        } else if (key == "capacity") {
            u.capacity = FU64(value);
        } else if (key == "mountReason") {
            u.mountReason = FUint32(value);
        } else if (key == "resignatureReason") {
            u.resignatureReason = FUint32(value);
        } else if (key == "impl") {
            u.impl = FBool(value);
        } else if (key == "extents") {
            FEachItem(value, [&](od::value& item) {
                UnresolvedExtent e;
                // Null extents are kept as entries, as in ReadUnresolved. A non-object that is not
                // null gives up inside FReadKeys.
                if (FNull(item))
                    e.null = true;
                else
                    FReadKeys(e, item, kFUnresolvedExtentKeys);
                u.extents.push_back(std::move(e));
            });
        } else {
            throw GiveUp{};
        }
    });
    ResolveDefaults(u);
    return u;
}

template <typename T>
void FReadList(std::vector<T>& out, od::value& v, T (*read)(od::value&))
{
    FEachItem(v, [&](od::value& item) { out.push_back(read(item)); });
}

// Objects are read in name order, as the checked reader reads them.
template <typename T>
void SortByName(std::vector<std::pair<std::string, T>>& items)
{
    // std::string's operator< compares bytes, the same order the checked reader's std::map keeps.
    // Both readers therefore produce option groups in the same order.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Large memory filled at once in large pages where the system allows them: far fewer faults.
void AdviseLargePages(const void* start, std::size_t size)
{
    // Below 4 MiB the advice is not given.
    if (size < std::size_t{4} << 20) // below, no large page fits
        return;
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    // skip is the distance to the next page boundary, and it is 0 when start is already aligned.
    // For example, with 4096-byte pages and an address ending in 0x010, skip is 4080. The length
    // is then rounded down to whole pages, and the result of madvise is ignored.
    const std::uintptr_t skip = (page - (address & (page - 1))) % page;
    char* const from = static_cast<char*>(const_cast<void*>(start)) + skip;
    ::madvise(from, (size - skip) & ~(page - 1), MADV_HUGEPAGE);
}

// Gives the pages of the state text the fast reader has gone past back to the system as it
// goes, so that the text and the records read from it are not held whole at once. The reader
// never looks back; what it gave back reads as zeros, so the text is spoiled for anyone else.
class Releaser {
public:
    // done_ marks how far the text has been handed back, starting at the text's first byte.
    explicit Releaser(const char* text) : done_(text) {}

    // Everything before `at` has been read.
    void ReadUpTo(const char* at)
    {
        // Nothing happens until the reader is at least 4 MiB past done_, so madvise is called
        // rarely.
        if (at - done_ < kStep)
            return;
        static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        const auto offset = [](const char* p) { return reinterpret_cast<std::uintptr_t>(p) & (page - 1); };
        // from is rounded up and to is rounded down to page boundaries, so only whole pages are
        // released. The page that holds done_ is kept.
        const char* from = done_ + (page - offset(done_)) % page; // the first whole page
        // The 64 KiB margin keeps the text just behind the reader's place in memory. For example,
        // starting from an aligned done_ and reaching 5 MiB, the first 4.9375 MiB are released and
        // done_ becomes that point.
        const char* to = at - kMargin;
        to -= offset(to);
        if (to > from)
            ::madvise(const_cast<char*>(from), static_cast<std::size_t>(to - from), MADV_DONTNEED);
        done_ = at - kMargin;
    }

private:
    static constexpr std::ptrdiff_t kStep = 4 << 20;
    static constexpr std::ptrdiff_t kMargin = 64 << 10;
    const char* done_;
};

void FReadTopKey(State& st, std::string_view key, od::value& v, Releaser* release)
{
    // A top-level key is found by name. An unknown key or one already marked gives up, so the
    // checked reader can name it.
    const auto it = std::find_if(std::begin(kTopFields), std::end(kTopFields),
                                 [&](const TopField& field) { return key == field.key; });
    if (it == std::end(kTopFields) || st.Has(it->bit))
        throw GiveUp{};
    // The key is marked before its value is read. A failure inside the value gives up the whole
    // read anyway.
    st.Mark(it->bit);
    switch (it->bit) {
    case TopKey::features:
        FEachKey(v, [&](std::string_view name, od::value& value) {
            // The name must be one of kFeatureKeys. Its index is the slot in st.features.
            const auto at = std::find(std::begin(kFeatureKeys), std::end(kFeatureKeys), name);
            if (at == std::end(kFeatureKeys) || st.features[at - std::begin(kFeatureKeys)])
                throw GiveUp{};
            st.features[at - std::begin(kFeatureKeys)] = FBool(value);
        });
        break;
    case TopKey::advancedOptions:
        FEachKey(v, [&](std::string_view group, od::value& options) {
            OptionGroup entries;
            FEachKey(options, [&](std::string_view name, od::value& value) {
                // Within one group, a repeated option name gives up.
                for (const auto& entry : entries)
                    if (entry.first == name)
                        throw GiveUp{};
                // Strings are read as text. Every other value goes through FI64, which gives up on
                // floats, booleans and integers outside int64, as the checked reader refuses them.
                if (Take(value.type()) == od::json_type::string)
                    entries.emplace_back(name, FStr(value));
                else
                    entries.emplace_back(name, FI64(value));
            });
            for (const auto& known : st.advancedOptions)
                if (known.first == group)
                    throw GiveUp{};
            // Options and then groups are sorted by name to match the order in which the checked
            // reader reads its tree.
            SortByName(entries);
            st.advancedOptions.emplace_back(group, std::move(entries));
        });
        SortByName(st.advancedOptions);
        break;
    case TopKey::behaviour:
        FReadKeys(st, v, kFBehaviourKeys);
        break;
    case TopKey::fileSystems: {
        // Room for every record at once: growing would move them all, and hold both copies.
        od::array items = Take(v.get_array());
        // count_elements walks the array once before the loop reads it. After this reserve,
        // emplace_back never reallocates, so a record's address stays fixed while it is read.
        st.fileSystems.reserve(st.fileSystems.size() + Take(items.count_elements()));
        AdviseLargePages(st.fileSystems.data(), st.fileSystems.capacity() * sizeof(Record));
        for (auto element : items) {
            od::value item = Take(element);
            // The pages of text before this element, less the margin, are handed back before the
            // element is read.
            if (release)
                release->ReadUpTo(item.raw_json_token().data());
            // Read in place: a record left half read goes with the state when the reader gives up.
            FReadFileSystemInto(st.fileSystems.emplace_back(), item);
            st.fileSystems.back().id = st.nextFileSystemId++;
        }
        break;
    }
    case TopKey::pendingRescan:
        FEachKey(v, [&](std::string_view name, od::value& value) {
            // Each of the two pending lists may be given at most once, and any other name gives
            // up.
            if (name == "fileSystems" && !st.pendingHasFileSystems) {
                st.pendingHasFileSystems = true;
                FReadList(st.pendingFileSystems, value, FReadFileSystem);
            } else if (name == "unresolvedVolumes" && !st.pendingHasUnresolved) {
                st.pendingHasUnresolved = true;
                FReadList(st.pendingUnresolved, value, FReadUnresolved);
            } else {
                throw GiveUp{};
            }
        });
        break;
    case TopKey::unresolvedVolumes: {
        // Ids continue from nextUnresolvedId, as in ReadListWithIds. For example, three volumes
        // read with the counter at 0 get 0, 1 and 2.
        const std::size_t first = st.unresolvedVolumes.size();
        FReadList(st.unresolvedVolumes, v, FReadUnresolved);
        for (std::size_t i = first; i < st.unresolvedVolumes.size(); ++i)
            st.unresolvedVolumes[i].id = st.nextUnresolvedId++;
        break;
    }
    case TopKey::nfsExports:
        FReadRecords(st.nfsExports, v, kFNfsExportKeys);
        break;
    case TopKey::firewall:
        FReadKeys(st, v, kFFirewallKeys);
        break;
    case TopKey::heaps:
        FReadRecords(st.heaps, v, kFHeapKeys);
        break;
    case TopKey::pointerBlockCache:
        FReadKeys(st.pointerBlockCache, v, kFCacheKeys);
        break;
    case TopKey::faults:
        FEachItem(v, [&](od::value& item) {
            Fault f;
            const std::uint32_t given = FReadKeys(f, item, kFFaultKeys);
            // Bit 1u is "call", the first entry of kFFaultKeys, and it is required. Bit 4u is
            // "message", the third entry, which is filled when missing.
            if (!(given & 1u))
                throw GiveUp{};
            if (!(given & 4u))
                f.message = "Injected failure of " + f.call;
            st.faults.push_back(std::move(f));
        });
        break;
    // Not a real key. Only the switch's completeness needs this case.
    case TopKey::count:
        throw GiveUp{};
    }
}

// The `size` bytes at `text`, with room for `capacity` (at least simdjson::SIMDJSON_PADDING
// more). With `release`, the text is spoiled as it is read.
std::optional<State> ReadFast(const char* text, std::size_t size, std::size_t capacity, bool release)
{
    // A NUL is refused up front, because the checked reader refuses it. Returning nothing lets the
    // checked reader report where the NUL is.
    if (std::memchr(text, '\0', size))
        return std::nullopt;
    try {
        State st;
        od::parser parser;
        // padded_string_view needs capacity to exceed size by at least SIMDJSON_PADDING, as every
        // caller here arranges.
        od::document doc = Take(parser.iterate(simdjson::padded_string_view(text, size, capacity)));
        od::value top = Take(doc.get_value());
        Releaser releaser(text);
        // The top value must be an object. Anything else fails in FEachKey and gives up.
        FEachKey(top, [&](std::string_view key, od::value& value) {
            FReadTopKey(st, key, value, release ? &releaser : nullptr);
        });
        // Anything after the object is refused.
        if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS)
            return std::nullopt;
        return st;
    } catch (const GiveUp&) {
        return std::nullopt;
    }
}

// A view of a text as a stream, for the checked reader.
class TextBuf : public std::streambuf {
public:
    explicit TextBuf(std::string_view text)
    {
        // streambuf's get area takes char pointers. The text is only read through it.
        char* begin = const_cast<char*>(text.data()); // only ever read
        setg(begin, begin, begin + text.size());
    }
};

} // namespace

State ParseChecked(std::string_view text, const std::string& source)
{
    // The view must stay alive until ParseStream returns.
    TextBuf buffer(text);
    std::istream in(&buffer);
    return ParseStream(in, source);
}

State Parse(std::string text, const std::string& source)
{
    // Reserving the padding makes capacity at least size plus SIMDJSON_PADDING, as ReadFast
    // requires. The string's own bytes are not changed.
    text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    // release is false: if the fast reader gives up, ParseChecked reads the same text again and
    // needs it intact.
    if (auto st = ReadFast(text.data(), text.size(), text.capacity(), false))
        return std::move(*st);
    return ParseChecked(text, source);
}

std::optional<State> ParseFast(int fd, int& error)
{
    // As ReadWhole, into memory that is not cleared first: it is all read over at once.
    struct stat st {};
    // The file's size plus one lets a regular file be read whole and its end be seen without
    // growing. For example, a 10-byte file gets capacity 11: one read returns 10 and the next
    // returns 0. A failed fstat or an empty file starts at 1 and grows.
    std::size_t capacity = 1;
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        capacity = static_cast<std::size_t>(st.st_size) + 1;
    auto text = std::make_unique_for_overwrite<char[]>(capacity + simdjson::SIMDJSON_PADDING);
    AdviseLargePages(text.get(), capacity);
    std::size_t used = 0;
    for (;;) {
        // Each growth doubles the size and copies the bytes read so far. Every buffer keeps room
        // for the padding beyond capacity.
        if (used == capacity) {
            auto more = std::make_unique_for_overwrite<char[]>(2 * capacity + simdjson::SIMDJSON_PADDING);
            std::memcpy(more.get(), text.get(), used);
            text = std::move(more);
            capacity *= 2;
        }
        const ssize_t n = ::read(fd, text.get() + used, capacity - used);
        // A read cut short by a signal is simply retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // On a read failure, error holds errno and nothing is returned. On return the text
            // buffer is freed.
            error = errno;
            return std::nullopt;
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    error = 0;
    // release is true, so the text is spoiled as it is read. If nothing comes back with error 0,
    // the checked reader needs the file read again to report why.
    return ReadFast(text.get(), used, capacity + simdjson::SIMDJSON_PADDING, true);
}

State Parse(std::istream& in, const std::string& source)
{
    // The whole stream is copied into one string first, because the fast reader needs the complete
    // text.
    std::string text(std::istreambuf_iterator<char>(in), {});
    return Parse(std::move(text), source);
}

int ReadWhole(int fd, std::string& text)
{
    struct stat st {};
    std::size_t size = 0;
    // As in ParseFast, a failed fstat or an empty file starts with one byte and grows.
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        size = static_cast<std::size_t>(st.st_size);
    // Room for the reader's padding, and one byte more so that the end is seen without growing.
    text.reserve(size + 1 + simdjson::SIMDJSON_PADDING);
    // resize zero-fills the bytes, unlike ParseFast's buffer. The extra byte lets the terminating
    // zero-length read happen without a resize.
    text.resize(size + 1);
    std::size_t used = 0;
    for (;;) {
        // Doubling may exceed the reserved capacity and reallocate. The padding is then no longer
        // guaranteed, but Parse reserves it again.
        if (used == text.size())
            text.resize(text.size() * 2);
        const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        // The errno is returned, and text keeps the bytes read before the failure at its enlarged
        // size.
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    // The string is trimmed to the bytes read, and the capacity reserved above is kept.
    text.resize(used);
    return 0;
}

} // namespace HostSim::Model
