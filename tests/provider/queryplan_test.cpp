// A query's plan over fake drive tables, without a file system: which scan
// entries, in which order and group, with which include and exclusion lists,
// compiled for each case rule once per drive; and what the query is asked for
// it and for each entry's walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "../paths/pathtesting.h"
#include "fscommon/scan/directorycoverage.h"
#include "fscommon/scan/filechecksums.h"
#include "platform/seam.h"
#include "provider_standard/queryplan.h"
#include "testquery.h"
#include "tracecapture.h"

using namespace fscommon;

namespace {

using Strings = std::vector<std::string>;

// Drive paths are full paths already.
char16_t* keepPath(char16_t* buffer, const char16_t* path, std::size_t bufferLength) {
    // The terminator counts too: "C:\data" has 7 characters and needs a buffer of 8. A shorter
    // buffer gives null and is left untouched.
    const std::size_t length = std::char_traits<char16_t>::length(path);
    if (length + 1 > bufferLength) return nullptr;
    std::copy_n(path, length + 1, buffer);
    return buffer;
}

// Puts keepPath in place of the platform's full-path call and sets up five fake drives, so a plan
// depends only on the lists a test fills in. GoogleTest builds a new fixture for each test, so
// both are set up afresh every time.
class QueryPlanTest : public testing::Test {
protected:
    QueryPlanTest() {
        operations_->fullPath = &keepPath;
        // The expected entries below put C: in the local group and Z:, E: and R: in the remote
        // one. Q: is left out of the table, and a case below relies on that.
        drives_ = {fakeDrive(u"C:", u"NTFS", 2), fakeDrive(u"D:", u"FAT32", 2), fakeDrive(u"Z:", u"NTFS", 4),
                   fakeDrive(u"E:", u"CDFS", 8), fakeDrive(u"R:", u"tmpfs", 16)};
    }

    // Each entry as "text recursive root group".
    static Strings entries(const QueryPlan& plan) {
        Strings out;
        for (const QueryPlan::Entry& entry : plan.entries()) {
            // describe takes a list, so the entry goes in as a list of one and comes back as the
            // first string. "C:\other 1 C:" then gains " local".
            out.push_back(describe({entry.entry})[0] + (entry.group == DriveGroup::local ? " local" : " remote"));
        }
        return out;
    }
    // The index counts entries, not drives: the entry leads to the lists of its drive. It must be
    // below entries().size(), as nothing here checks it.
    static Strings includesOf(const QueryPlan& plan, std::size_t i) {
        return describe(plan.listsOf(plan.entries()[i]).includes);
    }
    static Strings exclusionsOf(const QueryPlan& plan, std::size_t i) {
        return describe(plan.listsOf(plan.entries()[i]).exclusions);
    }

    platform::ScopedOperations operations_;
    std::vector<DriveInfo> drives_;
};

TEST_F(QueryPlanTest, EntriesInScanListOrderWithTheirGroupAndTheListsOfTheirDrive) {
    QueryLists lists;
    lists.scanPaths = {FsPath(uR"($all::Z:\share)", 1), FsPath(uR"(C:\data\*.txt)", 0),
                       FsPath(uR"(C:\data\sub)", 1),    FsPath(uR"($all::E:\disc)", 1),
                       FsPath(uR"(C:\other)", 1),       FsPath(uR"($all::R:\ram\*.tmp)", 0)};
    // An exclusion on every drive: each entry sees only its own drive's.
    lists.exclusionPaths = {FsPath(uR"(*:\tmp)", 1), FsPath(uR"(C:\data\sub\old)", 0)};
    // Starts before the plan is built, or the check at the end would miss traces written during
    // planning.
    ScopedTraceCapture trace;
    const QueryPlan plan(lists, drives_, ProviderSettings{0x1F, nullptr});

    EXPECT_EQ(entries(plan), (Strings{R"(C:\data\ 1 C: local)", R"(C:\other 1 C: local)", R"(E:\disc 1 E: remote)",
                                      R"(R:\ram\ 1 R: remote)", R"(Z:\share 1 Z: remote)"}));
    struct Expected {
        Strings includes, exclusions;
    };
    // C:\data\sub has no entry but stays in the include list. The exclusion *:\tmp appears here as
    // C:\tmp, and in the same way on the other drives.
    const Expected onC{{R"(C:\data\*.txt 0)", R"(C:\data\sub 1)", R"(C:\other 1)"},
                       {R"(C:\data\sub\old 0)", R"(C:\tmp 1)"}};
    // One element for each entry, in the order of the entries above, so the lists of C: stand
    // twice.
    const std::vector<Expected> expected{onC,
                                         onC,
                                         {{R"(E:\disc 1)"}, {R"(E:\tmp 1)"}},
                                         {{R"(R:\ram\*.tmp 0)"}, {R"(R:\tmp 1)"}},
                                         {{R"(Z:\share 1)"}, {R"(Z:\tmp 1)"}}};
    // Stops the test on a wrong count, since the loop indexes the plan's entries by the size of
    // the expected list.
    ASSERT_EQ(plan.entries().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(includesOf(plan, i), expected[i].includes) << i;
        EXPECT_EQ(exclusionsOf(plan, i), expected[i].exclusions) << i;
    }
    // The two entries of C: share their drive's lists.
    EXPECT_EQ(plan.entries()[0].lists, plan.entries()[1].lists);
    // C:, E:, R: and Z: have lists. D: has no entry and so no lists, although *:\tmp would apply
    // to it too.
    EXPECT_EQ(plan.driveLists().size(), 4u);
    // Planning is no part of the walks: executeQuery's traces are the loop's.
    EXPECT_TRUE(trace.messagesOf("executeQuery").empty());
}

// One set of scan paths and dropped file systems, with the entries it must lead to. The name also
// becomes part of the test's name.
struct ReachCase {
    const char* name;
    std::vector<FsPath> scanPaths;
    std::vector<FsString> drop;
    Strings entries;
};

// GoogleTest calls this to show the parameter in its messages; without it the struct would be
// printed as raw bytes.
void PrintTo(const ReachCase& c, std::ostream* out) { *out << c.name; }

// The base fixture derives from testing::Test already, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second testing::Test.
class QueryPlanReachTest : public QueryPlanTest, public testing::WithParamInterface<ReachCase> {};

TEST_P(QueryPlanReachTest, WhatReachesTheScanList) {
    const ReachCase& c = GetParam();
    QueryLists lists;
    lists.scanPaths = c.scanPaths;
    lists.fileSystemsToDrop = c.drop;
    const QueryPlan plan(lists, drives_, ProviderSettings{0x1F, nullptr});
    EXPECT_EQ(entries(plan), c.entries);
    EXPECT_EQ(plan.allDrives().size(), drives_.size());
    // Holds only while a case's drop list matches exactly one drive. Dropping NTFS would take both
    // C: and Z:, and this count would have to change.
    EXPECT_EQ(plan.keptDrives().size(), drives_.size() - (c.drop.empty() ? 0 : 1));
    EXPECT_EQ(plan.driveLists().empty(), c.entries.empty());
}

// Z:\share alone reaches nothing though Z: is in the table; the $remote:: prefix makes the
// difference. "fat32" drops D:, listed as FAT32, so case does not matter there. Names must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryPlanReachTest,
    testing::Values(
        ReachCase{"NothingResolves", {FsPath(uR"(Q:\nowhere)", 1)}, {}, {}},
        ReachCase{"ScanPathsDefaultToLocalDrives", {FsPath(uR"(Z:\share)", 1)}, {}, {}},
        ReachCase{"AMediaKeywordReachesOthers", {FsPath(uR"($remote::Z:\share)", 1)}, {}, {R"(Z:\share 1 Z: remote)"}},
        ReachCase{"ADroppedFileSystemsDriveIsNotWalked",
                  {FsPath(uR"(D:\x)", 1), FsPath(uR"(C:\y)", 1)},
                  {FsString(u"fat32")},
                  {R"(C:\y 1 C: local)"}}),
    [](const testing::TestParamInfo<ReachCase>& info) { return std::string(info.param.name); });

TEST_F(QueryPlanTest, HoldsTheProvidersSettingsAndIndexesTheSignatureLists) {
    QueryLists lists;
    lists.scanPaths = {FsPath(uR"(C:\data)", 1)};
    const QueryPlan plain(lists, drives_, ProviderSettings{FsConfig::kPlainColumns, nullptr});
    EXPECT_EQ(plain.columnMask(), FsConfig::kPlainColumns);
    EXPECT_EQ(plain.signatureLists(), nullptr);
    EXPECT_EQ(plain.signatures(), nullptr);

    std::uint32_t crc32[] = {0x3610A686u};
    FsSignatureLists signatureLists{};
    // The first pointer is at the single value and the other two are one past it. The lists not
    // set here stay null from the braces above.
    signatureLists.crc32 = {crc32, crc32 + 1, crc32 + 1};
    const QueryPlan signed_(lists, drives_, ProviderSettings{FsConfig::kAllColumns, &signatureLists});
    EXPECT_EQ(signed_.columnMask(), FsConfig::kAllColumns);
    // The plan gives back the address it was given, so the caller's lists must outlive its use.
    EXPECT_EQ(signed_.signatureLists(), &signatureLists);
    ASSERT_NE(signed_.signatures(), nullptr);
    FileChecksums sums;
    sums.ok = 1;
    sums.request = kChecksumCrc32;
    sums.crc32 = 0x3610A686u;
    EXPECT_TRUE(signed_.signatures()->matches(sums));
    // Only the value changes, so the refusal comes from 1 not being in the list.
    sums.crc32 = 1;
    EXPECT_FALSE(signed_.signatures()->matches(sums));
}

TEST_F(QueryPlanTest, WalkListsAreCompiledOncePerDriveForTheirCaseRule) {
    QueryLists lists;
    lists.scanPaths = {FsPath(uR"(C:\data)", 1), FsPath(uR"(C:\other)", 1), FsPath(uR"($all::Z:\share)", 1)};
    lists.exclusionPaths = {FsPath(uR"(C:\data\tmp)", 1)};
    const QueryPlan plan(lists, drives_, ProviderSettings{0x1F, nullptr});
    ASSERT_EQ(plan.entries().size(), 3u);
    // The order is that of the plan's entries: two on C:, then the one on Z:.
    const QueryPlan::Entry &data = plan.entries()[0], &other = plan.entries()[1], &share = plan.entries()[2];
    for (const bool caseSensitive : {false, true}) {
        const PlannedWalkLists compiled(plan, caseSensitive);
        EXPECT_EQ(compiled.directoriesCaseSensitive(), caseSensitive);
        for (const QueryPlan::Entry& entry : plan.entries()) {
            EXPECT_EQ(describe(compiled.of(entry).includes()), describe(plan.listsOf(entry).includes));
            EXPECT_EQ(describe(compiled.of(entry).exclusions()), describe(plan.listsOf(entry).exclusions));
        }
        // Addresses are compared, not contents: both entries of C: must get the same compiled
        // object, and Z: another.
        EXPECT_EQ(&compiled.of(data), &compiled.of(other));
        EXPECT_NE(&compiled.of(data), &compiled.of(share));
        // Directories are tested by the rule compiled in.
        EXPECT_TRUE(compiled.of(data).includesCover(uR"(C:\other\x)"));
        // C:\OTHER\x differs from the include C:\other only in case, so it is covered when
        // caseSensitive is false and not when it is true.
        EXPECT_EQ(compiled.of(data).includesCover(uR"(C:\OTHER\x)"), !caseSensitive);
        EXPECT_EQ(compiled.of(data).exclusionsCover(uR"(C:\Data\TMP)", true), !caseSensitive);
    }
}

// Built once, a plan and its compiled lists are only read: threads may share
// them (the thread sanitizer watches this one).
TEST_F(QueryPlanTest, OnePlanIsReadByManyThreadsAtOnce) {
    QueryLists lists;
    lists.scanPaths = {FsPath(uR"(C:\data\*.txt)", 1), FsPath(uR"(C:\other)", 1), FsPath(uR"($all::Z:\share)", 1)};
    lists.exclusionPaths = {FsPath(uR"(*:\tmp)", 1)};
    std::uint32_t crc32[] = {7};
    FsSignatureLists signatureLists{};
    signatureLists.crc32 = {crc32, crc32 + 1, crc32 + 1};
    const QueryPlan plan(lists, drives_, ProviderSettings{0xFF, &signatureLists});
    const PlannedWalkLists compiled(plan, false);

    // Per entry: its directory and a directory below it, covered or not, and
    // whether x.txt in them is let through; then the signature test.
    const auto answers = [&] {
        std::vector<int> out;
        // Local to the call, so each thread fills its own. decideCoverage must run for a path
        // before coversFile reads the result for that path.
        DirectoryCoverage coverage;
        for (const QueryPlan::Entry& entry : plan.entries()) {
            const WalkLists& walkLists = compiled.of(entry);
            std::u16string directory(entry.entry.path.text());
            if (directory.back() == u'\\') directory.pop_back();
            for (const std::u16string& path : {directory, directory + uR"(\tmp)"}) {
                out.push_back(walkLists.exclusionsCover(path.c_str(), true));
                decideCoverage(walkLists, path.c_str(), coverage);
                out.push_back(coversFile(walkLists, coverage, u"x.txt", false));
            }
        }
        FileChecksums sums;
        sums.ok = 1;
        sums.request = kChecksumCrc32;
        sums.crc32 = 7;
        out.push_back(plan.signatures()->matches(sums));
        return out;
    };
    const std::vector<int> expected = answers();
    // Three entries, two paths each and two answers per path make 12, and the signature test adds
    // one.
    ASSERT_EQ(expected.size(), 13u);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), 1), 7);  // 3 entries, 3 exclusions, the signature
    // All eight slots exist before a thread starts, so the references stay valid and each thread
    // writes only its own slot.
    std::vector<std::vector<int>> got(8);
    std::vector<std::thread> threads;
    for (std::vector<int>& result : got) {
        threads.emplace_back([&] {
            // Each round overwrites the last, so the comparison below sees the answers of the
            // final round.
            for (int round = 0; round < 50; ++round) result = answers();
        });
    }
    // Joining comes before the results are read, and a std::thread destroyed while still joinable
    // would end the process.
    for (std::thread& thread : threads) thread.join();
    for (const std::vector<int>& result : got) EXPECT_EQ(result, expected);
}

TEST(QueryInputsTest, TheListsAreAskedInSlotOrderAndEachEntrysSettingsAsItsWalkAsks) {
    TestQuery query;
    query.scan(uR"(C:\data)", true).exclude(uR"(C:\data\tmp)", false).keepFileSystem(u"NTFS").dropFileSystem(u"FAT");
    query.filter(u"[SIZE] > 1").caseSensitiveMatching(true);
    const QueryLists lists = copyQueryLists(query);
    // Copying the lists makes these four calls and no others; the filter and the case rule are not
    // asked for yet.
    EXPECT_EQ(query.calls(), (std::vector<int>{7, 8, 9, 10}));
    EXPECT_EQ(describe(lists.scanPaths), (Strings{R"(C:\data 1)"}));
    EXPECT_EQ(describe(lists.exclusionPaths), (Strings{R"(C:\data\tmp 0)"}));
    ASSERT_EQ(lists.fileSystemsToKeep.size(), 1u);
    ASSERT_EQ(lists.fileSystemsToDrop.size(), 1u);
    EXPECT_EQ(std::u16string(lists.fileSystemsToKeep[0].text()), u"NTFS");
    EXPECT_EQ(std::u16string(lists.fileSystemsToDrop[0].text()), u"FAT");

    const EntrySettings settings = askEntrySettings(query);
    // The record goes on from the four calls above: askEntrySettings adds 12, 11 and 12, so one
    // call is made twice and the order counts.
    EXPECT_EQ(query.calls(), (std::vector<int>{7, 8, 9, 10, 12, 11, 12}));
    EXPECT_EQ(settings.columnsCaseSensitive, 1);
    EXPECT_EQ(settings.walkCaseSensitive, 1);
    EXPECT_EQ(std::u16string(settings.filterText), u"[SIZE] > 1");
}

}  // namespace
