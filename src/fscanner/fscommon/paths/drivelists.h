#pragma once
// The include and exclusion lists handed to the walk of each scan entry: the
// paths of the entry's drive group that lie on its drive. Selecting them anew
// for every entry costs entries times paths; here each group's lists are taken
// once, and narrowed and compiled for the walk once for each drive, and the
// entries of a drive share them.
#include <map>
#include <string>
#include <vector>

#include "fscommon/paths/pathhelper.h"
#include "fscommon/paths/walklists.h"

namespace fscommon {

class DriveGroupLists {
public:
    // `includePatterns` and `exclusionPatterns`: the resolved patterns of the
    // scan paths and of the exclusion paths.
    DriveGroupLists(PathHelper& paths, const std::vector<PathEntry>& includePatterns,
                    const std::vector<PathEntry>& exclusionPatterns);

    // The lists of `entry`: those of its group (local, or remote and other)
    // whose text begins with the entry's text up to its first colon, case
    // ignored, compiled to test directories with `directoriesCaseSensitive`;
    // empty lists for an entry without a colon. Valid as long as this object.
    const WalkLists& listsFor(const PathEntry& entry, bool directoriesCaseSensitive);

private:
    struct GroupLists {
        std::vector<FsPath> includes;
        std::vector<FsPath> exclusions;
    };

    PathHelper& paths_;
    GroupLists local_;
    GroupLists remoteAndOther_;
    // By group mark, case rule and folded drive text.
    std::map<std::u16string, WalkLists> byDrive_;
    const WalkLists none_;
};

}  // namespace fscommon
