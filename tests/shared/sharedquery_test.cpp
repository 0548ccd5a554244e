// The shared query against executeQuery: the same files and result codes over
// walk, path and hostile-tree cases with 1, 2, 4 and 16 threads, threads that
// join late, leave early or visit slowly, listings that fail, the budget as
// one deadline, the thread step on each thread, and a tree that changes
// during the walk. Run under the thread sanitizer (preset tsan) it also shows
// the threads share nothing unguarded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "fscanner/fsfiledetails.h"
#include "fscanner/fssharedquery.h"
#include "fscommon/drives/wow64helper.h"
#include "platform/seam.h"
#include "platform/testsupport/testsupport.h"
#include "platform/testsupport/trees.h"
#include "referencecrc32.h"
#include "sharedrun.h"
#include "textconv.h"
#include "treechurn.h"
#include "walktesting.h"

namespace {

using Names = std::vector<std::string>;

// The changing-tree test at the end picks from this with n % 4, so the array has to keep at least
// four entries; with fewer, that index would read past its end.
constexpr int kThreadCounts[] = {1, 2, 4, 16};

// A tree with work for many threads: nested directories, long names, files
// the filter or the lists leave out, and big files when `bigFiles`.
void makeWalkTree(const TempTree& tree, bool bigFiles) {
    // The content "hello" comes back in three.dat, with space.txt and big/hello.txt. The
    // comparison with executeQuery puts the checksum of just this text in its signature list, so
    // new content here takes a file out of the list's matches.
    tree.makeFile("top.txt", "hello");
    tree.makeFile("a/one.txt", "one");
    tree.makeFile("a/b/two.bin", std::string(5000, 'b'));
    tree.makeFile("a/b/c/three.dat", "hello");
    tree.makeFile("a/skip/hidden.txt", "x");
    tree.makeFile("a/" + std::string(150, 'n') + ".txt", "long name");
    tree.makeFile("z/" + std::string(130, 'd') + "/inside.txt", "long directory");
    tree.makeFile("z/no.log", "other");
    tree.makeFile("space dir/with space.txt", "hello");
    // Thirty directories of six files: d0 to d5 hold five e directories each, for example e3, e9,
    // e15, e21 and e27 below many/d3, which the exclusion case cuts out with its 30 files. With
    // the nine files above, the tree has 189 files when `bigFiles` is false.
    for (int d = 0; d < 30; ++d) {
        const std::string directory = "many/d" + std::to_string(d % 6) + "/e" + std::to_string(d);
        for (int f = 0; f < 6; ++f)
            tree.makeFile(directory + "/f" + std::to_string(f) + (f % 2 ? ".txt" : ".bin"), "x");
    }
    // No visitor call comes from here; only the count of directories entered can show whether a
    // walk did.
    tree.makeDirectory("empty/inner");
    if (bigFiles) {
        // Each file is 3 MiB of its own letter, 'a' to 'd', so the four have different digests and
        // one handed to the wrong file shows.
        for (int f = 0; f < 4; ++f)
            tree.makeFile("big/b" + std::to_string(f) + ".bin", std::string(3 << 20, char('a' + f)));
        tree.makeFile("big/hello.txt", "hello");
    }
}

// `build` is a plain function pointer, so the lambdas in the table cannot capture anything and get
// the tree as an argument. It is called anew for each query, since every query records its own
// calls.
struct QueryCase {
    const char* name;
    void (*build)(TestQuery& query, const TempTree& tree);
};

const QueryCase kQueryCases[] = {
    {"whole tree", [](TestQuery& q, const TempTree& t) { q.scan(at(t), true); }},
    {"root alone", [](TestQuery& q, const TempTree& t) { q.scan(at(t), false); }},
    {"wildcard and exclusion",
     [](TestQuery& q, const TempTree& t) {
         // a/one.txt falls under both scan entries, so the names also show how an overlap is
         // treated.
         q.scan(at(t, "a\\*.txt"), false)
             .scan(at(t), true)
             .exclude(at(t, "a\\skip"), true)
             .exclude(at(t, "many\\d3"), true);
     }},
    {"file pattern below", [](TestQuery& q, const TempTree& t) { q.scan(at(t, "*.txt"), true); }},
    {"overlapping entries",
     [](TestQuery& q, const TempTree& t) { q.scan(at(t, "many"), true).scan(at(t), true).scan(at(t, "a\\b"), true); }},
    {"several entries and a missing one",
     [](TestQuery& q, const TempTree& t) {
         // makeWalkTree makes nothing called "missing", so the result code for an absent entry is
         // compared too.
         q.scan(at(t, "a"), true).scan(at(t, "missing"), true).scan(at(t, "many\\d1"), true).scan(at(t, "z"), false);
     }},
    {"filter",
     [](TestQuery& q, const TempTree& t) {
         q.scan(at(t), true).filter(u"[FILENAME] == {\"*.txt\", \"*.dat\"} && [SIZE] >= 1 || [FILENAME] == \"f0.bin\"");
     }},
};

// The order of the members matters: drives_ is built from tree_, and fixture_, declared last, is
// destroyed first, so its provider goes before the drives and the tree.
class SharedQueryTest : public ::testing::Test {
protected:
    SharedQueryTest() : drives_(tree_.driveEntry()) {}

    TempTree tree_;
    ScopedDrives drives_;
    ProviderFixture fixture_;
};

// executeQuery runs once for each case and configuration, and its result, names and slot calls are
// the measure for all four thread counts. The names are compared as lists, so a file reported
// twice fails just as one left out does.
TEST_F(SharedQueryTest, ReportsExactlyWhatExecuteQueryReportsOnAnyNumberOfThreads) {
    makeWalkTree(tree_, true);
    std::uint32_t crc = referenceCrc32("hello");
    FsSignatureLists lists{};
    // The list holds pointers into the local crc, not a copy: a range of one value, from &crc to
    // &crc + 1. That is why crc is declared outside the loops that use the lists.
    lists.crc32 = {&crc, &crc + 1, &crc + 1};
    // Plain columns; then every checksum with a signature list, which hands big files out as files.
    for (const bool signatures : {false, true}) {
        fixture_.configure(signatures ? FsConfig::kAllColumns : FsConfig::kPlainColumns, signatures ? &lists : nullptr);
        for (const QueryCase& queryCase : kQueryCases) {
            TestQuery reference;
            queryCase.build(reference, tree_);
            const QueryRun expected = fixture_.run(reference);
            for (const int threads : kThreadCounts) {
                SCOPED_TRACE(std::string(queryCase.name) + ", " + std::to_string(threads) + " threads" +
                             (signatures ? ", signatures" : ""));
                TestQuery query;
                queryCase.build(query, tree_);
                const SharedRun run = runShared(fixture_.provider(), query, {threads});
                EXPECT_EQ(run.result, expected.result);
                EXPECT_EQ(run.relativeNames(tree_), expected.relativeNames(tree_));
                EXPECT_FALSE(run.infoSharedBetweenCalls);
                // The query's slots: asked at the start, in executeQuery's order.
                EXPECT_EQ(query.calls(), reference.calls());
            }
        }
    }
}

TEST_F(SharedQueryTest, ThreadsThatJoinLateLeaveEarlyOrVisitSlowlyLoseAndDoubleNothing) {
    makeWalkTree(tree_, true);
    fixture_.configure(FsConfig::kAllColumns);
    TestQuery reference;
    reference.scan(at(tree_), true);
    const Names expected = fixture_.run(reference).relativeNames(tree_);
    const struct {
        const char* name;
        // In order: threads, late joiners, files after which thread 0 leaves, the slow thread (-1
        // for no lent one), whether each thread leaves after its first file, and how often thread
        // 0 comes back. {16, 15, 2} starts thread 0 alone, lets the other fifteen wait for a first
        // file and takes thread 0 off after its second.
        SharedRunPlan plan;
    } plans[] = {
        {"two of four join late", {4, 2}},
        {"one of two leaves early", {2, 0, 3}},
        {"fifteen of sixteen join late, the first leaves", {16, 15, 2}},
        {"one slow visitor of four", {4, 0, 0, 0}},
        {"every thread leaves, the end does the rest", {4, 0, 0, -1, true}},
        {"the only thread leaves at once", {1, 0, 1}},
        {"one of four leaves after every third file and comes back, twenty times", {4, 0, 3, -1, false, 20}},
    };
    for (const auto& [name, plan] : plans) {
        SCOPED_TRACE(name);
        TestQuery query;
        query.scan(at(tree_), true);
        // Where every thread leaves, files can remain when runShared has joined them; the full
        // list of names then depends on fsSharedQueryEnd finishing the walk.
        const SharedRun run = runShared(fixture_.provider(), query, plan);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.relativeNames(tree_), expected);
        EXPECT_FALSE(run.infoSharedBetweenCalls);
        // The slow thread sleeps 2 ms at each file, which leaves the others time to take files; if
        // a single thread got them all, nothing was shared out.
        if (plan.slowThread >= 0) {
            EXPECT_GT(run.threadsThatGotFiles, 1);
        }
    }
}

// Each file's details as the visitor asks them during its call, by full name.
class DetailsVisitor : public FsFileVisitor {
public:
    // fsVisitedFileDetails is not told a file: it answers for the one the calling thread is
    // visiting, so it has to be called during the visit and on that thread. The record is put
    // together before the lock is taken, which lets calls of several threads overlap; under the
    // lock a mix-up between them could hardly show.
    int visitFile(FsFileInfo* info) override {
        FsFileDetails details{};
        details.size = sizeof details;
        const int got = fsVisitedFileDetails(&details);
        std::u16string name = std::u16string(info->path) + info->name;
        std::string record = std::to_string(got) + " " + std::to_string(details.kind) + " " +
                             std::to_string(details.computed) + " " + std::to_string(details.bytesRead) + " ";
        for (const std::uint8_t byte : details.md5) record += std::to_string(byte) + ",";
        for (const std::uint8_t byte : details.sha256) record += std::to_string(byte) + ",";
        std::lock_guard<std::mutex> lock(mutex_);
        // Appended, not assigned: a second visit of a file leaves two records under its name, and
        // the comparison with the single walk's map fails.
        files[name].push_back(record);
        return 0;
    }
    std::map<std::u16string, std::vector<std::string>> files;

private:
    std::mutex mutex_;
};

// The totals run on from one query to the next, so callers take the difference of two readings. An
// ASSERT would not compile here, as it returns without a value; hence the EXPECT.
FsScanProgress scanTotals() {
    FsScanProgress totals{};
    totals.size = sizeof totals;
    EXPECT_EQ(fsScanProgress(&totals), 0);
    return totals;
}

TEST_F(SharedQueryTest, EachThreadsVisitedFileHasItsOwnDetailsAndTheTotalsSumEveryThread) {
    makeWalkTree(tree_, true);
    ASSERT_EQ(fsRequestDigests(&fixture_.provider(), kFsDigestMd5 | kFsDigestSha256), 0);
    TestQuery reference;
    reference.scan(at(tree_), true);
    DetailsVisitor single;
    FsScanProgress before = scanTotals();
    // This walk gives both the records and the three differences that the runs with 4 and 16
    // threads have to reproduce.
    ASSERT_EQ(fixture_.provider().executeQuery(&single, &reference, nullptr, 0x7FFFFFFF), 0);
    FsScanProgress after = scanTotals();
    const std::uint64_t filesSeen = after.filesSeen - before.filesSeen;
    const std::uint64_t bytesHashed = after.bytesHashed - before.bytesHashed;
    const std::uint64_t directories = after.directoriesEntered - before.directoriesEntered;
    // The four big files alone have 4 * 3 MiB = 12582912 bytes, and the small ones bring the sum
    // above that. Without this check the comparison below would also hold if nothing were hashed
    // at all.
    EXPECT_GT(bytesHashed, 4u * (3u << 20));
    for (const int threads : {4, 16}) {
        SCOPED_TRACE(threads);
        TestQuery query;
        query.scan(at(tree_), true);
        DetailsVisitor shared;
        before = scanTotals();
        FsSharedQuery* running = fsSharedQueryStart(&fixture_.provider(), &shared, &query, 0x7FFFFFFF);
        ASSERT_NE(running, nullptr);
        std::vector<std::thread> lent;
        for (int t = 0; t < threads; ++t) lent.emplace_back([running] { fsSharedQueryWork(running); });
        for (std::thread& thread : lent) thread.join();
        EXPECT_EQ(fsSharedQueryEnd(running), 0);
        after = scanTotals();
        // The same digests, kind and bytes for every file, each file once.
        EXPECT_EQ(shared.files, single.files);
        EXPECT_EQ(after.filesSeen - before.filesSeen, filesSeen);
        EXPECT_EQ(after.bytesHashed - before.bytesHashed, bytesHashed);
        EXPECT_EQ(after.directoriesEntered - before.directoriesEntered, directories);
    }
    fsRequestDigests(&fixture_.provider(), 0);
}

TEST_F(SharedQueryTest, NullArgumentsStartNothing) {
    TestQuery query;
    RecordingVisitor visitor;
    EXPECT_EQ(fsSharedQueryStart(nullptr, &visitor, &query, 1000), nullptr);
    EXPECT_EQ(fsSharedQueryStart(&fixture_.provider(), nullptr, &query, 1000), nullptr);
    EXPECT_EQ(fsSharedQueryStart(&fixture_.provider(), &visitor, nullptr, 1000), nullptr);
    EXPECT_EQ(fsSharedQueryWork(nullptr), 1);
    EXPECT_EQ(fsSharedQueryEnd(nullptr), 1);
    // Gives nothing back to check; it only has to return.
    fsSharedQueryLeave(nullptr);
}

// A visitor that takes its time, and may try to end its own query.
class SlowVisitor : public FsFileVisitor {
public:
    int visitFile(FsFileInfo* info) override {
        if (endFromInside) endedInside.store(fsSharedQueryEnd(shared));
        // Over the 189 files of the tree without big ones this adds up to at least 94.5 ms of
        // sleep, some 24 ms for each of four threads, so an end called after the first file meets
        // threads still at work.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        std::lock_guard<std::mutex> lock(mutex);
        recording.visitFile(info);
        seen.fetch_add(1);
        return 0;
    }
    FsSharedQuery* shared = nullptr;
    std::atomic<int> seen{0};
    bool endFromInside = false;
    std::atomic<int> endedInside{0};
    std::mutex mutex;
    RecordingVisitor recording;
};

// A host's mistakes with the handle meet a wait or a refusal, not freed
// memory: an end while threads still work waits for them; an end from
// inside the query's own visitor, and any call with an ended handle, are
// refused.
TEST_F(SharedQueryTest, AnEndWhileThreadsWorkWaitsAndEndedHandlesAreRefused) {
    makeWalkTree(tree_, false);
    fixture_.configure(FsConfig::kAllColumns);
    TestQuery reference;
    reference.scan(at(tree_), true);
    const Names expected = fixture_.run(reference).relativeNames(tree_);

    TestQuery query;
    query.scan(at(tree_), true);
    SlowVisitor visitor;
    visitor.shared = fsSharedQueryStart(&fixture_.provider(), &visitor, &query, 0x7FFFFFFF);
    ASSERT_NE(visitor.shared, nullptr);
    std::vector<std::thread> lent;
    // What the call gives back is ignored: a thread that gets going only after the end below is
    // refused with 1, and that is no failure.
    for (int t = 0; t < 4; ++t) lent.emplace_back([&] { fsSharedQueryWork(visitor.shared); });
    while (visitor.seen.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    EXPECT_EQ(fsSharedQueryEnd(visitor.shared), 0);
    for (std::thread& thread : lent) thread.join();
    // The end has given 0 and the threads are joined, so the recording is complete and can be read
    // without the mutex.
    EXPECT_EQ(relativeNames(visitor.recording.files(), tree_), expected);
    EXPECT_EQ(fsSharedQueryWork(visitor.shared), 1);
    fsSharedQueryLeave(visitor.shared);
    EXPECT_EQ(fsSharedQueryEnd(visitor.shared), kFsSharedQueryNotEnded);

    TestQuery again;
    again.scan(at(tree_), true);
    SlowVisitor inside;
    // The test's own thread does the work here, so each visit calls fsSharedQueryEnd from inside
    // the walk. The refusal must change nothing: the walk goes on to 0 with every file reported,
    // and the same handle can still be ended from outside.
    inside.endFromInside = true;
    inside.shared = fsSharedQueryStart(&fixture_.provider(), &inside, &again, 0x7FFFFFFF);
    ASSERT_NE(inside.shared, nullptr);
    EXPECT_EQ(fsSharedQueryWork(inside.shared), 0);
    EXPECT_EQ(inside.endedInside.load(), kFsSharedQueryNotEnded);
    EXPECT_EQ(fsSharedQueryEnd(inside.shared), 0);
    EXPECT_EQ(relativeNames(inside.recording.files(), tree_), expected);
}

// A provider that was destroyed starts no shared query.
TEST_F(SharedQueryTest, ADestroyedProviderStartsNothing) {
    FsProvider* gone = createProvider(nullptr);
    // From here on only the address is left, and the start has to answer null for it.
    delete gone;
    TestQuery query;
    query.scan(at(tree_), true);
    RecordingVisitor visitor;
    EXPECT_EQ(fsSharedQueryStart(gone, &visitor, &query, 1000), nullptr);
}

// A clock that runs 5 ms on at every reading.
std::atomic<std::uint32_t> gTicks{1000};
// Gives the value before the addition: 1000, 1005, 1010 and so on, counted across all threads.
// Time thus passes with the number of readings, not with the speed of the machine.
std::uint32_t racingTicks() { return gTicks.fetch_add(5); }

// Four small files in three directories, few enough to state the expected names outright. seam_
// belongs to this class and so is destroyed before the base's provider, drives and tree.
class SharedResultTest : public SharedQueryTest {
protected:
    SharedResultTest() {
        tree_.makeFile("abad/1.txt");
        tree_.makeFile("abad/2.txt");
        tree_.makeFile("good/g.txt");
        tree_.makeFile("zlast/z.txt");
    }
    platform::ScopedOperations seam_;
};

// good/g.txt falls under both entries but is expected once. No name from abad is expected,
// although its listing fails only midway, and each message must come once however many threads
// walk.
TEST_F(SharedResultTest, AFailedListingAnywhereGivesOneAndTheRestIsWalked) {
    failListingsMidway(seam_, u"abad\\*");
    for (const int threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        TestQuery query;
        query.scan(at(tree_, "good"), true).scan(at(tree_), true);
        const SharedRun run = runShared(fixture_.provider(), query, {threads});
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.relativeNames(tree_), (Names{"good/g.txt", "zlast/z.txt"}));
        EXPECT_EQ(run.tracedCount("::fs_scan - FindNextFile error. Error is 5\n"), 1);
        EXPECT_EQ(run.tracedCount("SharedWalk::walkStack - the listing of '" + toUtf8(at(tree_, "abad")) +
                                  "\\' failed midway. Error is 5\n"),
                  1);
        EXPECT_EQ(run.tracedCount("fsSharedQueryEnd - the query ended -> 1\n"), 1);
    }
}

// Two entries give two scanning lines, though four threads work on them. For result 0 the end
// leaves no trace line, unlike for the 1 and 2 of the tests around this one.
TEST_F(SharedResultTest, ADoneQueryGivesZeroAndTracesEachEntryAsItBegins) {
    TestQuery query;
    query.scan(at(tree_, "good"), true).scan(at(tree_, "zlast"), false);
    const SharedRun run = runShared(fixture_.provider(), query, {4});
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.relativeNames(tree_), (Names{"good/g.txt", "zlast/z.txt"}));
    EXPECT_EQ(run.tracedCount("fsSharedQueryWork - scanning [mdLocalDriveGroup] ["), 2);
    EXPECT_EQ(run.tracedCount("fsSharedQueryEnd"), 0);
}

TEST_F(SharedResultTest, TheBudgetIsOneDeadlineForTheWholeQuery) {
    // Two chains that each fit the budget on their own, as executeQuery
    // gives it to each entry, but not together.
    for (const char* chain : {"chain1", "chain2"}) {
        std::string deep = chain;
        // Each level adds one directory with one file, so a chain has 31 directories, its top
        // included, and 30 files. A directory is found only by listing its parent, so more threads
        // cannot shorten a chain.
        for (int i = 0; i < 30; ++i) {
            deep += "/x";
            tree_.makeFile(deep + "/a" + std::to_string(i) + ".txt");
        }
    }
    seam_->getTickCount = &racingTicks;
    const auto query = [&](TestQuery& q) -> TestQuery& {
        return q.scan(at(tree_, "chain1"), true).scan(at(tree_, "chain2"), true);
    };
    TestQuery reference;
    // At 5 ms a reading, 450 ms is about 90 readings. The test needs one chain's 31 directories to
    // take fewer and the 62 of both to take more; if the walk comes to read the clock more or less
    // often, this number has to follow.
    const QueryRun single = fixture_.run(query(reference), 450);
    EXPECT_EQ(single.result, 0);
    EXPECT_EQ(single.files.size(), 60u);
    for (const int threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        TestQuery shared;
        const SharedRun run = runShared(fixture_.provider(), query(shared), {threads}, 450);
        EXPECT_EQ(run.result, 2);
        // Which files got through depends on how the threads ran, so only their number is checked.
        EXPECT_LT(run.files.size(), 60u);
        EXPECT_EQ(run.tracedCount("fsSharedQueryEnd - the query ended -> 2\n"), 1);
        // Spent before it began: no directory at all.
        TestQuery none;
        const SharedRun spent = runShared(fixture_.provider(), query(none), {threads}, 0);
        EXPECT_EQ(spent.result, 2);
        EXPECT_TRUE(spent.files.empty());
    }
}

// The step belongs to the thread, not to the query or the file: a lending thread counts even if
// others took all four files, and the starting thread counts once though it starts two queries.
TEST_F(SharedResultTest, EachLendingThreadTurnsRedirectionOffOnce) {
    fakeWow64CountingDisables(seam_);
    fscommon::Wow64Helper::resetForTesting();
    TestQuery query;
    query.scan(at(tree_), true);
    EXPECT_EQ(runShared(fixture_.provider(), query, {4}).result, 0);
    // The starting thread again: its step ran.
    TestQuery again;
    again.scan(at(tree_), true);
    RecordingVisitor visitor;
    // No thread is lent, so the end itself has to walk all four files.
    EXPECT_EQ(fsSharedQueryEnd(fsSharedQueryStart(&fixture_.provider(), &visitor, &again, 1000)), 0);
    EXPECT_EQ(visitor.files().size(), 4u);
    // The starting thread and the four lending threads, each once.
    const std::map<std::thread::id, int> calls = wow64DisableCalls();
    EXPECT_EQ(calls.size(), 5u);
    for (const auto& [thread, count] : calls) EXPECT_EQ(count, 1);
    fscommon::Wow64Helper::resetForTesting();
}

// Files that stay, and others created, grown and deleted, also in the
// directories of the staying ones, while shared queries and the walk of one
// thread walk the tree; with descriptors to spare, and with the few that
// "ulimit -n 16" leaves.
TEST(SharedChangeTest, AWalkOverATreeThatChangesReportsEveryStayingFileOnce) {
    TempTree tree;
    // Ten directories of 20 files, 200 in all; the churn below gets the same ten, so it works
    // beside the staying files in each of them.
    const std::set<std::string> staying = makeStayingFiles(tree, 10, 20);
    ScopedDrives drives(tree.driveEntry());
    ProviderFixture fixture;
    fixture.configure(FsConfig::kPlainColumns | FsConfig::kColumnCrc32 | FsConfig::kColumnQ32 | FsConfig::kColumnMd5);
    for (const bool fewDescriptors : {false, true}) {
        SCOPED_TRACE(fewDescriptors ? "thirteen descriptors free" : "descriptors to spare");
        std::unique_ptr<platform::testsupport::ScopedDescriptorLimit> limit;
        TreeChurn churn(tree, 2, 10, 20);
        // The three standard streams and these 13 make up the 16 of the limit named above.
        if (fewDescriptors) limit = std::make_unique<platform::testsupport::ScopedDescriptorLimit>(13);
        queryWhileChanging([&](int n) {
            TestQuery query;
            query.scan(at(tree), true);
            // Every fifth query, n = 4, 9 and so on, is the walk of one thread; as at least ten
            // run, it has its turn at least twice.
            if (n % 5 == 4) {
                const QueryRun alone = fixture.run(query);
                EXPECT_EQ(alone.tracedCount("out of resources"), 0);
                expectEachStayingFileOnce(alone.relativeNames(tree), staying, alone.result);
                return;
            }
            // Threads and late joiners vary apart from each other: n = 2 gives four threads with
            // two late, n = 7 sixteen with one late.
            const SharedRun run = runShared(fixture.provider(), query, {kThreadCounts[n % 4], n % 3});
            // A listing may fail when its directory vanishes during the walk; that is accepted as
            // long as result and trace agree. Every staying file is then asked for only where the
            // result is 0.
            EXPECT_EQ(run.result != 0, run.tracedCount("::fs_scan - FindNextFile error.") > 0);
            EXPECT_EQ(run.tracedCount("out of resources"), 0);
            expectEachStayingFileOnce(run.relativeNames(tree), staying, run.result);
        });
        limit.reset();
        churn.stop();
        // A churn that did nothing would let the queries pass on a tree at rest.
        EXPECT_GT(churn.changes(), 10);
    }
}

}  // namespace
