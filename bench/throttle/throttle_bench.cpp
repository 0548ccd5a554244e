// What a pause point costs with the CPU throttle off: the call into the host's
// library, as the provider makes it after each checksum block and listing entry.
#include <benchmark/benchmark.h>

#include "host/base.h"

namespace {

void ThrottleOff(benchmark::State& state) {
    CpuThreshold::Initialize("");
    for (auto _ : state) CpuThreshold::doIteration();
}
BENCHMARK(ThrottleOff);

}  // namespace

BENCHMARK_MAIN();
