#pragma once
// The drive table of FSCANNER_DRIVES, which replaces the mount table:
//   C:=/srv/a;Z:=/mnt/share,remote,NTFS;R:=/tmp/r,ramdisk
// Entries separated by ';', each a letter, ":=", an absolute directory and
// optionally a type (removable|fixed|remote|cdrom|ramdisk|unknown, lower case,
// default fixed) and a file-system name (default that of the mount holding the
// directory), separated by ','. An entry that is not of this form, names a
// letter a second time, or a directory that is not there, is left out with
// the reason, for the host to say. Empty entries are nothing.
#include <memory>
#include <string>

namespace platform::posix {

struct DriveTable;

std::unique_ptr<DriveTable> driveTableFromSetting(const std::string& setting);

}  // namespace platform::posix
