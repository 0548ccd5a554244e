// Allocation failure at each allocation of a query in turn: operator new
// failing at its k-th call, and the text heap giving null at its k-th call,
// for k = 1, 2, ... until a query runs through. Each time the failure reaches
// the caller of executeQuery as the platform allows (Linux: the standard
// allocation failure; Windows, where no exception crosses the library's
// boundary: the result kFsQueryOutOfMemory), every block of both heaps is
// given back, and the next query on the same provider is complete.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/heap_stats.h"
#include "cclogwrapper/trace_capture.h"
#include "failingheap.h"
#include "fscanner/fsconfig.h"
#include "fscanner/fsfileinfo.h"
#include "fscanner/fsprovider.h"
#include "platform/platform.h"
#include "temptree.h"
#include "testquery.h"
#include "textconv.h"
#include "tracecapture.h"

namespace {

// A visitor that allocates nothing: it counts the files and sums a hash of
// their full names, so the heap counters see the provider alone.
class TallyVisitor : public FsFileVisitor {
public:
    int visitFile(FsFileInfo* info) override {
        ++files;
        std::uint64_t hash = 1469598103934665603ull;
        for (const char16_t* text :
             {static_cast<const char16_t*>(info->path), static_cast<const char16_t*>(info->name)}) {
            for (const char16_t* p = text; p != nullptr && *p != 0; ++p) hash = (hash ^ *p) * 1099511628211ull;
        }
        sum += hash;
        return 0;
    }
    long files = 0;
    std::uint64_t sum = 0;
};

struct Tally {
    int result;
    long files;
    std::uint64_t sum;
    bool operator==(const Tally& other) const {
        return result == other.result && files == other.files && sum == other.sum;
    }
};

std::ostream& operator<<(std::ostream& out, const Tally& tally) {
    return out << "{result " << tally.result << ", " << tally.files << " files, sum " << tally.sum << "}";
}

// Trace records captured while it lives. They are dropped inside the trace
// library rather than handed out: where that library has a heap of its own
// (a Windows DLL), records freed here would upset this binary's count.
class TraceScope {
public:
    explicit TraceScope(bool on) : on_(on) {
        if (on_) tracecapture::start(4);
    }
    ~TraceScope() {
        if (on_) tracecapture::start(-1);  // off, the records dropped
    }
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

private:
    bool on_;
};

// Which heap fails.
enum class Heap { objects, texts };

bool failNth(Heap heap, long n) { return heap == Heap::objects ? failingheap::failNth(n) : zelmFailNthAllocation(n); }

struct Setting {
    const char* name;
    Heap heap;
    bool signatures;  // every checksum and the signature test
    bool traced;      // trace records captured, so tracing allocates too
};

class AllocationFailureTest : public ::testing::TestWithParam<Setting> {
protected:
    AllocationFailureTest() : drives_(tree_.driveEntry()) {
        tree_.makeFile("top.txt", "hello");
        tree_.makeFile("a/one.txt", "one");
        tree_.makeFile("a/b/two.bin", std::string(5000, 'b'));
        tree_.makeFile("a/b/c/hello.dat", "hello");
        tree_.makeFile("a/skip/hidden.txt", "x");
        tree_.makeFile("a/" + std::string(150, 'n') + ".txt", "long name");  // a text beyond the inline buffers
        tree_.makeFile("z/" + std::string(130, 'd') + "/inside.txt", "long directory");
        tree_.makeFile("z/no.log", "not matched by the filter");
        query_.scan(tree_.drivePath(), true)
            .scan(tree_.drivePath("a\\*.txt"), false)
            .exclude(tree_.drivePath("a\\skip"), true)
            .filter(u"[FILENAME] == {\"*.txt\", \"*.bin\", \"*.dat\"} && [SIZE] >= 0 || [FILENAME] == \"" +
                    std::u16string(140, u'x') + u"\"");

        crc32_ = {0x3610A686u};  // "hello"
        md5_ = {{{0x5d, 0x41, 0x40, 0x2a, 0xbc, 0x4b, 0x2a, 0x76, 0xb9, 0x71, 0x9d, 0x91, 0x10, 0x17, 0xc5, 0x92}}};
        lists_.crc32 = {crc32_.data(), crc32_.data() + 1, crc32_.data() + 1};
        lists_.q32 = {nullptr, nullptr, nullptr};
        lists_.md5 = {md5_.data(), md5_.data() + 1, md5_.data() + 1};
        const FsConfig config{GetParam().signatures ? &lists_ : nullptr,
                              GetParam().signatures ? FsConfig::kAllColumns : FsConfig::kPlainColumns};
        provider_->configure(&config);
    }
    ~AllocationFailureTest() override { delete provider_; }

    Tally run() {
        TallyVisitor visitor;
        const int result = provider_->executeQuery(&visitor, &query_, nullptr, 0x7FFFFFFF);
        return {result, visitor.files, visitor.sum};
    }

    TempTree tree_;
    ScopedDrives drives_;
    TestQuery query_;
    std::vector<std::uint32_t> crc32_;
    std::vector<FsMd5Digest> md5_;
    FsSignatureLists lists_{};
    FsProvider* provider_ = createProvider(nullptr);
};

TEST_P(AllocationFailureTest, EachAllocationFailingInTurnReachesTheHostAndLeaksNothing) {
    const Setting setting = GetParam();
    // The first query builds what lives for the process (drive tables, the
    // thread's buffers, the capture's room for records); the second is the
    // answer every later one must give.
    Tally expected{};
    for (int i = 0; i < 2; ++i) {
        const TraceScope trace(setting.traced);
        expected = run();
    }
    ASSERT_EQ(expected.result, 0);
    ASSERT_EQ(expected.files, setting.signatures ? 2 : 6);

    long failures = 0;
    for (long k = 1;; ++k) {
        ASSERT_LT(k, 100000) << "the query never ran through";
        const long liveBefore = failingheap::liveBlocks();
        const ZelmHeapStats textsBefore = zelmHeapStats();
        bool threw = false;
        Tally got{};
        {
            const TraceScope trace(setting.traced);
            failNth(setting.heap, k);
            try {
                got = run();
            } catch (const std::bad_alloc&) {
                threw = true;
            } catch (...) {
                failNth(setting.heap, 0);
                FAIL() << "allocation " << k << ": an exception other than std::bad_alloc left the query";
            }
        }
        const bool failed = failNth(setting.heap, 0);
        EXPECT_EQ(failingheap::liveBlocks(), liveBefore) << "allocation " << k << " failing leaks objects";
        EXPECT_EQ(zelmHeapStats().liveBlocks, textsBefore.liveBlocks) << "allocation " << k << " failing leaks texts";
        EXPECT_EQ(zelmHeapStats().liveBytes, textsBefore.liveBytes) << "allocation " << k;
        if (!failed) {
            EXPECT_FALSE(threw);
            EXPECT_EQ(got, expected) << "a query with no failed allocation";
            break;
        }
        ++failures;
        if (platform::kAllocationFailureReachesHost) {
            EXPECT_TRUE(threw) << "allocation " << k << " failed and the query still returned " << got;
        } else {
            EXPECT_FALSE(threw) << "allocation " << k << ": an exception left the library";
            EXPECT_EQ(got.result, kFsQueryOutOfMemory) << "allocation " << k << " failed: " << got;
        }
        EXPECT_EQ(run(), expected) << "the query after allocation " << k << " failed";
        if (HasFailure()) break;
    }
    RecordProperty("failures", static_cast<int>(failures));
    std::printf("[          ] %s: %ld allocations failed in turn\n", setting.name, failures);
    EXPECT_GT(failures, 10);
}

INSTANTIATE_TEST_SUITE_P(Heaps, AllocationFailureTest,
                         ::testing::Values(Setting{"objects", Heap::objects, false, false},
                                           Setting{"objectsSignatures", Heap::objects, true, false},
                                           Setting{"objectsTraced", Heap::objects, false, true},
                                           Setting{"texts", Heap::texts, false, false},
                                           Setting{"textsSignatures", Heap::texts, true, false},
                                           Setting{"textsTraced", Heap::texts, false, true}),
                         [](const ::testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });

// The factory and a query, memory running out in them: on Linux the standard
// allocation failure reaches the host and nothing is traced; on Windows the
// factory gives null and the query its result, each with a trace, and
// nothing is left behind.
TEST(AllocationFailureBoundaryTest, TheFactoryAndTheQueryEndAsThePlatformAllows) {
    constexpr const char* kFactoryTrace = "::createProvider - out of memory, no provider\n";
    constexpr const char* kQueryTrace = "FS_StandardProvider::executeQuery - out of memory, the query ends -> 3\n";
    const bool throws = platform::kAllocationFailureReachesHost;
    TempTree tree;
    tree.makeFile("a/one.txt", "one");
    const ScopedDrives drives(tree.driveEntry());
    TestQuery query;
    query.scan(tree.drivePath(), true);

    delete createProvider(nullptr);  // what lives for the process is made first
    {
        ScopedTraceCapture trace;
        const long liveBefore = failingheap::liveBlocks();
        failingheap::failNth(1);
        FsProvider* none = nullptr;
        bool threw = false;
        try {
            none = createProvider(nullptr);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        EXPECT_TRUE(failingheap::failNth(0));
        EXPECT_EQ(threw, throws);
        EXPECT_EQ(none, nullptr);
        // Before the records are read: in a Windows DLL they come from its own heap.
        EXPECT_EQ(failingheap::liveBlocks(), liveBefore);
        EXPECT_EQ(trace.count(kFactoryTrace), throws ? 0 : 1);
    }

    FsProvider* provider = createProvider(nullptr);
    ASSERT_NE(provider, nullptr);
    TallyVisitor visitor;
    {
        ScopedTraceCapture trace;
        failingheap::failNth(1);
        int result = -1;
        bool threw = false;
        try {
            result = provider->executeQuery(&visitor, &query, nullptr, 60000);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        EXPECT_TRUE(failingheap::failNth(0));
        EXPECT_EQ(threw, throws);
        if (!throws) {
            EXPECT_EQ(result, kFsQueryOutOfMemory);
        }
        EXPECT_EQ(visitor.files, 0);
        EXPECT_EQ(trace.count(kQueryTrace), throws ? 0 : 1);
    }
    EXPECT_EQ(provider->executeQuery(&visitor, &query, nullptr, 60000), kFsQueryDone);
    EXPECT_EQ(visitor.files, 1);
    delete provider;
}

}  // namespace
