#pragma once
// The process-wide thread-local index that marks threads whose WOW64 step has
// run. It is allocated when the first provider is created and released when
// the last one is destroyed, so no live provider ever uses a freed index.
#include <cstdint>

namespace threadmarkslot {

// Takes a reference for a new provider, allocating the index on the first.
void acquire();
// Drops a provider's reference, releasing the index with the last.
void release();
// The current index (kTlsOutOfIndexes when none could be allocated).
std::uint32_t index();

}  // namespace threadmarkslot
