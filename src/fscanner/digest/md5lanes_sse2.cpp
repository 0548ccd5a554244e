// MD5 over 4 lanes in 128-bit registers (SSE2).
#include "digest/md5lanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <utility>

#include "digest/md5_steps.h"

namespace digest::detail {
namespace sse2 {

// Advances four MD5 states together, one in each 32-bit lane of the registers. md5LanesSse2 loads
// the state words, has loadQuarter gather each block's sixteen message words in four calls, runs
// laneRounds on them, and stores the state once all blocks are done. Between blocks the state
// lives only in s. For other processor families the same function passes its arguments to the
// portable kernel.
#define MD5_LANES_TARGET [[gnu::target("sse2")]]

using V = __m128i;

struct Wide {
    static constexpr std::size_t kLanes = 4;
    MD5_LANES_TARGET static V add(V x, V y) { return _mm_add_epi32(x, y); }
    MD5_LANES_TARGET static V bitAnd(V x, V y) { return _mm_and_si128(x, y); }
    MD5_LANES_TARGET static V bitOr(V x, V y) { return _mm_or_si128(x, y); }
    MD5_LANES_TARGET static V bitXor(V x, V y) { return _mm_xor_si128(x, y); }
    // Operand order matters: the intrinsic computes ~x & y, inverting the first operand.
    MD5_LANES_TARGET static V andNot(V x, V y) { return _mm_andnot_si128(x, y); }
    MD5_LANES_TARGET static V notOf(V x) { return _mm_xor_si128(x, _mm_set1_epi32(-1)); }
    MD5_LANES_TARGET static V broadcast(std::uint32_t k) { return _mm_set1_epi32(static_cast<int>(k)); }
    template <int N>
    MD5_LANES_TARGET static V rotl(V x) {
        // SSE2 has no rotate either; the bits shifted out on the left return through the right
        // shift, so N = 12 pairs with 20.
        return _mm_or_si128(_mm_slli_epi32(x, N), _mm_srli_epi32(x, 32 - N));
    }
    MD5_LANES_TARGET static V f(V b, V c, V d) { return bitXor(d, bitAnd(b, bitXor(c, d))); }
    // Each bit of d selects: b where it is set, c where it is clear.
    MD5_LANES_TARGET static V g(V b, V c, V d) { return bitOr(andNot(d, c), bitAnd(b, d)); }
    MD5_LANES_TARGET static V h(V b, V c, V d) { return bitXor(b, bitXor(c, d)); }
    MD5_LANES_TARGET static V i(V b, V c, V d) { return bitXor(c, bitOr(b, notOf(d))); }
};

#include "digest/md5lanes_rounds.inc"

// Words 4q .. 4q + 3 of the four lanes' blocks, word by word.
MD5_LANES_TARGET [[gnu::always_inline]] inline void loadQuarter(const std::uint8_t* const p[4], int q, V* m) {
    // Each load takes 16 bytes of one lane: for q = 1, bytes 16 to 31, which are words 4 to 7.
    const V r0 = _mm_loadu_si128(reinterpret_cast<const V*>(p[0] + 16 * q));
    const V r1 = _mm_loadu_si128(reinterpret_cast<const V*>(p[1] + 16 * q));
    const V r2 = _mm_loadu_si128(reinterpret_cast<const V*>(p[2] + 16 * q));
    const V r3 = _mm_loadu_si128(reinterpret_cast<const V*>(p[3] + 16 * q));
    // Interleaves lanes 0 and 1: t0 holds word 4q of both, then word 4q + 1 of both; t1 holds the
    // next two words likewise.
    const V t0 = _mm_unpacklo_epi32(r0, r1);
    const V t1 = _mm_unpackhi_epi32(r0, r1);
    const V t2 = _mm_unpacklo_epi32(r2, r3);
    const V t3 = _mm_unpackhi_epi32(r2, r3);
    // Joining the halves puts one word of lanes 0 to 3 in lane order. For q = 1, m[4] takes the
    // low halves of t0 and t2, and m[5] the high ones.
    m[4 * q + 0] = _mm_unpacklo_epi64(t0, t2);
    m[4 * q + 1] = _mm_unpackhi_epi64(t0, t2);
    m[4 * q + 2] = _mm_unpacklo_epi64(t1, t3);
    m[4 * q + 3] = _mm_unpackhi_epi64(t1, t3);
}

}  // namespace sse2

MD5_LANES_TARGET void md5LanesSse2(Md5LaneStates& state, const std::uint8_t* const data[kMaxMd5Lanes],
                                   std::size_t blocks) {
    using namespace sse2;
    const std::uint8_t* p[4] = {data[0], data[1], data[2], data[3]};
    V s[4];
    for (int w = 0; w < 4; ++w) s[w] = _mm_loadu_si128(reinterpret_cast<const V*>(state[w]));
    for (; blocks > 0; --blocks) {
        V m[16];
        for (int q = 0; q < 4; ++q) loadQuarter(p, q, m);
        laneRounds(s, m);
        for (auto& lane : p) lane += 64;
    }
    // Only the first four columns of each row change.
    for (int w = 0; w < 4; ++w) _mm_storeu_si128(reinterpret_cast<V*>(state[w]), s[w]);
}

#undef MD5_LANES_TARGET

}  // namespace digest::detail

#else

namespace digest::detail {
void md5LanesSse2(Md5LaneStates& state, const std::uint8_t* const data[kMaxMd5Lanes], std::size_t blocks) {
    md5LanesPortable(state, data, blocks);
}
}  // namespace digest::detail

#endif
