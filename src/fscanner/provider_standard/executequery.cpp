// One query of the host: drives, path resolution, the scan list, one walk per
// scan entry, and the result code.
#include <memory>
#include <vector>

#include "fscommon/drives/drivehelper.h"
#include "fscommon/drives/wow64helper.h"
#include "fscommon/filter/columnset.h"
#include "fscommon/paths/drivelists.h"
#include "fscommon/paths/pathhelper.h"
#include "fscommon/scan/fsbuild.h"
#include "fscommon/scan/signatureindex.h"
#include "host/base.h"
#include "host/cclogwrapper.h"
#include "platform/platform.h"
#include "provider_standard/boundary.h"
#include "provider_standard/fs_standardprovider.h"
#include "provider_standard/threadmarkslot.h"

using fscommon::ColumnSet;
using fscommon::DriveGroupLists;
using fscommon::DriveHelper;
using fscommon::DriveInfo;
using fscommon::PathEntry;
using fscommon::PathHelper;
using fscommon::SignatureIndex;
using fscommon::WalkLists;
using fscommon::Wow64Helper;
using fscommon::directoryCaseSensitive;
using fscommon::fs_build;
using fscommon::kAllDrives;
using fscommon::kLocalDriveGroup;
using fscommon::kWalkDone;
using fscommon::kWalkListingFailed;
using fscommon::kWalkOutOfTime;
using fscommon::platformPathCase;

namespace {

constexpr const char* kUnit = "src/fscanner/provider_standard/fs_standardprovider";

template <class Record>
std::vector<Record> copyList(const FsList<Record>* list) {
    std::vector<Record> copy;
    if (list == nullptr) return copy;
    copy.reserve(list->size());
    for (const Record& record : *list) copy.push_back(record);
    return copy;
}

// The four outputs of one resolver call.
struct ResolvedPaths {
    std::vector<PathEntry> parents;
    std::vector<PathEntry> patterns;
    std::vector<PathEntry> excluded;
    std::vector<PathEntry> unresolved;
};

bool isLocal(const PathEntry& entry) { return (entry.drive.type() & kLocalDriveGroup) != 0; }

// Turns WOW64 file-system redirection off once on each thread that queries.
void threadStep(FsProvider* provider) {
    const std::uint32_t slot = threadmarkslot::index();
    if (platform::tlsGetValue(slot) != nullptr) return;
    Wow64Helper helper;
    helper.wow64DisableWow64FsRedirection();
    platform::tlsSetValue(slot, provider);
}

}  // namespace

int FS_StandardProvider::executeQuery(FsFileVisitor* visitor, FsQuery* query, void*, int timeBudgetMs) {
    return boundary::enter(__LINE__, "executeQuery",
                           "FS_StandardProvider::executeQuery - out of memory, the query ends -> 3\n",
                           static_cast<int>(kFsQueryOutOfMemory),
                           [&] { return runQuery(visitor, query, timeBudgetMs); });
}

int FS_StandardProvider::runQuery(FsFileVisitor* visitor, FsQuery* query, int timeBudgetMs) {
    CcLogWrapper* log = getCcLogFs();
    if (visitor == nullptr || query == nullptr) {
        log->traceMAX(__LINE__, kUnit, "executeQuery", "FS_StandardProvider::executeQuery - no visitor or no query\n");
        return kWalkListingFailed;
    }
    threadStep(this);

    DriveHelper driveHelper;
    PathHelper paths;

    const std::vector<FsPath> scanPaths = copyList(query->scanPaths());
    const std::vector<FsPath> exclusionPaths = copyList(query->excludedPaths());
    const std::vector<FsString> keep = copyList(query->fileSystemsToKeep());
    const std::vector<FsString> drop = copyList(query->fileSystemsToDrop());
    // Where the file system folds case, file-name patterns that differ only in
    // case stay apart in the resolver: a case-sensitive query tells them apart,
    // and for one that ignores case both match the same names. So the resolver
    // needs no case flag, and the query's slots are asked in their order.
    constexpr bool keepNamePatternsApart = true;

    std::vector<DriveInfo> allDrives, keptDrives;
    driveHelper.buildDriveList(allDrives, kAllDrives);
    driveHelper.fileSystemDriveListPruning(allDrives, keptDrives, keep, drop);

    std::vector<FsPath> allRoots, keptRoots, droppedRoots;
    paths.buildRootList(allDrives, allRoots);
    paths.buildRootList(keptDrives, keptRoots);
    paths.subtractPathList(allRoots, keptRoots, droppedRoots);

    ResolvedPaths scan, exclusion;
    paths.pathResolver(scanPaths, keptDrives, keptRoots, droppedRoots, scan.parents, scan.patterns, scan.excluded,
                       scan.unresolved, kLocalDriveGroup, platformPathCase(), keepNamePatternsApart);
    paths.pathResolver(exclusionPaths, keptDrives, keptRoots, droppedRoots, exclusion.parents, exclusion.patterns,
                       exclusion.excluded, exclusion.unresolved, kAllDrives, platformPathCase(), keepNamePatternsApart);

    std::vector<PathEntry> scanList;
    paths.mergeResolvedPaths(scan.parents, scanList);

    DriveGroupLists entryLists(paths, scan.patterns, exclusion.patterns);

    CpuThreshold::Initialize(query->cpuThrottleSetting());

    // The signature lists are indexed once per query, so a file's test costs
    // the same whatever their length.
    const FsSignatureLists* signatureLists = signatureLists_;
    std::unique_ptr<SignatureIndex> signatures;
    if (signatureLists != nullptr) signatures = std::make_unique<SignatureIndex>(*signatureLists);

    const std::uint32_t digestRequest = digestRequest_.load(std::memory_order_relaxed);
    bool anyListingFailed = false;
    for (PathEntry& entry : scanList) {
        const bool local = isLocal(entry);
        if (local) {
            log->traceMAX(__LINE__, kUnit, "executeQuery",
                          "FS_StandardProvider::executeQuery - scanning [mdLocalDriveGroup] [%S,%d] path...\n",
                          entry.path.text(), static_cast<int>(entry.path.recursive()));
        } else {
            log->traceMAX(__LINE__, kUnit, "executeQuery",
                          "FS_StandardProvider::executeQuery - scanning [mdRemoteDriveGroup] and [mdOtherDriveGroup] "
                          "[%S,%d] path...\n",
                          entry.path.text(), static_cast<int>(entry.path.recursive()));
        }
        const std::uint8_t caseSensitive = query->caseSensitive() ? 1 : 0;
        const char16_t* filterText = query->filterExpression();
        ColumnSet columns(filterText, caseSensitive, columnMask_, signatureLists);
        const std::uint8_t walkCaseSensitive = query->caseSensitive() ? 1 : 0;
        const WalkLists& lists = entryLists.listsFor(entry, directoryCaseSensitive(walkCaseSensitive != 0));
        const int result =
            fs_build(visitor, &columns, &entry, lists, walkCaseSensitive, timeBudgetMs, signatures.get(), digestRequest);
        if (result != kWalkDone) {
            log->traceMAX(__LINE__, kUnit, "executeQuery",
                          local ? "FS_StandardProvider::executeQuery - scan of LOCAL [%ls] failed -> %d\n"
                                : "FS_StandardProvider::executeQuery - scan of REMOTE [%ls] failed -> %d\n",
                          entry.path.text(), result);
            if (result == kWalkOutOfTime) return kWalkOutOfTime;
            anyListingFailed = true;
        }
    }
    return anyListingFailed ? kWalkListingFailed : kWalkDone;
}
