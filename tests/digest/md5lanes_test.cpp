// Multi-lane MD5 on every path: each lane's digest equals the single-stream
// MD5 of its message (and Python's hashlib for fixed inputs), whatever the
// lengths, the number of lanes in use, the order in which lanes finish, the
// pieces they are fed in and the refills of lanes that finished.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "digest/md5.h"
#include "digest/md5lanes.h"
#include "textconv.h"

namespace {

using digest::Md5Lanes;
using digest::Md5LanesPath;
using Message = std::vector<std::uint8_t>;

std::string singleStreamMd5(const Message& message) {
    digest::Md5 md5;
    md5.update(message.data(), message.size());
    std::uint8_t out[16];
    md5.finish(out);
    return hex(out, sizeof out);
}

// The bytes hashlib was given for the known answers below.
Message pattern(std::size_t size, std::uint64_t seed) {
    Message bytes(size);
    for (std::uint64_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 2654435761u + seed * 40503u) >> 13);
    return bytes;
}

Message randomMessage(std::size_t size, std::mt19937& random) {
    Message bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// Piece sizes that split messages across block boundaries at odd places.
constexpr std::size_t kPieces[] = {4096, 1, 63, 64, 65, 7, 128, 4095, 200, 4097, 3, 1000};

struct LaneRun {
    std::vector<std::string> digests;   // in message order
    std::vector<std::size_t> finished;  // message indexes in the order their digests came back
};

// Hashes every message through at most `useLanes` lanes of the path, each
// lane taking the next message as soon as its digest is out. Every lane is
// fed one piece each time it is handed back; an even-numbered message is
// finished with its last piece, an odd one on the hand-back after it.
LaneRun hashThroughLanes(Md5LanesPath path, const std::vector<Message>& messages, std::size_t useLanes,
                         std::size_t firstPiece = 0) {
    Md5Lanes lanes(path);
    EXPECT_EQ(lanes.path(), path);
    useLanes = std::min(useLanes, lanes.width());
    struct Slot {
        std::size_t message = 0;
        std::size_t offset = 0;
        std::size_t piece = 0;
        bool busy = false;
    };
    std::vector<Slot> slots(lanes.width());
    LaneRun result;
    result.digests.resize(messages.size());
    std::size_t next = 0;

    const auto feedNext = [&](std::size_t lane) {
        Slot& slot = slots[lane];
        const Message& message = messages[slot.message];
        const std::size_t left = message.size() - slot.offset;
        if (left == 0) {
            lanes.finish(lane);
            return;
        }
        const std::size_t take = std::min(left, kPieces[slot.piece++ % std::size(kPieces)]);
        lanes.feed(lane, message.data() + slot.offset, take);
        slot.offset += take;
        if (slot.offset == message.size() && slot.message % 2 == 0) lanes.finish(lane);
    };
    const auto startNext = [&](std::size_t lane) {
        Slot& slot = slots[lane];
        slot.busy = next < messages.size();
        if (!slot.busy) return;
        slot.message = next++;
        slot.offset = 0;
        slot.piece = firstPiece + lane;
        lanes.start(lane);
        feedNext(lane);
    };

    for (std::size_t lane = 0; lane < useLanes; ++lane) startNext(lane);
    for (;;) {
        const std::uint32_t handed = lanes.run();
        if (handed == 0) break;
        for (std::size_t lane = 0; lane < lanes.width(); ++lane) {
            if ((handed & (1u << lane)) == 0) continue;
            EXPECT_TRUE(slots[lane].busy) << "lane " << lane << " handed back without a message";
            if (lanes.ready(lane)) {
                std::uint8_t out[16];
                lanes.digest(lane, out);
                result.digests[slots[lane].message] = hex(out, sizeof out);
                result.finished.push_back(slots[lane].message);
                startNext(lane);
            } else {
                feedNext(lane);
            }
        }
    }
    EXPECT_EQ(result.finished.size(), messages.size());
    return result;
}

std::vector<std::string> singleStreamDigests(const std::vector<Message>& messages) {
    std::vector<std::string> digests;
    for (const Message& message : messages) digests.push_back(singleStreamMd5(message));
    return digests;
}

class Md5LanesPathTest : public testing::TestWithParam<Md5LanesPath> {
protected:
    void SetUp() override {
        if (digest::md5LanesKernel(GetParam()) == nullptr) {
            GTEST_SKIP() << "this processor cannot run the " << digest::md5LanesPathName(GetParam()) << " path";
        }
    }
    std::size_t width() const { return digest::md5LanesWidth(GetParam()); }
};

TEST_P(Md5LanesPathTest, KnownAnswersFromHashlibInEveryLane) {
    // hashlib.md5(pattern(size, seed)).hexdigest()
    const struct {
        std::size_t size;
        std::uint64_t seed;
        const char* digest;
    } cases[] = {
        {0, 0, "d41d8cd98f00b204e9800998ecf8427e"},    {55, 1, "89deb2a751b4674c261b5c115b91f529"},
        {56, 2, "dc3c582b1eec43f24e95c7a459dcba60"},   {63, 3, "aecb323dfde6d7691e519de3f97ad40c"},
        {64, 4, "bcfe3e8ad9e00c4de1c1761513ff126d"},   {65, 5, "dbc15d70b9fdf08987578a3a56f39daf"},
        {119, 6, "54c4e1516de37f89526994ace9ad0dcf"},  {1100, 7, "c291fe44ef4dcee6860b8c296441ab8b"},
        {4096, 8, "aed82ff703a7f0aafc4c53ebe784ae98"}, {1048583, 9, "971f4f8eacb520497e44b06b15546fd5"},
    };
    std::vector<Message> messages;
    std::vector<std::string> expected;
    // Each case twice, so that on every width it runs in more than one lane.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            messages.push_back(pattern(c.size, c.seed));
            expected.push_back(c.digest);
        }
    }
    EXPECT_EQ(hashThroughLanes(GetParam(), messages, width()).digests, expected);
}

TEST_P(Md5LanesPathTest, EveryLengthTo1100WithEveryNumberOfLanes) {
    std::mt19937 random(11);
    std::vector<Message> messages;
    for (std::size_t size = 0; size <= 1100; ++size) messages.push_back(randomMessage(size, random));
    const std::vector<std::string> expected = singleStreamDigests(messages);
    for (std::size_t lanes = 1; lanes <= width(); ++lanes) {
        SCOPED_TRACE(std::to_string(lanes) + " lanes");
        EXPECT_EQ(hashThroughLanes(GetParam(), messages, lanes, lanes).digests, expected);
    }
}

TEST_P(Md5LanesPathTest, RandomLengthsToFewMiBWithRefills) {
    std::mt19937 random(12);
    std::vector<Message> messages;
    for (int i = 0; i < 40; ++i) {
        // Mostly small, some of several MiB, as a directory holds them.
        const std::size_t size = i % 5 == 0 ? random() % (3u << 20) : random() % 20000;
        messages.push_back(randomMessage(size, random));
    }
    const LaneRun run = hashThroughLanes(GetParam(), messages, width());
    EXPECT_EQ(run.digests, singleStreamDigests(messages));
    // Lanes were refilled out of order: the digests did not come back in message order.
    EXPECT_FALSE(std::is_sorted(run.finished.begin(), run.finished.end()));
}

TEST_P(Md5LanesPathTest, LanesFinishInEveryOrder) {
    // Four lanes, message i of 64 (rank(i) + 1) blocks minus i bytes, so that
    // the lanes finish in the order of each permutation in turn.
    std::vector<std::size_t> rank(4);
    std::iota(rank.begin(), rank.end(), 0);
    std::mt19937 random(13);
    int orders = 0;
    do {
        std::vector<Message> messages;
        for (std::size_t i = 0; i < 4; ++i) messages.push_back(randomMessage(4096 * (rank[i] + 1) - i, random));
        const LaneRun run = hashThroughLanes(GetParam(), messages, 4);
        EXPECT_EQ(run.digests, singleStreamDigests(messages));
        std::vector<std::size_t> expectedOrder(4);
        for (std::size_t i = 0; i < 4; ++i) expectedOrder[rank[i]] = i;
        EXPECT_EQ(run.finished, expectedOrder);
        ++orders;
    } while (std::next_permutation(rank.begin(), rank.end()));
    EXPECT_EQ(orders, 24);
}

TEST_P(Md5LanesPathTest, AnAbandonedLaneLeavesTheOthersAndStartsAfresh) {
    std::mt19937 random(14);
    const Message kept = randomMessage(10000, random);
    const Message dropped = randomMessage(9000, random);
    Md5Lanes lanes(GetParam());
    lanes.start(0);
    lanes.feed(0, kept.data(), 4096);
    lanes.start(1);
    lanes.feed(1, dropped.data(), 4096);
    EXPECT_EQ(lanes.run() & 3u, 3u);  // both took their piece
    lanes.abandon(1);
    lanes.feed(0, kept.data() + 4096, kept.size() - 4096);
    lanes.finish(0);
    lanes.start(1);
    lanes.feed(1, kept.data(), kept.size());
    lanes.finish(1);
    std::uint32_t ready = 0;
    while (ready != 3u) {
        const std::uint32_t handed = lanes.run();
        ASSERT_NE(handed, 0u);
        ready |= handed;
    }
    std::uint8_t first[16], second[16];
    lanes.digest(0, first);
    lanes.digest(1, second);
    EXPECT_EQ(hex(first, 16), singleStreamMd5(kept));
    EXPECT_EQ(hex(second, 16), singleStreamMd5(kept));
    EXPECT_EQ(lanes.run(), 0u);  // nothing left to run
}

INSTANTIATE_TEST_SUITE_P(Paths, Md5LanesPathTest, testing::ValuesIn(digest::kMd5LanesPaths),
                         [](const testing::TestParamInfo<Md5LanesPath>& info) {
                             return std::string(digest::md5LanesPathName(info.param));
                         });

TEST(Md5LanesChoiceTest, TheFastestRunnablePathIsTheDefaultAndOthersCanBeForced) {
    const Md5LanesPath fastest = digest::fastestMd5LanesPath();
    EXPECT_NE(digest::md5LanesKernel(fastest), nullptr);
    EXPECT_EQ(Md5Lanes().path(), digest::activeMd5LanesPath());
    for (const Md5LanesPath path : digest::kMd5LanesPaths) {
        const bool runs = digest::md5LanesKernel(path) != nullptr;
        EXPECT_EQ(digest::setActiveMd5LanesPath(path), runs) << digest::md5LanesPathName(path);
        if (runs) {
            EXPECT_EQ(digest::activeMd5LanesPath(), path);
            EXPECT_EQ(Md5Lanes().width(), digest::md5LanesWidth(path));
        }
        // No faster path runs where a slower one cannot.
        if (!runs) {
            EXPECT_LT(static_cast<int>(fastest), static_cast<int>(path));
        }
    }
    EXPECT_TRUE(digest::setActiveMd5LanesPath(fastest));
    EXPECT_STREQ(digest::md5LanesPathName(static_cast<Md5LanesPath>(99)), "unknown");
}

}  // namespace
