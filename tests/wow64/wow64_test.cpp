// WOW64 detection once per process and redirection turned off per thread,
// through fake kernel32 entries; what the real system answers; and, in a
// 32-bit process on 64-bit Windows (the windows32 build under Wine), the
// provider's queries on several threads and a walk of the system folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fscanner/fsprovider.h"
#include "fscommon/drives/wow64helper.h"
#include "platform/platform.h"
#include "platform/seam.h"
#include "platform/testsupport/testsupport.h"
#include "recordingvisitor.h"
#include "testquery.h"
#include "textconv.h"
#include "tracecapture.h"

using namespace fscommon;

namespace {

// A fake kernel32 whose entries behave as each case says.
struct FakeSystem {
    // The defaults describe a process under WOW64 where every entry exists and succeeds, so a case
    // names only what differs, such as {.disableResult = 0}.
    bool hasKernel32 = true;
    bool hasIsWow64 = true;
    bool hasDisable = true;
    bool isWow64CallSucceeds = true;
    std::int32_t isWow64Answer = 1;
    // Returned as it is by the fake entry. The cases expect only 1 to count as success; 0 and 2
    // are both failures.
    std::int32_t disableResult = 1;
};

// The fakes capture nothing, so they read the current case from here.
FakeSystem gSystem;
// Atomic because helpers on other threads also reach the counting fake.
std::atomic<int> gDisableCalls{0};
// Their addresses stand for the module and its two entries. Being distinct, they let the fakes
// check that each call receives the right one.
int gModuleTag, gIsWow64Tag, gDisableTag;

// Gives each test a fresh detection against a fake kernel32. The helper keeps its finding for the
// whole process, so it is reset both before and after a test; otherwise one test's fake answer
// would decide the next.
class Wow64Test : public testing::Test {
protected:
    void SetUp() override {
        Wow64Helper::resetForTesting();
        gSystem = {};
        gDisableCalls = 0;
        ops_->getModuleHandle = [](const char16_t* name) -> platform::ModuleHandle {
            return gSystem.hasKernel32 && std::u16string(name) == u"kernel32" ? &gModuleTag : nullptr;
        };
        ops_->getProcAddress = [](platform::ModuleHandle module, const char* entry) -> platform::ProcAddress {
            // Entries are found only in the module handed out above, so a lookup in any other
            // module finds nothing.
            if (module != &gModuleTag) return nullptr;
            if (std::string(entry) == "IsWow64Process") return gSystem.hasIsWow64 ? &gIsWow64Tag : nullptr;
            if (std::string(entry) == "Wow64DisableWow64FsRedirection")
                return gSystem.hasDisable ? &gDisableTag : nullptr;
            return nullptr;
        };
        ops_->callIsWow64Process = [](platform::ProcAddress entry, std::int32_t* answer) -> bool {
            EXPECT_EQ(entry, &gIsWow64Tag);
            EXPECT_EQ(*answer, 0);  // preset to FALSE
            if (!gSystem.isWow64CallSucceeds) {
                // This number must come back in the expected trace, as "returns with error [6]".
                platform::setLastError(6);
                return false;
            }
            *answer = gSystem.isWow64Answer;
            return true;
        };
        ops_->callWow64DisableFsRedirection = [](platform::ProcAddress entry, void** saved) -> std::int32_t {
            EXPECT_EQ(entry, &gDisableTag);
            ++gDisableCalls;
            *saved = &gDisableTag;
            // Set for every result but 1, so the cases with 0 and 2 both expect "[5]" in their
            // trace.
            if (gSystem.disableResult != 1) platform::setLastError(5);
            return gSystem.disableResult;
        };
    }
    void TearDown() override { Wow64Helper::resetForTesting(); }

    platform::ScopedOperations ops_;
};

// Messages are compared whole, so the trailing newline belongs to the expectation.
constexpr const char* kFound = "::isWow64Process - IsWow64Process() found! calling...\n";
constexpr const char* kCalling =
    "::wow64DisableWow64FsRedirection - Wow64DisableWow64FsRedirection() found! calling...\n";

// Each row pairs a fake system with the state, the result of disabling and the exact trace it must
// give. Empty lists matter as well: without kernel32 the state stays unknown and nothing at all is
// traced.
TEST_F(Wow64Test, DetectionAndDisablingFollowWhatTheSystemAnswers) {
    struct Case {
        const char* what;
        FakeSystem system;
        int state;
        bool disabled;
        std::vector<std::string> detection;  // traces of __isWow64Process
        std::vector<std::string> disabling;  // traces of disableWow64FsRedirection
    };
    const Case cases[] = {
        {"under WOW64",
         {},
         Wow64Helper::kStateWow64,
         true,
         {kFound, "::isWow64Process - process is wow64 [1]\n"},
         {kCalling, "::wow64DisableWow64FsRedirection - fnWow64DisableWow64FsRedirection() success!\n"}},
        {"under WOW64, disabling fails",
         {.disableResult = 0},
         Wow64Helper::kStateWow64,
         false,
         {kFound, "::isWow64Process - process is wow64 [1]\n"},
         {kCalling, "::wow64DisableWow64FsRedirection - fnWow64DisableWow64FsRedirection() returns with error [5]\n"}},
        {"under WOW64, a BOOL other than TRUE",
         {.disableResult = 2},
         Wow64Helper::kStateWow64,
         false,
         {kFound, "::isWow64Process - process is wow64 [1]\n"},
         {kCalling, "::wow64DisableWow64FsRedirection - fnWow64DisableWow64FsRedirection() returns with error [5]\n"}},
        {"under WOW64, no disabling entry",
         {.hasDisable = false},
         Wow64Helper::kStateWow64,
         false,
         {kFound, "::isWow64Process - process is wow64 [1]\n"},
         {"::wow64DisableWow64FsRedirection - Wow64DisableWow64FsRedirection() not found!\n"}},
        {"not WOW64",
         {.isWow64Answer = 0},
         Wow64Helper::kStateNotWow64,
         false,
         {kFound, "::isWow64Process - process is not wow64 [1]\n"},
         {}},
        {"IsWow64Process fails",
         {.isWow64CallSucceeds = false},
         Wow64Helper::kStateUnknown,
         false,
         {kFound, "::isWow64Process - fnIsWow64Process() returns with error [6]\n"},
         {}},
        {"no IsWow64Process",
         {.hasIsWow64 = false},
         Wow64Helper::kStateNoIsWow64,
         false,
         {"::isWow64Process - IsWow64Process() not found (win 2K or previous versions)\n"},
         {}},
        {"no kernel32", {.hasKernel32 = false}, Wow64Helper::kStateUnknown, false, {}, {}},
    };
    for (const Case& c : cases) {
        // Without this reset, each row after the first would see the state found for the first
        // one.
        Wow64Helper::resetForTesting();
        gSystem = c.system;
        gDisableCalls = 0;
        // Starts before the helper is built, because building it runs the detection and traces it.
        ScopedTraceCapture trace;
        Wow64Helper helper;
        EXPECT_EQ(Wow64Helper::state(), c.state) << c.what;
        EXPECT_EQ(helper.wow64DisableWow64FsRedirection(), c.disabled) << c.what;
        EXPECT_EQ(trace.messagesOf("__isWow64Process"), c.detection) << c.what;
        EXPECT_EQ(trace.messagesOf("disableWow64FsRedirection"), c.disabling) << c.what;
        // Rules out messages from any other function: the first row allows 2 + 2 = 4 in total.
        EXPECT_EQ(trace.messages().size(), c.detection.size() + c.disabling.size()) << c.what;
        // Outside WOW64 the entry must not even be called; a false result alone would not show
        // that.
        if (c.state != Wow64Helper::kStateWow64) {
            EXPECT_EQ(gDisableCalls, 0) << c.what;
        }
        for (const auto& record : trace.records()) EXPECT_EQ(record.source, "src/fscanner/fscommon/wow64helper");
    }
}

// The finding must outlive the helper that made it. Changing the fake's answer afterwards shows
// whether a later helper asks again.
TEST_F(Wow64Test, LaterHelpersActOnTheFirstOnesFindings) {
    {
        Wow64Helper first;
        EXPECT_TRUE(first.wow64DisableWow64FsRedirection());
    }
    gSystem.isWow64Answer = 0;  // never asked again
    ScopedTraceCapture trace;
    Wow64Helper second;
    EXPECT_TRUE(trace.messagesOf("__isWow64Process").empty());
    EXPECT_EQ(Wow64Helper::state(), Wow64Helper::kStateWow64);
    bool disabledOnOtherThread = false;
    // Redirection belongs to a thread, so the new thread must make its own disabling call even
    // though the detection is shared.
    std::thread([&] { disabledOnOtherThread = Wow64Helper().wow64DisableWow64FsRedirection(); }).join();
    EXPECT_TRUE(disabledOnOtherThread);
    // One call by the first helper and one on the other thread; the second helper never disables.
    EXPECT_EQ(gDisableCalls, 2);
}

// A helper built while the detection still runs on another thread waits for
// its end and acts on what it found, not on the initial "unknown".
std::atomic<bool> gDetecting{false}, gRelease{false};

// The detector thread is held inside the fake call while a second thread tries to build a helper.
// That helper may finish its constructor only after the detection is released, and must then be
// able to disable redirection.
TEST_F(Wow64Test, AHelperBuiltDuringTheDetectionActsOnItsResult) {
    // The flags are globals, so they are set back in case the test runs more than once in a
    // process.
    gDetecting = false;
    gRelease = false;
    ops_->callIsWow64Process = [](platform::ProcAddress, std::int32_t* answer) -> bool {
        // Tells the test thread that the detection is under way, then holds it there until the
        // release.
        gDetecting = true;
        while (!gRelease) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        *answer = 1;
        return true;
    };
    std::thread detector([] { Wow64Helper helper; });
    while (!gDetecting) std::this_thread::yield();
    // Atomic because it is read while the late thread still runs. The plain bool below is read
    // only after the join, which orders the two accesses.
    std::atomic<bool> constructed{false};
    bool disabled = false;
    std::thread late([&] {
        Wow64Helper helper;
        constructed = true;
        disabled = helper.wow64DisableWow64FsRedirection();
    });
    // Gives the late thread time to get as far as it can. If it starts slowly, constructed is
    // still false, so a slow machine does not fail the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A fatal assertion here would leave the function with both threads unjoined, and destroying a
    // joinable std::thread ends the process.
    EXPECT_FALSE(constructed) << "the late helper must wait for the detection";
    // Must come before the joins, as the detector waits in its fake call until this is set.
    gRelease = true;
    detector.join();
    late.join();
    EXPECT_TRUE(disabled);
}

// A 32-bit process on Windows: the build's Wine prefix is a 64-bit one, so
// such a process runs under WOW64 there.
bool isWow64Process() { return !platform::testsupport::usesDriveTable() && sizeof(void*) == 4; }

// Uses no fakes, so the state comes from the platform the test runs on. The resets on both sides
// keep findings made under fakes out of this test, and this one's out of the others.
TEST(Wow64SystemTest, TheRealSystemAnswersAsTheProcessRuns) {
    Wow64Helper::resetForTesting();
    Wow64Helper helper;
    // Linux has no kernel32; a 64-bit Windows process is not under WOW64, a
    // 32-bit one on 64-bit Windows is.
    const int expected = platform::testsupport::usesDriveTable() ? Wow64Helper::kStateUnknown
                         : isWow64Process()                      ? Wow64Helper::kStateWow64
                                                                 : Wow64Helper::kStateNotWow64;
    EXPECT_EQ(Wow64Helper::state(), expected);
    // Under WOW64 the call is left out, so the thread running the tests keeps its redirection on.
    if (expected != Wow64Helper::kStateWow64) {
        EXPECT_FALSE(helper.wow64DisableWow64FsRedirection());
    }
    Wow64Helper::resetForTesting();
}

struct ProviderDeleter {
    void operator()(FsProvider* provider) const { delete provider; }
};
using ProviderPtr = std::unique_ptr<FsProvider, ProviderDeleter>;

// The provider's queries in a WOW64 process, on threads of their own: each
// thread starts with redirection on, whatever ran before it.
class Wow64ProcessTest : public testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp and the test body does not run, but TearDown still does.
        if (!isWow64Process()) GTEST_SKIP() << "needs a 32-bit process on 64-bit Windows";
        Wow64Helper::resetForTesting();
    }
    void TearDown() override { Wow64Helper::resetForTesting(); }

    template <class Body>
    static void onNewThread(Body body) {
        // Joins before returning, so bodies run one after another and the locals they captured by
        // reference can be read without a lock afterwards.
        std::thread(body).join();
    }

    // Built with the fixture, before SetUp resets the detection. All threads of a test share it,
    // so what differs between them comes from the thread and not from a new provider.
    ProviderPtr provider_{createProvider(nullptr)};
};

constexpr const char* kDetected = "::isWow64Process - process is wow64 [1]\n";
constexpr const char* kDisabled = "::wow64DisableWow64FsRedirection - fnWow64DisableWow64FsRedirection() success!\n";

// The WOW64 helper's messages among `records` from `from` to `to`, in order.
std::vector<std::string> wow64Messages(const std::vector<TraceRecord>& records, std::size_t from, std::size_t to) {
    std::vector<std::string> messages;
    // The range is half open: from is included, to is not, and a to past the end is cut to the
    // size.
    for (std::size_t i = from; i < to && i < records.size(); ++i) {
        if (records[i].function == "__isWow64Process" || records[i].function == "disableWow64FsRedirection") {
            messages.push_back(records[i].message);
        }
    }
    return messages;
}

// Two queries run on one thread and a third on a new one. The trace is then cut where each query
// ended, to show which of them detected WOW64 and which turned redirection off.
TEST_F(Wow64ProcessTest, EachThreadTurnsRedirectionOffBeforeItsFirstWalkAndNeverAgain) {
    ScopedTraceCapture trace;
    TestQuery query;
    query.scan(u"%CSIDL_SYSTEM%\\kernel32.dl?", false);
    RecordingVisitor visitor;
    std::size_t afterFirst = 0, afterSecond = 0;
    onNewThread([&] {
        EXPECT_EQ(provider_->executeQuery(&visitor, &query, nullptr, 60000), kFsQueryDone);
        // The number of records so far marks the border: the first query owns the records from 0
        // up to this index, and the second those from here up to afterSecond.
        afterFirst = trace.records().size();
        EXPECT_EQ(provider_->executeQuery(&visitor, &query, nullptr, 60000), kFsQueryDone);
        afterSecond = trace.records().size();
    });
    onNewThread([&] { EXPECT_EQ(provider_->executeQuery(&visitor, &query, nullptr, 60000), kFsQueryDone); });
    // Taken after both threads have been joined, so the third query's records are complete.
    const std::vector<TraceRecord> records = trace.records();

    EXPECT_EQ(wow64Messages(records, 0, afterFirst), (std::vector<std::string>{kFound, kDetected, kCalling, kDisabled}))
        << "the first query of the process: the detection, then this thread's redirection off";
    EXPECT_TRUE(wow64Messages(records, afterFirst, afterSecond).empty()) << "a second query on the same thread";
    EXPECT_EQ(wow64Messages(records, afterSecond, records.size()), (std::vector<std::string>{kCalling, kDisabled}))
        << "a query on a new thread turns redirection off for it first";
    // Off before the walk: the first scanning trace comes after the disabling.
    const auto scanning = std::find_if(records.begin(), records.end(), [](const TraceRecord& r) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        return r.message.rfind("FS_StandardProvider::executeQuery - scanning", 0) == 0;
    });
    const auto disabled =
        std::find_if(records.begin(), records.end(), [](const TraceRecord& r) { return r.message == kDisabled; });
    // If redirection was never turned off, the search gives the end position, which is not less
    // than any other, so the check fails.
    EXPECT_LT(disabled - records.begin(), scanning - records.begin());
    // One visitor collects from all three queries, each of which matches one file: 3 x 1.
    EXPECT_EQ(visitor.files().size(), 3u) << "kernel32.dll, once per query";
}

// The machine a PE file is built for (0x8664 x64, 0x014C x86), read through
// the calling thread's view of the file system; 0 when unreadable.
std::uint16_t machineOf(const std::u16string& path) {
    int error = 0;
    platform::ReadStream* stream = platform::openForReading(path.c_str(), &error);
    if (stream == nullptr) return 0;
    // Only the first 4096 bytes are read, so the PE header must begin within them.
    unsigned char header[4096] = {};
    const std::size_t n = platform::readStream(stream, header, sizeof header);
    platform::closeStream(stream);
    // The PE offset occupies bytes 0x3C to 0x3F, so at least 0x40 bytes must have arrived before
    // it is read.
    if (n < 0x40 || header[0] != 'M' || header[1] != 'Z') return 0;
    // The offset is stored low byte first: F8 00 00 00 gives 0xF8. The top byte is cast to
    // unsigned because shifting a value of 0x80 or more by 24 does not fit in an int.
    const std::uint32_t pe =
        header[0x3C] | header[0x3D] << 8 | header[0x3E] << 16 | static_cast<std::uint32_t>(header[0x3F]) << 24;
    if (pe + 6 > n || header[pe] != 'P' || header[pe + 1] != 'E') return 0;
    // The machine follows the four-byte signature, low byte first: 64 86 gives 0x8664 and 4C 01
    // gives 0x014C.
    return static_cast<std::uint16_t>(header[pe + 4] | header[pe + 5] << 8);
}

// The sorted names of the *.dll files of `directory`, as this thread sees it.
std::vector<std::u16string> dllNames(const std::u16string& directory) {
    std::vector<std::u16string> names;
    platform::FindData data;
    // The pattern is appended directly, so directory must end with a separator.
    platform::FindHandle handle = platform::findFirstFile((directory + u"*.dll").c_str(), &data);
    // A failed listing and one without matches both give an empty list.
    if (handle == nullptr) return names;
    // The opening call has already filled in the first entry, so it is handled before asking for
    // the next.
    do {
        if ((data.fileAttributes & platform::kAttributeDirectory) == 0) names.emplace_back(data.fileName);
    } while (platform::findNextFile(handle, &data));
    platform::findClose(handle);
    std::sort(names.begin(), names.end(),
              [](const std::u16string& a, const std::u16string& b) { return toUtf8(a) < toUtf8(b); });
    return names;
}

// Takes copies, so the callers' lists keep their case and order. Repeated names count, because
// whole lists are compared.
bool sameNamesIgnoringCase(std::vector<std::u16string> a, std::vector<std::u16string> b) {
    auto lower = [](std::vector<std::u16string>& names) {
        for (auto& name : names) {
            // Folds ASCII letters only: A (0x41) + 32 is a (0x61). Other characters must match
            // exactly.
            for (auto& c : name) c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
        }
        // Sorted after folding because folding changes the order: B sorts before a, but b sorts
        // after it.
        std::sort(names.begin(), names.end());
    };
    lower(a);
    lower(b);
    return a == b;
}

// Compares what the provider reported with two direct listings of the same path. One is made on
// the thread that ran the query, the other on a thread that never did. The report must match the
// first and differ from the second.
TEST_F(Wow64ProcessTest, AWalkOfTheSystemFolderReportsTheSixtyFourBitSystemsFiles) {
    TestQuery query;
    query.scan(u"%CSIDL_SYSTEM%\\*.dll", false);
    RecordingVisitor visitor;
    std::u16string directory;
    std::vector<std::u16string> seenUnredirected;
    std::uint16_t machineUnredirected = 0;
    onNewThread([&] {
        ASSERT_EQ(provider_->executeQuery(&visitor, &query, nullptr, 60000), kFsQueryDone);
        ASSERT_FALSE(visitor.files().empty());
        // Takes the path as the provider reported it, so both threads open exactly the same text
        // and only their redirection differs.
        directory = visitor.files()[0].path;
        // This thread's redirection is off now: it sees what the walk saw.
        seenUnredirected = dllNames(directory);
        machineUnredirected = machineOf(directory + u"kernel32.dll");
    });
    std::vector<std::u16string> seenRedirected;
    std::uint16_t machineRedirected = 0;
    onNewThread([&] {  // a thread that never queried: redirection on
        seenRedirected = dllNames(directory);
        machineRedirected = machineOf(directory + u"kernel32.dll");
    });
    std::vector<std::u16string> reported;
    for (const VisitedFile& file : visitor.files()) {
        // The scan must stay in the one folder, or comparing bare names below would mean nothing.
        EXPECT_EQ(file.path, directory);
        reported.push_back(file.name);
    }
    EXPECT_TRUE(sameNamesIgnoringCase(reported, seenUnredirected))
        << reported.size() << " reported, " << seenUnredirected.size() << " listed with redirection off";
    // Gives the check above its weight: if both views listed the same names, a match could not
    // show that redirection was off during the walk.
    EXPECT_FALSE(sameNamesIgnoringCase(reported, seenRedirected))
        << "the 32-bit view of " << toUtf8(directory) << " lists the same " << seenRedirected.size() << " DLLs";
    // The same path must lead to two different files. The machine in each header proves it even
    // where the names agree.
    EXPECT_EQ(machineUnredirected, 0x8664) << "kernel32.dll of the 64-bit system";
    EXPECT_EQ(machineRedirected, 0x014C) << "kernel32.dll of the 32-bit view";
}

}  // namespace
