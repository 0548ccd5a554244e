/*
 * Walks one scan entry from start to end in a single call and turns the way it ended into a kWalk
 * result. fs_build checks the entry first and goes on to fs_scan only when there is something to
 * walk. fs_scan gathers what stays the same for the whole walk, then walkTree enters the root
 * directory and lets walkStack work through the tree. The policy given to walkStack never stops
 * the walk and leaves nothing for later, so all of its state can live in locals of these calls.
 */
#include "fscommon/scan/fsbuild.h"

#include <cstring>
#include <memory>

#include "fscanner/fsconfig.h"
#include "fscanner/fsfileinfo.h"
#include "fscommon/fileinfo/fs_fileinfo.h"
#include "fscommon/filter/columnset.h"
#include "fscommon/paths/walklists.h"
#include "fscommon/scan/batchchecksums.h"
#include "fscommon/scan/directorycoverage.h"
#include "fscommon/scan/directorystack.h"
#include "fscommon/scan/filechecksums.h"
#include "fscommon/scan/scancounters.h"
#include "fscommon/scan/signatureindex.h"
#include "fscommon/scan/walkloop.h"
#include "fscommon/scan/walksteps.h"
#include "fscommon/text/texthelper.h"
#include "host/base.h"
#include "host/cclogwrapper.h"
#include "platform/platform.h"

namespace fscommon {

namespace {

// The walk of one thread: everything taken now, in listing order; each
// directory has the time its parent had when it opened, less what has
// passed since.
class OneThreadWalk final : public WalkPolicy {
public:
    bool stopped() const override { return false; }
    bool leaving() const override { return false; }
    bool inListingOrder() const override { return true; }
    bool leaveDirectory(const DirectoryState&, const char16_t*, std::size_t) override { return false; }
    bool leaveFile(const DirectoryState&, const platform::FindData&) override { return false; }
    std::uint64_t bigFileBytes() const override { return 0; }
    // A parent given 5000 ms that began at tick 1000 leaves 2500 ms to a child entered at tick
    // 3500. The result isn't clamped: it is zero or negative once the parent's time is used up.
    std::int32_t childBudget(const DirectoryState& parent) const override {
        const auto elapsed = static_cast<std::int32_t>(platform::getTickCount() - parent.startTick);
        return parent.budgetMs - elapsed;
    }
    void listingFailed(const DirectoryState&, std::uint32_t) override {}
};

// Walks the scan entry's directory and, when it is recursive, everything
// below it, depth first in listing order, as a recursive walk would.
int walkTree(const WalkConstants& walk, FileColumns& columns, const PathEntry& entry, std::int32_t timeBudgetMs) {
    // Replaces a null path, so that textLength and enterRoot get a real string.
    const char16_t* text = entry.path.text() != nullptr ? entry.path.text() : u"";
    WalkRoot root;  // outlives the stack, whose bottom directory holds it
    // Destroyed before root, as locals go in reverse order. On an early return its destructor
    // closes the listings still open, and giving back the root's listing needs a live WalkRoot.
    DirectoryStack stack;
    switch (enterRoot(walk, stack, root, text, textLength(text), entry.path.recursive(), timeBudgetMs)) {
        case Entering::opened: break;
        // A skipped root counts as success, with nothing walked.
        case Entering::skipped: return kWalkDone;
        case Entering::failed: return kWalkListingFailed;
        case Entering::outOfTime: return kWalkOutOfTime;
    }
    FileGathering gathering;
    OneThreadWalk policy;
    switch (walkStack(walk, columns, stack, gathering, policy)) {
        case WalkEnd::done: return kWalkDone;
        case WalkEnd::listingFailed: return kWalkListingFailed;
        case WalkEnd::outOfTime: return kWalkOutOfTime;
        case WalkEnd::stopped:
        case WalkEnd::left: break;  // not in a walk alone
    }
    return kWalkDone;
}

}  // namespace

// Dereferences columns and entry without a test, so a direct caller must pass both non-null.
int fs_scan(FsFileVisitor* visitor, ColumnSet* columns, PathEntry* entry, const WalkLists& lists,
            std::uint8_t caseSensitive, std::int32_t timeBudgetMs, const WalkOptions& options) {
    // Declared before walk, which keeps a pointer to it, so that it outlives the walk.
    WalkCounting counting;
    const platform::ThreadStreams streams;
    WalkConstants walk(visitor, *columns, lists, caseSensitive, options.signatures, isFatFileSystem(entry->drive),
                       options.digestRequest, &counting);
    // These options aren't constructor arguments and must be set before walkTree uses the
    // constants.
    walk.problems = options.problems;
    walk.selector = options.selector;
    walk.hostReadsNoStatus = options.hostReadsNoStatus;
    FileColumns fileColumns(*columns);
    return walkTree(walk, fileColumns, *entry, timeBudgetMs);
}

int fs_build(FsFileVisitor* visitor, ColumnSet* columns, PathEntry* entry, const WalkLists& lists,
             std::uint8_t caseSensitive, std::int32_t timeBudgetMs, const WalkOptions& options) {
    switch (checkScanEntry(entry, lists, options.problems)) {
        case EntryCheck::walk: return fs_scan(visitor, columns, entry, lists, caseSensitive, timeBudgetMs, options);
        case EntryCheck::done: return kWalkDone;
        case EntryCheck::listingFailed: return kWalkListingFailed;
    }
    return kWalkDone;
}

}  // namespace fscommon
