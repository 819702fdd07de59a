// The state store as its users, and other users of the machine, meet it: which file it reads
// and writes, what it refuses, and what survives failed saves, kills, hostile folders and
// many writers at once. Behaviour is checked through the session's interface and the built
// autocli.

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/FileStore.h"
#include "host/HostSession.h"
#include "hostctl/HostCtlException.h"
#include "hostctl/StorageInfoImpl.h"
#include "support/Cli.h"
#include "support/Files.h"
#include "support/TempFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using KnxCtl::Storage::StorageInfoImpl;
using TestSupport::ReadFile;
using TestSupport::RunAutocli;
using TestSupport::WriteFile;

// A test's folder; runs without --state use the default path inside it.
class Folder : public TestSupport::TempFolder {
public:
    using TempFolder::TempFolder;
    std::vector<std::string> Env() const { return {"XDG_STATE_HOME=" + Path() + "/xdg", "AUTOCLI_STATE="}; }
};

// The tests that save hundreds of times use memory-backed /dev/shm where there is one, since
// they check what is written, not the disk.
fs::path MemoryBacked()
{
    std::error_code error;
    return fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

// Every name under `root`, with a trailing "/" for folders and "@" for links.
std::vector<std::string> Tree(const std::string& root)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().string().substr(root.size() + 1);
        const auto status = it->symlink_status(error);
        if (fs::is_symlink(status))
            name += "@";
        else if (fs::is_directory(status))
            name += "/";
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool HasTemporaries(const std::string& folder)
{
    for (const auto& name : Tree(folder))
        if (name.find(".tmp.") != std::string::npos)
            return true;
    return false;
}

struct stat Lstat(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        st.st_ino = 0;
    return st;
}

std::string InitState(const Folder& folder, const std::string& name = "host.json")
{
    std::string path = folder / name;
    const auto made = RunAutocli({"--state", path, "--init-state"}, "", folder.Env());
    if (made.exitCode != 0)
        throw std::runtime_error("--init-state failed: " + made.err);
    return path;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// ---- what a save leaves on disk ----------------------------------------------------------

struct ModeCase {
    const char* name;
    mode_t umask;
    std::optional<mode_t> existing; // the state file's mode before the save, if there is one
    mode_t expected;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class SaveModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(SaveModeTest, ReplacesTheFileByRenameWithTheRightMode)
{
    const ModeCase& c = GetParam();
    Folder folder;
    const std::string state = folder / "host.json";
    const std::string oldText = R"({"firewall": {"nfsClient": []}})";
    if (c.existing) {
        WriteFile(state, oldText);
        ::chmod(state.c_str(), *c.existing);
        ASSERT_EQ(::link(state.c_str(), (folder / "old").c_str()), 0);
        WriteFile(state + ".lock", ""); // an old lock others could read and write
        ::chmod((state + ".lock").c_str(), 0666);
        // Modified ahead of the clock: the new file must still be modified later.
        const timespec ahead[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 86400, 999999999}};
        ASSERT_EQ(::utimensat(AT_FDCWD, state.c_str(), ahead, 0), 0);
    }
    const ino_t before = Lstat(state).st_ino;
    const mode_t saved = ::umask(c.umask);
    HostSim::OpenSession(state);
    StorageInfoImpl().AddNasFirewallConfig("192.0.2.1", HostCtl::Storage::NFS_VERSION_3);
    HostSim::SaveChanges();
    HostSim::CloseSession();
    ::umask(saved);

    const struct stat after = Lstat(state);
    ASSERT_TRUE(S_ISREG(after.st_mode));
    EXPECT_EQ(after.st_mode & 07777, c.expected);
    EXPECT_NE(ReadFile(state).find("192.0.2.1"), std::string::npos);
    // The lock never lets others in.
    EXPECT_EQ(Lstat(state + ".lock").st_mode & S_IRWXO, 0u);
    if (c.existing) {
        // A new file took the old one's place; the old one was never written.
        EXPECT_NE(after.st_ino, before);
        EXPECT_EQ(ReadFile(folder / "old"), oldText);
        const struct stat old = Lstat(folder / "old");
        EXPECT_EQ(after.st_mtim.tv_sec, old.st_mtim.tv_sec + 1);
        EXPECT_EQ(after.st_mtim.tv_nsec, 0);
    }
    EXPECT_FALSE(HasTemporaries(folder.Path()));
}

const ModeCase kModeCases[] = {
    {"existing0640", 022, 0640, 0640},
    {"existing0600WithOpenUmask", 0, 0600, 0600},
    {"existing0664WithTightUmask", 077, 0664, 0664},
    {"newWithUmask022", 022, std::nullopt, 0644},
    {"newWithUmask077", 077, std::nullopt, 0600},
    {"newWithUmask002", 002, std::nullopt, 0664},
};

INSTANTIATE_TEST_SUITE_P(Store, SaveModeTest, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A save that cannot be written (here: the file size limit) reports, keeps the old file and
// removes what it started.
TEST(StateStore, FailedSaveKeepsTheOldFile)
{
    Folder folder;
    const std::string state = InitState(folder);
    const std::string before = ReadFile(state);
    ASSERT_GT(before.size(), 2048u);
    const ino_t inode = Lstat(state).st_ino;

    // An ignored SIGXFSZ and the size limit pass to autocli; the limit is below the state's size.
    const auto run = TestSupport::RunProgram(
        {"/bin/sh", "-c",
         "trap '' XFSZ; ulimit -f 1 && exec \"$0\" --state \"$1\" storage filesystem unmount -l datastore1",
         AUTOCLI_BINARY, state});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("Cannot save host state file " + Quoted(state) + ": File too large\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(ReadFile(state), before);
    EXPECT_EQ(Lstat(state).st_ino, inode);
    EXPECT_FALSE(HasTemporaries(folder.Path()));
}

// What killed writers leave is removed by the next save, whatever its form, and only
// names are removed: nothing a link points at.
TEST(StateStore, NextSaveRemovesLeftoversOfKilledWriters)
{
    Folder folder;
    const std::string state = InitState(folder);
    WriteFile(folder / "elsewhere", "keep");
    WriteFile(state + ".tmp.AbC123", "{half");
    fs::create_directory(state + ".tmp.Dir456");
    WriteFile(state + ".tmp.Dir456/state", "{half");
    fs::create_symlink(folder / "elsewhere", state + ".tmp.Link78");
    WriteFile(folder / "other.json.tmp.Zz", "not this state's");

    auto run = RunAutocli({"storage", "filesystem", "unmount", "-l", "datastore1"}, state);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Tree(folder.Path()),
              (std::vector<std::string>{"elsewhere", "host.json", "host.json.lock", "other.json.tmp.Zz"}));
    EXPECT_EQ(ReadFile(folder / "elsewhere"), "keep");
}

// ---- paths that are not a plain file --------------------------------------------------------

struct PathCase {
    const char* name;
    // Prepares the folder; returns the autocli arguments before the command.
    std::function<std::vector<std::string>(const Folder&)> setUp;
    std::vector<std::string> command;
    int exitCode;
    std::string err; // the exact standard error, "@" standing for the folder
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class StatePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(StatePathTest, RefusedAtOnceAndNothingIsCreated)
{
    const PathCase& c = GetParam();
    Folder folder;
    WriteFile(folder / "victim", "keep");
    std::vector<std::string> args = c.setUp(folder);
    const auto before = Tree(folder.Path());
    args.insert(args.end(), c.command.begin(), c.command.end());

    const auto start = std::chrono::steady_clock::now();
    const auto run = RunAutocli(args, "", folder.Env());
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.err, std::regex_replace(c.err, std::regex("@"), folder.Path()));
    EXPECT_EQ(run.out, "");
    EXPECT_LT(took, std::chrono::seconds(3)); // nothing waits on a pipe or a lock
    EXPECT_EQ(Tree(folder.Path()), before);
    EXPECT_EQ(ReadFile(folder / "victim"), "keep");
}

const std::vector<std::string> kList{"storage", "filesystem", "list"};
const std::vector<std::string> kChange{"storage", "filesystem", "unmount", "-l", "datastore1"};

// A set-up that makes `name` in the folder with `make` and names it with --state.
std::function<std::vector<std::string>(const Folder&)> StateMadeBy(const char* name, void (*make)(const fs::path&))
{
    return [=](const Folder& f) {
        make(f / name);
        return std::vector<std::string>{"--state", f / name};
    };
}

// A state whose lock file `replace` has swapped for something else: a change is refused, as
// `why` says, before anything is touched.
PathCase LockReplacedCase(const char* name, void (*replace)(const fs::path& lock), const char* why)
{
    return {name,
            [replace](const Folder& f) {
                InitState(f);
                fs::remove(f / "host.json.lock");
                replace(f / "host.json.lock");
                return std::vector<std::string>{"--state", f / "host.json"};
            },
            kChange, 3, std::string("Lock file '@/host.json.lock' ") + why + "; remove it\n"};
}

void Fifo(const fs::path& path) { ::mkfifo(path.c_str(), 0600); }
void Dir(const fs::path& path) { fs::create_directory(path); }
void Nothing(const fs::path&) {}

const PathCase kPathCases[] = {
    {"fifo", StateMadeBy("host.json", Fifo), kList, 3, "Host state file '@/host.json' is not a regular file\n"},
    {"folder", StateMadeBy("host.json", Dir), kList, 3, "Host state file '@/host.json' is not a regular file\n"},
    {"symlinkLoop", StateMadeBy("a.json", [](const fs::path& a) { fs::create_symlink(a, a); }), kList, 3,
     "Cannot use host state file '@/a.json': Too many levels of symbolic links\n"},
    {"componentNotAFolder", StateMadeBy("victim/host.json", Nothing), kList, 3,
     "Cannot use host state file '@/victim/host.json': Not a directory\n"},
    // The default path too: a path that cannot be examined is never the demo host.
    {"defaultPathInALoop",
     [](const Folder& f) {
         fs::create_symlink(f / "xdg", f / "xdg");
         return std::vector<std::string>{};
     },
     kChange, 3, "Cannot use host state file '@/xdg/autocli/host.json': Too many levels of symbolic links\n"},
    LockReplacedCase(
        "lockIsALink", [](const fs::path& lock) { fs::create_symlink(lock.parent_path() / "created-by-root", lock); },
        "is a symbolic link"),
    LockReplacedCase("lockIsAFifo", Fifo, "is not a regular file"),
    {"namedFileMissing", StateMadeBy("nope/host.json", Nothing), kChange, 2,
     "State file '@/nope/host.json' does not exist. Create it from the demo host with: autocli --state "
     "'@/nope/host.json' --init-state\n"},
    {"relativeNameMissing",
     [](const Folder&) {
         return std::vector<std::string>{"--state", "it's.json"};
     },
     kChange, 2,
     "State file 'it's.json' does not exist. Create it from the demo host with: autocli --state 'it'\\''s.json' "
     "--init-state\n"},
    {"initOverDanglingLink",
     [](const Folder& f) {
         fs::create_symlink(f / "created-by-root", f / "host.json");
         return std::vector<std::string>{"--state", f / "host.json", "--init-state"};
     },
     {},
     1,
     "Host state file '@/host.json' already exists; --init-state leaves it as it is.\n"},
};

INSTANTIATE_TEST_SUITE_P(Store, StatePathTest, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

std::optional<passwd> Nobody();
pid_t Spawn(const std::vector<std::string>& args);

// A folder another user may not enter hides whether a file is there: that is an error for
// that user, not the demo host.
TEST(StateStore, UnreadableFolderIsNotTheDemoHost)
{
    const auto nobody = Nobody();
    if (::geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root and a 'nobody' user to act as the other user";
    Folder folder;
    fs::create_directory(folder / "private");
    ::chmod((folder / "private").c_str(), 0700);
    const std::string state = folder / "private/host.json";
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(1);
        try {
            HostSim::OpenSession(state);
        } catch (const std::runtime_error& e) {
            ::_exit(std::string(e.what()) == "Cannot use host state file '" + state + "': Permission denied" ? 0 : 2);
        }
        ::_exit(3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// The first change on the demo host writes it, in a folder only its owner may enter; runs
// that change nothing leave nothing behind (creates-nothing.sh).
TEST(StateStore, FirstChangeWritesTheDemoHost)
{
    Folder folder;
    const auto change = RunAutocli(kChange, "", folder.Env());
    EXPECT_EQ(change.exitCode, 0) << change.err;
    EXPECT_EQ(Tree(folder.Path()), (std::vector<std::string>{"xdg/", "xdg/autocli/", "xdg/autocli/host.json",
                                                             "xdg/autocli/host.json.lock"}));
    EXPECT_EQ((Lstat(folder / "xdg/autocli").st_mode & 0777), 0700u);
}

// Two commands that both started from the demo host: the first to save writes the file; the
// second must not overwrite it with changes made on a host that no longer is the state.
TEST(StateStore, SecondFirstSaveOfTheDemoHostIsRefused)
{
    Folder folder;
    const std::string state = folder / "xdg/autocli/host.json";
    int opened[2], saved[2];
    ASSERT_EQ(::pipe(opened), 0);
    ASSERT_EQ(::pipe(saved), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        char byte = 0;
        HostSim::OpenSession(state);
        (void)!::write(opened[1], &byte, 1);
        (void)!::read(saved[0], &byte, 1); // the parent has saved
        StorageInfoImpl().AddNasFirewallConfig("192.0.2.2", HostCtl::Storage::NFS_VERSION_3);
        try {
            HostSim::SaveChanges();
        } catch (const std::runtime_error& e) {
            const std::string expected = "Cannot save host state file '" + state +
                                         "': another process created it while this command ran; run the command again";
            ::_exit(e.what() == expected ? 0 : 2);
        }
        ::_exit(1);
    }
    char byte = 0;
    ASSERT_EQ(::read(opened[0], &byte, 1), 1); // both sessions are on the demo host now
    HostSim::OpenSession(state);
    StorageInfoImpl().AddNasFirewallConfig("192.0.2.1", HostCtl::Storage::NFS_VERSION_3);
    HostSim::SaveChanges();
    HostSim::CloseSession(); // lets the other one have the lock
    ASSERT_EQ(::write(saved[1], &byte, 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const std::string text = ReadFile(state);
    EXPECT_NE(text.find("192.0.2.1"), std::string::npos);
    EXPECT_EQ(text.find("192.0.2.2"), std::string::npos);
    for (int fd : {opened[0], opened[1], saved[0], saved[1]})
        ::close(fd);
}

TEST(StateStore, InitStateWritesTheDemoHostOnce)
{
    Folder folder;
    const std::string state = folder / "new/folders/host.json";
    auto made = RunAutocli({"--state", state, "--init-state"}, "", folder.Env());
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, "Created host state file " + Quoted(state) + " from the demo host.\n");
    const auto demo = RunAutocli({"--dump-state"}, "", folder.Env());
    EXPECT_EQ(ReadFile(state), demo.out);

    RunAutocli({"storage", "filesystem", "unmount", "-l", "datastore1"}, state);
    const std::string changed = ReadFile(state);
    auto again = RunAutocli({"--state", state, "--init-state"}, "", folder.Env());
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "Host state file " + Quoted(state) + " already exists; --init-state leaves it as it is.\n");
    EXPECT_EQ(ReadFile(state), changed);
}

// A symlinked state stays a link: the target changes, and both names share one lock.
TEST(StateStore, SymlinkedStateIsFollowedOnce)
{
    Folder folder;
    fs::create_directory(folder / "real");
    const std::string target = InitState(folder, "real/host.json");
    fs::create_symlink(target, folder / "link.json");

    const auto run = RunAutocli(kChange, folder / "link.json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(S_ISLNK(Lstat(folder / "link.json").st_mode));
    EXPECT_NE(ReadFile(target).find("\"mounted\": false"), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "link.json.lock")));

    // One name's lock holds the other name's writers, as long as AUTOCLI_LOCK_TIMEOUT says.
    const int lock = ::open((target + ".lock").c_str(), O_RDONLY);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const auto blocked = RunAutocli(kChange, folder / "link.json", {"AUTOCLI_LOCK_TIMEOUT=0.25"});
    ::close(lock);
    EXPECT_EQ(blocked.exitCode, 3);
    EXPECT_EQ(blocked.err, "Host state file " + Quoted(folder / "link.json") +
                               " is in use by another process (waited 0.25 seconds for lock file " +
                               Quoted(target + ".lock") + ")\n");
}

// The system calls autocli makes for `args`, one per line as strace prints them; nothing when
// strace cannot trace here.
std::optional<std::vector<std::string>> Trace(const Folder& folder, const std::vector<std::string>& args)
{
    // The leak checker cannot run under a tracer; in a sanitizer build it is left off for this run.
    std::vector<std::string> argv{"strace",
                                  "-E",
                                  "ASAN_OPTIONS=detect_leaks=0",
                                  "-o",
                                  folder / "trace",
                                  "-e",
                                  "trace=openat,fsync,fdatasync,rename,renameat,renameat2",
                                  AUTOCLI_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto run = TestSupport::RunProgram(argv);
    if (run.exitCode == 127 || run.err.find("strace: ") != std::string::npos)
        return std::nullopt;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(folder / "trace"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The new file is flushed before it takes the state's place, and --init-state never replaces
// a file that appeared meanwhile.
TEST(StateStore, SaveFlushesBeforeTheRenameAndInitNeverReplaces)
{
    Folder folder;
    const std::string state = InitState(folder);
    const auto change =
        Trace(folder, {"--state", state, "storage", "nfs", "firewall", "add", "--ip-mask", "192.0.2.0/24"});
    const auto init = Trace(folder, {"--state", folder / "new.json", "--init-state"});
    if (!change || !init)
        GTEST_SKIP() << "strace is missing or cannot trace here";
    const std::regex created(R"(^openat\(\d+, "state", O_WRONLY.* += (\d+)$)");
    std::string fd;
    bool flushed = false, renamed = false;
    for (const auto& line : *change) {
        std::smatch match;
        if (std::regex_search(line, match, created)) {
            fd = match[1];
            flushed = false;
        } else if (!fd.empty() && std::regex_match(line, std::regex("f(data)?sync\\(" + fd + "\\) += 0"))) {
            flushed = true;
        } else if (line.rfind("rename", 0) == 0 && line.find("\"state\"") != std::string::npos) {
            renamed = true;
            EXPECT_TRUE(flushed) << line;
        }
    }
    EXPECT_TRUE(renamed);
    const std::regex noReplace(R"(renameat2\(\d+, "state", \d+, "new\.json", RENAME_NOREPLACE\) += 0)");
    EXPECT_TRUE(std::any_of(init->begin(), init->end(),
                            [&](const std::string& line) { return std::regex_match(line, noReplace); }));
}

// A writer that waited on a lock file which was replaced meanwhile holds nothing: it waits for
// the lock file now in the folder.
TEST(StateStore, WaiterTakesTheLockFileThatIsThereNow)
{
    Folder folder;
    const std::string state = InitState(folder);
    const int old = ::open((state + ".lock").c_str(), O_RDONLY | O_CLOEXEC); // the writer must not share it
    ASSERT_EQ(::flock(old, LOCK_EX), 0);
    ::setenv("AUTOCLI_LOCK_TIMEOUT", "1", 1);
    const pid_t writer = Spawn({AUTOCLI_BINARY, "--state", state, "storage", "filesystem", "unmount", "-a"});
    ::unsetenv("AUTOCLI_LOCK_TIMEOUT");
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // it waits on the old file
    WriteFile(folder / "new.lock", "");
    const int now = ::open((folder / "new.lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(now, LOCK_EX), 0);
    ASSERT_EQ(::rename((folder / "new.lock").c_str(), (state + ".lock").c_str()), 0);
    ::close(old);
    int status = 0;
    ::waitpid(writer, &status, 0);
    ::close(now);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "status " << status;
    EXPECT_EQ(ReadFile(state).find("\"mounted\": false"), std::string::npos);
}

// One reading of AUTOCLI_LOCK_TIMEOUT for every file the host library keeps.
TEST(StateStore, LockTimeoutIsReadOneWay)
{
    const struct {
        const char* text;
        std::optional<double> seconds; // none: a usage error
    } cases[] = {{"", 10}, {"0", 0}, {"0.5", 0.5}, {"2", 2}, {"abc", {}}, {"-1", {}}, {"5s", {}}, {"1e9", {}}};
    for (const auto& c : cases) {
        ::setenv("AUTOCLI_LOCK_TIMEOUT", c.text, 1);
        if (c.seconds)
            EXPECT_EQ(HostStore::LockTimeoutSeconds(), *c.seconds) << c.text;
        else
            EXPECT_THROW(HostStore::LockTimeoutSeconds(), HostStore::UsageError) << c.text;
    }
    ::unsetenv("AUTOCLI_LOCK_TIMEOUT");
    EXPECT_EQ(HostStore::SecondsText(1), "1 second");
    EXPECT_EQ(HostStore::SecondsText(0.5), "0.5 seconds");
    EXPECT_EQ(HostStore::SecondsText(2.0004), "2 seconds");
}

// A command declared read-only that makes a changing call is stopped before the change, with
// an error no guarded region takes for the host's; its reads pass.
TEST(StateStore, ReadOnlyCommandThatChangesIsCaught)
{
    Folder folder;
    const std::string state = InitState(folder);
    HostSim::OpenSession(state, {.forChange = false});
    HostSim::DeclareReadOnly("storage nfs firewall list");
    StorageInfoImpl info;
    EXPECT_NO_THROW(info.GetNasFirewallConfigs(HostCtl::Storage::NFS_VERSION_3));
    try {
        info.AddNasFirewallConfig("192.0.2.1", HostCtl::Storage::NFS_VERSION_3);
        ADD_FAILURE() << "the change was made";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Command 'storage nfs firewall list' is declared read-only but made the changing host "
                               "call 'StorageInfoImpl.AddNasFirewallConfig'");
    }
    HostSim::DeclareReadOnly({});
    EXPECT_EQ(HostSim::DumpState().find("192.0.2.1"), std::string::npos);
    HostSim::CloseSession();
}

TEST(StateStore, JournalIsNeverFollowedThroughALink)
{
    Folder folder;
    const std::string state = InitState(folder);
    WriteFile(folder / "victim", "keep");
    fs::create_symlink(folder / "victim", folder / "journal");
    const auto run = RunAutocli(kChange, state, {"AUTOCLI_JOURNAL=" + (folder / "journal")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "Cannot write the call journal " + Quoted(folder / "journal") + ": it is a symbolic link\n");
    EXPECT_EQ(ReadFile(folder / "victim"), "keep");
    EXPECT_NE(ReadFile(state).find("\"mounted\": false"), std::string::npos); // the command itself ran
}

// ---- kills, hostile folders and many writers -------------------------------------------------

std::string ManyVolumes(int count)
{
    nlohmann::json volumes = nlohmann::json::array();
    for (int i = 0; i < count; ++i)
        volumes.push_back({{"type", "HLFS"}, {"volumeName", "v" + std::to_string(i)}});
    return nlohmann::json{{"fileSystems", volumes}}.dump();
}

pid_t Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// `unmount -a` changes every volume; a kill at any moment leaves all of them or none changed.
TEST(StateStore, KilledCommandLeavesTheOldOrTheNewState)
{
    constexpr int kVolumes = 3000;
    Folder folder;
    const std::string original = ManyVolumes(kVolumes);
    const std::string state = folder / "host.json";
    const std::vector<std::string> command{AUTOCLI_BINARY, "--state", state, "storage", "filesystem", "unmount", "-a"};

    WriteFile(state, original);
    auto start = std::chrono::steady_clock::now();
    int status = 0;
    ::waitpid(Spawn(command), &status, 0);
    const auto full = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    int unchanged = 0, complete = 0;
    for (int step = 1; step <= 8; ++step) {
        WriteFile(state, original);
        const pid_t pid = Spawn(command);
        std::this_thread::sleep_for(full * step / 9);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        const auto saved = nlohmann::json::parse(ReadFile(state));
        int unmounted = 0;
        for (const auto& volume : saved["fileSystems"])
            unmounted += volume.value("mounted", true) ? 0 : 1;
        EXPECT_TRUE(unmounted == 0 || unmounted == kVolumes) << "after a kill at " << step << "/9: " << unmounted;
        (unmounted == 0 ? unchanged : complete) += 1;
    }
    EXPECT_GT(unchanged, 0);
    // The next change clears whatever a kill during a save left.
    WriteFile(state, original);
    ASSERT_EQ(RunAutocli({"storage", "filesystem", "unmount", "-a"}, state).exitCode, 0);
    EXPECT_FALSE(HasTemporaries(folder.Path()));
}

std::optional<passwd> Nobody()
{
    const passwd* pw = ::getpwnam("nobody");
    if (!pw || pw->pw_uid == 0)
        return std::nullopt;
    return *pw;
}

// Another user who owns the state's folder swaps every temporary name it sees for a link to
// a root-only file. No save may write through such a link or rename it into the state's place.
TEST(StateStore, SavesInAFolderOthersControlWriteOnlyTheirOwnFile)
{
    const auto nobody = Nobody();
    if (::geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root and a 'nobody' user to act as the other user";
    Folder folder(MemoryBacked());
    fs::create_directory(folder / "secret");
    ::chmod((folder / "secret").c_str(), 0700);
    const std::string victim = folder / "secret/shadow";
    WriteFile(victim, "root only");
    ::chmod(victim.c_str(), 0600);
    const std::string shared = folder / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const std::string state = shared + "/host.json";
    // Large enough that each save takes a while, so the other user sees its temporary files.
    auto text = nlohmann::json::parse(ManyVolumes(500));
    text["firewall"]["nfsClient"] = nlohmann::json::array();
    WriteFile(state, text.dump());
    ::chmod(state.c_str(), 0600);

    int seen[2];
    ASSERT_EQ(::pipe2(seen, O_NONBLOCK), 0);
    const pid_t attacker = ::fork();
    if (attacker == 0) {
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(1);
        (void)!::write(seen[1], "r", 1);
        const std::string link = shared + "/.link";
        for (long round = 0;; ++round) {
            DIR* dir = ::opendir(shared.c_str());
            if (!dir)
                ::_exit(1);
            std::vector<std::string> names;
            while (const dirent* entry = ::readdir(dir))
                if (std::string(entry->d_name).find(".tmp.") != std::string::npos)
                    names.push_back(entry->d_name);
            ::closedir(dir);
            for (const auto& name : names) {
                (void)!::write(seen[1], "s", 1);
                const std::string path = shared + "/" + name;
                // Replace the name in one step where the kernel allows it, else move it away.
                ::unlink(link.c_str());
                if (::symlink(victim.c_str(), link.c_str()) == 0 && ::rename(link.c_str(), path.c_str()) != 0) {
                    ::rename(path.c_str(), (path + ".moved" + std::to_string(round)).c_str());
                    ::symlink(victim.c_str(), path.c_str());
                }
                // And inside what it may have opened, try the same.
                ::symlink(victim.c_str(), (path + "/state").c_str());
            }
        }
    }

    ::close(seen[1]);
    char ready = 0;
    while (::read(seen[0], &ready, 1) != 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int overwritten = 0, replaced = 0, failed = 0;
    for (int i = 0; i < 300; ++i) {
        try {
            HostSim::OpenSession(state);
            StorageInfoImpl info;
            if (i % 2 == 0)
                info.AddNasFirewallConfig("10.0.0.1", HostCtl::Storage::NFS_VERSION_3);
            else
                info.RemoveNasFirewallConfig("10.0.0.1", HostCtl::Storage::NFS_VERSION_3);
            HostSim::SaveChanges();
        } catch (const std::exception&) {
            ++failed;
        }
        HostSim::CloseSession();
        overwritten += ReadFile(victim) != "root only" ? 1 : 0;
        replaced += S_ISREG(Lstat(state).st_mode) ? 0 : 1;
        if (replaced || overwritten)
            break;
    }
    ::kill(attacker, SIGKILL);
    ::waitpid(attacker, nullptr, 0);
    long swaps = 0;
    for (char byte; ::read(seen[0], &byte, 1) == 1;)
        ++swaps;
    ::close(seen[0]);
    EXPECT_GT(swaps, 0) << "the other user never met a temporary file, so nothing was tried";
    EXPECT_EQ(overwritten, 0);
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(Lstat(state).st_mode & 07777, 0600u);
    EXPECT_FALSE(nlohmann::json::parse(ReadFile(state), nullptr, false).is_discarded());
}

} // namespace
