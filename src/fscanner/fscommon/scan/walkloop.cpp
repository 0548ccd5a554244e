#include "fscommon/scan/walkloop.h"

#include "fscommon/paths/walklists.h"
#include "fscommon/scan/directorycoverage.h"
#include "fscommon/scan/scancounters.h"
#include "host/base.h"

namespace fscommon {

namespace {

// Whether the file in hand is one to offer for later: checksums are asked
// for, its size is known and at least the policy's.
bool isBigFile(const WalkConstants& walk, const WalkPolicy& policy, const platform::FindData& data) {
    const std::uint64_t big = policy.bigFileBytes();
    return big != 0 && walk.checksumRequest != 0 && (data.unknownParts & platform::kUnknownStatus) == 0 &&
           platform::listedSize(data) >= big;
}

// Enters the subdirectory `path` that the top directory's entry in hand
// names, beneath that directory's listing, as the new top; anything but an
// opened directory leaves the stack as it was.
Entering enterSubdirectory(const WalkConstants& walk, DirectoryStack& stack, const WalkPolicy& policy,
                           const char16_t* path, std::size_t length) {
    DirectoryState& parent = stack.top();
    const std::int32_t childBudget = policy.childBudget(parent);
    const platform::ListedEntry beneath{parent.listing, path, parent.directoryLength, &parent.entry};
    DirectoryState& child = stack.push();  // each state has a block of its own: `parent` stays valid
    child.root = parent.root;
    const Entering entering = enterDirectory(walk, child, path, length, parent.recursive, childBudget, &beneath);
    if (entering != Entering::opened) stack.pop();
    return entering;
}

}  // namespace

Entering enterRoot(const WalkConstants& walk, DirectoryStack& stack, WalkRoot& root, const char16_t* text,
                   std::size_t length, std::uint8_t recursive, std::int32_t timeBudgetMs) {
    DirectoryState& state = stack.push();
    const Entering entering = enterDirectory(walk, state, text, length, recursive, timeBudgetMs);
    if (entering != Entering::opened) {
        stack.pop();
        return entering;
    }
    root.open(state.listing, state.directoryLength);
    state.root = &root;
    state.holdsRoot = true;
    return entering;
}

Entering enterBeneathRoot(const WalkConstants& walk, DirectoryStack& stack, WalkRoot& root, const char16_t* text,
                          std::size_t length, std::uint8_t recursive, std::int32_t timeBudgetMs,
                          const platform::FindData& entry) {
    const platform::ListedEntry beneath{root.listing(), text, root.length(), &entry};
    DirectoryState& state = stack.push();
    state.root = &root;
    const Entering entering = enterDirectory(walk, state, text, length, recursive, timeBudgetMs, &beneath);
    if (entering != Entering::opened) stack.pop();
    return entering;
}

WalkEnd walkStack(const WalkConstants& walk, FileColumns& columns, DirectoryStack& stack, FileGathering& gathering,
                  WalkPolicy& policy) {
    const bool inListingOrder = policy.inListingOrder();
    bool failed = false;
    for (;;) {
        if (policy.stopped()) {
            gathering.clear();
            while (!stack.empty()) stack.pop();
            return WalkEnd::stopped;
        }
        if (policy.leaving()) {
            // Files gathered in the top directory are reported before the stack is left.
            reportGatheredFiles(walk, columns, stack.top(), gathering);
            return WalkEnd::left;
        }
        // A pause point for every entry, so that the host's CPU allowance
        // holds over walks that compute no checksum too.
        CpuThreshold::doIteration();
        DirectoryState& state = stack.top();
        if (state.hasEntry()) {
            const platform::FindData& data = state.entry;
            if ((data.fileAttributes & platform::kAttributeDirectory) != 0) {
                // In listing order the subdirectory's files come before the later files of this one.
                if (inListingOrder && state.recursive != 0 && !isDotName(data.fileName)) {
                    reportGatheredFiles(walk, columns, state, gathering);
                }
                char16_t subdirectory[platform::kMaxPath];
                std::size_t length = 0;
                if (subdirectoryToEnter(walk, state, subdirectory, length) &&
                    !policy.leaveDirectory(state, subdirectory, length)) {
                    reportGatheredFiles(walk, columns, state, gathering);
                    switch (enterSubdirectory(walk, stack, policy, subdirectory, length)) {
                        case Entering::opened: continue;  // the subdirectory's first entry is next
                        case Entering::skipped: break;
                        case Entering::failed: failed = true; break;
                        case Entering::outOfTime:
                            gathering.clear();
                            while (!stack.empty()) stack.pop();
                            return WalkEnd::outOfTime;
                    }
                }
            } else {
                walk.counting->fileSeen();
                // Decided before anything of it is read: the filter, then
                // whether it is taken now or left for later.
                if (coversFile(walk.lists, state.coverage, data.fileName, walk.caseSensitive) &&
                    judgeFile(walk, columns, state, data) &&
                    !(isBigFile(walk, policy, data) && policy.leaveFile(state, data))) {
                    if (walk.gathersFiles) {
                        gatherFile(gathering, data);
                    } else {
                        readAndDeliverFile(walk, state, data);
                    }
                }
            }
            if (gathering.due()) reportGatheredFiles(walk, columns, state, gathering);
        }

        // The next entry of the top directory; a directory whose listing
        // ends is left, and its parent goes on.
        for (;;) {
            DirectoryState& top = stack.top();
            if (top.hasEntry() && platform::findNextFile(top.listing, &top.entry)) break;
            const std::uint32_t error = top.hasEntry() ? platform::getLastError() : platform::kErrorNoMoreFiles;
            reportGatheredFiles(walk, columns, top, gathering);
            if (error != platform::kErrorNoMoreFiles) {
                traceListingFailed(error);
                if (walk.problems != nullptr) walk.problems->listingFailed(top.directory, top.directoryLength, error);
                policy.listingFailed(top, error);
                // A failed listing below does not end this walk; it reports it at the end.
                failed = true;
            }
            stack.pop();
            if (stack.empty()) return failed ? WalkEnd::listingFailed : WalkEnd::done;
        }
    }
}

}  // namespace fscommon
