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
