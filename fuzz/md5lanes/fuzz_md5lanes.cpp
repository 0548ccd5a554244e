// Multi-lane MD5 on every path this processor runs, against the single-stream
// MD5. The first byte gives the number of messages (1 to 24), the next two
// seed a small generator for their lengths, starts, the pieces they are fed
// in and what becomes of each; the rest is the data, which the messages take
// from cyclically, so that they may be longer than it.
//
// Checks: each path's kernel, called directly with states and blocks at
// unaligned places of the data, leaves each lane's state as the single-stream
// compression function does; and the scheduler, with some of its lanes in
// use, messages finished with their last piece or on the hand-back after it,
// and lanes abandoned (when handed back, or while they still have work) and
// their messages hashed again later, gives every message the single-stream
// digest, each exactly once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "digest/md5.h"
#include "digest/md5lanes.h"

using digest::kMaxMd5Lanes;
using digest::Md5Lanes;
using digest::Md5LanesPath;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

struct Generator {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    }
    // Mostly short, now and then past a few blocks.
    std::size_t pieceSize() {
        const std::uint32_t r = next();
        return (r & 7) == 0 ? 64 + r % 3000 : r % 130;
    }
};

struct Message {
    std::vector<std::uint8_t> bytes;
    std::uint8_t digest[16];
    bool finishLate;   // finished on the hand-back after its last piece
    bool abandonOnce;  // abandoned once midway, then hashed from the start again
};

void checkKernel(Md5LanesPath path, const std::uint8_t* data, std::size_t size, Generator& random) {
    const digest::Md5LanesKernel kernel = digest::md5LanesKernel(path);
    if (kernel == nullptr || size < 64) return;
    const std::size_t blocks = 1 + random.next() % std::min<std::size_t>(4, size / 64);
    alignas(64) digest::Md5LaneStates state;
    std::uint32_t expected[kMaxMd5Lanes][4];
    const std::uint8_t* lanes[kMaxMd5Lanes];
    for (std::size_t lane = 0; lane < kMaxMd5Lanes; ++lane) {
        lanes[lane] = data + random.next() % (size - blocks * 64 + 1);
        for (int w = 0; w < 4; ++w) state[w][lane] = expected[lane][w] = random.next() * 2654435761u;
        digest::detail::md5Blocks(expected[lane], lanes[lane], blocks);
    }
    kernel(state, lanes, blocks);
    for (std::size_t lane = 0; lane < digest::md5LanesWidth(path); ++lane) {
        for (int w = 0; w < 4; ++w) check(state[w][lane] == expected[lane][w]);
    }
}

void checkScheduler(Md5LanesPath path, std::vector<Message>& messages, Generator& random) {
    if (digest::md5LanesKernel(path) == nullptr) return;
    Md5Lanes lanes(path);
    check(lanes.path() == path && lanes.width() == digest::md5LanesWidth(path));
    const std::size_t width = lanes.width();
    const std::size_t use = 1 + random.next() % width;

    struct Slot {
        std::size_t message = 0;
        std::size_t offset = 0;
        bool busy = false;
    };
    Slot slots[kMaxMd5Lanes];
    std::deque<std::size_t> waiting;
    std::vector<bool> abandonLeft(messages.size());
    std::vector<int> digests(messages.size(), 0);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        waiting.push_back(i);
        abandonLeft[i] = messages[i].abandonOnce;
    }

    const auto feedNext = [&](std::size_t lane) {
        Slot& slot = slots[lane];
        const Message& message = messages[slot.message];
        const std::size_t left = message.bytes.size() - slot.offset;
        if (left == 0) {
            lanes.finish(lane);
            return;
        }
        const std::size_t take = std::min(left, random.pieceSize());
        lanes.feed(lane, message.bytes.data() + slot.offset, take);
        slot.offset += take;
        if (slot.offset == message.bytes.size() && !message.finishLate) lanes.finish(lane);
    };
    const auto startNext = [&](std::size_t lane) {
        Slot& slot = slots[lane];
        slot.busy = !waiting.empty();
        if (!slot.busy) return;
        slot.message = waiting.front();
        waiting.pop_front();
        slot.offset = 0;
        lanes.start(lane);
        feedNext(lane);
    };
    const auto abandon = [&](std::size_t lane) {
        abandonLeft[slots[lane].message] = false;
        lanes.abandon(lane);
        waiting.push_back(slots[lane].message);
        startNext(lane);
    };

    for (std::size_t lane = 0; lane < use; ++lane) startNext(lane);
    for (;;) {
        const std::uint32_t handed = lanes.run();
        if (handed == 0) break;
        for (std::size_t lane = 0; lane < width; ++lane) {
            if ((handed & (1u << lane)) == 0) continue;
            check(lane < use && slots[lane].busy);
            if (lanes.ready(lane)) {
                std::uint8_t out[16];
                lanes.digest(lane, out);
                check(std::memcmp(out, messages[slots[lane].message].digest, 16) == 0);
                ++digests[slots[lane].message];
                startNext(lane);
            } else if (abandonLeft[slots[lane].message] && slots[lane].offset > 0) {
                // This lane, and another that still has work, if one does.
                for (std::size_t other = 0; other < use; ++other) {
                    if (other != lane && (handed & (1u << other)) == 0 && slots[other].busy &&
                        abandonLeft[slots[other].message]) {
                        abandon(other);
                        break;
                    }
                }
                abandon(lane);
            } else {
                feedNext(lane);
            }
        }
    }
    for (const int count : digests) check(count == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t count = 1 + input[0] % 24;
    const std::uint32_t seed = (std::uint32_t{input[1]} << 8) | input[2];
    const std::uint8_t* data = input + 3;
    const std::size_t length = size - 3;

    Generator random{seed};
    std::vector<Message> messages(count);
    for (Message& message : messages) {
        const std::uint32_t r = random.next();
        const std::size_t bytes = length == 0 ? 0 : (r & 3) == 0 ? r % (3 * length + 200) : r % (length + 1);
        const std::size_t start = length == 0 ? 0 : random.next() % length;
        message.bytes.resize(bytes);
        for (std::size_t i = 0; i < bytes; ++i) message.bytes[i] = data[(start + i) % length];
        message.finishLate = (r >> 2) & 1;
        message.abandonOnce = ((r >> 3) & 7) == 0;
        digest::Md5 md5;
        md5.update(message.bytes.data(), message.bytes.size());
        md5.finish(message.digest);
    }

    for (const Md5LanesPath path : digest::kMd5LanesPaths) {
        Generator pathRandom{seed ^ (0x9E3779B9u * (static_cast<std::uint32_t>(path) + 1))};
        checkKernel(path, data, length, pathRandom);
        checkScheduler(path, messages, pathRandom);
    }
    return 0;
}
