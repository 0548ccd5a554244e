// The signature index at 10 and 10,000,000 entries (and 1,000,000 to build):
// building it from a CRC32 list and an MD5 list of that many random values,
// and looking up files' values in it, against the linear rule at 10 entries.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "fscommon/scan/filechecksums.h"
#include "fscommon/scan/signatureindex.h"

using namespace fscommon;

namespace {

// Measures how long a SignatureIndex takes to build and to answer lookups, next to matchSignatures
// working on the same lists directly. hostLists makes the random CRC32 and MD5 lists and keeps
// them for later benchmarks, and queries makes the file values to look up. Both draw from
// nextRandom, a SplitMix64 generator with fixed seeds, so each run sees the same data. Lists and
// queries are ready before the timed loops start.
std::uint64_t nextRandom(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

struct HostLists {
    std::vector<std::uint32_t> crc32;
    std::vector<FsMd5Digest> md5;
    // The view points into the two vectors above, so they must not be resized or reallocated once
    // it is set.
    FsSignatureLists view;
};

// Lists are built once per size and stay in memory until exit, as the benchmark functions can be
// entered several times for one size. At 10,000,000 entries the CRC32 list alone takes 40 MB.
const HostLists& hostLists(std::size_t count) {
    static std::map<std::size_t, std::unique_ptr<HostLists>> cache;
    auto& entry = cache[count];
    if (!entry) {
        entry = std::make_unique<HostLists>();
        std::uint64_t seed = count;
        entry->crc32.resize(count);
        entry->md5.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            entry->crc32[i] = static_cast<std::uint32_t>(nextRandom(seed));
            // Braced initializers are evaluated left to right, so the order of the two draws is
            // fixed and the digests are reproducible.
            const std::uint64_t words[2] = {nextRandom(seed), nextRandom(seed)};
            std::memcpy(entry->md5[i].bytes, words, 16);
        }
        auto* crcs = entry->crc32.data();
        auto* md5s = entry->md5.data();
        entry->view.crc32 = {crcs, crcs + count, crcs + count};
        entry->view.md5 = {md5s, md5s + count, md5s + count};
    }
    return *entry;
}

// Files' values: random, so nearly all miss, as most files of a scan do.
std::vector<FileChecksums> queries() {
    std::vector<FileChecksums> files(4096);
    // The seed differs from the list sizes used as seeds in hostLists, so the queries do not
    // replay a list's sequence. Against 10,000,000 random CRC32 values, about 4096 * 10000000 /
    // 2^32, or 10 files, share one by chance.
    std::uint64_t seed = 99;
    for (auto& f : files) {
        f.ok = 1;
        f.request = kChecksumCrc32 | kChecksumMd5;
        f.crc32 = static_cast<std::uint32_t>(nextRandom(seed));
        const std::uint64_t words[2] = {nextRandom(seed), nextRandom(seed)};
        std::memcpy(f.md5, words, 16);
    }
    return files;
}

void Build(benchmark::State& state) {
    const HostLists& lists = hostLists(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // The index is also destroyed inside the loop, so the time covers freeing it as well.
        SignatureIndex index(lists.view);
        benchmark::DoNotOptimize(index);
    }
    // Two lists of range(0) values go in, so an argument of 10 counts as 20 items.
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

void Lookup(benchmark::State& state) {
    const HostLists& lists = hostLists(static_cast<std::size_t>(state.range(0)));
    const SignatureIndex index(lists.view);
    const std::vector<FileChecksums> files = queries();
    std::size_t hits = 0;
    for (auto _ : state) {
        // Summing the results and using the sum after the loop keeps the lookups from being
        // optimized away.
        for (const auto& f : files) hits += index.matches(f);
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * files.size()));
}

void LinearLookup(benchmark::State& state) {
    const HostLists& lists = hostLists(static_cast<std::size_t>(state.range(0)));
    const std::vector<FileChecksums> files = queries();
    std::size_t hits = 0;
    for (auto _ : state) {
        for (const auto& f : files) hits += matchSignatures(lists.view, f);
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * files.size()));
}

BENCHMARK(Build)->Name("SignatureIndex/build")->Arg(10)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(Lookup)->Name("SignatureIndex/lookup")->Arg(10)->Arg(10000000);
// Only the small size is run, to be set against the index's lookup at 10 entries.
BENCHMARK(LinearLookup)->Name("SignatureIndex/linear")->Arg(10);

}  // namespace
