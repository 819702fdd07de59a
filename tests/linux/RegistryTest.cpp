// The registry of NFS volumes added on a Linux host: its lock, its atomic save and what it
// refuses to read.

#include <gtest/gtest.h>

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>

#include "LinuxTestSupport.h"
#include "host/FileStore.h"
#include "host/linux/LinuxRegistry.h"

namespace HostLinux {

// A volume as a failed comparison shows it.
void PrintTo(const RegisteredVolume& v, std::ostream* os)
{
    *os << "{name '" << v.name << "', v41 " << v.v41 << ", hosts";
    for (const auto& host : v.hosts)
        *os << " '" << host << "'";
    *os << ", share '" << v.share << "', readOnly " << v.readOnly << ", connections " << v.connections << ", security "
        << v.security << ", explicitlyUnmounted " << v.explicitlyUnmounted << "}";
}

} // namespace HostLinux

namespace {

using HostLinux::RegisteredVolume;
using HostLinux::Registry;

// Every field differs from its default, with one IPv4 and one IPv6 host and a share with a space,
// so a save and load that drops or mangles any field fails the comparison with this value.
RegisteredVolume Sample()
{
    RegisteredVolume v;
    v.name = "ds-9";
    v.v41 = true;
    v.hosts = {"10.0.0.1", "fd00::2"};
    v.share = "/export/a b";
    v.readOnly = true;
    v.connections = 4;
    v.security = 3;
    v.explicitlyUnmounted = true;
    return v;
}

// lstat judges the path itself, not a link's target, and 07777 keeps the permission, setuid,
// setgid and sticky bits; a missing path gives 0, which matches none of the expected modes.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The list is sorted so comparisons do not depend on readdir order; a folder that cannot be opened
// gives the same empty list as an empty one.
std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Registry, ReadingAMissingFolderCreatesNothing)
{
    LinuxTest::TempDir dir;
    Registry registry(dir.Path() + "/not/yet");
    EXPECT_TRUE(registry.Load().empty());
    struct stat st {};
    // Checking the first missing level shows that Load made neither it nor the folder below it.
    EXPECT_NE(::stat((dir.Path() + "/not").c_str(), &st), 0);
}

TEST(Registry, SavesEveryFieldAndKeepsTheFileMode)
{
    LinuxTest::TempDir dir;
    const std::string folder = dir.Path() + "/reg";
    // Fixing the mask at 022 makes the modes checked below independent of the mask the test runner
    // inherited.
    const mode_t oldMask = ::umask(022);
    {
        // The inner scope ends this registry before the mask is restored and before the folder is
        // inspected.
        Registry registry(folder);
        registry.Update([](std::vector<RegisteredVolume>& volumes) { volumes.push_back(Sample()); });
    }
    ::umask(oldMask);
    EXPECT_EQ(ModeOf(folder + "/linux-host.json"), 0644u);
    // The lock file is expected to be 0600 even though the mask would allow 0644.
    EXPECT_EQ(ModeOf(folder + "/linux-host.json.lock"), 0600u);
    EXPECT_EQ(Names(folder),
              (std::vector<std::string>{"linux-host.json", "linux-host.json.lock"})); // no temporary left

    // 0640 is a mode the 022 mask would not produce, so finding it again after the next save shows
    // that a save keeps the existing file's mode.
    ASSERT_EQ(::chmod((folder + "/linux-host.json").c_str(), 0640), 0);
    Registry again(folder);
    const auto loaded = again.Load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], Sample());
    // Clearing the list still saves a file, and loading it gives an empty list rather than an
    // error.
    again.Update([](std::vector<RegisteredVolume>& volumes) { volumes.clear(); });
    EXPECT_EQ(ModeOf(folder + "/linux-host.json"), 0640u);
    EXPECT_TRUE(again.Load().empty());
}

// A second writer waits as long as AUTOCLI_LOCK_TIMEOUT says and then names the file, in the
// state file's words; a time-out that is no number is the user's mistake.
TEST(Registry, ASecondHolderWaitsThenGivesUp)
{
    LinuxTest::TempDir dir;
    Registry first(dir.Path());
    first.Update([](std::vector<RegisteredVolume>&) {});
    Registry second(dir.Path());
    ::setenv("AUTOCLI_LOCK_TIMEOUT", "0.2", 1);
    EXPECT_EQ(LinuxTest::ErrorOf([&] { second.Lock(); }),
              "Registry file '" + dir.Path() + "/linux-host.json' is in use by another process (waited 0.2 seconds " +
                  "for lock file '" + dir.Path() + "/linux-host.json.lock')");
    ::setenv("AUTOCLI_LOCK_TIMEOUT", "-1", 1);
    // A negative time-out is refused as a usage error before any waiting.
    EXPECT_THROW(second.Lock(), HostStore::UsageError);
    ::unsetenv("AUTOCLI_LOCK_TIMEOUT");
}

// Another user owns the registry's parent folder and, while root saves, swaps the registry
// folder for one of its own, or for a link to one. Root writes nothing into that user's folder.
TEST(Registry, SavesNeverLandInAFolderAnotherUserSwappedIn)
{
    const passwd* nobody = ::getpwnam("nobody");
    // Root is needed for chown and for the child's change of user; a missing 'nobody', or one with
    // uid 0, could not act as a different user.
    if (::geteuid() != 0 || !nobody || nobody->pw_uid == 0)
        GTEST_SKIP() << "needs root and a 'nobody' user to act as the other user";
    LinuxTest::TempDir dir;
    // The other user must be able to pass through the temporary folder to reach the parent it will
    // own.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string parent = dir.Path() + "/parent", folder = parent + "/registry";
    const std::string theirs = parent + "/theirs", away = parent + "/away";
    ASSERT_EQ(::mkdir(parent.c_str(), 0755), 0);
    // The registry folder is made while root still owns the parent, so it starts out root-owned.
    Registry(folder).Update([](std::vector<RegisteredVolume>&) {});
    // Owning the parent lets 'nobody' rename entries in it, including root's registry folder.
    ASSERT_EQ(::chown(parent.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    // The child writes one byte once it has become 'nobody' and made its own folder, and the read
    // below waits for it, so the saves run while the swapping goes on.
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    const pid_t swapper = ::fork();
    if (swapper == 0) {
        // The group is dropped first, because after giving up the root uid the process could no
        // longer change its group.
        if (::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
            ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0 || ::mkdir(theirs.c_str(), 0755) != 0)
            ::_exit(1);
        (void)!::write(started[1], "s", 1);
        // The loop runs until the SIGKILL below. Each round moves the real folder to 'away',
        // briefly puts the other user's folder (even rounds) or a link to it (odd rounds) in its
        // place, takes that away again and puts the real folder back. Failed steps are ignored,
        // and the next round starts again.
        for (long round = 0;; ++round) {
            ::rename(folder.c_str(), away.c_str());
            if (round % 2 == 0) {
                ::rename(theirs.c_str(), folder.c_str());
                ::rename(folder.c_str(), theirs.c_str());
            } else {
                ::symlink(theirs.c_str(), folder.c_str());
                ::unlink(folder.c_str());
            }
            ::rename(away.c_str(), folder.c_str());
        }
    }
    char byte = 0;
    ASSERT_EQ(::read(started[0], &byte, 1), 1);
    // 'saved' only appears in failure messages; the test does not depend on how many saves
    // succeed.
    int saved = 0;
    for (int i = 0; i < 100; ++i) {
        try {
            Registry(folder).Update([i](std::vector<RegisteredVolume>& volumes) {
                volumes.push_back(Sample());
                // Each save adds a volume with its own name, so any save that went astray would
                // leave a file behind.
                volumes.back().name = "v" + std::to_string(i);
            });
            ++saved;
        } catch (const std::runtime_error&) {
            // Refused or gone: what counts is where anything was written.
        }
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    ::close(started[0]);
    ::close(started[1]);
    // Whichever of the three names ended up owned by 'nobody' must be empty. Root-owned folders
    // are where saves belong and are not checked.
    for (const char* name : {"registry", "theirs", "away"}) {
        struct stat st {};
        if (::lstat((parent + "/" + name).c_str(), &st) == 0 && st.st_uid == nobody->pw_uid) {
            EXPECT_EQ(Names(parent + "/" + name), std::vector<std::string>{}) << name << " after " << saved << " saves";
        }
    }
}

// Each case puts a link to 'elsewhere' in place of one registry file. Loading through a linked
// registry file and saving through a linked lock file must both fail, and the final check shows
// that neither wrote through its link.
TEST(Registry, LinksAreNotFollowed)
{
    LinuxTest::TempDir dir;
    const std::string elsewhere = dir.Path() + "/elsewhere";
    LinuxTest::WriteFile(elsewhere, "{\"volumes\": []}");
    struct Case {
        const char* name;
        const char* link;
        bool onLoad;
        const char* message;
    };
    const Case cases[] = {
        {"registry file", "linux-host.json", true, "Cannot read registry file"},
        {"lock file", "linux-host.json.lock", false, "is a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so the link made for one case cannot affect the other.
        const std::string folder = dir.Path() + "/" + c.name;
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(::symlink(elsewhere.c_str(), (folder + "/" + c.link).c_str()), 0);
        Registry registry(folder);
        const auto message = LinuxTest::ErrorOf([&] {
            if (c.onLoad)
                registry.Load();
            else
                registry.Update([](std::vector<RegisteredVolume>&) {});
        });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
    EXPECT_EQ(LinuxTest::ReadFile(elsewhere), "{\"volumes\": []}");
}

// The same file is overwritten for each case and loaded by one registry. Every error must begin
// with the file's path, and contain the case's reason. An empty file counts as a parse error, not
// as an empty registry, and unknown keys are refused both at the top level and inside a volume.
TEST(Registry, RefusesWhatIsNotARegistry)
{
    struct Case {
        const char* text;
        const char* what;
    };
    const Case cases[] = {
        {"", "parse error"},
        {"[]", "the document is not an object"},
        {"{\"volumes\": {}}", "'volumes' is not an array"},
        {"{\"volume\": []}", "unknown key 'volume'"},
        {"{\"volumes\": [{\"name\": \"a\", \"version\": \"4.0\"}]}", "'version' has the wrong type"},
        {"{\"volumes\": [{\"name\": \"a\", \"connections\": \"2\"}]}", "'connections' has the wrong type"},
        {"{\"volumes\": [{\"name\": \"../../etc\"}]}", "a volume has no usable name"},
        {"{\"volumes\": [{\"name\": \"a\", \"extra\": 1}]}", "unknown key 'extra'"},
        {"{\"volumes\": []} trailing", "parse error"},
    };
    LinuxTest::TempDir dir;
    Registry registry(dir.Path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LinuxTest::WriteFile(dir.Path() + "/linux-host.json", c.text);
        const auto message = LinuxTest::ErrorOf([&] { registry.Load(); });
        // rfind starting at position 0 can only match at the start, so this is a prefix test.
        EXPECT_EQ(message.rfind("Invalid registry file '" + dir.Path() + "/linux-host.json': ", 0), 0u) << message;
        EXPECT_NE(message.find(c.what), std::string::npos) << message;
    }
}

// A relative folder is refused, trailing slashes are dropped ('/srv/autocli//' gives
// '/srv/autocli'), and with the variable unset the default folder is used.
TEST(Registry, FolderAndVolumeNames)
{
    ::setenv("AUTOCLI_LINUX_DIR", "relative/dir", 1);
    EXPECT_THROW(Registry::DefaultFolder(), std::runtime_error);
    ::setenv("AUTOCLI_LINUX_DIR", "/srv/autocli//", 1);
    EXPECT_EQ(Registry::DefaultFolder(), "/srv/autocli");
    ::unsetenv("AUTOCLI_LINUX_DIR");
    EXPECT_EQ(Registry::DefaultFolder(), "/var/lib/autocli");

    struct Case {
        std::string name;
        bool usable;
    };
    // 255 characters is the longest usable name, and 256 is refused; '.', '..', a slash and an
    // embedded NUL make a name unusable, while a leading dot alone does not.
    const Case cases[] = {
        {"datastore1", true},
        {"with space", true},
        {".hidden", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {std::string(255, 'x'), true},
        {std::string(256, 'x'), false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostLinux::IsUsableVolumeName(c.name), c.usable) << c.name.size() << ":" << c.name;
}

} // namespace
