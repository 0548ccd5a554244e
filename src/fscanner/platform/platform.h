#pragma once
// The operating-system layer. Operations are shaped like the Win32 calls the
// provider needs and return Win32's numeric values (attribute bits, drive types,
// error codes), on Windows by passing through to the real API and on Linux by
// presenting the machine as Windows-style drives. Nothing else in the provider
// includes an operating-system header.
//
// Every operation goes through the table returned by `operations()`, which
// tests may change one entry at a time (see platform/seam.h).

#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr std::uint32_t kMaxPath = 260;

// File attribute bits (FILE_ATTRIBUTE_*).
inline constexpr std::uint32_t kAttributeReadOnly = 0x0001;
inline constexpr std::uint32_t kAttributeHidden = 0x0002;
inline constexpr std::uint32_t kAttributeSystem = 0x0004;
inline constexpr std::uint32_t kAttributeDirectory = 0x0010;
inline constexpr std::uint32_t kAttributeNormal = 0x0080;
inline constexpr std::uint32_t kAttributeReparsePoint = 0x0400;

// The system's drive types (GetDriveType's DRIVE_* values), not the drive-type
// bits of the drive list.
inline constexpr std::uint32_t kSystemDriveTypeUnknown = 0;
inline constexpr std::uint32_t kSystemDriveTypeNoRootDir = 1;
inline constexpr std::uint32_t kSystemDriveTypeRemovable = 2;
inline constexpr std::uint32_t kSystemDriveTypeFixed = 3;
inline constexpr std::uint32_t kSystemDriveTypeRemote = 4;
inline constexpr std::uint32_t kSystemDriveTypeCdrom = 5;
inline constexpr std::uint32_t kSystemDriveTypeRamdisk = 6;

// Error codes (ERROR_*).
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorTooManyOpenFiles = 4;
inline constexpr std::uint32_t kErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t kErrorOutOfMemory = 14;
inline constexpr std::uint32_t kErrorNoMoreFiles = 18;
inline constexpr std::uint32_t kErrorReadFault = 30;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;
inline constexpr std::uint32_t kErrorFilenameExceedsRange = 206;
inline constexpr std::uint32_t kErrorDirectory = 267;
inline constexpr std::uint32_t kErrorNoMoreSearchHandles = 113;
inline constexpr std::uint32_t kErrorNoSystemResources = 1450;
inline constexpr std::uint32_t kErrorNonpagedSystemResources = 1451;
inline constexpr std::uint32_t kErrorPagedSystemResources = 1452;
inline constexpr std::uint32_t kErrorWorkingSetQuota = 1453;
inline constexpr std::uint32_t kErrorPagefileQuota = 1454;
inline constexpr std::uint32_t kErrorCommitmentLimit = 1455;
inline constexpr std::uint32_t kErrorNotEnoughQuota = 1816;

// Whether `error` says that the system lacked descriptors, handles or memory
// for a call, rather than anything about the file it was made for.
inline bool isOutOfResources(std::uint32_t error) {
    switch (error) {
        case kErrorTooManyOpenFiles:
        case kErrorNotEnoughMemory:
        case kErrorOutOfMemory:
        case kErrorNoMoreSearchHandles:
        case kErrorNoSystemResources:
        case kErrorNonpagedSystemResources:
        case kErrorPagedSystemResources:
        case kErrorWorkingSetQuota:
        case kErrorPagefileQuota:
        case kErrorCommitmentLimit:
        case kErrorNotEnoughQuota: return true;
        default: return false;
    }
}

// Results of the special-folder lookup besides success (HRESULT).
inline constexpr std::int32_t kResultNotImplemented = static_cast<std::int32_t>(0x80004001u);  // E_NOTIMPL
inline constexpr std::int32_t kResultFail = static_cast<std::int32_t>(0x80004005u);            // E_FAIL

// The special folders the folder variables stand for (CSIDL_*).
inline constexpr std::uint32_t kFolderCommonStartMenu = 22;
inline constexpr std::uint32_t kFolderCommonPrograms = 23;
inline constexpr std::uint32_t kFolderCommonStartup = 24;
inline constexpr std::uint32_t kFolderCommonDesktopDirectory = 25;
inline constexpr std::uint32_t kFolderWindows = 36;
inline constexpr std::uint32_t kFolderSystem = 37;
inline constexpr std::uint32_t kFolderProgramFiles = 38;

// C runtime errno values as the checksum engine reports them.
inline constexpr int kErrnoNoEntry = 2;  // ENOENT
inline constexpr int kErrnoAccess = 13;  // EACCES
inline constexpr int kErrnoOther = -1;

// Status-record mode bits (_S_IF* and permission bits of the C runtime).
inline constexpr std::uint16_t kModeCharDevice = 0x2000;
inline constexpr std::uint16_t kModeDirectory = 0x4000;
inline constexpr std::uint16_t kModeRegular = 0x8000;
inline constexpr std::uint16_t kModeRead = 0x0100;
inline constexpr std::uint16_t kModeWrite = 0x0080;
inline constexpr std::uint16_t kModeExecute = 0x0040;

inline constexpr std::uint32_t kTlsOutOfIndexes = 0xFFFFFFFFu;

// The separator of native paths ("\\" on Windows, "/" on Linux).
extern const char16_t kNativePathSeparator[];

// Whether the file system names one directory in any case (Windows): paths
// are then compared with case folded.
extern const bool kPathsIgnoreCase;

// Whether the standard allocation failure may leave the library for its host
// (Linux: host and library share the platform's C++ ABI and its unwinder).
// False on Windows, where a host may be built by a compiler of another C++
// ABI, whose frames mingw-w64's unwinder cannot unwind into: there the
// library's entry points turn it into a result.
extern const bool kAllocationFailureReachesHost;

// A 64-bit count of 100-nanosecond intervals since 1601-01-01 UTC.
struct FileTime {
    std::uint32_t lowDateTime;
    std::uint32_t highDateTime;
};

// What a directory entry is, as the listing tells it beside its attributes:
// a symbolic link is a link whatever it points to. Windows tells directories,
// links (any reparse point) and regular files apart.
enum class NodeKind : std::uint8_t {
    unknown,
    regular,
    link,
    fifo,
    socket,
    characterDevice,
    blockDevice,
    directory,
};

struct FindState;

// One directory entry (WIN32_FIND_DATAW).
struct FindData {
    std::uint32_t fileAttributes;
    FileTime creationTime;
    FileTime lastAccessTime;
    FileTime lastWriteTime;
    std::uint32_t fileSizeHigh;
    std::uint32_t fileSizeLow;
    char16_t fileName[kMaxPath];
    char16_t alternateFileName[14];
    // What the listing could not read of the entry: 0 when it read all (on
    // Windows always). On Linux a name can be listed whose status cannot be
    // read (a directory with read but no search permission): the size and
    // times then hold no value, nor the read-only bit, and when the listing
    // did not give the kind either, nor whether it is a directory.
    std::uint8_t unknownParts;
    NodeKind kind = NodeKind::unknown;
    // What opening the entry reaches, as the listing saw it: its own kind, or
    // a link's target's (unknown for a dangling link); and which file that
    // is, its volume and its file number (Linux: device and inode), both 0
    // where the listing could not tell. A later open is checked against it.
    NodeKind targetKind = NodeKind::unknown;
    std::uint64_t volumeId = 0;
    std::uint64_t fileId = 0;
    // When its status last changed (Linux: its change time), for telling
    // afterwards that what was read is what the listing saw; 0 when unknown.
    FileTime statusChangeTime{0, 0};
};

// The size the listing saw, in one number.
inline std::uint64_t listedSize(const FindData& entry) {
    return (static_cast<std::uint64_t>(entry.fileSizeHigh) << 32) | entry.fileSizeLow;
}

inline bool sameFileTime(const FileTime& a, const FileTime& b) {
    return a.lowDateTime == b.lowDateTime && a.highDateTime == b.highDateTime;
}

// A listed entry to open later, beneath the directory of a listing that is
// held open, so that nothing outside that directory is reached whatever was
// renamed or linked into the path meanwhile: `path` is the entry's full
// drive-form name, whose first `baseLength` characters (the trailing
// backslash included) name the directory `base` lists; `entry` is what a
// listing saw of it, and what is opened must be that file.
struct ListedEntry {
    struct FindState* base;
    const char16_t* path;
    std::size_t baseLength;
    const FindData* entry;
};

// Bits of FindData::unknownParts.
inline constexpr std::uint8_t kUnknownStatus = 0x01;  // size, times, read-only
inline constexpr std::uint8_t kUnknownKind = 0x02;    // directory, file or other

// The 64-bit status record (_wstat64).
struct FileStatus {
    std::uint32_t device;
    std::uint64_t inode;
    std::uint16_t mode;
    std::int16_t linkCount;
    std::int16_t userId;
    std::int16_t groupId;
    std::int64_t size;
    std::int64_t accessTime;
    std::int64_t modifyTime;
    std::int64_t changeTime;
};

using FindHandle = FindState*;  // null: invalid handle

struct ReadStream;  // a file opened for shared binary reading

// A listed file to be read whole, with others (readWholeFiles): a regular
// file the listing saw itself (not through a link), with its status.
struct WholeFile {
    ListedEntry file;
    unsigned char* buffer = nullptr;  // where its bytes go
    std::size_t capacity = 0;         // at least its listed size
    std::size_t length = 0;           // out: the bytes it held
    int result = 0;                   // out: one of the kWholeFile* below, or an open code (kErrno*)
    std::uint32_t error = 0;          // out: the system's reason where it could not be opened
};
inline constexpr int kWholeFileRead = 0;      // read whole, and unchanged since it was listed
inline constexpr int kWholeFileAsStream = 1;  // not read here: open and read it as a stream
inline constexpr int kWholeFileReadFailed = -2;
inline constexpr int kWholeFileChanged = -3;  // it changed since it was listed, or while read

using ModuleHandle = void*;
using ProcAddress = void*;

// The replaceable operations (listed in platform/operations.def). Defaults
// are the native implementations.
struct Operations {
#define FSCANNER_PLATFORM_OPERATION(Result, name, parameters, arguments) Result(*name) parameters;
#include "platform/operations.def"
};

// The table in use.
const Operations& operations();

// Each operation called through the table in use.
#define FSCANNER_PLATFORM_OPERATION(Result, name, parameters, arguments) \
    inline Result name parameters { return operations().name arguments; }
#include "platform/operations.def"

// While one lives on a thread (a walk), the read streams that thread closes
// are kept for its next files with no lock, not in the process's shared
// pool; the last to end on the thread gives them back to it. Not replaceable.
class ThreadStreams {
public:
    ThreadStreams();
    ~ThreadStreams();
    ThreadStreams(const ThreadStreams&) = delete;
    ThreadStreams& operator=(const ThreadStreams&) = delete;
};

// Zero-filled memory for large tables: on Linux, tables of 2 MiB and more come
// in transparent huge pages where the system allows them, which saves most of
// the page faults and TLB misses of filling hundreds of megabytes at random.
// Null when no memory is left. Free with the size it was allocated with. Not
// replaceable.
void* allocateZeroedTable(std::size_t bytes);
void freeZeroedTable(void* table, std::size_t bytes);

// The bytes a block of the C runtime heap (std::malloc) holds: at least what
// was asked for it. Not replaceable.
std::size_t heapBlockCapacity(void* block);

// The native directory a drive root such as "C:\" stands for, as UTF-8 (on
// Windows the root itself). False for a letter that is no drive or when the
// directory does not fit `outSize` bytes. For hosts that show the drive
// table; not replaceable.
bool driveNativeDirectory(const char16_t* rootPath, char* out, std::size_t outSize);

// How many more descriptors (handles) the process may open now: its limit
// less those it holds. Windows sets no such limit worth counting (a large
// number). Not replaceable.
std::size_t descriptorsAvailable();

// Clocks and pauses for the host stand-ins; not replaceable.
std::uint64_t monotonicNanoseconds();
std::uint64_t processCpuNanoseconds();
// The calling thread's CPU time.
std::uint64_t threadCpuNanoseconds();
std::int64_t unixTimeMicroseconds();
void sleepMilliseconds(std::uint32_t milliseconds);
std::uint64_t currentThreadId();

}  // namespace platform
