// Many scan paths: what a query does with its path lists before it walks
// anything (resolving both lists, merging the search directories into the
// scan list, and giving each scan entry its include and exclusion lists), for
// 1,000 to 16,000 paths on one drive. The lists per entry are also taken the
// direct way, selected anew for every entry, for comparison. Full paths come
// from a stand-in, so nothing touches a file system.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fscommon/drivelists.h"
#include "fscommon/pathhelper.h"
#include "platform/seam.h"

namespace {

char16_t* keepPath(char16_t* buffer, const char16_t* path, std::size_t bufferLength) {
    const std::size_t length = std::char_traits<char16_t>::length(path);
    if (length + 1 > bufferLength) return nullptr;
    std::copy_n(path, length + 1, buffer);
    return buffer;
}

std::u16string numbered(const char16_t* prefix, long long n) {
    std::u16string text(prefix);
    const std::string digits = std::to_string(100000 + n).substr(1);
    text.append(digits.begin(), digits.end());
    return text;
}

// One directory per path, a tenth of them also as a flat file pattern, every
// fiftieth with a subdirectory of its own, and an exclusion for every tenth.
struct Query {
    std::vector<FsPath> scanPaths, exclusionPaths;
    explicit Query(long long count) {
        for (long long i = 0; i < count; ++i) {
            const std::u16string directory = numbered(uR"(T:\d)", i);
            scanPaths.emplace_back(directory.c_str(), 1);
            if (i % 10 == 0) scanPaths.emplace_back((directory + uR"(\*.txt)").c_str(), 0);
            if (i % 50 == 0) scanPaths.emplace_back((directory + uR"(\sub)").c_str(), 1);
            if (i % 10 == 5) exclusionPaths.emplace_back((directory + uR"(\tmp)").c_str(), 1);
        }
    }
};

struct Prepared {
    std::vector<PathEntry> scanList, includePatterns, exclusionPatterns;
};

Prepared prepare(PathHelper& paths, const Query& query, const std::vector<DriveInfo>& drives,
                 const std::vector<FsPath>& roots) {
    std::vector<PathEntry> parents, excluded, unresolved, exclusionParents;
    Prepared prepared;
    paths.pathResolver(query.scanPaths, drives, roots, {}, parents, prepared.includePatterns, excluded, unresolved,
                       2, PathCase::exact, false);
    paths.pathResolver(query.exclusionPaths, drives, roots, {}, exclusionParents, prepared.exclusionPatterns,
                       excluded, unresolved, 31, PathCase::exact, false);
    paths.mergeResolvedPaths(parents, prepared.scanList, PathCase::exact);
    return prepared;
}

class Fixture {
public:
    Fixture() {
        operations_->fullPath = &keepPath;
        drives_.emplace_back(u"T:", u"ext4", 2);
        helper_.buildRootList(drives_, roots_);
    }
    PathHelper& helper() { return helper_; }
    const std::vector<DriveInfo>& drives() const { return drives_; }
    const std::vector<FsPath>& roots() const { return roots_; }

private:
    platform::ScopedOperations operations_;
    PathHelper helper_;
    std::vector<DriveInfo> drives_;
    std::vector<FsPath> roots_;
};

void QueryPreparation(benchmark::State& state) {
    Fixture fixture;
    const Query query(state.range(0));
    std::size_t listed = 0;
    for (auto _ : state) {
        Prepared prepared = prepare(fixture.helper(), query, fixture.drives(), fixture.roots());
        DriveGroupLists lists(fixture.helper(), prepared.includePatterns, prepared.exclusionPatterns);
        for (const PathEntry& entry : prepared.scanList) listed += lists.listsFor(entry).includes.size();
        benchmark::DoNotOptimize(listed);
    }
    state.SetComplexityN(state.range(0));
}

// The lists of every entry selected for it alone, as a baseline (up to 8,000
// paths: 16,000 take about a minute).
void ListsSelectedPerEntry(benchmark::State& state) {
    Fixture fixture;
    const Query query(state.range(0));
    const Prepared prepared = prepare(fixture.helper(), query, fixture.drives(), fixture.roots());
    PathHelper& paths = fixture.helper();
    for (auto _ : state) {
        std::vector<FsPath> localIncludes;
        paths.selectPathsByDriveType(prepared.includePatterns, kLocalDriveGroup, localIncludes);
        for (const PathEntry& entry : prepared.scanList) {
            std::vector<FsPath> groupExclusions, includes, exclusions;
            paths.selectPathsByDriveType(prepared.exclusionPatterns, kLocalDriveGroup, groupExclusions);
            paths.selectSameDrivePaths(entry, localIncludes, includes);
            paths.selectSameDrivePaths(entry, groupExclusions, exclusions);
            benchmark::DoNotOptimize(includes.data());
        }
    }
    state.SetComplexityN(state.range(0));
}

void ListsTakenPerDrive(benchmark::State& state) {
    Fixture fixture;
    const Query query(state.range(0));
    const Prepared prepared = prepare(fixture.helper(), query, fixture.drives(), fixture.roots());
    for (auto _ : state) {
        DriveGroupLists lists(fixture.helper(), prepared.includePatterns, prepared.exclusionPatterns);
        for (const PathEntry& entry : prepared.scanList) benchmark::DoNotOptimize(&lists.listsFor(entry));
    }
    state.SetComplexityN(state.range(0));
}

// The merge alone, of search directories that nest: each directory, its
// subdirectory (covered), and the same directory with a trailing backslash.
void MergeOfNestedDirectories(benchmark::State& state) {
    const DriveInfo drive(u"T:", u"ext4", 2);
    std::vector<PathEntry> source;
    for (long long i = 0; i < state.range(0); ++i) {
        const std::u16string directory = numbered(uR"(T:\d)", i);
        source.push_back(PathEntry{FsPath(directory.c_str(), static_cast<std::uint8_t>(i % 2)), drive});
        source.push_back(PathEntry{FsPath((directory + uR"(\sub)").c_str(), 1), drive});
        source.push_back(PathEntry{FsPath((directory + u"\\").c_str(), 1), drive});
    }
    PathHelper paths;
    for (auto _ : state) {
        std::vector<PathEntry> scanList;
        paths.mergeResolvedPaths(source, scanList, PathCase::exact);
        benchmark::DoNotOptimize(scanList.data());
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(QueryPreparation)->RangeMultiplier(2)->Range(1000, 16000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(ListsSelectedPerEntry)->RangeMultiplier(2)->Range(1000, 8000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(ListsTakenPerDrive)->RangeMultiplier(2)->Range(1000, 16000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(MergeOfNestedDirectories)->RangeMultiplier(2)->Range(1000, 16000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
