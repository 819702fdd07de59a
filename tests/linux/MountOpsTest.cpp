// Mounting and unmounting on the Linux host, in a private mount namespace (a child process
// that calls unshare), with a tmpfs standing in for a volume.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "LinuxTestSupport.h"
#include "host/linux/LinuxMountOps.h"
#include "host/linux/LinuxMounts.h"

namespace {

using namespace HostLinux;

bool MountedAt(const std::string& target)
{
    for (const auto& e : ReadMountTable())
        if (e.target == target)
            return true;
    return false;
}

// How many mounts have (or do not have) the source `source`.
std::size_t CountMounts(const std::string& source, bool same)
{
    std::size_t count = 0;
    for (const auto& e : ReadMountTable())
        count += (e.source == source) == same;
    return count;
}

void ExpectInNamespace(const std::function<std::string()>& body)
{
    LinuxTest::ExpectNamespaceAnswer(LinuxTest::InPrivateMountNamespace(body));
}

TEST(MountOps, MountAndUnmountAStandIn)
{
    LinuxTest::TempDir dir;
    const std::string& folder = dir.Path();
    ExpectInNamespace([&]() -> std::string {
        const int fd = OpenMountPoint(folder, "vol one");
        MountOnto(fd, "standin", "tmpfs", 0, "size=1m");
        ::close(fd);
        const std::string target = folder + "/volumes/vol one";
        if (!MountedAt(target))
            return "the stand-in is not in the mount table";
        // Busy while a file inside is open, unmounted once it is closed.
        const int held = ::open((target + "/held").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (held < 0)
            return "cannot create a file on the stand-in";
        if (UnmountRegistered(folder, "vol one") != 1)
            return "a busy file system was not reported busy";
        ::close(held);
        if (UnmountRegistered(folder, "vol one") != 0)
            return "unmount failed";
        if (MountedAt(target))
            return "still mounted after unmount";
        try {
            UnmountRegistered(folder, "vol one");
            return "unmounting what is not mounted did not fail";
        } catch (const std::runtime_error& e) {
            if (std::string(e.what()).find("Cannot unmount '" + target + "'") != 0)
                return std::string("wrong message: ") + e.what();
        }
        return "";
    });
}

TEST(MountOps, LinksInTheWayAreRefused)
{
    LinuxTest::TempDir dir;
    const std::string& folder = dir.Path();
    const std::string elsewhere = folder + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    struct Case {
        const char* name;
        std::function<void(const std::string&)> prepare; // given the registry folder
    };
    const Case cases[] = {
        {"volumes is a link", [&](const std::string& f) { ::symlink(elsewhere.c_str(), (f + "/volumes").c_str()); }},
        {"the mount point is a link",
         [&](const std::string& f) {
             ::mkdir((f + "/volumes").c_str(), 0755);
             ::symlink(elsewhere.c_str(), (f + "/volumes/vol").c_str());
         }},
        {"the mount point is a file",
         [&](const std::string& f) {
             ::mkdir((f + "/volumes").c_str(), 0755);
             LinuxTest::WriteFile(f + "/volumes/vol", "x");
         }},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string registry = folder + "/r" + std::to_string(i++);
        ASSERT_EQ(::mkdir(registry.c_str(), 0755), 0);
        c.prepare(registry);
        EXPECT_THROW(OpenMountPoint(registry, "vol"), std::runtime_error);
    }
    // Nothing was made where the links point.
    struct stat st {};
    EXPECT_NE(::stat((elsewhere + "/vol").c_str(), &st), 0);
}

// The mount call stands in for a kernel whose NFS client module is not loaded yet (so
// /proc/filesystems has no "nfs") but loads on demand: the mount is made all the same. Only
// the kernel's ENODEV means there is no client.
TEST(MountOps, NfsMountIsAttemptedAndOnlyNoDeviceMeansNoClient)
{
    static int answer = 0;
    static std::string typeAsked;
    const MountCall kernel = [](const char*, const char*, const char* type, unsigned long, const void*) {
        typeAsked = type;
        errno = answer;
        return answer == 0 ? 0 : -1;
    };
    struct Case {
        int error;
        bool v41;
        const char* message;
    };
    const Case cases[] = {
        {0, false, "<no error>"},
        {0, true, "<no error>"},
        {ENODEV, false,
         "This kernel has no NFS client (mounting type nfs: No such device); load its NFS client module (modprobe "
         "nfs) or install the kernel's NFS client modules, then try again"},
        {ENODEV, true,
         "This kernel has no NFS client (mounting type nfs4: No such device); load its NFS client "
         "module (modprobe nfsv4) or install the kernel's NFS client modules, then try again"},
        {ECONNREFUSED, false, "Unable to connect to NFS server srv:/export: Connection refused"},
    };
    LinuxTest::TempDir dir;
    const int fd = ::open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        answer = c.error;
        typeAsked.clear();
        EXPECT_EQ(LinuxTest::ErrorOf([&] { MountNfsOnto(fd, "srv:/export", c.v41, 0, "", "srv:/export", kernel); }),
                  c.message);
        EXPECT_EQ(typeAsked, c.v41 ? "nfs4" : "nfs");
    }
    ::close(fd);
}

// Another process keeps swapping `volumes` for a link to a folder where the same name is
// mounted too; autocli unmounts the registered volume again and again. Only the registered
// mount may ever go. The swapper runs as root: autocli refuses a registry folder that
// another user owns or may write to.
TEST(MountOps, UnmountIsNotSteeredByALinkSwap)
{
    LinuxTest::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string folder = dir.Path() + "/registry";
    const std::string decoy = dir.Path() + "/decoy";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    LinuxTest::WriteFile(folder + "/linux-host.json", R"({"volumes": [{"name": "v1", "version": "3",
        "hosts": ["srv"], "share": "/export", "readOnly": false, "connections": 1, "security": 0,
        "explicitlyUnmounted": false}]})");
    ExpectInNamespace([&]() -> std::string {
        const int registered = OpenMountPoint(folder, "v1");
        const int decoyFd = OpenMountPoint(decoy, "v1");
        MountOnto(decoyFd, "decoy", "tmpfs", 0, "size=1m");
        const std::size_t others = CountMounts("registered", false);
        const pid_t swapper = ::fork();
        if (swapper == 0) {
            const std::string volumes = folder + "/volumes";
            const std::string aside = folder + "/aside";
            const std::string link = decoy + "/volumes";
            for (;;) {
                ::rename(volumes.c_str(), aside.c_str());
                ::symlink(link.c_str(), volumes.c_str());
                ::unlink(volumes.c_str());
                ::rename(aside.c_str(), volumes.c_str());
            }
        }
        std::string failure;
        int unmounted = 0;
        for (int attempt = 0; attempt < 100 && failure.empty(); ++attempt) {
            if (CountMounts("registered", true) == 0)
                try {
                    MountOnto(registered, "registered", "tmpfs", 0, "size=1m");
                } catch (const MountError& e) {
                    if (e.error != EBUSY)
                        failure = std::string("cannot mount the registered volume: ") + e.what();
                }
            const auto ran = LinuxTest::Autocli({"--host", "linux", "storage", "filesystem", "unmount", "-l", "v1"},
                                                {"AUTOCLI_LINUX_DIR=" + folder});
            unmounted += ran.exitCode == 0;
            if (CountMounts("registered", false) != others || !MountedAt(decoy + "/volumes/v1"))
                failure = "try " + std::to_string(attempt) + " unmounted something else: " + ran.out + ran.err;
        }
        ::kill(swapper, SIGKILL);
        ::waitpid(swapper, nullptr, 0);
        // The swapper may die half-way: put the real folder back under its name.
        const std::string aside = folder + "/aside";
        if (::access(aside.c_str(), F_OK) == 0) {
            ::unlink((folder + "/volumes").c_str());
            if (::rename(aside.c_str(), (folder + "/volumes").c_str()) != 0)
                failure = "cannot put the registry's volumes back: " + std::string(std::strerror(errno));
        }
        // On a busy machine the swapper can win every try, and each is refused; the volume
        // must then still unmount once nobody swaps, or the refusals prove nothing.
        if (failure.empty() && unmounted == 0) {
            if (CountMounts("registered", true) == 0)
                MountOnto(registered, "registered", "tmpfs", 0, "size=1m");
            const auto ran = LinuxTest::Autocli({"--host", "linux", "storage", "filesystem", "unmount", "-l", "v1"},
                                                {"AUTOCLI_LINUX_DIR=" + folder});
            if (ran.exitCode != 0 || CountMounts("registered", true) != 0)
                failure = "the registered volume was never unmounted: " + ran.err;
        }
        ::close(registered);
        ::close(decoyFd);
        return failure;
    });
}

} // namespace
