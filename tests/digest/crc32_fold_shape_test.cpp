// The carry-less folding as the 512-bit path shapes it (four 128-bit lanes to a
// vector, four vectors to a stride), run on any processor with PCLMULQDQ by
// standing in four 128-bit registers for each 512-bit one. Where the processor
// has AVX-512 the real path runs in digest_test as well.
#include <gtest/gtest.h>

#include "digest/cpufeatures.h"
#include "digest/crc32.h"
#include "digest/crc32_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <random>
#include <utility>
#include <vector>

namespace fold_shape {

using namespace digest::detail;

// Enables the two instruction sets for single functions, so the test body is built without them
// and can ask about the processor before it calls any function that needs them.
#define CRC32_FOLD_TARGET [[gnu::target("pclmul,sse4.1")]]

// Each operation works lane by lane and moves no bits between lanes. A V covers 64 bytes, so a
// stride of kVectors covers 256.
struct Wide {
    struct V {
        __m128i lane[4];
    };
    static constexpr std::size_t kLanes = 4;
    static constexpr std::size_t kVectors = 4;

    CRC32_FOLD_TARGET static V load(const std::uint8_t* p) {
        V v;
        for (int j = 0; j < 4; ++j) v.lane[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
        return v;
    }
    CRC32_FOLD_TARGET static V xor3(V a, V b, V c) {
        for (int j = 0; j < 4; ++j) a.lane[j] = _mm_xor_si128(_mm_xor_si128(a.lane[j], b.lane[j]), c.lane[j]);
        return a;
    }
    // The immediate picks the 64-bit halves to multiply: 0x00 takes the low half of both operands,
    // 0x11 in clmulHigh the high half of both. The carry-less product of two halves fits its
    // 128-bit lane.
    CRC32_FOLD_TARGET static V clmulLow(V v, V k) {
        for (int j = 0; j < 4; ++j) v.lane[j] = _mm_clmulepi64_si128(v.lane[j], k.lane[j], 0x00);
        return v;
    }
    CRC32_FOLD_TARGET static V clmulHigh(V v, V k) {
        for (int j = 0; j < 4; ++j) v.lane[j] = _mm_clmulepi64_si128(v.lane[j], k.lane[j], 0x11);
        return v;
    }
    // Repeats one pair in each lane, c.low in the low half and c.high in the high half, where
    // clmulLow and clmulHigh look for them.
    template <class C>
    CRC32_FOLD_TARGET static V constants(C c) {
        V v;
        for (int j = 0; j < 4; ++j) {
            v.lane[j] = _mm_set_epi64x(static_cast<long long>(c.high), static_cast<long long>(c.low));
        }
        return v;
    }
    // The register fills the lowest 32 bits and the rest is zero, so XORing this into a vector
    // changes its first four bytes alone.
    CRC32_FOLD_TARGET static V registerInLane0(std::uint32_t reg) {
        V v;
        v.lane[0] = _mm_cvtsi32_si128(static_cast<int>(reg));
        for (int j = 1; j < 4; ++j) v.lane[j] = _mm_setzero_si128();
        return v;
    }
    template <std::size_t J>
    CRC32_FOLD_TARGET static __m128i lane(V v) {
        return v.lane[J];
    }
    static std::uint32_t narrower(std::uint32_t reg, const std::uint8_t* data, std::size_t length) {
        return crc32Pclmul(reg, data, length);
    }
};

#include "digest/crc32_fold.inc"

#undef CRC32_FOLD_TARGET

}  // namespace fold_shape

namespace {

// Steps through lengths 0 to 600 one by one, then by 97 (697, 794 and so on), an odd step that
// keeps changing the remainder against 16-, 64- and 256-byte units. A random starting register
// checks continuation from an earlier state too.
TEST(Crc32FoldShapeTest, FourLanesByFourVectorsAgreeWithTheTables) {
    if (!digest::cpuFeatures().pclmul) GTEST_SKIP() << "this processor has no PCLMULQDQ";
    std::mt19937 random(8);
    std::vector<std::uint8_t> bytes(3 * 4096 + 64);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    for (std::size_t size = 0; size <= 3 * 4096; size += (size < 600 ? 1 : 97)) {
        // The start moves by up to 36 bytes to vary alignment; the 64 spare bytes in the buffer
        // keep the longest read inside it.
        const std::uint8_t* data = bytes.data() + size % 37;
        const std::uint32_t reg = static_cast<std::uint32_t>(random());
        ASSERT_EQ(fold_shape::foldCrc32(reg, data, size), digest::detail::crc32Slice16(reg, data, size))
            << "length " << size;
    }
}

}  // namespace

#endif
