#pragma once

// Mounting and unmounting on a Linux host, without a shell and without following links
// that someone could have put in the way.

#include <sys/mount.h>

#include <stdexcept>
#include <string>

#include "LinuxMounts.h"

namespace HostLinux {

// An open descriptor (O_PATH) of `folder`/volumes/`name`, making both folders when missing;
// neither "volumes" nor `name` may be a symbolic link. The caller closes it.
int OpenMountPoint(const std::string& folder, const std::string& name);

// mount(2), or a stand-in for it.
using MountCall = int (*)(const char* source, const char* target, const char* type, unsigned long flags,
                          const void* data);

// The error mount(2) answered with.
struct MountError : std::runtime_error {
    MountError(int code, const std::string& what) : std::runtime_error(what), error(code) {}
    int error;
};

// `call` onto the folder behind `fd` (through /proc/self/fd, so the path is not looked up
// again). Throws MountError with the system's reason.
void MountOnto(int fd, const std::string& source, const std::string& type, unsigned long flags, const std::string& data,
               MountCall call = &::mount);

// Mounts NFS (type "nfs", or "nfs4" for v4.1) onto the folder behind `fd`. The mount is always
// attempted: the kernel loads its NFS client module on demand, so /proc/filesystems lacking
// "nfs" proves nothing. Only the kernel's ENODEV says there is no client, and the message then
// says what to do; other failures read "Unable to connect to NFS server <where>: <reason>".
void MountNfsOnto(int fd, const std::string& source, bool v41, unsigned long flags, const std::string& data,
                  const std::string& where, MountCall call = &::mount);

// Unmounts the mount on `folder`/volumes/`name`, and only that one, whatever links others put
// in the way meanwhile: "volumes" is opened without following a link, the mount found there
// must have its root at that very name (statx's mount id against the mount table), and the
// unmount walks from that descriptor to `name` without following a link. 0 when done, 1 when
// the file system is busy. Throws std::runtime_error when there is no such mount or it cannot
// be sure of it.
int UnmountRegistered(const std::string& folder, const std::string& name);

// The numeric address of `host` (a name or an address), for the kernel's addr= option.
// Throws std::runtime_error when it cannot be resolved.
std::string ResolveHost(const std::string& host);

} // namespace HostLinux
