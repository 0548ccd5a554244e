#pragma once
// The provider's own source of pseudo-random numbers, seeded once per process
// from the time. It leaves the C library's rand() sequence alone and may be
// drawn from on any thread.
#include <cstdint>

namespace fscommon {

std::uint32_t providerRandom();

}  // namespace fscommon
