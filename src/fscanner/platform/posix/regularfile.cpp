#include "platform/posix/regularfile.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace platform::posix {
namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

// The descriptor when it holds the regular file `device`/`inode`; else it is
// closed and -1 returned with errno ENXIO.
int confirm(int fd, dev_t device, ino_t inode, struct stat& status) {
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_dev == device && status.st_ino == inode) {
        return fd;
    }
    ::close(fd);
    errno = ENXIO;
    return -1;
}

int refuse(bool directory) {
    errno = directory ? EISDIR : ENXIO;
    return -1;
}

// Opens again, for reading, the file an O_PATH descriptor holds: through
// /proc, which reaches that very file whatever its name now names. -1 with
// errno ENOENT where /proc is not mounted.
int reopenForReading(int pathFd) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", pathFd);
    return ::open(link, kReadFlags);
}

}  // namespace

int openRegularFile(int directoryFd, const char* name, const FileIdentity* known, struct stat& status,
                    bool followLink) {
    if (known != nullptr) {
        if (known->kind != FileIdentity::Kind::regular) return refuse(known->kind == FileIdentity::Kind::directory);
        const int fd = ::openat(directoryFd, name, kReadFlags | (known->throughLink ? 0 : O_NOFOLLOW));
        if (fd < 0) return -1;
        return confirm(fd, known->device, known->inode, status);
    }

    // A descriptor that only names the file (for a link, its target): opening
    // it runs no driver and wakes no FIFO's writer.
    const int pathFd = ::openat(directoryFd, name, O_PATH | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (pathFd < 0) return -1;
    struct stat looked;
    if (::fstat(pathFd, &looked) != 0) {
        const int error = errno;
        ::close(pathFd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(looked.st_mode)) {
        ::close(pathFd);
        return refuse(S_ISDIR(looked.st_mode));
    }
    int fd = reopenForReading(pathFd);
    if (fd < 0 && errno == ENOENT) {
        fd = ::openat(directoryFd, name, kReadFlags | (followLink ? 0 : O_NOFOLLOW));  // no /proc: by name again
    }
    const int error = errno;
    ::close(pathFd);
    if (fd < 0) {
        errno = error;
        return -1;
    }
    return confirm(fd, looked.st_dev, looked.st_ino, status);
}

}  // namespace platform::posix
