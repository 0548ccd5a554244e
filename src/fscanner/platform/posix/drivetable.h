#pragma once
// The machine as Windows-style drives on Linux, and the mapping between
// drive-form paths (X:\a\b, UTF-16) and native paths (UTF-8 bytes), each
// name through the name codec (namecodec.h).
//
// Drives come from FSCANNER_DRIVES when it is set and not empty (see
// drivesetting.h), otherwise from the mount table (see mounttable.h).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::posix {

struct Drive {
    char16_t letter;            // 'C'
    std::uint32_t driveType;    // kSystemDriveTypeFixed, kSystemDriveTypeRemote, ...
    std::u16string fileSystem;  // as Windows would name it (NTFS, FAT32) or the Linux name
    std::string directory;      // native directory, without a trailing slash except "/"
};

// An entry of FSCANNER_DRIVES that was left out, and why.
struct RejectedEntry {
    std::string entry;
    std::string reason;
};

struct DriveTable {
    std::vector<Drive> drives;  // in letter-assignment order
    // Mounted directories left without a letter, in table order.
    std::vector<std::string> mountsWithoutLetter;
    // Entries of FSCANNER_DRIVES left out, in their order.
    std::vector<RejectedEntry> rejected;
    // The directories of drives and of mounts without a letter that lie
    // inside another drive's directory: where that drive's walk stops, as at
    // a mount point.
    std::vector<std::string> boundaries;
    std::string source;  // the FSCANNER_DRIVES text it was built from, or "" for the mount table
    bool fromEnvironment = false;

    // The drive of a letter, either case; null when absent.
    const Drive* find(char16_t letter) const;
    // The drive whose directory holds the native absolute path (longest match).
    const Drive* containing(const std::string& nativePath) const;
    // The mount without a letter that holds the native path, when it lies
    // closer to it than the directory of any drive; else null.
    const std::string* letterlessMountHolding(const std::string& nativePath) const;
    // Whether `name` in the native `directory` is one of the boundaries.
    bool isBoundary(std::string_view directory, std::string_view name) const;
};

// A table lives as long as the last reference to it: a listing or a path
// mapped on another thread keeps the table it began with while a newer one
// takes its place, and a table no one holds any more is freed.
using DriveTableRef = std::shared_ptr<const DriveTable>;

// The table in use, rebuilt first when FSCANNER_DRIVES changed since it was
// built.
DriveTableRef currentDriveTable();
// Reads the drive source again (the mount table may have changed). A table
// equal to the one in use leaves that one in use.
DriveTableRef refreshDriveTable();

// Whether the native path is the directory or lies below it.
bool isWithin(const std::string& path, const std::string& directory);

// X:\a\b (letter in either case, / also a separator) to the native path:
// the drive's directory followed by the components. "." and ".." are resolved
// within the drive, never above its root. False when the drive is unknown or
// the result does not fit `outSize` bytes with its terminator.
bool toNativePath(const char16_t* drivePath, char* out, std::size_t outSize);
bool toNativePath(const char16_t* drivePath, std::string& out);
// The same through a table the caller holds.
bool toNativePath(const DriveTable& table, const char16_t* drivePath, std::string& out);

// A native absolute path in drive form through the drive holding it (the
// longest directory match). False when no drive holds it or it does not fit.
bool toDrivePath(const std::string& nativePath, char16_t* out, std::size_t outSize);

}  // namespace platform::posix
