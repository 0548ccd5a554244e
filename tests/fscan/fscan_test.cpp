// fscan driven as a program with a fake provider: the query it builds from
// its arguments, the signature lists it reads, what it prints of the files
// the provider reports, and its exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

#include "fscanner/fsconfig.h"
#include "fscanner/fsproblems.h"
#include "fscanrun.h"
#include "platform/testsupport/testsupport.h"
#include "textconv.h"

namespace fs = std::filesystem;
using namespace fscantest;

namespace {

// Runs fscan with a fake provider and checks both sides of the program. What fscan hands to the
// provider is recorded, and h.recorded(key) returns those records as lists of fields, to be
// compared with the query the arguments should give. What the provider reports back (files,
// problems, result codes) is set by h.script() before the run and stays in force for later runs
// until it is replaced. Loops that compare recorded fields clear the record before each run or
// take a fresh harness. Derived fixtures add scripted files and problems.
const bool kLinux = platform::testsupport::usesDriveTable();

class FscanTest : public FscanFixture {
protected:
    // fscan looks native paths up on disk itself, even when the provider is the fake one, so
    // directories that the arguments name must exist. Files that a script reports need not: many
    // tests report a sub/a.txt that is not there.
    void SetUp() override {
        h.tree().makeDirectory("sub/deep");
        h.tree().makeFile("sub/file.txt", "x");
    }

    // "text|flag" of each recorded scan or exclude line.
    std::vector<std::string> paths(const std::string& key) const {
        std::vector<std::string> out;
        for (const auto& fields : h.recorded(key)) out.push_back(fields.at(0) + "|" + fields.at(1));
        return out;
    }
    // Builds one expected record in the form paths() returns, with the text escaped as the record
    // escapes it. The flag is 1 for a path taken with everything below it and 0 for one taken at
    // its own level only, as --top and --exclude-top ask.
    static std::string entry(const std::u16string& text, int flag) {
        return escapeUnits(text) + "|" + std::to_string(flag);
    }
    // Returns the first field of the one record under this key. With no record, several, or one
    // without fields it returns a text such as "<2 lines>", which none of the expected values
    // equals, so the comparison fails and its message shows the count instead of the index going
    // out of range.
    std::string single(const std::string& key) const {
        const auto lines = h.recorded(key);
        return lines.size() == 1 && !lines[0].empty() ? lines[0][0]
                                                      : std::string("<") + std::to_string(lines.size()) + " lines>";
    }
};

// --- Query building ------------------------------------------------------

TEST_F(FscanTest, NativePathsBecomeDriveFormWithAllMedia) {
    struct Case {
        std::vector<std::string> arguments;
        std::string cwd;       // relative to the tree
        std::string expected;  // relative to the tree, in drive form
    };
    const std::vector<Case> cases = {
        {{"%ABS%/sub"}, "", "sub"},  // Linux only: on Windows C:\... is query syntax
        {{"./sub"}, "", "sub"},
        {{"sub"}, "", "sub"},  // no special character, exists
        {{"sub/deep/../"}, "", "sub"},
        {{".."}, "sub/deep", "sub"},
        {{}, "sub", "sub"},      // no PATH: the current directory
        {{"%ABS%"}, "sub", ""},  // the drive's root
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments;
        for (std::string argument : c.arguments) {
            // Five is the length of the marker: "%ABS%/sub" becomes the tree's native root
            // followed by "/sub", and "%ABS%" alone becomes the root itself.
            if (argument.rfind("%ABS%", 0) == 0) argument = native() + argument.substr(5);
            arguments.push_back(argument);
        }
        // Looks at the argument as the table has it, since the marker is already gone from the
        // expanded copy.
        if (!kLinux && !c.arguments.empty() && c.arguments[0].rfind("%ABS%", 0) == 0) continue;
        h.clearRecord();
        const FscanRun run = h.run(arguments, native(c.cwd));
        const std::string shown = (arguments.empty() ? std::string("(none)") : arguments[0]) + " in " + c.cwd;
        ASSERT_EQ(run.exitCode, 0) << shown << ": " << run.err;
        const auto scans = paths("scan");
        ASSERT_FALSE(scans.empty()) << shown;
        // A native path names one place whatever kind of drive holds it, so fscan writes "$all::"
        // before it. Without media the query would ask for fixed disks only, as the messages about
        // media further down say. The flag is 1 because a scan goes into subdirectories unless
        // told otherwise.
        EXPECT_EQ(scans.back(), entry(u"$all::" + drive(c.expected), 1)) << shown;
    }
}

TEST_F(FscanTest, QuerySyntaxPassesVerbatimInOrderAndTopIsNotRecursive) {
    // "/" is a separator in query syntax too.
    std::string slashed = lenientUtf8(drive("sub"));
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const FscanRun run =
        h.run({"T:\\sub", "$remote::?:\\*", "--top", "./sub", "%CSIDL_SYSTEM%\\*", "?:*.log", slashed + "/*.txt"});
    // The fake provider says nothing of them: fscan takes its word.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Only "./sub" is a native path, so only it gains "$all::" and the drive form. The --top
    // before it bears on that path alone: it gets flag 0, while the paths before and after it keep
    // 1. The last path was given with '/' throughout and must arrive with backslashes; the other
    // query texts arrive as typed.
    EXPECT_EQ(paths("scan"), (std::vector<std::string>{
                                 entry(u"T:\\sub", 1),
                                 entry(u"$remote::?:\\*", 1),
                                 entry(u"$all::" + drive("sub"), 0),
                                 entry(u"%CSIDL_SYSTEM%\\*", 1),
                                 entry(u"?:*.log", 1),
                                 entry(drive("sub") + u"\\*.txt", 1),
                             }));
}

// A native path names one file or directory by its exact name: * and ? in
// it are no wildcards (on Linux they stand as the units names on disk hold
// for them; no Windows name holds one).
TEST_F(FscanTest, WildcardsInANativePathArePartOfItsNames) {
    if (!kLinux) {
        // As a wildcard "./s*b" would match the existing directory sub. Taken as an exact name it
        // matches nothing, so the query gets no path and the run ends with 1.
        const FscanRun run = h.run({"./s*b"});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_TRUE(h.recorded("scan").empty());
        EXPECT_NE(run.err.find("'./s*b': no such file or directory (a native path names"), std::string::npos)
            << run.err;
        return;
    }
    h.tree().makeDirectory("we*rd/in");
    // A decoy: we*rd read as a wildcard would match this directory as well. The cases below expect
    // exactly one scan entry, which is the one with the star in its name.
    h.tree().makeDirectory("weXXrd");
    h.tree().makeDirectory("wh?t");
    // In drive form a '*' that is part of a Linux name stands as U+F02A and a '?' as U+F03F, that
    // is 0xF000 plus the ASCII code (0x2A, 0x3F). The query can then tell it from a wildcard.
    const std::u16string star = drive("we") + u"\uF02Ard";
    struct Case {
        std::vector<std::string> arguments;
        std::string cwd;
        std::vector<std::string> scans, exclusions;
    };
    // The same exact reading has to hold for a scan path with and without "./", for an exclusion,
    // which gets no "$all::", and for the current directory. With -d 1 the scan entry carries flag
    // 0, just as --top would give it.
    const std::vector<Case> cases = {
        {{"./we*rd"}, "", {entry(u"$all::" + star, 1)}, {}},
        {{"wh?t"}, "", {entry(u"$all::" + drive("wh") + u"\uF03Ft", 1)}, {}},
        {{"-x", "./we*rd", "."}, "", {entry(u"$all::" + drive(""), 1)}, {entry(star, 1)}},
        {{"-d", "1", "we*rd"}, "", {entry(u"$all::" + star, 0)}, {}},
        {{}, "we*rd/in", {entry(u"$all::" + star + u"\\in", 1)}, {}},  // the current directory
    };
    for (const Case& c : cases) {
        h.clearRecord();
        const FscanRun run = h.run(c.arguments, native(c.cwd));
        const std::string shown = c.arguments.empty() ? c.cwd : c.arguments.front();
        EXPECT_EQ(run.exitCode, 0) << shown << ": " << run.err;
        EXPECT_EQ(paths("scan"), c.scans) << shown;
        EXPECT_EQ(paths("exclude"), c.exclusions) << shown;
    }
}

// A PATH that names nothing is said after the others are scanned, as find
// and fd do, and so is a native exclusion that names nothing or a file.
TEST_F(FscanTest, PathsThatNameNothingAreSaidAfterTheScanOfTheOthersAndExit1) {
    h.tree().makeFile("plain.txt");
    h.script({FscanHarness::fileLine(directory("sub"), u"file.txt")});
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> scans;  // what the query gets
        std::vector<std::string> lines;  // stderr
    };
    // In the first case the one good path is still scanned although two others name nothing. In
    // the second none is left, so the query receives no scan path at all. In the third the scan
    // path is good and only the exclusions fail; they are left out of the query, and the status is
    // 1 all the same.
    const std::vector<Case> cases = {
        {{"sub", "missing", "./gone/x"},
         {entry(u"$all::" + drive("sub"), 1)},
         {"fscan: 'missing': no such file or directory", "fscan: './gone/x': no such file or directory"}},
        {{"./gone"}, {}, {"fscan: './gone': no such file or directory"}},
        {{"-x", "./gone", "--exclude-top", "./plain.txt", "sub"},
         {entry(u"$all::" + drive("sub"), 1)},
         {"fscan: --exclude './gone': no such file or directory",
          "fscan: --exclude-top './plain.txt': not a directory (exclusions name directories; leave files out with "
          "--filter)"}},
    };
    for (const Case& c : cases) {
        h.clearRecord();
        const FscanRun run = h.run(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.arguments.back() << ": " << run.err;
        EXPECT_EQ(paths("scan"), c.scans) << c.arguments.back();
        EXPECT_TRUE(paths("exclude").empty()) << c.arguments.back();
        EXPECT_EQ(splitRecords(run.err, '\n'), c.lines) << c.arguments.back();
        // directory() returns the drive form with its closing backslash, so the name is appended
        // directly. native() ends without a separator and needs the "/".
        const std::string file = kLinux ? native("sub") + "/file.txt" : lenientUtf8(directory("sub") + u"file.txt");
        if (!c.scans.empty()) {
            EXPECT_EQ(run.out, file + "\n") << c.arguments.back();
        }
    }
}

TEST_F(FscanTest, ExclusionsFileSystemsAndSettingsReachTheQuery) {
    const FscanRun run =
        h.run({"-x", "sub", "--exclude-top", "./sub/deep", "--exclude=*\\build", "--keep-fs", "NTFS", "--keep-fs",
               "ext4", "--drop-fs", "FAT32", "-f", "[SIZE] > 10 && [FILENAME] == {\"*.\xC3\xA9t\xC3\xA9\"}", "-s",
               "--cpu", "25%", "--budget", "500", "."});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Native exclusions become drive form but get no media prefix, unlike scan paths, while the
    // pattern passes as typed. -x gives flag 1, --exclude-top gives 0, and the attached form
    // --exclude=VALUE counts as -x does. The order is that of the command line.
    EXPECT_EQ(paths("exclude"), (std::vector<std::string>{
                                    entry(drive("sub"), 1),
                                    entry(drive("sub/deep"), 0),
                                    entry(u"*\\build", 1),
                                }));
    EXPECT_EQ(h.recorded("keep"), (std::vector<std::vector<std::string>>{{"NTFS"}, {"ext4"}}));
    EXPECT_EQ(h.recorded("drop"), (std::vector<std::vector<std::string>>{{"FAT32"}}));
    // The argument holds UTF-8 bytes, and the query must hold UTF-16: the two bytes C3 A9 arrive
    // as the single unit U+00E9.
    EXPECT_EQ(unescapeUnits(single("filter")), u"[SIZE] > 10 && [FILENAME] == {\"*.\u00E9t\u00E9\"}");
    EXPECT_EQ(single("case"), "1");
    // The record writes a percent sign as %0025, its code in four hex digits, so the text "25%"
    // reads "25%0025" here.
    EXPECT_EQ(single("cpu"), "25%0025");
    EXPECT_EQ(h.recorded("query"), (std::vector<std::vector<std::string>>{{"500", "null"}}));
}

TEST_F(FscanTest, ExclusionOfASymbolicLinkIsTheLinkNotItsTarget) {
    if (!kLinux) GTEST_SKIP() << "symbolic links need privileges on Windows";
    fs::create_directory_symlink(h.tree().native("sub"), h.tree().native("link"));
    // Four paths through one link: the link itself, a directory reached through it, a path that
    // climbs back with "..", and the link as the scan path. The first and the last name the same
    // thing and must still come out differently.
    const FscanRun run = h.run({"-x", "./link", "-x", "link/deep", "-x", "./sub/..", "./link"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(paths("exclude"), (std::vector<std::string>{
                                    entry(drive("link"), 1),      // the link itself
                                    entry(drive("sub/deep"), 1),  // directories above the last name are resolved
                                    entry(drive(""), 1),
                                }));
    // A provider does not follow a link, not even one given as a scan entry, as the message for
    // kFsProblemNotADirectory below tells the user. fscan therefore has to resolve the link before
    // it hands the path over. An exclusion keeps the link's own name, since that is the name the
    // walk meets.
    EXPECT_EQ(paths("scan"), (std::vector<std::string>{entry(u"$all::" + drive("sub"), 1)}));  // a scan follows it
}

TEST_F(FscanTest, DefaultsOfAQuery) {
    const FscanRun run = h.run({});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Without -f the query still gets a filter: the constant 1, which is true for every file.
    EXPECT_EQ(single("filter"), "1");
    EXPECT_EQ(single("case"), "0");
    EXPECT_EQ(h.recorded("cpu"), (std::vector<std::vector<std::string>>{{""}}));
    EXPECT_TRUE(h.recorded("exclude").empty());
    EXPECT_TRUE(h.recorded("keep").empty());
    // Without --budget the query gets 2147483647, the largest signed 32-bit number. It is also the
    // largest value the option takes: the usage errors below refuse 2147483648.
    EXPECT_EQ(h.recorded("query"), (std::vector<std::vector<std::string>>{{"2147483647", "null"}}));
    // The first field is the column mask and the second the signature lists. Without --checksums
    // and --match options only the plain columns are asked for, and the lists are "null".
    EXPECT_EQ(h.recorded("configure"),
              (std::vector<std::vector<std::string>>{{std::to_string(FsConfig::kPlainColumns), "null"}}));
}

TEST_F(FscanTest, ChecksumsSetColumnMaskBits) {
    // The chosen checksums are added to the plain columns and do not replace them. Names may be
    // joined by commas, written in either case, and spread over repeated options: in the last case
    // MD5 from one option and the two others from the next add up to all columns.
    const std::vector<std::pair<std::vector<std::string>, std::uint32_t>> cases = {
        {{"--checksums", "crc32"}, FsConfig::kPlainColumns | FsConfig::kColumnCrc32},
        {{"--checksums", "q32,md5"}, FsConfig::kPlainColumns | FsConfig::kColumnQ32 | FsConfig::kColumnMd5},
        {{"--checksums", "MD5", "--checksums=crc32,q32"}, FsConfig::kAllColumns},
    };
    for (const auto& [arguments, mask] : cases) {
        // A fresh harness for each case, so that its record holds one "configure" line, as the
        // comparison expects.
        FscanHarness harness;
        const FscanRun run = harness.run(arguments);
        ASSERT_EQ(run.exitCode, 0) << arguments[1] << ": " << run.err;
        EXPECT_EQ(harness.recorded("configure"),
                  (std::vector<std::vector<std::string>>{{std::to_string(mask), "null"}}))
            << arguments[1];
    }
}

TEST_F(FscanTest, UsageErrorsExit64BeforeTheProviderIsLoaded) {
    h.tree().makeFile("plain.txt");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--frobnicate"}, "'--frobnicate'"},
        {{"-q"}, "'-q'"},
        {{"--filter"}, "'--filter' needs a value"},
        {{"--count=yes"}, "'--count' takes no value"},
        {{"--format", "xml"}, "'xml'"},
        {{"--budget", "-1"}, "'-1'"},
        {{"--budget", "2147483648"}, "'2147483648'"},
        {{"--budget", "5s"}, "'5s'"},
        {{"--checksums", "crc32,sha1"}, "'sha1'"},
        {{"--trace-level", "5"}, "'5'"},
        {{"--keep-fs", ""}, "--keep-fs"},
        {{"-0", "--format", "json"}, "-0"},
        {{"-x", "missing"}, "*\\missing"},
        // A pattern that says not where: no drive, media or folder variable.
        {{"*.nolog"},
         "'*.nolog': no such file or directory, and as a pattern it names no drive: write '?:\\*.nolog' "
         "for every local drive, or choose files by name with -f '[FILENAME] == \"*.nolog\"'"},
        {{"sub/*.c"},
         "write '?:\\sub\\*.c' for every local drive, or choose files by name with -f '[FILENAME] == "
         "\"*.c\"'"},
    };
    for (const auto& [arguments, fragment] : cases) {
        const FscanRun run = h.run(arguments);
        EXPECT_EQ(run.exitCode, 64) << arguments[0];
        EXPECT_NE(run.err.find(fragment), std::string::npos) << arguments[0] << ": " << run.err;
        EXPECT_TRUE(run.out.empty()) << arguments[0];
        // No record at all means that not even the creation of a provider was noted, so the
        // arguments were refused before that point.
        EXPECT_FALSE(h.recorded()) << arguments[0];
    }
}

TEST_F(FscanTest, NativePathOnNoDriveIsAUsageError) {
    if (!kLinux) GTEST_SKIP() << "every absolute path has a drive on Windows";
    // The harness's drive table gives a letter to the tree, and "/" lies above that directory. No
    // drive form can be written for it, so this is an error in the arguments (64) and not a path
    // that names nothing (1).
    const FscanRun run = h.run({"/"});
    EXPECT_EQ(run.exitCode, 64);
    EXPECT_NE(run.err.find("'/': no drive holds it"), std::string::npos) << run.err;
}

TEST_F(FscanTest, InARemovedDirectoryRelativeAndMissingPathsAreUsageErrors) {
    if (!kLinux) GTEST_SKIP() << "a process's current directory cannot be removed on Windows";
    // Each case needs the current directory in a different way: as the scan path itself, to
    // complete a relative path or exclusion, or to supply the drive for a path that begins with a
    // backslash or names only media. An absolute scan path does not help when a relative exclusion
    // stands beside it.
    const std::vector<std::vector<std::string>> cases = {
        {},  // no PATH: the current directory
        {"."},
        {"./sub"},
        {native("sub"), "-x", "./deep"},  // a relative exclusion
        {"\\sub"},                        // the current directory's drive
        {"$all::sub"},
    };
    for (const auto& arguments : cases) {
        const std::string shown = arguments.empty() ? "(none)" : arguments.back();
        h.clearRecord();
        // The run takes its working directory away, so it has to be made again before each case.
        h.tree().makeDirectory("gone");
        const FscanRun run = h.runInRemovedDirectory(arguments, native("gone"));
        EXPECT_EQ(run.exitCode, 64) << shown << ": " << run.err;
        EXPECT_NE(run.err.find("cannot tell the current directory"), std::string::npos) << shown << ": " << run.err;
        EXPECT_FALSE(h.recorded()) << shown << ": scanned";
    }
    // An absolute path needs no current directory.
    h.clearRecord();
    h.tree().makeDirectory("gone");
    const FscanRun run = h.runInRemovedDirectory({native("sub")}, native("gone"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(paths("scan"), (std::vector<std::string>{entry(u"$all::" + drive("sub"), 1)}));
}

// --- Signature files -----------------------------------------------------

TEST_F(FscanTest, SignatureFilesInEveryFormAddUp) {
    // One list with many allowed forms: a byte order mark before the first comment, CRLF and LF
    // line ends, empty and blank lines, capital digits, the backslash md5sum puts before a digest
    // whose file name is escaped, the '*' of binary mode, and a last line without an end. The
    // digest d41d8cd9... stands in it twice.
    h.tree().makeFile("sums.md5",
                      "\xEF\xBB\xBF# md5sum output\r\n"
                      "d41d8cd98f00b204e9800998ecf8427e  empty.txt\r\n"
                      "\r\n"
                      "   \t\n"
                      "\\5D41402ABC4B2A76B9719D911017C592  a\\\\nb\n"
                      "0cc175b9c0f1b6a831c399e269772661 *binary.bin\n"
                      "d41d8cd98f00b204e9800998ecf8427e  again.txt");
    // Here a comment is indented, and a comma ends the value, so the remaining fields of such a
    // line are ignored. In two.crc a tab does the same.
    h.tree().makeFile("one.crc", "cbf43926\n  # indented comment\n0000000a,name,size\n");
    h.tree().makeFile("two.crc", "FFFFFFFF\tall ones\n");
    h.tree().makeFile("first.q32", "12345678\n");
    const FscanRun run = h.run({"--match-md5", "sums.md5", "--match-crc32", "one.crc", "--match-crc32", "two.crc",
                                "--match-q32", "first.q32"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Values come out in small letters, sorted, each once and each followed by a comma. Five
    // digest lines minus the comments and one repeat leave three MD5 values, and the two CRC32
    // files give one joined list. The mask is that of all columns because each kind of checksum
    // has a list.
    EXPECT_EQ(h.recorded("configure"),
              (std::vector<std::vector<std::string>>{
                  {std::to_string(FsConfig::kAllColumns),
                   "crc32=0000000a,cbf43926,ffffffff,;q32=12345678,;md5=0cc175b9c0f1b6a831c399e269772661,"
                   "5d41402abc4b2a76b9719d911017c592,d41d8cd98f00b204e9800998ecf8427e,"}}));
}

TEST_F(FscanTest, NulEndedListsReadEveryValueOrAreRefused) {
    using namespace std::string_literals;
    // md5sum -z ends each record with NUL, so a name may hold a line break.
    h.tree().makeFile("z.md5",
                      "d41d8cd98f00b204e9800998ecf8427e  empty\0"s
                      "5d41402abc4b2a76b9719d911017c592  line\nbreak\0"s
                      "0CC175B9C0F1B6A831C399E269772661  last"s);
    const FscanRun run = h.run({"--match-md5", "z.md5"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(h.recorded("configure"),
              (std::vector<std::vector<std::string>>{
                  {"63",
                   "crc32=;q32=;md5=0cc175b9c0f1b6a831c399e269772661,5d41402abc4b2a76b9719d911017c592,"
                   "d41d8cd98f00b204e9800998ecf8427e,"}}));

    // The number after the file name counts records here, not lines. In the first content the
    // record "d41d...  a" is good, and the second, "zz  b", holds no digest, hence 2.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"d41d8cd98f00b204e9800998ecf8427e  a\0zz  b\0"s, "z.md5:2:"},
        // Line ends do not end records here: two values in one record.
        {"d41d8cd98f00b204e9800998ecf8427e\n5d41402abc4b2a76b9719d911017c592\0"s, "z.md5:1:"},
    };
    for (const auto& [content, fragment] : bad) {
        // The run above left a record, which would make the check below that nothing was recorded
        // fail.
        h.clearRecord();
        h.tree().makeFile("z.md5", content);
        const FscanRun refused = h.run({"--match-md5", "z.md5"});
        EXPECT_EQ(refused.exitCode, 65) << fragment;
        EXPECT_NE(refused.err.find(fragment), std::string::npos) << refused.err;
        EXPECT_FALSE(h.recorded());
    }
}

TEST_F(FscanTest, EachMatchOptionAsksForItsOwnChecksum) {
    h.tree().makeFile("one.crc", "cbf43926\n");
    const FscanRun run = h.run({"--match-crc32", "one.crc"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The q32 and md5 lists are present but empty. The mask 95 is 31 + 64, while the MD5 list
    // above gave 63, which is 31 + 32: the two share the plain columns and differ in the bit of
    // the checksum that is asked for.
    EXPECT_EQ(h.recorded("configure"), (std::vector<std::vector<std::string>>{{"95", "crc32=cbf43926,;q32=;md5="}}));
}

TEST_F(FscanTest, MalformedSignatureFilesExit65WithFileAndLine) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"--match-crc32", "cbf43926\n1234567\n", "bad.txt:2:"},  // too short
        {"--match-crc32", "# c\n\ncbf439260\n", "bad.txt:3:"},   // too long
        {"--match-q32", "0x12345678\n", "bad.txt:1:"},           // no prefix
        {"--match-md5", "d41d8cd98f00b204e9800998ecf8427e\nzz\n", "bad.txt:2:"},
        {"--match-md5", "cbf43926  short.txt\n", "bad.txt:1: expected a MD5 value of 32 hex digits"},
        {"--match-crc32", "cbf43926-x\n", "bad.txt:1:"},  // no separator
    };
    for (const auto& [option, content, fragment] : cases) {
        h.tree().makeFile("bad.txt", content);
        const FscanRun run = h.run({option, "bad.txt"});
        EXPECT_EQ(run.exitCode, 65) << content;
        EXPECT_NE(run.err.find(fragment), std::string::npos) << content << ": " << run.err;
        EXPECT_FALSE(h.recorded()) << content;
    }
    const FscanRun missing = h.run({"--match-md5", "absent.md5"});
    // A list that cannot be opened gives the same status as a malformed one, since without its
    // values the query would select something else than was asked.
    EXPECT_EQ(missing.exitCode, 65);
    EXPECT_NE(missing.err.find("absent.md5: cannot open"), std::string::npos) << missing.err;
    const FscanRun directory = h.run({"--match-md5", "sub"});
    EXPECT_EQ(directory.exitCode, 65);
    // Only "cannot" is compared: depending on the system a directory fails when it is opened or
    // when it is first read, and the rest of the message differs.
    EXPECT_NE(directory.err.find("sub: cannot"), std::string::npos) << directory.err;
}

// --- Output --------------------------------------------------------------

// Names that test the output: plain, not UTF-8, a line break, a backslash,
// a star and a question mark, non-ASCII, a character outside the basic plane, quote and comma, percent.
struct ScriptedName {
    std::u16string driveForm;  // as the provider reports it
    std::string linuxBytes;    // the native name on Linux
};
const std::vector<ScriptedName> kNames = {
    {u"plain.txt", "plain.txt"},
    {u"bad\xDCFF\xDC80.bin", "bad\xFF\x80.bin"},
    {u"line\nbreak", "line\nbreak"},
    {u"back\xF05Cslash", "back\\slash"},
    {u"wild\xF02A\xF03F", "wild*?"},
    {u"\u00E9t\u00E9 \u65E5\u672C", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
    {u"smile\xD83D\xDE00", "smile\xF0\x9F\x98\x80"},
    {u"q\"uo,te", "q\"uo,te"},
    {u"100%", "100%"},
};

class FscanOutputTest : public FscanTest {
protected:
    void SetUp() override {
        // The base class makes the directories first; the script below then replaces only what the
        // provider reports. Names in it need no files on disk.
        FscanTest::SetUp();
        std::vector<std::string> lines{"result\t0"};
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            // The second file is a link, the third one of a kind the listing could not tell.
            if (i == 1 || i == 2)
                lines.push_back("details\t" + std::string(i == 1 ? "2" : "0") + "\t0\t0\t0\t0\t\t\t0");
            // The first file: every field set; the others without device and times.
            const unsigned mask = i == 0 ? 0x3FF : 0x003;
            // The arguments after the mask are size, attributes, access, creation and modification
            // time, and device. Sizes and attributes rise with the index, so a value printed for
            // the wrong file shows. File 1 has size 1001 and attributes 0x2093 = 8339. With mask
            // 0x003 only these two count as set, and the times and the device passed here must not
            // appear in the output.
            lines.push_back(FscanHarness::fileLine(subdirectory(), kNames[i].driveForm, mask,
                                                   static_cast<long long>(1000 + i), 0x2092 + static_cast<unsigned>(i),
                                                   1700000000, -5, 1700000100, 7));
        }
        // Lies in another directory than the names above, and its size does not fit 32 bits. The
        // helpers below know it by the index kNames.size().
        lines.push_back(FscanHarness::fileLine(directory(), u"top.txt", 0x3FF, 5000000000LL, 0x8092, 1, 2, 3, 19));
        h.script(lines);
    }

    std::u16string subdirectory() const { return directory("sub"); }

    // The native bytes fscan must print for the i-th scripted file.
    std::string expectedPath(std::size_t i) const {
        // The index one past the names stands for top.txt and must be tested first, since
        // kNames[i] would be out of range. On Linux the expected bytes come from the native name,
        // elsewhere from the drive form in UTF-8.
        if (i == kNames.size()) return kLinux ? native() + "/top.txt" : lenientUtf8(directory() + u"top.txt");
        return kLinux ? native("sub") + "/" + kNames[i].linuxBytes : lenientUtf8(subdirectory() + kNames[i].driveForm);
    }
    std::string expectedName(std::size_t i) const {
        if (i == kNames.size()) return "top.txt";
        return kLinux ? kNames[i].linuxBytes : lenientUtf8(kNames[i].driveForm);
    }
    std::u16string expectedDrivePath(std::size_t i) const {
        return i == kNames.size() ? directory() + u"top.txt" : subdirectory() + kNames[i].driveForm;
    }
    static std::size_t fileCount() { return kNames.size() + 1; }
};

TEST_F(FscanOutputTest, TextPrintsNativeBytesOneALineOrNulTerminated) {
    for (const bool nul : {false, true}) {
        const FscanRun run = h.run(nul ? std::vector<std::string>{"-0"} : std::vector<std::string>{});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::string expected;
        // The order is that of the script, so fscan must print files as they are reported, without
        // sorting. The output is compared as one string and not split into lines, because one of
        // the names holds a line break, which the text format writes as it is.
        for (std::size_t i = 0; i < fileCount(); ++i) expected += expectedPath(i) + (nul ? '\0' : '\n');
        EXPECT_EQ(run.out, expected);
        EXPECT_TRUE(run.err.empty()) << run.err;
    }
}

TEST_F(FscanOutputTest, JsonLinesReadBackWithoutLoss) {
    const FscanRun run = h.run({"--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string error;
    const auto objects = parseJsonLines(run.out, error);
    ASSERT_TRUE(error.empty()) << error << "\n" << run.out;
    ASSERT_EQ(objects.size(), fileCount());
    for (std::size_t i = 0; i < fileCount(); ++i) {
        const JsonObject& object = objects[i];
        EXPECT_EQ(object.size(), 10u) << i;
        EXPECT_EQ(object.at("kind"), std::optional<std::u16string>(i == 1   ? u"symlink"
                                                                   : i == 2 ? u"unknown"
                                                                            : u"file"))
            << i;
        // Values are optional, and null is a legal one. This stops the test before the lines below
        // would read through an empty value.
        ASSERT_TRUE(object.at("path") && object.at("name") && object.at("drivePath")) << i;
        if (kLinux) {
            EXPECT_EQ(bytesOfJsonText(*object.at("path")), expectedPath(i)) << i;
            EXPECT_EQ(bytesOfJsonText(*object.at("name")), expectedName(i)) << i;
        } else {  // native paths are the drive form: the units themselves
            EXPECT_EQ(*object.at("path"), expectedDrivePath(i)) << i;
            EXPECT_EQ(*object.at("name"), i == kNames.size() ? u"top.txt" : kNames[i].driveForm) << i;
        }
        // The drive form must come back unit for unit, lone surrogates and moved-up characters
        // included, on both systems. On Linux it is the only field that shows these units, since
        // path and name give the disk's bytes there.
        EXPECT_EQ(*object.at("drivePath"), expectedDrivePath(i)) << i;
    }
    // Numbers: all set on the first file; size and attributes only on the
    // second, whose device comes from the drive letter.
    const auto number = [](const std::optional<std::u16string>& value) {
        // Copies digits and '#' one by one from UTF-16 units to char, which suffices for ASCII. A
        // null value becomes the text "null", so that a field that is wrongly null or wrongly set
        // gives a readable difference.
        return value ? std::string(value->begin(), value->end()) : std::string("null");
    };
    EXPECT_EQ(number(objects[0].at("size")), "#1000");
    EXPECT_EQ(number(objects[0].at("attributes")), "#8338");
    EXPECT_EQ(number(objects[0].at("accessTime")), "#1700000000");
    EXPECT_EQ(number(objects[0].at("creationTime")), "#-5");
    EXPECT_EQ(number(objects[0].at("modifyTime")), "#1700000100");
    EXPECT_EQ(number(objects[0].at("device")), "#7");
    EXPECT_EQ(number(objects[1].at("size")), "#1001");
    EXPECT_EQ(number(objects[1].at("accessTime")), "null");
    EXPECT_EQ(number(objects[1].at("creationTime")), "null");
    EXPECT_EQ(number(objects[1].at("modifyTime")), "null");
    // Makes the drive letter a capital if it is a small one. For drive T the device is 'T' - 'A' =
    // 19, which fscan must fill in itself because the script leaves the device of this file unset.
    const char16_t letter = drive()[0] >= u'a' ? static_cast<char16_t>(drive()[0] - 0x20) : drive()[0];
    EXPECT_EQ(number(objects[1].at("device")), std::string("#") + std::to_string(letter - u'A'));
    // The size of top.txt is above 4294967295, so it would come out as another number if any step
    // kept it in 32 bits.
    EXPECT_EQ(number(objects.back().at("size")), "#5000000000");
}

TEST_F(FscanOutputTest, CsvReadsBackWithoutLossOneRecordALine) {
    const FscanRun run = h.run({"--format", "csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Nine names, top.txt and the header make 11 line ends. One of the names holds a line break
    // itself, so the count is right only if fscan writes that one in an escaped form.
    // bytesOfCsvText undoes the escape for the comparisons below.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), static_cast<long>(fileCount() + 1));
    std::string error;
    const auto records = parseCsv(run.out, error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(records.size(), fileCount() + 1);
    EXPECT_EQ(records[0], (std::vector<std::string>{"path", "drivePath", "name", "size", "attributes", "accessTime",
                                                    "creationTime", "modifyTime", "device", "kind"}));
    for (std::size_t i = 0; i < fileCount(); ++i) {
        const auto& record = records[i + 1];
        ASSERT_EQ(record.size(), 10u) << i;
        EXPECT_EQ(record[9], i == 1 ? "symlink" : i == 2 ? "unknown" : "file") << i;
        EXPECT_EQ(bytesOfCsvText(record[0]), expectedPath(i)) << i;
        EXPECT_EQ(bytesOfCsvText(record[1]), lenientUtf8(expectedDrivePath(i))) << i;
        EXPECT_EQ(bytesOfCsvText(record[2]), expectedName(i)) << i;
    }
    // Columns from the fourth on, in header order. 8338 is 0x2092 in decimal, and the creation
    // time of -5, before 1970, keeps its sign.
    EXPECT_EQ(std::vector<std::string>(records[1].begin() + 3, records[1].end()),
              (std::vector<std::string>{"1000", "8338", "1700000000", "-5", "1700000100", "7", "file"}));
    // The second file's device, which the provider left unset, from its drive letter as in json.
    const char16_t letter = drive()[0] >= u'a' ? static_cast<char16_t>(drive()[0] - 0x20) : drive()[0];
    // The three times were not set and stay empty instead of being written as 0, which would be a
    // valid time. The device is not left empty but derived from the drive letter.
    EXPECT_EQ(std::vector<std::string>(records[2].begin() + 3, records[2].end()),
              (std::vector<std::string>{"1001", "8339", "", "", "", std::to_string(letter - u'A'), "symlink"}));
    // A provider that tells no kinds: the field is empty (json: null), and nothing is refused.
    h.script({"noextensions", FscanHarness::fileLine(directory(), u"a.txt")});
    const FscanRun older = h.run({"--format", "csv"});
    ASSERT_EQ(older.exitCode, 0) << older.err;
    // kind is the last column, so a line whose last character is a comma has an empty kind. Index
    // 1 is the first file, after the header.
    EXPECT_EQ(splitRecords(older.out, '\n').at(1).substr(splitRecords(older.out, '\n').at(1).size() - 1), ",");
    const FscanRun olderJson = h.run({"--format", "json"});
    EXPECT_NE(olderJson.out.find("\"kind\":null}"), std::string::npos) << olderJson.out;
}

TEST_F(FscanOutputTest, CountPrintsTheNumberOnly) {
    for (const char* format : {"text", "json"}) {
        const FscanRun run = h.run({"--count", "--format", format});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Ten files, counted as files and not as lines: one name holds a line break. The format
        // makes no difference, so json prints the bare number too.
        EXPECT_EQ(run.out, std::to_string(fileCount()) + "\n");
    }
}

TEST_F(FscanOutputTest, ProgressGoesToStderrOnlyWhenAsked) {
    const FscanRun quiet = h.run({"--format", "json"});
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;  // stderr is no terminal here
    const FscanRun run = h.run({"--progress", "--format", "json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Progress must not touch standard output: asked for or not, the same records are written
    // there, and a program reading them sees no difference.
    EXPECT_EQ(run.out, quiet.out);
    EXPECT_NE(run.err.find("fscan: " + std::to_string(fileCount()) + " files, "), std::string::npos) << run.err;
    // The progress text is ended with a line break, so that whatever is written to the terminal
    // next starts on a line of its own.
    EXPECT_EQ(run.err.back(), '\n');
}

TEST_F(FscanTest, FileOnADriveFscanDoesNotKnowIsPrintedInDriveForm) {
    if (!kLinux) GTEST_SKIP() << "native paths are the drive form on Windows";
    // The harness's table has no drive Q, so no native path can be built. Two files share the
    // directory, to show that the warning is given once and not for each file.
    h.script({FscanHarness::fileLine(u"Q:\\x\\", u"a\xDCFF"), FscanHarness::fileLine(u"Q:\\x\\", u"b")});
    const FscanRun run = h.run({});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Without a native path the drive form is written out as UTF-8, and the lone surrogate is not
    // turned back into the byte FF. Encoded like any other unit, DCFF gives the three bytes ED B3
    // BF. The status stays 0, since the files were found and printed.
    EXPECT_EQ(run.out, "Q:\\x\\a\xED\xB3\xBF\nQ:\\x\\b\n");
    EXPECT_EQ(splitRecords(run.err, '\n'),
              (std::vector<std::string>{"fscan: warning: no drive known for 'Q:\\x\\'; writing drive-form paths"}));
}

TEST_F(FscanOutputTest, OutputThatCannotBeWrittenIsAnError) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    // /dev/full can be opened, but each write to it fails for lack of space. The failure therefore
    // shows up while the output is written and must still reach the exit status.
    const FscanRun run = h.run({}, "", Provider::fake, {}, "/dev/full");
    EXPECT_EQ(run.exitCode, 74);
    EXPECT_NE(run.err.find("cannot write the output"), std::string::npos) << run.err;
}

TEST_F(FscanTest, FailedWriteEndsFscanAtOnceNotAfterTheWalk) {
    // Many output blocks' worth of files: the first block fails long before the last file.
    h.script({"many\t200000\t" + escapeUnits(directory("d")) + "\tfile"});
    // kClosedPipe gives fscan an output whose reader is gone. By default a write to it would end a
    // Linux process by a signal, without a message; status 74 and the text below show that fscan
    // receives the error and reports it. /dev/full is added where the system has it.
    std::vector<std::string> outputs{FscanHarness::kClosedPipe};
    if (fs::exists("/dev/full")) outputs.push_back("/dev/full");
    for (const std::string& output : outputs) {
        h.clearRecord();
        const FscanRun run = h.run({"--no-progress"}, "", Provider::fake, {}, output);
        EXPECT_EQ(run.exitCode, 74) << output;
        // With the system's reason: a closed pipe and a full disk are told apart.
        if (kLinux) {
            EXPECT_EQ(run.err, "fscan: cannot write the output: " +
                                   std::string(output == "/dev/full" ? "No space left on device" : "Broken pipe") +
                                   "\n")
                << output;
        } else {
            EXPECT_EQ(run.err.rfind("fscan: cannot write the output: ", 0), 0u) << run.err;
        }
        // One "query" record and no "done" record mean that the provider started its walk and did
        // not get to the end of it. Exit status 74 alone would also come from a run that went
        // through all 200000 files first.
        EXPECT_TRUE(h.recorded("query").size() == 1 && h.recorded("done").empty()) << output << ": the walk went on";
    }
}

// --- What could not be scanned ---------------------------------------------

// A record for the fake provider to hand to fscan's problem function.
struct Problem {
    int kind = 0;
    int reason = 0;
    int error = 0;
    // -1 in list, index and entry means that the problem belongs to no path of the query, since 0
    // is the first place in each.
    int list = -1;
    int index = -1;
    int entry = -1;
    std::u16string path, entryPath, detail;  // empty: none
};

// Fills the numbers that a problem about a path of the query needs: which list it stands in and at
// what index. entry stays -1 and the texts stay empty until the caller sets them.
Problem problemOf(int kind, int reason = 0, int error = 0, int list = -1, int index = -1) {
    Problem p;
    p.kind = kind;
    p.reason = reason;
    p.error = error;
    p.list = list;
    p.index = index;
    return p;
}

std::string problemLine(const Problem& p) {
    // An empty text is written as "-", so that a reader can tell "none" from a text and the number
    // of fields stays the same. problemOf(42) gives the fields problem, 42, 0, 0, -1, -1, -1, -,
    // -, -, with tabs between them.
    const auto text = [](const std::u16string& t) { return t.empty() ? std::string("-") : escapeUnits(t); };
    return "problem\t" + std::to_string(p.kind) + "\t" + std::to_string(p.reason) + "\t" + std::to_string(p.error) +
           "\t" + std::to_string(p.list) + "\t" + std::to_string(p.index) + "\t" + std::to_string(p.entry) + "\t" +
           text(p.path) + "\t" + text(p.entryPath) + "\t" + text(p.detail);
}

class FscanProblemsTest : public FscanTest {
protected:
    // fscan names a place in its messages by the native path where there is one, on Linux, and by
    // the drive form on Windows.
    std::string quoted(const std::string& relative) const {
        return "'" + (kLinux ? native(relative) : lenientUtf8(drive(relative))) + "'";
    }
    // A problem of the walk of the scan entry `entry` (relative), about `relative`.
    Problem walk(int kind, const std::string& relative, int error = 0, const std::string& entry = "") const {
        Problem p = problemOf(kind, 0, error);
        // The first scan path of the query. The default entry "" is the root of the tree, which
        // fits the runs that are given "."; a problem from a later scan path must have this number
        // changed.
        p.entry = 0;
        p.path = drive(relative);
        p.entryPath = drive(entry);
        return p;
    }
    // The script of one file found and these problems, in this order.
    void script(const std::vector<Problem>& problems, const std::vector<std::string>& more = {}) const {
        // The one file is reported ahead of the problems, so a test can see that it is printed
        // even when the run ends with 1. The lines in more come last and can set a result code or
        // switch the problem channel off.
        std::vector<std::string> lines = {FscanHarness::fileLine(directory("sub"), u"a.txt")};
        for (const Problem& p : problems) lines.push_back(problemLine(p));
        lines.insert(lines.end(), more.begin(), more.end());
        h.script(lines);
    }
};

// Each cause on a line of its own after the files, in the order of the scan
// list and of the paths within it whatever order the records came in (as
// from several threads), exit 1.
TEST_F(FscanProblemsTest, EachThingTheWalkCouldNotDoIsNamedOnItsOwnLineAfterTheFilesAndExits1) {
    struct Case {
        const char* what;
        std::vector<Problem> problems;
        std::vector<std::string> lines;  // stderr
    };
    // Belongs to the second scan entry and is reported first. In the case with several causes,
    // directories that could not be opened come before listings that failed, so sub/zz of entry 1
    // stands ahead of sub/b of entry 0. Within one kind, entry 0 comes before entry 1, and then
    // the paths are in order. The problem of sub that arrives twice gives one line.
    Problem lateEntry = walk(kFsProblemDirectoryNotOpened, "sub/zz", 5, "sub");
    lateEntry.entry = 1;
    // The error numbers are Windows system codes, on Linux as well: 3 no such directory, 4 too
    // many open files, 5 access denied, 30 read fault. A code without words is printed as its
    // number. Paths that are too long share one line with their count, and it names sub/x although
    // sub/y was reported first.
    const std::vector<Case> cases = {
        {"clean walk", {}, {}},
        {"unopenable",
         {walk(kFsProblemDirectoryNotOpened, "sub", 5)},
         {"fscan: " + quoted("sub") + ": cannot open the directory: permission denied"}},
        {"out of descriptors",
         {walk(kFsProblemDirectoryNotOpened, "sub/deep", 4)},
         {"fscan: " + quoted("sub/deep") + ": cannot open the directory: out of resources: too many open files"}},
        {"an error the system gives no word for here",
         {walk(kFsProblemDirectoryNotOpened, "sub", 1234)},
         {"fscan: " + quoted("sub") + ": cannot open the directory: system error 1234"}},
        {"listing failed at the end of the walk",
         {walk(kFsProblemListingFailed, "sub/deep", 30)},
         {"fscan: " + quoted("sub/deep") + ": the listing failed midway: read fault"}},
        {"scan entry gone",
         {walk(kFsProblemDirectoryNotOpened, "gone", 3, "gone")},
         {"fscan: " + quoted("gone") + ": no such directory"}},
        {"scan entry no directory",
         {walk(kFsProblemNotADirectory, "sub/file.txt", 0, "sub/file.txt")},
         {"fscan: " + quoted("sub/file.txt") +
          ": not a directory (or a symbolic link, junction or mount point, which are not followed)"}},
        {"several causes, as threads meet them",
         {lateEntry, walk(kFsProblemListingFailed, "sub/b", 30), walk(kFsProblemDirectoryNotOpened, "sub/other", 3),
          walk(kFsProblemDirectoryNotOpened, "sub", 5), walk(kFsProblemDirectoryNotOpened, "sub", 5)},
         {"fscan: " + quoted("sub") + ": cannot open the directory: permission denied",
          "fscan: " + quoted("sub/other") + ": cannot open the directory: no such directory",
          "fscan: " + quoted("sub/zz") + ": cannot open the directory: permission denied",
          "fscan: " + quoted("sub/b") + ": the listing failed midway: read fault"}},
        {"too long: counted, the first in the walks' order",
         {walk(kFsProblemPathTooLong, "sub/y"), walk(kFsProblemPathTooLong, "sub/x")},
         {"fscan: 2 directories left out: their paths are longer than 257 characters in drive form; the first: " +
          quoted("sub/x")}},
        // The reporter says a file without its digests as it writes it.
        {"a file not read", {walk(kFsProblemFileNotRead, "sub/a.txt"), walk(kFsProblemFileChanged, "sub/a.txt")}, {}},
        {"a problem of a later provider",
         {walk(42, "sub")},
         {"fscan: " + quoted("sub") + ": the provider reports a problem fscan does not know (kind 42)"}},
    };
    for (const Case& c : cases) {
        script(c.problems);
        const FscanRun run = h.run({"--no-progress", "."});
        // The status follows from whether a line was written. The two problems about a file's
        // content give no line here, so that run ends with 0, while a kind fscan does not know
        // counts as something not scanned and gives 1.
        EXPECT_EQ(run.exitCode, c.lines.empty() ? 0 : 1) << c.what << ": " << run.err;
        EXPECT_EQ(splitRecords(run.err, '\n'), c.lines) << c.what;
        // Everything found is printed all the same.
        EXPECT_EQ(splitRecords(run.out, '\n').size(), 1u) << c.what;
    }
}

// A query path that names nothing is said as the user wrote it, native or
// in query syntax, with why; --max-depth's own exclusions never; a directory
// its line names, or one below a directory that could not be opened, is not
// said again.
TEST_F(FscanProblemsTest, QueryPathsAreSaidAsTheUserWroteThemWithWhy) {
    const auto path = [](int list, int index, int reason, const std::u16string& detail = u"", int error = 0) {
        // The path is set to a text that stands in no argument. If fscan printed what the query
        // holds instead of finding the user's own words by list and index, the comparison would
        // fail.
        Problem p = problemOf(kFsProblemPathNamesNothing, reason, error, list, index);
        p.path = u"as the query holds it";
        p.detail = detail;
        return p;
    };
    // Index 1 is the second --keep-fs of the run below, so the message must name nosuchfs and not
    // ntfs.
    Problem keep = problemOf(kFsProblemFileSystemOnNoDrive, 0, 0, kFsListKeptFileSystems, 1);
    keep.path = u"nosuchfs";
    // Given last to first: said in the order of the lists. The exclusions
    // are fscan's two for -d first, then -x and --exclude-top.
    script({walk(kFsProblemDirectoryNotOpened, "sub", 5), path(kFsListExcludedPaths, 3, kFsPathNoSuchDirectory),
            path(kFsListExcludedPaths, 2, kFsPathNoSuchDrive, u"Q:"),
            path(kFsListExcludedPaths, 0, kFsPathNoSuchDirectory), path(kFsListScanPaths, 1, kFsPathNoSuchDirectory),
            path(kFsListScanPaths, 0, kFsPathNotOpened, drive("sub"), 5), keep});
    // Being in drive form, this argument is query syntax. fscan does not look it up on disk but
    // learns from the provider that it names nothing.
    const std::string nothing = lenientUtf8(drive("nothing"));
    FscanRun run = h.run({"-d", "2", "--keep-fs", "ntfs", "--keep-fs", "nosuchfs", "-x", "Q:\\x", "--exclude-top",
                          "./sub/deep", "sub", nothing});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // Seven records give five lines. The walk's own problem about sub is dropped because the line
    // for the scan path already names that directory, and exclusion 0 is dropped because it comes
    // from -d and not from the user. Exclusions 2 and 3 are then the user's first and second. The
    // native one has a shorter wording, without "on any drive", as it names one place.
    EXPECT_EQ(splitRecords(run.err, '\n'),
              (std::vector<std::string>{
                  "fscan: --keep-fs 'nosuchfs': no drive has this file system (see fscan --drives)",
                  "fscan: 'sub': cannot open the directory: permission denied (" + quoted("sub") + ")",
                  "fscan: '" + nothing + "': names no directory on any drive",
                  "fscan: --exclude 'Q:\\x': names no directory on any drive (no drive Q:; see fscan --drives)",
                  "fscan: --exclude-top './sub/deep': no such directory"}));

    // sub/deep could not be opened, which explains why nothing was found at sub/deep/x. Only the
    // cause is said, and the second argument gets no line of its own.
    script({walk(kFsProblemDirectoryNotOpened, "sub/deep", 5),
            path(kFsListScanPaths, 1, kFsPathNoSuchDirectory, drive("sub/deep/x"))});
    run = h.run({"sub", lenientUtf8(drive("sub/deep/x"))});
    EXPECT_EQ(run.err, "fscan: " + quoted("sub/deep") + ": cannot open the directory: permission denied\n");

    // Why, in words, one path at a time.
    const std::u16string deep = drive("sub/deep");
    // The first two characters of the drive form, such as "T:".
    const std::u16string letter = drive("").substr(0, 2);
    // 3 characters for the drive and 300 for the name make the 303 that the message has to state.
    const std::string longPath = "T:\\" + std::string(300, 'l');
    struct Case {
        std::string argument;
        Problem problem;
        std::string line;  // after "fscan: 'ARGUMENT': "
    };
    // Each case gives one reason, and the detail means something different for each: the unknown
    // media, the drive keyword, the drive, or the directory concerned. A directory is added in
    // parentheses. For a drive of another media the message proposes the path with "$all::",
    // replacing "$remote::" where the user wrote that. A reason that fscan does not know is given
    // by its number, so that it is not lost.
    const std::vector<Case> cases = {
        {"$bogus::T:\\x", path(kFsListScanPaths, 0, kFsPathUnknownMedia, u"$bogus"),
         "names no directory on any drive (unknown media '$bogus'; the media are $local, $remote, $other and $all)"},
        {"$net:\\x", path(kFsListScanPaths, 0, kFsPathUnknownDriveKeyword, u"$net:"),
         "names no directory on any drive (unknown drive keyword '$net:')"},
        {"?:\\x", path(kFsListScanPaths, 0, kFsPathNotADirectory),
         "not a directory (or a symbolic link, junction or mount point, which are not followed) on any drive"},
        {"?:\\x", path(kFsListScanPaths, 0, kFsPathNotOpened, u"", 2), "no such directory on any drive"},
        {lenientUtf8(deep), path(kFsListScanPaths, 0, kFsPathBelowLink, deep),
         "not scanned: it lies below a symbolic link, a junction or a mount point (name it by its own path) (" +
             quoted("sub/deep") + ")"},
        {lenientUtf8(deep), path(kFsListScanPaths, 0, kFsPathTooLong, deep),
         "not scanned: its path is longer than 257 characters in drive form (" + quoted("sub/deep") + ")"},
        {lenientUtf8(letter) + "\\", path(kFsListScanPaths, 0, kFsPathNotOfTheMedia, letter),
         "not scanned: " + lenientUtf8(letter) +
             " is a fixed disk, and a path without media asks for local drives "
             "(fixed disks); write '$all::" +
             lenientUtf8(letter) + "\\' to scan it"},
        {"$remote::" + lenientUtf8(deep), path(kFsListScanPaths, 0, kFsPathNotOfTheMedia, letter),
         "not scanned: " + lenientUtf8(letter) +
             " is a fixed disk, not of the media $remote; write '$all::" + lenientUtf8(deep) + "' to scan it"},
        {"?:\\x", path(kFsListScanPaths, 0, 99), "names no directory on any drive (the provider gives reason 99)"},
        // The resolver takes no path as long as its buffers, and finds nothing.
        {longPath,
         [&] {
             Problem p = path(kFsListScanPaths, 0, kFsPathNoSuchDirectory);
             // This case needs the path at its real length, because the message depends on how
             // many characters the query holds; the lambda's usual text is short.
             p.path = toUtf16(longPath);
             return p;
         }(),
         "not scanned: the query holds it as 303 characters, more than the 259 a query path may have"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument.substr(0, 40) + ", reason " + std::to_string(c.problem.reason));
        script({c.problem});
        const FscanRun one = h.run({c.argument});
        EXPECT_EQ(one.exitCode, 1);
        // The whole error output is compared, so an extra line or a second mention of the same
        // path would fail too.
        EXPECT_EQ(one.err, "fscan: '" + c.argument + "': " + c.line + "\n");
    }
}

// A provider without the channel: said once, nothing guessed, the exit
// status from its result code alone.
TEST_F(FscanProblemsTest, AProviderWithoutTheChannelIsSaidToBeOneAndOnlyItsResultCounts) {
    const std::string none = "fscan: the provider does not say what it could not scan";
    // With result 0 the run ends with 0 and says only that the provider cannot tell what it left
    // out. With 1 and 2 a line about the result follows, and the status is the result itself. The
    // budget in the last text is the value the command line below gives.
    const std::vector<std::tuple<int, int, std::vector<std::string>>> cases = {
        {0, 0, {none}},
        {1, 1, {none, "fscan: a directory listing failed midway (so the provider says)"}},
        {2, 2, {none, "fscan: the time budget ran out (--budget 5): the scan stopped early"}},
    };
    for (const auto& [result, status, lines] : cases) {
        // The script holds a problem as well. "noproblems" takes the channel away, so none of the
        // expected lines may mention sub.
        script({walk(kFsProblemDirectoryNotOpened, "sub", 5)}, {"noproblems", "result\t" + std::to_string(result)});
        const FscanRun run = h.run({"--budget", "5", "."});
        EXPECT_EQ(run.exitCode, status) << result;
        EXPECT_EQ(splitRecords(run.err, '\n'), lines) << result;
    }
}

// --- Exit statuses and provider loading ------------------------------------

TEST_F(FscanTest, ExitStatusFollowsTheQueryResult) {
    // 0, 1 and 2 pass through as they are, 3 becomes 71, and both 7 and -1 give 70. A result is
    // therefore not handed on unchecked: -1 as a raw exit status would show as 255 on Linux.
    for (const auto& [result, status] :
         std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {3, 71}, {7, 70}, {-1, 70}}) {
        h.script({"result\t" + std::to_string(result)});
        const FscanRun run = h.run({});
        EXPECT_EQ(run.exitCode, status) << result << ": " << run.err;
        if (status == 1) {
            EXPECT_EQ(run.err, "fscan: a directory listing failed midway (so the provider says)\n");
        }
        if (status == 2) {
            EXPECT_EQ(run.err, "fscan: the time budget ran out (--budget 2147483647): the scan stopped early\n");
        }
        // An error text appears exactly when the status is not 0: no failure is silent, and a good
        // run says nothing.
        EXPECT_EQ(run.err.empty(), status == 0) << result << ": " << run.err;
    }
}

TEST_F(FscanTest, ProviderThatCannotBeLoadedExits70NamingTheLibrary) {
    const std::string missing = (h.tree().root() / "nowhere" / "provider.lib").string();
    // Made absolute because fscan runs in the temporary tree, where a path relative to the test's
    // own directory would lead elsewhere. The file can be loaded as a library but exports no
    // createProvider, which separates the second message from the first.
    const std::string notProvider = fs::absolute(fs::path(FSCAN_NOT_A_PROVIDER)).string();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {missing, "cannot load the provider library '" + missing + "'"},
        {notProvider, "'" + notProvider + "' has no createProvider"},
    };
    for (const auto& [library, fragment] : cases) {
        const FscanRun run = h.run({}, "", Provider::fake, {{"FSCANNER_PROVIDER", library}});
        EXPECT_EQ(run.exitCode, 70) << library;
        EXPECT_NE(run.err.find(fragment), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
    // Now the library loads and has the function, but the function returns null. That is the third
    // way to end without a provider, and it gives the same status 70.
    h.script({"create\tnull"});
    const FscanRun refused = h.run({});
    EXPECT_EQ(refused.exitCode, 70);
    EXPECT_NE(refused.err.find("createProvider of '"), std::string::npos) << refused.err;
}

TEST_F(FscanTest, InstalledProviderBesideTheExecutableIsTheDefault) {
    h.tree().makeDirectory("empty");
    // An empty directory gives 0 files, and still the status tells the two outcomes apart: a
    // provider that could not be loaded would end with 70 and print no count.
    const FscanRun run = h.run({"--count", "empty"}, "", Provider::real);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "0\n");
}

// --- Drives, tracing, help ---------------------------------------------

TEST_F(FscanTest, DrivesListsTheDriveTableWithoutLoadingTheProvider) {
    if (kLinux) {
        // An entry is the letter, '=', the directory, its type and its file system, and a ';'
        // separates entries. R is added after the harness's own T and is expected first, so fscan
        // must sort by letter and not keep the order of the table.
        const std::string table = h.drives() + ";R:=" + native("sub") + ",ramdisk,TMPFS";
        const FscanRun run = h.run({"--drives"}, "", Provider::none, {{"FSCANNER_DRIVES", table}});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto lines = splitRecords(run.out, '\n');
        ASSERT_EQ(lines.size(), 2u) << run.out;  // in letter order
        EXPECT_EQ(lines[0].rfind("R:  ramdisk   TMPFS ", 0), 0u) << lines[0];
        // The directory ends the line, and the subtraction of 1 takes the space before it along.
        // What stands between this and the beginning of the line is not compared.
        EXPECT_EQ(lines[0].substr(lines[0].size() - native("sub").size() - 1), std::string(" ") + native("sub"));
        EXPECT_EQ(lines[1].rfind("T:  fixed ", 0), 0u) << lines[1];
        EXPECT_EQ(lines[1].substr(lines[1].size() - native().size() - 1), std::string(" ") + native());
    } else {
        const FscanRun run = h.run({"--drives"}, "", Provider::none);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("C:  "), std::string::npos) << run.out;
    }
    EXPECT_FALSE(h.recorded());
}

TEST_F(FscanTest, TraceSettingsReachTheProviderAndAreRemoved) {
    h.script({FscanHarness::fileLine(directory("sub"), u"a.txt")});
    const std::string traceFile = native("trace.log");
    const FscanRun run = h.run({"--trace", "trace.log", "sub"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto create = h.recorded("create");
    ASSERT_EQ(create.size(), 1u);
    // The settings travel in a configuration directory made for this run. The first field is that
    // directory and the second the settings as the fake read them when it was created, which is
    // why their text can be checked although the directory is gone by now.
    const std::string configDirectory = create[0].at(0);
    EXPECT_FALSE(configDirectory.empty());
    // --trace alone implies level 4. The name was given relative to the current directory and must
    // be written in full, so that it means the same file wherever the provider resolves it.
    EXPECT_EQ(unescapeUnits(create[0].at(1)), toUtf16("level = 4\noutput = " + traceFile + "\n"));
    EXPECT_FALSE(fs::exists(configDirectory)) << configDirectory;
    std::ifstream trace(h.tree().native("trace.log"));
    const std::string traced((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
    EXPECT_NE(traced.find("FakeProvider::executeQuery - reported 1 files"), std::string::npos) << traced;

    // A harness of its own, with no trace file: a level without --trace sends the trace to
    // standard error.
    FscanHarness toStderr;
    const FscanRun level = toStderr.run({"--trace-level", "4"});
    ASSERT_EQ(level.exitCode, 0) << level.err;
    EXPECT_NE(level.err.find("FakeProvider::executeQuery - reported 0 files"), std::string::npos) << level.err;

    FscanHarness untouched;
    ASSERT_EQ(untouched.run({}).exitCode, 0);
    // Without trace options fscan makes no configuration directory: the first field is empty, and
    // the second is "-" for no settings.
    EXPECT_EQ(untouched.recorded("create"), (std::vector<std::vector<std::string>>{{"", "-"}}));
}

TEST_F(FscanTest, ATraceThatCannotBeWrittenIsSaidLostAndEnds74) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    h.script({FscanHarness::fileLine(directory("sub"), u"a.txt")});
    const FscanRun run = h.run({"--trace", "/dev/full", "sub"});
    // The trace could be opened, and only the writes failed, so the scan ran to its end. The
    // status must still be 74, since the files printed on standard output do not show that the
    // trace is incomplete.
    EXPECT_EQ(run.exitCode, 74);
    EXPECT_EQ(run.out, native("sub") + "/a.txt\n");  // the scan itself is whole
    EXPECT_EQ(run.err,
              "fscan: the trace could not be written to '/dev/full': No space left on device; it is "
              "incomplete\n");
}

// Trace settings that are no small regular file are not read: a FIFO would
// hold fscan, a link to /dev/zero fill its memory.
TEST_F(FscanTest, TraceSettingsThatAreNoSmallFileAreRefusedWithAWarning) {
    if (!kLinux) GTEST_SKIP() << "FIFOs and /dev/zero are Linux ones";
    const fs::path settings = h.tree().native("config/ZelTrace.properties");
    h.tree().makeDirectory("config");
    // The first two are refused for what they are and the third for its size: 70000 bytes are more
    // than the 65536 allowed. Each function returns nothing, which ASSERT_TRUE needs, as it leaves
    // a function by a plain return.
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"a FIFO, not a regular file", [&] { ASSERT_TRUE(platform::testsupport::makeFifo(settings.string())); }},
        {"a device, not a regular file", [&] { fs::create_symlink("/dev/zero", settings); }},
        {"larger than 65536 bytes", [&] { h.tree().makeFile("config/ZelTrace.properties", std::string(70000, '#')); }},
    };
    for (const auto& [reason, make] : cases) {
        // The FIFO or the link of the case before still has the name, and the next one could not
        // be made over it. Removing the link leaves /dev/zero itself alone; in the first round
        // there is nothing to remove, which is no error.
        fs::remove(settings);
        make();
        // The real provider: the fake one reads the settings itself, for its record.
        const FscanRun run = h.run({"--count", "sub"}, "", Provider::real, {{"FSCANNER_CONFIG_DIR", native("config")}});
        // Unusable trace settings cost only the trace: the scan runs and ends with 0, and the
        // warning is all that tells of them.
        EXPECT_EQ(run.exitCode, 0) << reason << ": " << run.err;
        EXPECT_EQ(run.err,
                  "fscan: warning: trace settings '" + settings.string() + "': " + reason + "; tracing stays off\n");
    }
}

TEST_F(FscanTest, UnwritableTraceFileIsAnError) {
    // The directory nowhere does not exist, so the trace file cannot be made. Unlike the full
    // device above, this is known before the scan, and the run ends before a provider is recorded.
    const FscanRun run = h.run({"--trace", native("nowhere/trace.log")});
    EXPECT_EQ(run.exitCode, 74);
    EXPECT_NE(run.err.find("nowhere"), std::string::npos) << run.err;
    EXPECT_FALSE(h.recorded());
}

TEST_F(FscanTest, HelpCoversEveryOptionAndTheEscapes) {
    const FscanRun run = h.run({"--help"}, "", Provider::none);
    ASSERT_EQ(run.exitCode, 0);
    // Plain pieces of text that the help must contain. Short options are searched for with the
    // comma after them, as the help lists them, so that "-d," is not found inside a longer option.
    // Besides options there are the escapes of the json and csv formats, exit statuses and phrases
    // about limits.
    for (const char* option : {"--top",
                               "--exclude",
                               "-x,",
                               "--exclude-top",
                               "--keep-fs",
                               "--drop-fs",
                               "--filter",
                               "-f,",
                               "--case-sensitive",
                               "-s,",
                               "--cpu",
                               "--budget",
                               "--checksums",
                               "--match-crc32",
                               "--match-q32",
                               "--match-md5",
                               "--format",
                               "--print0",
                               "-0,",
                               "--count",
                               "--drives",
                               "--trace",
                               "--trace-level",
                               "--progress",
                               "--help",
                               "-h,",
                               "--version",
                               "\\udcXX",
                               "%XX",
                               "%25",
                               "64",
                               "65",
                               "70",
                               "incomplete",
                               "257 characters",
                               "--hash",
                               "--match-sha256",
                               "--min-size",
                               "--max-size",
                               "--changed-within",
                               "--changed-before",
                               "--type",
                               "-t,",
                               "--max-depth",
                               "-d,",
                               "--min-depth",
                               "--one-file-system",
                               "md5sum -c",
                               "sha256sum",
                               "hashdeep -a",
                               "From find and fd",
                               "never followed"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}

TEST_F(FscanTest, VersionSaysWhatTheProviderDoesNotTellAndNamesOneThatCannotBeLoaded) {
    // The fake provider predates the version functions.
    const FscanRun older = h.run({"--version"});
    ASSERT_EQ(older.exitCode, 0) << older.err;
    const std::string library = std::filesystem::path(FSCAN_FAKE_PROVIDER).filename().string();
    const std::vector<std::string> lines = splitRecords(older.out, '\n');
    // fscan's own version, the provider with its library, and the digest kernels. For a provider
    // without the version functions the last two say "unknown", and the status is still 0.
    ASSERT_EQ(lines.size(), 3u) << older.out;
    EXPECT_EQ(lines[0], "fscan " FSCAN_PROJECT_VERSION);
    EXPECT_EQ(lines[1].rfind("provider (version unknown), ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].substr(lines[1].size() - library.size()), library) << lines[1];
    EXPECT_EQ(lines[2], "digest kernels on this processor: unknown");
    EXPECT_FALSE(h.recorded());  // the library is asked, no provider made

    // Now no library can be loaded. The first line is printed before fscan tries, so the user
    // still gets fscan's own version along with status 70.
    const FscanRun none = h.run({"--version"}, "", Provider::none);
    EXPECT_EQ(none.exitCode, 70);
    EXPECT_EQ(none.out, "fscan " FSCAN_PROJECT_VERSION "\n");
    EXPECT_NE(none.err.find("cannot load the provider library"), std::string::npos) << none.err;
    EXPECT_NE(none.err.find("none.so"), std::string::npos) << none.err;
}

TEST_F(FscanTest, FilterThatDoesNotParseExits65) {
    // Column names are in capitals, so [size] is an unknown one. The error has the status of bad
    // input data, 65, and not the 64 of a wrong command line.
    const FscanRun run = h.run({"-f", "[size] > 1"});
    EXPECT_EQ(run.exitCode, 65);
    EXPECT_NE(run.err.find("variable specified not found"), std::string::npos) << run.err;
    EXPECT_FALSE(h.recorded());
}

// --- Filters that do not parse, or read oddly ------------------------------

// The columns a line of UTF-8 takes on a terminal, for the few characters
// these tests use: "…" and the Latin letters one each, CJK two.
std::size_t columnsOf(const std::string& line) {
    const std::u16string units = toUtf16(line);
    std::size_t columns = 0;
    // "é日" takes 1 + 2 = 3 columns, though it has five bytes. A character outside the basic plane
    // would count as its two surrogate units.
    for (char16_t unit : units) columns += unit >= 0x4E00 && unit <= 0x9FFF ? 2 : 1;
    return columns;
}

TEST_F(FscanTest, FilterThatDoesNotParseIsNamedInWordsWithACaretUnderWhereItStopped) {
    // The caret marks where reading stopped, counted in displayed columns. In the first case
    // "[SIZE] > 10 " is 12 characters long, so 12 spaces stand before it. In the case with
    // Japanese letters the string takes 1 + 1 + 2 + 2 + 1 = 7 columns, and 15 more follow up to
    // the last é, which makes 22, while a count of bytes would give 25.
    const struct {
        std::string filter;
        std::string words;  // the first line begins "fscan: --filter: " and these
        std::string caret;  // the third line, after its two spaces
    } cases[] = {
        {"[SIZE] > 10 and [ATTR] & 1", "'and' is no operator: write '&&'", "            ^"},
        {"[SIZE] = 1", "'=' is no operator: '==' compares", "       ^"},
        {"1 +", "the filter ends where a value is due", "   ^"},
        {"[SIZE] > 1 ", "a filter may not end in spaces", "          ^"},
        {"([SIZE] > 1", "the filter ends before the ')' that closes a '('", "           ^"},
        {"1 )", "this ')' closes no '('", "  ^"},
        {"[FILENAME] == \"abc", "the string that starts here has no closing '\"'", "              ^"},
        {"[FILENAME] - 1", "'-' needs a number on each side", "           ^"},
        {"[FILENAME] > 1", "a comparison needs two numbers or two strings", "           ^"},
        {"[SIZE] > * 2", "a value is due here, not '*'", "         ^"},
        {"SIZE > 1", "'SIZE' is not understood: a column is named in brackets, as [SIZE]", "^"},
        {"[Size] > 1",
         "no column is named [Size] (variable specified not found): column names are in capitals, as "
         "[SIZE]",
         "^"},
        {"[NAME] > 1",
         "no column is named [NAME] (variable specified not found): the columns are [FILENAME], "
         "[SHORTFILENAME], [SIZE], [ATTR], [PATHID], [MD5], [CRC32] and [Q32]",
         "^"},
        {"[SIZE] > 99999999999999999999", "the number is too large", "         ^"},
        // Lined up by displayed character: a wide character takes two columns.
        {"\"\xC3\xA9\xE6\x97\xA5\xE6\x9C\xAC\" == [FILENAME] \xC3\xA9", "'\xC3\xA9' is not part of the filter language",
         std::string(22, ' ') + "^"},
        // A tab is copied, so that it spans the same columns; a tab itself is no separator.
        {"[FILENAME] == \"a\tb\" 1", "an operator (such as &&, ||, ==, <, +) or the end of the filter is due here",
         std::string(16, ' ') + "\t   ^"},
        {"1\t== 1", "a tab: only spaces may stand between the parts of a filter", " ^"},
    };
    for (const auto& c : cases) {
        const FscanRun run = h.run({"-f", c.filter});
        EXPECT_EQ(run.exitCode, 65) << c.filter;
        const auto lines = splitRecords(run.err, '\n');
        ASSERT_EQ(lines.size(), 3u) << run.err;
        // 17 is the length of "fscan: --filter: ". Only the start of the line is compared, because
        // a longer explanation may follow these words.
        EXPECT_EQ(lines[0].substr(0, 17 + c.words.size()), "fscan: --filter: " + c.words) << c.filter;
        EXPECT_EQ(lines[1], "  " + c.filter);
        // The two spaces are the indent that the filter's own line has as well; without them the
        // caret would point two columns too far left.
        EXPECT_EQ(lines[2], "  " + c.caret) << c.filter;
        EXPECT_FALSE(h.recorded()) << c.filter;
    }
}

TEST_F(FscanTest, LongFilterIsShownAroundTheCaretWithTheCutEndsMarked) {
    // Over 200 characters, with the unknown column in the middle, so that the text has to be cut
    // on both sides.
    const std::string filter = "[FILENAME] == \"" + std::string(100, 'x') + "\" && [NAME] > 1 && [FILENAME] == \"" +
                               std::string(100, 'y') + "\"";
    const FscanRun run = h.run({"-f", filter});
    EXPECT_EQ(run.exitCode, 65);
    const auto lines = splitRecords(run.err, '\n');
    ASSERT_EQ(lines.size(), 3u) << run.err;
    const std::string ellipsis = "\xE2\x80\xA6";
    ASSERT_EQ(lines[1].rfind("  " + ellipsis, 0), 0u) << lines[1];
    ASSERT_EQ(lines[1].substr(lines[1].size() - ellipsis.size()), ellipsis) << lines[1];
    // Two columns of indent and a window of at most 76, the marks at both ends included. Counted
    // in columns, since each mark is one column wide but three bytes long.
    EXPECT_LE(columnsOf(lines[1]), 2u + 76u) << lines[1];
    // The caret stands under the unknown column, whose text is shown.
    const std::size_t at = lines[1].find("[NAME]");
    ASSERT_NE(at, std::string::npos) << lines[1];
    // The part before the column includes the indent and the first mark, so its width is exactly
    // the number of spaces due before the caret.
    EXPECT_EQ(lines[2], std::string(columnsOf(lines[1].substr(0, at)), ' ') + "^");
    // Takes off the indent and a mark at each end. What remains must stand in the filter as one
    // unbroken piece.
    EXPECT_NE(filter.find(lines[1].substr(2 + ellipsis.size(), lines[1].size() - 2 - 2 * ellipsis.size())),
              std::string::npos)
        << "the window is a piece of the filter";
}

// The library that will run the query decides whether its filter parses, and
// where and why not: fscan asks its fsCheckFilter before making a provider.
TEST_F(FscanTest, TheProviderLibrarysFilterCheckDecidesAndPlacesTheCaret) {
    h.script({"filtercheck\t1\t16\t7"});  // does not parse: unexpected sequence at 7
    const FscanRun refused = h.run({"-f", "[SIZE] > 1"});
    EXPECT_EQ(refused.exitCode, 65);
    // The filter is a good one by fscan's own rules, so only the scripted answer can have refused
    // it. Position 7 is the '>', and with the indent of two the caret stands after 9 spaces.
    EXPECT_EQ(splitRecords(refused.err, '\n'),
              (std::vector<std::string>{"fscan: --filter: a value is due here, not '>' (a number, a \"string\", a "
                                        "{\"pattern\"} list, a [COLUMN] or '(')",
                                        "  [SIZE] > 1", "         ^"}));
    EXPECT_EQ(h.recorded("filtercheck"), (std::vector<std::vector<std::string>>{{"[SIZE] > 1"}}));
    // The check is a function of the library itself, and a refusal ends the run before
    // createProvider is called.
    EXPECT_TRUE(h.recorded("create").empty());

    h.script({"filtercheck\t1\t99\t2"});  // a message this fscan does not know: the library's words
    const FscanRun unknown = h.run({"-f", "[SIZE] > 1"});
    EXPECT_EQ(unknown.exitCode, 65);
    // fscan has no words of its own for number 99, so it passes on the text that the library
    // supplies.
    EXPECT_EQ(splitRecords(unknown.err, '\n').at(0), "fscan: --filter: the filter cannot be read: scripted message 99");

    h.script({"filtercheck\t0\t0\t8"});  // parses, says the library, though fscan's own parser refuses it
    const FscanRun taken = h.run({"-f", "[SIZE] >"});
    EXPECT_EQ(taken.exitCode, 0) << taken.err;
    // There is one "filter" record although three runs have been made without clearing: the two
    // refused ones did not reach the query.
    EXPECT_EQ(h.recorded("filter"), (std::vector<std::vector<std::string>>{{"[SIZE] >"}}));
}

TEST_F(FscanTest, FilterThatReadsOddlyIsWarnedOfWithACaretAndTheScanRuns) {
    const std::string filter = "[SIZE] > 1.5 || [SIZE] == )";
    const FscanRun run = h.run({"-f", filter});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Each warning has three lines like an error, with its own caret: 1.5 starts at position 9 and
    // the ')' stands at 26, which gives 11 and 28 spaces with the indent. Both warnings come from
    // one run, so the first does not end the check.
    EXPECT_EQ(splitRecords(run.err, '\n'),
              (std::vector<std::string>{
                  "fscan: warning: --filter: 1.5 is read as 0: the numbers of a filter are whole, and one with a "
                  "fraction is 0",
                  "  " + filter, "           ^",
                  "fscan: warning: --filter: a value is missing before this ')': it reads as 0", "  " + filter,
                  "                            ^"}));
    EXPECT_EQ(h.recorded("filter").size(), 1u);  // the query ran with the filter as written

    const FscanRun cut = h.run({"-f", "[SIZE] == 00000000000000000000012.5"});
    EXPECT_EQ(cut.exitCode, 0) << cut.err;
    // The point falls behind the 23 characters that count, so no fraction is seen and the value is
    // 12. It is not 0, as 1.5 is in the filter above, and the user has to be told of a different
    // reason.
    EXPECT_EQ(splitRecords(cut.err, '\n').at(0),
              "fscan: warning: --filter: 00000000000000000000012.5 is read as 12: only its first 23 characters count");
}

}  // namespace
