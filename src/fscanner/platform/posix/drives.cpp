// Drives and volumes on Linux, from the drive table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/native.h"
#include "platform/posix/drivetable.h"
#include "platform/posix/errors.h"
#include "platform/posix/namecodec.h"

namespace platform::native {
namespace {

using posix::Drive;

constexpr std::uint32_t kLetters = 26;
constexpr std::uint32_t kRootStringLength = 4;  // "C:\" and its terminator
constexpr std::uint32_t kMaxComponentLength = 255;
// FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK
constexpr std::uint32_t kFileSystemFlags = 0x7;

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The drive of a root path ("C:\", "C:" or "C:/"; null for the current
// directory's drive), with the table that holds it; `drive` is null when the
// text names no drive root.
struct RootDrive {
    posix::DriveTableRef table = posix::currentDriveTable();
    const Drive* drive = nullptr;
};

RootDrive driveOfRoot(const char16_t* rootPath) {
    RootDrive root;
    if (rootPath == nullptr) {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd) != nullptr) root.drive = root.table->containing(cwd);
        return root;
    }
    if (rootPath[0] == 0 || rootPath[1] != u':') return root;
    const char16_t* rest = rootPath + 2;
    if (isSeparator(*rest)) ++rest;
    if (*rest == 0) root.drive = root.table->find(rootPath[0]);
    return root;
}

// Copies `count` units and a terminator; false when `size` units do not hold them.
bool copyText(const char16_t* text, std::size_t count, char16_t* out, std::uint32_t size) {
    if (out == nullptr || count + 1 > size) return false;
    std::memcpy(out, text, count * sizeof(char16_t));
    out[count] = 0;
    return true;
}

}  // namespace

// The drives in letter order, as Windows reports them: "C:\", "D:\", ... and
// a final terminator. Reads the drive source afresh, so each query sees the
// drives as they are now.
std::uint32_t getLogicalDriveStrings(std::uint32_t bufferLength, char16_t* buffer) {
    const posix::DriveTableRef table = posix::refreshDriveTable();
    bool present[kLetters] = {};
    std::uint32_t count = 0;
    for (const Drive& drive : table->drives) {
        const std::uint32_t index = static_cast<std::uint32_t>(drive.letter - u'A');
        if (index < kLetters && !present[index]) {
            present[index] = true;
            ++count;
        }
    }
    const std::uint32_t required = count * kRootStringLength + 1;
    if (buffer == nullptr || bufferLength < required) return required;
    std::uint32_t n = 0;
    for (std::uint32_t index = 0; index < kLetters; ++index) {
        if (!present[index]) continue;
        buffer[n++] = static_cast<char16_t>(u'A' + index);
        buffer[n++] = u':';
        buffer[n++] = u'\\';
        buffer[n++] = 0;
    }
    buffer[n] = 0;
    return n;
}

std::uint32_t getDriveType(const char16_t* rootPath) {
    const RootDrive root = driveOfRoot(rootPath);
    return root.drive != nullptr ? root.drive->driveType : kSystemDriveTypeNoRootDir;
}

bool getVolumeInformation(const char16_t* rootPath, char16_t* volumeName, std::uint32_t volumeNameSize,
                          std::uint32_t* serialNumber, std::uint32_t* maxComponentLength,
                          std::uint32_t* fileSystemFlags, char16_t* fileSystemName, std::uint32_t fileSystemNameSize) {
    const RootDrive root = driveOfRoot(rootPath);
    const Drive* drive = root.drive;
    if (drive == nullptr) {
        setLastError(kErrorPathNotFound);
        return false;
    }
    struct statx status {};
    if (::statx(AT_FDCWD, drive->directory.c_str(), AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE, &status) != 0) {
        setLastError(posix::win32Error(errno));
        return false;
    }
    if ((status.stx_mode & S_IFMT) != S_IFDIR) {
        setLastError(kErrorPathNotFound);
        return false;
    }
    if (volumeName != nullptr) {
        // The volume is named after the directory that holds it ("" for /).
        const std::size_t slash = drive->directory.rfind('/');
        const std::string last = drive->directory.substr(slash + 1);
        char16_t units[kMaxPath];
        const std::size_t n = posix::decodeName(last.data(), last.size(), units, kMaxPath);
        if (n == posix::kNameTooLong || !copyText(units, n, volumeName, volumeNameSize)) {
            setLastError(kErrorInsufficientBuffer);
            return false;
        }
    }
    if (fileSystemName != nullptr &&
        !copyText(drive->fileSystem.data(), drive->fileSystem.size(), fileSystemName, fileSystemNameSize)) {
        setLastError(kErrorInsufficientBuffer);
        return false;
    }
    if (serialNumber != nullptr) *serialNumber = (status.stx_dev_major << 20) | (status.stx_dev_minor & 0xFFFFF);
    if (maxComponentLength != nullptr) *maxComponentLength = kMaxComponentLength;
    if (fileSystemFlags != nullptr) *fileSystemFlags = kFileSystemFlags;
    return true;
}

}  // namespace platform::native

namespace platform {

bool driveNativeDirectory(const char16_t* rootPath, char* out, std::size_t outSize) {
    const native::RootDrive root = native::driveOfRoot(rootPath);
    const posix::Drive* drive = root.drive;
    if (drive == nullptr || out == nullptr || drive->directory.size() + 1 > outSize) return false;
    std::memcpy(out, drive->directory.c_str(), drive->directory.size() + 1);
    return true;
}

}  // namespace platform
