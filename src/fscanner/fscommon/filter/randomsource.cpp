#include "fscommon/filter/randomsource.h"

#include <atomic>
#include <ctime>

namespace fscommon {

namespace {

constexpr std::uint64_t kGoldenGamma = 0x9E3779B97F4A7C15ull;

std::atomic<std::uint64_t>& generatorState() {
    static std::atomic<std::uint64_t> state{static_cast<std::uint64_t>(std::time(nullptr)) * kGoldenGamma};
    return state;
}

}  // namespace

// SplitMix64: each draw advances a shared counter atomically and mixes it.
std::uint32_t providerRandom() {
    std::uint64_t z = generatorState().fetch_add(kGoldenGamma, std::memory_order_relaxed) + kGoldenGamma;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<std::uint32_t>(z >> 32);
}

}  // namespace fscommon
