// CRC-32 by carry-less multiply folding on 256-bit registers (VPCLMULQDQ with
// AVX2) and on 512-bit registers (VPCLMULQDQ with AVX-512).
#include "digest/crc32_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <utility>

namespace digest::detail {

namespace avx2 {

// Intrinsics inline only into functions whose target covers their instructions, so every helper
// using them carries this list and the file itself can be built for a plain x86 baseline. The
// macro is undefined after the include below because the AVX-512 namespace defines it with another
// list.
#define CRC32_FOLD_TARGET [[gnu::target("avx2,vpclmulqdq,pclmul,sse4.1")]]

struct Wide {
    using V = __m256i;
    static constexpr std::size_t kLanes = 2;
    // 8 vectors of 2 lanes of 16 bytes come to 256 bytes, the same as the 4 vectors of 4 lanes in
    // the AVX-512 variant.
    static constexpr std::size_t kVectors = 8;

    CRC32_FOLD_TARGET static V load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
    CRC32_FOLD_TARGET static V xor3(V a, V b, V c) { return _mm256_xor_si256(_mm256_xor_si256(a, b), c); }
    // The selector works within each 128-bit lane: 0x00 multiplies the two low quadwords, 0x11 in
    // clmulHigh the two high ones.
    CRC32_FOLD_TARGET static V clmulLow(V v, V k) { return _mm256_clmulepi64_epi128(v, k, 0x00); }
    CRC32_FOLD_TARGET static V clmulHigh(V v, V k) { return _mm256_clmulepi64_epi128(v, k, 0x11); }
    template <class C>
    CRC32_FOLD_TARGET static V constants(C c) {
        const auto low = static_cast<long long>(c.low);
        const auto high = static_cast<long long>(c.high);
        // Arguments run from the highest quadword down, so c.low lands in the low half of each
        // lane, where clmulLow reads it, and c.high where clmulHigh does.
        return _mm256_set_epi64x(high, low, high, low);
    }
    // The register sits in the lowest 32 bits, over the first four bytes of a loaded vector, the
    // same bytes step16 XORs it into.
    CRC32_FOLD_TARGET static V registerInLane0(std::uint32_t reg) {
        return _mm256_setr_epi32(static_cast<int>(reg), 0, 0, 0, 0, 0, 0, 0);
    }
    // The lane number is an instruction immediate, so it has to be a template argument rather than
    // a function parameter.
    template <std::size_t J>
    CRC32_FOLD_TARGET static __m128i lane(V v) {
        static_assert(J < kLanes);
        return _mm256_extracti128_si256(v, J);
    }
    static std::uint32_t narrower(std::uint32_t reg, const std::uint8_t* data, std::size_t length) {
        return crc32Pclmul(reg, data, length);
    }
};

#include "digest/crc32_fold.inc"

#undef CRC32_FOLD_TARGET

}  // namespace avx2

namespace avx512 {

#define CRC32_FOLD_TARGET [[gnu::target("avx512f,avx512bw,avx512vl,vpclmulqdq,avx2,pclmul,sse4.1")]]

struct Wide {
    using V = __m512i;
    static constexpr std::size_t kLanes = 4;
    static constexpr std::size_t kVectors = 4;

    CRC32_FOLD_TARGET static V load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
    // 0x96 is the truth table of a three-way XOR: bits 1, 2, 4 and 7 are set, the indexes with an
    // odd number of ones.
    CRC32_FOLD_TARGET static V xor3(V a, V b, V c) { return _mm512_ternarylogic_epi64(a, b, c, 0x96); }
    CRC32_FOLD_TARGET static V clmulLow(V v, V k) { return _mm512_clmulepi64_epi128(v, k, 0x00); }
    CRC32_FOLD_TARGET static V clmulHigh(V v, V k) { return _mm512_clmulepi64_epi128(v, k, 0x11); }
    template <class C>
    CRC32_FOLD_TARGET static V constants(C c) {
        const auto low = static_cast<long long>(c.low);
        const auto high = static_cast<long long>(c.high);
        return _mm512_set_epi64(high, low, high, low, high, low, high, low);
    }
    CRC32_FOLD_TARGET static V registerInLane0(std::uint32_t reg) {
        return _mm512_inserti32x4(_mm512_setzero_si512(), _mm_cvtsi32_si128(static_cast<int>(reg)), 0);
    }
    template <std::size_t J>
    CRC32_FOLD_TARGET static __m128i lane(V v) {
        // Lanes 0 to 3 exist; the mask 0xF below keeps all four 32-bit elements, so nothing is
        // zeroed.
        static_assert(J < kLanes);
        // The zero-masked form: gcc 12 warns of its own undefined value in the plain one.
        return _mm512_maskz_extracti32x4_epi32(0xF, v, J);
    }
    static std::uint32_t narrower(std::uint32_t reg, const std::uint8_t* data, std::size_t length) {
        return crc32Pclmul(reg, data, length);
    }
};

#include "digest/crc32_fold.inc"

#undef CRC32_FOLD_TARGET

}  // namespace avx512

// The caller must know that the processor has AVX2 and VPCLMULQDQ; nothing is tested here.
std::uint32_t crc32VpclmulAvx2(std::uint32_t reg, const std::uint8_t* data, std::size_t length) {
    return avx2::foldCrc32(reg, data, length);
}

std::uint32_t crc32VpclmulAvx512(std::uint32_t reg, const std::uint8_t* data, std::size_t length) {
    return avx512::foldCrc32(reg, data, length);
}

}  // namespace digest::detail

#else

namespace digest::detail {
// Off x86 both names still link and give the same register, through the table kernel.
std::uint32_t crc32VpclmulAvx2(std::uint32_t reg, const std::uint8_t* data, std::size_t length) {
    return crc32Slice16(reg, data, length);
}
std::uint32_t crc32VpclmulAvx512(std::uint32_t reg, const std::uint8_t* data, std::size_t length) {
    return crc32Slice16(reg, data, length);
}
}  // namespace digest::detail

#endif
