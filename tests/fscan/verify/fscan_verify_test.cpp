// --check and --audit with the real provider, on Linux and under Wine: the
// lines, warnings and status they give for files that match, differ, are
// gone or were moved, and names in another case, which name the same file
// on Windows only.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "fscanrun.h"
#include "platform/testsupport/testsupport.h"

namespace fs = std::filesystem;
using namespace fscantest;

namespace {

// Picks the form of file names and the outcome of a lookup in another case: with a drive table the
// tests expect native paths and case-sensitive names, without one drive paths and names that
// ignore case.
const bool kLinux = platform::testsupport::usesDriveTable();

// Digests of the tree's files.
const std::string kHelloMd5 = "5d41402abc4b2a76b9719d911017c592";
// Digest of "hello", the content SetUp gives a.txt; changing that text means changing this
// constant and the MD5 too.
const std::string kHelloSha1 = "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d";
// This and the CRC-32 belong to "log", the content of sub/b.log.
const std::string kLogSha256 = "836ff184e7b41b1e13cb5fd89fa1de98dbbab99e9d2918913ff43b86a5c7c213";
const std::string kLogCrc32 = "8F3F68C5";

// Each test starts from a fresh tree of two files with known digests, writes its manifests into a
// second tree and runs fscan with the real provider. name() spells a path as a manifest gives it,
// shown() as fscan prints a file it found by walking.
class FscanVerifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.tree().makeFile("a.txt", "hello");
        h.tree().makeFile("sub/b.log", "log");
    }

    // A manifest outside the scanned tree.
    std::string manifest(const std::string& content) {
        // The counter gives each manifest a file of its own, so a path returned earlier keeps its
        // content when another manifest is written.
        const fs::path path = lists_.native("m" + std::to_string(++count_));
        // Binary mode keeps "\n" from becoming "\r\n" on Windows. The temporary stream closes at
        // the end of this statement, so the content is written before fscan reads it.
        std::ofstream(path, std::ios::binary) << content;
        return nativeText(path);
    }
    FscanRun run(const std::vector<std::string>& arguments) const { return h.run(arguments, "", Provider::real); }
    // A relative name as the user types it here.
    static std::string name(const std::string& relative) {
        std::string text = relative;
        if (!kLinux) std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    }
    // The path fscan shows for a file of the tree.
    std::string shown(const std::string& relative) const {
        return kLinux ? nativeText(h.tree().native(relative)) : lenientUtf8(h.tree().drivePath(relative));
    }

    FscanHarness h;
    // Kept apart from h's tree because --audit on "." would otherwise report the manifest itself
    // as new.
    TempTree lists_{'L'};
    int count_ = 0;
};

TEST_F(FscanVerifyTest, CheckSaysEachLineAsMd5sumDoesWithEveryDigestOfTheProvider) {
    // Seven lines: three match, one has a well-formed but wrong digest, two name something that
    // cannot be read as a file, and one has no known form. That gives six lines of output and the
    // counts 1, 2 and 1 in the warnings.
    const std::string sums = kHelloMd5 + "  " + name("a.txt") + "\n" +                 // MD5: OK
                             "SHA1 (" + name("a.txt") + ") = " + kHelloSha1 + "\n" +   // SHA-1: OK
                             kLogSha256 + "  " + name("sub/b.log") + "\n" +            // SHA-256: OK
                             std::string(64, '0') + "  " + name("sub/b.log") + "\n" +  // FAILED
                             kHelloMd5 + "  " + name("gone.txt") + "\n" +              // not there
                             kHelloMd5 + "  " + name("sub") + "\n" +                   // a directory
                             "no form at all\n";
    const FscanRun result = run({"--check", manifest(sums)});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    // Compared whole and unsorted: results must come in the manifest's order. The malformed line
    // appears only in the warnings.
    EXPECT_EQ(result.out, name("a.txt") + ": OK\n" + name("a.txt") + ": OK\n" + name("sub/b.log") + ": OK\n" +
                              name("sub/b.log") + ": FAILED\n" + name("gone.txt") + ": FAILED open or read\n" +
                              name("sub") + ": FAILED open or read\n");
    EXPECT_EQ(result.err, "fscan: '" + name("gone.txt") + "': no such file or directory\nfscan: '" + name("sub") +
                              "': it is a directory\n"
                              "fscan: WARNING: 1 line is improperly formatted\n"
                              "fscan: WARNING: 2 listed files could not be read\n"
                              "fscan: WARNING: 1 computed checksum did NOT match\n");

    // An SFV list, by absolute names: all OK, status 0, nothing on stderr; --quiet prints nothing.
    const std::string sfv = manifest("; by hand\n" + shown("sub/b.log") + " " + kLogCrc32 + "\n");
    const FscanRun good = run({"-c", sfv});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(good.out, shown("sub/b.log") + ": OK\n");
    EXPECT_EQ(good.err, "");
    const FscanRun quiet = run({"-c", sfv, "--quiet", "-j", "1"});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
}

TEST_F(FscanVerifyTest, NamesInAnotherCaseNameTheFileOnWindowsOnly) {
    // On Linux neither SUB nor A.TXT exists; on Windows the path resolves to a.txt. Either way the
    // output repeats the manifest's spelling.
    const FscanRun result = run({"--check", manifest(kHelloMd5 + "  " + name("SUB/../A.TXT") + "\n")});
    if (kLinux) {
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, name("SUB/../A.TXT") + ": FAILED open or read\n");
    } else {
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, name("SUB/../A.TXT") + ": OK\n");
    }
}

TEST_F(FscanVerifyTest, AuditSaysWhatChangedMovedCameAndWentAndPassesOnlyOnAWholeMatch) {
    h.tree().makeFile("sub/c.bin", "ccc");
    const FscanRun known = run({"--format", "hashdeep", "."});
    ASSERT_EQ(known.exitCode, 0) << known.err;
    // Records the three files before anything changes; both audits below use this manifest.
    const std::string path = manifest(known.out);
    const FscanRun same = run({"--audit", path, "."});
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(same.out, "");
    EXPECT_EQ(same.err, "fscan: audit passed: 3 files matched\n");

    // One change for each kind of report. The renamed file keeps its content, which lets its
    // digest pair the new name with the old one, so it counts as moved, not as one new and one
    // missing. No file is left untouched, hence 0 matched.
    h.tree().makeFile("a.txt", "changed");
    fs::rename(h.tree().native("sub/b.log"), h.tree().native("moved.log"));
    fs::remove(h.tree().native("sub/c.bin"));
    h.tree().makeFile("new.txt", "new");
    const FscanRun audit = run({"--audit", path, "-j", "1", "."});
    EXPECT_EQ(audit.exitCode, 1);
    std::vector<std::string> lines = splitRecords(audit.out, '\n');
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected = {shown("a.txt") + ": changed",
                                         shown("moved.log") + ": moved from " + shown("sub/b.log"),
                                         shown("new.txt") + ": new", shown("sub/c.bin") + ": missing"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(audit.err, "fscan: audit failed: 0 matched, 1 changed, 1 moved, 1 new, 1 missing\n");

    // A manifest relative to the PATH serves a copy of the tree elsewhere.
    const FscanRun relative = run({"--relative", "--format", "sha1sum", "."});
    ASSERT_EQ(relative.exitCode, 0) << relative.err;
    const std::string sums = manifest(relative.out);
    h.tree().makeFile("copy/a.txt", "changed");
    h.tree().makeFile("copy/moved.log", "log");
    h.tree().makeFile("copy/new.txt", "new");
    // With --relative the names are taken from copy/ and so agree with the manifest's. -v brings
    // out the matched lines, which the passing audit above did not print.
    const FscanRun copy = run({"--audit", sums, "--relative", "-v",
                               kLinux ? nativeText(h.tree().native("copy")) : lenientUtf8(h.tree().drivePath("copy"))});
    EXPECT_EQ(copy.exitCode, 0) << copy.err;
    lines = splitRecords(copy.out, '\n');
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"a.txt: matched", "moved.log: matched", "new.txt: matched"}));
}

}  // namespace
