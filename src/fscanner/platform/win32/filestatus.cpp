// File status on Windows: the C runtime's _wstat64.
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/native.h"

namespace platform::native {

// Fills `status` only when the path can be read; otherwise it returns false with the reason in
// errno.
bool fileStatus(const char16_t* path, FileStatus* status) {
    struct _stat64 result;
    if (_wstat64(reinterpret_cast<const wchar_t*>(path), &result) != 0) return false;
    status->device = static_cast<std::uint32_t>(result.st_dev);
    // The Windows C runtime has no real inode, user or group numbers to give, so these fields
    // cannot identify a file or its owner.
    status->inode = result.st_ino;
    status->mode = result.st_mode;
    status->linkCount = result.st_nlink;
    status->userId = result.st_uid;
    status->groupId = result.st_gid;
    status->size = result.st_size;
    status->accessTime = result.st_atime;
    status->modifyTime = result.st_mtime;
    status->changeTime = result.st_ctime;
    return true;
}

}  // namespace platform::native
