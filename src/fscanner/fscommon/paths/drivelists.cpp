#include "fscommon/paths/drivelists.h"

#include <tuple>
#include <utility>

#include "fscommon/text/texthelper.h"

namespace fscommon {

namespace {

bool isLocal(const PathEntry& entry) { return (entry.drive.type() & kLocalDriveGroup) != 0; }

void selectGroup(PathHelper& paths, const std::vector<PathEntry>& entries, bool local, std::vector<FsPath>& out) {
    if (local) {
        paths.selectPathsByDriveType(entries, kLocalDriveGroup, out);
    } else {
        paths.selectPathsByDriveType(entries, kRemoteDriveGroup, out);
        paths.selectPathsByDriveType(entries, kOtherDriveGroup, out);
    }
}

}  // namespace

DriveGroupLists::DriveGroupLists(PathHelper& paths, const std::vector<PathEntry>& includePatterns,
                                 const std::vector<PathEntry>& exclusionPatterns)
    : paths_(paths), none_({}, {}, true) {
    selectGroup(paths, includePatterns, true, local_.includes);
    selectGroup(paths, includePatterns, false, remoteAndOther_.includes);
    selectGroup(paths, exclusionPatterns, true, local_.exclusions);
    selectGroup(paths, exclusionPatterns, false, remoteAndOther_.exclusions);
}

const WalkLists& DriveGroupLists::listsFor(const PathEntry& entry, bool directoriesCaseSensitive) {
    const char16_t* text = entry.path.text();
    if (text == nullptr) return none_;
    const bool local = isLocal(entry);
    // Entries whose drive texts fold alike select the same paths.
    std::u16string key{local ? u'L' : u'R', directoriesCaseSensitive ? u'S' : u'F'};
    for (; *text != 0 && *text != u':'; ++text) key += foldCase(*text);
    if (*text != u':') return none_;
    key += u':';
    const auto found = byDrive_.find(key);
    if (found != byDrive_.end()) return found->second;
    const GroupLists& group = local ? local_ : remoteAndOther_;
    std::vector<FsPath> includes, exclusions;
    paths_.selectSameDrivePaths(entry, group.includes, includes);
    paths_.selectSameDrivePaths(entry, group.exclusions, exclusions);
    return byDrive_
        .emplace(std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                 std::forward_as_tuple(std::move(includes), std::move(exclusions), directoriesCaseSensitive))
        .first->second;
}

}  // namespace fscommon
