/*
 * Splits include and exclusion paths by drive group in the constructor, then serves each scan
 * entry from the group that its drive type selects. A lookup builds a key from the entry's text,
 * and only a key not met before causes the group's two lists to be narrowed and stored.
 */
#include "fscommon/drivelists.h"

#include "fscommon/texthelper.h"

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
    : paths_(paths) {
    selectGroup(paths, includePatterns, true, local_.includes);
    selectGroup(paths, includePatterns, false, remoteAndOther_.includes);
    selectGroup(paths, exclusionPatterns, true, local_.exclusions);
    selectGroup(paths, exclusionPatterns, false, remoteAndOther_.exclusions);
}

const EntryLists& DriveGroupLists::listsFor(const PathEntry& entry) {
    const char16_t* text = entry.path.text();
    if (text == nullptr) return none_;
    const bool local = isLocal(entry);
    // Entries whose drive texts fold alike select the same paths.
    std::u16string key(1, local ? u'L' : u'R');
    // A local entry `C:\data` gives the mark L, the folded C and a colon. The mark keeps a local
    // and a non-local entry with equal drive text apart, as they narrow different groups.
    for (; *text != 0 && *text != u':'; ++text) key += foldCase(*text);
    if (*text != u':') return none_;
    key += u':';
    const auto found = byDrive_.find(key);
    if (found != byDrive_.end()) return found->second;
    const EntryLists& group = local ? local_ : remoteAndOther_;
    EntryLists narrowed;
    paths_.selectSameDrivePaths(entry, group.includes, narrowed.includes);
    paths_.selectSameDrivePaths(entry, group.exclusions, narrowed.exclusions);
    // Inserting into a std::map does not move its elements, so references returned earlier stay
    // valid.
    return byDrive_.emplace(std::move(key), std::move(narrowed)).first->second;
}
