/*
 * Finds out once per process whether it runs under WOW64, and turns file-system redirection off on
 * request. Every constructor enters isWow64Process: one helper looks up the kernel32 entry points
 * and stores the outcome in process-wide atomics, while the others wait until it is published.
 * wow64DisableWow64FsRedirection then relies on that stored state and entry point and does no
 * detection of its own. What the disabling call saves is kept in the helper, not shared.
 */
#include "fscommon/drives/wow64helper.h"

#include <atomic>

#include "fscommon/drives/spinwait.h"
#include "host/cclogwrapper.h"
#include "platform/platform.h"

namespace fscommon {

namespace {

constexpr const char* kUnit = "src/fscanner/fscommon/wow64helper";
constexpr const char* kDetection = "__isWow64Process";
constexpr const char* kDisabling = "disableWow64FsRedirection";

// Only the helper that takes the counter from 1 runs the detection; it never
// comes back to 1, as it is 64 bits wide and only goes down.
std::atomic<std::int64_t> gDetectionCounter{1};
std::atomic<int> gState{Wow64Helper::kStateUnknown};
// Null until the detection has run, and afterwards too if kernel32 does not export the function.
std::atomic<platform::ProcAddress> gDisableEntry{nullptr};
// Set once the detection has finished, whatever it found; later helpers wait for it.
std::atomic<bool> gDetected{false};

}  // namespace

Wow64Helper::Wow64Helper() : log_(getCcLogFs()) { isWow64Process(); }

void Wow64Helper::isWow64Process() {
    // fetch_sub returns the value before the subtraction: the first helper gets 1 and goes on, the
    // next ones get 0, -1 and so on and wait.
    if (gDetectionCounter.fetch_sub(1, std::memory_order_acq_rel) != 1) {
        // Another helper runs or ran the detection: act on what it finds.
        waitUntil([] { return gDetected.load(std::memory_order_acquire); });
        return;
    }
    struct Finish {
        // Running in a destructor, this store happens on every return below; a path that missed it
        // would leave the waiting helpers looping forever. Its release order pairs with their
        // acquire load, so the relaxed stores made earlier to gState and gDisableEntry are visible
        // to them.
        ~Finish() { gDetected.store(true, std::memory_order_release); }
    } finish;

    const platform::ModuleHandle kernel32 = platform::getModuleHandle(u"kernel32");
    // The state stays kStateUnknown here, so redirection will not be touched.
    if (kernel32 == nullptr) return;
    gDisableEntry.store(platform::getProcAddress(kernel32, "Wow64DisableWow64FsRedirection"),
                        std::memory_order_relaxed);
    const platform::ProcAddress isWow64Entry = platform::getProcAddress(kernel32, "IsWow64Process");
    if (isWow64Entry == nullptr) {
        gState.store(kStateNoIsWow64, std::memory_order_relaxed);
        log_->traceMAX(__LINE__, kUnit, kDetection,
                       "::isWow64Process - IsWow64Process() not found (win 2K or previous versions)\n");
        return;
    }
    log_->traceMAX(__LINE__, kUnit, kDetection, "::isWow64Process - IsWow64Process() found! calling...\n");
    std::int32_t answer = 0;
    if (!platform::callIsWow64Process(isWow64Entry, &answer)) {
        // The error code is read while the arguments are evaluated, before the tracing itself can
        // change it.
        log_->traceMAX(__LINE__, kUnit, kDetection, "::isWow64Process - fnIsWow64Process() returns with error [%d]\n",
                       static_cast<int>(platform::getLastError()));
        gState.store(kStateUnknown, std::memory_order_relaxed);
        return;
    }
    const bool wow64 = answer == 1;
    gState.store(wow64 ? kStateWow64 : kStateNotWow64, std::memory_order_relaxed);
    log_->traceMAX(__LINE__, kUnit, kDetection, "::isWow64Process - process %s [1]\n",
                   wow64 ? "is wow64" : "is not wow64");
}

bool Wow64Helper::wow64DisableWow64FsRedirection() {
    // Unknown and missing detection results end here too, not just a native process. Relaxed loads
    // are enough because the constructor has either run the detection or waited for it with
    // acquire order.
    if (gState.load(std::memory_order_relaxed) != kStateWow64) return false;
    const platform::ProcAddress entry = gDisableEntry.load(std::memory_order_relaxed);
    if (entry == nullptr) {
        log_->traceMAX(__LINE__, kUnit, kDisabling,
                       "::wow64DisableWow64FsRedirection - Wow64DisableWow64FsRedirection() not found!\n");
        return false;
    }
    log_->traceMAX(__LINE__, kUnit, kDisabling,
                   "::wow64DisableWow64FsRedirection - Wow64DisableWow64FsRedirection() found! calling...\n");
    // Only an answer of 1 counts as success; any other result is traced with the last error and
    // reported as false.
    if (platform::callWow64DisableFsRedirection(entry, &savedRedirection_) == 1) {
        log_->traceMAX(__LINE__, kUnit, kDisabling,
                       "::wow64DisableWow64FsRedirection - fnWow64DisableWow64FsRedirection() success!\n");
        return true;
    }
    log_->traceMAX(__LINE__, kUnit, kDisabling,
                   "::wow64DisableWow64FsRedirection - fnWow64DisableWow64FsRedirection() returns with error [%d]\n",
                   static_cast<int>(platform::getLastError()));
    return false;
}

int Wow64Helper::state() { return gState.load(std::memory_order_acquire); }

void Wow64Helper::resetForTesting() {
    gState.store(kStateUnknown);
    gDisableEntry.store(nullptr);
    gDetected.store(false);
    // The counter goes back last because the value 1 is what admits a new detection; the old
    // state, entry point and flag are cleared by then.
    gDetectionCounter.store(1);
}

}  // namespace fscommon
