/*
 * Turns the query's lists, the machine's drives and the provider's settings into the plan that
 * walks read. Only copyQueryLists and askEntrySettings call the query here; the QueryPlan
 * constructor works on copies. Its stages feed one another: drives are pruned, roots listed, both
 * path lists resolved against them, and the scan parents merged into entries. Each entry carries
 * an index into the lists of its drive, and PlannedWalkLists compiles those lists in the same
 * order, so one index serves both.
 */
#include "provider_standard/queryplan.h"

#include <utility>

#include "fscommon/drives/drivehelper.h"

using fscommon::DriveGroupLists;
using fscommon::DriveHelper;
using fscommon::DriveInfo;
using fscommon::kAllDrives;
using fscommon::kLocalDriveGroup;
using fscommon::PathEntry;
using fscommon::PathHelper;
using fscommon::platformPathCase;
using fscommon::SignatureIndex;
using fscommon::WalkLists;

namespace {

// A null list gives an empty vector, so callers need not tell an absent list from an empty one.
template <class Record>
std::vector<Record> copyList(const FsList<Record>* list) {
    std::vector<Record> copy;
    if (list == nullptr) return copy;
    copy.reserve(list->size());
    for (const Record& record : *list) copy.push_back(record);
    return copy;
}

DriveGroup groupOf(const PathEntry& entry) {
    return (entry.drive.type() & kLocalDriveGroup) != 0 ? DriveGroup::local : DriveGroup::remoteAndOther;
}

}  // namespace

QueryLists copyQueryLists(FsQuery& query) {
    QueryLists lists;
    lists.scanPaths = copyList(query.scanPaths());
    lists.exclusionPaths = copyList(query.excludedPaths());
    lists.fileSystemsToKeep = copyList(query.fileSystemsToKeep());
    lists.fileSystemsToDrop = copyList(query.fileSystemsToDrop());
    return lists;
}

EntrySettings askEntrySettings(FsQuery& query) {
    EntrySettings settings;
    settings.columnsCaseSensitive = query.caseSensitive() ? 1 : 0;
    // Only the pointer is kept, so the text must stay valid until the caller has used or copied
    // it.
    settings.filterText = query.filterExpression();
    // Asked again rather than reused, so a query that changes its answer between calls can give
    // the two flags different values.
    settings.walkCaseSensitive = query.caseSensitive() ? 1 : 0;
    return settings;
}

// The settings are copied, but signatureLists is a borrowed pointer and must stay valid while the
// plan is used.
QueryPlan::QueryPlan(const QueryLists& lists, std::vector<DriveInfo> allDrives, const ProviderSettings& settings)
    : settings_(settings), allDrives_(std::move(allDrives)) {
    DriveHelper drives;
    PathHelper paths;
    drives.fileSystemDriveListPruning(allDrives_, keptDrives_, lists.fileSystemsToKeep, lists.fileSystemsToDrop);

    std::vector<FsPath> allRoots, keptRoots;
    std::vector<FsPath>& droppedRoots = droppedRoots_;
    paths.buildRootList(allDrives_, allRoots);
    paths.buildRootList(keptDrives_, keptRoots);
    paths.subtractPathList(allRoots, keptRoots, droppedRoots);

    // Where the file system folds case, file-name patterns that differ only in
    // case stay apart in the resolver: a case-sensitive query tells them apart,
    // and for one that ignores case both match the same names. So the resolver
    // needs no case flag, and the plan asks nothing of the query.
    constexpr bool keepNamePatternsApart = true;
    paths.pathResolver(lists.scanPaths, keptDrives_, keptRoots, droppedRoots, scan_.parents, scan_.patterns,
                       scan_.excluded, scan_.unresolved, kLocalDriveGroup, platformPathCase(), keepNamePatternsApart,
                       settings.keepsNotes ? &scanNotes_ : nullptr);
    paths.pathResolver(lists.exclusionPaths, keptDrives_, keptRoots, droppedRoots, exclusion_.parents,
                       exclusion_.patterns, exclusion_.excluded, exclusion_.unresolved, kAllDrives, platformPathCase(),
                       keepNamePatternsApart, settings.keepsNotes ? &exclusionNotes_ : nullptr);

    std::vector<PathEntry> scanList;
    paths.mergeResolvedPaths(scan_.parents, scanList);
    // Must come before the loop, which moves the paths out of scanList; driveOf(i) relies on the
    // positions of this same list.
    driveLists_ = DriveGroupLists(paths, scan_.patterns, exclusion_.patterns, scanList);
    entries_.reserve(scanList.size());
    for (std::size_t i = 0; i < scanList.size(); ++i) {
        // Taken before the push, because the braces there evaluate left to right and the entry
        // would already be moved from.
        const DriveGroup group = groupOf(scanList[i]);
        entries_.push_back(Entry{std::move(scanList[i]), group, driveLists_.driveOf(i)});
    }

    if (settings_.signatureLists != nullptr) signatures_ = std::make_unique<SignatureIndex>(*settings_.signatureLists);
}

PlannedWalkLists::PlannedWalkLists(const QueryPlan& plan, bool directoriesCaseSensitive)
    : directoriesCaseSensitive_(directoriesCaseSensitive) {
    // No list may be skipped or reordered: an entry whose index is 1 reads byDrive_[1].
    byDrive_.reserve(plan.driveLists().size());
    for (const fscommon::DriveGroupLists::Lists& lists : plan.driveLists()) {
        byDrive_.push_back(
            std::make_unique<const WalkLists>(lists.includes, lists.exclusions, directoriesCaseSensitive));
    }
}
