// Directory listings and file status on Linux. A listing reads the directory
// with getdents64 into its own buffer and costs one statx per entry, relative
// to the open directory; it allocates nothing per entry. Nothing here opens a
// file that is not a directory, so a FIFO or a device in a listing never blocks.
//
// A walk lists a directory, meets a subdirectory in it and lists that next.
// Each thread therefore keeps its open listings, newest first: a listing of
// the entry the newest one gave out last opens it relative to that listing
// and takes "." from the status the listing already read and ".." from the
// listing's own, and a file named directly in the newest listing's directory
// opens relative to it (openInNewestListing). Any other listing or file goes
// through its full native path.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "platform/native.h"
#include "platform/posix/drivetable.h"
#include "platform/posix/errors.h"
#include "platform/posix/listings.h"
#include "platform/posix/namecodec.h"
#include "platform/posix/namepattern.h"
#include "platform/posix/regularfile.h"

namespace platform {

namespace posix {
namespace {

// The open listings of one thread. A listing may be closed on another thread
// than the one that opened it, so the list has a lock, and lives as long as
// the last listing of its thread.
struct ListingRegistry {
    std::mutex mutex;
    FindState* newest = nullptr;
};

}  // namespace
}  // namespace posix

struct FindState {
    static constexpr std::size_t kBufferSize = 32 * 1024;

    int directoryFd = -1;      // the directory: read by getdents64 when `reading`, else looked up in
    bool reading = false;
    bool ended = false;        // getdents64 has nothing more
    std::uint32_t deviceMajor = 0;
    std::uint32_t deviceMinor = 0;
    int pendingDots = 0;       // 2: "." and ".." still to give, 1: "..", 0: none
    posix::NamePattern pattern;

    // The status of the directory and of its parent, when known, for "." and "..".
    bool haveSelf = false;
    bool haveParent = false;
    struct statx self {};
    struct statx parent {};

    // The entry given out last, when it was a directory (else lastName is
    // null): its native name (in `buffer`), its drive-form name and status.
    const char* lastName = nullptr;
    std::u16string lastDecoded;
    struct statx lastStatus {};

    // The latest entries given out whose status was read, so that a file
    // opened after later entries were given out (a walk that reads several
    // files of a directory at once) is still known by that status: each one's
    // native name (in `buffer`, while it holds the piece the name came in)
    // and what a read of it must find. The entries are made as they are
    // given out (a listing of a few files sets up none of the others); the
    // newest is recent(given - 1).
    struct RecentEntry {
        const char* name = nullptr;
        std::uint64_t piece = 0;  // which fill of `buffer` holds the name
        posix::FileIdentity identity;
    };
    RecentEntry& newRecent() {
        return *new (recentBytes + (given++ % kListedFilesKnown) * sizeof(RecentEntry)) RecentEntry;
    }
    const RecentEntry& recent(std::uint64_t index) const {
        return std::launder(reinterpret_cast<const RecentEntry*>(recentBytes))[index % kListedFilesKnown];
    }
    alignas(RecentEntry) unsigned char recentBytes[kListedFilesKnown * sizeof(RecentEntry)];
    std::uint64_t given = 0;
    std::uint64_t piece = 0;  // fills of `buffer` so far

    // Where the directory lies: the drive table it was mapped with, its drive
    // form (the pattern before its last separator) and its native path.
    posix::DriveTableRef table;
    std::u16string drivePath;
    std::string nativePath;

    // Place in the opening thread's list of reading listings.
    std::shared_ptr<posix::ListingRegistry> registry;
    FindState* older = nullptr;
    FindState* newer = nullptr;

    std::size_t next = 0;  // first unread byte of `buffer`
    std::size_t end = 0;   // bytes in `buffer`
    alignas(8) char buffer[kBufferSize];
};

namespace native {
namespace {

constexpr unsigned kEntryMask =
    STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_CTIME | STATX_BTIME;
constexpr unsigned kStatusMask = kEntryMask | STATX_NLINK | STATX_UID | STATX_GID | STATX_INO;
constexpr int kNoFollow = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
constexpr int kFollow = AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
constexpr int kListingFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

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

// The kinds of the record's d_type.
constexpr unsigned char kKindUnknown = 0, kKindFifo = 1, kKindCharDevice = 2, kKindDirectory = 4,
                        kKindBlockDevice = 6, kKindRegular = 8, kKindLink = 10, kKindSocket = 12;

thread_local std::shared_ptr<posix::ListingRegistry> tRegistry;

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

posix::FileIdentity::Kind kindOf(unsigned mode) {
    switch (mode & S_IFMT) {
        case S_IFREG: return posix::FileIdentity::Kind::regular;
        case S_IFDIR: return posix::FileIdentity::Kind::directory;
        default: return posix::FileIdentity::Kind::other;
    }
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

posix::FileIdentity identityOf(const struct statx& status, bool throughLink) {
    posix::FileIdentity identity;
    identity.kind = kindOf(status.stx_mode);
    identity.throughLink = throughLink;
    identity.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    identity.inode = status.stx_ino;
    return identity;
}

// The attribute bits of an entry and what a read of it must find (for a
// link, its target; a dangling link is no regular file).
std::uint32_t attributesOf(const FindState& state, const char* name, const struct statx& status, bool dotEntry,
                           posix::FileIdentity& identity) {
    std::uint32_t attributes = 0;
    identity = identityOf(status, false);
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
            identity.kind = posix::FileIdentity::Kind::other;
            struct statx target {};
            if (::statx(state.directoryFd, name, kFollow, STATX_TYPE | STATX_INO, &target) == 0) {
                const unsigned type = target.stx_mode & S_IFMT;
                if (type == S_IFDIR) attributes |= kAttributeDirectory;
                else if (type != S_IFREG) attributes |= kAttributeSystem;
                identity = identityOf(target, true);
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
                    FindData* data, posix::FileIdentity& identity) {
    data->fileAttributes = attributesOf(state, name, status, dotEntry, identity);
    data->creationTime = toFileTime(creationTimeOf(status));
    data->lastAccessTime = toFileTime(status.stx_atime);
    data->lastWriteTime = toFileTime(status.stx_mtime);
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
    if (kind == kKindDirectory) attributes = kAttributeDirectory;
    else if (kind == kKindLink) attributes = kAttributeReparsePoint;
    else if (kind != kKindRegular && kind != kKindUnknown) attributes = kAttributeSystem;
    if (name[0] == '.') attributes |= kAttributeHidden;
    data->fileAttributes = attributes != 0 ? attributes : kAttributeNormal;
    data->creationTime = data->lastAccessTime = data->lastWriteTime = {0, 0};
    data->fileSizeHigh = data->fileSizeLow = 0;
    data->alternateFileName[0] = 0;
    data->unknownParts = kUnknownStatus | (kind == kKindUnknown ? kUnknownKind : 0);
    data->kind = nodeKindOfListing(kind);
}

// Describes `name` of the listed directory; false when it is gone. A
// directory's name and status are kept for a listing of it opened next.
bool describe(FindState& state, const char* name, unsigned char kind, FindData* data, std::size_t units) {
    struct statx status;  // filled by a successful statx, read only then
    if (::statx(state.directoryFd, name, kNoFollow, kEntryMask, &status) == 0) {
        FindState::RecentEntry& recent = state.newRecent();
        fillFromStatus(state, name, status, false, data, recent.identity);
        recent.name = name;
        recent.piece = state.piece;
        if ((status.stx_mode & S_IFMT) == S_IFDIR && (data->fileAttributes & kAttributeReparsePoint) == 0) {
            state.lastName = name;
            state.lastDecoded.assign(data->fileName, units);
            state.lastStatus = status;
        }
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
        posix::FileIdentity unused;
        if (known) {
            fillFromStatus(state, self ? "." : "..", self ? state.self : state.parent, true, data, unused);
        } else if (::statx(state.directoryFd, self ? "" : "..", self ? kNoFollow | AT_EMPTY_PATH : kNoFollow,
                           kEntryMask, &status) == 0) {
            fillFromStatus(state, self ? "." : "..", status, true, data, unused);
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
    ++state.piece;
    return true;
}

// The next entry that matches; false with the last error set at the end (18)
// or when reading the directory fails.
bool nextEntry(FindState& state, FindData* data) {
    state.lastName = nullptr;
    if (nextDotEntry(state, data)) return true;
    if (!state.reading) {
        setLastError(kErrorNoMoreFiles);
        return false;
    }
    for (;;) {
        if (state.next >= state.end && !refill(state)) return false;
        const auto* entry = reinterpret_cast<const LinuxDirent64*>(state.buffer + state.next);
        state.next += entry->d_reclen;
        const char* name = entry->d_name;
        if (isDotName(name)) continue;
        const std::size_t units = posix::decodeName(name, std::strlen(name), data->fileName, kMaxPath);
        if (units == posix::kNameTooLong || !state.pattern.matches(data->fileName, units)) continue;
        if (describe(state, name, entry->d_type, data, units)) return true;
    }
}

std::shared_ptr<posix::ListingRegistry>& threadRegistry() {
    if (!tRegistry) tRegistry = std::make_shared<posix::ListingRegistry>();
    return tRegistry;
}

// Makes a reading listing the newest of its thread.
void enlist(FindState& state) {
    std::shared_ptr<posix::ListingRegistry>& registry = threadRegistry();
    state.registry = registry;
    std::lock_guard<std::mutex> lock(registry->mutex);
    state.older = registry->newest;
    state.newer = nullptr;
    if (state.older != nullptr) state.older->newer = &state;
    registry->newest = &state;
}

void delist(FindState& state) {
    if (!state.registry) return;
    {
        std::lock_guard<std::mutex> lock(state.registry->mutex);
        if (state.newer != nullptr) state.newer->older = state.older;
        else state.registry->newest = state.older;
        if (state.older != nullptr) state.older->newer = state.newer;
    }
    state.older = state.newer = nullptr;
    state.registry.reset();
}

void release(FindState* state) {
    delist(*state);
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

// A listing of the directory that the thread's newest listing gave out last,
// opened relative to it: true when `directoryPart` names that directory and
// it could be opened as one (not through a link).
bool openInsideNewest(FindState& state, const std::u16string& directoryPart) {
    const std::shared_ptr<posix::ListingRegistry>& registry = tRegistry;
    if (!registry) return false;
    std::lock_guard<std::mutex> lock(registry->mutex);
    const FindState* parent = registry->newest;
    if (parent == nullptr || parent->lastName == nullptr) return false;
    const std::size_t base = parent->drivePath.size();
    const std::size_t nameLength = parent->lastDecoded.size();
    if (directoryPart.size() != base + 1 + nameLength || !isSeparator(directoryPart[base]) ||
        directoryPart.compare(0, base, parent->drivePath) != 0 ||
        directoryPart.compare(base + 1, nameLength, parent->lastDecoded) != 0) {
        return false;
    }
    if (posix::currentDriveTable() != parent->table) return false;
    const int fd = ::openat(parent->directoryFd, parent->lastName, kListingFlags | O_NOFOLLOW);
    if (fd < 0) return false;
    state.directoryFd = fd;
    state.reading = true;
    state.table = parent->table;
    state.nativePath.assign(parent->nativePath == "/" ? std::string() : parent->nativePath);
    state.nativePath += '/';
    state.nativePath += parent->lastName;
    state.self = parent->lastStatus;
    state.haveSelf = true;
    state.parent = parent->self;
    state.haveParent = parent->haveSelf;
    setDevice(state, state.self);
    return true;
}

// The rest of findFirstFile for a taken state: opens the directory (relative
// to the newest listing where it is the entry that listing gave out last) and
// gives the first entry, or releases the state with the error.
FindHandle startListing(FindState* state, const char16_t* pattern, std::size_t separator, std::size_t lastLength,
                        FindData* data) {
    const char16_t* last = pattern + separator + 1;
    state->drivePath.assign(pattern, separator);
    state->pattern.assign(last, lastLength);
    const bool literal = !state->pattern.hasWildcard();
    const bool dots = (lastLength == 1 && last[0] == u'.') || (lastLength == 2 && last[0] == u'.' && last[1] == u'.');

    thread_local std::string name;
    name.clear();
    if (literal) posix::encodeName(last, lastLength, name);

    if (!literal && openInsideNewest(*state, state->drivePath)) {
        state->pendingDots = 2;
        enlist(*state);
        if (!nextEntry(*state, data)) {
            const std::uint32_t error = getLastError();
            return fail(state, error == kErrorNoMoreFiles ? kErrorFileNotFound : error);
        }
        return state;
    }

    state->table = posix::currentDriveTable();
    if (!posix::toNativePath(*state->table, state->drivePath.c_str(), state->nativePath)) {
        return fail(state, kErrorPathNotFound);
    }
    const posix::Drive* drive = state->table->find(pattern[0]);
    const bool atRoot = drive == nullptr || state->nativePath == drive->directory;
    if (dots && atRoot) return fail(state, kErrorFileNotFound);

    // A listed directory is opened without following a link in its last
    // component: one that became a link after its parent was listed is not
    // entered, as links met in a walk are never followed.
    state->directoryFd =
        ::open(state->nativePath.c_str(), literal ? O_PATH | O_DIRECTORY | O_CLOEXEC : kListingFlags | O_NOFOLLOW);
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
            posix::FileIdentity unused;
            fillFromStatus(*state, name.c_str(), status, false, data, unused);
            return state;
        }
        if (errno != ENOENT) return fail(state, posix::win32Error(errno, kErrorFileNotFound));
        // Not there as written: look for it regardless of case.
        if (!reopenForReading(*state)) return fail(state, kErrorFileNotFound);
        enlist(*state);
    } else {
        state->pendingDots = atRoot ? 0 : 2;
        enlist(*state);
    }
    if (!nextEntry(*state, data)) {
        const std::uint32_t error = getLastError();
        return fail(state, error == kErrorNoMoreFiles ? kErrorFileNotFound : error);
    }
    return state;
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
    const std::size_t lastLength = length - separator - 1;
    if (lastLength == 0) return fail(nullptr, kErrorFileNotFound);
    if (lastLength >= posix::NamePattern::kCapacity) return fail(nullptr, kErrorFilenameExceedsRange);

    // No memory for the listing is the standard allocation failure, not a
    // directory that cannot be opened; a state is given back whatever leaves.
    auto* state = new FindState;
    try {
        return startListing(state, pattern, separator, lastLength, data);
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

std::optional<int> posix::openFileInNewestListing(const char16_t* path, struct stat& status) {
    const std::shared_ptr<ListingRegistry>& registry = native::tRegistry;
    if (!registry || path == nullptr) return std::nullopt;
    std::lock_guard<std::mutex> lock(registry->mutex);
    const FindState* listing = registry->newest;
    if (listing == nullptr) return std::nullopt;
    const std::size_t base = listing->drivePath.size();
    for (std::size_t i = 0; i < base; ++i) {
        if (path[i] != listing->drivePath[i]) return std::nullopt;  // also where `path` ends
    }
    if (!native::isSeparator(path[base])) return std::nullopt;
    const char16_t* name = path + base + 1;
    std::size_t length = 0;
    for (; name[length] != 0; ++length) {
        if (native::isSeparator(name[length])) return std::nullopt;
    }
    const bool dots = length <= 2 && name[0] == u'.' && (length == 1 || name[1] == u'.');
    if (length == 0 || dots || currentDriveTable() != listing->table) return std::nullopt;
    thread_local std::string nativeName;
    nativeName.clear();
    encodeName(name, length, nativeName);
    // An entry among the latest the listing gave out (the walk's file in
    // hand, or one of the files it gathered since) is known by the status
    // read for it; the newest is looked at first.
    const posix::FileIdentity* known = nullptr;
    const std::uint64_t kept = listing->given < kListedFilesKnown ? listing->given : kListedFilesKnown;
    for (std::uint64_t back = 1; back <= kept; ++back) {
        const FindState::RecentEntry& recent = listing->recent(listing->given - back);
        if (recent.piece != listing->piece) break;  // its name is gone from the buffer, and all older ones
        if (nativeName == recent.name) {
            known = &recent.identity;
            break;
        }
    }
    return openRegularFile(listing->directoryFd, nativeName.c_str(), known, status);
}

}  // namespace platform
