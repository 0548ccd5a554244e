/*
 * Sorts the resolved patterns into a local group and a group of remote and other drives, then
 * narrows each group once for every distinct drive in the scan list. Entries with the same drive
 * key share one place in drives_, and driveOfEntry_ maps each scan entry to its place.
 */
#include "fscommon/paths/drivelists.h"

#include <map>
#include <string>

#include "fscommon/text/texthelper.h"

namespace fscommon {

namespace {

bool isLocal(const PathEntry& entry) { return (entry.drive.type() & kLocalDriveGroup) != 0; }

void selectGroup(PathHelper& paths, const std::vector<PathEntry>& entries, bool local, std::vector<FsPath>& out) {
    if (local) {
        paths.selectPathsByDriveType(entries, kLocalDriveGroup, out);
    } else {
        // Two calls keep the order: paths on remote drives come before those on other drives,
        // whatever their order in the entries.
        paths.selectPathsByDriveType(entries, kRemoteDriveGroup, out);
        paths.selectPathsByDriveType(entries, kOtherDriveGroup, out);
    }
}

// The group mark and the folded drive text up to and including the first
// colon; empty for an entry without a colon (or without a text).
std::u16string driveKey(const PathEntry& entry) {
    const char16_t* text = entry.path.text();
    if (text == nullptr) return {};
    // The mark keeps a local and a remote entry with the same drive text apart, as their lists
    // come from different groups.
    std::u16string key{isLocal(entry) ? u'L' : u'R'};
    for (; *text != 0 && *text != u':'; ++text) key += foldCase(*text);
    if (*text != u':') return {};
    key += u':';
    return key;
}

}  // namespace

DriveGroupLists::DriveGroupLists(PathHelper& paths, const std::vector<PathEntry>& includePatterns,
                                 const std::vector<PathEntry>& exclusionPatterns,
                                 const std::vector<PathEntry>& scanList) {
    Lists local, remoteAndOther;
    selectGroup(paths, includePatterns, true, local.includes);
    selectGroup(paths, includePatterns, false, remoteAndOther.includes);
    selectGroup(paths, exclusionPatterns, true, local.exclusions);
    selectGroup(paths, exclusionPatterns, false, remoteAndOther.exclusions);

    std::map<std::u16string, std::size_t> placeOfKey;
    driveOfEntry_.reserve(scanList.size());
    for (const PathEntry& entry : scanList) {
        // The current size is the index the next place will get; a known key ignores it and keeps
        // its own. Local entries C:\a, D:\x and c:\b get places 0, 1 and 0.
        const auto [found, isNew] = placeOfKey.try_emplace(driveKey(entry), drives_.size());
        if (isNew) {
            Lists& lists = drives_.emplace_back();
            // Entries without a colon all share the empty key, and its lists stay empty.
            if (!found->first.empty()) {
                const Lists& group = isLocal(entry) ? local : remoteAndOther;
                paths.selectSameDrivePaths(entry, group.includes, lists.includes);
                paths.selectSameDrivePaths(entry, group.exclusions, lists.exclusions);
            }
        }
        driveOfEntry_.push_back(found->second);
    }
}

}  // namespace fscommon
