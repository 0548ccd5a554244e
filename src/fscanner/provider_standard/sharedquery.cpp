// The shared query (fscanner/fssharedquery.h): the plan built once at its
// start, the scan entries walked by every thread the host lends, the result
// at its end.
#include "fscanner/fssharedquery.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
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
#include "provider_standard/queryproblems.h"
#include "provider_standard/threadstep.h"

using fscommon::directoryCaseSensitive;
using fscommon::DriveHelper;
using fscommon::DriveInfo;
using fscommon::kAllDrives;
using fscommon::SharedWalk;
using fscommon::SharedWalkEntry;

namespace {

constexpr const char* kUnit = "src/fscanner/provider_standard/sharedquery";

}  // namespace

struct FsSharedQuery {
    FsSharedQuery(FS_StandardProvider* provider, QueryLists queryLists, std::vector<DriveInfo> drives,
                  const fscommon::ProblemReport& report)
        : provider(provider),
          lists(std::move(queryLists)),
          plan(lists, std::move(drives),
               ProviderSettings{provider->columnMask(), provider->signatureLists(), provider->digestRequest(),
                                report.active()}),
          problems(report, lists, plan),
          selector(provider->fileSelector()),
          walkLists(plan) {}

    FS_StandardProvider* provider;
    const QueryLists lists;
    const QueryPlan plan;
    const QueryProblems problems;
    const fscommon::FileSelector selector;
    WalkListsByRule walkLists;
    std::unique_ptr<SharedWalk> walk;
    int callsUnderWay = 0;  // fsSharedQueryWork calls (under the live queries' lock)
};

namespace {

// The shared queries started and not yet ended: a handle that is not one of
// them (ended, or never started) is refused, not used, and an end waits for
// the work calls under way.
class LiveQueries {
public:
    void add(FsSharedQuery* query) {
        std::lock_guard<std::mutex> lock(mutex_);
        live_.push_back(query);
    }
    // Counts a work call on a live query; false for any other handle.
    bool beginCall(FsSharedQuery* query) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!isLive(query)) return false;
        ++query->callsUnderWay;
        return true;
    }
    void endCall(FsSharedQuery* query) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--query->callsUnderWay == 0) callsEnded_.notify_all();
    }
    // Whether `query` is live, then runs `action` on it while it stays so.
    template <class Action>
    bool with(FsSharedQuery* query, Action&& action) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!isLive(query)) return false;
        action(*query);
        return true;
    }
    // Takes `query` out of the live ones (later calls with it are refused)
    // once no work call runs on it; false when it is not live.
    bool remove(FsSharedQuery* query) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!isLive(query)) return false;
        live_.erase(std::find(live_.begin(), live_.end(), query));
        callsEnded_.wait(lock, [&] { return query->callsUnderWay == 0; });
        return true;
    }

private:
    bool isLive(FsSharedQuery* query) const {
        return query != nullptr && std::find(live_.begin(), live_.end(), query) != live_.end();
    }

    std::mutex mutex_;
    std::condition_variable callsEnded_;
    std::vector<FsSharedQuery*> live_;
};

LiveQueries& liveQueries() {
    static LiveQueries* queries = new LiveQueries;  // lives as long as the library
    return *queries;
}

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

FsSharedQuery* startQuery(FsProvider* provider, FsFileVisitor* visitor, FsQuery* query, int timeBudgetMs) {
    CcLogWrapper* log = getCcLogFs();
    if (provider == nullptr || visitor == nullptr || query == nullptr) {
        log->traceMAX(__LINE__, kUnit, "fsSharedQueryStart",
                      "fsSharedQueryStart - no provider, visitor or query: not started\n");
        return nullptr;
    }
    if (!FS_StandardProvider::withLiving(provider, [](FS_StandardProvider&) {})) {
        log->traceMAX(__LINE__, kUnit, "fsSharedQueryStart",
                      "fsSharedQueryStart - not a living provider of this library: not started\n");
        return nullptr;
    }
    // Every provider this library's factory makes is its standard provider.
    auto* standard = static_cast<FS_StandardProvider*>(provider);
    runThreadStep(standard);

    // The query's slots in executeQuery's order: its lists, the CPU setting,
    // then each entry's settings.
    QueryLists lists = copyQueryLists(*query);
    std::vector<DriveInfo> drives;
    DriveHelper().buildDriveList(drives, kAllDrives);
    auto shared =
        std::make_unique<FsSharedQuery>(standard, std::move(lists), std::move(drives), standard->problemReport());
    shared->problems.reportStart();
    CpuThreshold::Initialize(query->cpuThrottleSetting());

    const QueryPlan& plan = shared->plan;
    std::vector<SharedWalkEntry> entries;
    entries.reserve(plan.entries().size());
    for (std::size_t index = 0; index < plan.entries().size(); ++index) {
        const QueryPlan::Entry& planned = plan.entries()[index];
        const EntrySettings settings = askEntrySettings(*query);
        const bool directoriesCaseSensitive = directoryCaseSensitive(settings.walkCaseSensitive != 0);
        SharedWalkEntry entry;
        entry.entry = planned.entry;
        entry.lists = &shared->walkLists.forRule(directoriesCaseSensitive).of(planned);
        entry.walkCaseSensitive = settings.walkCaseSensitive;
        entry.filterIsNull = settings.filterText == nullptr;
        if (settings.filterText != nullptr) entry.filterText = settings.filterText;
        entry.columnsCaseSensitive = settings.columnsCaseSensitive;
        entry.columnMask = plan.columnMask();
        entry.signatureLists = plan.signatureLists();
        entry.signatures = plan.signatures();
        entry.digestRequest = plan.digestRequest();
        entry.problems = shared->problems.entry(index);
        entry.selector = shared->selector.function != nullptr ? &shared->selector : nullptr;
        entry.hostReadsNoStatus = standard->noStatus();
        entries.push_back(std::move(entry));
    }
    shared->walk =
        std::make_unique<SharedWalk>(visitor, std::move(entries), timeBudgetMs, &traceScanning, shared.get());
    liveQueries().add(shared.get());
    return shared.release();
}

}  // namespace

// On Windows memory running out gives null (see boundary.h); on Linux
// std::bad_alloc leaves the call.
extern "C" FSCANNER_API FsSharedQuery* fsSharedQueryStart(FsProvider* provider, FsFileVisitor* visitor, FsQuery* query,
                                                          int timeBudgetMs) {
    return boundary::enter(__LINE__, "fsSharedQueryStart", "fsSharedQueryStart - out of memory, not started\n",
                           static_cast<FsSharedQuery*>(nullptr),
                           [&] { return startQuery(provider, visitor, query, timeBudgetMs); });
}

extern "C" FSCANNER_API int fsSharedQueryWork(FsSharedQuery* shared) {
    // A null handle, or one that ended or never started, is refused.
    if (!liveQueries().beginCall(shared)) return kFsQueryListingFailed;
    struct Call {
        FsSharedQuery* shared;
        ~Call() { liveQueries().endCall(shared); }
    } call{shared};
    return boundary::enter(__LINE__, "fsSharedQueryWork", "fsSharedQueryWork - out of memory, the query ends -> 3\n",
                           static_cast<int>(kFsQueryOutOfMemory), [&] {
                               runThreadStep(shared->provider);
                               shared->walk->work();
                               return 0;
                           });
}

extern "C" FSCANNER_API void fsSharedQueryLeave(FsSharedQuery* shared) {
    liveQueries().with(shared, [](FsSharedQuery& query) { query.walk->leave(); });
}

extern "C" FSCANNER_API int fsSharedQueryEnd(FsSharedQuery* shared) {
    if (shared == nullptr) return kFsQueryListingFailed;
    CcLogWrapper* log = getCcLogFs();
    bool fromItsOwnWork = false;
    if (!liveQueries().with(shared, [&](FsSharedQuery& query) { fromItsOwnWork = query.walk->insideWork(); })) {
        log->traceMAX(__LINE__, kUnit, "fsSharedQueryEnd", "fsSharedQueryEnd - not a running shared query\n");
        return kFsSharedQueryNotEnded;
    }
    // A thread that works in it cannot wait for its own work to end.
    if (fromItsOwnWork) {
        log->traceMAX(__LINE__, kUnit, "fsSharedQueryEnd",
                      "fsSharedQueryEnd - called inside its own work: not ended\n");
        return kFsSharedQueryNotEnded;
    }
    // Later calls with it are refused; the work calls under way end first.
    if (!liveQueries().remove(shared)) return kFsSharedQueryNotEnded;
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
    const int result = owned->walk->result();
    owned->problems.reportEnd(result != 0);
    if (result != 0) {
        log->traceMAX(__LINE__, kUnit, "fsSharedQueryEnd", "fsSharedQueryEnd - the query ended -> %d\n", result);
    }
    return result;
}
