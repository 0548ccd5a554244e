// Path lists around the resolver: drive roots, list difference, selections by
// drive type and drive letter, and the path tests.
#include "fscommon/paths/pathhelper.h"

#include "fscommon/text/texthelper.h"
#include "host/base.h"
#include "host/cclogwrapper.h"
#include "platform/platform.h"

namespace fscommon {

namespace {

// Index 0 passes too, so a loop using this test calls the throttle on its first element. The
// factor is a divisor and must not be 0.
bool isMultipleOf(std::size_t index, int factor) { return index % static_cast<std::size_t>(factor) == 0; }

}  // namespace

PathCase platformPathCase() { return platform::kPathsIgnoreCase ? PathCase::folded : PathCase::exact; }

// A folding file system overrides the query: (true, folded) gives false, (true, exact) gives true.
bool directoryCaseSensitive(bool caseSensitive, PathCase pathCase) {
    return caseSensitive && pathCase == PathCase::exact;
}

PathHelper::PathHelper() : log_(getCcLogFs()) {}

// The flag 1 matters: it is the one value isExcludedPath accepts with `onlyRecursive`.
void PathHelper::buildRootList(const std::vector<DriveInfo>& drives, std::vector<FsPath>& roots) {
    for (const DriveInfo& drive : drives) {
        CpuThreshold::doIteration();
        roots.emplace_back(drive.root(), 1);
    }
}

// Compares every pair until a hit, so the cost grows with a.size() * b.size(). Duplicates in `a`
// that are missing from `b` stay duplicates. `out` is appended to and must not be `a`, whose size
// the loop reads again on each round.
void PathHelper::subtractPathList(const std::vector<FsPath>& a, const std::vector<FsPath>& b,
                                  std::vector<FsPath>& out) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (isMultipleOf(i, CPU_THROTTLE_ITERATION_FACTOR_SMALL)) CpuThreshold::doIteration();
        bool inB = false;
        for (const FsPath& other : b) {
            if (other == a[i]) {
                inB = true;
                break;
            }
        }
        if (!inB) out.push_back(a[i]);
    }
}

void PathHelper::selectPathsByDriveType(const std::vector<PathEntry>& entries, std::uint32_t typeMask,
                                        std::vector<FsPath>& out) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (isMultipleOf(i, CPU_THROTTLE_ITERATION_FACTOR_NORMAL)) CpuThreshold::doIteration();
        if ((entries[i].drive.type() & typeMask) != 0) out.push_back(entries[i].path);
    }
}

// The colon belongs to the compared prefix: an entry C:\data compares the two characters C:, so
// c:\x is selected and D:\x is not.
void PathHelper::selectSameDrivePaths(const PathEntry& entry, const std::vector<FsPath>& list,
                                      std::vector<FsPath>& out) {
    const char16_t* text = entry.path.text();
    if (text == nullptr) return;
    std::size_t prefixLength = 0;
    while (text[prefixLength] != 0 && text[prefixLength] != u':') ++prefixLength;
    if (text[prefixLength] != u':') return;
    ++prefixLength;
    for (const FsPath& path : list) {
        const char16_t* candidate = path.text();
        // The length test comes first so that a candidate shorter than the prefix is rejected
        // before prefixLength units are compared.
        if (candidate != nullptr && textLength(candidate) >= prefixLength &&
            compareNoCaseN(candidate, text, prefixLength) == 0) {
            out.push_back(path);
        }
    }
}

// A path no excluded root matches is allowed whatever the kept roots say, and so is a null path.
// Otherwise the more specific root wins: with C:\data excluded (7 characters) and C:\data\keep
// kept (12), a path matching both is allowed, since 7 <= 12. Equal lengths also favour the kept
// root.
bool PathHelper::isPathAllowed(const char16_t* path, const std::vector<FsPath>& keptRoots,
                               const std::vector<FsPath>& excludedRoots) {
    const int excluded = findLongestMatch(path, excludedRoots, true);
    if (excluded == -1) return true;
    const int kept = findLongestMatch(path, keptRoots, true);
    if (kept == -1) return false;
    // Both indexes are valid here and their texts are not null, because findLongestMatch skips
    // entries without text.
    return textLength(excludedRoots[static_cast<std::size_t>(excluded)].text()) <=
           textLength(keptRoots[static_cast<std::size_t>(kept)].text());
}

bool isExcludedPath(const char16_t* path, const std::vector<FsPath>& list, bool caseSensitive, bool onlyRecursive) {
    if (path == nullptr) return false;
    for (const FsPath& entry : list) {
        if (onlyRecursive && entry.recursive() != 1) continue;
        if (entry.text() == nullptr) continue;
        if (matchPathPattern(entry.text(), path, onlyRecursive || entry.recursive() != 0, caseSensitive)) return true;
    }
    return false;
}

int findLongestMatch(const char16_t* path, const std::vector<FsPath>& list, bool caseSensitive) {
    if (path == nullptr) return -1;
    int best = -1;
    std::size_t bestLength = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const char16_t* pattern = list[i].text();
        if (pattern == nullptr || !matchPathPattern(pattern, path, list[i].recursive() != 0, caseSensitive)) continue;
        const std::size_t length = textLength(pattern);
        // The test for -1 lets a first match of length 0 count; the strict comparison keeps the
        // earlier entry on a tie.
        if (best == -1 || length > bestLength) {
            best = static_cast<int>(i);
            bestLength = length;
        }
    }
    return best;
}

}  // namespace fscommon
