#include "HostSession.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FeatureList.h"
#include "FileStore.h"
#include "HostRuntime.h"

extern "C" {
unsigned char* FeatureList[kFeatureListSize] = {};
}

namespace HostSim {

namespace {

using HostStore::DirectoryOf;
using HostStore::Fd;
using HostStore::WriteAll;

constexpr int kFeatureIndexes[4] = {102, 103, 104, 270};
unsigned char gFeatureBytes[4] = {};

// The four switches always point at their bytes, so readers never meet a null entry.
[[maybe_unused]] const bool gFeatureTableReady = [] {
    for (int i = 0; i < 4; ++i)
        FeatureList[kFeatureIndexes[i]] = &gFeatureBytes[i];
    return true;
}();

// Positions of file systems by one of their texts. Each index is built when first needed;
// the first look-ups of a session go through the list instead, as a command that looks up
// one volume would spend more on building the index than on the look-up. Scans are counted
// over the whole session, so a command that looks up many stays linear.
struct Index {
    using Map = std::unordered_multimap<std::string_view, std::uint32_t>;
    static constexpr unsigned kScansBeforeBuilding = 2;
    bool valid = false;
    unsigned scans = 0;
    Map map; // views into the records' texts: cleared whenever records come or go
};

struct Indexes {
    Index byUuid;
    Index byName;
    Index byMountPoint;
};

struct Session {
    bool open = false;
    std::string path; // as named; messages use it
    std::unique_ptr<HostStore::FileStore> store;
    mode_t lockMode = 0;   // for FILE.lock: the state file's permissions for its owner and group
    bool fromFile = false; // the state was read from the file (else the demo host)
    bool dryRun = false;
    std::optional<std::string> error; // the state file is unusable
    Model::State state;
    bool dirty = false;
    std::vector<std::uint64_t> faultHits;
    Indexes indexes;
    std::optional<struct stat> loaded; // the state file as it was read
};

Session gSession;

std::string Errno(int error = errno) { return std::strerror(error); }

mode_t CurrentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// What a state path leads to, after following symlinks once.
struct Resolution {
    std::string target;
    bool exists = false;
    struct stat st {};
};

Resolution Resolve(const std::string& path)
{
    Resolution r;
    r.target = path;
    for (int hops = 0;; ++hops) {
        if (::lstat(r.target.c_str(), &r.st) != 0) {
            if (errno == ENOENT)
                return r; // nothing there (a dangling link names where the file will be)
            throw std::runtime_error("Cannot use host state file '" + path + "': " + Errno());
        }
        if (!S_ISLNK(r.st.st_mode))
            break;
        if (hops >= 40)
            throw std::runtime_error("Cannot use host state file '" + path + "': " + Errno(ELOOP));
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(r.target.c_str(), link.data(), link.size());
        if (n < 0)
            throw std::runtime_error("Cannot use host state file '" + path + "': " + Errno());
        link.resize(static_cast<std::size_t>(n));
        r.target = (!link.empty() && link[0] == '/') ? link : DirectoryOf(r.target) + "/" + link;
    }
    if (!S_ISREG(r.st.st_mode))
        throw std::runtime_error("Host state file '" + path + "' is not a regular file");
    r.exists = true;
    return r;
}

// Reads the state file (already locked) into `session`; a bad one is remembered.
void Load(Session& session)
{
    session.error.reset();
    session.state = Model::State();
    session.indexes = Indexes();
    session.dirty = false;
    session.loaded.reset();
    const std::string what = "Cannot read host state file '" + session.path + "': ";
    Fd fd(session.store->OpenForReading());
    struct stat st {};
    if (fd.Get() < 0) {
        session.error = what + Errno();
        return;
    }
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        session.error = "Host state file '" + session.path + "' is not a regular file";
        return;
    }
    session.loaded = st;
    int error = 0;
    auto fast = Model::ParseFast(fd.Get(), error);
    std::string text;
    // The fast reader spoiled the text it gave up on: the checked reader reads the file again
    // (still the one read) and says what is wrong with it.
    if (!fast && !error)
        error = ::lseek(fd.Get(), 0, SEEK_SET) != 0 ? errno : Model::ReadWhole(fd.Get(), text);
    if (error) {
        session.error = what + Errno(error);
        return;
    }
    try {
        session.state = fast ? std::move(*fast) : Model::ParseChecked(text, session.path);
    } catch (const Model::StateError& e) {
        session.state = Model::State();
        session.error = e.what();
    }
}

// Whether the state file is still the one read (same file, size and times, to the nanosecond):
// then what was read from it stands and is not read again. Savers replace the file whole, each
// time with a later modification time, so a new file that reuses the inode never matches.
bool StillAsLoaded(const Session& session)
{
    if (!session.loaded)
        return false;
    const Fd fd(session.store->OpenForReading());
    struct stat st {};
    const struct stat& was = *session.loaded;
    return fd.Get() >= 0 && ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == was.st_dev &&
           st.st_ino == was.st_ino && st.st_size == was.st_size && st.st_mtim.tv_sec == was.st_mtim.tv_sec &&
           st.st_mtim.tv_nsec == was.st_mtim.tv_nsec && st.st_ctim.tv_sec == was.st_ctim.tv_sec &&
           st.st_ctim.tv_nsec == was.st_ctim.tv_nsec;
}

void ApplyFeatures(const Session& session)
{
    for (int i = 0; i < 4; ++i)
        gFeatureBytes[i] = (!session.error && session.state.Feature(i)) ? 1 : 0;
}

void WriteState(const Model::State& state, int fd)
{
    // The state is written only through the descriptor that created its file.
    Model::Write(state, [fd](std::string_view piece) {
        if (!WriteAll(fd, piece.data(), piece.size()))
            throw std::runtime_error(Errno());
    });
}

void Save(Session& session)
{
    const mode_t newMode = 0666 & ~CurrentUmask();
    if (!session.store->Locked()) {
        // Changes read without the lock could undo another writer's: only the demo host's
        // first change comes here, and its folder and lock come into being now.
        if (session.fromFile)
            throw std::logic_error("the state was changed without its lock");
        session.store->Lock(newMode & 0770);
    }
    try {
        session.store->Save([&](int fd) { WriteState(session.state, fd); }, newMode,
                            session.fromFile ? HostStore::FileStore::Mode::Replace
                                             : HostStore::FileStore::Mode::Create);
    } catch (const HostStore::FileExists&) {
        throw std::runtime_error("another process created it while this command ran; run the command again");
    }
    session.fromFile = true;
}

// The first position, in list order, of a file system whose `text` is `key` and that `accept`
// takes, or npos.
template <auto Text, typename Accept>
std::size_t First(Index& index, std::string_view key, Accept&& accept)
{
    const auto& list = gSession.state.fileSystems;
    if (!index.valid && index.scans < Index::kScansBeforeBuilding) {
        ++index.scans;
        for (std::uint32_t i = 0; i < list.size(); ++i)
            if (Model::Field<Text>(list[i]) == key && accept(i))
                return i;
        return std::string::npos;
    }
    if (!index.valid) {
        index.map.clear();
        index.map.reserve(list.size());
        for (std::uint32_t i = 0; i < list.size(); ++i)
            index.map.emplace(Model::Field<Text>(list[i]), i);
        index.valid = true;
    }
    std::size_t best = std::string::npos;
    auto [begin, end] = index.map.equal_range(key);
    for (auto it = begin; it != end; ++it)
        if (it->second < best && accept(it->second))
            best = it->second;
    return best;
}

constexpr auto kAny = [](std::uint32_t) { return true; };

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

} // namespace

namespace Runtime {

void Throw(std::string message) { throw HostCtlException(std::move(message)); }

State& CheckedState()
{
    if (!gSession.open)
        Throw("No host session is open");
    if (gSession.error)
        Throw(*gSession.error);
    return gSession.state;
}

void CheckFault(std::string_view call, std::initializer_list<std::string_view> targets)
{
    auto& faults = gSession.state.faults;
    if (faults.empty())
        return;
    gSession.faultHits.resize(faults.size(), 0);
    for (std::size_t i = 0; i < faults.size(); ++i) {
        const auto& fault = faults[i];
        if (fault.call != call)
            continue;
        if (fault.target && std::find(targets.begin(), targets.end(), *fault.target) == targets.end())
            continue;
        const std::uint64_t hit = ++gSession.faultHits[i];
        if (hit > fault.skip && (!fault.times || hit - fault.skip <= *fault.times))
            Throw(fault.message);
    }
}

void MarkDirty()
{
    CheckChangeAllowed("a change of the host state");
    gSession.dirty = true;
}

namespace {
// Records are kept in id order, so a binary search finds any of them; objects remember
// where their record was, which makes the usual look-up a single comparison.
template <typename Record>
Record* FindById(std::vector<Record>& list, std::uint64_t id, std::size_t& position)
{
    if (position < list.size() && list[position].id == id)
        return &list[position];
    auto it =
        std::lower_bound(list.begin(), list.end(), id, [](const Record& r, std::uint64_t key) { return r.id < key; });
    if (it == list.end() || it->id != id)
        return nullptr;
    position = static_cast<std::size_t>(it - list.begin());
    return &*it;
}
} // namespace

FileSystemRecord* FindFileSystemById(std::uint64_t id, std::size_t& position)
{
    return FindById(gSession.state.fileSystems, id, position);
}

UnresolvedVolume* FindUnresolvedById(std::uint64_t id, std::size_t& position)
{
    return FindById(gSession.state.unresolvedVolumes, id, position);
}

const FileSystemRecord* FirstByUuid(std::string_view uuid)
{
    const std::size_t pos = First<&FileSystemRecord::uuid>(gSession.indexes.byUuid, uuid, kAny);
    return pos == std::string::npos ? nullptr : &gSession.state.fileSystems[pos];
}

const FileSystemRecord* FirstByVolumeName(std::string_view name)
{
    const std::size_t pos = First<&FileSystemRecord::volumeName>(gSession.indexes.byName, name, kAny);
    return pos == std::string::npos ? nullptr : &gSession.state.fileSystems[pos];
}

const FileSystemRecord* FirstMountedByPath(std::string_view path)
{
    auto& ix = gSession.indexes;
    const auto& list = gSession.state.fileSystems;
    auto mounted = [&](std::uint32_t i) { return list[i].mounted; };
    // A mount point not given is the folder and the UUID; only given ones are found by text.
    std::size_t best = First<&Model::GivenFields::mountPoint>(
        ix.byMountPoint, path, [&](std::uint32_t i) { return mounted(i) && list[i].Has(Model::FsKey::mountPoint); });
    constexpr std::string_view prefix = FileSystemRecord::kMountFolder;
    if (path.substr(0, prefix.size()) == prefix) {
        const std::string_view rest = path.substr(prefix.size());
        best = std::min(best, First<&FileSystemRecord::uuid>(ix.byUuid, rest, [&](std::uint32_t i) {
                            return mounted(i) && !list[i].Has(Model::FsKey::mountPoint);
                        }));
        best = std::min(best, First<&FileSystemRecord::volumeName>(ix.byName, rest, mounted));
    }
    return best == std::string::npos ? nullptr : &list[best];
}

void InvalidateIndexes()
{
    for (Index* index : {&gSession.indexes.byUuid, &gSession.indexes.byName, &gSession.indexes.byMountPoint}) {
        index->valid = false;
        index->map.clear();
    }
}

} // namespace Runtime

std::string DefaultStatePath()
{
    if (const char* state = std::getenv("AUTOCLI_STATE"); state && *state)
        return state;
    std::string base;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg)
        base = xdg;
    else
        base = HomeFolder() + "/.local/state";
    return base + "/autocli/host.json";
}

StateChoice ChooseStatePath(const std::string* option)
{
    if (option)
        return {*option, true};
    const char* state = std::getenv("AUTOCLI_STATE");
    return {DefaultStatePath(), state && *state};
}

void OpenSession(const std::string& stateFile, const SessionOptions& options)
{
    CloseSession();
    if (stateFile.empty())
        throw std::runtime_error("No host state file was given");
    Resolution where = Resolve(stateFile);
    Session& session = gSession;
    session.path = stateFile;
    session.store = std::make_unique<HostStore::FileStore>(
        HostStore::StoreOptions{"Host state file", stateFile, where.target, 0700, false});
    session.dryRun = options.dryRun;
    session.lockMode = (where.exists ? where.st.st_mode : 0666 & ~CurrentUmask()) & 0770;
    try {
        if (where.exists && !session.store->OpenFolder())
            where.exists = false;
        if (where.exists && options.forChange && !options.dryRun) {
            session.store->Lock(session.lockMode);
            // What is there now, under the lock, is what counts.
            where.exists = session.store->Exists();
        }
    } catch (...) {
        CloseSession();
        throw;
    }
    if (!where.exists && options.mustExist) {
        CloseSession();
        throw StateFileMissing("State file '" + stateFile + "' does not exist.");
    }
    session.open = true;
    session.faultHits.clear();
    if (where.exists) {
        session.fromFile = true;
        Load(session);
    } else {
        session.state = Model::Demo();
    }
    ApplyFeatures(session);
}

bool LockForChange()
{
    Session& session = gSession;
    if (!session.open || session.dryRun || session.store->Locked())
        return false;
    // On the demo host the lock comes with the first save, unless a file has come since.
    if (!session.fromFile && (!session.store->OpenFolder() || !session.store->Exists()))
        return false;
    session.store->Lock(session.lockMode);
    const auto before = std::to_array(gFeatureBytes);
    const bool wasFromFile = session.fromFile;
    session.fromFile = session.store->Exists();
    session.faultHits.clear();
    if (session.fromFile) {
        if (!wasFromFile || !StillAsLoaded(session))
            Load(session);
    } else {
        session.error.reset();
        session.state = Model::Demo();
        session.indexes = Indexes();
    }
    ApplyFeatures(session);
    return before != std::to_array(gFeatureBytes);
}

void DeclareReadOnly(std::string command) { HostCalls::DeclareReadOnly(std::move(command)); }

void SaveChanges()
{
    Session& session = gSession;
    if (!session.open || !session.dirty || session.dryRun || session.error)
        return;
    try {
        Save(session);
        session.dirty = false;
    } catch (const HostStore::UsageError&) {
        throw;
    } catch (const std::exception& e) {
        throw std::runtime_error("Cannot save host state file '" + session.path + "': " + e.what());
    }
}

void CloseSession()
{
    gSession = Session(); // the store's descriptors close, which releases the lock
    for (auto& byte : gFeatureBytes)
        byte = 0;
}

void InitState(const std::string& stateFile)
{
    CloseSession();
    const std::string exists = "Host state file '" + stateFile + "' already exists; --init-state leaves it as it is.";
    if (stateFile.empty())
        throw std::runtime_error("No host state file was given");
    struct stat st {};
    if (::lstat(stateFile.c_str(), &st) == 0)
        throw StateFileExists(exists);
    if (errno != ENOENT)
        throw std::runtime_error("Cannot use host state file '" + stateFile + "': " + Errno());
    try {
        HostStore::FileStore store({"Host state file", stateFile, stateFile, 0700, false});
        const mode_t mode = 0666 & ~CurrentUmask();
        store.Lock(mode & 0770);
        store.Save([](int fd) { WriteState(Model::Demo(), fd); }, mode, HostStore::FileStore::Mode::Create);
    } catch (const HostStore::FileExists&) {
        throw StateFileExists(exists);
    } catch (const HostStore::UsageError&) {
        throw;
    } catch (const std::exception& e) {
        throw std::runtime_error("Cannot create host state file '" + stateFile + "': " + e.what());
    }
}

std::string DumpState()
{
    const Model::State& state = Runtime::CheckedState();
    std::string text;
    Model::Write(state, text);
    return text;
}

} // namespace HostSim
