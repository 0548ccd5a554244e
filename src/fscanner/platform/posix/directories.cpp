// Directory listings and file status on Linux. A listing costs one statx per
// entry, relative to the open directory, and allocates nothing per entry.
// Nothing here opens a file that is not a directory, so a FIFO or a device in
// a listing never blocks.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

#include "platform/native.h"
#include "platform/posix/drivetable.h"
#include "platform/posix/errors.h"
#include "platform/posix/namepattern.h"

namespace platform {

struct FindState {
    DIR* directory = nullptr;  // null when no further entries are to be read
    int directoryFd = -1;      // owned by `directory` once that is open
    std::uint32_t deviceMajor = 0;
    std::uint32_t deviceMinor = 0;
    int pendingDots = 0;       // 2: "." and ".." still to give, 1: "..", 0: none
    posix::NamePattern pattern;
};

namespace native {
namespace {

constexpr unsigned kEntryMask =
    STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_CTIME | STATX_BTIME;
constexpr unsigned kStatusMask = kEntryMask | STATX_NLINK | STATX_UID | STATX_GID | STATX_INO;
constexpr int kNoFollow = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
constexpr int kFollow = AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;

// Seconds from 1601-01-01 to 1970-01-01, and FILETIME units per second.
constexpr std::int64_t kEpochSeconds = 11644473600;
constexpr std::int64_t kUnitsPerSecond = 10000000;
constexpr std::int64_t kLastSeconds = INT64_MAX / kUnitsPerSecond - kEpochSeconds - 1;

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool isDotName(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

FileTime toFileTime(const statx_timestamp& time) {
    if (time.tv_sec < -kEpochSeconds) return {0, 0};
    const std::int64_t seconds = time.tv_sec > kLastSeconds ? kLastSeconds : time.tv_sec;
    const auto units = static_cast<std::uint64_t>((seconds + kEpochSeconds) * kUnitsPerSecond + time.tv_nsec / 100);
    return {static_cast<std::uint32_t>(units), static_cast<std::uint32_t>(units >> 32)};
}

// Creation from the birth time where the file system keeps one, else the change time.
const statx_timestamp& creationTimeOf(const struct statx& status) {
    return (status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime : status.stx_ctime;
}

bool isMountPoint(const FindState& state, const struct statx& status) {
#ifdef STATX_ATTR_MOUNT_ROOT
    if ((status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
        (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
        return true;
    }
#endif
    return status.stx_dev_major != state.deviceMajor || status.stx_dev_minor != state.deviceMinor;
}

std::uint32_t attributesOf(const FindState& state, const char* name, const struct statx& status, bool dotEntry) {
    std::uint32_t attributes = 0;
    switch (status.stx_mode & S_IFMT) {
        case S_IFDIR:
            attributes = kAttributeDirectory;
            if (!dotEntry && isMountPoint(state, status)) attributes |= kAttributeReparsePoint;
            break;
        case S_IFREG: break;
        case S_IFLNK: {
            // A link to a directory reads as a directory, any other as a file.
            attributes = kAttributeReparsePoint;
            struct statx target {};
            if (::statx(state.directoryFd, name, kFollow, STATX_TYPE, &target) == 0) {
                const unsigned type = target.stx_mode & S_IFMT;
                if (type == S_IFDIR) attributes |= kAttributeDirectory;
                else if (type != S_IFREG) attributes |= kAttributeSystem;
            }
            break;
        }
        default: attributes = kAttributeSystem; break;
    }
    if ((status.stx_mode & S_IWUSR) == 0) attributes |= kAttributeReadOnly;
    if (!dotEntry && name[0] == '.') attributes |= kAttributeHidden;
    return attributes != 0 ? attributes : kAttributeNormal;
}

void fillFromStatus(const FindState& state, const char* name, const struct statx& status, bool dotEntry,
                    FindData* data) {
    data->fileAttributes = attributesOf(state, name, status, dotEntry);
    data->creationTime = toFileTime(creationTimeOf(status));
    data->lastAccessTime = toFileTime(status.stx_atime);
    data->lastWriteTime = toFileTime(status.stx_mtime);
    const std::uint64_t size = (status.stx_mode & S_IFMT) == S_IFREG ? status.stx_size : 0;
    data->fileSizeHigh = static_cast<std::uint32_t>(size >> 32);
    data->fileSizeLow = static_cast<std::uint32_t>(size);
    data->alternateFileName[0] = 0;
}

// An entry whose status cannot be read (a directory without search
// permission): its kind from the listing, no times, no size.
void fillFromKind(const char* name, unsigned char kind, FindData* data) {
    std::uint32_t attributes = 0;
    if (kind == DT_DIR) attributes = kAttributeDirectory;
    else if (kind == DT_LNK) attributes = kAttributeReparsePoint;
    else if (kind != DT_REG && kind != DT_UNKNOWN) attributes = kAttributeSystem;
    if (name[0] == '.') attributes |= kAttributeHidden;
    data->fileAttributes = attributes != 0 ? attributes : kAttributeNormal;
    data->creationTime = data->lastAccessTime = data->lastWriteTime = {0, 0};
    data->fileSizeHigh = data->fileSizeLow = 0;
    data->alternateFileName[0] = 0;
}

// Describes `name` of the listed directory; false when it is gone.
bool describe(const FindState& state, const char* name, unsigned char kind, FindData* data) {
    struct statx status {};
    if (::statx(state.directoryFd, name, kNoFollow, kEntryMask, &status) == 0) {
        fillFromStatus(state, name, status, false, data);
        return true;
    }
    if (errno == ENOENT) return false;
    fillFromKind(name, kind, data);
    return true;
}

bool nextDotEntry(FindState& state, FindData* data) {
    while (state.pendingDots > 0) {
        const bool self = state.pendingDots == 2;
        --state.pendingDots;
        const char16_t* name = self ? u"." : u"..";
        const std::size_t length = self ? 1 : 2;
        if (!state.pattern.matches(name, length)) continue;
        std::memcpy(data->fileName, name, (length + 1) * sizeof(char16_t));
        struct statx status {};
        const int flags = self ? kNoFollow | AT_EMPTY_PATH : kNoFollow;
        if (::statx(state.directoryFd, self ? "" : "..", flags, kEntryMask, &status) == 0) {
            fillFromStatus(state, self ? "." : "..", status, true, data);
        } else {
            fillFromKind("", DT_DIR, data);
        }
        return true;
    }
    return false;
}

// The next entry that matches; false with the last error set at the end (18)
// or when reading the directory fails.
bool nextEntry(FindState& state, FindData* data) {
    if (nextDotEntry(state, data)) return true;
    if (state.directory == nullptr) {
        setLastError(kErrorNoMoreFiles);
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(state.directory);
        if (entry == nullptr) {
            setLastError(errno != 0 ? posix::win32Error(errno) : kErrorNoMoreFiles);
            return false;
        }
        const char* name = entry->d_name;
        if (isDotName(name)) continue;
        const std::size_t units = posix::decodeName(name, std::strlen(name), data->fileName, kMaxPath);
        if (units == posix::kNameTooLong || !state.pattern.matches(data->fileName, units)) continue;
        if (describe(state, name, entry->d_type, data)) return true;
    }
}

void release(FindState* state) {
    if (state->directory != nullptr) {
        ::closedir(state->directory);
    } else if (state->directoryFd >= 0) {
        ::close(state->directoryFd);
    }
    delete state;
}

FindHandle fail(FindState* state, std::uint32_t error) {
    if (state != nullptr) release(state);
    setLastError(error);
    return nullptr;
}

// Starts reading the directory behind `state.directoryFd`; `reopen` when that
// was opened only for lookups.
bool openListing(FindState& state, bool reopen) {
    const int fd = reopen ? ::openat(state.directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK)
                          : state.directoryFd;
    if (fd < 0) return false;
    DIR* directory = ::fdopendir(fd);
    if (directory == nullptr) {
        if (reopen) {
            const int error = errno;
            ::close(fd);
            errno = error;
        }
        return false;
    }
    if (reopen) ::close(state.directoryFd);
    state.directory = directory;
    state.directoryFd = fd;
    return true;
}

}  // namespace

// `pattern`: X:\dir\<last>, where <last> is a name or holds * and ?. A name is
// looked up directly (and, when absent as written, found regardless of case);
// a pattern lists the directory, with "." and ".." first below a drive root.
FindHandle findFirstFile(const char16_t* pattern, FindData* data) {
    if (pattern == nullptr || data == nullptr) return fail(nullptr, kErrorInvalidParameter);
    std::size_t length = 0, separator = 0;
    bool hasSeparator = false;
    for (; pattern[length] != 0; ++length) {
        if (isSeparator(pattern[length])) separator = length, hasSeparator = true;
    }
    if (!hasSeparator) return fail(nullptr, kErrorPathNotFound);
    const char16_t* last = pattern + separator + 1;
    const std::size_t lastLength = length - separator - 1;
    if (lastLength == 0) return fail(nullptr, kErrorFileNotFound);
    if (lastLength >= posix::NamePattern::kCapacity) return fail(nullptr, kErrorFilenameExceedsRange);

    thread_local std::u16string directoryPart;
    thread_local std::string native;
    directoryPart.assign(pattern, separator);
    if (!posix::toNativePath(directoryPart.c_str(), native)) return fail(nullptr, kErrorPathNotFound);
    const posix::Drive* drive = posix::currentDriveTable().find(pattern[0]);
    const bool atRoot = drive == nullptr || native == drive->directory;

    // The last component's native bytes, for a lookup by name; made before
    // the state, so that nothing can fail between its allocation and its
    // release.
    thread_local std::string name;
    name.clear();
    posix::encodeName(last, lastLength, name);
    // No memory for the listing is the standard allocation failure, not a
    // directory that cannot be opened.
    auto* state = new FindState;
    state->pattern.assign(last, lastLength);
    const bool literal = !state->pattern.hasWildcard();
    const bool dots = (lastLength == 1 && last[0] == u'.') || (lastLength == 2 && last[0] == u'.' && last[1] == u'.');
    if (dots && atRoot) return fail(state, kErrorFileNotFound);

    // A listed directory is opened without following a link in its last
    // component: one that became a link after its parent was listed is not
    // entered, as links met in a walk are never followed.
    const int openFlags =
        literal ? O_PATH | O_DIRECTORY | O_CLOEXEC : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    state->directoryFd = ::open(native.c_str(), openFlags);
    if (state->directoryFd < 0) return fail(state, posix::win32Error(errno));
    struct statx self {};
    if (::statx(state->directoryFd, "", AT_EMPTY_PATH | kNoFollow, STATX_TYPE, &self) != 0) {
        return fail(state, posix::win32Error(errno));
    }
    state->deviceMajor = self.stx_dev_major;
    state->deviceMinor = self.stx_dev_minor;

    if (dots) {
        state->pendingDots = 2;
    } else if (literal) {
        struct statx status {};
        if (::statx(state->directoryFd, name.c_str(), kNoFollow, kEntryMask, &status) == 0) {
            std::memcpy(data->fileName, last, lastLength * sizeof(char16_t));
            data->fileName[lastLength] = 0;
            fillFromStatus(*state, name.c_str(), status, false, data);
            return state;
        }
        if (errno != ENOENT) return fail(state, posix::win32Error(errno, kErrorFileNotFound));
        // Not there as written: look for it regardless of case.
        if (!openListing(*state, true)) return fail(state, kErrorFileNotFound);
    } else {
        if (!openListing(*state, false)) return fail(state, posix::win32Error(errno));
        state->pendingDots = atRoot ? 0 : 2;
    }
    if (!nextEntry(*state, data)) {
        const std::uint32_t error = getLastError();
        return fail(state, error == kErrorNoMoreFiles ? kErrorFileNotFound : error);
    }
    return state;
}

bool findNextFile(FindHandle handle, FindData* data) {
    if (handle == nullptr || data == nullptr) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    return nextEntry(*handle, data);
}

bool findClose(FindHandle handle) {
    if (handle == nullptr) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    release(handle);
    return true;
}

// The C runtime's _wstat64 record: type bits in its values, the owner's
// permissions repeated for group and others as it does, the drive index as
// device, and the creation time (birth time where kept) as st_ctime.
bool fileStatus(const char16_t* path, FileStatus* status) {
    if (path == nullptr || status == nullptr) {
        setLastError(kErrorInvalidParameter);
        return false;
    }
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
        default: break;
    }
    std::uint16_t owner = 0;
    if ((result.stx_mode & S_IRUSR) != 0) owner |= kModeRead;
    if ((result.stx_mode & S_IWUSR) != 0) owner |= kModeWrite;
    if ((result.stx_mode & S_IXUSR) != 0) owner |= kModeExecute;
    mode = static_cast<std::uint16_t>(mode | owner | (owner >> 3) | (owner >> 6));

    const char16_t letter = path[0] >= u'a' ? static_cast<char16_t>(path[0] - 0x20) : path[0];
    status->device = static_cast<std::uint32_t>(letter - u'A');
    status->inode = result.stx_ino;
    status->mode = mode;
    status->linkCount = static_cast<std::int16_t>(result.stx_nlink > 0x7FFF ? 0x7FFF : result.stx_nlink);
    status->userId = static_cast<std::int16_t>(result.stx_uid);
    status->groupId = static_cast<std::int16_t>(result.stx_gid);
    status->size = (result.stx_mode & S_IFMT) == S_IFREG ? static_cast<std::int64_t>(result.stx_size) : 0;
    status->accessTime = result.stx_atime.tv_sec;
    status->modifyTime = result.stx_mtime.tv_sec;
    status->changeTime = creationTimeOf(result).tv_sec;
    return true;
}

}  // namespace native
}  // namespace platform
