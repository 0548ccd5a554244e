// Soak: 1,000 queries in one process, with every checksum, signature lists,
// a filter with pattern lists and names long enough for heap texts. Each
// gives the same answer, the blocks of both heaps (operator new, counted by
// this binary, and the text heap) return to their counts after every query,
// and the resident memory stays flat.
#include <gtest/gtest.h>

#include "base/heap_stats.h"
#include "cclogwrapper/trace_capture.h"
#include "failingheap.h"
#include "platform/testsupport/trees.h"
#ifndef _WIN32
#include "platform/posix/wholefiles.h"
#endif
#include "referencecrc32.h"
#include "walktesting.h"

namespace {

constexpr int kQueries = 1000;
// The first queries settle the C heap's arenas; memory is measured after
// them. The exact test is that of the block counts; the resident memory may
// take one step as the C heap adapts, so its bound is loose.
constexpr int kSettling = 500;

// Sanitizers hold freed memory back for a while, so memory is not flat there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST(SoakTest, AThousandQueriesGiveOneAnswerAndKeepMemoryFlat) {
    TempTree tree;
    std::size_t matching = 0;
    for (int d = 0; d < 30; ++d) {
        for (int f = 0; f < 10; ++f) {
            const std::string stem = f == 0 ? std::string(140, 'L') : "f" + std::to_string(f);
            const bool match = (d + f) % 3 == 0;
            tree.makeFile("d" + std::to_string(d / 10) + "/e" + std::to_string(d) + "/" + stem + ".txt",
                          match ? "wanted" : "other" + std::to_string(d * 10 + f));
            matching += match ? 1 : 0;
        }
    }
    ScopedDrives drives(tree.driveEntry());
    std::uint32_t crc = referenceCrc32("wanted");
    FsMd5Digest md5[] = {{{0}}, {{1}}};  // none matches: the MD5 list is searched for nothing
    FsSignatureLists lists{};
    lists.crc32 = {&crc, &crc + 1, &crc + 1};
    lists.md5 = {md5, md5 + 2, md5 + 2};
    const FsConfig config{&lists, FsConfig::kAllColumns};

    FsProvider* provider = createProvider(nullptr);
    provider->configure(&config);
    const auto answer = [&] {
        // A query of its own each time: the test query keeps a record of its calls.
        TestQuery query;
        query.scan(at(tree), true)
            .exclude(at(tree, "d2\\e29"), true)
            .filter(u"[FILENAME] == {\"*.txt\", \"*.log\"} && [SIZE] > 0 && [FILENAME] != \"x\"");
        RecordingVisitor visitor;
        const int result = provider->executeQuery(&visitor, &query, nullptr, 0x7FFFFFFF);
        EXPECT_EQ(result, 0);
        return visitor.fullNames();
    };
    const std::vector<std::u16string> expected = answer();
#ifndef _WIN32
    // A file the ring cannot read at once (out of the page cache) is read as
    // a stream, whose opens take their thread's buffers the first time: one
    // query read that way first, so that those buffers are in the count
    // from the start whichever way later queries read.
    platform::posix::allowRing(false);
    EXPECT_EQ(answer(), expected);
    platform::posix::allowRing(true);
#endif
    tracecapture::clearInitializeCalls();
    ASSERT_GT(expected.size(), 80u);
    ASSERT_LT(expected.size(), matching);  // the excluded directory held some

    long long residentAtStart = 0;
    const long objects = failingheap::liveBlocks();
    const ZelmHeapStats texts = zelmHeapStats();
    int wrongAnswers = 0, objectLeaks = 0, textLeaks = 0;
    for (int i = 1; i <= kQueries; ++i) {
        if (i % 100 == 0) {  // now and then a fresh provider, as a host that reloads would make
            delete provider;
            provider = createProvider(nullptr);
            provider->configure(&config);
            tracecapture::clearInitializeCalls();  // the trace stand-in's record of each start
        }
        wrongAnswers += answer() != expected ? 1 : 0;
        objectLeaks += failingheap::liveBlocks() != objects ? 1 : 0;
        textLeaks += zelmHeapStats().liveBlocks != texts.liveBlocks ? 1 : 0;
        if (i == kSettling) residentAtStart = platform::testsupport::residentBytes();
    }
    delete provider;
    const long long residentAtEnd = platform::testsupport::residentBytes();
    EXPECT_EQ(wrongAnswers, 0);
    EXPECT_EQ(objectLeaks, 0);
    EXPECT_EQ(textLeaks, 0);
    EXPECT_EQ(zelmHeapStats().liveBlocks, texts.liveBlocks);
    EXPECT_EQ(zelmHeapStats().liveBytes, texts.liveBytes);
    std::printf("[          ] %d queries of %zu files; resident %lld kB after %d, %lld kB after %d\n", kQueries,
                expected.size(), residentAtStart / 1024, kSettling, residentAtEnd / 1024, kQueries);
    if (residentAtStart > 0 && residentAtEnd > 0 && !kSanitized) {
        EXPECT_LT(residentAtEnd - residentAtStart, 1 << 20) << "memory grows with the number of queries";
    }
}

}  // namespace
