#pragma once
// The include and exclusion lists handed to the walk of each scan entry: the
// paths of the entry's drive group that lie on its drive. Selecting them anew
// for every entry costs entries times paths; here each group's lists are taken
// once and narrowed once for each drive, and the entries of a drive share them.
#include <map>
#include <string>
#include <vector>

#include "fscommon/pathhelper.h"

struct EntryLists {
    std::vector<FsPath> includes;
    std::vector<FsPath> exclusions;
};

class DriveGroupLists {
public:
    // `includePatterns` and `exclusionPatterns`: the resolved patterns of the
    // scan paths and of the exclusion paths.
    DriveGroupLists(PathHelper& paths, const std::vector<PathEntry>& includePatterns,
                    const std::vector<PathEntry>& exclusionPatterns);

    // The lists of `entry`: those of its group (local, or remote and other)
    // whose text begins with the entry's text up to its first colon, case
    // ignored; empty lists for an entry without a colon. Valid as long as
    // this object.
    const EntryLists& listsFor(const PathEntry& entry);

private:
    PathHelper& paths_;
    EntryLists local_;
    EntryLists remoteAndOther_;
    std::map<std::u16string, EntryLists> byDrive_;  // by group mark and folded drive text
    const EntryLists none_;
};
