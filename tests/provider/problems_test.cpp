// The problem channel: each thing a query could not do reaches the host's
// function as data, with its path in drive form, its error and its scan
// entry, the same from executeQuery and from the shared query on eight
// threads; nothing is said where all went well, and a provider whose host
// registered nothing behaves as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fscanner/fsconfig.h"
#include "fscanner/fsproblems.h"
#include "fscanner/fsprovider.h"
#include "fscanner/fssharedquery.h"
#include "platform/seam.h"
#include "platform/testsupport/testsupport.h"
#include "recordingvisitor.h"
#include "temptree.h"
#include "testquery.h"
#include "textconv.h"
#include "walktesting.h"

namespace {

namespace fs = std::filesystem;

// Each problem as one line of text, so that runs compare whole.
class Collector {
public:
    // Registered with fsReportProblems as a plain function, so the collector arrives through
    // context. The texts are copied into the line, with a null one shown as "-", and nothing of
    // the problem is kept after the call. The line is built before taking the lock, which is
    // needed because the eight threads of a shared query may report at once.
    static void hear(void* context, const FsProblem* problem) {
        auto& self = *static_cast<Collector*>(context);
        const auto text = [](const char16_t* t) { return t != nullptr ? toUtf8(t) : std::string("-"); };
        // The layout has to match line() below word for word, since the tests compare these
        // strings whole.
        std::string line = std::to_string(problem->kind) + " reason " + std::to_string(problem->reason) + " error " +
                           std::to_string(problem->error) + " read " + std::to_string(problem->readResult) + " list " +
                           std::to_string(problem->list) + ":" + std::to_string(problem->index) + " entry " +
                           std::to_string(problem->entry) + " " + text(problem->path) + " in " +
                           text(problem->entryPath) + " detail " + text(problem->detail);
        const std::lock_guard<std::mutex> lock(self.mutex_);
        EXPECT_EQ(problem->size, sizeof(FsProblem));
        self.lines_.push_back(std::move(line));
    }
    // Sorted because threads report in no fixed order. The stored lines are cleared, so each call
    // returns only the problems since the last one and a test can check several runs in turn.
    std::vector<std::string> sorted() {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> lines = lines_;
        std::sort(lines.begin(), lines.end());
        lines_.clear();
        return lines;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

struct LockedVisitor : FsFileVisitor {
    // Eight workers may call the visitor at the same time; the lock lets them share one recorder,
    // which is told of one file at a time.
    int visitFile(FsFileInfo* info) override {
        const std::lock_guard<std::mutex> lock(mutex);
        return recording.visitFile(info);
    }
    std::mutex mutex;
    RecordingVisitor recording;
};

int runAlone(FsProvider& provider, TestQuery& query, int budget = 0x7FFFFFFF) {
    RecordingVisitor visitor;
    return provider.executeQuery(&visitor, &query, nullptr, budget);
}

// The shared query is ended only after all eight threads have been joined, as each of them works
// through the same pointer. The -1 for a query that did not start differs from the 0, 1 and 2 the
// tests expect.
int runOnEightThreads(FsProvider& provider, TestQuery& query, int budget = 0x7FFFFFFF) {
    LockedVisitor visitor;
    FsSharedQuery* shared = fsSharedQueryStart(&provider, &visitor, &query, budget);
    if (shared == nullptr) return -1;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) threads.emplace_back([shared] { fsSharedQueryWork(shared); });
    for (std::thread& thread : threads) thread.join();
    return fsSharedQueryEnd(shared);
}

std::string line(int kind, int reason, int error, int read, int list, int index, int entry, const std::string& path,
                 const std::string& entryPath, const std::string& detail) {
    return std::to_string(kind) + " reason " + std::to_string(reason) + " error " + std::to_string(error) + " read " +
           std::to_string(read) + " list " + std::to_string(list) + ":" + std::to_string(index) + " entry " +
           std::to_string(entry) + " " + path + " in " + entryPath + " detail " + detail;
}

// A directory whose listing cannot be opened (access denied, as for another
// user), and a file that cannot be opened, through the seam.
platform::FindHandle denyLocked(const platform::ListedEntry& directory, platform::FindData* data) {
    // Matches the word anywhere in the path, so a directory below one named locked is denied too.
    // The last error is set along with the null handle, because the reported problem shows it as
    // error 5.
    if (std::u16string(directory.path).find(u"locked") != std::u16string::npos) {
        platform::setLastError(platform::kErrorAccessDenied);
        return nullptr;
    }
    return platform::nativeOperations().findFirstFileBeneath(directory, data);
}
// A failed open is reported with two codes: the errno value given through error appears as read
// 13, and the last error as error 5. Other files go to the native function and are really read.
platform::ReadStream* denySecret(const platform::ListedEntry& file, int* error) {
    if (std::u16string(file.path).find(u"secret") != std::u16string::npos) {
        *error = platform::kErrnoAccess;
        platform::setLastError(platform::kErrorAccessDenied);
        return nullptr;
    }
    return platform::nativeOperations().openForReadingBeneath(file, error);
}

class ProblemsTest : public ::testing::Test {
protected:
    // The trees are declared before drives_, whose initializer asks them for their entries, and
    // provider_ comes after the drives. Members are constructed in the order of declaration, so
    // moving one changes this sequence.
    ProblemsTest()
        : drives_(tree_.driveEntry("fixed", "NTFS") + ";" + ram_.driveEntry("ramdisk", "NTFS")),
          provider_(createProvider(nullptr)) {
        tree_.makeFile("a/one.txt", "one");
        tree_.makeFile("a/secret.bin", "secret");
        tree_.makeFile("locked/in.txt", "in");
        tree_.makeFile("plain.txt", "plain");
        // Either name is short enough by itself, but below a drive root of three characters the
        // inner directory's path has 3 + 250 + 1 + 9 = 263 characters, past the limit of 260 that
        // the expectations use.
        tree_.makeFile(std::string(250, 'l') + "/" + std::string(9, 'm') + "/deep.txt", "deep");
        EXPECT_EQ(fsReportProblems(provider_.get(), &Collector::hear, &collector_), 0);
        // The CRC32 column makes the query read the files' content; without it nothing would need
        // to open secret.bin, and its failure could not be reported.
        const FsConfig config{nullptr, FsConfig::kPlainColumns | FsConfig::kColumnCrc32};
        provider_->configure(&config);
        seam_->findFirstFileBeneath = &denyLocked;
        seam_->openForReadingBeneath = &denySecret;
    }
    std::string at(const std::string& relative) const { return toUtf8(tree_.drivePath(relative)); }

    TempTree tree_, ram_{'R'};
    const std::u16string ramDisk_ = u"R:\\";
    ScopedDrives drives_;
    std::unique_ptr<FsProvider> provider_;
    Collector collector_;
    platform::ScopedOperations seam_;
};

TEST_F(ProblemsTest, EachThingTheQueryCouldNotDoReachesTheHostTheSameOnOneThreadAndEight) {
    // The expected lines refer to these paths by their position in each list: the root is 0, the
    // RAM disk 1, and so on up to 5 for Q:. A path inserted in the middle shifts the indices after
    // it. The kept ntfs matches the drives and so gives no line.
    const auto build = [&](TestQuery& query) {
        query.scan(tree_.drivePath(), true)
            .scan(ramDisk_, true)
            .scan(tree_.drivePath("missing"), true)
            .scan(tree_.drivePath("plain.txt"), true)
            .scan(u"$lcoal::" + tree_.drivePath("a"), true)
            .scan(u"Q:\\x", true)
            .exclude(u"$nowhere:\\x", true)
            .keepFileSystem(u"nosuchfs")
            .keepFileSystem(u"ntfs");
    };
    // The walk of the root covers the other paths: they name nothing of their own.
    const std::string rootEntry = toUtf8(tree_.drivePath());
    // Two groups are listed: what the walk met has list -1:-1 and entry 0 with the root's path,
    // while what the query's own lists got wrong has its list and index, with entry -1 and no
    // entry path.
    const std::vector<std::string> expected = [&] {
        std::vector<std::string> lines = {
            line(kFsProblemFileSystemOnNoDrive, 0, 0, 0, kFsListKeptFileSystems, 0, -1, "nosuchfs", "-", "-"),
            line(kFsProblemDirectoryNotOpened, 0, 5, 0, -1, -1, 0, at("locked"), rootEntry, "-"),
            // The first directory whose path is too long: the one below, or (where the
            // tree lies deeper, as on Windows) the long one itself.
            line(kFsProblemPathTooLong, 0, 0, 0, -1, -1, 0,
                 at(std::string(250, 'l')).size() >= 260 ? at(std::string(250, 'l'))
                                                         : at(std::string(250, 'l') + "\\" + std::string(9, 'm')),
                 rootEntry, "-"),
            line(kFsProblemFileNotRead, 0, 5, 13, -1, -1, 0, at("a\\secret.bin"), rootEntry, "-"),
            // A RAM disk is no local drive, which scan paths default to (where
            // drives come from a table; on Windows there is no R:).
            platform::testsupport::usesDriveTable() ? line(kFsProblemPathNamesNothing, kFsPathNotOfTheMedia, 0, 0,
                                                           kFsListScanPaths, 1, -1, "R:\\", "-", "R:")
                                                    : line(kFsProblemPathNamesNothing, kFsPathNoSuchDrive, 0, 0,
                                                           kFsListScanPaths, 1, -1, "R:\\", "-", "R:"),
            line(kFsProblemPathNamesNothing, kFsPathNoSuchDirectory, 0, 0, kFsListScanPaths, 2, -1, at("missing"), "-",
                 at("missing")),
            line(kFsProblemPathNamesNothing, kFsPathNotADirectory, 0, 0, kFsListScanPaths, 3, -1, at("plain.txt"), "-",
                 at("plain.txt")),
            line(kFsProblemPathNamesNothing, kFsPathUnknownMedia, 0, 0, kFsListScanPaths, 4, -1, "$lcoal::" + at("a"),
                 "-", "$lcoal"),
            line(kFsProblemPathNamesNothing, kFsPathNoSuchDrive, 0, 0, kFsListScanPaths, 5, -1, "Q:\\x", "-", "Q:"),
            line(kFsProblemPathNamesNothing, kFsPathUnknownDriveKeyword, 0, 0, kFsListExcludedPaths, 0, -1,
                 "$nowhere:\\x", "-", "$nowhere:"),
        };
        std::sort(lines.begin(), lines.end());
        return lines;
    }();
    TestQuery alone;
    build(alone);
    EXPECT_EQ(runAlone(*provider_, alone), 0);
    EXPECT_EQ(collector_.sorted(), expected);
    TestQuery eight;
    build(eight);
    // Comparing the whole list also shows a problem reported by more than one of the eight
    // threads, as a duplicate line.
    EXPECT_EQ(runOnEightThreads(*provider_, eight), 0);
    EXPECT_EQ(collector_.sorted(), expected);
}

TEST_F(ProblemsTest, ScanEntriesThatAreNoDirectoryAndListingsThatFailAreSaidWithTheirEntry) {
    failListingsMidway(seam_, u"\\a\\*");
    const auto build = [&](TestQuery& query) {
        query.scan(tree_.drivePath("missing"), true)
            .scan(tree_.drivePath("plain.txt"), true)
            .scan(tree_.drivePath("a"), true);
    };
    // No root covers the paths here, so missing and plain.txt each appear twice: once as a path
    // that names nothing, under its index in the query's list, and once as a scan entry the walk
    // failed on, under its index in the merged list. So missing has index 0 in one line and entry
    // 1 in the other.
    std::vector<std::string> expected = {
        // The scan list is in the merge's order: a, missing, plain.txt.
        line(kFsProblemListingFailed, 0, 5, 0, -1, -1, 0, at("a"), at("a"), "-"),
        line(kFsProblemDirectoryNotOpened, 0, 2, 0, -1, -1, 1, at("missing"), at("missing"), "-"),
        line(kFsProblemNotADirectory, 0, 0, 0, -1, -1, 2, at("plain.txt"), at("plain.txt"), "-"),
        line(kFsProblemPathNamesNothing, kFsPathNoSuchDirectory, 0, 0, kFsListScanPaths, 0, -1, at("missing"), "-",
             at("missing")),
        line(kFsProblemPathNamesNothing, kFsPathNotADirectory, 0, 0, kFsListScanPaths, 1, -1, at("plain.txt"), "-",
             at("plain.txt")),
    };
    std::sort(expected.begin(), expected.end());
    TestQuery alone;
    build(alone);
    // A listing that fails gives 1, unlike the directory that could not be opened in the test
    // above, which left the result at 0.
    EXPECT_EQ(runAlone(*provider_, alone), 1);
    EXPECT_EQ(collector_.sorted(), expected);
    TestQuery eight;
    build(eight);
    EXPECT_EQ(runOnEightThreads(*provider_, eight), 1);
    EXPECT_EQ(collector_.sorted(), expected);
}

// An exclusion names nothing when none of its directories is there (a
// link to a directory, which no walk enters, is there), and a query path
// too long to resolve says so.
TEST_F(ProblemsTest, ExclusionsOfNothingOrOfAFileAndPathsTooLongAreSaid) {
    const bool links = platform::testsupport::usesDriveTable();  // links need privileges on Windows
    if (links) fs::create_directory_symlink(tree_.native("a"), tree_.native("dirlink"));
    TestQuery query;
    // The exclusion of locked has no expected line: the directory is there, even though the
    // fixture's hook refuses to list it.
    query.scan(tree_.drivePath("a"), true)
        .scan(tree_.drivePath(std::string(300, 'x')), true)
        .exclude(tree_.drivePath("nothing"), true)
        .exclude(tree_.drivePath("plain.txt"), true)
        .exclude(tree_.drivePath("locked"), true);
    // Added last, so the indices of the exclusions before it are the same with and without links.
    if (links) query.exclude(tree_.drivePath("dirlink"), true);
    EXPECT_EQ(runAlone(*provider_, query), 0);
    const std::vector<std::string> lines = collector_.sorted();
    std::vector<std::string> expected = {
        line(kFsProblemFileNotRead, 0, 5, 13, -1, -1, 0, at("a\\secret.bin"), at("a"), "-"),
        line(kFsProblemPathNamesNothing, kFsPathTooLong, 0, 0, kFsListScanPaths, 1, -1, at(std::string(300, 'x')), "-",
             "-"),
        line(kFsProblemPathNamesNothing, kFsPathNoSuchDirectory, 0, 0, kFsListExcludedPaths, 0, -1, at("nothing"), "-",
             at("nothing")),
        line(kFsProblemPathNamesNothing, kFsPathNotADirectory, 0, 0, kFsListExcludedPaths, 1, -1, at("plain.txt"), "-",
             at("plain.txt")),
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

TEST_F(ProblemsTest, APathBelowALinkNoWalkCrossesIsSaidAndTheBudgetRunningOutIsSaidOnce) {
    if (!platform::testsupport::usesDriveTable()) GTEST_SKIP() << "links need privileges on Windows";
    TempTree outside{'O'};
    outside.makeFile("sub/x.txt", "x");
    fs::create_directory_symlink(outside.root(), tree_.native("link"));
    // The second path does lead to a directory when the link is followed, yet the walk of the root
    // stops at the link and never reaches it.
    const auto build = [&](TestQuery& query) {
        query.scan(tree_.drivePath(), true).scan(tree_.drivePath("link\\sub"), true);
    };
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "eight threads" : "one thread");
        TestQuery query;
        build(query);
        EXPECT_EQ(shared ? runOnEightThreads(*provider_, query) : runAlone(*provider_, query), 0);
        const std::vector<std::string> lines = collector_.sorted();
        // Counts a single line instead of comparing everything, since the walk of the root also
        // reports locked, secret.bin and the path too long.
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             line(kFsProblemPathNamesNothing, kFsPathBelowLink, 0, 0, kFsListScanPaths, 1, -1,
                                  at("link\\sub"), "-", at("link\\sub"))),
                  1)
            << ::testing::PrintToString(lines);

        TestQuery spent;
        build(spent);
        EXPECT_EQ(shared ? runOnEightThreads(*provider_, spent, 0) : runAlone(*provider_, spent, 0), 2);
        const std::vector<std::string> out = collector_.sorted();
        // Only the kind at the start of the line counts. The space after the number keeps a kind 1
        // from matching 10 or 12, for example.
        EXPECT_EQ(std::count_if(
                      out.begin(), out.end(),
                      [](const std::string& l) { return l.rfind(std::to_string(kFsProblemOutOfTime) + " ", 0) == 0; }),
                  1)
            << ::testing::PrintToString(out);
    }
}

TEST_F(ProblemsTest, NothingIsSaidOfAWholeWalkNorToAHostThatRegisteredNothing) {
    TestQuery whole;
    whole.scan(tree_.drivePath("a"), true).exclude(tree_.drivePath("locked"), true);
    // The fixture's hook would refuse a/secret.bin and bring a report; with the native function
    // the file can be read. The excluded locked gives no line either, as it exists.
    seam_->openForReadingBeneath = platform::nativeOperations().openForReadingBeneath;
    EXPECT_EQ(runAlone(*provider_, whole), 0);
    EXPECT_TRUE(collector_.sorted().empty());

    // A null function takes the registration back and counts as success.
    EXPECT_EQ(fsReportProblems(provider_.get(), nullptr, nullptr), 0);
    TestQuery missing;
    missing.scan(tree_.drivePath("missing"), true);
    EXPECT_EQ(runAlone(*provider_, missing), 0);
    EXPECT_TRUE(collector_.sorted().empty());

    // init clears it; a destroyed provider is refused.
    EXPECT_EQ(fsReportProblems(provider_.get(), &Collector::hear, &collector_), 0);
    // After init the provider reports to nobody, although hear was registered again just before;
    // without that registration the empty collector would prove nothing about init.
    provider_->init(nullptr);
    EXPECT_EQ(runAlone(*provider_, missing), 0);
    EXPECT_TRUE(collector_.sorted().empty());
    FsProvider* gone = createProvider(nullptr);
    delete gone;
    EXPECT_EQ(fsReportProblems(gone, &Collector::hear, &collector_), -1);
}

}  // namespace
