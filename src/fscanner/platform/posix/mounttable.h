#pragma once
// The mount table of Linux as drives: / is C:, further mounted directories
// take D:, E:, ... by kind and then in table order: first the file systems on
// a disk and the network ones, then RAM disks, then the rest (overlays, disk
// images on loop devices, FUSE mounts, ...). Pseudo file systems are no
// drives, nor are mount points that are no directory (a file bound over
// another). Mounts left over when the letters run out are kept by name.
//
// The table is /proc/self/mountinfo, else /proc/self/mounts. FSCANNER_MOUNT_TABLE,
// when set, names a file in the format of mountinfo read in its place, so that
// tests can show the drive table a machine of their making.
#include <memory>
#include <string>

namespace platform::posix {

struct DriveTable;

// The drives of the mount table as it is now (`mountsWithoutLetter` filled).
std::unique_ptr<DriveTable> driveTableFromMounts();

// The Linux file-system type of the mount holding a native path ("" if none),
// and the name Windows would give it.
std::string mountFileSystemType(const std::string& nativePath);
std::u16string windowsFileSystemName(const std::string& linuxType);

}  // namespace platform::posix
