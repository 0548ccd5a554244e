// Directory listings on Linux. A listing reads the directory with getdents64
// into its own buffer and costs one statx per entry, relative to the open
// directory; it allocates nothing per entry. Nothing here opens a file that is
// not a directory, so a FIFO or a device in a listing never blocks.
//
// A listing is opened either by its path (findFirstFile: the directory a walk
// begins in, its anchor) or beneath another listing that is held open
// (findFirstFileBeneath: a subdirectory, or a directory left for later beneath
// the anchor), without following a link in any component and checked to be
// the directory that was listed. Each listing knows the one it was opened
// beneath, so when descriptors run out, listings that were read to their end
// give theirs back and take one again only when they are next asked for an
// entry; what lies beneath them is then opened beneath the anchor.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

#include "platform/native.h"
#include "platform/posix/beneath.h"
#include "platform/posix/drivetable.h"
#include "platform/posix/errors.h"
#include "platform/posix/listing.h"
#include "platform/posix/namecodec.h"
#include "platform/posix/namepattern.h"

namespace platform {

struct FindState {
    static constexpr std::size_t kBufferSize = 32 * 1024;

    // The directory: read by getdents64 when `reading`, else looked up in;
    // -1 while given back (its listing was read to the end).
    int directoryFd = -1;
    bool reading = false;
    bool ended = false;  // getdents64 has nothing more
    bool givenBack = false;
    bool filesNeedStatus = true;  // entries that are not directories get their status
    std::uint32_t deviceMajor = 0;
    std::uint32_t deviceMinor = 0;
    int pendingDots = 0;  // 2: "." and ".." still to give, 1: "..", 0: none
    posix::NamePattern pattern;

    // The status of the directory and of its parent, when known, for "." and "..".
    bool haveSelf = false;
    bool haveParent = false;
    struct statx self {};
    struct statx parent {};

    // Where it lies: the drive table it was mapped with and its native path;
    // the listing it was opened beneath (null for one opened by its path),
    // the anchor (the listing opened by its path that it lies beneath, or
    // itself) and its native path relative to the anchor's ("" for the anchor).
    posix::DriveTableRef table;
    std::string nativePath;
    FindState* base = nullptr;
    FindState* anchor = this;
    std::string relative;

    std::size_t next = 0;  // first unread byte of `buffer`
    std::size_t end = 0;   // bytes in `buffer`
    alignas(8) char buffer[kBufferSize];
};

namespace native {
namespace {

constexpr unsigned kEntryMask =
    STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_CTIME | STATX_BTIME;
constexpr int kNoFollow = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
constexpr int kFollow = AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
constexpr int kListingFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
constexpr int kLookupFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Seconds from 1601-01-01 to 1970-01-01, and FILETIME units per second.
constexpr std::int64_t kEpochSeconds = 11644473600;
constexpr std::int64_t kUnitsPerSecond = 10000000;
constexpr std::int64_t kLastSeconds = INT64_MAX / kUnitsPerSecond - kEpochSeconds - 1;

// The record getdents64 fills.
struct LinuxDirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};
// Room for one more record of the longest name.
constexpr std::size_t kLargestRecord = sizeof(LinuxDirent64) + 256;

// The kinds of the record's d_type.
constexpr unsigned char kKindUnknown = 0, kKindFifo = 1, kKindCharDevice = 2, kKindDirectory = 4, kKindBlockDevice = 6,
                        kKindRegular = 8, kKindLink = 10, kKindSocket = 12;

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool isDotName(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

FileTime toFileTime(std::int64_t seconds, std::uint32_t nanoseconds) {
    if (seconds < -kEpochSeconds) return {0, 0};
    if (seconds > kLastSeconds) seconds = kLastSeconds;
    const auto units = static_cast<std::uint64_t>((seconds + kEpochSeconds) * kUnitsPerSecond + nanoseconds / 100);
    return {static_cast<std::uint32_t>(units), static_cast<std::uint32_t>(units >> 32)};
}

FileTime toFileTime(const statx_timestamp& time) { return toFileTime(time.tv_sec, time.tv_nsec); }

// Creation from the birth time where the file system keeps one, else the change time.
const statx_timestamp& creationTimeOf(const struct statx& status) {
    return (status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime : status.stx_ctime;
}

bool isMountRoot(const struct statx& status) {
#ifdef STATX_ATTR_MOUNT_ROOT
    return (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#else
    (void)status;
    return false;
#endif
}

bool isMountPoint(const FindState& state, const struct statx& status) {
    return isMountRoot(status) || status.stx_dev_major != state.deviceMajor ||
           status.stx_dev_minor != state.deviceMinor;
}

NodeKind nodeKindOfMode(unsigned mode) {
    switch (mode & S_IFMT) {
        case S_IFREG: return NodeKind::regular;
        case S_IFDIR: return NodeKind::directory;
        case S_IFLNK: return NodeKind::link;
        case S_IFIFO: return NodeKind::fifo;
        case S_IFSOCK: return NodeKind::socket;
        case S_IFCHR: return NodeKind::characterDevice;
        case S_IFBLK: return NodeKind::blockDevice;
        default: return NodeKind::unknown;
    }
}

NodeKind nodeKindOfListing(unsigned char kind) {
    switch (kind) {
        case kKindRegular: return NodeKind::regular;
        case kKindDirectory: return NodeKind::directory;
        case kKindLink: return NodeKind::link;
        case kKindFifo: return NodeKind::fifo;
        case kKindSocket: return NodeKind::socket;
        case kKindCharDevice: return NodeKind::characterDevice;
        case kKindBlockDevice: return NodeKind::blockDevice;
        default: return NodeKind::unknown;
    }
}

void setIdentity(FindData* data, const struct statx& status) {
    data->targetKind = nodeKindOfMode(status.stx_mode);
    data->volumeId = makedev(status.stx_dev_major, status.stx_dev_minor);
    data->fileId = status.stx_ino;
}

bool sameFile(const struct statx& status, const FindData& entry) {
    return makedev(status.stx_dev_major, status.stx_dev_minor) == entry.volumeId && status.stx_ino == entry.fileId;
}

// The attribute bits of an entry, and what opening it reaches (for a link,
// its target; a dangling link reaches nothing).
std::uint32_t attributesOf(const FindState& state, const char* name, const struct statx& status, bool dotEntry,
                           FindData* data) {
    std::uint32_t attributes = 0;
    setIdentity(data, status);
    switch (status.stx_mode & S_IFMT) {
        case S_IFDIR:
            attributes = kAttributeDirectory;
            // A mount point, or the directory of a drive inside this one: the walk stops there.
            if (!dotEntry &&
                (isMountPoint(state, status) || (state.table && state.table->isBoundary(state.nativePath, name)))) {
                attributes |= kAttributeReparsePoint;
            }
            break;
        case S_IFREG: break;
        case S_IFLNK: {
            // A link to a directory reads as a directory, any other as a file.
            attributes = kAttributeReparsePoint;
            data->targetKind = NodeKind::unknown;
            data->volumeId = data->fileId = 0;
            struct statx target {};
            if (::statx(state.directoryFd, name, kFollow, STATX_TYPE | STATX_INO, &target) == 0) {
                const unsigned type = target.stx_mode & S_IFMT;
                if (type == S_IFDIR)
                    attributes |= kAttributeDirectory;
                else if (type != S_IFREG)
                    attributes |= kAttributeSystem;
                setIdentity(data, target);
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
    data->fileAttributes = attributesOf(state, name, status, dotEntry, data);
    data->creationTime = toFileTime(creationTimeOf(status));
    data->lastAccessTime = toFileTime(status.stx_atime);
    data->lastWriteTime = toFileTime(status.stx_mtime);
    data->statusChangeTime = toFileTime(status.stx_ctime);
    const std::uint64_t size = (status.stx_mode & S_IFMT) == S_IFREG ? status.stx_size : 0;
    data->fileSizeHigh = static_cast<std::uint32_t>(size >> 32);
    data->fileSizeLow = static_cast<std::uint32_t>(size);
    data->alternateFileName[0] = 0;
    data->unknownParts = 0;
    data->kind = nodeKindOfMode(status.stx_mode);
}

// An entry whose status cannot be read (a directory without search
// permission): its kind from the listing, where it gave one, and nothing
// else; the record says what is unknown.
void fillFromKind(const char* name, unsigned char kind, FindData* data) {
    std::uint32_t attributes = 0;
    if (kind == kKindDirectory)
        attributes = kAttributeDirectory;
    else if (kind == kKindLink)
        attributes = kAttributeReparsePoint;
    else if (kind != kKindRegular && kind != kKindUnknown)
        attributes = kAttributeSystem;
    if (name[0] == '.') attributes |= kAttributeHidden;
    data->fileAttributes = attributes != 0 ? attributes : kAttributeNormal;
    data->creationTime = data->lastAccessTime = data->lastWriteTime = data->statusChangeTime = {0, 0};
    data->fileSizeHigh = data->fileSizeLow = 0;
    data->alternateFileName[0] = 0;
    data->unknownParts = kUnknownStatus | (kind == kKindUnknown ? kUnknownKind : 0);
    data->kind = nodeKindOfListing(kind);
    data->targetKind = kind == kKindLink ? NodeKind::unknown : data->kind;
    data->volumeId = data->fileId = 0;
}

// An entry that needs no status: its kind from the listing, its identity
// from the listing's inode on the directory's device; nothing else known.
void fillFromListing(const FindState& state, const char* name, unsigned char kind, std::uint64_t inode,
                     FindData* data) {
    fillFromKind(name, kind, data);
    data->volumeId = makedev(state.deviceMajor, state.deviceMinor);
    data->fileId = inode;
}

// Whether an entry of this kind can be described from the listing alone.
bool knownFromListing(unsigned char kind) {
    return kind == kKindRegular || kind == kKindFifo || kind == kKindSocket || kind == kKindCharDevice ||
           kind == kKindBlockDevice;
}

// Describes `name` of the listed directory; false when it is gone.
bool describe(FindState& state, const char* name, unsigned char kind, std::uint64_t inode, FindData* data) {
    if (!state.filesNeedStatus && knownFromListing(kind)) {
        fillFromListing(state, name, kind, inode, data);
        return true;
    }
    struct statx status;  // filled by a successful statx, read only then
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
        const bool known = self ? state.haveSelf : state.haveParent;
        struct statx status {};
        if (known) {
            fillFromStatus(state, self ? "." : "..", self ? state.self : state.parent, true, data);
        } else if (::statx(state.directoryFd, self ? "" : "..", self ? kNoFollow | AT_EMPTY_PATH : kNoFollow,
                           kEntryMask, &status) == 0) {
            fillFromStatus(state, self ? "." : "..", status, true, data);
        } else {
            fillFromKind("", kKindDirectory, data);
        }
        return true;
    }
    return false;
}

// Reads the next piece of the directory; false at its end or on an error
// (last error set).
bool refill(FindState& state) {
    if (state.ended) {
        setLastError(kErrorNoMoreFiles);
        return false;
    }
    const long got = ::syscall(SYS_getdents64, state.directoryFd, state.buffer, FindState::kBufferSize);
    if (got <= 0) {
        // A directory removed while listed reads as ENOENT: its end, as
        // readdir gives it.
        if (got < 0 && errno != ENOENT) {
            setLastError(posix::win32Error(errno));
            return false;
        }
        state.ended = true;
        setLastError(kErrorNoMoreFiles);
        return false;
    }
    state.next = 0;
    state.end = static_cast<std::size_t>(got);
    return true;
}

// Reads the rest of the directory behind what the buffer still holds, when
// it fits: true when the listing has then been read to its end.
bool readToEnd(FindState& state) {
    if (!state.reading || state.directoryFd < 0) return false;
    if (state.ended) return true;
    std::memmove(state.buffer, state.buffer + state.next, state.end - state.next);
    state.end -= state.next;
    state.next = 0;
    while (FindState::kBufferSize - state.end >= kLargestRecord) {
        const long got =
            ::syscall(SYS_getdents64, state.directoryFd, state.buffer + state.end, FindState::kBufferSize - state.end);
        if (got == 0 || (got < 0 && errno == ENOENT)) {
            state.ended = true;
            return true;
        }
        if (got < 0) return false;  // the error comes back at the next refill
        state.end += static_cast<std::size_t>(got);
    }
    return false;
}

// Gives back the descriptors of the listings from `from` up to (not
// including) its anchor that were read to their end; true when one was.
bool giveBackEnded(FindState* from) {
    bool any = false;
    for (FindState* state = from; state != nullptr && state != state->anchor; state = state->base) {
        if (state->directoryFd < 0 || !readToEnd(*state)) continue;
        ::close(state->directoryFd);
        state->directoryFd = -1;
        state->givenBack = true;
        any = true;
    }
    return any;
}

// The native form of the drive-form relative path `units` (components
// separated by backslashes), appended to `out`; false for an empty path, an
// empty component, "." or "..".
bool appendRelative(const char16_t* units, std::string& out) {
    if (units[0] == 0) return false;
    for (;;) {
        std::size_t length = 0;
        while (units[length] != 0 && !isSeparator(units[length])) ++length;
        const bool dots = length <= 2 && units[0] == u'.' && (length == 1 || units[1] == u'.');
        if (length == 0 || dots) return false;
        posix::encodeName(units, length, out);
        if (units[length] == 0) return true;
        out += '/';
        units += length + 1;
    }
}

// Runs `open` once beneath `base`, through its anchor where it gave its
// descriptor back.
int openOnce(FindState& base, const std::string& relative, posix::OpenAt open, void* context) {
    if (base.directoryFd >= 0) return open(base.directoryFd, relative, context);
    thread_local std::string throughAnchor;
    throughAnchor.assign(base.relative);
    throughAnchor += '/';
    throughAnchor += relative;
    return open(base.anchor->directoryFd, throughAnchor, context);
}

int openWithDescriptors(FindState& base, const std::string& relative, posix::OpenAt open, void* context) {
    const int fd = openOnce(base, relative, open, context);
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
    const int error = errno;
    if (!giveBackEnded(&base)) {
        errno = error;
        return -1;
    }
    return openOnce(base, relative, open, context);
}

// Takes a descriptor again for a listing that gave its own back, beneath its
// anchor: 0 when it did and the directory is still the one listed, 18 (no
// more files) when it is gone or replaced, and the rest of its entries with
// it, or the error of a failed open (4 when descriptors are still short).
std::uint32_t takeBack(FindState& state) {
    const int anchorFd = state.anchor->directoryFd;
    int fd = posix::openBeneath(anchorFd, state.relative.c_str(), kLookupFlags);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE) && giveBackEnded(state.base)) {
        fd = posix::openBeneath(anchorFd, state.relative.c_str(), kLookupFlags);
    }
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) return posix::win32Error(errno);
        return kErrorNoMoreFiles;
    }
    struct statx status {};
    if (::statx(fd, "", AT_EMPTY_PATH | kNoFollow, STATX_TYPE | STATX_INO, &status) != 0 ||
        status.stx_ino != state.self.stx_ino || status.stx_dev_major != state.self.stx_dev_major ||
        status.stx_dev_minor != state.self.stx_dev_minor) {
        ::close(fd);
        return kErrorNoMoreFiles;
    }
    state.directoryFd = fd;
    state.givenBack = false;
    return 0;
}

// The next entry that matches; false with the last error set at the end (18)
// or when reading the directory fails.
bool nextEntry(FindState& state, FindData* data) {
    if (nextDotEntry(state, data)) return true;
    if (!state.reading) {
        setLastError(kErrorNoMoreFiles);
        return false;
    }
    if (state.givenBack) {
        const std::uint32_t error = takeBack(state);
        if (error == kErrorNoMoreFiles) {
            // Removed or replaced while the walk was below it: what it still
            // held is gone, as entries removed while listed are.
            state.next = state.end = 0;
        }
        if (error != 0) {
            setLastError(error);
            return false;
        }
    }
    for (;;) {
        if (state.next >= state.end && !refill(state)) return false;
        const auto* entry = reinterpret_cast<const LinuxDirent64*>(state.buffer + state.next);
        state.next += entry->d_reclen;
        const char* name = entry->d_name;
        if (isDotName(name)) continue;
        const std::size_t units = posix::decodeName(name, std::strlen(name), data->fileName, kMaxPath);
        if (units == posix::kNameTooLong || !state.pattern.matches(data->fileName, units)) continue;
        if (describe(state, name, entry->d_type, entry->d_ino, data)) return true;
    }
}

void release(FindState* state) {
    if (state->directoryFd >= 0) ::close(state->directoryFd);
    delete state;
}

FindHandle fail(FindState* state, std::uint32_t error) {
    if (state != nullptr) release(state);
    setLastError(error);
    return nullptr;
}

// Turns a lookup-only directory (O_PATH) into one that is read.
bool reopenForReading(FindState& state) {
    const int fd = ::openat(state.directoryFd, ".", kListingFlags);
    if (fd < 0) return false;
    ::close(state.directoryFd);
    state.directoryFd = fd;
    state.reading = true;
    return true;
}

void setDevice(FindState& state, const struct statx& self) {
    state.deviceMajor = self.stx_dev_major;
    state.deviceMinor = self.stx_dev_minor;
}

// The first entry of a listing that reads its directory, or the state
// released with the error (an empty directory reads as no file found).
FindHandle firstEntry(FindState* state, FindData* data) {
    if (!nextEntry(*state, data)) {
        const std::uint32_t error = getLastError();
        return fail(state, error == kErrorNoMoreFiles ? kErrorFileNotFound : error);
    }
    return state;
}

// The rest of findFirstFile for a taken state: opens the directory by its
// native path and gives the first entry, or releases the state with the error.
FindHandle startListing(FindState* state, const char16_t* pattern, std::size_t separator, std::size_t lastLength,
                        FindData* data) {
    const char16_t* last = pattern + separator + 1;
    thread_local std::u16string drivePath;
    drivePath.assign(pattern, separator);
    state->pattern.assign(last, lastLength);
    const bool literal = !state->pattern.hasWildcard();
    const bool dots = (lastLength == 1 && last[0] == u'.') || (lastLength == 2 && last[0] == u'.' && last[1] == u'.');

    thread_local std::string name;
    name.clear();
    if (literal) posix::encodeName(last, lastLength, name);

    state->table = posix::currentDriveTable();
    if (!posix::toNativePath(*state->table, drivePath.c_str(), state->nativePath)) {
        return fail(state, kErrorPathNotFound);
    }
    const posix::Drive* drive = state->table->find(pattern[0]);
    const bool atRoot = drive == nullptr || state->nativePath == drive->directory;
    if (dots && atRoot) return fail(state, kErrorFileNotFound);

    // A listed directory is opened without following a link in its last
    // component: one that became a link after its parent was listed is not
    // entered, as links met in a walk are never followed.
    state->directoryFd = ::open(state->nativePath.c_str(), literal ? kLookupFlags : kListingFlags | O_NOFOLLOW);
    if (state->directoryFd < 0) return fail(state, posix::win32Error(errno));
    state->reading = !literal;
    if (::statx(state->directoryFd, "", AT_EMPTY_PATH | kNoFollow, kEntryMask, &state->self) != 0) {
        return fail(state, posix::win32Error(errno));
    }
    state->haveSelf = true;
    setDevice(*state, state->self);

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
        if (!reopenForReading(*state)) return fail(state, kErrorFileNotFound);
    } else {
        state->pendingDots = atRoot ? 0 : 2;
    }
    return firstEntry(state, data);
}

int openListingAt(int directoryFd, const std::string& relative, void*) {
    return posix::openBeneath(directoryFd, relative.c_str(), kListingFlags);
}

// The rest of findFirstFileBeneath for a taken state.
FindHandle startListingBeneath(FindState* state, const ListedEntry& place, FindData* data) {
    FindState& base = *place.base;
    thread_local std::string relative;
    relative.clear();
    if (!appendRelative(place.path + place.baseLength, relative)) return fail(state, kErrorInvalidParameter);
    state->base = &base;
    state->anchor = base.anchor;
    state->table = base.table;
    state->relative = base.relative;
    if (!state->relative.empty()) state->relative += '/';
    state->relative += relative;
    if (base.nativePath != "/") state->nativePath = base.nativePath;
    state->nativePath += '/';
    state->nativePath += relative;

    state->directoryFd = openWithDescriptors(base, relative, &openListingAt, nullptr);
    if (state->directoryFd < 0) return fail(state, posix::win32Error(errno));
    if (::statx(state->directoryFd, "", AT_EMPTY_PATH | kNoFollow, kEntryMask, &state->self) != 0) {
        return fail(state, posix::win32Error(errno));
    }
    // Another directory renamed into its place since it was listed is not it.
    if (place.entry->fileId != 0 && !sameFile(state->self, *place.entry)) return fail(state, kErrorPathNotFound);
    state->haveSelf = true;
    setDevice(*state, state->self);
    if (relative.find('/') == std::string::npos && base.haveSelf) {
        state->parent = base.self;
        state->haveParent = true;
    }
    state->reading = true;
    state->pendingDots = 2;
    state->pattern.assign(u"*", 1);
    return firstEntry(state, data);
}

// What the listings a thread opens next give of entries that are not
// directories (setNewListingsFileStatus).
thread_local bool newListingsNeedFileStatus = true;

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
    const std::size_t lastLength = length - separator - 1;
    if (lastLength == 0) return fail(nullptr, kErrorFileNotFound);
    if (lastLength >= posix::NamePattern::kCapacity) return fail(nullptr, kErrorFilenameExceedsRange);

    // No memory for the listing is the standard allocation failure, not a
    // directory that cannot be opened; a state is given back whatever leaves.
    auto* state = new FindState;
    state->filesNeedStatus = newListingsNeedFileStatus;
    try {
        return startListing(state, pattern, separator, lastLength, data);
    } catch (...) {
        release(state);
        throw;
    }
}

FindHandle findFirstFileBeneath(const ListedEntry& directory, FindData* data) {
    if (directory.base == nullptr || directory.path == nullptr || directory.entry == nullptr || data == nullptr ||
        directory.baseLength == 0 || !isSeparator(directory.path[directory.baseLength - 1])) {
        return fail(nullptr, kErrorInvalidParameter);
    }
    auto* state = new FindState;
    state->filesNeedStatus = newListingsNeedFileStatus;
    try {
        return startListingBeneath(state, directory, data);
    } catch (...) {
        release(state);
        throw;
    }
}

bool findNextFile(FindHandle handle, FindData* data) {
    if (handle == nullptr || data == nullptr) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    return nextEntry(*handle, data);
}

bool setNewListingsFileStatus(bool needed) {
    const bool previous = newListingsNeedFileStatus;
    newListingsNeedFileStatus = needed;
    return previous;
}

bool findClose(FindHandle handle) {
    if (handle == nullptr) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    release(handle);
    return true;
}

}  // namespace native

int posix::openListed(const ListedEntry& place, OpenAt open, void* context) {
    if (place.base == nullptr || place.path == nullptr || place.baseLength == 0 ||
        !native::isSeparator(place.path[place.baseLength - 1])) {
        errno = EINVAL;
        return -1;
    }
    thread_local std::string relative;
    relative.clear();
    if (!native::appendRelative(place.path + place.baseLength, relative)) {
        errno = EINVAL;
        return -1;
    }
    return native::openWithDescriptors(*place.base, relative, open, context);
}

bool posix::listedLocation(const ListedEntry& place, int& directoryFd, std::string& relative) {
    if (place.base == nullptr || place.path == nullptr || place.baseLength == 0 ||
        !native::isSeparator(place.path[place.baseLength - 1])) {
        return false;
    }
    const FindState& base = *place.base;
    relative.clear();
    if (base.directoryFd >= 0) {
        directoryFd = base.directoryFd;
    } else {
        directoryFd = base.anchor->directoryFd;
        relative = base.relative;
        relative += '/';
    }
    return native::appendRelative(place.path + place.baseLength, relative);
}

FileTime posix::fileTimeOf(const struct timespec& time) {
    return native::toFileTime(time.tv_sec, static_cast<std::uint32_t>(time.tv_nsec));
}

}  // namespace platform
