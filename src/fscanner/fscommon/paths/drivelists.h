#pragma once
// The include and exclusion lists handed to the walk of each scan entry: the
// paths of the entry's drive group that lie on its drive. Selecting them anew
// for every entry costs entries times paths; here each group's lists are taken
// once and narrowed once for each drive, and the entries of a drive share them.
#include <cstddef>
#include <vector>

#include "fscommon/paths/pathhelper.h"

namespace fscommon {

class DriveGroupLists {
public:
    // The lists of the entries of one drive in one group.
    struct Lists {
        std::vector<FsPath> includes;
        std::vector<FsPath> exclusions;
    };

    // No entries.
    DriveGroupLists() = default;
    // `includePatterns` and `exclusionPatterns`: the resolved patterns of the
    // scan paths and of the exclusion paths; `scanList`: the entries whose
    // lists are wanted.
    DriveGroupLists(PathHelper& paths, const std::vector<PathEntry>& includePatterns,
                    const std::vector<PathEntry>& exclusionPatterns, const std::vector<PathEntry>& scanList);

    // Where the lists of scanList[entry] are in drives(): those of its group
    // (local, or remote and other) whose text begins with the entry's text up
    // to its first colon, case ignored; empty lists for an entry without a
    // colon. Entries whose drive texts fold alike share one place.
    std::size_t driveOf(std::size_t entry) const { return driveOfEntry_[entry]; }
    const Lists& of(std::size_t entry) const { return drives_[driveOfEntry_[entry]]; }
    // One place per drive and group, in the order the scan list first meets them.
    const std::vector<Lists>& drives() const { return drives_; }

private:
    std::vector<Lists> drives_;
    std::vector<std::size_t> driveOfEntry_;
};

}  // namespace fscommon
