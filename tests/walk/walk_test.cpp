// Walks through the provider's factory and executeQuery over temporary trees:
// recursion, include and exclusion lists with file-name wildcards, the merge
// of scan paths, and the traces of the walker.
#include <gtest/gtest.h>

#include "allocationcounter.h"
#include "base/heap_stats.h"
#include "base/throttle_stats.h"
#include "platform/seam.h"
#include "platform/testsupport/testsupport.h"
#include "textconv.h"
#include "walktesting.h"

namespace {

using Names = std::vector<std::string>;

// The tree shared by the tests below; each test gets a fresh copy and may add files of its own.
// drives_ is built from tree, so tree has to be declared first.
class WalkTest : public ::testing::Test {
protected:
    WalkTest() : drives_(tree.driveEntry()) {
        // The contents of these three are 1, 2 and 3 bytes long, which the size filters below rely
        // on. The files made without contents must stay at one byte or less, or [SIZE] > 1 would
        // report them too.
        tree.makeFile("a.txt", "a");
        tree.makeFile("sub/b.txt", "bb");
        tree.makeFile("sub/deep/c.txt", "ccc");
        tree.makeFile("Data/x.doc");
        tree.makeFile("Data/y.txt");
        tree.makeFile("Data/sub/z.doc");
        tree.makeFile("tmp/t1.txt");
        tree.makeFile("tmp/inner/t2.txt");
    }

    // The default budget is the largest int, so a slow machine cannot cut a walk short.
    QueryRun run(TestQuery& query, int budget = 0x7FFFFFFF) { return fixture.run(query, budget); }
    // Drops the result code; a test that cares about it calls run() instead.
    Names names(TestQuery& query) { return run(query).relativeNames(tree); }

    TempTree tree;
    ScopedDrives drives_;
    ProviderFixture fixture;
};

// Kept in plain character order, in which the capital of "Data" comes before any small letter. The
// lists are compared element by element, so a new entry has to go in its sorted place.
const Names kEverything = {"Data/sub/z.doc", "Data/x.doc",     "Data/y.txt",       "a.txt",
                           "sub/b.txt",      "sub/deep/c.txt", "tmp/inner/t2.txt", "tmp/t1.txt"};

TEST_F(WalkTest, RecursiveEntryReportsTheTreeAndAFlatOneItsOwnFiles) {
    TestQuery recursive;
    recursive.scan(at(tree), true);
    const QueryRun all = run(recursive);
    EXPECT_EQ(all.result, 0);
    EXPECT_EQ(all.relativeNames(tree), kEverything);

    TestQuery flat;
    flat.scan(at(tree, "sub"), false);
    // sub/deep/c.txt is missing because the entry does not recurse.
    EXPECT_EQ(names(flat), Names{"sub/b.txt"});
}

TEST_F(WalkTest, ReportedFilesCarryTheirDirectoryNameAndSize) {
    TestQuery query;
    query.scan(at(tree, "sub"), false);
    const QueryRun result = run(query);
    ASSERT_EQ(result.files.size(), 1u);
    const VisitedFile& file = result.files[0];
    // The directory is handed over with its closing backslash, so path and name join without
    // adding one.
    EXPECT_EQ(file.path, at(tree, "sub") + u"\\");
    EXPECT_EQ(file.name, u"b.txt");
    EXPECT_EQ(file.size, 2);
    EXPECT_NE(file.attributes & 0x2000u, 0u);
    EXPECT_GT(file.modifyTime, 1500000000);
}

TEST_F(WalkTest, WildcardInTheLastComponentSelectsFiles) {
    TestQuery flat;
    flat.scan(at(tree, "Data") + u"\\*.doc", false);
    EXPECT_EQ(names(flat), Names{"Data/x.doc"});

    TestQuery recursive;
    // The wildcard goes along into the subdirectories: Data/sub/z.doc is found although the path
    // names only Data.
    recursive.scan(at(tree, "Data") + u"\\*.doc", true);
    EXPECT_EQ(names(recursive), (Names{"Data/sub/z.doc", "Data/x.doc"}));

    TestQuery excluded;
    excluded.scan(at(tree, "Data"), true).exclude(at(tree, "Data") + u"\\*.doc", true);
    EXPECT_EQ(names(excluded), Names{"Data/y.txt"});

    TestQuery excludedFlat;
    // Without recursion the exclusion covers Data itself alone, so x.doc goes but Data/sub/z.doc
    // comes back, unlike in the recursive case above.
    excludedFlat.scan(at(tree, "Data"), true).exclude(at(tree, "Data") + u"\\*.doc", false);
    EXPECT_EQ(names(excludedFlat), (Names{"Data/sub/z.doc", "Data/y.txt"}));
}

TEST_F(WalkTest, IncludeListThatMissesADirectoryStillWalksBelowIt) {
    tree.makeFile("dxr", "root file matching the last component");
    tree.makeFile("dir/in.txt");
    tree.makeFile("dir/below/deeper.txt");
    TestQuery query;
    // A drive root already ends in a backslash and another directory does not, so the separator is
    // added only where it is lacking.
    query.scan(at(tree) + (at(tree).back() == u'\\' ? u"" : u"\\") + u"d*r", true);
    const Names reported = names(query);
    // The file dxr fits "d*r" by its name. in.txt and deeper.txt do not, and are reported because
    // they lie in or below the directory dir, which does.
    EXPECT_EQ(reported, (Names{"dir/below/deeper.txt", "dir/in.txt", "dxr"}));
}

TEST_F(WalkTest, ExclusionsWithAndWithoutRecursion) {
    TestQuery flat;
    flat.scan(at(tree), true).exclude(at(tree, "tmp"), false);
    const QueryRun flatRun = run(flat);
    Names expected = kEverything;
    // The name has to be in the list: erasing at end() is undefined behaviour.
    expected.erase(std::find(expected.begin(), expected.end(), "tmp/t1.txt"));
    EXPECT_EQ(flatRun.relativeNames(tree), expected);

    TestQuery deep;
    deep.scan(at(tree), true).exclude(at(tree, "tmp"), true);
    const QueryRun deepRun = run(deep);
    // Goes on from the list above, which has already lost tmp/t1.txt, so both files of tmp are now
    // gone.
    expected.erase(std::find(expected.begin(), expected.end(), "tmp/inner/t2.txt"));
    EXPECT_EQ(deepRun.relativeNames(tree), expected);
    // A single exclusion line: the walk turns back at tmp, so tmp/inner is never reached or
    // tested.
    EXPECT_EQ(deepRun.tracedCount("::fs_scan - path '"), 1);
    EXPECT_EQ(deepRun.tracedCount("' excluded!\n"), 1);
}

TEST_F(WalkTest, ExcludedScanEntryAndEntriesThatAreNoDirectory) {
    TestQuery excluded;
    excluded.scan(at(tree, "tmp"), true).exclude(at(tree, "tmp"), true);
    const QueryRun excludedRun = run(excluded);
    EXPECT_EQ(excludedRun.result, 0);
    EXPECT_TRUE(excludedRun.files.empty());
    // The line comes from ::fs_build and not from ::fs_scan: an excluded scan entry is dropped
    // while the scan list is put together, before any walking.
    EXPECT_EQ(excludedRun.tracedCount("::fs_build - path '"), 1);

    TestQuery file;
    file.scan(at(tree, "a.txt"), true);
    const QueryRun fileRun = run(file);
    // A scan path that names a file yields a trace and no files, but the query still succeeds.
    EXPECT_EQ(fileRun.result, 0);
    EXPECT_TRUE(fileRun.files.empty());
    EXPECT_EQ(fileRun.tracedCount("' is a symbolic link or is not a directory!\n"), 1);

    TestQuery missing;
    missing.scan(at(tree, "missing"), true);
    const QueryRun missingRun = run(missing);
    // A missing directory is no failure either.
    EXPECT_EQ(missingRun.result, 0);
    EXPECT_TRUE(missingRun.files.empty());
}

TEST_F(WalkTest, MergedScanPathsLoseNoFileAndReportNoneTwice) {
    tree.makeFile("subx/s.txt");
    TestQuery prefixes;
    // "subx" starts with the text "sub" without lying below it. A merge that compared bare
    // prefixes would swallow the second entry and lose subx/s.txt.
    prefixes.scan(at(tree, "sub"), true).scan(at(tree, "subx"), true);
    EXPECT_EQ(names(prefixes), (Names{"sub/b.txt", "sub/deep/c.txt", "subx/s.txt"}));

    TestQuery flatParent;
    // The parent does not recurse and so does not cover deep; the merge must keep the second
    // entry. Its closing backslash must make no difference.
    flatParent.scan(at(tree, "sub"), false).scan(at(tree, "sub") + u"\\deep\\", true);
    EXPECT_EQ(names(flatParent), (Names{"sub/b.txt", "sub/deep/c.txt"}));

    for (const bool recursiveFirst : {true, false}) {
        TestQuery twice;
        // The same path with and without recursion: the recursive entry has to win in either
        // order, and b.txt must still appear only once.
        twice.scan(at(tree, "sub"), recursiveFirst).scan(at(tree, "sub"), !recursiveFirst);
        EXPECT_EQ(names(twice), (Names{"sub/b.txt", "sub/deep/c.txt"})) << recursiveFirst;
    }

    TestQuery nested;
    // The second entry lies wholly inside the first and must add no duplicates.
    nested.scan(at(tree), true).scan(at(tree, "sub"), true);
    Names everything = kEverything;
    everything.push_back("subx/s.txt");
    EXPECT_EQ(names(nested), sorted(everything));
}

TEST_F(WalkTest, OnWindowsOneDirectoryInAnyCaseIsWalkedOnce) {
    if (platform::testsupport::usesDriveTable()) GTEST_SKIP() << "Linux tells names apart by case";
    TestQuery query;
    // If SUB\Deep were not recognised as part of sub, c.txt would be reported a second time.
    query.scan(at(tree, "sub"), true).scan(at(tree, "SUB") + u"\\Deep", true);
    EXPECT_EQ(names(query), (Names{"sub/b.txt", "sub/deep/c.txt"}));
}

TEST_F(WalkTest, OnWindowsAFolderVariableWithAFileWildcard) {
    if (platform::testsupport::usesDriveTable()) GTEST_SKIP() << "Linux folders are covered by the Linux walk tests";
    TestQuery query;
    query.scan(u"%CSIDL_WINDOWS%\\*.ini", false);
    const QueryRun run = fixture.run(query);
    std::vector<std::u16string> names;
    for (const auto& file : run.files) names.push_back(file.name);
    // win.ini serves as the witness that the variable was resolved to the real Windows folder; an
    // empty result would pass the loop below.
    EXPECT_NE(std::find(names.begin(), names.end(), u"win.ini"), names.end());
    for (const auto& name : names) EXPECT_EQ(name.substr(name.size() - 4), u".ini");
}

TEST_F(WalkTest, FilterDecidesWhichFilesAreReported) {
    TestQuery bySize;
    // a.txt has exactly one byte and falls just outside the limit.
    bySize.scan(at(tree), true).filter(u"[SIZE] > 1");
    EXPECT_EQ(names(bySize), (Names{"sub/b.txt", "sub/deep/c.txt"}));

    TestQuery byName;
    // The pattern is in capitals and the files end in ".doc", so name comparison in filters
    // ignores case.
    byName.scan(at(tree), true).filter(u"[FILENAME] == {\"*.DOC\"}");
    EXPECT_EQ(names(byName), (Names{"Data/sub/z.doc", "Data/x.doc"}));

    TestQuery broken;
    // Variable names, unlike the patterns, are matched by case: [filename] is unknown where
    // [FILENAME] works.
    broken.scan(at(tree), true).filter(u"[filename] == 1");
    const QueryRun brokenRun = run(broken);
    // A filter that cannot be parsed reports no files but does not turn into an error code, so the
    // trace is the only hint to the caller.
    EXPECT_EQ(brokenRun.result, 0);
    EXPECT_TRUE(brokenRun.files.empty());
    EXPECT_TRUE(brokenRun.traced("SyntaxAnalyzer::factor - variable specified not found!\n"));
}

TEST_F(WalkTest, SlotsAreAskedInTheirOrder) {
    TestQuery query;
    query.scan(at(tree, "sub"), true).scan(at(tree, "tmp"), true);
    run(query);
    // The exact sequence of calls the provider makes on the query object, repeats included. An
    // added, dropped or moved call fails here even if the files reported stay the same.
    EXPECT_EQ(query.calls(), (std::vector<int>{7, 8, 9, 10, 21, 12, 11, 12, 12, 11, 12}));
}

TEST_F(WalkTest, ScanTracesNameTheGroupAndBudgetZeroReportsNothing) {
    TestQuery query;
    query.scan(at(tree, "sub"), true);
    const QueryRun normal = run(query);
    EXPECT_EQ(normal.tracedCount("FS_StandardProvider::executeQuery - scanning [mdLocalDriveGroup] ["), 1);

    TestQuery spent;
    spent.scan(at(tree, "sub"), true).scan(at(tree, "tmp"), true);
    const QueryRun out = run(spent, 0);
    EXPECT_EQ(out.result, 2);
    EXPECT_TRUE(out.files.empty());
    EXPECT_EQ(out.tracedCount("] failed -> 2\n"), 1);
    // Two entries were asked for but only one was begun: once the budget is spent, the provider
    // does not go on to the next.
    EXPECT_EQ(out.tracedCount("FS_StandardProvider::executeQuery - scanning"), 1);
}

TEST_F(WalkTest, TheThrottleGetsAChanceAtEveryEntryWithoutChecksumsToo) {
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i) tree.makeFile("many/f" + std::to_string(i));
    TestQuery query;
    // No checksum column is configured here, so the throttle calls must come from the walk itself
    // and not from reading files.
    query.scan(at(tree, "many"), false).cpuSetting("99");
    // The counter belongs to the thread and keeps running, so only the difference counts. This
    // relies on the query walking on the calling thread.
    const long before = cpuThresholdCallsOnThisThread();
    EXPECT_EQ(run(query).files.size(), static_cast<std::size_t>(kFiles));
    // A lower bound: one call for each of the 300 files, with room for calls made elsewhere in the
    // query.
    EXPECT_GE(cpuThresholdCallsOnThisThread() - before, kFiles);
}

// A listing that had a name but not its status (as Linux gives for a
// directory with read but no search permission): b.txt without its status,
// c.txt without its kind either; and a lookup of either, as the lazy
// evaluation makes, denied as it then is.
bool isUnreadable(const std::u16string& name) { return name == u"b.txt" || name == u"c.txt"; }

// Lets the real listing fill the entry and then blanks what is to be unknown. A false return, as
// at the end of the listing, is passed on before the data is touched.
bool findNextWithoutStatus(platform::FindHandle handle, platform::FindData* data) {
    if (!platform::nativeOperations().findNextFile(handle, data)) return false;
    if (isUnreadable(data->fileName)) {
        data->unknownParts = platform::kUnknownStatus;
        data->creationTime = data->lastAccessTime = data->lastWriteTime = {0, 0};
        data->fileSizeHigh = data->fileSizeLow = 0;
    }
    if (data->fileName == std::u16string(u"c.txt")) {
        // Added with |= on top of the assignment above, so c.txt lacks both its status and its
        // kind while b.txt lacks the status alone. The two steps must keep this order.
        data->unknownParts |= platform::kUnknownKind;
        data->fileAttributes = platform::kAttributeNormal;
    }
    return true;
}

// Only a pattern whose last component is b.txt or c.txt is refused. A directory listing ends in
// "*" and goes through to the real call, so the walk itself still works.
platform::FindHandle findFirstDenyingLookups(const char16_t* pattern, platform::FindData* data) {
    const std::u16string text = pattern;
    // Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole text is then
    // taken as the name.
    if (isUnreadable(text.substr(text.rfind(u'\\') + 1))) {
        // The error has to be set before the null return, as callers ask for the last error after
        // a failed call.
        platform::setLastError(platform::kErrorAccessDenied);
        return nullptr;
    }
    return platform::nativeOperations().findFirstFile(pattern, data);
}

TEST_F(WalkTest, WhatTheListingCouldNotReadIsNotReportedAsKnown) {
    platform::ScopedOperations seam;
    seam->findNextFile = &findNextWithoutStatus;
    seam->findFirstFile = &findFirstDenyingLookups;
    constexpr std::uint32_t kTimes =
        FsFileInfo::kValidAccessTime | FsFileInfo::kValidCreationTime | FsFileInfo::kValidModifyTime;
    // With the default filter and with one that asks for the size, which
    // the lazy evaluation then fails to fetch.
    for (const char16_t* filter : {u"1", u"[SIZE] >= 0"}) {
        TestQuery query;
        query.scan(at(tree, "sub"), true).filter(filter);
        const QueryRun listed = run(query);
        // Both filters must report both files: a size that could not be fetched does not make
        // [SIZE] >= 0 drop the file.
        ASSERT_EQ(listed.relativeNames(tree), (Names{"sub/b.txt", "sub/deep/c.txt"})) << toUtf8(filter);
        for (const VisitedFile& file : listed.files) {
            // b.txt came with its kind and so has valid attributes; c.txt had only a placeholder,
            // which must not be passed off as known.
            const bool kindKnown = file.name == u"b.txt";
            EXPECT_EQ(file.validMask & (FsFileInfo::kValidSize | kTimes), 0u) << toUtf8(file.name);
            EXPECT_EQ((file.validMask & FsFileInfo::kValidAttributes) != 0, kindKnown) << toUtf8(file.name);
        }
    }

    // Where the lookup succeeds, the lazy evaluation fetches the real values.
    seam->findFirstFile = platform::nativeOperations().findFirstFile;
    TestQuery query;
    // The filter has to name the size, as that is what sets off the fetch.
    query.scan(at(tree, "sub"), true).filter(u"[SIZE] > 0");
    const QueryRun fetched = run(query);
    ASSERT_EQ(fetched.files.size(), 2u);
    for (const VisitedFile& file : fetched.files) {
        // One fetch fills in everything: the times and attributes become valid too, though the
        // filter asked for the size alone.
        EXPECT_EQ(file.validMask, FsFileInfo::kValidAll) << toUtf8(file.name);
        EXPECT_EQ(file.size, file.name == u"b.txt" ? 2 : 3);
        EXPECT_GT(file.modifyTime, 1500000000);
    }
}

TEST_F(WalkTest, NoTextHeapBlockOutlivesAQuery) {
    TestQuery query;
    query.scan(at(tree), true).exclude(at(tree, "tmp"), false).filter(u"[FILENAME] != {\"*.doc\", \"a*\"}");
    run(query);  // the first query builds the process-wide drive list of the file information
    const ZelmHeapStats before = zelmHeapStats();
    // Three runs, so that a block left behind by each query would add up in the totals.
    for (int i = 0; i < 3; ++i) run(query);
    const ZelmHeapStats after = zelmHeapStats();
    // Live blocks are compared, not allocations made: a query may allocate as long as it gives
    // everything back.
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.liveBytes, before.liveBytes);
}

// Counts and stores nothing: a visitor that recorded each file would allocate per file and spoil
// the measurement.
class CountingVisitor : public FsFileVisitor {
public:
    int visitFile(FsFileInfo*) override {
        ++files;
        return 0;
    }
    int files = 0;
};

// The files of a directory cost the walk no allocation, whatever the lists
// test for them: a query over a directory of 30 files and over the same
// directory with 300 more takes as many blocks from either heap.
TEST_F(WalkTest, FilesCostTheWalkNoAllocation) {
    // The lists make every file go through two include wildcards and an exclusion, so that
    // matching is measured as well. The one query object serves all runs, so building it is not
    // counted.
    TestQuery query;
    query.scan(at(tree, "many") + u"\\*.txt", false)
        .scan(at(tree, "many") + u"\\f*.log", false)
        .exclude(at(tree, "many") + u"\\*1.log", false)
        .exclude(at(tree, "many") + u"\\skip", true);
    auto addFiles = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            // Starting at 1000 keeps every number at four digits, from 1000 to 1109, so name
            // lengths are the same in the small and the large directory.
            const std::string number = std::to_string(1000 + i);
            tree.makeFile("many/f" + number + ".txt");
            tree.makeFile("many/f" + number + ".log");
            tree.makeFile("many/g" + number + ".dat");
        }
    };
    struct Taken {
        long blocks;
        std::int64_t textBlocks;
        int files;
    };
    auto runCounted = [&] {
        CountingVisitor visitor;
        // Both counters are read inside the lambda, so what addFiles allocates between the runs
        // stays out of the difference.
        const long before = allocationCount();
        const std::int64_t textBefore = zelmHeapStats().allocations;
        EXPECT_EQ(fixture.provider().executeQuery(&visitor, &query, nullptr, 0x7FFFFFFF), 0);
        return Taken{allocationCount() - before, zelmHeapStats().allocations - textBefore, visitor.files};
    };
    addFiles(0, 10);
    runCounted();  // the first query builds the process-wide drive list of the file information
    const Taken few = runCounted();
    addFiles(10, 110);
    const Taken many = runCounted();
    // 10 .txt files and 10 .log files, less f1001.log; the .dat files match no include entry.
    EXPECT_EQ(few.files, 19);  // the .txt files and the .log files not ending in 1
    // 110 .txt files and 110 .log files, less the 11 whose numbers end in 1, from 1001 to 1101.
    EXPECT_EQ(many.files, 209);
    // Equality, not a limit: a single allocation per file would already show as a difference of at
    // least 190.
    EXPECT_EQ(many.blocks, few.blocks);
    EXPECT_EQ(many.textBlocks, few.textBlocks);
}

}  // namespace
