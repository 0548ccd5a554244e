#pragma once
// Opening a file for reading that is sure to be a regular file. Opening a
// FIFO for reading, even at once closed, lets a writer waiting for a reader
// go on (into a write that then dies of SIGPIPE), and opening a device runs
// its driver's open, with whatever that does (a tape rewinds, a watchdog
// arms). So the kind is known before the open, nothing else is opened, and
// the descriptor is checked afterwards to hold the file that was looked at.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

namespace platform::posix {

// What a listing's status told of an entry before anything opened it: its
// kind and, for a regular file, which one (for a link, its target's).
struct FileIdentity {
    enum class Kind : std::uint8_t { regular, directory, other };
    Kind kind = Kind::other;
    bool throughLink = false;  // the entry is a symbolic link to it
    dev_t device = 0;
    ino_t inode = 0;
};

// Opens `name` for reading, relative to `directoryFd` (AT_FDCWD: `name` is a
// native path), when it is a regular file or a link to one. With `known`, the
// listing's status, nothing is looked up first; without it an O_PATH
// descriptor tells the kind (a link's target's, unless `followLink` is false:
// a link then is no regular file), and the file is opened through that
// descriptor. Either way the open descriptor must show the same file (device
// and inode) and a regular one, else it is closed unread. Returns the
// descriptor with `status` filled, or -1 with errno set: EISDIR for a
// directory, ENXIO for anything else that is not a regular file (or is no
// longer the file looked at), or the error of the failed call.
int openRegularFile(int directoryFd, const char* name, const FileIdentity* known, struct stat& status,
                    bool followLink = true);

}  // namespace platform::posix
