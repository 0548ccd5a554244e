// MD5 over 8 lanes in 256-bit registers (AVX2).
#include "digest/md5lanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <utility>

#include "digest/md5_steps.h"
#include "digest/md5lanes_transpose.h"

namespace digest::detail {
namespace avx2 {

// Advances eight MD5 states together, one in each 32-bit lane of the registers. md5LanesAvx2 loads
// the four state words, transposes each block's message words into m for laneRounds, and stores
// the state after the last block. Wide's operations carry the target attribute, which the
// intrinsics need when the build's baseline lacks AVX2. For other processor families the same
// function passes its arguments to the portable kernel.
#define MD5_LANES_TARGET [[gnu::target("avx2")]]

using V = __m256i;

struct Wide {
    static constexpr std::size_t kLanes = 8;
    MD5_LANES_TARGET static V add(V x, V y) { return _mm256_add_epi32(x, y); }
    MD5_LANES_TARGET static V bitAnd(V x, V y) { return _mm256_and_si256(x, y); }
    MD5_LANES_TARGET static V bitOr(V x, V y) { return _mm256_or_si256(x, y); }
    MD5_LANES_TARGET static V bitXor(V x, V y) { return _mm256_xor_si256(x, y); }
    // The intrinsic inverts its first operand, giving ~x & y, so andNot(d, c) in g keeps c where d
    // is clear.
    MD5_LANES_TARGET static V andNot(V x, V y) { return _mm256_andnot_si256(x, y); }
    MD5_LANES_TARGET static V notOf(V x) { return _mm256_xor_si256(x, _mm256_set1_epi32(-1)); }
    MD5_LANES_TARGET static V broadcast(std::uint32_t k) { return _mm256_set1_epi32(static_cast<int>(k)); }
    template <int N>
    MD5_LANES_TARGET static V rotl(V x) {
        // AVX2 has no 32-bit rotate: for N = 7, a left shift by 7 is joined with a right shift by
        // 25.
        return _mm256_or_si256(_mm256_slli_epi32(x, N), _mm256_srli_epi32(x, 32 - N));
    }
    MD5_LANES_TARGET static V f(V b, V c, V d) { return bitXor(d, bitAnd(b, bitXor(c, d))); }
    MD5_LANES_TARGET static V g(V b, V c, V d) { return bitOr(andNot(d, c), bitAnd(b, d)); }
    MD5_LANES_TARGET static V h(V b, V c, V d) { return bitXor(b, bitXor(c, d)); }
    MD5_LANES_TARGET static V i(V b, V c, V d) { return bitXor(c, bitOr(b, notOf(d))); }
};

#include "digest/md5lanes_rounds.inc"

}  // namespace avx2

MD5_LANES_TARGET void md5LanesAvx2(Md5LaneStates& state, const std::uint8_t* const data[kMaxMd5Lanes],
                                   std::size_t blocks) {
    using namespace avx2;
    // A copy, because these pointers advance with each block; entries 8 to 15 of data are not
    // read.
    const std::uint8_t* p[8];
    for (int j = 0; j < 8; ++j) p[j] = data[j];
    V s[4];
    for (int w = 0; w < 4; ++w) s[w] = _mm256_loadu_si256(reinterpret_cast<const V*>(state[w]));
    for (; blocks > 0; --blocks) {
        V m[16];
        transposeEightLanes(p, 0, m);
        transposeEightLanes(p, 32, m + 8);
        laneRounds(s, m);
        for (auto& lane : p) lane += 64;
    }
    // Writes columns 0 to 7 of each row; columns 8 to 15 keep their values.
    for (int w = 0; w < 4; ++w) _mm256_storeu_si256(reinterpret_cast<V*>(state[w]), s[w]);
}

#undef MD5_LANES_TARGET

}  // namespace digest::detail

#else

namespace digest::detail {
void md5LanesAvx2(Md5LaneStates& state, const std::uint8_t* const data[kMaxMd5Lanes], std::size_t blocks) {
    md5LanesPortable(state, data, blocks);
}
}  // namespace digest::detail

#endif
