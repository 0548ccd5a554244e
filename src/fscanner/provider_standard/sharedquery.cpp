// The shared query (fscanner/fssharedquery.h): the plan built once at its
// start, the scan entries walked by every thread the host lends, the result
// at its end.
#include "fscanner/fssharedquery.h"

#include <memory>
#include <vector>

#include "fscanner/fsprovider.h"
#include "fscommon/drives/drivehelper.h"
#include "fscommon/paths/pathhelper.h"
#include "fscommon/scan/sharedwalk.h"
#include "host/base.h"
#include "host/cclogwrapper.h"
#include "platform/platform.h"
#include "provider_standard/boundary.h"
#include "provider_standard/fs_standardprovider.h"
#include "provider_standard/queryplan.h"
#include "provider_standard/threadstep.h"

using fscommon::DriveHelper;
using fscommon::DriveInfo;
using fscommon::SharedWalk;
using fscommon::SharedWalkEntry;
using fscommon::directoryCaseSensitive;
using fscommon::kAllDrives;

namespace {

constexpr const char* kUnit = "src/fscanner/provider_standard/sharedquery";

}  // namespace

// One running query, from fsSharedQueryStart to fsSharedQueryEnd. The member order matters:
// walkLists keeps a reference to plan, and the entries handed to walk point into both, so both are
// built before walk and, members being destroyed in reverse order, outlive it.
struct FsSharedQuery {
    FsSharedQuery(FS_StandardProvider* provider, const QueryLists& lists, std::vector<DriveInfo> drives)
        : provider(provider),
          plan(lists, std::move(drives), ProviderSettings{provider->columnMask(), provider->signatureLists(), provider->digestRequest()}),
          walkLists(plan) {}

    FS_StandardProvider* provider;
    const QueryPlan plan;
    WalkListsByRule walkLists;
    std::unique_ptr<SharedWalk> walk;
};

namespace {

// The callback the walk gets for tracing an entry; context is the FsSharedQuery. The index is
// looked up in plan.entries(), so the entries given to the walk must stay one for one in the
// plan's order.
void traceScanning(void* context, std::size_t index, const SharedWalkEntry& entry) {
    const auto* shared = static_cast<const FsSharedQuery*>(context);
    const FsPath& path = entry.entry.path;
    getCcLogFs()->traceMAX(
        __LINE__, kUnit, "fsSharedQueryWork",
        shared->plan.entries()[index].group == DriveGroup::local
            ? "fsSharedQueryWork - scanning [mdLocalDriveGroup] [%S,%d] path...\n"
            : "fsSharedQueryWork - scanning [mdRemoteDriveGroup] and [mdOtherDriveGroup] [%S,%d] path...\n",
        path.text(), static_cast<int>(path.recursive()));
}

// Builds the plan, one walk entry per planned entry, and the walk over them. Until the release at
// the end the unique_ptr owns everything, so an exception on the way frees it all.
FsSharedQuery* startQuery(FsProvider* provider, FsFileVisitor* visitor, FsQuery* query, int timeBudgetMs) {
    CcLogWrapper* log = getCcLogFs();
    if (provider == nullptr || visitor == nullptr || query == nullptr) {
        log->traceMAX(__LINE__, kUnit, "fsSharedQueryStart",
                      "fsSharedQueryStart - no provider, visitor or query: not started\n");
        return nullptr;
    }
    // Every provider this library's factory makes is its standard provider.
    auto* standard = static_cast<FS_StandardProvider*>(provider);
    // The starting thread takes its step as well, before the drives are listed.
    runThreadStep(standard);

    // The query's slots in executeQuery's order: its lists, the CPU setting,
    // then each entry's settings.
    const QueryLists lists = copyQueryLists(*query);
    std::vector<DriveInfo> drives;
    DriveHelper().buildDriveList(drives, kAllDrives);
    auto shared = std::make_unique<FsSharedQuery>(standard, lists, std::move(drives));
    // The percentage is stored process-wide, and every call makes each throttled thread restart
    // its measuring window, so this belongs at the start of a query and not in fsSharedQueryWork.
    CpuThreshold::Initialize(query->cpuThrottleSetting());

    const QueryPlan& plan = shared->plan;
    std::vector<SharedWalkEntry> entries;
    entries.reserve(plan.entries().size());
    for (const QueryPlan::Entry& planned : plan.entries()) {
        // Asked here, on the starting thread, for every entry before any walking: the walk is
        // given only the answers, not the query.
        const EntrySettings settings = askEntrySettings(*query);
        const bool directoriesCaseSensitive = directoryCaseSensitive(settings.walkCaseSensitive != 0);
        SharedWalkEntry entry;
        entry.entry = planned.entry;
        // The pointer stays valid while the shared query lives, because each compiled list sits in
        // its own heap block. Entries whose rules are false, true, false use sets 0, 1, 0: the
        // third reuses the first's.
        entry.lists = &shared->walkLists.forRule(directoriesCaseSensitive).of(planned);
        entry.walkCaseSensitive = settings.walkCaseSensitive;
        // A null filter text is kept apart from an empty one by this flag; the text itself is
        // assigned only when there is one.
        entry.filterIsNull = settings.filterText == nullptr;
        if (settings.filterText != nullptr) entry.filterText = settings.filterText;
        entry.columnsCaseSensitive = settings.columnsCaseSensitive;
        entry.columnMask = plan.columnMask();
        entry.signatureLists = plan.signatureLists();
        entry.signatures = plan.signatures();
        entry.digestRequest = plan.digestRequest();
        entries.push_back(std::move(entry));
    }
    shared->walk = std::make_unique<SharedWalk>(visitor, std::move(entries), timeBudgetMs, &traceScanning, shared.get());
    // Ownership passes to the caller, and fsSharedQueryEnd takes it back.
    return shared.release();
}

}  // namespace

// On Windows memory running out gives null (see boundary.h); on Linux
// std::bad_alloc leaves the call.
extern "C" FSCANNER_API FsSharedQuery* fsSharedQueryStart(FsProvider* provider, FsFileVisitor* visitor,
                                                          FsQuery* query, int timeBudgetMs) {
    return boundary::enter(__LINE__, "fsSharedQueryStart", "fsSharedQueryStart - out of memory, not started\n",
                           static_cast<FsSharedQuery*>(nullptr),
                           [&] { return startQuery(provider, visitor, query, timeBudgetMs); });
}

// Run by each thread that is lent. The 0 says only that this thread's work returned; how the query
// itself ended is told by fsSharedQueryEnd.
extern "C" FSCANNER_API int fsSharedQueryWork(FsSharedQuery* shared) {
    if (shared == nullptr) return kFsQueryListingFailed;
    return boundary::enter(__LINE__, "fsSharedQueryWork", "fsSharedQueryWork - out of memory, the query ends -> 3\n",
                           static_cast<int>(kFsQueryOutOfMemory), [&] {
                               runThreadStep(shared->provider);
                               shared->walk->work();
                               return 0;
                           });
}

extern "C" FSCANNER_API void fsSharedQueryLeave(FsSharedQuery* shared) {
    if (shared != nullptr) shared->walk->leave();
}

// Takes the query back and frees it on return, so no thread may still be in fsSharedQueryWork or
// fsSharedQueryLeave with this pointer, nor use it afterwards.
extern "C" FSCANNER_API int fsSharedQueryEnd(FsSharedQuery* shared) {
    if (shared == nullptr) return kFsQueryListingFailed;
    const std::unique_ptr<FsSharedQuery> owned(shared);
    // Work that every thread left is done here, so that no file is lost
    // (leaving has no effect here).
    if (owned->walk->unfinished()) {
        boundary::enter(__LINE__, "fsSharedQueryEnd", "fsSharedQueryEnd - out of memory, the query ends -> 3\n", 0,
                        [&] {
                            runThreadStep(owned->provider);
                            while (owned->walk->unfinished()) owned->walk->work();
                            return 0;
                        });
    }
    // Read after the remaining work, so it covers that too. The value of the boundary call above
    // is not used.
    const int result = owned->walk->result();
    if (result != 0) {
        getCcLogFs()->traceMAX(__LINE__, kUnit, "fsSharedQueryEnd", "fsSharedQueryEnd - the query ended -> %d\n",
                               result);
    }
    return result;
}
