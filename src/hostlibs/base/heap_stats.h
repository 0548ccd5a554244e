#pragma once
// Counters of the stand-in text heap, so tests can show that nothing leaks.
#include <cstdint>

struct ZelmHeapStats {
    std::int64_t allocations;  // successful zelm_malloc calls since start
    std::int64_t releases;     // zelm_free calls with a non-null block
    std::int64_t liveBlocks;   // allocations - releases
    std::int64_t liveBytes;    // bytes of the live blocks
};

ZelmHeapStats zelmHeapStats();

// Test hook: the `n`-th zelm_malloc call from now returns null (1: the next
// one), as a heap that has run out would; 0 turns it off. Returns whether the
// hook set before this call went off.
bool zelmFailNthAllocation(std::int64_t n);
