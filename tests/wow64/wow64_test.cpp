// WOW64 detection once per process and redirection turned off per thread,
// through fake kernel32 entries; and what the real system answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "fscommon/wow64helper.h"
#include "platform/seam.h"
#include "platform/testsupport/testsupport.h"
#include "tracecapture.h"

namespace {

// A fake kernel32 whose entries behave as each case says.
struct FakeSystem {
    bool hasKernel32 = true;
    bool hasIsWow64 = true;
    bool hasDisable = true;
    bool isWow64CallSucceeds = true;
    std::int32_t isWow64Answer = 1;
    std::int32_t disableResult = 1;
};

FakeSystem gSystem;
std::atomic<int> gDisableCalls{0};
int gModuleTag, gIsWow64Tag, gDisableTag;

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
            if (module != &gModuleTag) return nullptr;
            if (std::string(entry) == "IsWow64Process") return gSystem.hasIsWow64 ? &gIsWow64Tag : nullptr;
            if (std::string(entry) == "Wow64DisableWow64FsRedirection") return gSystem.hasDisable ? &gDisableTag : nullptr;
            return nullptr;
        };
        ops_->callIsWow64Process = [](platform::ProcAddress entry, std::int32_t* answer) -> bool {
            EXPECT_EQ(entry, &gIsWow64Tag);
            EXPECT_EQ(*answer, 0);  // preset to FALSE
            if (!gSystem.isWow64CallSucceeds) {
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
            if (gSystem.disableResult != 1) platform::setLastError(5);
            return gSystem.disableResult;
        };
    }
    void TearDown() override { Wow64Helper::resetForTesting(); }

    platform::ScopedOperations ops_;
};

constexpr const char* kFound = "::isWow64Process - IsWow64Process() found! calling...\n";
constexpr const char* kCalling =
    "::wow64DisableWow64FsRedirection - Wow64DisableWow64FsRedirection() found! calling...\n";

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
        {"under WOW64", {}, Wow64Helper::kStateWow64, true,
         {kFound, "::isWow64Process - process is wow64 [1]\n"},
         {kCalling, "::wow64DisableWow64FsRedirection - fnWow64DisableWow64FsRedirection() success!\n"}},
        {"under WOW64, disabling fails", {.disableResult = 0}, Wow64Helper::kStateWow64, false,
         {kFound, "::isWow64Process - process is wow64 [1]\n"},
         {kCalling, "::wow64DisableWow64FsRedirection - fnWow64DisableWow64FsRedirection() returns with error [5]\n"}},
        {"under WOW64, a BOOL other than TRUE", {.disableResult = 2}, Wow64Helper::kStateWow64, false,
         {kFound, "::isWow64Process - process is wow64 [1]\n"},
         {kCalling, "::wow64DisableWow64FsRedirection - fnWow64DisableWow64FsRedirection() returns with error [5]\n"}},
        {"under WOW64, no disabling entry", {.hasDisable = false}, Wow64Helper::kStateWow64, false,
         {kFound, "::isWow64Process - process is wow64 [1]\n"},
         {"::wow64DisableWow64FsRedirection - Wow64DisableWow64FsRedirection() not found!\n"}},
        {"not WOW64", {.isWow64Answer = 0}, Wow64Helper::kStateNotWow64, false,
         {kFound, "::isWow64Process - process is not wow64 [1]\n"}, {}},
        {"IsWow64Process fails", {.isWow64CallSucceeds = false}, Wow64Helper::kStateUnknown, false,
         {kFound, "::isWow64Process - fnIsWow64Process() returns with error [6]\n"}, {}},
        {"no IsWow64Process", {.hasIsWow64 = false}, Wow64Helper::kStateNoIsWow64, false,
         {"::isWow64Process - IsWow64Process() not found (win 2K or previous versions)\n"}, {}},
        {"no kernel32", {.hasKernel32 = false}, Wow64Helper::kStateUnknown, false, {}, {}},
    };
    for (const Case& c : cases) {
        Wow64Helper::resetForTesting();
        gSystem = c.system;
        gDisableCalls = 0;
        ScopedTraceCapture trace;
        Wow64Helper helper;
        EXPECT_EQ(Wow64Helper::state(), c.state) << c.what;
        EXPECT_EQ(helper.wow64DisableWow64FsRedirection(), c.disabled) << c.what;
        EXPECT_EQ(trace.messagesOf("__isWow64Process"), c.detection) << c.what;
        EXPECT_EQ(trace.messagesOf("disableWow64FsRedirection"), c.disabling) << c.what;
        EXPECT_EQ(trace.messages().size(), c.detection.size() + c.disabling.size()) << c.what;
        if (c.state != Wow64Helper::kStateWow64) {
            EXPECT_EQ(gDisableCalls, 0) << c.what;
        }
        for (const auto& record : trace.records()) EXPECT_EQ(record.source, "src/fscanner/fscommon/wow64helper");
    }
}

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
    std::thread([&] { disabledOnOtherThread = Wow64Helper().wow64DisableWow64FsRedirection(); }).join();
    EXPECT_TRUE(disabledOnOtherThread);
    EXPECT_EQ(gDisableCalls, 2);
}

// A helper built while the detection still runs on another thread waits for
// its end and acts on what it found, not on the initial "unknown".
std::atomic<bool> gDetecting{false}, gRelease{false};

TEST_F(Wow64Test, AHelperBuiltDuringTheDetectionActsOnItsResult) {
    gDetecting = false;
    gRelease = false;
    ops_->callIsWow64Process = [](platform::ProcAddress, std::int32_t* answer) -> bool {
        gDetecting = true;
        while (!gRelease) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        *answer = 1;
        return true;
    };
    std::thread detector([] { Wow64Helper helper; });
    while (!gDetecting) std::this_thread::yield();
    std::atomic<bool> constructed{false};
    bool disabled = false;
    std::thread late([&] {
        Wow64Helper helper;
        constructed = true;
        disabled = helper.wow64DisableWow64FsRedirection();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(constructed) << "the late helper must wait for the detection";
    gRelease = true;
    detector.join();
    late.join();
    EXPECT_TRUE(disabled);
}

TEST(Wow64SystemTest, TheRealSystemIsNotWow64) {
    Wow64Helper::resetForTesting();
    Wow64Helper helper;
    // A 64-bit Windows process is not under WOW64; Linux has no kernel32.
    EXPECT_EQ(Wow64Helper::state(), platform::testsupport::usesDriveTable() ? Wow64Helper::kStateUnknown
                                                                            : Wow64Helper::kStateNotWow64);
    EXPECT_FALSE(helper.wow64DisableWow64FsRedirection());
    Wow64Helper::resetForTesting();
}

}  // namespace
