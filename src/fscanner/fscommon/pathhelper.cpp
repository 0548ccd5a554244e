// Path lists around the resolver: drive roots, list difference, selections by
// drive type and drive letter, the merge into the scan list, and the path tests.
#include "fscommon/pathhelper.h"

#include "fscommon/texthelper.h"
#include "host/base.h"
#include "host/cclogwrapper.h"
#include "platform/platform.h"

namespace {

bool isMultipleOf(std::size_t index, int factor) { return index % static_cast<std::size_t>(factor) == 0; }

// The length of a path text without its trailing backslashes.
std::size_t directoryLength(const char16_t* text) {
    std::size_t length = textLength(text);
    while (length > 0 && text[length - 1] == u'\\') --length;
    return length;
}

bool sameUnits(const char16_t* a, const char16_t* b, std::size_t count, PathCase pathCase) {
    for (std::size_t i = 0; i < count; ++i) {
        if (pathCase == PathCase::exact ? a[i] != b[i] : foldCase(a[i]) != foldCase(b[i])) return false;
    }
    return true;
}

// Whether text[from, to) holds a ".." component.
bool hasParentComponent(const char16_t* text, std::size_t from, std::size_t to) {
    std::size_t start = from;
    for (std::size_t i = from; i <= to; ++i) {
        if (i == to || text[i] == u'\\') {
            if (i - start == 2 && text[start] == u'.' && text[start + 1] == u'.') return true;
            start = i + 1;
        }
    }
    return false;
}

enum class Cover { none, sameDirectory, firstCoversSecond, secondCoversFirst };

// Whether `lower` names a directory strictly below `upper`, component by
// component. A ".." below the common part may lead anywhere, so it never counts.
bool isBelow(const char16_t* lower, std::size_t lowerLength, const char16_t* upper, std::size_t upperLength,
             PathCase pathCase) {
    return lowerLength > upperLength && lower[upperLength] == u'\\' &&
           sameUnits(lower, upper, upperLength, pathCase) && !hasParentComponent(lower, upperLength + 1, lowerLength);
}

// How the walks of two entries on drives of the same type and file system
// cover each other.
Cover coverOf(const PathEntry& first, const PathEntry& second, PathCase pathCase) {
    if (first.drive.type() != second.drive.type() ||
        !fsrecords::sameText(first.drive.fileSystem(), second.drive.fileSystem())) {
        return Cover::none;
    }
    const char16_t* a = first.path.text();
    const char16_t* b = second.path.text();
    if (a == nullptr || b == nullptr) return Cover::none;
    const std::size_t aLength = directoryLength(a);
    const std::size_t bLength = directoryLength(b);
    if (aLength == bLength && sameUnits(a, b, aLength, pathCase)) return Cover::sameDirectory;
    if (first.path.recursive() != 0 && isBelow(b, bLength, a, aLength, pathCase)) return Cover::firstCoversSecond;
    if (second.path.recursive() != 0 && isBelow(a, aLength, b, bLength, pathCase)) return Cover::secondCoversFirst;
    return Cover::none;
}

bool sameText(const char16_t* a, const char16_t* b, PathCase pathCase) {
    if (a == nullptr || b == nullptr) return a == b;
    const std::size_t length = textLength(a);
    return textLength(b) == length && sameUnits(a, b, length, pathCase);
}

// The survivor of two entries for one walk keeps the recursive flag of either;
// true when it was flat and now covers its subtree.
bool takeRecursive(PathEntry& survivor, const PathEntry& removed) {
    if (survivor.path.recursive() == 0 && removed.path.recursive() != 0) {
        survivor.path.setRecursive(removed.path.recursive());
        return true;
    }
    return false;
}

void removeAt(std::vector<PathEntry>& entries, std::size_t index) {
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
}

std::size_t rootLength(const PathEntry& entry) {
    return entry.drive.root() != nullptr ? textLength(entry.drive.root()) : 0;
}

// Returns whether an entry became recursive on the way, and so may cover
// entries it was compared with while it was flat.
bool removeCoveredEntries(std::vector<PathEntry>& entries, PathCase pathCase) {
    bool gained = false;
    for (std::size_t i = 0; i < entries.size();) {
        CpuThreshold::doIteration();
        bool removedI = false;
        for (std::size_t j = i + 1; j < entries.size();) {
            const Cover cover = coverOf(entries[i], entries[j], pathCase);
            if (cover == Cover::none) {
                ++j;
                continue;
            }
            // Of one directory the shorter text stays, the later one on a tie.
            const bool keepI = cover == Cover::firstCoversSecond ||
                               (cover == Cover::sameDirectory &&
                                textLength(entries[i].path.text()) < textLength(entries[j].path.text()));
            if (keepI) {
                if (cover == Cover::sameDirectory && takeRecursive(entries[i], entries[j])) gained = true;
                removeAt(entries, j);
                continue;
            }
            if (cover == Cover::sameDirectory && takeRecursive(entries[j], entries[i])) gained = true;
            removeAt(entries, i);
            removedI = true;
            break;
        }
        if (!removedI) ++i;
    }
    return gained;
}

// Returns whether an entry became recursive on the way.
bool removeDuplicateEntries(std::vector<PathEntry>& entries, PathCase pathCase) {
    bool gained = false;
    for (std::size_t i = 0; i < entries.size();) {
        CpuThreshold::doIteration();
        bool removedI = false;
        for (std::size_t j = i + 1; j < entries.size();) {
            if (entries[i].drive.type() != entries[j].drive.type() ||
                !sameText(entries[i].path.text(), entries[j].path.text(), pathCase)) {
                ++j;
                continue;
            }
            if (rootLength(entries[j]) < rootLength(entries[i])) {
                if (takeRecursive(entries[i], entries[j])) gained = true;
                removeAt(entries, j);
                continue;
            }
            if (takeRecursive(entries[j], entries[i])) gained = true;
            removeAt(entries, i);
            removedI = true;
            break;
        }
        if (!removedI) ++i;
    }
    return gained;
}

}  // namespace

PathCase platformPathCase() { return platform::kPathsIgnoreCase ? PathCase::folded : PathCase::exact; }

bool directoryCaseSensitive(bool caseSensitive, PathCase pathCase) {
    return caseSensitive && pathCase == PathCase::exact;
}

PathHelper::PathHelper() : log_(getCcLogFs()) {}

void PathHelper::buildRootList(const std::vector<DriveInfo>& drives, std::vector<FsPath>& roots) {
    for (const DriveInfo& drive : drives) {
        CpuThreshold::doIteration();
        roots.emplace_back(drive.root(), 1);
    }
}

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
        if (candidate != nullptr && textLength(candidate) >= prefixLength &&
            compareNoCaseN(candidate, text, prefixLength) == 0) {
            out.push_back(path);
        }
    }
}

void PathHelper::mergeResolvedPaths(const std::vector<PathEntry>& source, std::vector<PathEntry>& destination) {
    mergeResolvedPaths(source, destination, platformPathCase());
}

void PathHelper::mergeResolvedPaths(const std::vector<PathEntry>& source, std::vector<PathEntry>& destination,
                                    PathCase pathCase) {
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (isMultipleOf(i, CPU_THROTTLE_ITERATION_FACTOR_SMALL)) CpuThreshold::doIteration();
        destination.push_back(source[i]);
    }
    // An entry that takes the recursion of its twin covers entries it was
    // compared with while it was flat (C:\y, then C:\y\sub, then C:\y\ with
    // recursion): the passes run again until no entry gains recursion, or
    // those entries would be walked twice. Each entry gains it once at most.
    bool gained = true;
    while (gained) {
        gained = removeCoveredEntries(destination, pathCase);
        if (removeDuplicateEntries(destination, pathCase)) gained = true;
    }
}

bool PathHelper::isPathAllowed(const char16_t* path, const std::vector<FsPath>& keptRoots,
                               const std::vector<FsPath>& excludedRoots) {
    const int excluded = findLongestMatch(path, excludedRoots, true);
    if (excluded == -1) return true;
    const int kept = findLongestMatch(path, keptRoots, true);
    if (kept == -1) return false;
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
        if (best == -1 || length > bestLength) {
            best = static_cast<int>(i);
            bestLength = length;
        }
    }
    return best;
}
