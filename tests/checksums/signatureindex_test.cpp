// The signature index answers as the linear rule does, on random lists with
// duplicates, zero values and empty lists.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "fscommon/scan/filechecksums.h"
#include "fscommon/scan/signatureindex.h"

using namespace fscommon;

namespace {

// Builds random signature lists and random checksums, then requires SignatureIndex::matches and
// matchSignatures to agree on each query. Lists owns the vectors, and view() hands out raw
// pointers into them, so the vectors must outlive the view and must not grow while it is in use. A
// second test asks the single-value lookups directly about zeros, duplicates and empty lists.
template <class T>
FsList<T> listOf(std::vector<T>& values) {
    return {values.data(), values.data() + values.size(), values.data() + values.size()};
}

struct Lists {
    std::vector<std::uint32_t> crc32;
    std::vector<std::uint32_t> q32;
    std::vector<FsMd5Digest> md5;
    FsSignatureLists view() { return {listOf(crc32), listOf(q32), listOf(md5)}; }
};

// `count` values drawn from a pool of `distinct` (so with duplicates when the
// pool is small), zero among them now and then.
Lists randomLists(std::mt19937& random, std::size_t count, std::size_t distinct) {
    std::vector<std::uint32_t> pool(distinct);
    // About a quarter of the pool is 0, 1 or 2, so the queries below that draw a CRC from 0 to 4
    // sometimes hit a listed value by chance.
    for (auto& v : pool) v = random() % 4 == 0 ? static_cast<std::uint32_t>(random() % 3) : random();
    std::vector<FsMd5Digest> digests(distinct);
    for (auto& d : digests) {
        for (auto& b : d.bytes) b = static_cast<std::uint8_t>(random());
        if (random() % 8 == 0) std::memset(d.bytes, 0, sizeof d.bytes);
    }
    Lists lists;
    for (std::size_t i = 0; i < count; ++i) {
        lists.crc32.push_back(pool[random() % distinct]);
        lists.md5.push_back(digests[random() % distinct]);
        // Every second round adds an entry, so q32 is about half as long as the others: 7 rounds
        // give 4. Flipping the lowest bit turns a pooled 0 into 1 and a pooled 1 into 0, so zero
        // stays possible here too.
        if (i % 2 == 0) lists.q32.push_back(pool[random() % distinct] ^ 1);
    }
    return lists;
}

TEST(SignatureIndexTest, AnswersAsTheLinearRuleOnRandomLists) {
    std::mt19937 random(5);
    const struct {
        std::size_t count;
        std::size_t distinct;
    } shapes[] = {{0, 1}, {1, 1}, {7, 3}, {40, 40}, {2000, 5}, {3000, 3000}, {100000, 100000}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE("lists of " + std::to_string(shape.count));
        Lists lists = randomLists(random, shape.count, shape.distinct);
        const FsSignatureLists view = lists.view();
        const SignatureIndex index(view);
        const std::vector<std::uint32_t> q32Copy = lists.q32;
        for (int i = 0; i < 3000; ++i) {
            FileChecksums sums;
            sums.ok = random() % 8 != 0;
            sums.request = random() % 16;
            // The empty check comes first because the modulo below would otherwise divide by zero.
            // It covers md5 as well, which gets one entry for each crc32 entry.
            const bool pick = !lists.crc32.empty() && random() % 2 == 0;
            sums.crc32 = pick ? lists.crc32[random() % lists.crc32.size()] : random() % 5;
            sums.q32 = pick && !lists.q32.empty() ? lists.q32[random() % lists.q32.size()] : random();
            if (pick && random() % 2 == 0) {
                std::memcpy(sums.md5, lists.md5[random() % lists.md5.size()].bytes, 16);
            } else {
                for (auto& b : sums.md5) b = static_cast<std::uint8_t>(random() % 2 ? random() : 0);
            }
            ASSERT_EQ(index.matches(sums), matchSignatures(view, sums)) << "query " << i;
        }
        EXPECT_EQ(lists.q32, q32Copy);  // the host's lists stay as they were
    }
}

TEST(SignatureIndexTest, EmptyIndexAndZeroValues) {
    const SignatureIndex none;
    std::uint8_t zero[16] = {};
    EXPECT_FALSE(none.hasCrc32(0));
    EXPECT_FALSE(none.hasMd5(zero));

    std::vector<std::uint32_t> crcs = {0, 5, 5};
    std::vector<FsMd5Digest> md5s(2);  // two all-zero digests
    FsSignatureLists lists{listOf(crcs), {}, listOf(md5s)};
    const SignatureIndex index(lists);
    EXPECT_TRUE(index.hasCrc32(0));
    EXPECT_TRUE(index.hasCrc32(5));
    EXPECT_FALSE(index.hasCrc32(6));
    EXPECT_FALSE(index.hasQ32(0));
    EXPECT_TRUE(index.hasMd5(zero));
    // Differs from the listed digest in the last byte alone, so a lookup that compared only a
    // prefix would wrongly find it.
    zero[15] = 1;
    EXPECT_FALSE(index.hasMd5(zero));
}

}  // namespace
