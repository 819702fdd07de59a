#include "LinuxMountOps.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "host/CallRecorder.h"

namespace HostLinux {

namespace {

std::string Errno() { return std::strerror(errno); }

// Opens (making it when missing) the folder `name` inside `parent`, refusing a link.
int OpenFolderAt(int parent, const std::string& name, const std::string& shown)
{
    if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error("Cannot create folder '" + shown + "': " + Errno());
    const int fd = ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("Cannot open folder '" + shown +
                                 "': " + (errno == ELOOP || errno == ENOTDIR ? std::string("not a folder") : Errno()));
    return fd;
}

// A descriptor closed when it goes.
struct Fd {
    explicit Fd(int value) : fd(value) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int fd;
};

// Where the descriptor's file is now, as the kernel names it (and the mount table shows it).
std::string PathOf(int fd)
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buffer, sizeof buffer);
    return n > 0 && static_cast<std::size_t>(n) < sizeof buffer ? std::string(buffer, static_cast<std::size_t>(n))
                                                                : std::string();
}

} // namespace

int OpenMountPoint(const std::string& folder, const std::string& name)
{
    // A dry run makes no folder; the mount that would follow is recorded, not made.
    if (HostCalls::InDryRun())
        return -1;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 && errno == ENOENT && ::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error("Cannot create folder '" + folder + "': " + Errno());
    const int top = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (top < 0)
        throw std::runtime_error("Cannot open folder '" + folder + "': " + Errno());
    int volumes = -1;
    try {
        volumes = OpenFolderAt(top, "volumes", folder + "/volumes");
        ::close(top);
    } catch (...) {
        ::close(top);
        throw;
    }
    try {
        const int fd = OpenFolderAt(volumes, name, folder + "/volumes/" + name);
        ::close(volumes);
        return fd;
    } catch (...) {
        ::close(volumes);
        throw;
    }
}

void MountOnto(int fd, const std::string& source, const std::string& type, unsigned long flags, const std::string& data,
               MountCall call)
{
    if (HostCalls::Withheld("Machine.Mount", source, nlohmann::ordered_json::array({type, flags, data})))
        return;
    const std::string target = "/proc/self/fd/" + std::to_string(fd);
    if (call(source.c_str(), target.c_str(), type.c_str(), flags, data.empty() ? nullptr : data.c_str()) != 0) {
        const int error = errno;
        throw MountError(error, std::strerror(error));
    }
}

void MountNfsOnto(int fd, const std::string& source, bool v41, unsigned long flags, const std::string& data,
                  const std::string& where, MountCall call)
{
    const char* type = v41 ? "nfs4" : "nfs";
    try {
        MountOnto(fd, source, type, flags, data, call);
    } catch (const MountError& e) {
        if (e.error == ENODEV)
            throw std::runtime_error(std::string("This kernel has no NFS client (mounting type ") + type + ": " +
                                     e.what() + "); load its NFS client module (modprobe " + (v41 ? "nfsv4" : "nfs") +
                                     ") or install the kernel's NFS client modules, then try again");
        throw std::runtime_error("Unable to connect to NFS server " + where + ": " + e.what());
    }
}

int UnmountRegistered(const std::string& folder, const std::string& name)
{
    const std::string shown = folder + "/volumes/" + name;
    const auto refuse = [&](const std::string& why) {
        return std::runtime_error("Cannot unmount '" + shown + "': " + why);
    };
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        throw refuse("not a volume name");
    const Fd top(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (top.fd < 0)
        throw refuse(Errno());
    const Fd volumes(::openat(top.fd, "volumes", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (volumes.fd < 0)
        throw refuse(errno == ELOOP || errno == ENOTDIR ? std::string("'volumes' is not a folder") : Errno());
    struct statx sx {};
    if (::statx(volumes.fd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MNT_ID, &sx) != 0)
        throw refuse(Errno());
    if (!(sx.stx_mask & STATX_MNT_ID) || !(sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        throw refuse("the kernel does not tell which mount is there");
    if (!S_ISDIR(sx.stx_mode) || !(sx.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        throw refuse("nothing is mounted there");
    // The mount whose root that name is must be mounted on that very name of that folder.
    const std::string at = PathOf(volumes.fd) + "/" + name;
    bool same = false;
    for (const auto& entry : ReadMountTable())
        if (static_cast<std::uint64_t>(entry.id) == sx.stx_mnt_id)
            same = entry.target == at;
    if (!same)
        throw refuse("the mount there is not mounted on that folder");
    // The walk starts at the folder's descriptor (no name looked up again) and does not follow
    // a link put in place of `name`. A mount point cannot be renamed or removed while mounted,
    // so `name` still leads to the mount checked above. The descriptor holds the folder, not
    // the mount, so it does not make the mount busy.
    const std::string path = "/proc/self/fd/" + std::to_string(volumes.fd) + "/" + name;
    if (HostCalls::Withheld("Machine.Unmount", shown, nlohmann::ordered_json::array()))
        return 0;
    if (::umount2(path.c_str(), UMOUNT_NOFOLLOW) == 0)
        return 0;
    if (errno == EBUSY)
        return 1;
    throw refuse(Errno());
}

std::string ResolveHost(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found)
        throw std::runtime_error("Cannot resolve NFS server '" + host + "': " + ::gai_strerror(rc));
    char text[INET6_ADDRSTRLEN] = {};
    const void* address = found->ai_family == AF_INET6
                              ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(found->ai_addr)->sin6_addr)
                              : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr);
    const bool ok = ::inet_ntop(found->ai_family, address, text, sizeof text) != nullptr;
    ::freeaddrinfo(found);
    if (!ok)
        throw std::runtime_error("Cannot resolve NFS server '" + host + "'");
    return text;
}

} // namespace HostLinux
