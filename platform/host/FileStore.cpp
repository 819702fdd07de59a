#include "FileStore.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace HostStore {

namespace {

std::string Errno(int error = errno) { return std::strerror(error); }

std::string BaseOf(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void IgnoreAlarm(int) {}

// Waits in the kernel's queue for the lock, so that waiters are served as the lock frees
// rather than whoever polls first. A short repeating alarm interrupts the wait to check the
// deadline. Returns 0 once locked, EWOULDBLOCK past the deadline, else the error.
int WaitForLock(int fd, std::chrono::steady_clock::time_point deadline)
{
    struct sigaction quiet {
    }, oldAction{};
    quiet.sa_handler = IgnoreAlarm;
    sigemptyset(&quiet.sa_mask);
    quiet.sa_flags = 0; // no SA_RESTART: the alarm must end the wait
    ::sigaction(SIGALRM, &quiet, &oldAction);
    itimerval tick{}, oldTimer{};
    tick.it_value.tv_usec = 50000;
    tick.it_interval.tv_usec = 50000;
    ::setitimer(ITIMER_REAL, &tick, &oldTimer);
    int result = 0;
    for (;;) {
        if (::flock(fd, LOCK_EX) == 0)
            break;
        if (errno != EINTR) {
            result = errno;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // One last try: the lock may have come free with the alarm.
            result = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : EWOULDBLOCK;
            break;
        }
    }
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &oldAction, nullptr);
    if (oldTimer.it_value.tv_sec || oldTimer.it_value.tv_usec)
        ::setitimer(ITIMER_REAL, &oldTimer, nullptr);
    return result;
}

// Removes what killed writers left of their temporary files: FILE.tmp.* entries and the
// contents of such folders. Only names are removed; nothing is followed.
void RemoveStaleTemporaries(int dirFd, const std::string& base)
{
    const std::string prefix = base + ".tmp.";
    const int listFd = ::dup(dirFd);
    if (listFd < 0)
        return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    ::rewinddir(dir);
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir))
        if (std::string_view(entry->d_name).substr(0, prefix.size()) == prefix)
            stale.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const auto& name : stale) {
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(st.st_mode)) {
            ::unlinkat(dirFd, name.c_str(), 0);
            continue;
        }
        const int inner = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0)
            continue;
        if (DIR* sub = ::fdopendir(inner)) {
            std::vector<std::string> names;
            while (const dirent* entry = ::readdir(sub))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.emplace_back(entry->d_name);
            for (const auto& file : names)
                ::unlinkat(::dirfd(sub), file.c_str(), 0);
            ::closedir(sub);
        } else {
            ::close(inner);
        }
        ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
    }
}

// A fresh FILE.tmp.XXXXXX folder in `dirFd` that only this user can enter. The file inside it
// cannot be swapped by anyone who can write the state's folder, so the rename below moves
// exactly what this process wrote.
std::pair<std::string, int> MakePrivateFolder(int dirFd, const std::string& base)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            throw std::runtime_error(Errno());
        std::string name = base + ".tmp.";
        for (unsigned char byte : random)
            name += kLetters[byte % (sizeof kLetters - 1)];
        if (::mkdirat(dirFd, name.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            throw std::runtime_error(Errno());
        }
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077)) {
            // Someone put another folder in its place: leave it to its owner.
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        return {name, fd};
    }
    throw std::runtime_error("cannot create a temporary folder");
}

// The owner, group and mode the saved file gets.
struct FileIdentity {
    mode_t mode = 0;
    std::optional<std::pair<uid_t, gid_t>> owner;
    std::optional<timespec> replaces; // the modification time of the file it replaces
};

// Each save's file is modified later than the one it replaces, even within one tick of the
// file system's clock: a reader that finds the same file, size and times under the lock then
// knows it is the file it read, and not a later one that happens to reuse its inode.
void MakeLaterThan(int fd, const timespec& replaced)
{
    struct stat written {};
    if (::fstat(fd, &written) != 0)
        throw std::runtime_error(Errno());
    const timespec& mtime = written.st_mtim;
    if (mtime.tv_sec > replaced.tv_sec || (mtime.tv_sec == replaced.tv_sec && mtime.tv_nsec > replaced.tv_nsec))
        return;
    timespec times[2] = {{0, UTIME_OMIT}, replaced};
    if (++times[1].tv_nsec == 1000000000) {
        times[1].tv_nsec = 0;
        ++times[1].tv_sec;
    }
    if (::futimens(fd, times) != 0)
        throw std::runtime_error(Errno());
}

// Writes `dirFd`/`base` in one step: temporary file written only through its descriptor,
// given its final owner and mode, flushed, renamed over the old file, folder flushed. With
// `noReplace`, an existing file is not replaced (FileExists). Throws runtime_error with the
// reason.
void WriteAtomically(int dirFd, const std::string& base, const std::function<void(int)>& write,
                     const FileIdentity& identity, bool noReplace)
{
    auto made = MakePrivateFolder(dirFd, base);
    const std::string folderName = std::move(made.first);
    Fd folder(made.second);
    const char* const kFile = "state";
    bool fileMade = false;
    auto cleanUp = [&] {
        if (fileMade)
            ::unlinkat(folder.Get(), kFile, 0);
        struct stat mine {
        }, there{};
        if (::fstat(folder.Get(), &mine) == 0 &&
            ::fstatat(dirFd, folderName.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && mine.st_ino == there.st_ino &&
            mine.st_dev == there.st_dev)
            ::unlinkat(dirFd, folderName.c_str(), AT_REMOVEDIR);
    };
    try {
        Fd fd(::openat(folder.Get(), kFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.Get() < 0)
            throw std::runtime_error(Errno());
        fileMade = true;
        write(fd.Get());
        if (identity.replaces)
            MakeLaterThan(fd.Get(), *identity.replaces);
        if (identity.owner && ::fchown(fd.Get(), identity.owner->first, identity.owner->second) != 0) {
            // Another user's file keeps at least its group where this user may set it.
            (void)::fchown(fd.Get(), static_cast<uid_t>(-1), identity.owner->second);
        }
        if (::fchmod(fd.Get(), identity.mode) != 0 || ::fsync(fd.Get()) != 0)
            throw std::runtime_error(Errno());
        const int renamed = noReplace ? ::renameat2(folder.Get(), kFile, dirFd, base.c_str(), RENAME_NOREPLACE)
                                      : ::renameat(folder.Get(), kFile, dirFd, base.c_str());
        if (renamed != 0) {
            if (noReplace && errno == EEXIST)
                throw FileExists("exists");
            throw std::runtime_error(Errno());
        }
        fileMade = false;
        ::fsync(dirFd);
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
}

} // namespace

void Fd::Reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

std::string DirectoryOf(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

double LockTimeoutSeconds()
{
    const char* text = std::getenv("AUTOCLI_LOCK_TIMEOUT");
    if (!text || !*text)
        return 10;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !(value >= 0) || value > 86400 * 365)
        throw UsageError(std::string("Invalid AUTOCLI_LOCK_TIMEOUT '") + text +
                         "': expected a number of seconds from 0 to 31536000, such as 10 or 0.5");
    return value;
}

std::string SecondsText(double seconds)
{
    // At most three decimals, without trailing zeros.
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", std::round(seconds * 1000) / 1000);
    std::string shown = text;
    while (shown.back() == '0')
        shown.pop_back();
    if (shown.back() == '.')
        shown.pop_back();
    return shown + (shown == "1" ? " second" : " seconds");
}

FileStore::FileStore(StoreOptions options)
    : options_(std::move(options)), folder_(DirectoryOf(options_.filePath)), name_(BaseOf(options_.filePath))
{
}

FileStore::~FileStore()
{
    if (lockFd_ >= 0)
        ::close(lockFd_); // releases the lock
    if (folderFd_ >= 0)
        ::close(folderFd_);
}

// "Cannot use host state file 'FILE': <errno's text>".
std::string FileStore::CannotUse() const
{
    std::string what = options_.what;
    what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
    return "Cannot use " + what + " '" + options_.shownPath + "': " + Errno();
}

void FileStore::CheckFolder(int fd) const
{
    if (!options_.ownFolderOnly)
        return;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw std::runtime_error("Cannot use folder '" + folder_ + "': " + Errno());
    // Another user who could write here could make root write where that user chooses.
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)))
        throw std::runtime_error("Folder '" + folder_ + "' belongs to another user or others may write to it");
}

bool FileStore::OpenFolder()
{
    if (folderFd_ >= 0)
        return true;
    Fd fd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT)
            return false;
        throw std::runtime_error(CannotUse());
    }
    CheckFolder(fd.Get());
    folderFd_ = fd.Release();
    return true;
}

// mkdir -p, made from the nearest folder that is there: each new folder is entered through its
// parent's descriptor, never looked up by path again.
void FileStore::MakeFolder()
{
    std::vector<std::string> missing;
    std::string dir = folder_;
    Fd fd;
    for (;;) {
        fd.Reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.Get() >= 0)
            break;
        if (errno == ENOTDIR)
            throw std::runtime_error("'" + dir + "' is not a folder");
        const std::string parent = DirectoryOf(dir);
        if (errno != ENOENT || parent == dir)
            throw std::runtime_error("cannot use folder '" + dir + "': " + Errno());
        missing.push_back(BaseOf(dir));
        dir = parent;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        dir += (dir == "/" ? "" : "/") + *it;
        if (::mkdirat(fd.Get(), it->c_str(), options_.folderMode) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot create folder '" + dir + "': " + Errno());
        const int next = ::openat(fd.Get(), it->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            throw std::runtime_error("cannot use folder '" + dir + "': " + Errno());
        fd.Reset(next);
    }
    CheckFolder(fd.Get());
    folderFd_ = fd.Release();
}

int FileStore::OpenForReading() const
{
    if (folderFd_ < 0) {
        errno = ENOENT;
        return -1;
    }
    return ::openat(folderFd_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

bool FileStore::Exists() const
{
    struct stat st {};
    if (folderFd_ < 0 || ::fstatat(folderFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (folderFd_ >= 0 && errno != ENOENT)
            throw std::runtime_error(CannotUse());
        return false;
    }
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error(options_.what + " '" + options_.shownPath + "' is not a regular file");
    return true;
}

// The lock file is never followed through a link and never left readable by others, so no
// other user can hold it. A lock file removed or replaced while this process waited locks
// nothing: the new one is taken.
void FileStore::Lock(mode_t lockMode)
{
    if (lockFd_ >= 0)
        return;
    const double timeout = LockTimeoutSeconds();
    if (folderFd_ < 0 && !OpenFolder())
        MakeFolder();
    const std::string lockName = name_ + ".lock";
    const std::string lockPath = LockPath();
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(timeout));
    for (;;) {
        Fd fd(::openat(folderFd_, lockName.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                       lockMode & 0770));
        if (fd.Get() < 0) {
            if (errno == ELOOP)
                throw std::runtime_error("Lock file '" + lockPath + "' is a symbolic link; remove it");
            throw std::runtime_error("Cannot open lock file '" + lockPath + "': " + Errno());
        }
        struct stat st {};
        if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
            throw std::runtime_error("Lock file '" + lockPath + "' is not a regular file; remove it");
        if ((st.st_mode & S_IRWXO) && st.st_uid == ::geteuid())
            ::fchmod(fd.Get(), st.st_mode & 0770);
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                throw std::runtime_error("Cannot lock '" + lockPath + "': " + Errno());
            const int error = WaitForLock(fd.Get(), deadline);
            if (error == EWOULDBLOCK)
                throw std::runtime_error(options_.what + " '" + options_.shownPath +
                                         "' is in use by another process (waited " + SecondsText(timeout) +
                                         " for lock file '" + lockPath + "')");
            if (error != 0)
                throw std::runtime_error("Cannot lock '" + lockPath + "': " + Errno(error));
        }
        struct stat now {};
        if (::fstatat(folderFd_, lockName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino) {
            lockFd_ = fd.Release();
            return;
        }
    }
}

void FileStore::Save(const std::function<void(int fd)>& write, mode_t newMode, Mode mode)
{
    if (lockFd_ < 0)
        throw std::logic_error("a store is saved only under its lock");
    FileIdentity identity{newMode, std::nullopt, std::nullopt};
    struct stat st {};
    if (::fstatat(folderFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (mode == Mode::Create)
            throw FileExists("exists");
        if (!S_ISREG(st.st_mode))
            throw std::runtime_error("it is no longer a regular file");
        identity.mode = st.st_mode & 07777;
        identity.replaces = st.st_mtim;
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
            identity.owner = std::make_pair(st.st_uid, st.st_gid);
    } else if (errno != ENOENT) {
        throw std::runtime_error(Errno());
    }
    RemoveStaleTemporaries(folderFd_, name_);
    WriteAtomically(folderFd_, name_, write, identity, mode == Mode::Create);
}

} // namespace HostStore
