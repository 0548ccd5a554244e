// fscan with the real provider where a walk meets what it must survive: a
// FIFO whose writer waits for a reader, a stack of 128 KiB, too few
// descriptors for the tree's depth, entries whose status cannot be read, a
// system that refuses threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fscanrun.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testsupport.h"

namespace fs = std::filesystem;
using namespace fscantest;

namespace {

const bool kLinux = platform::testsupport::usesDriveTable();

// fscan with the real provider on the harness's tree as drive T:, in the
// tree's root, with the child's limits and the variables of its environment.
FscanRun runWith(const FscanHarness& h, const std::vector<std::string>& arguments,
                 platform::testsupport::ProcessOptions options) {
    options.workingDirectory = h.tree().root().string();
    std::vector<std::pair<std::string, std::optional<std::string>>> own = std::move(options.environment);
    options.environment = {
        {"FSCANNER_DRIVES", h.drives()}, {"FSCANNER_CONFIG_DIR", std::nullopt}, {"FSCANNER_PROVIDER", std::nullopt}};
    options.environment.insert(options.environment.end(), own.begin(), own.end());
    platform::testsupport::ProcessResult result;
    EXPECT_TRUE(platform::testsupport::runProcess(fs::absolute(FSCAN_EXECUTABLE).string(), arguments, options, result));
    return {result.exitCode, result.output, result.errorOutput};
}

std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines = splitRecords(text, '\n');
    std::sort(lines.begin(), lines.end());
    return lines;
}

// "d/d/.../d" of `levels` directories, each holding a file "f".
void makeChain(const TempTree& tree, const std::string& name, int levels) {
    std::string path;
    for (int i = 0; i < levels; ++i) {
        path += (path.empty() ? "" : "/") + name;
        tree.makeFile(path + "/f", "f");
    }
}

TEST(FscanWalkLimitsTest, ChecksumsAndSignaturesNeverOpenAFifo) {
    if (!kLinux) GTEST_SKIP() << "no FIFOs in a Windows directory";
    FscanHarness h;
    h.tree().makeFile("a.txt", "hello");
    platform::testsupport::WaitingFifoWriter writer(h.tree().native("fifo").string());
    ASSERT_TRUE(writer.waiting());
    fs::create_symlink("fifo", h.tree().native("tofifo"));
    TempTree lists;
    lists.makeFile("hello.md5", "5d41402abc4b2a76b9719d911017c592  a.txt\n");

    const FscanRun all = h.run({"--checksums", "md5", "."}, "", Provider::real);
    EXPECT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(sortedLines(all.out),
              (std::vector<std::string>{nativeText(h.tree().native("a.txt")), nativeText(h.tree().native("fifo")),
                                        nativeText(h.tree().native("tofifo"))}));
    EXPECT_TRUE(writer.waiting()) << "--checksums md5 opened the FIFO";

    const FscanRun matched = h.run({"--match-md5", lists.native("hello.md5").string(), "."}, "", Provider::real);
    EXPECT_EQ(matched.exitCode, 0) << matched.err;
    EXPECT_EQ(matched.out, nativeText(h.tree().native("a.txt")) + "\n");
    EXPECT_TRUE(writer.waiting()) << "--match-md5 opened the FIFO";
}

// The deepest walk the path limit allows: "T:\c" and each further "\c" up
// to 257 characters is 127 levels, a file in each; the levels below are left
// out for their length, which fscan says (1).
TEST(FscanWalkLimitsTest, TheDeepestWalkRunsUnderAStackLimitOf128KiB) {
    if (!kLinux) GTEST_SKIP() << "stack limits are set per process on Linux";
    FscanHarness h;
    makeChain(h.tree(), "c", 130);
    platform::testsupport::ProcessOptions options;
    options.stackLimitBytes = 128 << 10;
    // The threads fscan lends get stacks of that limit too; the thread
    // sanitizer's own needs exceed it there.
    std::vector<std::string> threads = {"1"};
#ifndef __SANITIZE_THREAD__
    threads.push_back("4");
#endif
    for (const std::string& count : threads) {
        SCOPED_TRACE(count + " threads");
        const FscanRun run =
            runWith(h, {"-j", count, "--checksums", "crc32,q32,md5", "-f", "[SIZE] >= 0", "."}, options);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("1 directory left out: its path is longer than 257 characters"), std::string::npos)
            << run.err;
        EXPECT_EQ(splitRecords(run.out, '\n').size(), 127u);
    }
}

// Too few descriptors for the depth of the tree: listings that were read to
// their end give theirs back and take one again when the walk comes back up,
// so the whole chain is walked, on one thread and on several, and every file
// is read.
TEST(FscanWalkLimitsTest, TooFewDescriptorsForTheDepthLoseNoDirectory) {
    if (!kLinux) GTEST_SKIP() << "descriptor limits are set per process on Linux";
    FscanHarness h;
    makeChain(h.tree(), "d", 40);
    h.tree().makeFile("zz/after.txt", "z");
    // fscan inherits this process's descriptors and two for its output:
    // some ten more are left for the walk, far fewer than its 40 levels.
    std::size_t open = 2;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++open;
    platform::testsupport::ProcessOptions options;
    options.descriptorLimit = open + 10;
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string(threads) + " threads");
        const FscanRun run = runWith(h, {"-j", threads, "--trace-level", "4", "--checksums", "md5", "."}, options);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("out of resources"), std::string::npos) << run.err;
        const std::vector<std::string> lines = sortedLines(run.out);
        EXPECT_EQ(lines.size(), 41u);
        EXPECT_TRUE(std::binary_search(lines.begin(), lines.end(), nativeText(h.tree().native("zz/after.txt"))));
    }
}

// Digests of many small files and a few big ones, at the descriptors
// "ulimit -n 16" and "-n 64" leave: every thread count gives every record,
// each right, as one thread gives them with descriptors to spare.
TEST(FscanWalkLimitsTest, FewDescriptorsGiveEveryThreadCountTheRecordsOfOne) {
    if (!kLinux) GTEST_SKIP() << "descriptor limits are set per process on Linux";
    FscanHarness h;
    for (int f = 0; f < 1700; ++f) {
        h.tree().makeFile("d" + std::to_string(f % 17) + "/e" + std::to_string(f % 5) + "/f" + std::to_string(f),
                          std::string(static_cast<std::size_t>(f % 300), static_cast<char>('a' + f % 26)));
    }
    for (int f = 0; f < 12; ++f) {
        h.tree().makeFile("big/b" + std::to_string(f), std::string((1u << 20) + 4096u * f, static_cast<char>('A' + f)));
    }
    const std::vector<std::string> arguments = {"--format", "md5sum", "."};
    std::vector<std::string> reference = {"-j", "1"};
    reference.insert(reference.end(), arguments.begin(), arguments.end());
    const FscanRun plenty = runWith(h, reference, {});
    ASSERT_EQ(plenty.exitCode, 0) << plenty.err;
    const std::vector<std::string> expected = sortedLines(plenty.out);
    ASSERT_EQ(expected.size(), 1712u);
    std::size_t open = 2;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++open;
    for (const std::size_t free : {13u, 61u}) {
        for (const char* threads : {"1", "15"}) {
            SCOPED_TRACE(std::to_string(free) + " descriptors free, " + threads + " threads");
            platform::testsupport::ProcessOptions options;
            options.descriptorLimit = open + free;
            std::vector<std::string> run = {"-j", threads};
            run.insert(run.end(), arguments.begin(), arguments.end());
            const FscanRun limited = runWith(h, run, options);
            EXPECT_EQ(limited.exitCode, 0) << limited.err;
            EXPECT_EQ(sortedLines(limited.out), expected);
        }
    }
}

// Names in a directory that may be read but not searched: their status
// cannot be read, so size and times are unknown, and json says null.
TEST(FscanWalkLimitsTest, EntriesWhoseStatusCannotBeReadHaveNullSizeAndTimes) {
    if (!kLinux) GTEST_SKIP() << "permissions are Linux ones here";
    FscanHarness h;
    h.tree().makeFile("open/seen.txt", "seen");
    h.tree().makeFile("noexec/unseen.txt", "unseen");
    const auto searchable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;
    for (const char* directory : {"", "open"}) fs::permissions(h.tree().native(directory), searchable);
    fs::permissions(h.tree().native("noexec"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    platform::testsupport::ProcessOptions options;
    options.unprivileged = true;  // root reads every status
    // The default filter reads no column; one on SIZE makes the provider try
    // to fetch the size again, in vain.
    for (const char* filter : {"1", "[SIZE] >= 0"}) {
        SCOPED_TRACE(filter);
        const FscanRun run = runWith(h, {"--format", "json", "-f", filter, "."}, options);
        if (run.exitCode == 127 && run.out.empty()) GTEST_SKIP() << "cannot run as an unprivileged user here";
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::string error;
        const std::vector<JsonObject> objects = parseJsonLines(run.out, error);
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_EQ(objects.size(), 2u) << run.out;
        for (const JsonObject& object : objects) {
            const bool unknown = object.at("name") == std::optional<std::u16string>(u"unseen.txt");
            for (const char* field : {"size", "accessTime", "creationTime", "modifyTime"}) {
                EXPECT_EQ(object.at(field).has_value(), !unknown) << field << " of " << (unknown ? "unseen" : "seen");
            }
            EXPECT_TRUE(object.at("attributes").has_value());  // the listing gave the kind
        }
    }
}

// ... and with a bound on sizes such a file is left out and said, never
// taken for 0 bytes, as one whose time is unknown.
TEST(FscanWalkLimitsTest, AFileWhoseStatusCannotBeReadFailsNoSizeBoundInSilence) {
    if (!kLinux) GTEST_SKIP() << "permissions are Linux ones here";
    FscanHarness h;
    h.tree().makeFile("open/seen.txt", "seen");
    h.tree().makeFile("noexec/unseen.txt", "unseen");
    const auto searchable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;
    for (const char* directory : {"", "open"}) fs::permissions(h.tree().native(directory), searchable);
    fs::permissions(h.tree().native("noexec"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    platform::testsupport::ProcessOptions options;
    options.unprivileged = true;
    const std::string said =
        "fscan: '" + nativeText(h.tree().native("noexec/unseen.txt")) + "': its size cannot be read; left out\n";
    for (const std::vector<std::string>& bound :
         {std::vector<std::string>{"--max-size", "10"}, std::vector<std::string>{"--min-size", "1"}}) {
        std::vector<std::string> arguments = bound;
        arguments.push_back(".");
        const FscanRun run = runWith(h, arguments, options);
        if (run.exitCode == 127 && run.out.empty()) GTEST_SKIP() << "cannot run as an unprivileged user here";
        EXPECT_EQ(run.exitCode, 1) << bound[0] << ": " << run.err;
        EXPECT_EQ(run.out, nativeText(h.tree().native("open/seen.txt")) + "\n") << bound[0];
        EXPECT_EQ(run.err, said) << bound[0];
    }
}

// A directory that cannot be opened, met by one of eight threads: named, the
// rest listed, exit status 1 for the whole run.
TEST(FscanWalkLimitsTest, ADirectoryNoThreadCanOpenMakesTheWholeRunIncomplete) {
    if (!kLinux) GTEST_SKIP() << "permissions are Linux ones here";
    FscanHarness h;
    for (int d = 0; d < 40; ++d)
        h.tree().makeFile("d" + std::to_string(d % 5) + "/e" + std::to_string(d) + "/f.txt", "x");
    h.tree().makeFile("d3/locked/in.txt", "x");
    const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec;
    for (const std::string& directory : {std::string(), std::string("d3")})
        fs::permissions(h.tree().native(directory), open);
    for (int d = 0; d < 40; ++d) {
        for (const std::string& directory :
             {"d" + std::to_string(d % 5), "d" + std::to_string(d % 5) + "/e" + std::to_string(d)}) {
            fs::permissions(h.tree().native(directory), open);
        }
    }
    fs::permissions(h.tree().native("d3/locked"), fs::perms::none);
    platform::testsupport::ProcessOptions options;
    options.unprivileged = true;  // root opens every directory
    const FscanRun run = runWith(h, {"-j", "8", "."}, options);
    fs::permissions(h.tree().native("d3/locked"), fs::perms::owner_all);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(nativeText(h.tree().native("d3/locked"))), std::string::npos) << run.err;
    EXPECT_EQ(sortedLines(run.out).size(), 40u);
}

// Two nested PATHs on eight threads, a directory no thread can open and one
// query path below it, a query path the walk of the root covers but does not
// find, and directories too long in both: the same lines, word for word,
// every run.
TEST(FscanWalkLimitsTest, NestedPathsOnEightThreadsAreSaidTheSameEveryRun) {
    if (!kLinux) GTEST_SKIP() << "permissions are Linux ones here";
    FscanHarness h;
    for (int d = 0; d < 40; ++d) h.tree().makeFile("d/e" + std::to_string(d) + "/f.txt", "x");
    h.tree().makeFile("d/locked/in/f.txt", "x");
    // "T:\sub\" and "T:\x\" and the names: one over the 257 characters a directory may have.
    const std::string subLong = "sub/" + std::string(251, 'b');
    h.tree().makeFile(subLong + "/lost.txt", "x");
    h.tree().makeFile("x/" + std::string(253, 'a') + "/lost.txt", "x");
    h.tree().makeFile("sub/found.txt", "x");
    const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec;
    fs::permissions(h.tree().root(), open);
    for (const auto& entry : fs::recursive_directory_iterator(h.tree().root())) {
        if (entry.is_directory()) fs::permissions(entry.path(), open);
    }
    fs::permissions(h.tree().native("d/locked"), fs::perms::none);
    const std::string missing = lenientUtf8(h.tree().drivePath("sub/missing"));
    const std::string expected =
        "fscan: '" + missing + "': no such directory ('" + nativeText(h.tree().native("sub/missing")) + "')\n" +
        "fscan: '" + nativeText(h.tree().native("d/locked")) + "': cannot open the directory: permission denied\n" +
        "fscan: 2 directories left out: their paths are longer than 257 characters in drive form; the first: '" +
        nativeText(h.tree().native(subLong)) + "'\n";
    platform::testsupport::ProcessOptions options;
    options.unprivileged = true;  // root opens every directory
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("run " + std::to_string(round));
        const FscanRun run =
            runWith(h, {"-j", "8", ".", "sub", missing, lenientUtf8(h.tree().drivePath("d/locked/in"))}, options);
        if (run.exitCode == 127 && run.out.empty()) GTEST_SKIP() << "cannot run as an unprivileged user here";
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, expected);
        EXPECT_EQ(sortedLines(run.out).size(), 41u);
    }
    fs::permissions(h.tree().native("d/locked"), fs::perms::owner_all);
}

// A system that refuses threads (ulimit -u for fscan's user: 1 leaves it no
// thread beside its own, 3 two more): fscan scans on those it could start,
// says how many, lists every file and ends with 0; the progress line's
// thread, refused too, leaves the summary.
TEST(FscanWalkLimitsTest, ARefusedThreadLeavesTheScanToTheThreadsStarted) {
    if (!kLinux) GTEST_SKIP() << "process limits are set per user on Linux";
    if (!platform::testsupport::ignoresPermissions()) GTEST_SKIP() << "a user of its own for the limit needs root";
    FscanHarness h;
    std::vector<std::string> expected;
    for (int f = 0; f < 60; ++f) {
        const std::string relative =
            "d" + std::to_string(f % 6) + "/e" + std::to_string(f % 12) + "/f" + std::to_string(f);
        h.tree().makeFile(relative, "x");
        expected.push_back(nativeText(h.tree().native(relative)));
    }
    std::sort(expected.begin(), expected.end());
    fs::permissions(h.tree().root(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    struct Case {
        std::size_t processLimit;
        std::vector<std::string> options;
        int mostStarted;
    };
    const Case cases[] = {{1, {}, 1}, {3, {}, 15}, {1, {"--progress"}, 1}};
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"-j", "15"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(".");
        SCOPED_TRACE("ulimit -u " + std::to_string(c.processLimit) + (c.options.empty() ? "" : " --progress"));
        platform::testsupport::ProcessOptions options;
        options.processLimit = c.processLimit;
        // The address sanitizer's leak check at the end needs a thread of
        // its own, which the limit refuses (other builds ignore the variable).
        const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
        options.environment = {
            {"ASAN_OPTIONS", std::string(sanitizerOptions != nullptr ? sanitizerOptions : "") + ":detect_leaks=0"}};
        const FscanRun run = runWith(h, arguments, options);
        if (run.exitCode == 127 && run.out.empty()) GTEST_SKIP() << "cannot run with a process limit here";
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(sortedLines(run.out), expected);
        const std::string said = "fscan: the system refused threads: scanning on ";
        const std::size_t at = run.err.find(said);
        // With room for two more, a thread that ends makes room for the next
        // one: the refusal is likely, not certain, and the started ones may be
        // more than the limit at once.
        if (c.processLimit > 1 && at == std::string::npos) continue;
        ASSERT_NE(at, std::string::npos) << run.err;
        std::size_t digits = 0;
        const int started = std::stoi(run.err.substr(at + said.size()), &digits);
        EXPECT_EQ(run.err.compare(at + said.size() + digits, 21, " of the 15 asked for\n"), 0) << run.err;
        EXPECT_GE(started, 1);
        EXPECT_LE(started, c.mostStarted);
        if (!c.options.empty()) {
            EXPECT_NE(run.err.find("fscan: the system refused the progress line a thread"), std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find("fscan: 60 of 60 files reported, done in "), std::string::npos) << run.err;
        }
    }
}

}  // namespace
