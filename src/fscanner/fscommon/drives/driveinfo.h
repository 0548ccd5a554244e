#pragma once
// One drive: its root without the trailing backslash (C:), its file-system
// name (NTFS, or "Unknown") and its drive-type bit. Either both texts are set
// or neither: a source with a missing text copies as an empty drive.
#include <cstdint>

#include "fscanner/fsrecords.h"

namespace fscommon {

// Drive-type bits (one for each kind of drive the system reports) and the
// groups built from them: local 2, remote 4, other 25, all 31.
inline constexpr std::uint32_t kDriveBitRemovable = 1;
inline constexpr std::uint32_t kDriveBitFixed = 2;
inline constexpr std::uint32_t kDriveBitNetwork = 4;
inline constexpr std::uint32_t kDriveBitCdrom = 8;
inline constexpr std::uint32_t kDriveBitRamdisk = 16;
inline constexpr std::uint32_t kLocalDriveGroup = kDriveBitFixed;
inline constexpr std::uint32_t kRemoteDriveGroup = kDriveBitNetwork;
inline constexpr std::uint32_t kOtherDriveGroup = kDriveBitRemovable | kDriveBitCdrom | kDriveBitRamdisk;
inline constexpr std::uint32_t kAllDrives = kLocalDriveGroup | kRemoteDriveGroup | kOtherDriveGroup;

class DriveInfo {
public:
    DriveInfo() noexcept = default;
    DriveInfo(const char16_t* root, const char16_t* fileSystem, std::uint32_t type);
    DriveInfo(const DriveInfo& other);
    DriveInfo(DriveInfo&& other) noexcept;
    DriveInfo& operator=(const DriveInfo& other);
    DriveInfo& operator=(DriveInfo&& other) noexcept;
    ~DriveInfo();

    const char16_t* root() const { return root_; }
    const char16_t* fileSystem() const { return fileSystem_; }
    std::uint32_t type() const { return type_; }
    void setType(std::uint32_t type) { type_ = type; }

private:
    void release();
    char16_t* root_ = nullptr;
    char16_t* fileSystem_ = nullptr;
    std::uint32_t type_ = 0;
};

}  // namespace fscommon
