// Multi-lane MD5 against single-stream MD5 over the same bytes, fed in
// 4096-byte pieces as the checksum engine feeds its blocks: eight equal
// buffers of 1 MiB (the lanes' best case), and buffers of mixed lengths, where
// lanes finish at different times and are refilled with the next buffer (the
// refill's cost is the gap between the two rates of one path).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "digest/md5.h"
#include "digest/md5lanes.h"

namespace {

constexpr std::size_t kPiece = 4096;

using Buffers = std::vector<std::vector<unsigned char>>;

Buffers makeBuffers(const std::vector<std::size_t>& sizes) {
    Buffers buffers;
    std::mt19937 random(5);
    for (const std::size_t size : sizes) {
        std::vector<unsigned char> bytes(size);
        for (auto& b : bytes) b = static_cast<unsigned char>(random());
        buffers.push_back(std::move(bytes));
    }
    return buffers;
}

const Buffers& equalBuffers() {
    static const Buffers buffers = makeBuffers(std::vector<std::size_t>(8, 1u << 20));
    return buffers;
}

// 512 buffers from 1 byte to 32 KiB, 8 MiB or so in all as the equal ones (a
// larger set no longer fits the cache and measures the memory instead), so
// many that the end of the set, where lanes run out of buffers, weighs little.
const Buffers& mixedBuffers() {
    static const Buffers buffers = [] {
        std::mt19937 random(6);
        std::vector<std::size_t> sizes;
        for (int i = 0; i < 512; ++i) sizes.push_back(1 + random() % (32u * 1024));
        return makeBuffers(sizes);
    }();
    return buffers;
}

std::int64_t totalBytes(const Buffers& buffers) {
    std::int64_t total = 0;
    for (const auto& b : buffers) total += static_cast<std::int64_t>(b.size());
    return total;
}

void singleStream(benchmark::State& state, const Buffers& buffers) {
    for (auto _ : state) {
        for (const auto& bytes : buffers) {
            digest::Md5 md5;
            for (std::size_t offset = 0; offset < bytes.size(); offset += kPiece) {
                md5.update(bytes.data() + offset, std::min(kPiece, bytes.size() - offset));
            }
            std::uint8_t out[16];
            md5.finish(out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * totalBytes(buffers));
}

// Every buffer through the lanes, each lane taking the next buffer as soon as
// its digest is out.
void lanes(benchmark::State& state, digest::Md5LanesPath path, const Buffers& buffers) {
    if (digest::md5LanesKernel(path) == nullptr) {
        state.SkipWithError("this processor cannot run the path");
        return;
    }
    digest::Md5Lanes lanes(path);
    std::vector<std::size_t> message(lanes.width()), offset(lanes.width());
    for (auto _ : state) {
        std::size_t next = 0;
        const auto feed = [&](std::size_t lane) {
            const auto& bytes = buffers[message[lane]];
            const std::size_t take = std::min(kPiece, bytes.size() - offset[lane]);
            lanes.feed(lane, bytes.data() + offset[lane], take);
            offset[lane] += take;
            if (offset[lane] == bytes.size()) lanes.finish(lane);
        };
        const auto start = [&](std::size_t lane) {
            if (next == buffers.size()) return;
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
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * totalBytes(buffers));
}

const bool kRegistered = [] {
    benchmark::RegisterBenchmark("Md5Lanes/8x1MiB/single-stream",
                                 [](benchmark::State& s) { singleStream(s, equalBuffers()); });
    benchmark::RegisterBenchmark("Md5Lanes/mixed/single-stream",
                                 [](benchmark::State& s) { singleStream(s, mixedBuffers()); });
    for (const digest::Md5LanesPath path : digest::kMd5LanesPaths) {
        const std::string name = digest::md5LanesPathName(path);
        benchmark::RegisterBenchmark(("Md5Lanes/8x1MiB/" + name).c_str(),
                                     [path](benchmark::State& s) { lanes(s, path, equalBuffers()); });
        benchmark::RegisterBenchmark(("Md5Lanes/mixed/" + name).c_str(),
                                     [path](benchmark::State& s) { lanes(s, path, mixedBuffers()); });
    }
    return true;
}();

}  // namespace
