// Many scan paths: what a query does with its path lists before it walks
// anything (resolving both lists, merging the search directories into the
// scan list, and giving each scan entry its include and exclusion lists), for
// 1,000 to 16,000 paths on one drive. The lists per entry are also taken the
// direct way, selected anew for every entry, for comparison. Then the walk:
// the list tests of each entry's directories, through the compiled lists and
// over the whole lists, and the walk of every entry over a stand-in listing,
// up to 32,000 paths. Full paths and listings come from stand-ins, so nothing
// touches a file system.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fscanner/fsconfig.h"
#include "fscanner/fsquery.h"
#include "fscommon/filter/columnset.h"
#include "fscommon/paths/drivelists.h"
#include "fscommon/paths/pathhelper.h"
#include "fscommon/scan/fsbuild.h"
#include "fscommon/text/texthelper.h"
#include "platform/seam.h"
#include "provider_standard/queryplan.h"

using namespace fscommon;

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
                       kLocalDriveGroup, PathCase::exact, false);
    paths.pathResolver(query.exclusionPaths, drives, roots, {}, exclusionParents, prepared.exclusionPatterns, excluded,
                       unresolved, kAllDrives, PathCase::exact, false);
    paths.mergeResolvedPaths(parents, prepared.scanList, PathCase::exact);
    return prepared;
}

// Each drive's lists selected and compiled for the walk, as a query's plan
// takes them.
struct CompiledLists {
    DriveGroupLists selected;
    std::vector<std::unique_ptr<const WalkLists>> byDrive;
    CompiledLists(PathHelper& paths, const Prepared& prepared)
        : selected(paths, prepared.includePatterns, prepared.exclusionPatterns, prepared.scanList) {
        for (const DriveGroupLists::Lists& lists : selected.drives()) {
            byDrive.push_back(std::make_unique<const WalkLists>(lists.includes, lists.exclusions, true));
        }
    }
    const WalkLists& of(std::size_t entry) const { return *byDrive[selected.driveOf(entry)]; }
};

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

// The whole plan of a query, as executeQuery builds it, and its lists compiled.
void QueryPreparation(benchmark::State& state) {
    Fixture fixture;
    const Query query(state.range(0));
    QueryLists lists;
    lists.scanPaths = query.scanPaths;
    lists.exclusionPaths = query.exclusionPaths;
    std::size_t listed = 0;
    for (auto _ : state) {
        const QueryPlan plan(lists, fixture.drives(), ProviderSettings{31, nullptr});
        const PlannedWalkLists compiled(plan, true);
        for (const QueryPlan::Entry& entry : plan.entries()) listed += compiled.of(entry).includes().size();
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
        const CompiledLists lists(fixture.helper(), prepared);
        for (std::size_t i = 0; i < prepared.scanList.size(); ++i) benchmark::DoNotOptimize(&lists.of(i));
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

// The directories the walk of an entry meets: its own, and the two
// subdirectories the stand-in listing gives it, "sub" and "tmp".
struct EntryDirectories {
    std::u16string own, sub, tmp;
    explicit EntryDirectories(const PathEntry& entry)
        : own(entry.path.text()), sub(own + uR"(\sub)"), tmp(own + uR"(\tmp)") {}
};

// What the walker asks of the lists for one entry: fs_build's exclusion test,
// then for its directory and each subdirectory the subdirectory exclusion
// test, the include and exclude hits and the file-name patterns that apply.
template <class Lists>
std::size_t testEntry(const Lists& lists, const PathEntry& entry, std::vector<std::uint32_t>& names) {
    const EntryDirectories directories(entry);
    std::size_t hits = lists.exclusionsCover(directories.own.c_str(), entry.path.recursive() == 1);
    for (const std::u16string* directory : {&directories.own, &directories.sub, &directories.tmp}) {
        const char16_t* text = directory->c_str();
        if (directory != &directories.own) hits += lists.exclusionsCover(text, true);
        hits += lists.includesCover(text) + lists.exclusionsCover(text, false);
        names.clear();
        lists.includeNames().selectFor(text, names);
        lists.exclusionNames().selectFor(text, names);
        hits += names.size();
    }
    return hits;
}

void DirectoryTestsThroughCompiledLists(benchmark::State& state) {
    Fixture fixture;
    const Query query(state.range(0));
    const Prepared prepared = prepare(fixture.helper(), query, fixture.drives(), fixture.roots());
    std::vector<std::uint32_t> names;
    for (auto _ : state) {
        const CompiledLists lists(fixture.helper(), prepared);
        std::size_t hits = 0;
        for (std::size_t i = 0; i < prepared.scanList.size(); ++i) {
            hits += testEntry(lists.of(i), prepared.scanList[i], names);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetComplexityN(state.range(0));
}

// The same list tests, each over the whole list of the drive (up to 8,000
// paths: 32,000 take minutes).
struct WholeLists {
    const WalkLists& compiled;
    bool includesCover(const char16_t* path) const { return isExcludedPath(path, compiled.includes(), true, false); }
    bool exclusionsCover(const char16_t* path, bool onlyRecursive) const {
        return isExcludedPath(path, compiled.exclusions(), true, onlyRecursive);
    }
    const FileNamePatterns& includeNames() const { return compiled.includeNames(); }
    const FileNamePatterns& exclusionNames() const { return compiled.exclusionNames(); }
};

void DirectoryTestsOverWholeLists(benchmark::State& state) {
    Fixture fixture;
    const Query query(state.range(0));
    const Prepared prepared = prepare(fixture.helper(), query, fixture.drives(), fixture.roots());
    const CompiledLists lists(fixture.helper(), prepared);
    std::vector<std::uint32_t> names;
    for (auto _ : state) {
        std::size_t hits = 0;
        for (std::size_t i = 0; i < prepared.scanList.size(); ++i) {
            hits += testEntry(WholeLists{lists.of(i)}, prepared.scanList[i], names);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetComplexityN(state.range(0));
}

// A stand-in listing: a scan entry's directory holds f.txt and the
// directories sub and tmp, each of which holds g.txt. The walk keeps at most
// two listings open, one per depth.
namespace listing {

struct Listing {
    const char16_t* const* names;
    std::size_t count;
    std::size_t next;
};
const char16_t* const kTop[] = {u"f.txt", u"sub", u"tmp"};
const char16_t* const kBelow[] = {u"g.txt"};
Listing listings[3];

void fill(const Listing& listing, platform::FindData* data) {
    const char16_t* name = listing.names[listing.next];
    *data = platform::FindData{};
    data->fileAttributes = name[1] == u'.' ? platform::kAttributeNormal : platform::kAttributeDirectory;
    std::memcpy(data->fileName, name, (textLength(name) + 1) * sizeof(char16_t));
    data->fileSizeLow = 2;
}

platform::FindHandle findFirst(const char16_t* pattern, platform::FindData* data) {
    const std::size_t length = textLength(pattern);
    if (pattern[length - 1] != u'*') {  // the scan entry's directory check
        Listing& check = listings[2];
        check = Listing{kTop + 1, 1, 0};
        fill(check, data);
        return reinterpret_cast<platform::FindHandle>(&check);
    }
    const bool below = std::count(pattern, pattern + length, u'\\') > 2;
    Listing& listing = listings[below ? 1 : 0];
    listing = below ? Listing{kBelow, 1, 0} : Listing{kTop, 3, 0};
    fill(listing, data);
    return reinterpret_cast<platform::FindHandle>(&listing);
}

platform::FindHandle findFirstBeneath(const platform::ListedEntry& directory, platform::FindData* data) {
    const std::u16string pattern = std::u16string(directory.path) + u"\\*";
    return findFirst(pattern.c_str(), data);
}

bool findNext(platform::FindHandle handle, platform::FindData* data) {
    Listing& listing = *reinterpret_cast<Listing*>(handle);
    if (++listing.next == listing.count) {
        platform::setLastError(platform::kErrorNoMoreFiles);
        return false;
    }
    fill(listing, data);
    return true;
}

bool findClose(platform::FindHandle) { return true; }

}  // namespace listing

class CountingVisitor : public FsFileVisitor {
public:
    int visitFile(FsFileInfo*) override {
        ++files;
        return 0;
    }
    std::size_t files = 0;
};

// Every scan entry walked as a query walks it: its lists, a column set and
// fs_build, over the stand-in listing.
void WalkOfEveryEntry(benchmark::State& state) {
    Fixture fixture;
    const Query query(state.range(0));
    const Prepared prepared = prepare(fixture.helper(), query, fixture.drives(), fixture.roots());
    platform::ScopedOperations operations;
    operations->findFirstFile = &listing::findFirst;
    operations->findFirstFileBeneath = &listing::findFirstBeneath;
    operations->findNextFile = &listing::findNext;
    operations->findClose = &listing::findClose;
    CountingVisitor visitor;
    for (auto _ : state) {
        std::vector<PathEntry> scanList = prepared.scanList;
        const CompiledLists lists(fixture.helper(), prepared);
        for (std::size_t i = 0; i < scanList.size(); ++i) {
            ColumnSet columns(u"1", 1, FsConfig::kPlainColumns, nullptr);
            fs_build(&visitor, &columns, &scanList[i], lists.of(i), 1, 1000000);
        }
    }
    benchmark::DoNotOptimize(visitor.files);
    state.SetComplexityN(state.range(0));
}

BENCHMARK(QueryPreparation)->RangeMultiplier(2)->Range(1000, 16000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(ListsSelectedPerEntry)->RangeMultiplier(2)->Range(1000, 8000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(ListsTakenPerDrive)->RangeMultiplier(2)->Range(1000, 16000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(MergeOfNestedDirectories)
    ->RangeMultiplier(2)
    ->Range(1000, 16000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(DirectoryTestsThroughCompiledLists)
    ->RangeMultiplier(2)
    ->Range(1000, 32000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(DirectoryTestsOverWholeLists)
    ->RangeMultiplier(2)
    ->Range(1000, 8000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(WalkOfEveryEntry)->RangeMultiplier(2)->Range(1000, 32000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
