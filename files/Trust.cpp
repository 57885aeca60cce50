/*
 * Opens files the program did not make without blocking and without opening anything but a regular
 * file. The path is first looked at with O_PATH, which opens nothing for real. Its fstat must show
 * a regular file. The file is then opened for real through /proc/self/fd, and its device and inode
 * are checked against what was looked at. Each descriptor is held in an OwnedFile, so it is closed
 * when a step throws. KindInWords and WhyNotPrivate give the words a Refused carries.
 */
#include "files/Trust.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace files {

namespace {

[[noreturn]] void ThrowSystem(int error)
{
    // The errno goes in twice: as words for what() and as the number for code().
    throw Error(Error::Kind::System, Reason(error), error);
}

std::string Mode(mode_t mode)
{
    char text[8];
    // Only the permission bits, as four octal digits: a regular file of mode 0100664 gives "0664".
    // The buffer holds those four digits and the terminating NUL.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The regular file behind an O_PATH descriptor, opened for real: through /proc, so
// that it is the very file looked at, whatever its name now names.
OwnedFile OpenLookedAt(OwnedFile looked, const struct stat& info, int flags)
{
    const std::string self = "/proc/self/fd/" + std::to_string(looked.Fd());
    // Opening the /proc link reaches the file the O_PATH descriptor holds, even when its name has
    // since been moved or replaced.
    const int fd = ::open(self.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        ThrowSystem(errno);
    // Owned before the fstat below, so the new descriptor is closed if that check throws. The
    // stamp is taken from the look, not from this open.
    OwnedFile file(fd, StampOf(info));
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        ThrowSystem(errno);
    // A different device or inode means the /proc open reached another file than the one looked
    // at, so it is refused.
    if (now.st_dev != info.st_dev || now.st_ino != info.st_ino || !S_ISREG(now.st_mode))
        throw Refused("it was replaced while it was being opened");
    return file;
}

OwnedFile Checked(int looked, int flags)
{
    if (looked < 0)
        ThrowSystem(errno);
    // The O_PATH descriptor is owned at once, so it closes on any throw. It is also closed once
    // OpenLookedAt has returned.
    OwnedFile path(looked, {});
    struct stat info {};
    if (::fstat(looked, &info) != 0)
        ThrowSystem(errno);
    // Checked before any real open, so a pipe or a device is never opened and never waited on.
    if (!S_ISREG(info.st_mode))
        throw Refused("it is " + KindInWords(info.st_mode) + ", not a regular file");
    return OpenLookedAt(std::move(path), info, flags);
}

} // namespace

std::string KindInWords(mode_t mode)
{
    // Tested in turn; a link is seen here only where it was looked at without following it.
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISREG(mode))
        return "a regular file";
    return "not a file";
}

std::string WhyNotPrivate(const struct stat& info, bool folder)
{
    const uid_t me = ::geteuid();
    // The sticky bit counts only for a folder.
    const bool sticky = folder && (info.st_mode & S_ISVTX) != 0;
    // A root-owned sticky folder such as /tmp (uid 0, mode 1777) passes here and returns empty
    // below, before any write bit is looked at.
    if (info.st_uid != me && !(sticky && info.st_uid == 0))
        return "it belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    if (sticky)
        return {};
    // Other users' write bit is reported before the group's: mode 0606 gives "other users may
    // write it", and mode 0664 gives "its group may write it".
    if (info.st_mode & S_IWOTH)
        return "other users may write " + std::string(folder ? "in it" : "it") + " (mode " + Mode(info.st_mode) + ")";
    if (info.st_mode & S_IWGRP)
        return "its group may write " + std::string(folder ? "in it" : "it") + " (mode " + Mode(info.st_mode) + ")";
    return {};
}

OwnedFile OpenRegular(const std::filesystem::path& path, int flags)
{
    return Checked(::open(path.c_str(), O_PATH | O_CLOEXEC), flags);
}

OwnedFile OpenRegularAt(int at, const std::string& name, int flags)
{
    // Only one step inside the folder is allowed; any '/' or a "." or ".." would leave it.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        throw Refused("\"" + name + "\" is not a name in the folder");
    // With O_NOFOLLOW, O_PATH opens a link itself, so the fstat in Checked sees a symbolic link
    // and refuses it.
    return Checked(::openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC), flags);
}

} // namespace files
