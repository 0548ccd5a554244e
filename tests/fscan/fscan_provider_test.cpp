// fscan with the real provider on temporary trees, end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fscanrun.h"
#include "platform/testsupport/testsupport.h"
#include "textconv.h"

namespace fs = std::filesystem;
using namespace fscantest;

namespace {

// Runs fscan with the real provider on a small temporary tree and checks its standard output, its
// error text and its exit status. The fixture makes the same four files before each test, run()
// hands the arguments to the harness, and native() turns names relative to the tree into the paths
// fscan should print. The order of the walk is not relied on: where several paths are compared,
// the output is split into records and sorted first.
const bool kLinux = platform::testsupport::usesDriveTable();

class FscanProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.tree().makeFile("a.txt", "hello");
        h.tree().makeFile("big.bin", std::string(5000, 'b'));
        h.tree().makeFile("sub/b.log", "log");
        h.tree().makeFile("sub/deep/c.log", "deeper");
    }

    FscanRun run(const std::vector<std::string>& arguments) const {
        return h.run(arguments, "", Provider::real);
    }
    std::string native(const std::string& relative) const { return nativeText(h.tree().native(relative)); }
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
    EXPECT_EQ(sortedLines(result.out), (std::vector<std::string>{native("a.txt"), native("big.bin"),
                                                                 native("sub/b.log"), native("sub/deep/c.log")}));
}

TEST_F(FscanProviderTest, TopExcludeAndFilterNarrowTheWalk) {
    const FscanRun top = run({"--top", "."});
    EXPECT_EQ(sortedLines(top.out), (std::vector<std::string>{native("a.txt"), native("big.bin")}));
    const FscanRun excluded = run({"-x", "sub/deep", "."});
    EXPECT_EQ(sortedLines(excluded.out),
              (std::vector<std::string>{native("a.txt"), native("big.bin"), native("sub/b.log")}));
    // a.txt has 5 bytes and fails both halves, and big.bin passes by its size. sub/b.log has only
    // 3 bytes and passes by its name: "*.LOG" matches it because no -s asks for case to count.
    const FscanRun filtered = run({"-f", "[SIZE] > 5 || [FILENAME] == {\"*.LOG\"}", "."});
    EXPECT_EQ(sortedLines(filtered.out),
              (std::vector<std::string>{native("big.bin"), native("sub/b.log"), native("sub/deep/c.log")}));
    const FscanRun counted = run({"--count", "sub"});
    EXPECT_EQ(counted.out, "2\n");
}

TEST_F(FscanProviderTest, NamesThatAreNotUtf8OrHoldALineBreakComeBackByteForByte) {
    if (!kLinux) GTEST_SKIP() << "names are UTF-16 on Windows";
    h.tree().makeFile("odd/bad\xFF\x80.bin");
    h.tree().makeFile("odd/line\nbreak");
    h.tree().makeFile("odd/back\\slash");
    const FscanRun result = run({"-0", "odd"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Only the output is sorted, so the expected names must stand in byte order here: "back" comes
    // before "bad" because 'c' is less than 'd'.
    EXPECT_EQ(sortedLines(result.out, '\0'),
              (std::vector<std::string>{native("odd/back\\slash"), native("odd/bad\xFF\x80.bin"),
                                        native("odd/line\nbreak")}));
    const FscanRun json = run({"--format", "json", "odd"});
    std::string error;
    std::vector<std::string> paths;
    for (const JsonObject& object : parseJsonLines(json.out, error)) paths.push_back(bytesOfJsonText(*object.at("path")));
    ASSERT_TRUE(error.empty()) << error;
    std::sort(paths.begin(), paths.end());
    // The JSON escapes must decode to the same bytes that -0 prints raw.
    EXPECT_EQ(paths, sortedLines(result.out, '\0'));
}

TEST_F(FscanProviderTest, JsonCarriesSizeTimesAndTheDrive) {
    const FscanRun result = run({"--format", "json", "--top", "."});
    std::string error;
    const auto objects = parseJsonLines(result.out, error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(objects.size(), 2u);
    // Clearing bit 0x20 makes an ASCII letter a capital, 't' (0x74) to 'T' (0x54), so the
    // subtraction below counts from 'A' for either case: drive T gives 19.
    const char16_t letter = h.tree().drivePath()[0] & ~0x20;
    for (const JsonObject& object : objects) {
        const std::string name = bytesOfJsonText(*object.at("name"));
        // parseJsonLines gives a number back as its digits after a '#'.
        EXPECT_EQ(*object.at("size"), name == "a.txt" ? u"#5" : u"#5000");
        ASSERT_TRUE(object.at("modifyTime").has_value());
        ASSERT_TRUE(object.at("device").has_value()) << name;
        EXPECT_EQ(*object.at("device"), u"#" + toUtf16(std::to_string(letter - u'A'))) << name;
    }
}

TEST_F(FscanProviderTest, SignatureListsSelectFilesByChecksum) {
    h.tree().makeFile("lists/hello.md5", "5d41402abc4b2a76b9719d911017c592  a.txt\n");
    // The listed digest is that of the five bytes "hello". The list itself lies in the walked
    // tree, so the exact comparison also shows that it is not selected.
    const FscanRun result = run({"--match-md5", "lists/hello.md5", "."});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, native("a.txt") + "\n");
}

TEST_F(FscanProviderTest, SpentBudgetExits2) {
    // A budget of 0 is spent before the first file can be reported, hence the empty output.
    const FscanRun result = run({"--budget", "0", "."});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.out.empty());
}

TEST_F(FscanProviderTest, TraceFileReceivesTheProvidersTrace) {
    const FscanRun result = run({"--trace", "trace.log", "--top", "."});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(fs::file_size(h.tree().native("trace.log")) > 0);
}

}  // namespace
