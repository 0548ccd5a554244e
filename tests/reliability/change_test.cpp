// Change during a walk: entries that are gone, replaced or grown between
// being listed and being opened (made to happen at that moment through the
// seam), and a second thread deleting, creating and growing files and
// directories while queries run over them. No crash, no hang, every file
// that stays is reported once, and the result code tells the truth.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "platform/seam.h"
#include "platform/testsupport/testsupport.h"
#include "referencecrc32.h"
#include "textconv.h"
#include "treechurn.h"
#include "walktesting.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// When the listing hands over the entry named `trigger`, `change` runs
// first, so the walker meets the change right after the listing.
std::u16string gTrigger;
std::function<void()> gChange;

void changeOn(const platform::FindData& data) {
    if (gChange && gTrigger == data.fileName) {
        auto change = std::move(gChange);
        gChange = nullptr;
        change();
    }
}

platform::FindHandle findFirstChanging(const char16_t* pattern, platform::FindData* data) {
    platform::FindHandle handle = platform::nativeOperations().findFirstFile(pattern, data);
    if (handle != nullptr) changeOn(*data);
    return handle;
}

platform::FindHandle findFirstBeneathChanging(const platform::ListedEntry& directory, platform::FindData* data) {
    platform::FindHandle handle = platform::nativeOperations().findFirstFileBeneath(directory, data);
    if (handle != nullptr) changeOn(*data);
    return handle;
}

bool findNextChanging(platform::FindHandle handle, platform::FindData* data) {
    if (!platform::nativeOperations().findNextFile(handle, data)) return false;
    changeOn(*data);
    return true;
}

class ChangeAfterListingTest : public ::testing::Test {
protected:
    ChangeAfterListingTest() : drives_(tree_.driveEntry()) {
        for (const char* file :
             {"a.txt", "z.txt", "gone/in.txt", "gone/sub/deep.txt", "tofile/in.txt", "swap/in.txt", "doomed/1.txt",
              "doomed/2.txt", "doomed/3.txt", "vanish.txt", "grow.txt", "busy/0.txt", "high/mid/low/deep.txt"}) {
            tree_.makeFile(file, "same");
        }
        outside_.makeFile("elsewhere/far.txt", "same");
        outside_.makeFile("elsewhere/mid/low/far.txt", "same");
        seam_->findFirstFile = &findFirstChanging;
        seam_->findFirstFileBeneath = &findFirstBeneathChanging;
        seam_->findNextFile = &findNextChanging;
        query_.scan(at(tree_), true);
    }
    ~ChangeAfterListingTest() override { gChange = nullptr; }

    QueryRun runWith(const std::u16string& trigger, std::function<void()> change) {
        gTrigger = trigger;
        gChange = std::move(change);
        QueryRun run = fixture_.run(query_);
        EXPECT_FALSE(gChange) << "the change never ran";
        return run;
    }

    // All files of the tree as they were, less those below `directories`.
    static Names allBut(std::initializer_list<std::string> directories) {
        Names names = {"a.txt",         "busy/0.txt",        "doomed/1.txt", "doomed/2.txt",          "doomed/3.txt",
                       "gone/in.txt",   "gone/sub/deep.txt", "grow.txt",     "high/mid/low/deep.txt", "swap/in.txt",
                       "tofile/in.txt", "vanish.txt",        "z.txt"};
        for (const std::string& directory : directories) {
            names.erase(std::remove_if(names.begin(), names.end(),
                                       [&](const std::string& name) { return name.rfind(directory, 0) == 0; }),
                        names.end());
        }
        return names;
    }

    TempTree tree_, outside_{'O'};
    ScopedDrives drives_;
    platform::ScopedOperations seam_;
    ProviderFixture fixture_;
    TestQuery query_;
};

TEST_F(ChangeAfterListingTest, ADirectoryGoneOrTurnedIntoAFileBeforeItIsOpenedIsTracedAndSkipped) {
    const QueryRun gone = runWith(u"gone", [&] { fs::remove_all(tree_.native("gone")); });
    EXPECT_EQ(gone.result, 0);
    EXPECT_EQ(gone.relativeNames(tree_), allBut({"gone/"}));
    EXPECT_EQ(gone.tracedCount("::fs_scan - invalid file handle. Error 3 opening '" + toUtf8(at(tree_, "gone\\*"))), 1);

    const QueryRun file = runWith(u"tofile", [&] {
        fs::remove_all(tree_.native("tofile"));
        tree_.makeFile("tofile", "now a file");
    });
    EXPECT_EQ(file.result, 0);
    EXPECT_EQ(file.relativeNames(tree_), allBut({"gone/", "tofile/"}));
}

// What takes a listed directory's place before it is opened: a link to a
// directory outside the tree (where this process may make links), or that
// directory itself renamed into the place, which only its identity tells
// from the one listed.
enum class Replacement { link, renamedDirectory };

class ReplacedDirectoryTest : public ChangeAfterListingTest, public testing::WithParamInterface<Replacement> {
protected:
    void SetUp() override {
        if (GetParam() == Replacement::link && !platform::testsupport::usesDriveTable()) {
            GTEST_SKIP() << "links need privileges on Windows";
        }
    }
    // Puts the outside directory "elsewhere" (far.txt, mid/low/far.txt) at `place`.
    void replace(const fs::path& place) const {
        if (GetParam() == Replacement::link) {
            fs::create_directory_symlink(outside_.native("elsewhere"), place);
        } else {
            fs::rename(outside_.native("elsewhere"), place);
        }
    }
};

TEST_P(ReplacedDirectoryTest, ADirectoryReplacedIsNotEntered) {
    const QueryRun run = runWith(u"swap", [&] {
        fs::remove_all(tree_.native("swap"));
        replace(tree_.native("swap"));
    });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.relativeNames(tree_), allBut({"swap/"}));
}

TEST_P(ReplacedDirectoryTest, ADirectoryHigherUpReplacedDoesNotRedirectTheWalkBelowIt) {
    // When "low" is listed, "high" moves aside and a tree that has
    // mid/low/far.txt takes its place: the walk goes on in the directories it
    // opened, below the one moved.
    const QueryRun run = runWith(u"low", [&] {
        fs::rename(tree_.native("high"), tree_.native("moved"));
        replace(tree_.native("high"));
    });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.relativeNames(tree_), allBut({}));
}

INSTANTIATE_TEST_SUITE_P(ByLinkOrRename, ReplacedDirectoryTest,
                         testing::Values(Replacement::link, Replacement::renamedDirectory),
                         [](const testing::TestParamInfo<Replacement>& info) {
                             return info.param == Replacement::link ? "link" : "renamedDirectory";
                         });

// A file removed, or changed after the listing saw it, before it is read
// matches no list: the record would carry the listing's size and a digest of
// other contents. The visited file's details say it changed.
TEST_F(ChangeAfterListingTest, AFileGoneOrChangedBeforeItIsReadMatchesNoSignature) {
    std::uint32_t crcs[] = {referenceCrc32("same"), referenceCrc32("samemore")};
    FsSignatureLists lists{};
    lists.crc32 = {crcs, crcs + 2, crcs + 2};
    fixture_.configure(FsConfig::kPlainColumns | FsConfig::kColumnCrc32, &lists);

    const QueryRun vanished = runWith(u"vanish.txt", [&] { fs::remove(tree_.native("vanish.txt")); });
    EXPECT_EQ(vanished.result, 0);
    Names expected = allBut({});
    expected.erase(std::find(expected.begin(), expected.end(), "vanish.txt"));
    EXPECT_EQ(vanished.relativeNames(tree_), expected);

    const QueryRun grown =
        runWith(u"grow.txt", [&] { std::ofstream(tree_.native("grow.txt"), std::ios::app) << "more"; });
    EXPECT_EQ(grown.result, 0);
    expected.erase(std::find(expected.begin(), expected.end(), "grow.txt"));
    EXPECT_EQ(grown.relativeNames(tree_), expected);

    // Without lists it is reported, its details saying it changed.
    fixture_.configure(FsConfig::kPlainColumns | FsConfig::kColumnCrc32, nullptr);
    const QueryRun reported =
        runWith(u"grow.txt", [&] { std::ofstream(tree_.native("grow.txt"), std::ios::app) << "er"; });
    bool seen = false;
    for (const VisitedFile& file : reported.files) {
        if (file.name != u"grow.txt") continue;
        seen = true;
        EXPECT_EQ(file.size, 8) << "the size the listing gave";
        EXPECT_EQ(file.details.flags, kFsFileChangedWhileRead);
        EXPECT_EQ(file.details.readResult, -3);
        EXPECT_EQ(file.details.computed, 0u);
    }
    EXPECT_TRUE(seen);
}

// A file put in another's place between the listing and the open (a FIFO,
// which read would give no bytes, or another file) is not the file that was
// listed: it is not read, and matches no signature.
TEST_F(ChangeAfterListingTest, AFileSwappedForAFifoOrAnotherFileBeforeItIsReadIsNotRead) {
    std::uint32_t crcs[] = {referenceCrc32("same"), referenceCrc32(""), referenceCrc32("othr")};
    FsSignatureLists lists{};
    lists.crc32 = {crcs, crcs + 3, crcs + 3};
    fixture_.configure(FsConfig::kPlainColumns | FsConfig::kColumnCrc32, &lists);
    Names expected = allBut({});
    expected.erase(std::find(expected.begin(), expected.end(), "vanish.txt"));

    if (platform::testsupport::usesDriveTable()) {  // no FIFOs in a Windows directory
        ASSERT_TRUE(platform::testsupport::makeFifo(outside_.native("fifo").string()));
        const QueryRun fifo =
            runWith(u"vanish.txt", [&] { fs::rename(outside_.native("fifo"), tree_.native("vanish.txt")); });
        EXPECT_EQ(fifo.result, 0);
        EXPECT_EQ(fifo.relativeNames(tree_), expected);
        fs::remove(tree_.native("vanish.txt"));
        tree_.makeFile("vanish.txt", "same");
    }

    // Of the same size and last write as the listed file: only its identity tells it apart.
    outside_.makeFile("other.txt", "othr");
    const fs::file_time_type written = fs::last_write_time(tree_.native("vanish.txt")) - std::chrono::hours(1);
    fs::last_write_time(tree_.native("vanish.txt"), written);
    fs::last_write_time(outside_.native("other.txt"), written);
    const QueryRun other =
        runWith(u"vanish.txt", [&] { fs::rename(outside_.native("other.txt"), tree_.native("vanish.txt")); });
    EXPECT_EQ(other.result, 0);
    EXPECT_EQ(other.relativeNames(tree_), expected);
}

TEST_F(ChangeAfterListingTest, EntriesCreatedOrDeletedInTheDirectoryBeingListed) {
    // New files in the directory being listed may or may not be seen; those
    // that were there before are all reported, once.
    const QueryRun created = runWith(u"0.txt", [&] {
        for (int i = 0; i < 200; ++i) tree_.makeFile("busy/new" + std::to_string(i) + ".txt", "x");
    });
    EXPECT_EQ(created.result, 0);
    Names reported = created.relativeNames(tree_);
    EXPECT_TRUE(std::adjacent_find(reported.begin(), reported.end()) == reported.end());
    for (const std::string& name : allBut({})) {
        EXPECT_TRUE(std::binary_search(reported.begin(), reported.end(), name)) << name;
    }

    // The directory being listed deleted midway: its remaining entries are
    // gone; everything else is complete, and a failure, if the listing
    // reports one, is the result.
    const QueryRun doomed = runWith(u"1.txt", [&] {
        std::error_code error;
        fs::remove_all(tree_.native("doomed"), error);
    });
    reported = doomed.relativeNames(tree_);
    EXPECT_TRUE(std::adjacent_find(reported.begin(), reported.end()) == reported.end());
    EXPECT_EQ(doomed.result != 0, doomed.tracedCount("::fs_scan - FindNextFile error.") > 0);
    if (platform::testsupport::usesDriveTable()) {
        EXPECT_EQ(doomed.result, 0);
    }
    for (const std::string& name : allBut({"doomed/"})) {
        EXPECT_TRUE(std::binary_search(reported.begin(), reported.end(), name)) << name;
    }
}

// A second thread changes the tree while queries run: files and directories
// with names never used before are created, grown and deleted, also in the
// directories that hold the files that stay.
TEST(ChangeDuringWalkTest, QueriesOverATreeThatChangesReportEveryStayingFileOnce) {
    TempTree tree;
    const std::set<std::string> staying = makeStayingFiles(tree, 10, 20);
    ScopedDrives drives(tree.driveEntry());
    ProviderFixture fixture;
    // Files are also opened and read.
    fixture.configure(FsConfig::kPlainColumns | FsConfig::kColumnCrc32 | FsConfig::kColumnQ32);
    TreeChurn churn(tree, 1, 10, 20);
    const int queries = queryWhileChanging([&](int) {
        TestQuery query;
        query.scan(at(tree), true);
        const QueryRun run = fixture.run(query);
        EXPECT_EQ(run.result != 0, run.tracedCount("::fs_scan - FindNextFile error.") > 0);
        if (platform::testsupport::usesDriveTable()) {
            EXPECT_EQ(run.result, 0);
        }
        expectEachStayingFileOnce(run.relativeNames(tree), staying, run.result);
    });
    churn.stop();
    std::printf("[          ] %d queries over %ld changes of the tree\n", queries, churn.changes());
    EXPECT_GT(churn.changes(), 10);
}

}  // namespace
