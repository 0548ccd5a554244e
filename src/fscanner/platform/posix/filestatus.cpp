// The C runtime's _wstat64 record on Linux, for the lazy file information.
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/native.h"
#include "platform/posix/drivetable.h"
#include "platform/posix/errors.h"

namespace platform::native {
namespace {

// Birth time is asked for here, but a file system may not supply it; stx_mask in the result tells.
constexpr unsigned kStatusMask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_ATIME | STATX_MTIME |
                                 STATX_CTIME | STATX_BTIME | STATX_NLINK | STATX_UID | STATX_GID;
// Without AT_SYMLINK_NOFOLLOW a link reports its target. The other flags keep the query from
// triggering an automount and let a network file system answer from cached attributes.
constexpr int kFollow = AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;

}  // namespace

// Type bits in its values, the owner's permissions repeated for group and
// others as it does, the drive index as device, and the creation time (birth
// time where kept) as st_ctime.
bool fileStatus(const char16_t* path, FileStatus* status) {
    if (path == nullptr || status == nullptr) {
        setLastError(kErrorInvalidParameter);
        return false;
    }
    // Kept per thread so that its storage can be reused from one call to the next.
    thread_local std::string native;
    if (!posix::toNativePath(path, native)) {
        setLastError(kErrorPathNotFound);
        return false;
    }
    struct statx result {};
    if (::statx(AT_FDCWD, native.c_str(), kFollow, kStatusMask, &result) != 0) {
        setLastError(posix::win32Error(errno, kErrorFileNotFound));
        return false;
    }
    std::uint16_t mode = 0;
    switch (result.stx_mode & S_IFMT) {
        case S_IFDIR: mode = kModeDirectory; break;
        case S_IFREG: mode = kModeRegular; break;
        case S_IFCHR: mode = kModeCharDevice; break;
        // Other kinds, such as a FIFO, a socket or a block device, carry no type bits.
        default: break;
    }
    std::uint16_t owner = 0;
    if ((result.stx_mode & S_IRUSR) != 0) owner |= kModeRead;
    if ((result.stx_mode & S_IWUSR) != 0) owner |= kModeWrite;
    if ((result.stx_mode & S_IXUSR) != 0) owner |= kModeExecute;
    // The shifts move the owner's bits to the group and other places, so 0600 becomes 0666; the
    // file's own group and other bits play no part.
    mode = static_cast<std::uint16_t>(mode | owner | (owner >> 3) | (owner >> 6));

    const bool born = (result.stx_mask & STATX_BTIME) != 0;
    // The mapping accepts either case, so the letter is folded before the subtraction: 'c' becomes
    // 'C' and gives 2, where unfolded it would give 34.
    const char16_t letter = path[0] >= u'a' ? static_cast<char16_t>(path[0] - 0x20) : path[0];
    status->device = static_cast<std::uint32_t>(letter - u'A');
    status->inode = result.stx_ino;
    status->mode = mode;
    // Capped because the field is a signed 16-bit number: 40000 links read as 32767 rather than as
    // a negative count.
    status->linkCount = static_cast<std::int16_t>(result.stx_nlink > 0x7FFF ? 0x7FFF : result.stx_nlink);
    status->userId = static_cast<std::int16_t>(result.stx_uid);
    status->groupId = static_cast<std::int16_t>(result.stx_gid);
    // Directories and devices report size 0, whatever the file system says.
    status->size = (result.stx_mode & S_IFMT) == S_IFREG ? static_cast<std::int64_t>(result.stx_size) : 0;
    status->accessTime = result.stx_atime.tv_sec;
    status->modifyTime = result.stx_mtime.tv_sec;
    status->changeTime = born ? result.stx_btime.tv_sec : result.stx_ctime.tv_sec;
    return true;
}

}  // namespace platform::native
