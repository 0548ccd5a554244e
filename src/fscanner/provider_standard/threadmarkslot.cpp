/*
 * Counts the live providers and keeps their shared thread-local index in one atomic word. acquire
 * allocates an index when the count is 0 and otherwise only raises the count; release lowers it
 * and frees the index at the last reference. Both retry their compare-and-swap until no other
 * thread has changed the word in between.
 */
#include "provider_standard/threadmarkslot.h"

#include <atomic>

#include "platform/platform.h"

namespace threadmarkslot {
namespace {

// Live provider count in the high half, index in the low half, so both change
// together in one compare-and-swap.
std::atomic<std::uint64_t> gState{platform::kTlsOutOfIndexes};

// For example, count 2 with index 5 gives 0x0000000200000005.
constexpr std::uint64_t pack(std::uint32_t count, std::uint32_t slot) {
    return (static_cast<std::uint64_t>(count) << 32) | slot;
}
constexpr std::uint32_t countOf(std::uint64_t state) { return static_cast<std::uint32_t>(state >> 32); }
constexpr std::uint32_t slotOf(std::uint64_t state) { return static_cast<std::uint32_t>(state); }

}  // namespace

void acquire() {
    std::uint64_t state = gState.load(std::memory_order_acquire);
    for (;;) {
        if (countOf(state) > 0) {
            if (gState.compare_exchange_weak(state, pack(countOf(state) + 1, slotOf(state)),
                                             std::memory_order_acq_rel)) {
                return;
            }
            continue;
        }
        const std::uint32_t fresh = platform::tlsAlloc();
        // On failure another thread changed the word first: the fresh index is given back and the
        // loop looks again.
        if (gState.compare_exchange_strong(state, pack(1, fresh), std::memory_order_acq_rel)) return;
        if (fresh != platform::kTlsOutOfIndexes) platform::tlsFree(fresh);
    }
}

void release() {
    std::uint64_t state = gState.load(std::memory_order_acquire);
    for (;;) {
        if (countOf(state) == 0) return;
        const bool last = countOf(state) == 1;
        const std::uint64_t next = last ? pack(0, platform::kTlsOutOfIndexes) : pack(countOf(state) - 1, slotOf(state));
        if (gState.compare_exchange_weak(state, next, std::memory_order_acq_rel)) {
            // Freed only after the swap, when index() no longer hands it out.
            if (last && slotOf(state) != platform::kTlsOutOfIndexes) platform::tlsFree(slotOf(state));
            return;
        }
    }
}

std::uint32_t index() { return slotOf(gState.load(std::memory_order_acquire)); }

}  // namespace threadmarkslot
