#include "fscommon/fileinfo/fs_fileinfo.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "fscommon/drives/drivehelper.h"
#include "fscommon/drives/spinwait.h"
#include "fscommon/text/texthelper.h"
#include "host/cclogwrapper.h"
#include "platform/platform.h"

using fscommon::compareN;
using fscommon::DriveHelper;
using fscommon::DriveInfo;
using fscommon::foldCase;
using fscommon::kAllDrives;
using fscommon::textLength;
using fscommon::waitUntil;

namespace {

// The unit as the trace has always named it, wherever its source lies.
constexpr const char* kUnit = "src/fscanner/fs/fs_fileinfo";
constexpr std::int64_t kEpochDifference = 116444736000000000;  // 1601 to 1970 in 100 ns
constexpr std::int64_t kUnitsPerSecond = 10000000;

// Texts on the C runtime heap, which the host shares. No memory is the
// standard allocation failure: a file must not reach the host without its name.
char16_t* duplicate(const char16_t* text) {
    if (text == nullptr) return nullptr;
    const std::size_t bytes = (textLength(text) + 1) * sizeof(char16_t);
    auto* copy = static_cast<char16_t*>(std::malloc(bytes));
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, text, bytes);
    return copy;
}

// A field's block is used again when the new text fits in it, so that a walk
// names each file without an allocation.
void replace(char16_t*& field, const char16_t* text) {
    if (field != nullptr && text != nullptr) {
        const std::size_t bytes = (textLength(text) + 1) * sizeof(char16_t);
        if (platform::heapBlockCapacity(field) >= bytes) {
            std::memmove(field, text, bytes);
            return;
        }
    }
    char16_t* copy = duplicate(text);
    std::free(field);
    field = copy;
}

// The process-wide list: 0 not built, 1 being built, 2 built.
constexpr int kNotBuilt = 0, kBuilding = 1, kBuilt = 2;
std::atomic<int> gListState{kNotBuilt};
std::vector<DriveInfo>* gList = nullptr;

void buildFileDriveList() {
    // Back to "not built" should the build end in an allocation failure, so
    // that waiting threads take it up instead of waiting for ever.
    struct Publish {
        bool built = false;
        ~Publish() { gListState.store(built ? kBuilt : kNotBuilt, std::memory_order_release); }
    } publish;
    static DriveHelper* helper = new DriveHelper;  // lives until the process ends
    auto* list = new std::vector<DriveInfo>;
    helper->buildDriveList(*list, kAllDrives);
    delete gList;
    gList = list;
    publish.built = true;
}

void ensureFileDriveList() {
    for (;;) {
        int state = gListState.load(std::memory_order_acquire);
        if (state == kBuilt) return;
        if (state == kNotBuilt && gListState.compare_exchange_strong(state, kBuilding, std::memory_order_acq_rel)) {
            buildFileDriveList();
            return;
        }
        if (state == kBuilding) {
            waitUntil([] { return gListState.load(std::memory_order_acquire) != kBuilding; });
        }
    }
}

// Whether `name` matches "*" followed by `suffix` ignoring case, as
// matchWildcard finds it, without its backtracking over the whole name: a
// star and a fixed suffix match exactly the names that end in the suffix.
// `suffix` is given folded (folding E, X, C, O and M gives their lower case
// in every locale).
bool endsWithNoCase(const char16_t* name, std::size_t length, const char16_t* suffix, std::size_t suffixLength) {
    if (length < suffixLength) return false;
    const char16_t* tail = name + (length - suffixLength);
    for (std::size_t i = 0; i < suffixLength; ++i) {
        if (foldCase(tail[i]) != suffix[i]) return false;
    }
    return true;
}

bool isAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

std::uint32_t driveIndex(char16_t letter) { return static_cast<std::uint32_t>((letter | 0x20) - u'a'); }

// Whether the drive named by the first `rootLength` characters of `fullName`
// has a FAT file system (FAT, FAT32, fat; not exFAT).
bool isOnFatDrive(const char16_t* fullName, std::size_t rootLength) {
    for (const DriveInfo& drive : *gList) {
        if (drive.root() == nullptr || drive.fileSystem() == nullptr) continue;
        if (compareN(drive.root(), fullName, rootLength, false) == 0 &&
            compareN(drive.fileSystem(), u"fat", 3, false) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::uint32_t attributesFromFindData(const platform::FindData& entry) {
    const std::uint32_t from = entry.fileAttributes;
    const bool readOnly = (from & platform::kAttributeReadOnly) != 0;
    const bool system = (from & platform::kAttributeSystem) != 0;
    const bool directory = (from & platform::kAttributeDirectory) != 0;
    std::uint32_t word = 0;
    if (readOnly) word |= FsFileInfo::kAttrReadOnly;
    if ((from & platform::kAttributeHidden) != 0) word |= FsFileInfo::kAttrHidden;
    if (system) word |= FsFileInfo::kAttrSystem;
    if (directory) word |= FsFileInfo::kAttrDirectory;
    if (!system && !directory) word |= FsFileInfo::kAttrRegular;
    if (!readOnly) word |= FsFileInfo::kAttrWritable;
    word |= FsFileInfo::kAttrReadable;
    const char16_t* name = entry.fileName[0] != 0 ? entry.fileName : entry.alternateFileName;
    const std::size_t length = textLength(name);
    if (endsWithNoCase(name, length, u".exe", 4) || endsWithNoCase(name, length, u".com", 4)) {
        word |= FsFileInfo::kAttrExecutable;
    }
    return word;
}

std::uint32_t attributesFromStatusMode(std::uint16_t mode) {
    std::uint32_t word = 0;
    if ((mode & platform::kModeCharDevice) != 0) word |= FsFileInfo::kAttrCharDevice;
    if ((mode & platform::kModeRegular) != 0) word |= FsFileInfo::kAttrRegular;
    if ((mode & platform::kModeDirectory) != 0) word |= FsFileInfo::kAttrDirectory;
    if ((mode & platform::kModeRead) != 0) word |= FsFileInfo::kAttrReadable;
    if ((mode & platform::kModeWrite) != 0) word |= FsFileInfo::kAttrWritable;
    if ((mode & platform::kModeExecute) != 0) word |= 0x0008;
    return word;
}

void resetFileInfo(FsFileInfo& info) {
    info.attributes = 0;
    info.size = 0;
    info.device = 0;
    info.groupId = 0;
    info.userId = 0;
    info.inode = 0;
    info.accessTime = 0;
    info.creationTime = 0;
    info.modifyTime = 0;
    info.linkCount = 0;
    info.validMask = 0;
    info.infoError = 0;
}

std::int64_t fileTimeToUnix(const platform::FileTime& time) {
    const auto count =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.highDateTime) << 32) | time.lowDateTime);
    return (count - kEpochDifference) / kUnitsPerSecond;
}

const std::vector<DriveInfo>& fileDriveList() {
    ensureFileDriveList();
    return *gList;
}

void resetFileDriveListForTesting() {
    delete gList;
    gList = nullptr;
    gListState.store(kNotBuilt);
}

FsFileInfoImpl::FsFileInfoImpl() {
    // The list first: should its build fail for want of memory, nothing is held yet.
    ensureFileDriveList();
    auxText1 = duplicate(u"0");
    auxText2 = static_cast<char16_t*>(std::malloc(sizeof u"0"));
    if (auxText2 == nullptr) {
        std::free(auxText1);  // no destructor runs for a constructor that fails
        throw std::bad_alloc();
    }
    std::memcpy(auxText2, u"0", sizeof u"0");
}

FsFileInfoImpl::~FsFileInfoImpl() {
    std::free(path);
    std::free(name);
    std::free(auxText1);
    std::free(auxText2);
}

void FsFileInfoImpl::setPath(const char16_t* text) { replace(path, text); }
void FsFileInfoImpl::setName(const char16_t* text) { replace(name, text); }

void FsFileInfoImpl::setSize(std::int64_t value) {
    size = value;
    validMask |= kValidSize;
}

void FsFileInfoImpl::setAttributes(std::uint32_t value) {
    attributes = value;
    validMask |= kValidAttributes;
}

void FsFileInfoImpl::setAccessTime(std::int64_t seconds) {
    accessTime = seconds;
    validMask |= kValidAccessTime;
}

void FsFileInfoImpl::setCreationTime(std::int64_t seconds) {
    creationTime = seconds;
    validMask |= kValidCreationTime;
}

void FsFileInfoImpl::setModifyTime(std::int64_t seconds) {
    modifyTime = seconds;
    validMask |= kValidModifyTime;
}

std::uint32_t FsFileInfoImpl::getAttributes() {
    if ((validMask & kValidAttributes) == 0) updateInfo();
    return attributes;
}

std::int64_t FsFileInfoImpl::getSize() {
    if ((validMask & kValidSize) == 0) updateInfo();
    return size;
}

bool FsFileInfoImpl::updateInfo() {
    const bool complete = (validMask & kValidAll) == kValidAll;
    if (path == nullptr || name == nullptr || complete) return complete;
    ensureFileDriveList();
    CcLogWrapper* log = getCcLogFs();

    // The full name: path, a backslash unless it ends in one, name.
    const std::size_t pathLength = textLength(path);
    const std::size_t nameLength = textLength(name);
    const std::size_t bufferLength = pathLength + nameLength + 2;
    char16_t local[2 * platform::kMaxPath + 2];
    char16_t* fullName = local;
    if (bufferLength > sizeof local / sizeof local[0]) {
        fullName = static_cast<char16_t*>(std::malloc(bufferLength * sizeof(char16_t)));
        if (fullName == nullptr) {
            infoError = 1;
            return false;
        }
    }
    struct Release {
        char16_t* buffer;
        const char16_t* local;
        ~Release() {
            if (buffer != local) std::free(buffer);
        }
    } release{fullName, local};
    std::size_t n = 0;
    std::memcpy(fullName, path, pathLength * sizeof(char16_t));
    n = pathLength;
    if (pathLength > 0 && path[pathLength - 1] != u'\\') fullName[n++] = u'\\';
    std::memcpy(fullName + n, name, nameLength * sizeof(char16_t));
    n += nameLength;
    fullName[n] = 0;

    std::size_t colon = 0;
    while (fullName[colon] != 0 && fullName[colon] != u':') ++colon;
    if (fullName[colon] == 0) {
        log->traceMAX(__LINE__, kUnit, "updateInfo",
                      "FsFileInfo::updateInfo - drive specification not found on '%S' path\n", fullName);
        infoError = 1;
        return false;
    }

    if (isOnFatDrive(fullName, colon + 1)) {
        platform::FileStatus status{};
        if (!platform::fileStatus(fullName, &status)) {
            log->traceMAX(__LINE__, kUnit, "updateInfo",
                          "FsFileInfo::updateInfo - [FAT] stat(...) on '%S' path failed!\n", fullName);
            infoError = 1;
            return false;
        }
        if ((validMask & kValidAttributes) == 0) attributes = attributesFromStatusMode(status.mode);
        if ((validMask & kValidSize) == 0) size = status.size;
        if ((validMask & kValidLinkCount) == 0) linkCount = status.linkCount;
        if ((validMask & kValidGroupId) == 0) groupId = status.groupId;
        if ((validMask & kValidUserId) == 0) userId = status.userId;
        if ((validMask & kValidDevice) == 0) device = status.device;
        if ((validMask & kValidInode) == 0) inode = static_cast<std::uint32_t>(status.inode);
        if ((validMask & kValidAccessTime) == 0) accessTime = status.accessTime;
        if ((validMask & kValidCreationTime) == 0) creationTime = status.changeTime;
        if ((validMask & kValidModifyTime) == 0) modifyTime = status.modifyTime;
        validMask = kValidAll;
        return true;
    }

    platform::FindData entry;
    const platform::FindHandle handle = platform::findFirstFile(fullName, &entry);
    if (handle == nullptr) {
        log->traceMAX(__LINE__, kUnit, "updateInfo",
                      "FsFileInfo::updateInfo - [NTFS] invalid file handle. Error %u opening '%S' path\n",
                      static_cast<unsigned>(platform::getLastError()), fullName);
        infoError = 1;
        return false;
    }
    if ((validMask & kValidAttributes) == 0) attributes = attributesFromFindData(entry);
    if ((validMask & kValidSize) == 0) {
        size = static_cast<std::int64_t>(platform::listedSize(entry));
    }
    if ((validMask & kValidDevice) == 0) {
        // The drive letter; for a prefixed form (\\?\C:\...) the one before the colon.
        const char16_t letter = isAsciiLetter(fullName[0]) ? fullName[0] : colon > 0 ? fullName[colon - 1] : 0;
        device = isAsciiLetter(letter) ? driveIndex(letter) : 0;
    }
    if ((validMask & kValidAccessTime) == 0) accessTime = fileTimeToUnix(entry.lastAccessTime);
    if ((validMask & kValidCreationTime) == 0) creationTime = fileTimeToUnix(entry.creationTime);
    if ((validMask & kValidModifyTime) == 0) modifyTime = fileTimeToUnix(entry.lastWriteTime);
    linkCount = 0;
    groupId = 0;
    userId = 0;
    inode = 0;
    platform::findClose(handle);
    validMask = kValidAll;
    return true;
}
