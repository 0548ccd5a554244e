// The SHA-256 compression function for processors with AVX2 and BMI2 but no
// SHA extensions: the message schedule of two blocks at a time in the two
// halves of 256-bit registers, computed on the vector units while the scalar
// rounds of the first block run; the rounds with three-operand rotates (RORX)
// and AND-NOT.
#include "digest/sha256.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <bit>

namespace digest::detail {
namespace {

#define SHA_AVX2_TARGET [[gnu::target("avx2,bmi,bmi2")]]

SHA_AVX2_TARGET inline __m256i rotr(__m256i x, int n) {
    return _mm256_or_si256(_mm256_srli_epi32(x, n), _mm256_slli_epi32(x, 32 - n));
}

SHA_AVX2_TARGET inline __m256i smallSigma0(__m256i x) {
    return _mm256_xor_si256(_mm256_xor_si256(rotr(x, 7), rotr(x, 18)), _mm256_srli_epi32(x, 3));
}

SHA_AVX2_TARGET inline __m256i smallSigma1(__m256i x) {
    return _mm256_xor_si256(_mm256_xor_si256(rotr(x, 17), rotr(x, 19)), _mm256_srli_epi32(x, 10));
}

// The next four schedule words of each half from its last sixteen (x0 oldest).
SHA_AVX2_TARGET inline __m256i nextWords(__m256i x0, __m256i x1, __m256i x2, __m256i x3) {
    const __m256i w15 = _mm256_alignr_epi8(x1, x0, 4);  // W[t-15..t-12]
    const __m256i w7 = _mm256_alignr_epi8(x3, x2, 4);   // W[t-7..t-4]
    const __m256i partial = _mm256_add_epi32(_mm256_add_epi32(x0, w7), smallSigma0(w15));
    // Words 0 and 1 take sigma1 of W[t-2], W[t-1]; words 2 and 3 of words 0 and 1.
    const __m256i low = _mm256_add_epi32(partial, smallSigma1(_mm256_shuffle_epi32(x3, 0xEE)));
    const __m256i high = _mm256_add_epi32(partial, smallSigma1(_mm256_shuffle_epi32(low, 0x44)));
    return _mm256_blend_epi32(low, high, 0xCC);
}

// W+K of word group `group` (words 4 group .. 4 group + 3) of both blocks: the
// first block's in wk[8 group ..], the second's in wk[8 group + 4 ..].
SHA_AVX2_TARGET inline void storeGroup(std::uint32_t* wk, int group, __m256i words) {
    const __m256i k = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256RoundConstants + 4 * group)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(wk + 8 * group), _mm256_add_epi32(words, k));
    // The rounds read the values back from memory, one add with a memory operand
    // each; without this the compiler extracts them from the vector register,
    // which costs more.
    __asm__("" : : "r"(wk) : "memory");
}

// The first four word groups of two blocks, big-endian words of one block in
// each 128-bit half.
SHA_AVX2_TARGET inline void loadGroups(const std::uint8_t* first, const std::uint8_t* second, __m256i x[4]) {
    const __m256i byteSwap =
        _mm256_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL, 0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    for (int i = 0; i < 4; ++i) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 16 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 16 * i));
        x[i] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1), byteSwap);
    }
}

SHA_AVX2_TARGET inline std::uint32_t bigSigma0(std::uint32_t x) {
    return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22);
}

SHA_AVX2_TARGET inline std::uint32_t bigSigma1(std::uint32_t x) {
    return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25);
}

// One round; the caller renames the eight words instead of moving them.
// Twenty-two operations: Maj(a,b,c) is ((a ^ b) & (b ^ c)) ^ b, where b ^ c is
// the previous round's a ^ b, and Ch(e,f,g) the sum of its disjoint halves.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, t)                               \
    do {                                                                      \
        h += wk[8 * ((t) / 4) + (t) % 4] + (e & f) + (~e & g) + bigSigma1(e); \
        d += h;                                                               \
        const std::uint32_t ab = a ^ b;                                       \
        h += ((ab & bc) ^ b) + bigSigma0(a);                                  \
        bc = ab;                                                              \
    } while (0)

#define SHA256_FOUR_ROUNDS_A(t)                    \
    SHA256_ROUND(a, b, c, d, e, f, g, h, (t) + 0); \
    SHA256_ROUND(h, a, b, c, d, e, f, g, (t) + 1); \
    SHA256_ROUND(g, h, a, b, c, d, e, f, (t) + 2); \
    SHA256_ROUND(f, g, h, a, b, c, d, e, (t) + 3)

#define SHA256_FOUR_ROUNDS_B(t)                    \
    SHA256_ROUND(e, f, g, h, a, b, c, d, (t) + 0); \
    SHA256_ROUND(d, e, f, g, h, a, b, c, (t) + 1); \
    SHA256_ROUND(c, d, e, f, g, h, a, b, (t) + 2); \
    SHA256_ROUND(b, c, d, e, f, g, h, a, (t) + 3)

// Sixteen rounds from round t, extending the schedule by the four groups
// t / 4 + 4 .. t / 4 + 7 as they go.
#define SHA256_SIXTEEN_ROUNDS_WITH_SCHEDULE(t) \
    x[0] = nextWords(x[0], x[1], x[2], x[3]);  \
    storeGroup(wk, (t) / 4 + 4, x[0]);         \
    SHA256_FOUR_ROUNDS_A(t);                   \
    x[1] = nextWords(x[1], x[2], x[3], x[0]);  \
    storeGroup(wk, (t) / 4 + 5, x[1]);         \
    SHA256_FOUR_ROUNDS_B((t) + 4);             \
    x[2] = nextWords(x[2], x[3], x[0], x[1]);  \
    storeGroup(wk, (t) / 4 + 6, x[2]);         \
    SHA256_FOUR_ROUNDS_A((t) + 8);             \
    x[3] = nextWords(x[3], x[0], x[1], x[2]);  \
    storeGroup(wk, (t) / 4 + 7, x[3]);         \
    SHA256_FOUR_ROUNDS_B((t) + 12)

// Sixty-four rounds of one block over its W+K values, wk[8 (t / 4) + t % 4].
// With `x` given (the first four word groups of this block and of a second one
// in the upper halves), the schedule of both blocks is extended and stored as
// the rounds run, each group ahead of the rounds that need it.
[[gnu::always_inline]] SHA_AVX2_TARGET inline void rounds(std::uint32_t state[8], std::uint32_t* wk, __m256i* x) {
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    std::uint32_t bc = b ^ c;
    if (x != nullptr) {
        SHA256_SIXTEEN_ROUNDS_WITH_SCHEDULE(0);
        SHA256_SIXTEEN_ROUNDS_WITH_SCHEDULE(16);
        SHA256_SIXTEEN_ROUNDS_WITH_SCHEDULE(32);
    } else {
        SHA256_FOUR_ROUNDS_A(0);
        SHA256_FOUR_ROUNDS_B(4);
        SHA256_FOUR_ROUNDS_A(8);
        SHA256_FOUR_ROUNDS_B(12);
        SHA256_FOUR_ROUNDS_A(16);
        SHA256_FOUR_ROUNDS_B(20);
        SHA256_FOUR_ROUNDS_A(24);
        SHA256_FOUR_ROUNDS_B(28);
        SHA256_FOUR_ROUNDS_A(32);
        SHA256_FOUR_ROUNDS_B(36);
        SHA256_FOUR_ROUNDS_A(40);
        SHA256_FOUR_ROUNDS_B(44);
    }
    SHA256_FOUR_ROUNDS_A(48);
    SHA256_FOUR_ROUNDS_B(52);
    SHA256_FOUR_ROUNDS_A(56);
    SHA256_FOUR_ROUNDS_B(60);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

#undef SHA256_SIXTEEN_ROUNDS_WITH_SCHEDULE
#undef SHA256_FOUR_ROUNDS_A
#undef SHA256_FOUR_ROUNDS_B
#undef SHA256_ROUND

}  // namespace

SHA_AVX2_TARGET void sha256Avx2(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) {
    alignas(32) std::uint32_t wk[128];
    __m256i x[4];
    while (blocks > 0) {
        const bool pair = blocks >= 2;
        loadGroups(data, pair ? data + 64 : data, x);
        for (int i = 0; i < 4; ++i) storeGroup(wk, i, x[i]);
        rounds(state, wk, x);
        if (pair) rounds(state, wk + 4, nullptr);
        data += pair ? 128 : 64;
        blocks -= pair ? 2 : 1;
    }
}

#undef SHA_AVX2_TARGET

}  // namespace digest::detail

#else

namespace digest::detail {
void sha256Avx2(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) {
    sha256Portable(state, data, blocks);
}
}  // namespace digest::detail

#endif
