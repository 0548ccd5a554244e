#include "fscommon/scan/fsbuild.h"

#include <cstring>
#include <memory>

#include "fs/fs_fileinfo.h"
#include "fscanner/fsconfig.h"
#include "fscanner/fsfileinfo.h"
#include "fscommon/filter/columnset.h"
#include "fscommon/paths/walklists.h"
#include "fscommon/scan/batchchecksums.h"
#include "fscommon/scan/directorycoverage.h"
#include "fscommon/scan/directorystack.h"
#include "fscommon/scan/filechecksums.h"
#include "fscommon/scan/scancounters.h"
#include "fscommon/scan/signatureindex.h"
#include "fscommon/scan/walksteps.h"
#include "fscommon/text/texthelper.h"
#include "host/base.h"
#include "host/cclogwrapper.h"
#include "platform/platform.h"

namespace fscommon {

namespace {

constexpr std::size_t kMaxPath = platform::kMaxPath;

// Enters the subdirectory the top directory's entry in hand names, unless it
// is skipped (not walked into, too long, or excluded: traced). An entered
// subdirectory becomes the new top (true); anything else leaves the stack as
// it was (false), except that a spent budget ends the walk (`outOfTime`).
bool enterSubdirectory(const WalkConstants& walk, DirectoryStack& stack, bool& outOfTime) {
    DirectoryState& state = stack.top();
    char16_t subdirectory[kMaxPath];
    std::size_t length = 0;
    if (!subdirectoryToEnter(walk, state, subdirectory, length)) return false;
    const auto elapsed = static_cast<std::int32_t>(platform::getTickCount() - state.startTick);
    const std::int32_t childBudget = state.budgetMs - elapsed;
    const std::uint8_t recursive = state.recursive;
    DirectoryState& child = stack.push();  // each state has a block of its own: `state` stays valid
    switch (enterDirectory(walk, child, subdirectory, length, recursive, childBudget)) {
        case Entering::opened: return true;
        case Entering::skipped: break;
        case Entering::failed: state.subdirectoryFailed = true; break;
        case Entering::outOfTime: outOfTime = true; break;
    }
    stack.pop();
    return false;
}

// Handles the entry in hand of the top directory: a file is reported when
// the lists let it through (or gathered, to be reported with the files after
// it), a directory entered as enterSubdirectory says.
bool handleEntry(const WalkConstants& walk, FileColumns& columns, DirectoryStack& stack, FileGathering& gathering,
                 bool& outOfTime) {
    DirectoryState& state = stack.top();
    if (!gathering.empty()) ++gathering.entriesSinceFirst;
    if ((state.entry.fileAttributes & platform::kAttributeDirectory) != 0) {
        // The subdirectory's files come before the later files of this one.
        if (state.recursive != 0 && !isDotName(state.entry.fileName)) {
            reportGatheredFiles(walk, columns, state, gathering);
        }
        return enterSubdirectory(walk, stack, outOfTime);
    }
    walk.counting->fileSeen();
    if (coversFile(walk.lists, state.coverage, state.entry.fileName, walk.caseSensitive)) {
        if (!walk.gathersFiles) {
            reportFile(walk, columns, state, state.entry);
            return false;
        }
        gatherFile(gathering, state.entry);
    }
    // Each file opens while the listing still knows its status.
    if (gathering.due()) reportGatheredFiles(walk, columns, state, gathering);
    return false;
}

// Walks the scan entry's directory and, when it is recursive, everything
// below it, depth first in listing order, as a recursive walk would.
int walkTree(const WalkConstants& walk, FileColumns& columns, const PathEntry& entry, std::int32_t timeBudgetMs) {
    const char16_t* text = entry.path.text() != nullptr ? entry.path.text() : u"";
    DirectoryStack stack;
    switch (enterDirectory(walk, stack.push(), text, textLength(text), entry.path.recursive(), timeBudgetMs)) {
        case Entering::opened: break;
        case Entering::skipped: return kWalkDone;
        case Entering::failed: return kWalkListingFailed;
        case Entering::outOfTime: return kWalkOutOfTime;
    }
    FileGathering gathering;
    for (;;) {
        // A pause point for every entry, so that the host's CPU allowance
        // holds over walks that compute no checksum too.
        CpuThreshold::doIteration();
        bool outOfTime = false;
        if (handleEntry(walk, columns, stack, gathering, outOfTime)) continue;  // the subdirectory's first entry is next
        if (outOfTime) return kWalkOutOfTime;

        // The next entry of the top directory; a directory whose listing
        // ends is left, and its parent goes on.
        for (;;) {
            DirectoryState& state = stack.top();
            if (platform::findNextFile(state.listing, &state.entry)) break;
            const std::uint32_t error = platform::getLastError();
            reportGatheredFiles(walk, columns, state, gathering);
            int result = state.subdirectoryFailed ? kWalkListingFailed : kWalkDone;
            if (error != platform::kErrorNoMoreFiles) {
                traceListingFailed(error);
                result = kWalkListingFailed;
            }
            // A failed listing below does not end this walk; the entry reports it at the end.
            if (stack.depth() == 1) {
                stack.pop();
                return result;
            }
            if (result == kWalkListingFailed) stack.parentOfTop().subdirectoryFailed = true;
            stack.pop();
        }
    }
}

}  // namespace

int fs_scan(FsFileVisitor* visitor, ColumnSet* columns, PathEntry* entry, const WalkLists& lists,
            std::uint8_t caseSensitive, std::int32_t timeBudgetMs, const SignatureIndex* signatures,
            std::uint32_t digestRequest) {
    WalkCounting counting;
    const WalkConstants walk(visitor, *columns, lists, caseSensitive, signatures, isFatFileSystem(entry->drive),
                             digestRequest, &counting);
    FileColumns fileColumns(*columns);
    return walkTree(walk, fileColumns, *entry, timeBudgetMs);
}

int fs_build(FsFileVisitor* visitor, ColumnSet* columns, PathEntry* entry, const WalkLists& lists,
             std::uint8_t caseSensitive, std::int32_t timeBudgetMs, const SignatureIndex* signatures,
             std::uint32_t digestRequest) {
    switch (checkScanEntry(entry, lists)) {
        case EntryCheck::walk:
            return fs_scan(visitor, columns, entry, lists, caseSensitive, timeBudgetMs, signatures, digestRequest);
        case EntryCheck::done: return kWalkDone;
        case EntryCheck::listingFailed: return kWalkListingFailed;
    }
    return kWalkDone;
}

}  // namespace fscommon
