// The host stand-ins: trace formatting and capture, configuration, strings,
// the text heap's counters and the CPU throttle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/heap_stats.h"
#include "base/throttle_stats.h"
#include "cclogwrapper/trace_listener.h"
#include "host/base.h"
#include "host/cclogwrapper.h"
#include "host/zelcfg.h"
#include "platform/platform.h"
#include "platform/testsupport/testsupport.h"
#include "temptree.h"
#include "tracecapture.h"

namespace {

TEST(TraceTest, FormatsWideNarrowAndIntegers) {
    ScopedTraceCapture capture;
    // Null is checked with ASSERT because the next statement goes through the pointer.
    CcLogWrapper* log = getCcLogFs();
    ASSERT_NE(log, nullptr);
    // %S and %ls both read UTF-16 text and %s narrow text, and the record comes out as UTF-8:
    // U+00E9 becomes the bytes c3 a9, U+1F600 the four bytes f0 9f 98 80. 4000000000 lies above
    // the largest 32-bit signed int, so %u must not go through a signed type. The cast on the last
    // argument gives the null the pointer type that %S reads from the variadic arguments; it
    // prints as (null).
    log->traceMAX(10, "src/unit", "fn", "A - [%S] [%ls] [%s] %d %u %x %% %S\n", u"C:\\d\u00e9j\u00e0", u"\U0001F600",
                  "narrow", -5, 4000000000u, 255, static_cast<const char16_t*>(nullptr));
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message,
              "A - [C:\\d\xc3\xa9j\xc3\xa0] [\xf0\x9f\x98\x80] [narrow] -5 4000000000 ff % (null)\n");
    EXPECT_EQ(records[0].source, "src/unit");
    EXPECT_EQ(records[0].function, "fn");
    EXPECT_EQ(records[0].line, 10);
    // traceMAX records carry level 4; those from traceMidExit carry level 2, as the listener tests
    // below show.
    EXPECT_EQ(records[0].level, 4);
    EXPECT_EQ(records[0].threadId, platform::currentThreadId());
}

// Trace text and String are for people to read: a lone surrogate, which no
// UTF-8 holds, is written as U+FFFD; a pair as its character.
TEST(TraceTest, WideTextWithALoneSurrogateReadsAsTheReplacementCharacter) {
    // The units are a, D800, b, DC80, the pair D83D DE00, DE00 and D83D, so four lone surrogates
    // give four U+FFFD and the pair gives one character. The last one stands right before the
    // terminator, where a converter looking for its second half must stop. The literal is split
    // before b because b is a hex digit and would otherwise be taken into the escape.
    const char16_t* text =
        u"a\xD800"
        u"b\xDC80\xD83D\xDE00\xDE00\xD83D";
    const std::string expected =
        "a\xef\xbf\xbd"
        "b\xef\xbf\xbd\xf0\x9f\x98\x80\xef\xbf\xbd\xef\xbf\xbd";
    ScopedTraceCapture capture;
    getCcLogFs()->traceMAX(10, "src/unit", "fn", "%S", text);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, expected);
    // String::concat must convert wide text just as the trace formatter does, so both are held to
    // one expected value.
    String s;
    s.concat(text);
    EXPECT_EQ(std::string(s.c_str()), expected);
}

TEST(TraceTest, CaptureLevelDecidesWhatIsKept) {
    CcLogWrapper* log = getCcLogFs();
    {
        // The number is the highest level kept: at 2 the level 4 record from traceMAX is dropped
        // and the level 2 record from traceMidExit stays.
        ScopedTraceCapture capture(2);
        EXPECT_TRUE(log->istraceActive(2));
        EXPECT_FALSE(log->istraceActive(4));
        log->traceMAX(1, "s", "f", "detail\n");
        log->traceMidExit(2, "s", "f", "exit.\n");
        EXPECT_EQ(capture.messages(), std::vector<std::string>{"exit.\n"});
    }
    EXPECT_FALSE(log->istraceActive(4));
    ScopedTraceCapture capture(4);
    EXPECT_TRUE(log->istraceActive(4));
    log->traceMAX(1, "s", "f", "detail\n");
    EXPECT_EQ(capture.count("detail\n"), 1);
}

// What a listener saw: the format and the one wide argument each record had.
struct HeardRecords {
    std::vector<std::pair<std::string, std::u16string>> records;
    // The listener is a plain function pointer, so the object to fill comes back through
    // `context`. Level, source and function are put before the format, as in "2 src/b g B -
    // exit.\n", which lets one string comparison check all four.
    static void hear(void* context, int level, const char* source, const char* function, const char* format,
                     std::va_list arguments) {
        auto* heard = static_cast<HeardRecords*>(context);
        std::string prefix = std::to_string(level) + " " + source + " " + function + " " + format;
        // Reading an argument that was not passed is undefined, so one is taken only if the format
        // holds %S. The first variadic argument must then be the wide string: a format with
        // another argument ahead of it would be misread here.
        const char16_t* text = std::strstr(format, "%S") != nullptr ? va_arg(arguments, const char16_t*) : u"";
        heard->records.emplace_back(prefix, text);
    }
};

TEST(TraceTest, ListenerHearsEveryRecordUnformattedWhateverTheLevel) {
    CcLogWrapper* log = getCcLogFs();
    HeardRecords heard;
    {
        ScopedTraceCapture capture(2);  // keeps the middle level only
        tracelistener::listen(&HeardRecords::hear, &heard);
        EXPECT_FALSE(log->istraceActive(4));  // a listener asks for no detailed dumps
        log->traceMAX(1, "src/a", "f", "A - opening '%S' path", u"C:\\x\\*");
        log->traceMidExit(2, "src/b", "g", "B - exit.\n");
        // From here on `heard` must get nothing more; the record traced next would show up as a
        // third entry in the comparison below.
        tracelistener::stopListening();
        log->traceMAX(3, "src/a", "f", "A - unheard '%S'\n", u"y");
        EXPECT_EQ(capture.messages(), std::vector<std::string>{"B - exit.\n"});
    }
    EXPECT_EQ(heard.records, (std::vector<std::pair<std::string, std::u16string>>{
                                 {"4 src/a f A - opening '%S' path", u"C:\\x\\*"},
                                 {"2 src/b g B - exit.\n", u""},
                             }));
}

// Two thresholds are at work: the file takes records up to level 2 from the properties, while a
// listener registered with true raises what istraceActive reports to level 4. The level 4 record
// must therefore reach the listener and stay out of the file.
TEST(TraceTest, ListenerThatAsksForDetailTurnsTheDumpsOnButNotTheTraceFile) {
    CcLogWrapper* log = getCcLogFs();
    TempTree tree;
    const std::string output = tree.native("trace.log").string();
    tree.makeFile("ZelTrace.properties", "level = 2\noutput = " + output + "\n");
    CcLogWrapper::initialize(tree.native("ZelTrace.properties").string().c_str());
    HeardRecords heard;
    tracelistener::listen(&HeardRecords::hear, &heard, true);
    EXPECT_TRUE(log->istraceActive(4));
    log->traceMAX(1, "src/a", "f", "A - list info...\n");
    log->traceMidExit(2, "src/a", "f", "A - exit.\n");
    tracelistener::stopListening();
    EXPECT_FALSE(log->istraceActive(4));
    // Level 2 is still on because the properties set it, not the listener.
    EXPECT_TRUE(log->istraceActive(2));
    // This has to come before the file is read below, so that all that was written is in it.
    CcLogWrapper::initialize(nullptr);  // tracing off again, the file closed

    EXPECT_EQ(heard.records.size(), 2u);
    std::ifstream in(output);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written.find("list info"), std::string::npos) << written;
    EXPECT_NE(written.find("A - exit."), std::string::npos) << written;
}

// The key config_dir is looked up as FSCANNER_CONFIG_DIR, in upper case with a prefix. An unset
// variable and an unknown key both give an empty string, not a null pointer, which EXPECT_STREQ
// would tell apart.
TEST(ConfigTest, KeysComeFromTheEnvironment) {
    platform::testsupport::setEnvironment("FSCANNER_CONFIG_DIR", "/etc/scanner");
    EXPECT_STREQ(ZelCfg::getKey(String("config_dir")).c_str(), "/etc/scanner");
    platform::testsupport::unsetEnvironment("FSCANNER_CONFIG_DIR");
    EXPECT_STREQ(ZelCfg::getKey(String("config_dir")).c_str(), "");
    EXPECT_STREQ(ZelCfg::getKey(String("no such key")).c_str(), "");
}

TEST(StringTest, ConcatenatesWideAndNarrowText) {
    String s("dir");
    // concat returns the string itself, so calls chain, and it takes narrow and wide text alike.
    s.concat(File::pathSeparator).concat("ZelTrace.properties").concat(u"\u00fc");
    std::string expected = "dir";
    expected += platform::kNativePathSeparator[0] == u'/' ? "/" : "\\";
    expected += "ZelTrace.properties\xc3\xbc";
    EXPECT_STREQ(s.c_str(), expected.c_str());
    // The copy must own its text: appending to it may not change the length of `s`. Lengths count
    // UTF-8 bytes, not characters: 3 + 1 + 19 + 2 = 25 for `s`, since U+00FC takes two bytes, and
    // 26 for the copy.
    String copy(s);
    copy.concat("x");
    EXPECT_EQ(std::strlen(s), expected.size());
    EXPECT_EQ(copy.length(), expected.size() + 1);
}

TEST(HeapTest, CountsBlocksAndBytes) {
    // The counters cover the whole process, so the test compares differences from this snapshot,
    // not absolute values.
    const ZelmHeapStats before = zelmHeapStats();
    void* a = zelm_malloc(10);
    void* b = zelm_malloc(6);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // As aligned as the C heap's blocks: 16 bytes with 64-bit pointers, 8 with
    // 32-bit ones (32-bit Windows).
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % (2 * sizeof(void*)), 0u);
    ZelmHeapStats during = zelmHeapStats();
    EXPECT_EQ(during.liveBlocks - before.liveBlocks, 2);
    // The bytes counted are those asked for, 10 + 6, with no rounding or block overhead.
    EXPECT_EQ(during.liveBytes - before.liveBytes, 16);
    zelm_free(a);
    zelm_free(b);
    // Freeing null must leave the counters alone; if it were counted, liveBlocks would end one
    // below its start.
    zelm_free(nullptr);
    const ZelmHeapStats after = zelmHeapStats();
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.liveBytes, before.liveBytes);
    // Unlike the live figures, this total does not go down when blocks are freed.
    EXPECT_EQ(after.allocations - before.allocations, 2);
}

TEST(CpuThresholdTest, FactorsAreNeverZero) {
    EXPECT_GT(CPU_THROTTLE_ITERATION_FACTOR_SMALL, 0);
    EXPECT_GT(CPU_THROTTLE_ITERATION_FACTOR_NORMAL, 0);
}

// Busy work with a pause point per item for `wallMs`; the share of one core used.
double busyShare(std::uint32_t wallMs) {
    // The result is CPU time over wall time: 80 ms of CPU in 400 ms of wall time gives 0.2. The
    // CPU clock is the process's, so work in other threads would count too.
    const std::uint64_t wallStart = platform::monotonicNanoseconds();
    const std::uint64_t cpuStart = platform::processCpuNanoseconds();
    // Volatile keeps the compiler from dropping the additions, which would leave no work to
    // measure.
    volatile std::uint64_t sink = 0;
    // The ull factor makes the product 64 bits wide; in 32 bits it would overflow from 4295 ms on.
    while (platform::monotonicNanoseconds() - wallStart < wallMs * 1000000ull) {
        for (int i = 0; i < 1000; ++i) sink = sink + static_cast<std::uint64_t>(i);
        CpuThreshold::doIteration();
    }
    // The clock is read again because the last pass, with any pause in it, can run past wallMs.
    const double wall = static_cast<double>(platform::monotonicNanoseconds() - wallStart);
    return static_cast<double>(platform::processCpuNanoseconds() - cpuStart) / wall;
}

TEST(CpuThresholdTest, HoldsTheShareWhenOnAndNeverPausesWhenOff) {
    // Loose bounds: the throttle's figures are measured by the benchmarks.
    double unthrottled = 1.0;  // the share this process gets with no throttle
    // Each of these settings must leave the throttle off. A number with trailing text, 20x, is not
    // read as 20.
    for (const char* off : {"", "0", "100", "abc", "20x"}) {
        CpuThreshold::Initialize(off);
        const long pauses = cpuThresholdPauses();
        // The lowest of the five runs is kept, a cautious figure for what the machine gives this
        // process.
        unthrottled = std::min(unthrottled, busyShare(50));
        EXPECT_EQ(cpuThresholdPauses(), pauses) << off;
    }
    CpuThreshold::Initialize("20");
    const long pausesBefore = cpuThresholdPauses();
    // The setting is a percentage, so the aim is 0.2; the bound of 0.6 leaves room for coarse
    // timers and pauses.
    EXPECT_LT(busyShare(400), 0.6);
    // A process that other work holds under the share has no need to pause.
    if (unthrottled > 0.4) {
        EXPECT_GT(cpuThresholdPauses(), pausesBefore) << "share with no throttle " << unthrottled;
    }
    // Null turns the throttle off again, so the setting does not carry over into later tests.
    CpuThreshold::Initialize(nullptr);
}

// Several threads, each with the share of one core to itself: the throttle
// holds each, not the process as a whole (four threads at 20 % use more
// than one would).
struct ThreadShares {
    std::vector<double> threads;
    double process = 0;
};

ThreadShares busyThreadShares(std::uint64_t wallNs) {
    ThreadShares shares;
    // The vector gets its full size before any thread starts, because each thread holds a
    // reference to its own element. Growing it later would leave those references dangling. With
    // one element per thread no lock is needed.
    shares.threads.resize(4);
    const std::uint64_t wallStart = platform::monotonicNanoseconds();
    const std::uint64_t cpuStart = platform::processCpuNanoseconds();
    std::vector<std::thread> threads;
    for (double& share : shares.threads) {
        threads.emplace_back([&share, wallNs] {
            // Both clocks start inside the thread, so the time taken to start it does not lower
            // its share.
            const std::uint64_t start = platform::monotonicNanoseconds();
            const std::uint64_t cpu = platform::threadCpuNanoseconds();
            volatile std::uint64_t sink = 0;
            while (platform::monotonicNanoseconds() - start < wallNs) {
                for (int i = 0; i < 1000; ++i) sink = sink + static_cast<std::uint64_t>(i);
                CpuThreshold::doIteration();
            }
            share = static_cast<double>(platform::threadCpuNanoseconds() - cpu) /
                    static_cast<double>(platform::monotonicNanoseconds() - start);
        });
    }
    // The joins must come before the shares are read, as each thread stores its result as its last
    // step.
    for (std::thread& thread : threads) thread.join();
    // This adds up CPU time over all cores, so it can pass 1: four threads at 0.2 each come to
    // about 0.8.
    shares.process = static_cast<double>(platform::processCpuNanoseconds() - cpuStart) /
                     static_cast<double>(platform::monotonicNanoseconds() - wallStart);
    return shares;
}

TEST(CpuThresholdTest, EachThreadHasTheShareToItself) {
    CpuThreshold::Initialize(nullptr);
    const double unthrottled = busyThreadShares(50000000ull).process;  // what the machine gives four threads
    CpuThreshold::Initialize("20");
    const ThreadShares shares = busyThreadShares(400000000ull);
    CpuThreshold::Initialize(nullptr);
    for (const double share : shares.threads) EXPECT_LT(share, 0.6);
    // A machine busy with other work may give four threads less than one core.
    if (unthrottled > 1.5) {
        // The bound lies between the 0.2 that one budget shared by all threads would give and the
        // 0.8 of four separate ones.
        EXPECT_GT(shares.process, 0.3) << "four threads with no throttle " << unthrottled;
    }
}

}  // namespace
