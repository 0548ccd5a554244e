// Directory listings and file status on Windows: pass-through to the API.
#include <windows.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstring>

#include "platform/native.h"

namespace platform::native {
namespace {

// FILETIME counts 100-nanosecond units in two 32-bit halves; both are carried over as they are,
// low half first.
FileTime fromFileTime(const FILETIME& time) { return {time.dwLowDateTime, time.dwHighDateTime}; }

// Turns one search record into the platform's form. findFirstFile and findNextFile both end here,
// so an entry has the same fields whichever call found it.
void copyFindData(const WIN32_FIND_DATAW& from, FindData* to) {
    to->fileAttributes = from.dwFileAttributes;
    to->creationTime = fromFileTime(from.ftCreationTime);
    to->lastAccessTime = fromFileTime(from.ftLastAccessTime);
    to->lastWriteTime = fromFileTime(from.ftLastWriteTime);
    to->fileSizeHigh = from.nFileSizeHigh;
    to->fileSizeLow = from.nFileSizeLow;
    // The copies below take their length from the destination, so a source array of another size
    // would be overread or cut short.
    static_assert(sizeof(to->fileName) == sizeof(from.cFileName), "long names of the same size");
    static_assert(sizeof(to->alternateFileName) == sizeof(from.cAlternateFileName), "short names of the same size");
    std::memcpy(to->fileName, from.cFileName, sizeof(to->fileName));
    std::memcpy(to->alternateFileName, from.cAlternateFileName, sizeof(to->alternateFileName));
    to->unknownParts = 0;
    // The directory bit is tested before the reparse bit, so a junction, which carries both (0x10
    // and 0x400), becomes a directory and not a link.
    if ((from.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        to->kind = NodeKind::directory;
    } else if ((from.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        to->kind = NodeKind::link;
    } else {
        to->kind = NodeKind::regular;
    }
    // The attributes describe the reparse point itself, so what a link leads to stays unknown;
    // other kinds are their own target.
    to->targetKind = to->kind == NodeKind::link ? NodeKind::unknown : to->kind;
    // A Win32 search record holds no volume or file ID, so both are zero.
    to->volumeId = to->fileId = 0;
}

}  // namespace

FindHandle findFirstFile(const char16_t* pattern, FindData* data) {
    WIN32_FIND_DATAW found;
    const HANDLE handle = FindFirstFileW(reinterpret_cast<const wchar_t*>(pattern), &found);
    // Win32 reports failure as INVALID_HANDLE_VALUE, not null; callers test for null. `data` is
    // then left unwritten and the last error stands.
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    copyFindData(found, data);
    return reinterpret_cast<FindHandle>(handle);
}

FindHandle findFirstFileBeneath(const ListedEntry& directory, FindData* data) {
    if (directory.base == nullptr || directory.path == nullptr || directory.entry == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::size_t length = 0;
    while (directory.path[length] != 0) ++length;
    // Room for the separator, the star and the terminator: a path may have at most kMaxPath - 3
    // characters.
    if (length + 3 > kMaxPath) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    char16_t pattern[kMaxPath];
    std::memcpy(pattern, directory.path, length * sizeof(char16_t));
    pattern[length] = u'\\';
    pattern[length + 1] = u'*';
    pattern[length + 2] = 0;
    return native::findFirstFile(pattern, data);
}

bool findNextFile(FindHandle handle, FindData* data) {
    WIN32_FIND_DATAW found;
    // False means the end as well as an error; the last error is ERROR_NO_MORE_FILES at the end.
    if (!FindNextFileW(reinterpret_cast<HANDLE>(handle), &found)) return false;
    copyFindData(found, data);
    return true;
}

// Windows lists the status of every entry at no cost of its own.
void setListingFileStatus(FindHandle, bool) {}

bool findClose(FindHandle handle) { return FindClose(reinterpret_cast<HANDLE>(handle)) != FALSE; }

// On failure `status` is left untouched and the reason is in errno, not in the last error.
bool fileStatus(const char16_t* path, FileStatus* status) {
    struct _stat64 result;
    if (_wstat64(reinterpret_cast<const wchar_t*>(path), &result) != 0) return false;
    status->device = static_cast<std::uint32_t>(result.st_dev);
    status->inode = result.st_ino;
    status->mode = result.st_mode;
    status->linkCount = result.st_nlink;
    status->userId = result.st_uid;
    status->groupId = result.st_gid;
    status->size = result.st_size;
    status->accessTime = result.st_atime;
    status->modifyTime = result.st_mtime;
    // On Windows st_ctime is the creation time, not the time of the last status change as on POSIX
    // systems.
    status->changeTime = result.st_ctime;
    return true;
}

}  // namespace platform::native
