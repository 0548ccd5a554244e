#pragma once
// The machine's drives: listing with type bits and file-system names, pruning
// by the query's file-system lists, lookup by drive letter.
#include <cstdint>
#include <vector>

#include "fscanner/fsrecords.h"
#include "fscommon/drives/driveinfo.h"

class CcLogWrapper;

namespace fscommon {

// The drive-type bit of a system drive type (0 for unknown and no-root drives).
std::uint32_t driveTypeBit(std::uint32_t systemDriveType);

class DriveHelper {
public:
    DriveHelper();

    // Appends every drive whose bit is in `typeMask`, in the system's order,
    // and returns true. No buffer for the drive strings (the text heap giving
    // null) raises std::bad_alloc.
    bool buildDriveList(std::vector<DriveInfo>& drives, std::uint32_t typeMask);

    // Appends copies of the drives whose file system passes the keep and drop
    // lists (whole names, case ignored); dropped drives are traced.
    void fileSystemDriveListPruning(const std::vector<DriveInfo>& drives, std::vector<DriveInfo>& kept,
                                    const std::vector<FsString>& keep, const std::vector<FsString>& drop);

    // The index of the first drive whose root begins with `text` (which must end
    // in a colon), or -1.
    static int findDrive(const std::vector<DriveInfo>& drives, const char16_t* text, bool caseSensitive);

private:
    void appendDrives(const char16_t* strings, std::uint32_t length, std::vector<DriveInfo>& drives,
                      std::uint32_t typeMask);
    CcLogWrapper* log_;
};

}  // namespace fscommon
