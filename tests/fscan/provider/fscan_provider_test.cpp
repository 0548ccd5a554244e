// fscan with the real provider on temporary trees, end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "fscanrun.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testsupport.h"
#include "textconv.h"

namespace fs = std::filesystem;
using namespace fscantest;

namespace {

// Read once when the program starts. True where drives come from the table in FSCANNER_DRIVES:
// results are then expected as native paths and names that differ in case alone are distinct
// files. Where it is false, results are expected in drive form and the tests that need a drive
// table or odd names skip themselves.
const bool kLinux = platform::testsupport::usesDriveTable();

// GoogleTest builds a new fixture object for each test, so every test gets its own harness and
// tree and may add files without upsetting the others. The helpers turn a path relative to the
// tree into the forms a test compares: native, drive form as an argument, and the form fscan
// prints.
class FscanProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sizes are part of the tests: 5, 5000, 3 and 6 bytes. The filter [SIZE] > 5 has to
        // drop a.txt and keep c.log, and the JSON test expects exactly 5 and 5000. A file added
        // here also changes the counts 4, 1002 and 1004 further down.
        h.tree().makeFile("a.txt", "hello");
        h.tree().makeFile("big.bin", std::string(5000, 'b'));
        h.tree().makeFile("sub/b.log", "log");
        h.tree().makeFile("sub/deep/c.log", "deeper");
    }

    // Runs fscan with the real provider and the harness's own environment. Tests that need other
    // drives or locale variables call h.run directly and pass the variables as the fourth
    // argument.
    FscanRun run(const std::vector<std::string>& arguments) const { return h.run(arguments, "", Provider::real); }
    std::string native(const std::string& relative) const { return nativeText(h.tree().native(relative)); }
    // A directory of the tree in drive form, as an argument.
    std::string drive(const std::string& relative) const { return lenientUtf8(h.tree().drivePath(relative)); }
    // The path fscan shows for it.
    std::string shown(const std::string& relative) const { return kLinux ? native(relative) : drive(relative); }
    // Sorting makes a comparison independent of the order of the walk but keeps duplicates, so a
    // file reported twice still fails a test. The separator is a NUL for output written with -0,
    // where a name may itself hold a line break.
    std::vector<std::string> sortedLines(const std::string& text, char separator = '\n') const {
        auto lines = splitRecords(text, separator);
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    FscanHarness h;
};

TEST_F(FscanProviderTest, ListsEveryFileOfTheTreeAsNativePaths) {
    const FscanRun result = run({"."});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The expected paths are written in byte order, because only the actual output is sorted. All
    // of them share the tree's prefix, so the order of the relative names decides.
    EXPECT_EQ(sortedLines(result.out), (std::vector<std::string>{native("a.txt"), native("big.bin"),
                                                                 native("sub/b.log"), native("sub/deep/c.log")}));
    EXPECT_TRUE(result.err.empty()) << result.err;
}

// Each case leaves exactly one line on stderr and exits 1, even when the rest of the query found
// its files. A walk of the root still reports all 4 files beside the path that is missing.
TEST_F(FscanProviderTest, QueryPathsThatNameNoDirectoryAreNamedAfterWhatWasFoundAndExit1) {
    struct Case {
        std::vector<std::string> arguments;
        std::string line;  // the start of the one line on stderr
        std::size_t filesFound;
    };
    // The drive letter Q: stands for a drive that does not exist. An unresolved path, an unknown
    // media name and an unknown drive keyword each get a reason of their own in parentheses, while
    // a path that resolves to a missing directory is shown with the native path that was tried.
    std::vector<Case> cases = {
        {{"Q:\\nothing"}, "fscan: 'Q:\\nothing': names no directory on any drive (no drive Q:; see fscan --drives)", 0},
        {{"$bogus::" + drive("sub")},
         "fscan: '$bogus::" + drive("sub") +
             "': names no directory on any drive (unknown "
             "media '$bogus'; the media are $local, $remote, $other and $all)",
         0},
        {{"$net:\\x"}, "fscan: '$net:\\x': names no directory on any drive (unknown drive keyword '$net:')", 0},
        // An unknown folder variable stays text: a directory of that name on the current drive.
        {{"%NOPE%\\x"}, "fscan: '%NOPE%\\x': no such directory (", 0},
        {{"--keep-fs", "nosuchfs", "."}, "fscan: --keep-fs 'nosuchfs': no drive has this file system", 0},
        {{drive("sub/missing")},
         "fscan: '" + drive("sub/missing") + "': no such directory ('" + shown("sub/missing") + "')",
         0},
        // Covered by the walk of the root, yet not there.
        {{drive(""), drive("sub/missing")}, "fscan: '" + drive("sub/missing") + "': no such directory", 4},
        {{"-x", "Q:\\x", "."}, "fscan: --exclude 'Q:\\x': names no directory on any drive (no drive Q:", 4},
    };
    if (kLinux) {
        // The file system tells case apart: sub is no SUB.
        cases.push_back(
            {{drive("SUB")}, "fscan: '" + drive("SUB") + "': no such directory ('" + native("SUB") + "')", 0});
        // With the root in the same list the walk covers the whole tree, so the wrong case must
        // still be noticed although sub itself was found and its files are among the 4.
        cases.push_back({{drive(""), drive("SUB")}, "fscan: '" + drive("SUB") + "': no such directory", 4});
    }
    for (const Case& c : cases) {
        const FscanRun result = run(c.arguments);
        const std::string what = c.arguments.back();
        EXPECT_EQ(result.exitCode, 1) << what << ": " << result.err;
        const auto lines = splitRecords(result.err, '\n');
        ASSERT_EQ(lines.size(), 1u) << what << ": " << result.err;
        // Only the start of the line is compared, so a case can stop before text that depends on
        // the system, such as the path after "no such directory (".
        EXPECT_EQ(lines[0].substr(0, c.line.size()), c.line) << what;
        EXPECT_EQ(splitRecords(result.out, '\n').size(), c.filesFound) << what;
    }
}

TEST_F(FscanProviderTest, QueryPathsAreToldApartFromTheOthersOfTheirList) {
    // fscan hears the provider resolve every path of a list in turn: a path
    // that resolves to nothing is not credited with what the others found,
    // nor with the resolver's checks of its lists after the last path.
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> lines;  // stderr
    };
    // The bad path stands after a good one, before one, on both sides of one, and among
    // exclusions. The same bad path given twice must be said twice, since each argument is judged
    // by itself and not by its text.
    std::vector<Case> cases = {
        {{drive("sub"), "Q:\\nothing"},
         {"fscan: 'Q:\\nothing': names no directory on any drive (no drive Q:; see fscan --drives)"}},
        {{drive("sub"), "$remote:\\x"}, {"fscan: '$remote:\\x': names no directory on any drive"}},
        {{drive("sub"), "$remote::?:\\x"}, {"fscan: '$remote::?:\\x': names no directory on any drive"}},
        {{"-x", drive("sub/deep"), "-x", "$remote::?:\\x", drive("sub")},
         {"fscan: --exclude '$remote::?:\\x': names no directory on any drive"}},
        {{"$remote::?:\\x", drive("sub"), "$remote::?:\\x"},
         {"fscan: '$remote::?:\\x': names no directory on any drive",
          "fscan: '$remote::?:\\x': names no directory on any drive"}},
    };
    if (kLinux) {
        // The system folder lies on no drive here: the resolver drops the
        // path without a word, and the next one is not taken for it.
        cases.push_back({{"%CSIDL_SYSTEM%\\x", "%NOPE%\\x", drive("sub")},
                         {"fscan: '%CSIDL_SYSTEM%\\x': names no directory on any drive",
                          "fscan: '%NOPE%\\x': no such directory ('" + native("%NOPE%/x") + "')"}});
    }
    for (const Case& c : cases) {
        const FscanRun result = run(c.arguments);
        const std::string what = c.arguments.front();
        EXPECT_EQ(result.exitCode, 1) << what << ": " << result.err;
        // Whole lines are compared here, in the order of the arguments, so a message credited to
        // the wrong path or an extra line fails the case.
        EXPECT_EQ(splitRecords(result.err, '\n'), c.lines) << what;
        // The good paths of the list still deliver their files although the exit status is 1.
        EXPECT_FALSE(result.out.empty()) << what;
    }
}

TEST_F(FscanProviderTest, DirectoriesWithPathsOverTheLimitAreCountedAndTheFirstNamed) {
    if (!kLinux) GTEST_SKIP() << "no path that long can be made here on Windows";
    // "T:\sub\" and the name: 258 characters, one more than a directory may have.
    const std::string name(258 - drive("sub/").size(), 'n');
    // With the 7 characters of "T:\sub\" the name has 251, which still fits the 255 bytes common
    // Linux file systems allow for one name. The directory can therefore be made, and only its
    // length in drive form, 7 + 251 = 258, keeps fscan out.
    h.tree().makeFile("sub/" + name + "/lost.txt");
    const FscanRun result = run({"."});
    EXPECT_EQ(result.exitCode, 1);
    // The file in the long directory is missing from the output, yet its siblings in sub are still
    // reported: one directory left out does not end the walk of its parent.
    EXPECT_EQ(sortedLines(result.out), (std::vector<std::string>{native("a.txt"), native("big.bin"),
                                                                 native("sub/b.log"), native("sub/deep/c.log")}));
    EXPECT_EQ(result.err,
              "fscan: 1 directory left out: its path is longer than 257 characters in drive form; the "
              "first: '" +
                  native("sub/" + name) + "'\n");
}

// A named file is reported (and hashed) as md5sum does it, once, found in a
// listing of its directory alone.
TEST_F(FscanProviderTest, NamedFilesAreReportedAloneFromTheirDirectorysListing) {
    // Both names begin with a.txt, one a file and one a directory. A match by prefix instead of by
    // whole name would report them when only a.txt was asked for.
    h.tree().makeFile("a.txt.bak", "bak");
    h.tree().makeFile("a.txtdir/in.txt", "in");
    if (kLinux) h.tree().makeFile("A.TXT", "upper");  // one name in another case: not a.txt
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> out;  // relative, sorted
    };
    // A file that is both named and covered by a walk, or named twice under different spellings,
    // comes out once. Depth is counted from each argument: for "--min-depth 2 a.txt sub" both
    // a.txt and sub/b.log lie at depth 1 and drop out, while sub/deep/c.log lies at depth 2 and
    // stays.
    const std::vector<Case> cases = {
        {{"a.txt"}, {"a.txt"}},
        {{drive("a.txt")}, {"a.txt"}},                                 // in drive form
        {{"./a.txt", "a.txt.bak", "a.txt"}, {"a.txt", "a.txt.bak"}},   // one name the start of another; one twice
        {{"sub/b.log", "sub/deep"}, {"sub/b.log", "sub/deep/c.log"}},  // a PATH below the file's directory
        {{".", "a.txt"}, {"A.TXT", "a.txt", "a.txt.bak", "a.txtdir/in.txt", "big.bin", "sub/b.log", "sub/deep/c.log"}},
        {{"-d", "1", "sub/b.log", "sub/deep"}, {"sub/b.log", "sub/deep/c.log"}},
        {{"--min-depth", "2", "a.txt", "sub"}, {"sub/deep/c.log"}},  // a named file lies at depth 1
    };
    for (const Case& c : cases) {
        const FscanRun result = run(c.arguments);
        const std::string what = c.arguments.front() + " " + c.arguments.back();
        EXPECT_EQ(result.exitCode, 0) << what << ": " << result.err;
        std::vector<std::string> expected;
        for (const std::string& relative : c.out) {
            // A.TXT was made only where case tells files apart; elsewhere it would be a.txt
            // itself, and expecting it would ask for one file twice.
            if (kLinux || relative != "A.TXT") expected.push_back(shown(relative));
        }
        // Sorted here because the cases list relative names, and shown() may give them another
        // separator before the comparison.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sortedLines(result.out), expected) << what;
    }
    // Its directory is listed, none of its subdirectories; its digest is the file's.
    const FscanRun hashed = run({"--format", "md5sum", "--trace", native("trace.log"), "a.txt"});
    ASSERT_EQ(hashed.exitCode, 0) << hashed.err;
    // The digest is the MD5 of "hello", the content of a.txt. As md5sum does, a name holding
    // backslashes is written with each of them doubled and the line starts with one more, so a
    // drive path such as T:\a.txt is expected as T:\\a.txt behind a leading backslash.
    EXPECT_EQ(hashed.out, std::string(kLinux ? "" : "\\") + "5d41402abc4b2a76b9719d911017c592  " +
                              (kLinux ? native("a.txt") : [&] {
                                  std::string escaped;
                                  for (const char c : drive("a.txt")) escaped += c == '\\' ? "\\\\" : std::string(1, c);
                                  return escaped;
                              }()) + "\n");
    std::ifstream trace(h.tree().native("trace.log"));
    const std::string traced((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
    std::size_t listed = 0;
    // Counts the directories the provider opened by the trace line it writes for each. Searching
    // on from at + 1 moves past the current match, so the loop ends after the last one.
    for (std::size_t at = traced.find("::fs_scan - opening"); at != std::string::npos;
         at = traced.find("::fs_scan - opening", at + 1)) {
        ++listed;
    }
    // One opening means that the directory of a.txt was listed and neither sub nor a.txtdir was
    // entered.
    EXPECT_EQ(listed, 1u) << traced;
    // Closed before it is removed, because Windows refuses to delete a file that this stream still
    // holds open.
    trace.close();
    fs::remove(h.tree().native("trace.log"));
}

// A native PATH of 254 to 257 characters in drive form is scanned (without
// the media prefix on a fixed drive); a longer one, or one the prefix would
// push past the query's limit, is left out and said.
TEST_F(FscanProviderTest, LongNativePathsAreScannedWhereTheLimitsAllowAndSaidWhereNot) {
    if (!kLinux) GTEST_SKIP() << "no path that long can be made here on Windows";
    const std::size_t base = drive("long/").size();
    // The name's length is c.length - base in unsigned arithmetic. The shortest case is 253, so a
    // base of at most 251 leaves at least 2 characters and keeps the subtraction from wrapping
    // round.
    ASSERT_LE(base, 254u - 3) << "the temporary directory is too long for this test";
    struct Case {
        std::size_t length;  // of the directory in drive form
        std::string type;    // of the drive
        std::string said;    // the end of the message; empty: scanned
    };
    // The cases stand on both sides of each limit: 257 is the last length scanned on a fixed drive
    // and 258 the first left out, while on a RAM disk 253 passes and 254 does not. Length 254
    // appears with both types to show that the type of the drive decides.
    const std::vector<Case> cases = {
        {254, "fixed", ""},
        {257, "fixed", ""},
        {258, "fixed", "its path in drive form is 258 characters long, more than the 257 a walk enters"},
        {253, "ramdisk", ""},
        {254, "ramdisk",
         "its path in drive form is 254 characters long; a path on a drive that is not fixed takes 253 "
         "at most"},
    };
    // The whole tree is presented as a drive of the case's type through FSCANNER_DRIVES, so the
    // same kind of directory meets either limit.
    for (const Case& c : cases) {
        const std::string relative = "long/" + std::string(c.length - base, 'n');
        h.tree().makeFile(relative + "/file");
        const FscanRun result =
            h.run({relative}, "", Provider::real, {{"FSCANNER_DRIVES", h.tree().driveEntry(c.type)}});
        // Removed as soon as the run is over, so that the next case finds only its own directory
        // under long.
        fs::remove_all(h.tree().native("long"));
        // An empty text in said stands for a scanned path: exit 0, the one file on stdout and
        // nothing on stderr. Any other text turns all three round.
        EXPECT_EQ(result.exitCode, c.said.empty() ? 0 : 1) << c.length << " " << c.type << ": " << result.err;
        EXPECT_EQ(result.out, c.said.empty() ? native(relative + "/file") + "\n" : "") << c.length << " " << c.type;
        EXPECT_EQ(result.err, c.said.empty() ? "" : "fscan: '" + relative + "': left out: " + c.said + "\n")
            << c.length << " " << c.type;
    }
}

// A drive whose directory lies below a PATH is scanned with it, its files
// as deep below the PATH as they lie.
TEST_F(FscanProviderTest, ADriveBelowAPathIsScannedWithIt) {
    if (!kLinux) GTEST_SKIP() << "Windows drives lie in no other";
    // Adds drive U: whose root is the directory sub, so sub is reachable both through the tree's
    // drive and through U:. The files below it must still come out once.
    const std::string drives = h.drives() + ";U:=" + native("sub");
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> out;
    };
    // Depth counts from the PATH, not from the root of U:. There sub/b.log lies at depth 2 and
    // sub/deep/c.log at 3, so -d 2 drops c.log and --min-depth 3 keeps it alone. Counted from U:
    // they would lie at 1 and 2, and both cases would fail. With --one-file-system the walk stops
    // where U: begins.
    const std::vector<Case> cases = {
        {{"."}, {"a.txt", "big.bin", "sub/b.log", "sub/deep/c.log"}},
        {{"--one-file-system", "."}, {"a.txt", "big.bin"}},
        {{"-d", "2", "."}, {"a.txt", "big.bin", "sub/b.log"}},
        {{"--min-depth", "3", "."}, {"sub/deep/c.log"}},
        {{"-x", "sub", "."}, {"a.txt", "big.bin"}},
    };
    for (const Case& c : cases) {
        const FscanRun result = h.run(c.arguments, "", Provider::real, {{"FSCANNER_DRIVES", drives}});
        EXPECT_EQ(result.exitCode, 0) << c.arguments[0] << ": " << result.err;
        std::vector<std::string> expected;
        for (const std::string& relative : c.out) expected.push_back(native(relative));
        EXPECT_EQ(sortedLines(result.out), expected) << c.arguments[0];
    }
}

// A native exclusion names one directory exactly, where the file system
// tells case apart: a sibling whose name differs in case alone stays in.
TEST_F(FscanProviderTest, ANativeExclusionLeavesOutOneDirectoryWhateverTheCaseOfOthers) {
    if (!kLinux) GTEST_SKIP() << "Windows names one directory in any case";
    // Build and build hold files whose names differ in case as well, so the output shows which of
    // the two directories was left out.
    h.tree().makeFile("cs/Build/B.txt");
    h.tree().makeFile("cs/build/b.txt");
    h.tree().makeFile("cs/Other/o.txt");
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> out;
    };
    // The lists stand in byte order, capitals before small letters, because c.out is compared as
    // written: cs/Build, cs/Other, cs/build.
    const std::vector<Case> cases = {
        {{"-x", "cs/Build", "cs"}, {native("cs/Other/o.txt"), native("cs/build/b.txt")}},
        {{"-x", "./cs/build", "cs"}, {native("cs/Build/B.txt"), native("cs/Other/o.txt")}},
        {{"--exclude-top", "cs/Build", "cs"}, {native("cs/Other/o.txt"), native("cs/build/b.txt")}},
        {{"-x", "cs/Other", "cs"}, {native("cs/Build/B.txt"), native("cs/build/b.txt")}},  // no other case: the query's
        {{"-s", "-x", "cs/Build", "cs"}, {native("cs/Other/o.txt"), native("cs/build/b.txt")}},
    };
    for (const Case& c : cases) {
        const FscanRun result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << c.arguments[1] << ": " << result.err;
        EXPECT_EQ(sortedLines(result.out), c.out) << c.arguments[0] << " " << c.arguments[1];
    }
}

TEST_F(FscanProviderTest, TopExcludeAndFilterNarrowTheWalk) {
    const FscanRun top = run({"--top", "."});
    // The files below sub are left out, which leaves the two that lie directly in the root.
    EXPECT_EQ(sortedLines(top.out), (std::vector<std::string>{native("a.txt"), native("big.bin")}));
    // A native exclusion, and patterns with either separator.
    for (const char* exclusion : {"sub/deep", "*\\deep", "*/deep"}) {
        const FscanRun excluded = run({"-x", exclusion, "."});
        EXPECT_EQ(excluded.exitCode, 0) << exclusion << ": " << excluded.err;
        EXPECT_EQ(sortedLines(excluded.out),
                  (std::vector<std::string>{native("a.txt"), native("big.bin"), native("sub/b.log")}))
            << exclusion;
    }
    // Each half of the filter is needed: big.bin passes by size alone, sub/b.log with its 3 bytes
    // only by the pattern, which matches .log in the other case, and c.log by both. a.txt has
    // exactly 5 bytes and fails both.
    const FscanRun filtered = run({"-f", "[SIZE] > 5 || [FILENAME] == {\"*.LOG\"}", "."});
    EXPECT_EQ(sortedLines(filtered.out),
              (std::vector<std::string>{native("big.bin"), native("sub/b.log"), native("sub/deep/c.log")}));
    const FscanRun counted = run({"--count", "sub"});
    EXPECT_EQ(counted.out, "2\n");
}

// The provider's own filter check says where a filter stops parsing.
TEST_F(FscanProviderTest, AFilterThatDoesNotParseIsRefusedWithTheProvidersPlaceAndOneThatMatchesNothingRuns) {
    // The filter breaks off after the operator. The caret is expected one place past the end: 2
    // blanks of indent and the 8 characters of "[SIZE] >" put it behind 10 blanks.
    const FscanRun refused = run({"-f", "[SIZE] >", "."});
    EXPECT_EQ(refused.exitCode, 65);
    EXPECT_EQ(splitRecords(refused.err, '\n'),
              (std::vector<std::string>{"fscan: --filter: the filter ends where a value is due (a number, a "
                                        "\"string\", a {\"pattern\"} list, a [COLUMN] or '(')",
                                        "  [SIZE] >", "          ^"}));
    // A filter that parses but fits no file is no error: exit 0 and empty output, unlike the 65
    // above.
    const FscanRun none = run({"-f", "[SIZE] < 0", "."});
    EXPECT_EQ(none.exitCode, 0) << none.err;
    EXPECT_EQ(none.out, "");
}

// --max-depth leaves the deeper directories out with exclusions of fscan's
// own, resolved among the user's: never said, even where no directory is that
// deep, and the user's exclusions keep their own names.
TEST_F(FscanProviderTest, DepthExclusionsAreNeverSaidAndLeaveTheUsersExclusionsTheirNames) {
    // The deepest file lies at depth 3, so the limit cuts off nothing here. Silence on stderr
    // shows that the exclusions made for the depth are not reported when they match no directory.
    const FscanRun deeper = run({"-d", "3", "."});
    EXPECT_EQ(deeper.exitCode, 0) << deeper.err;
    EXPECT_EQ(sortedLines(deeper.out), (std::vector<std::string>{native("a.txt"), native("big.bin"),
                                                                 native("sub/b.log"), native("sub/deep/c.log")}));
    EXPECT_EQ(deeper.err, "");
    // Now the limit does cut off sub/deep, whose file lies at depth 3, while both of the user's
    // exclusions name a missing drive. Each must be said under its own option and text, and a
    // count shifted by the exclusions for the depth would mix them up.
    const FscanRun excluded = run({"-d", "2", "-x", "Q:\\x", "--exclude-top", "Q:\\y", "."});
    EXPECT_EQ(excluded.exitCode, 1) << excluded.err;
    EXPECT_EQ(sortedLines(excluded.out),
              (std::vector<std::string>{native("a.txt"), native("big.bin"), native("sub/b.log")}));
    const std::vector<std::string> lines = splitRecords(excluded.err, '\n');
    ASSERT_EQ(lines.size(), 2u) << excluded.err;
    // Finding the text at position 0 with rfind tests that the line starts with it; the rest of
    // the line is left open.
    EXPECT_EQ(lines[0].rfind("fscan: --exclude 'Q:\\x': names no directory on any drive", 0), 0u) << excluded.err;
    EXPECT_EQ(lines[1].rfind("fscan: --exclude-top 'Q:\\y': names no directory on any drive", 0), 0u) << excluded.err;
}

TEST_F(FscanProviderTest, NamesThatAreNotUtf8OrHoldALineBreakComeBackByteForByte) {
    if (!kLinux) GTEST_SKIP() << "names are UTF-16 on Windows";
    // These names hold bytes that are not valid UTF-8, a line break, and a backslash that is part
    // of the name and no separator.
    h.tree().makeFile("odd/bad\xFF\x80.bin");
    h.tree().makeFile("odd/line\nbreak");
    h.tree().makeFile("odd/back\\slash");
    // With -0 the records end in a NUL, the one byte besides the slash that a name cannot hold on
    // Linux, so the name with the line break stays one record.
    const FscanRun result = run({"-0", "odd"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(sortedLines(result.out, '\0'),
              (std::vector<std::string>{native("odd/back\\slash"), native("odd/bad\xFF\x80.bin"),
                                        native("odd/line\nbreak")}));
    const FscanRun json = run({"--format", "json", "odd"});
    std::string error;
    std::vector<std::string> paths;
    // JSON text has to carry bytes that are no Unicode, so each path is turned back into bytes
    // before it is compared.
    for (const JsonObject& object : parseJsonLines(json.out, error))
        paths.push_back(bytesOfJsonText(*object.at("path")));
    ASSERT_TRUE(error.empty()) << error;
    std::sort(paths.begin(), paths.end());
    // Both formats must give the same bytes for the same files, so the output with -0 serves as
    // the expected value.
    EXPECT_EQ(paths, sortedLines(result.out, '\0'));
}

TEST_F(FscanProviderTest, CaseFoldingReachesBeyondAsciiWhateverTheLocaleVariables) {
    h.tree().makeDirectory("fold");
    std::vector<std::string> expected;
    // The files start with the capitals of the letters used in the filter, both outside ASCII, so
    // a comparison that folds only A to Z would find neither.
    for (const std::u16string name : {u"\u00C4pfel.txt", u"\u03A3\u03AF\u03B3\u03BC\u03B1.txt"}) {  // Äpfel, Σίγμα
        const fs::path path = h.tree().native("fold") / fs::path(name);
        // The unnamed stream creates an empty file and closes it within the same statement.
        std::ofstream{path};
        expected.push_back(nativeText(path));
    }
    // Begins with neither letter and must stay out, which shows that the filter does select.
    h.tree().makeFile("fold/plain.txt");
    std::sort(expected.begin(), expected.end());
    const std::vector<std::pair<std::string, std::optional<std::string>>> unset = {
        {"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"LANG", std::nullopt}};
    const std::vector<std::pair<std::string, std::optional<std::string>>> plainC = {
        {"LC_ALL", "C"}, {"LC_CTYPE", std::nullopt}, {"LANG", std::nullopt}};
    // The first round removes the locale variables and the second asks for the C locale. LC_ALL
    // outranks the other two, so setting it settles the matter.
    for (const auto& environment : {unset, plainC}) {
        // ä* and σ*, in UTF-8.
        const FscanRun result = h.run({"-f", "[FILENAME] == \"\xC3\xA4*\" || [FILENAME] == \"\xCF\x83*\"", "fold"}, "",
                                      Provider::real, environment);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(sortedLines(result.out), expected) << environment[0].second.value_or("unset");
    }
}

TEST_F(FscanProviderTest, JsonCarriesSizeTimesAndTheDrive) {
    const FscanRun result = run({"--format", "json", "--top", "."});
    std::string error;
    const auto objects = parseJsonLines(result.out, error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(objects.size(), 2u);
    // Clearing bit 0x20 turns a small ASCII letter into its capital, t (0x74) into T (0x54), and
    // leaves capitals alone.
    const char16_t letter = h.tree().drivePath()[0] & ~0x20;
    for (const JsonObject& object : objects) {
        const std::string name = bytesOfJsonText(*object.at("name"));
        // Numbers are compared with a leading #, so that a number is told apart from a string of
        // the same digits.
        EXPECT_EQ(*object.at("size"), name == "a.txt" ? u"#5" : u"#5000");
        ASSERT_TRUE(object.at("modifyTime").has_value());
        ASSERT_TRUE(object.at("device").has_value()) << name;
        // The device is the drive's place in the alphabet counted from 0: A: gives 0 and T: gives
        // 19.
        EXPECT_EQ(*object.at("device"), u"#" + toUtf16(std::to_string(letter - u'A'))) << name;
    }
}

TEST_F(FscanProviderTest, SignatureListsSelectFilesByChecksum) {
    // The list holds the digest of the 5 bytes "hello", so a.txt is selected. The list itself lies
    // inside the scanned tree and must not appear, since its own digest is not in it.
    h.tree().makeFile("lists/hello.md5", "5d41402abc4b2a76b9719d911017c592  a.txt\n");
    const FscanRun result = run({"--match-md5", "lists/hello.md5", "."});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, native("a.txt") + "\n");
}

TEST_F(FscanProviderTest, SpentBudgetExits2AndSaysWhereTheScanStopped) {
    // A budget of 0 is spent before any file is reported. With 8 threads the message must still
    // appear once and name the root, not once for each thread.
    for (const char* threads : {"1", "8"}) {
        const FscanRun result = run({"-j", threads, "--budget", "0", "."});
        EXPECT_EQ(result.exitCode, 2) << threads;
        EXPECT_TRUE(result.out.empty()) << threads;
        EXPECT_EQ(result.err,
                  "fscan: the time budget ran out (--budget 0) in '" + shown("") + "': the scan stopped there\n")
            << threads;
    }
}

// Scan paths ask for local drives unless they name media: a RAM disk's root
// is said to need $all::, which reaches it.
TEST_F(FscanProviderTest, APathOnADriveOfOtherMediaSaysWhichAndHowToReachIt) {
    if (!kLinux) GTEST_SKIP() << "drive types come from the system on Windows";
    // R: is laid over the directory sub and declared a RAM disk beside the drives the harness
    // already has.
    const std::vector<std::pair<std::string, std::optional<std::string>>> drives = {
        {"FSCANNER_DRIVES", h.drives() + ";R:=" + native("sub") + ",ramdisk"}};
    const FscanRun ram = h.run({"R:\\"}, "", Provider::real, drives);
    EXPECT_EQ(ram.exitCode, 1);
    EXPECT_EQ(ram.err,
              "fscan: 'R:\\': not scanned: R: is a RAM disk, and a path without media asks for local drives "
              "(fixed disks); write '$all::R:\\' to scan it\n");
    const FscanRun all = h.run({"$all::R:\\"}, "", Provider::real, drives);
    EXPECT_EQ(all.exitCode, 0) << all.err;
    // The two files are those of sub: b.log and deep/c.log.
    EXPECT_EQ(splitRecords(all.out, '\n').size(), 2u);
}

TEST_F(FscanProviderTest, TraceFileReceivesTheProvidersTrace) {
    const FscanRun result = run({"--trace", "trace.log", "--top", "."});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(fs::file_size(h.tree().native("trace.log")) > 0);
}

TEST_F(FscanProviderTest, VersionNamesTheProviderFoundBesideFscanAndItsDigestKernels) {
    const FscanRun result = run({"--version"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines = splitRecords(result.out, '\n');
    // At least the version, the provider, the heading and one digest line; the fixed indices below
    // rely on it.
    ASSERT_GE(lines.size(), 4u) << result.out;
    EXPECT_EQ(lines[0], "fscan " FSCAN_PROJECT_VERSION);
    // The library beside fscan, with its own version.
    const std::string library = fs::path(FSCAN_REAL_PROVIDER).filename().string();
    EXPECT_EQ(lines[1].rfind("provider " FSCAN_PROJECT_VERSION ", ", 0), 0u) << lines[1];
    // Compares the end of the line with the library's file name, so the folder it was found in
    // does not matter.
    EXPECT_EQ(lines[1].substr(lines[1].size() - library.size()), library) << lines[1];
    EXPECT_EQ(lines[2], "digest kernels on this processor:");
    // A line per digest, "  <digest>: single-stream <kernel>", then for MD5
    // ", lanes <kernel>", as a host would read them.
    std::vector<std::string> digests;
    // The digest's name lies between the two leading blanks and the colon. The kernel begins 16
    // characters after the colon, the length of ": single-stream ".
    for (std::size_t i = 3; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::size_t colon = line.find(": single-stream ");
        ASSERT_TRUE(line.rfind("  ", 0) == 0 && colon != std::string::npos) << line;
        const std::string digest = line.substr(2, colon - 2);
        std::string kernel = line.substr(colon + 16);
        const std::size_t lanes = kernel.find(", lanes ");
        // The lanes part must stand on the md5 line and on no other; md5+sha256 is a digest of its
        // own and has none.
        EXPECT_EQ(lanes != std::string::npos, digest == "md5") << line;
        // Drops the 8 characters of ", lanes " and joins the two kernel names with a hyphen, so
        // that one check of the allowed characters covers both.
        if (lanes != std::string::npos) kernel = kernel.substr(0, lanes) + "-" + kernel.substr(lanes + 8);
        EXPECT_TRUE(!kernel.empty() &&
                    kernel.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos)
            << line;
        digests.push_back(digest);
    }
    EXPECT_EQ(digests, (std::vector<std::string>{"crc32", "md5", "sha256", "md5+sha256", "sha1"}));
    EXPECT_TRUE(result.err.empty()) << result.err;
}

TEST_F(FscanProviderTest, AnInstalledProviderComesBeforeTheBuildsAndNeitherIsSaid) {
    if (!kLinux) GTEST_SKIP() << "on Windows the provider lies in fscan's own folder";
    // fscan alone in a bin directory, as installed (it finds its libraries by the build's run path).
    const fs::path prefix = h.tree().native("prefix");
    fs::create_directories(prefix / "bin");
    fs::copy_file(FSCAN_EXECUTABLE, prefix / "bin/fscan");
    // Runs the copied program without FSCANNER_PROVIDER, so that it has to look for its library by
    // its place on disk.
    const auto version = [&] {
        platform::testsupport::ProcessOptions options;
        options.environment = {{"FSCANNER_PROVIDER", std::nullopt}};
        platform::testsupport::ProcessResult result;
        EXPECT_TRUE(platform::testsupport::runProcess((prefix / "bin/fscan").string(), {"--version"}, options, result));
        return result;
    };
    const fs::path installed = prefix / "lib/fscanner/libprovider_standard.so";
    const fs::path built = prefix / "lib/libprovider_standard.so";

    // The steps build on each other: first no library, then only the one under lib, then both.
    // Each run must come before the next copy, or the state it is to show is gone.
    const platform::testsupport::ProcessResult none = version();
    EXPECT_EQ(none.exitCode, 70);
    EXPECT_NE(none.errorOutput.find("neither '" + installed.string() + "' nor '" + built.string() + "'"),
              std::string::npos)
        << none.errorOutput;

    // Creating lib/fscanner creates lib as well, which the first of the two copies needs.
    fs::create_directories(installed.parent_path());
    fs::copy_file(FSCAN_REAL_PROVIDER, built);
    // The line breaks on both sides pin the whole line, so the path must be the last thing on it.
    EXPECT_NE(version().output.find("\nprovider " FSCAN_PROJECT_VERSION ", " + built.string() + "\n"),
              std::string::npos);
    fs::copy_file(FSCAN_REAL_PROVIDER, installed);
    const platform::testsupport::ProcessResult both = version();
    EXPECT_NE(both.output.find("\nprovider " FSCAN_PROJECT_VERSION ", " + installed.string() + "\n"), std::string::npos)
        << both.output;
}

}  // namespace

namespace {

// Several threads: the same files as one, each record whole, counts and exit
// statuses of every thread together.
class FscanThreadsTest : public FscanProviderTest {
protected:
    // Builds on the tree of the base class, whose four files stay part of every count. The euro
    // literals are split in two because a hex escape runs on over every hex digit, and the e of
    // euro would be taken into \xac.
    void SetUp() override {
        FscanProviderTest::SetUp();
        // Names of every odd kind, long enough that records cross the buffers' blocks.
        const std::vector<std::string> odd = kLinux ? std::vector<std::string>{"line\nbreak",
                                                                               "bad\xFF\x80",
                                                                               "back\\slash",
                                                                               "quote\"comma,",
                                                                               "tab\tand space",
                                                                               "\xe2\x82\xac"
                                                                               "euro"}
                                                    : std::vector<std::string>{"quote'comma,", "tab and space",
                                                                               "\xe2\x82\xac"
                                                                               "euro"};
        // 40 times 25 makes 1000 files, and with the four of the base class 1004. They spread over
        // many/d0 to many/d7, with five subdirectories in each, which gives several threads
        // directories to share.
        for (int d = 0; d < 40; ++d) {
            for (int f = 0; f < 25; ++f) {
                // The number f at the end keeps names apart within a directory, as the odd part
                // repeats. With the six odd names of Linux, f = 7 takes number 1 and the name ends
                // in 7.
                const std::string name =
                    odd[static_cast<std::size_t>(f) % odd.size()] + std::string(60, 'n') + std::to_string(f);
                h.tree().makeFile("many/d" + std::to_string(d % 8) + "/e" + std::to_string(d) + "/" + name, "x");
            }
        }
    }
};

TEST_F(FscanThreadsTest, SixteenThreadsWriteTheSameRecordsWholeInEveryFormat) {
    // Each format comes with the character its output is split at. In text, a name with a line
    // break falls into two pieces, but it does so in both runs alike, so the comparison holds.
    const struct {
        std::vector<std::string> options;
        char separator;
    } formats[] = {{{}, '\n'}, {{"-0"}, '\0'}, {{"--format", "json"}, '\n'}, {{"--format", "csv"}, '\n'}};
    for (const auto& [options, separator] : formats) {
        SCOPED_TRACE(options.empty() ? std::string("text") : options.back());
        std::vector<std::string> one = {"-j", "1"};
        std::vector<std::string> sixteen = {"-j", "16"};
        // The options go between the thread count and the path, so the two command lines differ in
        // the number of threads alone.
        for (const std::string& option : options) {
            one.push_back(option);
            sixteen.push_back(option);
        }
        one.push_back(".");
        sixteen.push_back(".");
        const FscanRun single = run(one);
        const FscanRun shared = run(sixteen);
        ASSERT_EQ(single.exitCode, 0) << single.err;
        ASSERT_EQ(shared.exitCode, 0) << shared.err;
        // A record cut by another would leave pieces that are no record of the single run.
        EXPECT_EQ(sortedLines(shared.out, separator), sortedLines(single.out, separator));
        // Two runs that both found nothing would compare equal; this makes sure that the tree was
        // really walked.
        EXPECT_GT(sortedLines(single.out, separator).size(), 1000u);
        // The comparison above sorts the lines and so cannot tell where the header stood. With
        // sixteen threads it must still come before the first record.
        if (options.size() == 2 && options[1] == "csv") {
            EXPECT_EQ(shared.out.rfind("path,drivePath,name,", 0), 0u) << "the header first";
        }
    }
}

TEST_F(FscanThreadsTest, CountProgressAndExitStatusCombineEveryThreads) {
    const FscanRun counted = run({"-j", "8", "--count", "."});
    ASSERT_EQ(counted.exitCode, 0) << counted.err;
    // The 1000 files made here and the four of the base class, as one total and not one count for
    // each thread.
    EXPECT_EQ(counted.out, "1004\n");
    const FscanRun progress = run({"-j", "8", "--progress", "--count", "."});
    EXPECT_NE(progress.err.find("fscan: 1004 of 1004 files reported"), std::string::npos) << progress.err;
    EXPECT_EQ(run({"-j", "8", "--budget", "0", "."}).exitCode, 2);
    // A query path that names nothing, beside ones that walk.
    const FscanRun missing = run({"-j", "8", "-0", "many", drive("sub/missing"), "sub"});
    // One missing path sets the exit status for the whole run, whichever threads walked the
    // others.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err,
              "fscan: '" + drive("sub/missing") + "': no such directory ('" + shown("sub/missing") + "')\n");
    // 1000 files below many and the two below sub. The NUL separator matters for the count, since
    // some names hold a line break.
    EXPECT_EQ(sortedLines(missing.out, '\0').size(), 1002u);
}

TEST_F(FscanThreadsTest, OneThreadAndCpuAloneWalkInTheOrderOfExecuteQuery) {
    const FscanRun one = run({"-j", "1", "."});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    const FscanRun cpu = run({"--cpu", "99", "."});
    // Compared without sorting, because the order itself is under test: --cpu given without -j
    // must walk just as a single thread does.
    EXPECT_EQ(cpu.out, one.out);
    // Zero, a negative number, a word and a number that is too large are all refused with exit 64.
    // The message names the long option --threads although the short one was given.
    for (const char* bad : {"0", "-2", "x", "1025"}) {
        const FscanRun wrong = run({"-j", bad, "."});
        EXPECT_EQ(wrong.exitCode, 64) << bad;
        EXPECT_NE(wrong.err.find("--threads"), std::string::npos) << wrong.err;
    }
}

}  // namespace
