#pragma once
// A list of path patterns indexed by the directory each one names, so that the
// patterns that can match a path are found in about the number of the path's
// components rather than the list's length. The answers are those of testing
// every pattern in turn with matchPathPattern: the index only picks the
// candidates, and each candidate is still tested.
//
// A pattern is filed under its key: the whole text when it holds no wildcard,
// else the text up to and including the last backslash before its first
// wildcard (nothing when there is none). Only a pattern whose key is the path,
// the path and a backslash, or the path up to one of its backslashes (with or
// without that backslash) can match the path, so those keys are looked up.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fscanner/fsrecords.h"

namespace fscommon {

class PathPatternIndex {
public:
    struct Pattern {
        const char16_t* text;    // null never matches
        std::uint8_t recursive;  // the entry's flag as it stands
    };

    PathPatternIndex() = default;
    // Indexes `patterns`, numbered by their places; their texts must outlive
    // the index. Keys fold case unless `caseSensitive`, as the tests do.
    PathPatternIndex(std::vector<Pattern> patterns, bool caseSensitive);
    // The entries of `list` as patterns, in list order.
    static std::vector<Pattern> patternsOf(const std::vector<FsPath>& list);

    bool caseSensitive() const { return caseSensitive_; }

    // What isExcludedPath answers for the indexed list: whether a pattern
    // matches `path`, with the recursive rule where its flag is not 0; with
    // `onlyRecursive` only patterns whose flag is exactly 1 count, all with
    // the rule.
    bool matchesAny(const char16_t* path, bool onlyRecursive) const;

    // Appends, in ascending order, the numbers of the patterns that match
    // `path` with the recursive rule where their flag is not 0.
    void selectMatching(const char16_t* path, std::vector<std::uint32_t>& out) const;

private:
    // The patterns of one key: numbers[first, first + count).
    struct Group {
        std::uint64_t hash = 0;
        std::size_t keyLength = 0;
        std::uint32_t first = 0;
        std::uint32_t count = 0;  // 0: an empty slot
    };

    const Group* findGroup(std::uint64_t hash, std::size_t keyLength) const;
    // Calls `visit` with the number of each pattern whose key the path can
    // match, group by group, until it returns true; true when it did.
    template <class Visit>
    bool visitCandidates(const char16_t* path, Visit&& visit) const;

    std::vector<Pattern> patterns_;
    std::vector<std::uint32_t> numbers_;  // pattern numbers, by group
    std::vector<Group> slots_;            // open addressing; a power of two long, or empty
    bool caseSensitive_ = true;
};

}  // namespace fscommon
