// Fuzzes path resolution: query path texts, flags and small drive tables run
// through the resolver and the list operations of one query, with the current
// directory and the special folders faked, so nothing touches a file system.
//
// Input: lines of the form
//   D <type> <root>|<fileSystem>   a drive ("-" alone: a drive without texts)
//   K <mask>                       the drives kept by pruning (bit i: drive i)
//   I <flag> <text>                a path to scan (flag: the recursive byte)
//   X <flag> <text>                a path to exclude
//   M <include> <exclude>          the default media of the two resolver calls
//   C <text>                       the current directory ("-": none)
//   F <text>                       the text of every special folder ("-": folders fail)
//   S <size>                       the destination size of an extra folder expansion
//   T                              trace everything, list dumps included
//   A                              compare paths with case folded
// Bytes from 0x80 up stand for the code units U+00C0 to U+00FF.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <string>
#include <vector>

#include "base/heap_stats.h"
#include "cclogwrapper/trace_capture.h"
#include "fscommon/paths/pathhelper.h"
#include "platform/posix/paths.h"
#include "platform/seam.h"

using namespace fscommon;

namespace {

struct Query {
    std::vector<DriveInfo> drives;
    std::uint32_t keptMask = ~0u;
    std::vector<FsPath> scanPaths, excludedPaths;
    std::uint32_t includeMedia = 2, excludeMedia = 31;
    std::u16string currentDirectory = uR"(C:\work)";
    bool haveCurrentDirectory = true;
    std::u16string folder = uR"(C:\Windows)";
    bool foldersFail = false;
    std::size_t expansionSize = 260;
    bool trace = false;
    PathCase pathCase = PathCase::exact;
};

Query* gQuery = nullptr;

void check(bool condition) {
    if (!condition) std::abort();
}

std::u16string decode(const std::string& bytes) {
    std::u16string text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text += b < 0x80 ? static_cast<char16_t>(b) : static_cast<char16_t>(0xC0 + (b & 0x3F));
    }
    return text;
}

std::uint32_t number(const std::string& text) {
    return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

// "<number> <rest>": the number and the rest.
std::pair<std::uint32_t, std::string> numberAndRest(const std::string& text) {
    const std::size_t space = text.find(' ');
    if (space == std::string::npos) return {number(text), ""};
    return {number(text.substr(0, space)), text.substr(space + 1)};
}

Query parse(const std::uint8_t* data, std::size_t size) {
    Query query;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const std::string argument = line.size() > 2 ? line.substr(2) : "";
        switch (line[0]) {
            case 'D': {
                if (query.drives.size() >= 8) break;
                const auto [type, rest] = numberAndRest(argument);
                if (rest == "-") {
                    query.drives.emplace_back();
                    query.drives.back().setType(type);
                    break;
                }
                const std::size_t bar = rest.find('|');
                const std::u16string root = decode(rest.substr(0, bar));
                const std::u16string fileSystem = bar == std::string::npos ? u"NTFS" : decode(rest.substr(bar + 1));
                query.drives.emplace_back(root.c_str(), fileSystem.c_str(), type);
                break;
            }
            case 'K': query.keptMask = number(argument); break;
            case 'I':
            case 'X': {
                auto& list = line[0] == 'I' ? query.scanPaths : query.excludedPaths;
                if (list.size() >= 16) break;
                const auto [flag, rest] = numberAndRest(argument);
                list.emplace_back(decode(rest).c_str(), static_cast<std::uint8_t>(flag));
                break;
            }
            case 'M': {
                const auto [include, rest] = numberAndRest(argument);
                query.includeMedia = include;
                query.excludeMedia = number(rest);
                break;
            }
            case 'C':
                query.haveCurrentDirectory = argument != "-";
                query.currentDirectory = decode(argument);
                break;
            case 'F':
                query.foldersFail = argument == "-";
                query.folder = decode(argument);
                break;
            case 'S': query.expansionSize = number(argument) % 600 + 1; break;
            case 'T': query.trace = true; break;
            case 'A': query.pathCase = PathCase::folded; break;
            default: break;
        }
    }
    return query;
}

char16_t* fakeFullPath(char16_t* buffer, const char16_t* path, std::size_t bufferLength) {
    return platform::posix::completePath(gQuery->haveCurrentDirectory ? gQuery->currentDirectory.c_str() : nullptr,
                                         path, buffer, bufferLength);
}

std::int32_t fakeFolderPath(std::uint32_t, char16_t* buffer) {
    if (gQuery->foldersFail) return static_cast<std::int32_t>(0x80004005u);
    const std::size_t length = std::min<std::size_t>(gQuery->folder.size(), kPathBufferLength - 1);
    std::copy_n(gQuery->folder.c_str(), length, buffer);
    buffer[length] = 0;
    return 0;
}

std::size_t length(const char16_t* text) { return text != nullptr ? std::char_traits<char16_t>::length(text) : 0; }

// The text without trailing backslashes, folded when the case is ignored.
std::u16string directoryOf(const char16_t* text, PathCase pathCase) {
    std::u16string directory(text);
    while (!directory.empty() && directory.back() == u'\\') directory.pop_back();
    if (pathCase == PathCase::folded) {
        for (char16_t& c : directory) c = static_cast<char16_t>(std::towlower(c));
    }
    return directory;
}

// Whether the walk of `walker` covers that of `walked`: one directory, or one
// below a recursive walker with no ".." on the way. File systems are left
// aside: fake tables may give one root two drives, whose equal texts the merge
// takes as one walk.
bool covers(const PathEntry& walker, const PathEntry& walked, PathCase pathCase) {
    if (walker.path.text() == nullptr || walked.path.text() == nullptr) return false;
    if (walker.drive.type() != walked.drive.type()) return false;
    const std::u16string upper = directoryOf(walker.path.text(), pathCase);
    const std::u16string lower = directoryOf(walked.path.text(), pathCase);
    if (upper == lower) return walker.path.recursive() != 0 || walked.path.recursive() == 0;
    if (walker.path.recursive() == 0 || lower.size() <= upper.size() || lower.compare(0, upper.size(), upper) != 0 ||
        lower[upper.size()] != u'\\') {
        return false;
    }
    return (lower + u'\\').find(u"\\..\\", upper.size()) == std::u16string::npos;
}

void checkResolved(const std::vector<PathEntry>& entries) {
    for (const PathEntry& entry : entries) {
        check(entry.path.text() != nullptr && length(entry.path.text()) < kPathBufferLength);
        check(entry.drive.root() != nullptr);
    }
}

void checkUnresolved(const std::vector<PathEntry>& entries) {
    for (const PathEntry& entry : entries) check(entry.drive.root() == nullptr && entry.drive.type() == 0);
}

void runQuery(const Query& query) {
    PathHelper helper;
    std::vector<DriveInfo> kept;
    for (std::size_t i = 0; i < query.drives.size(); ++i) {
        if ((query.keptMask >> i) & 1u) kept.push_back(query.drives[i]);
    }
    std::vector<FsPath> allRoots, keptRoots, droppedRoots;
    helper.buildRootList(query.drives, allRoots);
    helper.buildRootList(kept, keptRoots);
    helper.subtractPathList(allRoots, keptRoots, droppedRoots);

    std::vector<PathEntry> parents, patterns, excluded, unresolved;
    std::vector<PathEntry> excludeParents, excludePatterns, excludeExcluded, excludeUnresolved;
    excluded.emplace_back();
    helper.pathResolver(query.scanPaths, kept, keptRoots, droppedRoots, parents, patterns, excluded, unresolved,
                        query.includeMedia);
    helper.pathResolver(query.excludedPaths, kept, keptRoots, droppedRoots, excludeParents, excludePatterns,
                        excludeExcluded, excludeUnresolved, query.excludeMedia);
    check(excluded.empty() && excludeExcluded.empty());
    checkResolved(parents);
    checkResolved(patterns);
    checkResolved(excludePatterns);
    checkUnresolved(unresolved);
    checkUnresolved(excludeUnresolved);

    // The scan list: no walk of the parents is lost, and no entry is left that
    // another entry covers.
    std::vector<PathEntry> scanList;
    helper.mergeResolvedPaths(parents, scanList, query.pathCase);
    for (const PathEntry& parent : parents) {
        bool covered = false;
        for (const PathEntry& entry : scanList) covered = covered || covers(entry, parent, query.pathCase);
        check(covered);
    }
    for (std::size_t i = 0; i < scanList.size(); ++i) {
        for (std::size_t j = 0; j < scanList.size(); ++j) {
            const bool sameFileSystem =
                fsrecords::sameText(scanList[i].drive.fileSystem(), scanList[j].drive.fileSystem());
            check(i == j || !sameFileSystem || !covers(scanList[i], scanList[j], query.pathCase));
        }
    }

    std::vector<FsPath> localIncludes, otherIncludes;
    helper.selectPathsByDriveType(patterns, kLocalDriveGroup, localIncludes);
    helper.selectPathsByDriveType(patterns, kRemoteDriveGroup, otherIncludes);
    helper.selectPathsByDriveType(patterns, kOtherDriveGroup, otherIncludes);
    for (const PathEntry& entry : scanList) {
        std::vector<FsPath> exclusions, includes, narrowedExclusions;
        helper.selectPathsByDriveType(excludePatterns, (entry.drive.type() & 2) != 0 ? 2 : 29, exclusions);
        helper.selectSameDrivePaths(entry, (entry.drive.type() & 2) != 0 ? localIncludes : otherIncludes, includes);
        helper.selectSameDrivePaths(entry, exclusions, narrowedExclusions);
        for (const bool caseSensitive : {false, true}) {
            isExcludedPath(entry.path.text(), narrowedExclusions, caseSensitive, false);
            isExcludedPath(entry.path.text(), narrowedExclusions, caseSensitive, true);
            const int match = findLongestMatch(entry.path.text(), includes, caseSensitive);
            check(match >= -1 && match < static_cast<int>(includes.size()));
        }
        helper.isPathAllowed(entry.path.text(), keptRoots, droppedRoots);
    }
}

// Folder expansion, search paths and full paths straight from the texts, with
// guards after each destination.
void runTextOperations(const Query& query) {
    PathHelper helper;
    constexpr std::size_t kGuard = 8;
    for (const FsPath& path : query.scanPaths) {
        if (path.text() == nullptr) continue;
        std::vector<char16_t> destination(query.expansionSize + kGuard, u'#');
        const int result = helper.expandFolderVariables(path.text(), destination.data(), query.expansionSize);
        check(result == 0 || result == -1 || result == -2);
        if (result == 0) check(length(destination.data()) < query.expansionSize);
        for (std::size_t i = query.expansionSize; i < destination.size(); ++i) check(destination[i] == u'#');

        const std::size_t searchLength = query.expansionSize % 300 + 1;
        std::vector<char16_t> searchPath(searchLength + kGuard, u'#');
        if (buildSearchPath(path.text(), searchPath.data(), searchLength)) {
            check(length(searchPath.data()) <= length(path.text()) + 1);
        }
        for (std::size_t i = searchLength; i < searchPath.size(); ++i) check(searchPath[i] == u'#');

        std::vector<char16_t> full(searchLength + kGuard, u'#');
        if (fakeFullPath(full.data(), path.text(), searchLength) != nullptr) {
            check(length(full.data()) < searchLength);
        }
        for (std::size_t i = searchLength; i < full.size(); ++i) check(full[i] == u'#');
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::int64_t liveBlocks = zelmHeapStats().liveBlocks;
    {
        Query query = parse(data, size);
        gQuery = &query;
        platform::ScopedOperations operations;
        operations->fullPath = &fakeFullPath;
        operations->getFolderPath = &fakeFolderPath;
        if (query.trace) tracecapture::start(4);
        runQuery(query);
        runTextOperations(query);
        if (query.trace) tracecapture::stop();
        gQuery = nullptr;
    }
    check(zelmHeapStats().liveBlocks == liveBlocks);
    return 0;
}
