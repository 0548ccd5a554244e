#pragma once
// The walk, written once: one loop over a stack of directories, depth first
// in listing order, that every walker runs (the walk of one thread and each
// thread of the shared walk). What differs between them is a policy: whether
// a subdirectory or a big file met on the way is taken now or left for later
// (for another thread to take, beneath the scan entry's root), how much time
// a directory has, and whether the walk is to stop or to be left.
#include <cstddef>
#include <cstdint>

#include "fscommon/scan/directorystack.h"
#include "fscommon/scan/walksteps.h"
#include "platform/platform.h"

namespace fscommon {

class WalkPolicy {
public:
    virtual ~WalkPolicy() = default;

    // Whether the walk stops now, its gathered files dropped (the budget ran
    // out or memory ran out on another thread).
    virtual bool stopped() const = 0;
    // Whether the walk is left now, its gathered files reported first and
    // its stack kept for another thread.
    virtual bool leaving() const = 0;
    // Whether the files gathered in a directory are reported before each of
    // its subdirectories in listing order, entered or not, so that the
    // records and traces come in the order of the walk of one thread.
    virtual bool inListingOrder() const = 0;
    // Takes the subdirectory `path` (`length` characters), the entry in hand
    // of `parent`, to be walked later: true when it took it.
    virtual bool leaveDirectory(const DirectoryState& parent, const char16_t* path, std::size_t length) = 0;
    // Takes the big file `entry` of `directory` (a candidate whose size
    // passes bigFileBytes) to be reported later: true when it took it.
    virtual bool leaveFile(const DirectoryState& directory, const platform::FindData& entry) = 0;
    // Files of this size and more are offered to leaveFile when checksums
    // are asked for; 0 offers none.
    virtual std::uint64_t bigFileBytes() const = 0;
    // The time budget of a subdirectory of `parent` entered now.
    virtual std::int32_t childBudget(const DirectoryState& parent) const = 0;
    // A listing of `state` failed midway with `error` (the walker's trace is made).
    virtual void listingFailed(const DirectoryState& state, std::uint32_t error) = 0;
};

// How walking a stack ended.
enum class WalkEnd {
    done,           // the stack is empty: every directory walked
    listingFailed,  // the same, but a listing failed or a directory could not be opened for lack of resources
    outOfTime,      // a directory was entered with no time left; the stack is emptied
    stopped,        // the policy stopped it; the stack is emptied
    left,           // the policy left it; the stack is kept
};

// Walks `stack` (its top directory's entry in hand) until it is empty, or
// the policy ends it first. Each subdirectory is opened beneath the listing
// of its parent; each file beneath that of its directory.
WalkEnd walkStack(const WalkConstants& walk, FileColumns& columns, DirectoryStack& stack, FileGathering& gathering,
                  WalkPolicy& policy);

// Enters the root of a scan entry's walk, `text` (`length` characters), as
// the bottom of `stack`: its listing opened by its path and held by `root`.
Entering enterRoot(const WalkConstants& walk, DirectoryStack& stack, WalkRoot& root, const char16_t* text,
                   std::size_t length, std::uint8_t recursive, std::int32_t timeBudgetMs);

// Enters a directory of the tree of `root` left for later, `entry` being
// what the listing saw of it, as the bottom of `stack`, opened beneath the
// root's listing.
Entering enterBeneathRoot(const WalkConstants& walk, DirectoryStack& stack, WalkRoot& root, const char16_t* text,
                          std::size_t length, std::uint8_t recursive, std::int32_t timeBudgetMs,
                          const platform::FindData& entry);

}  // namespace fscommon
