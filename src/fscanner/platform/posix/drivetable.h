#pragma once
// The machine as Windows-style drives on Linux, and the mapping between
// drive-form paths (X:\a\b, UTF-16) and native paths (UTF-8 bytes).
//
// Drives come from FSCANNER_DRIVES when it is set and not empty:
//   C:=/srv/a;Z:=/mnt/share,remote,NTFS;R:=/tmp/r,ramdisk
// (letter, native directory, optional type removable|fixed|remote|cdrom|
// ramdisk|unknown, default fixed, optional file-system name, default that of
// the mount holding the directory). Otherwise from the mount table: / is C:,
// further mounted directories take D:, E:, ... in table order; pseudo file
// systems are left out.
//
// Names: bytes that are not valid UTF-8 map to U+DC80..U+DCFF; a backslash,
// * and ? inside a name map to U+F05C, U+F02A and U+F03F (and real ones of
// those three are kept as their escaped bytes), so every native name has a
// drive form that maps back to it and never reads as a separator or wildcard.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::posix {

struct Drive {
    char16_t letter;             // 'C'
    std::uint32_t driveType;     // kDriveFixed, kDriveRemote, ...
    std::u16string fileSystem;   // as Windows would name it (NTFS, FAT32) or the Linux name
    std::string directory;       // native directory, without a trailing slash except "/"
};

struct DriveTable {
    std::vector<Drive> drives;   // in letter-assignment order
    std::string source;          // the FSCANNER_DRIVES text it was built from, or "" for the mount table
    bool fromEnvironment = false;

    // The drive of a letter, either case; null when absent.
    const Drive* find(char16_t letter) const;
    // The drive whose directory holds the native absolute path (longest match).
    const Drive* containing(const std::string& nativePath) const;
};

// The table in use, rebuilt first when FSCANNER_DRIVES changed since it was
// built. Tables stay valid for the life of the process.
const DriveTable& currentDriveTable();
// Reads the drive source again (the mount table may have changed).
const DriveTable& refreshDriveTable();

// The Linux file-system type of the mount holding a native path ("" if none),
// and the name Windows would give it.
std::string mountFileSystemType(const std::string& nativePath);
std::u16string windowsFileSystemName(const std::string& linuxType);

// X:\a\b (letter in either case, / also a separator) to the native path:
// the drive's directory followed by the components. "." and ".." are resolved
// within the drive, never above its root. False when the drive is unknown or
// the result does not fit `outSize` bytes with its terminator.
bool toNativePath(const char16_t* drivePath, char* out, std::size_t outSize);
bool toNativePath(const char16_t* drivePath, std::string& out);

// A native absolute path in drive form through the drive holding it (the
// longest directory match). False when no drive holds it or it does not fit.
bool toDrivePath(const std::string& nativePath, char16_t* out, std::size_t outSize);

// One native name (bytes) as UTF-16 into `out`; the number of units, or
// kNameTooLong when `outSize` units (terminator included) do not suffice.
inline constexpr std::size_t kNameTooLong = static_cast<std::size_t>(-1);
std::size_t decodeName(const char* bytes, std::size_t length, char16_t* out, std::size_t outSize);
// The reverse: UTF-16 name units to native bytes, appended to `out`.
void encodeName(const char16_t* units, std::size_t count, std::string& out);

}  // namespace platform::posix
