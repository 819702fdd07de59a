#pragma once

// The one store behind every file the host library keeps (the simulated host's state, the
// Linux registry): the folder is resolved once and every later step is made relative to its
// descriptor, writers hold FILE.lock, a save replaces the file in one step, and readers take
// no lock and create nothing.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace HostStore {

// A setting the user gave cannot be used (the front end's usage error).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Saving with Mode::Create found a file already there.
class FileExists : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// $AUTOCLI_LOCK_TIMEOUT in seconds, default 10; fractions are allowed. Throws UsageError for
// anything but a number from 0 to a year.
double LockTimeoutSeconds();

// "1 second", "0.5 seconds".
std::string SecondsText(double seconds);

// The folder part of `path`: "." for a bare name, "/" for a name at the root.
std::string DirectoryOf(const std::string& path);

// Writes everything to `fd`; false with errno set when that fails.
bool WriteAll(int fd, const char* data, std::size_t size);

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset(int fd = -1);

private:
    int fd_;
};

struct StoreOptions {
    std::string what;           // how messages name the file: "Host state file", "Registry file"
    std::string shownPath;      // the file as messages name it
    std::string filePath;       // the file itself, links resolved; its folder is resolved once
    mode_t folderMode = 0700;   // for folders the store creates
    bool ownFolderOnly = false; // the folder must be this user's and writable by no one else
};

class FileStore {
public:
    explicit FileStore(StoreOptions options);
    ~FileStore();
    FileStore(const FileStore&) = delete;
    FileStore& operator=(const FileStore&) = delete;

    // Opens the folder once when it is there; false when it is missing. Creates nothing.
    // Throws std::runtime_error "<reason>" when it cannot be used.
    bool OpenFolder();

    // The file opened for reading, or -1 with errno set (ENOENT: not there). Takes no lock.
    int OpenForReading() const;

    // Takes FILE.lock, waiting up to $AUTOCLI_LOCK_TIMEOUT, creating the folder (and missing
    // parents) and the lock file (with `lockMode`) as needed. Throws UsageError for a bad time-out,
    // std::runtime_error with the whole message otherwise.
    void Lock(mode_t lockMode);
    bool Locked() const { return lockFd_ >= 0; }

    enum class Mode { Replace, Create };
    // Writes the file in one step through `write(fd)` (which throws std::runtime_error with the
    // reason when it fails): a temporary file in a private folder beside it, given the old
    // file's owner and mode (else `newMode`), flushed and renamed over it. Stale temporary files
    // are removed first. With Mode::Create an existing file is left as it is (FileExists).
    // Needs the lock. Throws std::runtime_error with the reason.
    void Save(const std::function<void(int fd)>& write, mode_t newMode, Mode mode = Mode::Replace);

    // Whether the file is there now; throws std::runtime_error for a file that is not regular.
    bool Exists() const;

    const StoreOptions& Options() const { return options_; }
    std::string LockPath() const { return options_.filePath + ".lock"; }

private:
    void MakeFolder();
    void CheckFolder(int fd) const;
    std::string CannotUse() const;

    StoreOptions options_;
    std::string folder_; // the file's folder and name
    std::string name_;
    int folderFd_ = -1;
    int lockFd_ = -1;
};

} // namespace HostStore
