// One query of the host: its plan (drives, path resolution, the scan list and
// each entry's lists), then one walk per scan entry, and the result code.
#include <memory>
#include <vector>

#include "fscommon/drives/drivehelper.h"
#include "fscommon/filter/columnset.h"
#include "fscommon/paths/pathhelper.h"
#include "fscommon/scan/fsbuild.h"
#include "host/base.h"
#include "host/cclogwrapper.h"
#include "platform/platform.h"
#include "provider_standard/boundary.h"
#include "provider_standard/fs_standardprovider.h"
#include "provider_standard/queryplan.h"
#include "provider_standard/queryproblems.h"
#include "provider_standard/threadstep.h"

using fscommon::ColumnSet;
using fscommon::directoryCaseSensitive;
using fscommon::DriveHelper;
using fscommon::DriveInfo;
using fscommon::fs_build;
using fscommon::kAllDrives;
using fscommon::kWalkDone;
using fscommon::kWalkListingFailed;
using fscommon::kWalkOutOfTime;
using fscommon::PathEntry;
using fscommon::ProblemReport;

namespace {

constexpr const char* kUnit = "src/fscanner/provider_standard/fs_standardprovider";

// The drive group picks only the wording: local entries get one message, and the remote and other
// groups share the second.
void traceScanning(CcLogWrapper* log, const QueryPlan::Entry& planned) {
    const FsPath& path = planned.entry.path;
    if (planned.group == DriveGroup::local) {
        log->traceMAX(__LINE__, kUnit, "executeQuery",
                      "FS_StandardProvider::executeQuery - scanning [mdLocalDriveGroup] [%S,%d] path...\n", path.text(),
                      static_cast<int>(path.recursive()));
    } else {
        log->traceMAX(__LINE__, kUnit, "executeQuery",
                      "FS_StandardProvider::executeQuery - scanning [mdRemoteDriveGroup] and [mdOtherDriveGroup] "
                      "[%S,%d] path...\n",
                      path.text(), static_cast<int>(path.recursive()));
    }
}

}  // namespace

// Planning and walking both run inside this one boundary, so an allocation failure at any depth of
// runQuery unwinds its locals and ends in the same result. The reserved third argument is ignored.
int FS_StandardProvider::executeQuery(FsFileVisitor* visitor, FsQuery* query, void*, int timeBudgetMs) {
    return boundary::enter(
        __LINE__, "executeQuery", "FS_StandardProvider::executeQuery - out of memory, the query ends -> 3\n",
        static_cast<int>(kFsQueryOutOfMemory), [&] { return runQuery(visitor, query, timeBudgetMs); });
}

int FS_StandardProvider::runQuery(FsFileVisitor* visitor, FsQuery* query, int timeBudgetMs) {
    CcLogWrapper* log = getCcLogFs();
    // Tested before anything else because the query is dereferenced for its lists just below. The
    // result is the same code as for a failed listing, so the trace is what tells the two apart.
    if (visitor == nullptr || query == nullptr) {
        log->traceMAX(__LINE__, kUnit, "executeQuery", "FS_StandardProvider::executeQuery - no visitor or no query\n");
        return kWalkListingFailed;
    }
    runThreadStep(this);

    // One copy of the host's lists feeds both the plan and the problem reporting, so the two work
    // from the same lists.
    const QueryLists lists = copyQueryLists(*query);
    std::vector<DriveInfo> drives;
    DriveHelper().buildDriveList(drives, kAllDrives);
    // Function and context are taken together under the provider's lock. A host that registers
    // another function while this query runs changes later queries only.
    const ProblemReport report = problemReport();
    // The drive list is moved into the plan, so `drives` must not be read after this.
    const QueryPlan plan(lists, std::move(drives),
                         ProviderSettings{columnMask_, signatureLists_, digestRequest(), report.active()});
    const QueryProblems problems(report, lists, plan);
    problems.reportStart();
    // A local copy, declared outside the loop because the options of each walk point to it.
    const fscommon::FileSelector selector = fileSelector();

    CpuThreshold::Initialize(query->cpuThrottleSetting());

    // Made once for the whole query and asked inside the loop by case rule, as the rule comes from
    // settings that are asked anew for each entry and may differ between them.
    WalkListsByRule walkLists(plan);
    bool anyListingFailed = false;
    // A failed listing does not stop the loop. With three entries of which the second fails, the
    // third is still walked and the query then returns kWalkListingFailed. Running out of time is
    // the one walk result that ends the loop early.
    for (std::size_t index = 0; index < plan.entries().size(); ++index) {
        const QueryPlan::Entry& planned = plan.entries()[index];
        traceScanning(log, planned);
        const EntrySettings settings = askEntrySettings(*query);
        ColumnSet columns(settings.filterText, settings.columnsCaseSensitive, plan.columnMask(), plan.signatureLists());
        const bool directoriesCaseSensitive = directoryCaseSensitive(settings.walkCaseSensitive != 0);
        // The walk removes a trailing backslash from its entry: its own copy,
        // as the plan stays as it was built.
        PathEntry entry = planned.entry;
        fscommon::WalkOptions options;
        options.signatures = plan.signatures();
        options.digestRequest = plan.digestRequest();
        // The index ties the problems to the entry's place in the plan, so the loop has to follow
        // the plan's order.
        options.problems = problems.entry(index);
        // With no selector registered the walk gets null rather than a record with an empty
        // function.
        options.selector = selector.function != nullptr ? &selector : nullptr;
        options.hostReadsNoStatus = noStatus();
        const int result = fs_build(visitor, &columns, &entry, walkLists.forRule(directoriesCaseSensitive).of(planned),
                                    settings.walkCaseSensitive, timeBudgetMs, options);
        if (result != kWalkDone) {
            log->traceMAX(__LINE__, kUnit, "executeQuery",
                          planned.group == DriveGroup::local
                              ? "FS_StandardProvider::executeQuery - scan of LOCAL [%ls] failed -> %d\n"
                              : "FS_StandardProvider::executeQuery - scan of REMOTE [%ls] failed -> %d\n",
                          entry.path.text(), result);
            if (result == kWalkOutOfTime) {
                // The entry's record is dereferenced only while problem reporting is active.
                if (problems.active()) problems.entry(index)->outOfTime();
                problems.reportEnd(true);
                // This outranks a listing failure of an earlier entry, and the entries after this
                // one are not walked.
                return kWalkOutOfTime;
            }
            anyListingFailed = true;
        }
    }
    problems.reportEnd(anyListingFailed);
    return anyListingFailed ? kWalkListingFailed : kWalkDone;
}
