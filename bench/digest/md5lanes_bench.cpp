// Multi-lane MD5 against single-stream MD5 over the same bytes, fed in
// 4096-byte pieces as the checksum engine feeds its blocks: eight equal
// messages of 1 MiB (the lanes' best case), and messages of mixed lengths,
// where lanes finish at different times and are refilled with the next
// message (the refill's cost is the gap between the two rates of one path).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "digest/md5.h"
#include "digest/md5lanes.h"

namespace {

constexpr std::size_t kPiece = 4096;
constexpr std::size_t kHot = 64 * 1024;

// The bytes every message is made of: message bytes at offset o are
// hot()[o % kHot], so that they come from the cache as the engine's blocks
// do (it hashes each block right after reading it), and the figures are the
// kernels' and the scheduler's, not the memory's.
const std::vector<unsigned char>& hot() {
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> b(kHot);
        std::mt19937 random(5);
        for (auto& c : b) c = static_cast<unsigned char>(random());
        return b;
    }();
    return bytes;
}

// The piece of a message at `offset` (a multiple of kPiece), at most kPiece long.
const unsigned char* pieceAt(std::size_t offset) { return hot().data() + offset % kHot; }

using Lengths = std::vector<std::size_t>;

const Lengths& equalLengths() {
    static const Lengths lengths(8, 1u << 20);
    return lengths;
}

// 512 messages from 1 byte to 32 KiB, 8 MiB or so in all as the equal ones,
// so many that the end of the set, where lanes run out of messages, weighs
// little.
const Lengths& mixedLengths() {
    static const Lengths lengths = [] {
        std::mt19937 random(6);
        Lengths sizes;
        for (int i = 0; i < 4096; ++i) sizes.push_back(1 + random() % (32u * 1024));
        return sizes;
    }();
    return lengths;
}

std::int64_t totalBytes(const Lengths& lengths) {
    std::int64_t total = 0;
    for (const std::size_t length : lengths) total += static_cast<std::int64_t>(length);
    return total;
}

void singleStream(benchmark::State& state, const Lengths& lengths) {
    for (auto _ : state) {
        for (const std::size_t length : lengths) {
            digest::Md5 md5;
            for (std::size_t offset = 0; offset < length; offset += kPiece) {
                md5.update(pieceAt(offset), std::min(kPiece, length - offset));
            }
            std::uint8_t out[16];
            md5.finish(out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * totalBytes(lengths));
}

// Every message through the lanes, each lane taking the next message as soon
// as its digest is out.
void lanes(benchmark::State& state, digest::Md5LanesPath path, const Lengths& lengths) {
    if (digest::md5LanesKernel(path) == nullptr) {
        state.SkipWithError("this processor cannot run the path");
        return;
    }
    digest::Md5Lanes lanes(path);
    std::vector<std::size_t> message(lanes.width()), offset(lanes.width());
    for (auto _ : state) {
        std::size_t next = 0;
        const auto feed = [&](std::size_t lane) {
            const std::size_t length = lengths[message[lane]];
            const std::size_t take = std::min(kPiece, length - offset[lane]);
            lanes.feed(lane, pieceAt(offset[lane]), take);
            offset[lane] += take;
            if (offset[lane] == length) lanes.finish(lane);
        };
        const auto start = [&](std::size_t lane) {
            if (next == lengths.size()) return;
            message[lane] = next++;
            offset[lane] = 0;
            lanes.start(lane);
            feed(lane);
        };
        for (std::size_t lane = 0; lane < lanes.width(); ++lane) start(lane);
        while (const std::uint32_t handed = lanes.run()) {
            for (std::size_t lane = 0; lane < lanes.width(); ++lane) {
                if ((handed & (1u << lane)) == 0) continue;
                if (lanes.ready(lane)) {
                    std::uint8_t out[16];
                    lanes.digest(lane, out);
                    benchmark::DoNotOptimize(out);
                    start(lane);
                } else {
                    feed(lane);
                }
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * totalBytes(lengths));
}

// The path's kernel with `busy` of its lanes holding messages and the others
// idle, over 4 KiB of each: what a run with that many busy lanes gains over
// the single-stream function (Md5/ours), which decides below how many busy
// lanes a wide kernel needs to be worth running.
void busyLanes(benchmark::State& state, digest::Md5LanesPath path) {
    const digest::Md5LanesKernel kernel = digest::md5LanesKernel(path);
    const auto busy = static_cast<std::size_t>(state.range(0));
    if (kernel == nullptr || busy > digest::md5LanesWidth(path)) {
        state.SkipWithError("this processor cannot run the path, or it has fewer lanes");
        return;
    }
    alignas(64) digest::Md5LaneStates lanes{};
    const std::uint8_t* data[digest::kMaxMd5Lanes];
    for (std::size_t i = 0; i < digest::kMaxMd5Lanes; ++i) data[i] = hot().data() + 4096 * i;
    for (auto _ : state) {
        kernel(lanes, data, 64);
        benchmark::DoNotOptimize(lanes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * busy * 4096));
}

const bool kRegistered = [] {
    benchmark::RegisterBenchmark("Md5Lanes/8x1MiB/single-stream",
                                 [](benchmark::State& s) { singleStream(s, equalLengths()); });
    benchmark::RegisterBenchmark("Md5Lanes/mixed/single-stream",
                                 [](benchmark::State& s) { singleStream(s, mixedLengths()); });
    for (const digest::Md5LanesPath path : digest::kMd5LanesPaths) {
        const std::string name = digest::md5LanesPathName(path);
        benchmark::RegisterBenchmark(("Md5Lanes/8x1MiB/" + name).c_str(),
                                     [path](benchmark::State& s) { lanes(s, path, equalLengths()); });
        benchmark::RegisterBenchmark(("Md5Lanes/mixed/" + name).c_str(),
                                     [path](benchmark::State& s) { lanes(s, path, mixedLengths()); });
    }
    for (const digest::Md5LanesPath path : digest::kMd5LanesPaths) {
        benchmark::RegisterBenchmark((std::string("Md5Lanes/busy/") + digest::md5LanesPathName(path)).c_str(),
                                     [path](benchmark::State& s) { busyLanes(s, path); })
            ->DenseRange(1, static_cast<int>(digest::md5LanesWidth(path)));
    }
    return true;
}();

}  // namespace
