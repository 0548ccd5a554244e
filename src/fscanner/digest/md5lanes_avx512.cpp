// MD5 over 16 lanes in 512-bit registers (AVX-512 F): rotates in one
// instruction and each round function in one three-input logic operation.
#include "digest/md5lanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <utility>

#include "digest/md5_steps.h"
#include "digest/md5lanes_transpose.h"

// GCC's own AVX-512 intrinsics start their results from a deliberately
// undefined register, which its flow analysis takes for a read of an
// uninitialised value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace digest::detail {
namespace avx512 {

#define MD5_LANES_TARGET [[gnu::target("avx512f,avx512bw,avx512vl,avx2")]]

using V = __m512i;

// The truth table of a function of (b, c, d), the immediate of vpternlogd.
constexpr int truthTable(int (*fn)(int b, int c, int d)) { return fn(0xF0, 0xCC, 0xAA) & 0xFF; }

struct Wide {
    static constexpr std::size_t kLanes = 16;
    MD5_LANES_TARGET static V add(V x, V y) { return _mm512_add_epi32(x, y); }
    MD5_LANES_TARGET static V broadcast(std::uint32_t k) { return _mm512_set1_epi32(static_cast<int>(k)); }
    template <int N>
    MD5_LANES_TARGET static V rotl(V x) {
        return _mm512_rol_epi32(x, N);
    }
    static constexpr int kF = truthTable([](int b, int c, int d) { return d ^ (b & (c ^ d)); });
    static constexpr int kG = truthTable([](int b, int c, int d) { return (c & ~d) | (b & d); });
    static constexpr int kH = truthTable([](int b, int c, int d) { return b ^ c ^ d; });
    static constexpr int kI = truthTable([](int b, int c, int d) { return c ^ (b | ~d); });
    MD5_LANES_TARGET static V f(V b, V c, V d) { return _mm512_ternarylogic_epi32(b, c, d, kF); }
    MD5_LANES_TARGET static V g(V b, V c, V d) { return _mm512_ternarylogic_epi32(b, c, d, kG); }
    MD5_LANES_TARGET static V h(V b, V c, V d) { return _mm512_ternarylogic_epi32(b, c, d, kH); }
    MD5_LANES_TARGET static V i(V b, V c, V d) { return _mm512_ternarylogic_epi32(b, c, d, kI); }
};
static_assert(Wide::kF == 0xCA && Wide::kG == 0xE4 && Wide::kH == 0x96 && Wide::kI == 0x39);

#include "digest/md5lanes_rounds.inc"

}  // namespace avx512

MD5_LANES_TARGET void md5LanesAvx512(Md5LaneStates& state, const std::uint8_t* const data[kMaxMd5Lanes],
                                     std::size_t blocks) {
    using namespace avx512;
    const std::uint8_t* p[16];
    for (int j = 0; j < 16; ++j) p[j] = data[j];
    V s[4];
    for (int w = 0; w < 4; ++w) s[w] = _mm512_loadu_si512(state[w]);
    for (; blocks > 0; --blocks) {
        __m256i low[16], high[16];
        transposeEightLanes(p, 0, low);
        transposeEightLanes(p, 32, low + 8);
        transposeEightLanes(p + 8, 0, high);
        transposeEightLanes(p + 8, 32, high + 8);
        V m[16];
        for (int w = 0; w < 16; ++w) m[w] = _mm512_inserti64x4(_mm512_castsi256_si512(low[w]), high[w], 1);
        laneRounds(s, m);
        for (auto& lane : p) lane += 64;
    }
    for (int w = 0; w < 4; ++w) _mm512_storeu_si512(state[w], s[w]);
}

#undef MD5_LANES_TARGET

}  // namespace digest::detail

#else

namespace digest::detail {
void md5LanesAvx512(Md5LaneStates& state, const std::uint8_t* const data[kMaxMd5Lanes], std::size_t blocks) {
    md5LanesPortable(state, data, blocks);
}
}  // namespace digest::detail

#endif
