// fscan's options for digests, lists, sizes, times, kinds and depth, driven
// with the fake provider: the values they refuse, what they make of the
// query and the configuration, and how scripted digests are written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fscanrun.h"
#include "platform/testsupport/testsupport.h"
#include "textconv.h"

using namespace fscantest;

namespace {

// Decides for the whole file which form of a path fscan is expected to print, and which cases can
// run at all.
const bool kLinux = platform::testsupport::usesDriveTable();

// Gives the tests the paths that fscan prints and the parts of the record they compare, with the
// fake provider's escapes undone so that expected values can be written as plain UTF-8.
class FscanOptionsTest : public FscanFixture {
protected:
    // These directories must exist on disk because command lines name them. Deeper ones, such as
    // sub/deep/x, appear only in scripts.
    void SetUp() override { h.tree().makeDirectory("sub/deep"); }

    // The path fscan prints for a file of the tree.
    std::string shown(const std::string& relative) const {
        // Native path text where drives come from a table, elsewhere the drive form with its
        // backslashes.
        return kLinux ? native(relative) : lenientUtf8(drive(relative));
    }
    // Joins the first two fields of each matching line as path|flag, in the order recorded. at()
    // throws when a field is missing, so a malformed line fails the test.
    std::vector<std::string> paths(const std::string& key) const {
        std::vector<std::string> out;
        for (const auto& fields : h.recorded(key)) out.push_back(unescapeUtf8(fields.at(0)) + "|" + fields.at(1));
        return out;
    }
    static std::string unescapeUtf8(const std::string& text) { return lenientUtf8(unescapeUnits(text)); }
    std::string filter() const {
        const auto lines = h.recorded("filter");
        return lines.size() == 1 ? lenientUtf8(unescapeUnits(lines[0].at(0))) : "<none>";
    }
};

// Each case pairs a command line with a fragment of the message it must cause. Besides single bad
// values, the cases cover options that contradict each other or do not apply together.
TEST_F(FscanOptionsTest, EveryBadValueOfTheNewOptionsExits64NamingTheOption) {
    // The fragments are searched for, so most stop after the quoted value. Some values fail on
    // range rather than spelling: 9000000Ti is about 9.9e18, above the largest signed 64-bit
    // number of about 9.2e18, and 2023 has no 29 February.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--min-size", ""}, "--min-size: '' is not a size"},
        {{"--min-size", "-1"}, "--min-size: '-1'"},
        {{"--min-size", "1.5k"}, "--min-size: '1.5k'"},
        {{"--min-size", "10kbb"}, "--min-size: '10kbb'"},
        {{"--min-size", "10 k"}, "--min-size: '10 k'"},
        {{"--min-size", "k"}, "--min-size: 'k'"},
        {{"--max-size", "99999999999999999999"}, "--max-size: '99999999999999999999'"},
        {{"--max-size", "9000000Ti"}, "--max-size: '9000000Ti'"},  // beyond 63 bits
        {{"--min-size", "2k", "--max-size", "1k"}, "--min-size (2000 bytes) is more than --max-size (1000 bytes)"},
        {{"--changed-within", ""}, "--changed-within: ''"},
        {{"--changed-within", "3"}, "--changed-within: '3'"},  // no unit
        {{"--changed-within", "3 days ago"}, "--changed-within: '3 days ago'"},
        {{"--changed-within", "1ms"}, "--changed-within: '1ms'"},
        {{"--changed-within", "2D"}, "--changed-within: '2D'"},  // units match case: m is minutes, M months
        {{"--changed-within", "999999999999y"}, "--changed-within: '999999999999y'"},
        {{"--changed-before", "2023-02-29"}, "--changed-before: '2023-02-29'"},
        {{"--changed-before", "2024-13-01"}, "--changed-before: '2024-13-01'"},
        {{"--changed-before", "2024-01-01 24:00:00"}, "--changed-before: '2024-01-01 24:00:00'"},
        {{"--changed-before", "2024-01-01T10:00:00"}, "--changed-before: '2024-01-01T10:00:00'"},
        {{"--changed-before", "2024-1-1"}, "--changed-before: '2024-1-1'"},
        {{"--changed-before", "2024-01-01T10:00:00+1:00"}, "--changed-before: '2024-01-01T10:00:00+1:00'"},
        {{"--changed-before", "2024-01-01T10:00:00.Z"}, "--changed-before: '2024-01-01T10:00:00.Z'"},
        {{"--changed-within", "@12x"}, "--changed-within: '@12x'"},
        {{"--changed-within", "@"}, "--changed-within: '@'"},
        {{"--min-depth", "0"}, "--min-depth: '0'"},
        {{"--min-depth", "3", "-d", "2"}, "--min-depth (3) is more than --max-depth (2)"},
        {{"-t", "x"}, "--type: unknown kind 'x'"},
        {{"--type", "F"}, "--type: unknown kind 'F'"},
        {{"-t", "d"}, "--type: 'd': directories are never reported"},
        {{"--type="}, "--type: unknown kind ''"},
        {{"-d", "0"}, "--max-depth: '0'"},
        {{"--max-depth", "-2"}, "--max-depth: '-2'"},
        {{"--max-depth", "two"}, "--max-depth: 'two'"},
        {{"-d", "1", "T:\\sub\\*"}, "--max-depth: 'T:\\sub\\*' is a query path"},
        {{"-d", "2", "$local::C:\\x"}, "--max-depth: '$local::C:\\x' is a query path"},
        {{"--hash", "md4"}, "--hash: unknown digest 'md4'"},
        {{"--hash", "md5,"}, "--hash: unknown digest ''"},
        {{"--hash", "md5"}, "--hash: the text format prints paths alone"},
        {{"--format", "md5"}, "--format: unknown format 'md5'"},
        {{"-0", "--format", "hashdeep"},
         "-0/--print0 applies to the text, md5sum, sha1sum, sha256sum and bsd formats only"},
        {{"--format", "bsd", "--hash", "md5,q32"}, "--hash: the bsd format has no tag for q32"},
        {{"--format", "sfv", "--hash", "md5"}, "--hash: the sfv format holds each file's CRC-32 alone"},
        {{"--match-sha256", "-", "--match-md5", "-"}, "standard input ('-') once only"},
        {{"--check", "m", "--audit", "k"}, "--check and --audit are one or the other"},
        {{"-c", "m", "-x", "T:\\sub"}, "--check reads the files its manifest names"},
        {{"-c", "m", "--format", "json"}, "--check prints its own lines: --format does not apply"},
        {{"--audit", "k", "--hash", "md5"}, "--audit prints its own lines: --hash does not apply"},
        {{"--audit", "k", "--audit", "l"}, "--audit: one manifest is audited at a time"},
        {{"-c", "-", "-c", "-"}, "a manifest can be read from standard input ('-') once only"},
        {{"--quiet"}, "--quiet applies to --check and --audit"},
        {{"-v", "."}, "-v/--verbose applies to --audit"},
        {{"--unmatched"}, "--unmatched reports the files whose digests are on no list"},
    };
    for (const auto& [arguments, fragment] : cases) {
        // Without this, a record left by an earlier case could make the last check fail for the
        // wrong case.
        h.clearRecord();
        const FscanRun run = h.run(arguments);
        EXPECT_EQ(run.exitCode, 64) << arguments[0] << " " << arguments.back();
        EXPECT_NE(run.err.find(fragment), std::string::npos) << arguments.back() << ": " << run.err;
        EXPECT_TRUE(run.out.empty());
        // No record at all shows that the command line was refused before the provider was asked
        // for anything.
        EXPECT_FALSE(h.recorded()) << arguments.back();
    }
}

// Checks the exact filter text that the provider receives once size bounds are joined to the
// user's filter.
TEST_F(FscanOptionsTest, SizesJoinTheFilterSoThatItReportsWhatItReportsAlone) {
    // Plain and B units count in thousands and those with an i in 1024s: 10k is 10000, 3T is
    // 3000000000000, 2Mi is 2 * 1024 * 1024 = 2097152. A lower bound of 0 needs no extra test for
    // zero. The user's filter is bracketed and compared with 1 before it is joined, but goes
    // through unchanged when no size option is given.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        // A size of 0 passes a lower bound: fscan tells an empty file from one whose size is unknown.
        {{"--min-size", "10k"}, "([SIZE] >= 10000 || [SIZE] == 0)"},
        {{"--max-size", "2Mi"}, "[SIZE] <= 2097152"},
        {{"--min-size=1b", "--max-size", "3T"}, "([SIZE] >= 1 || [SIZE] == 0) && [SIZE] <= 3000000000000"},
        {{"--min-size", "0", "-f", "[ATTR] & 2048"}, "([ATTR] & 2048) == 1 && [SIZE] >= 0"},
        {{"--max-size", "1GI", "--min-size", "5"}, "([SIZE] >= 5 || [SIZE] == 0) && [SIZE] <= 1073741824"},
        // fd's spellings.
        {{"--min-size", "10MB", "--max-size", "1GiB"}, "([SIZE] >= 10000000 || [SIZE] == 0) && [SIZE] <= 1073741824"},
        {{"--max-size", "3kib"}, "[SIZE] <= 3072"},
        {{"-f", "[SIZE] > 3"}, "[SIZE] > 3"},
    };
    for (const auto& [arguments, expected] : cases) {
        h.clearRecord();
        const FscanRun run = h.run(arguments);
        // ASSERT, because after a failed run the recorded filter would say nothing about the case.
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(filter(), expected);
    }
    // A filter that yields text cannot be combined with a numeric bound. The status is 65,
    // distinct from the 64 for a bad option value, and the message names both size options
    // although only one was given.
    const FscanRun text = h.run({"--min-size", "1", "-f", "[FILENAME]"});
    EXPECT_EQ(text.exitCode, 65);
    EXPECT_NE(text.err.find("gives no number, so --min-size and --max-size cannot be joined"), std::string::npos)
        << text.err;
}

// Depth 1 is --top; deeper, an exclusion of the directories that many levels
// down; a path below another leaves the depth to fscan.
TEST_F(FscanOptionsTest, MaxDepthBecomesTheWalksLimitWhereThePathsAllowIt) {
    const std::string root = lenientUtf8(drive());
    const std::string sub = lenientUtf8(drive("sub"));
    const std::string base = root.back() == '\\' ? root.substr(0, root.size() - 1) : root;
    // The expected scans and exclusions are in the path|flag form that paths() builds.
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> scans, exclusions;
    };
    // A depth of n shows up as an exclusion with n wildcards, two for -d 2 and three for
    // --max-depth=3. Depth 1 needs none, as the scan's own flag is 0 instead of 1. Relative
    // arguments are recorded with $all:: in front, whereas a path given in drive form is passed as
    // written. In the nested case no exclusion may appear, since one made for the outer path could
    // cut files that the inner path asks for.
    const std::vector<Case> cases = {
        {{"-d", "1", "."}, {"$all::" + root + "|0"}, {}},
        {{"-d", "2", "."}, {"$all::" + root + "|1"}, {base + "\\*\\*\\|1"}},
        {{"--max-depth=3", sub}, {sub + "|1"}, {sub + "\\*\\*\\*\\|1"}},
        {{"-d", "2", "--top", "sub", "."}, {"$all::" + sub + "|0", "$all::" + root + "|1"}, {}},  // nested
    };
    for (const Case& c : cases) {
        h.clearRecord();
        const FscanRun run = h.run(c.arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Whole lists are compared, so a scan too many or in another order fails as well.
        EXPECT_EQ(paths("scan"), c.scans) << c.arguments[1];
        EXPECT_EQ(paths("exclude"), c.exclusions) << c.arguments[1];
    }
}

// When one path lies inside another, a file stays if it is within the depth of at least one of
// them. The script supplies files beyond the limit, so leaving them out has to be fscan's own
// work.
TEST_F(FscanOptionsTest, NestedPathsHaveTheirDepthTestedByFscan) {
    h.script({FscanHarness::fileLine(directory(), u"top.txt"), FscanHarness::fileLine(directory("sub"), u"one.txt"),
              FscanHarness::fileLine(directory("sub/deep"), u"two.txt"),
              FscanHarness::fileLine(directory("sub/deep/x"), u"three.txt"),
              FscanHarness::fileLine(directory("sub/deep/x/y"), u"four.txt")});
    const FscanRun run = h.run({"-d", "2", ".", "./sub/deep"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The full output is compared, which shows that four.txt is absent and that no file is printed
    // twice although both paths cover it.
    EXPECT_EQ(run.out, shown("top.txt") + "\n" + shown("sub/one.txt") + "\n" + shown("sub/deep/two.txt") + "\n" +
                           shown("sub/deep/x/three.txt") + "\n");
}

TEST_F(FscanOptionsTest, DigestsAskedForReachTheProviderAndOwnMatchingTakesTheLists) {
    // The lists only need digests of the right length, 64 hex digits for SHA-256 and 32 for MD5.
    // No file has to match them.
    h.tree().makeFile("one.sha256", std::string(64, 'a') + "  x\n");
    h.tree().makeFile("one.md5", std::string(32, 'b') + "  x\n");
    // The expected number is a sum of bits: crc32 is 1, md5 is 4 and sha256 is 8. Q32,SHA256 gives
    // 10, so q32 is 2, and hashdeep asks for 4 + 8 = 12. The digests can come from --hash, from
    // the format itself or from a match list, and their names are accepted in capitals.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--format", "json", "--hash", "crc32"}, "1"},
        {{"--format", "csv", "--hash", "Q32,SHA256"}, "10"},
        {{"--format", "md5sum"}, "4"},
        {{"--format", "sha256sum"}, "8"},
        {{"--format", "hashdeep"}, "12"},
        {{"--match-sha256", "one.sha256"}, "8"},
        {{"--format", "json", "--hash", "md5", "--count"}, ""},  // counting needs no digest
    };
    for (const auto& [arguments, bits] : cases) {
        h.clearRecord();
        const FscanRun run = h.run(arguments);
        ASSERT_EQ(run.exitCode, 0) << arguments.back() << ": " << run.err;
        const auto digests = h.recorded("digests");
        // A missing digests line reads as an empty string, which is what the --count case expects.
        EXPECT_EQ(digests.empty() ? "" : digests[0].at(0), bits) << arguments.back();
    }
    // With a SHA-256 list fscan tests every list itself: the provider drops nothing.
    h.clearRecord();
    ASSERT_EQ(h.run({"--match-md5", "one.md5", "--match-sha256", "one.sha256"}).exitCode, 0);
    EXPECT_EQ(h.recorded("configure"), (std::vector<std::vector<std::string>>{{"63", "null"}}));
}

TEST_F(FscanOptionsTest, WithoutTheProvidersExtensionsDigestsAndKindsExit70) {
    // The script stays in place for both runs below and makes the fake provider act as one that
    // lacks the extensions.
    h.script({"noextensions"});
    // One command line needs digests because of its format, the other because of --hash; both must
    // end in the same error.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--format", "md5sum"}, {"--format", "json", "--hash", "sha256"}}) {
        const FscanRun run = h.run(arguments);
        EXPECT_EQ(run.exitCode, 70) << arguments.back();
        EXPECT_NE(run.err.find("cannot hand over digests or file kinds"), std::string::npos) << run.err;
    }
}

// The lines of each format from scripted digests; a file whose digests the
// provider could not compute is null in json, empty in csv, left out of the
// checksum formats, and said, with status 1.
TEST_F(FscanOptionsTest, DigestsAreWrittenInEachFormatAndAFileNotReadIsSaid) {
    const std::string md5 = "5d41402abc4b2a76b9719d911017c592";
    const std::string sha = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
    h.script({"details\t1\tf\t0\t3610a686\t3610a686\t" + md5 + "\t" + sha + "\t5",
              FscanHarness::fileLine(directory(), u"a.txt", 0x3, 5), "details\t1\t0\t13\t0\t0\t0\t0\t0",
              FscanHarness::fileLine(directory(), u"locked", 0x3, 7)});
    // The first file has all its digests and the second has none. A details line describes the
    // file line after it: f sets all four digest bits (1 + 2 + 4 + 8), while the second has no
    // bits and the error number 13, reported as permission denied.
    const std::string a = shown("a.txt"), locked = shown("locked");
    // md5sum's own convention for names with backslashes is to double each one and to start the
    // line with another. That concerns only paths in drive form, and it does not apply with -0,
    // where the plain name is expected.
    const std::string aEscaped = kLinux ? a : [&] {
        std::string out;
        for (const char c : a) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return out;
    }();
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    };
    // The expected texts are fragments, searched for in the output. The csv one covers just the
    // end of the row, so the columns before the digests are left open.
    const std::vector<Case> cases = {
        {{"--format", "md5sum"}, (kLinux ? "" : "\\") + md5 + "  " + aEscaped + "\n"},
        {{"--format", "sha256sum", "-0"}, sha + "  " + a + std::string(1, '\0')},
        {{"--format", "hashdeep"}, "5," + md5 + "," + sha + "," + a + "\n"},
        {{"--format", "csv", "--hash", "crc32,q32,md5,sha256"}, ",3610a686,3610a686," + md5 + "," + sha + "\n"},
    };
    for (const Case& c : cases) {
        const FscanRun run = h.run(c.arguments);
        // The status is 1 in every format because of the unreadable file, even though a.txt was
        // written correctly.
        EXPECT_EQ(run.exitCode, 1) << c.arguments[1];
        EXPECT_NE(run.out.find(c.out), std::string::npos) << c.arguments[1] << ": " << run.out;
        // Checksum lines of a file not read would fail the peers' checks: none.
        if (c.arguments[1] != "csv") {
            // The csv format is exempt because it still has a row for the file, with its digest
            // columns empty.
            EXPECT_EQ(run.out.find(locked), std::string::npos) << run.out;
        }
        EXPECT_NE(run.err.find("'" + locked + "': no digest: permission denied"), std::string::npos) << run.err;
    }
    const FscanRun json = h.run({"--format", "json", "--hash", "md5,crc32"});
    EXPECT_EQ(json.exitCode, 1);
    // The request was md5,crc32 but crc32 is written first: the members follow a fixed order, not
    // that of the option.
    EXPECT_NE(json.out.find(",\"crc32\":\"3610a686\",\"md5\":\"" + md5 + "\"}\n"), std::string::npos) << json.out;
    // The members are present with null, so a reader can tell a digest that failed from one that
    // was not asked for.
    EXPECT_NE(json.out.find(",\"crc32\":null,\"md5\":null}\n"), std::string::npos) << json.out;
    const FscanRun csv = h.run({"--format", "csv", "--hash", "md5"});
    // Digest columns come after the fixed ones, so the header ends with the digest that was asked
    // for.
    EXPECT_NE(csv.out.find(",device,kind,md5\n"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find(",\n"), std::string::npos) << csv.out;  // the empty md5 of the locked file

    // A file that changed while it was read has no digest either, as tar warns of it.
    h.script({"details\t1\t0\t-3\t0\t0\t0\t0\t0", FscanHarness::fileLine(directory(), u"busy.log", 0x3, 9)});
    // The script now holds busy.log alone, with -3 where the other case had an error number. With
    // no other file to print, the output must be completely empty.
    const FscanRun changed = h.run({"--format", "md5sum"});
    EXPECT_EQ(changed.exitCode, 1);
    EXPECT_EQ(changed.out, "");
    EXPECT_NE(changed.err.find("'" + shown("busy.log") + "': no digest: it changed while being read"),
              std::string::npos)
        << changed.err;
}

// A size the provider could not read is no size of 0: with a bound on
// sizes such a file is left out and said, as one whose time is unknown.
TEST_F(FscanOptionsTest, AFileWhoseSizeIsUnknownIsLeftOutAndSaidWhereSizesAreBounded) {
    // Both unknown and empty carry the size 0; only the mask separates them. 0x1C1 lacks the bit
    // 0x2 that 0x1C3 has, and that bit says whether the size is valid.
    h.script({FscanHarness::fileLine(directory(), u"unknown", 0x1C1),
              FscanHarness::fileLine(directory(), u"empty", 0x1C3, 0),
              FscanHarness::fileLine(directory(), u"big", 0x1C3, 5000)});
    const std::string said = "fscan: '" + shown("unknown") + "': its size cannot be read; left out";
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> out;
        bool unknownSaid;
    };
    // A lower bound of 1 drops both files without content, but only the unknown one is mentioned,
    // since the size of the other is known to be 0. Under an upper bound of 10 the empty file
    // stays and the unknown one is still left out. A lower bound of 0 excludes nothing, so it
    // counts as no bound and the status stays 0.
    const std::vector<Case> cases = {
        {{"--min-size", "1"}, {shown("big")}, true},
        {{"--max-size", "10"}, {shown("empty")}, true},
        {{"--min-size", "0"}, {shown("unknown"), shown("empty"), shown("big")}, false},  // no bound at all
        {{}, {shown("unknown"), shown("empty"), shown("big")}, false},
    };
    for (const Case& c : cases) {
        const FscanRun run = h.run(c.arguments);
        // The last case has no arguments, so there is no first one to name it by.
        const std::string shownArguments = c.arguments.empty() ? "(none)" : c.arguments[0];
        EXPECT_EQ(run.exitCode, c.unknownSaid ? 1 : 0) << shownArguments << ": " << run.err;
        EXPECT_EQ(splitRecords(run.out, '\n'), c.out) << shownArguments;
        // The whole error output is compared, so a message about the empty or the big file would
        // fail the test.
        EXPECT_EQ(run.err, c.unknownSaid ? said + "\n" : "") << shownArguments;
    }
}

// Dates as fd takes them: RFC 3339 with its offset, @SECONDS, and local
// times back to before 1970 (here in UTC).
TEST_F(FscanOptionsTest, DatesInEverySpellingBoundTheModificationTime) {
    // Two groups of neighbouring seconds, around the epoch and around 2024-02-12T07:36:52Z, which
    // is 1707723412. They show on which side of a bound the exact second falls. The time -1
    // matters in particular, because mktime() also returns -1 to report an error.
    const std::vector<long long> times = {-2, -1, 0, 1707723411, 1707723412, 1707723413};
    std::vector<std::string> script;
    for (const long long time : times) {
        // Each file is named after its modification time, so the output shows directly which times
        // passed.
        script.push_back(
            FscanHarness::fileLine(directory(), toUtf16("t" + std::to_string(time)), 0x1C3, 0, 0, 0, 0, time));
    }
    h.script(script);
    struct Case {
        std::vector<std::string> arguments;
        std::vector<long long> out;
    };
    // --changed-before excludes its own second and --changed-within includes it: before
    // @1707723412 the last file is ...411, and within the same instant the first is ...412.
    // Offsets are converted, so 08:36:52+01:00 is 07:36:52Z. The last date is 07:36:53.75Z, yet
    // the file at second 53 is still reported, so the fraction does not raise the bound.
    std::vector<Case> cases = {
        {{"--changed-before", "@1707723412"}, {-2, -1, 0, 1707723411}},
        {{"--changed-within", "@-1", "--changed-before", "@1"}, {-1, 0}},
        {{"--changed-within", "2024-02-12T07:36:52Z"}, {1707723412, 1707723413}},
        {{"--changed-within", "2024-02-12T08:36:52+01:00"}, {1707723412, 1707723413}},
        {{"--changed-within", "2024-02-12 02:36:53.75-05:00"}, {1707723413}},
    };
    // Local times before 1970 where the C runtime converts them (Windows' does not).
    if (kLinux) {
        // In UTC this local time is -1, so only -2 lies before it. The next case closes the range
        // at 0, midnight of 1970-01-01, and leaves just -1.
        cases.push_back({{"--changed-before", "1969-12-31 23:59:59"}, {-2}});
        cases.push_back({{"--changed-within", "1969-12-31 23:59:59", "--changed-before", "1970-01-01"}, {-1}});
    }
    for (const Case& c : cases) {
        // The time zone is set for the child alone, so dates without an offset mean the same
        // instant on every machine.
        const FscanRun run = h.run(c.arguments, "", Provider::fake, {{"TZ", "UTC"}});
        ASSERT_EQ(run.exitCode, 0) << c.arguments[1] << ": " << run.err;
        std::string expected;
        // Files are expected in the order of the script, which is ascending by time.
        for (const long long time : c.out) expected += shown("t" + std::to_string(time)) + "\n";
        EXPECT_EQ(run.out, expected) << c.arguments[1];
    }
}

// Files can be selected by kind or time without a digest being asked for, using only the kind and
// modification time that the provider reports.
TEST_F(FscanOptionsTest, KindsAndTimesAreTestedFromWhatTheProviderHandsOver) {
    // A details line starting with 2 is matched by -t l and one with 3 by -t p. The third file has
    // no details line of its own and must still count as a regular file, so the kind of the fifo
    // before it must not carry over.
    h.script({"details\t2\t0\t0\t0\t0\t0\t0\t0", FscanHarness::fileLine(directory(), u"link", 0x103, 0, 0, 0, 0, 100),
              "details\t3\t0\t0\t0\t0\t0\t0\t0", FscanHarness::fileLine(directory(), u"fifo", 0x103, 0, 0, 0, 0, 200),
              FscanHarness::fileLine(directory(), u"file", 0x103, 0, 0, 0, 0, 300)});
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    };
    // Repeated type options add up, and a kind can be given as a letter or a word. The date is
    // local time with no zone set, but the result does not depend on it: even 14 hours ahead of
    // UTC, 1970-01-02 begins at 86400 - 50400 = 36000, well after the latest file time of 300.
    const std::vector<Case> cases = {
        {{"-t", "l"}, shown("link") + "\n"},
        {{"-t", "p", "--type", "file"}, shown("fifo") + "\n" + shown("file") + "\n"},
        {{"--changed-before", "1970-01-02"}, shown("link") + "\n" + shown("fifo") + "\n" + shown("file") + "\n"},
    };
    for (const Case& c : cases) {
        const FscanRun run = h.run(c.arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.out) << c.arguments[1];
    }
}

}  // namespace
