/*
 * Opens a relative path under a directory descriptor while refusing links. A single name goes
 * straight to openat; a longer path is tried with one openat2 call and otherwise walked, each
 * directory opened from the one before and its device compared with the starting one. An atomic
 * flag shared by all threads remembers that openat2 was refused, so later calls start with the
 * walk. The parent lookup takes the same route with flags that yield a directory for lookups only.
 */
#include "platform/posix/beneath.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace platform::posix {
namespace {

constexpr std::uint64_t kResolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV;
// O_DIRECTORY is what refuses a link here: O_PATH with O_NOFOLLOW alone would succeed and return a
// descriptor of the link itself.
constexpr int kStepFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Whether openat2 is there to be used; false once the kernel (or a seccomp
// filter) said it is not.
std::atomic<bool> gOpenat2{true};
// Kept apart from gOpenat2, so clearing it does not re-enable a call the kernel refused.
std::atomic<bool> gForceSteps{false};

bool onDevice(int fd, dev_t device) {
    struct stat status;
    return ::fstat(fd, &status) == 0 && status.st_dev == device;
}

// The components one by one, each opened without following a link, each on
// the device of the directory the walk began in.
int openByComponents(int directoryFd, const char* relative, int flags) {
    struct stat start;
    if (::fstat(directoryFd, &start) != 0) return -1;
    int fd = directoryFd;
    const char* component = relative;
    char name[256];
    for (;;) {
        const char* slash = std::strchr(component, '/');
        if (slash == nullptr) break;
        const std::size_t length = static_cast<std::size_t>(slash - component);
        // In "a//b" the second component has length 0 and gives EINVAL; 255 bytes still fit with
        // the terminator, 256 give ENAMETOOLONG.
        if (length == 0 || length >= sizeof name) {
            if (fd != directoryFd) ::close(fd);
            errno = length == 0 ? EINVAL : ENAMETOOLONG;
            return -1;
        }
        std::memcpy(name, component, length);
        name[length] = 0;
        const int next = ::openat(fd, name, kStepFlags);
        // Saved before close, which may overwrite errno.
        const int error = errno;
        // Only descriptors the walk opened are closed; directoryFd stays the caller's.
        if (fd != directoryFd) ::close(fd);
        if (next < 0) {
            errno = error;
            return -1;
        }
        if (!onDevice(next, start.st_dev)) {
            ::close(next);
            errno = EXDEV;
            return -1;
        }
        fd = next;
        component = slash + 1;
    }
    const int opened = ::openat(fd, component, flags | O_NOFOLLOW);
    const int error = errno;
    if (fd != directoryFd) ::close(fd);
    if (opened >= 0 && !onDevice(opened, start.st_dev)) {
        ::close(opened);
        errno = EXDEV;
        return -1;
    }
    errno = error;
    return opened;
}

}  // namespace

void forceComponentWalk(bool force) { gForceSteps.store(force); }

int openBeneath(int directoryFd, const char* relative, int flags) {
    if (std::strchr(relative, '/') == nullptr) return ::openat(directoryFd, relative, flags | O_NOFOLLOW);
    if (gOpenat2.load(std::memory_order_relaxed) && !gForceSteps.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW);
        how.resolve = kResolve;
        for (;;) {
            const long fd = ::syscall(SYS_openat2, directoryFd, relative, &how, sizeof how);
            if (fd >= 0) return static_cast<int>(fd);
            if (errno == EINTR) continue;
            // EAGAIN: the kernel gave up on a resolution that raced with a
            // rename; the steps below make one of their own.
            if (errno != ENOSYS && errno != EPERM && errno != E2BIG && errno != EAGAIN) return -1;
            // EAGAIN concerns this one path, so only the other errors turn openat2 off for later
            // calls.
            if (errno != EAGAIN) gOpenat2.store(false, std::memory_order_relaxed);
            break;
        }
    }
    return openByComponents(directoryFd, relative, flags);
}

int openParentBeneath(int directoryFd, const std::string& relative, std::size_t& leaf) {
    const std::size_t slash = relative.rfind('/');
    if (slash == std::string::npos) {
        leaf = 0;
        return directoryFd;
    }
    // For "a/b/c.txt" the slash is at 3, so leaf is 4 and parent becomes "a/b".
    leaf = slash + 1;
    // Kept per thread so that its capacity is reused between calls.
    thread_local std::string parent;
    parent.assign(relative, 0, slash);
    return openBeneath(directoryFd, parent.c_str(), kStepFlags);
}

}  // namespace platform::posix
