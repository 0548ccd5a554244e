// The text heap: the C heap with a size header and counters.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/heap_stats.h"
#include "host/base.h"

namespace {

constexpr std::size_t kHeaderSize = 16;  // keeps the block as aligned as the C heap's (16 bytes; x86: 8)

std::atomic<std::int64_t> gAllocations{0};
std::atomic<std::int64_t> gReleases{0};
std::atomic<std::int64_t> gLiveBytes{0};
std::atomic<std::int64_t> gFailCountdown{0};  // 0: off
std::atomic<bool> gFailed{false};

// Whether this call is the one the test hook fails.
bool failsNow() {
    if (gFailCountdown.load(std::memory_order_relaxed) == 0) return false;
    // fetch_sub returns the value before it: with 3 set, the calls see 3, 2 and 1, and the third
    // fails. The counter is then 0, which turns the hook off.
    if (gFailCountdown.fetch_sub(1, std::memory_order_relaxed) != 1) return false;
    gFailed.store(true, std::memory_order_relaxed);
    return true;
}

}  // namespace

// The header holds the requested size, which zelm_free needs for the live byte count. The first
// test keeps size + kHeaderSize from wrapping round to a small block.
void* zelm_malloc(std::size_t size) {
    if (size > static_cast<std::size_t>(-1) - kHeaderSize || failsNow()) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeaderSize));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    gLiveBytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    return block + kHeaderSize;
}

// Takes only null or a pointer from zelm_malloc, since it steps back 16 bytes to find the header
// and the real block.
void zelm_free(void* pointer) {
    if (pointer == nullptr) return;
    auto* block = static_cast<unsigned char*>(pointer) - kHeaderSize;
    std::size_t size;
    std::memcpy(&size, block, sizeof size);
    gReleases.fetch_add(1, std::memory_order_relaxed);
    gLiveBytes.fetch_sub(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    std::free(block);
}

// The counters are read one by one, so the figures agree exactly only while no other thread
// allocates or frees.
ZelmHeapStats zelmHeapStats() {
    ZelmHeapStats stats{};
    stats.allocations = gAllocations.load(std::memory_order_relaxed);
    stats.releases = gReleases.load(std::memory_order_relaxed);
    stats.liveBlocks = stats.allocations - stats.releases;
    stats.liveBytes = gLiveBytes.load(std::memory_order_relaxed);
    return stats;
}

bool zelmFailNthAllocation(std::int64_t n) {
    const bool failed = gFailed.exchange(false, std::memory_order_relaxed);
    gFailCountdown.store(n > 0 ? n : 0, std::memory_order_relaxed);
    return failed;
}
