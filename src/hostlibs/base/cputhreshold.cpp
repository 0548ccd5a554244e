// CpuThreshold: holds each thread that calls it at a share of one core by
// sleeping, so that a query keeps the setting's meaning on every thread that
// runs it (one thread: the process's share, as before).
//
// Every thread that calls doIteration keeps a measuring window; every 16th call
// it compares the thread's CPU time in the window with the wall time and, when
// the share is exceeded, sleeps until it is met. Windows restart each second so
// the throttle adapts to phases of the work.
#include <atomic>
#include <cctype>
#include <cstdlib>

#include "base/throttle_stats.h"
#include "host/base.h"
#include "platform/platform.h"

const int CPU_THROTTLE_ITERATION_FACTOR_SMALL = 16;
const int CPU_THROTTLE_ITERATION_FACTOR_NORMAL = 256;

namespace {

std::atomic<int> gPercent{0};  // 0: off
std::atomic<unsigned> gGeneration{0};
std::atomic<long> gPauses{0};

struct Window {
    std::uint64_t wallStart = 0;
    std::uint64_t cpuStart = 0;
    unsigned calls = 0;
    unsigned generation = ~0u;
};

thread_local Window tWindow;
thread_local long tCallsWhileOn = 0;

constexpr std::uint64_t kMinimumWindowNs = 5'000'000;
constexpr std::uint64_t kWindowRestartNs = 1'000'000'000;

void restartWindow(Window& window) {
    window.wallStart = platform::monotonicNanoseconds();
    window.cpuStart = platform::threadCpuNanoseconds();
}

void throttle(int percent) {
    ++tCallsWhileOn;
    Window& window = tWindow;
    if ((++window.calls & 15u) != 0) return;
    const unsigned generation = gGeneration.load(std::memory_order_relaxed);
    if (window.generation != generation) {
        window.generation = generation;
        restartWindow(window);
        return;
    }
    const std::uint64_t wall = platform::monotonicNanoseconds() - window.wallStart;
    if (wall < kMinimumWindowNs) return;
    const std::uint64_t cpu = platform::threadCpuNanoseconds() - window.cpuStart;
    const std::uint64_t wallNeeded = cpu * 100u / static_cast<unsigned>(percent);
    if (wallNeeded > wall) {
        const std::uint64_t pauseMs = (wallNeeded - wall) / 1'000'000u;
        if (pauseMs > 0) {
            gPauses.fetch_add(1, std::memory_order_relaxed);
            platform::sleepMilliseconds(static_cast<std::uint32_t>(pauseMs > 2000 ? 2000 : pauseMs));
        }
    }
    if (wall > kWindowRestartNs) restartWindow(window);
}

// "25" or "25%", surrounded by spaces: 1 to 99. Anything else: 0 (off).
int parsePercent(const char* setting) {
    if (setting == nullptr) return 0;
    const char* p = setting;
    while (*p == ' ' || *p == '\t') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
    long value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        value = value * 10 + (*p - '0');
        if (value > 1000) return 0;
        ++p;
    }
    if (*p == '%') ++p;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != 0 || value < 1 || value > 99) return 0;
    return static_cast<int>(value);
}

}  // namespace

long cpuThresholdPauses() { return gPauses.load(std::memory_order_relaxed); }

long cpuThresholdCallsOnThisThread() { return tCallsWhileOn; }

void CpuThreshold::Initialize(const char* setting) {
    gPercent.store(parsePercent(setting), std::memory_order_relaxed);
    gGeneration.fetch_add(1, std::memory_order_relaxed);
}

void CpuThreshold::doIteration() {
    const int percent = gPercent.load(std::memory_order_relaxed);
    if (percent == 0) return;
    throttle(percent);
}
