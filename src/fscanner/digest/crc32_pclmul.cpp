// CRC-32 by carry-less multiply folding on 128-bit registers (PCLMULQDQ).
#include "digest/crc32_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <utility>

namespace digest::detail {
namespace pclmul {

// The fold code gives this attribute to its functions, and the operations below carry it too, so
// the intrinsics compile without raising the instruction set of the whole source file.
#define CRC32_FOLD_TARGET [[gnu::target("pclmul,sse4.1")]]

struct Wide {
    using V = __m128i;
    // One lane and eight vectors make a stride of 128 bytes, and lanesToOne then has nothing to
    // fold.
    static constexpr std::size_t kLanes = 1;
    static constexpr std::size_t kVectors = 8;

    CRC32_FOLD_TARGET static V load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
    CRC32_FOLD_TARGET static V xor3(V a, V b, V c) { return _mm_xor_si128(_mm_xor_si128(a, b), c); }
    // Selector 0x00 multiplies the two low halves and 0x11 the two high halves, so constants()
    // must keep c.low in the low 64 bits.
    CRC32_FOLD_TARGET static V clmulLow(V v, V k) { return _mm_clmulepi64_si128(v, k, 0x00); }
    CRC32_FOLD_TARGET static V clmulHigh(V v, V k) { return _mm_clmulepi64_si128(v, k, 0x11); }
    template <class C>
    CRC32_FOLD_TARGET static V constants(C c) {
        return _mm_set_epi64x(static_cast<long long>(c.high), static_cast<long long>(c.low));
    }
    // The upper 96 bits come out zero, so the XOR into the first vector changes only the first
    // four message bytes.
    CRC32_FOLD_TARGET static V registerInLane0(std::uint32_t reg) { return _mm_cvtsi32_si128(static_cast<int>(reg)); }
    template <std::size_t J>
    CRC32_FOLD_TARGET static __m128i lane(V v) {
        static_assert(J == 0);
        return v;
    }
    // Inputs under 128 bytes go to the tables, which ends the chain of narrower kernels.
    static std::uint32_t narrower(std::uint32_t reg, const std::uint8_t* data, std::size_t length) {
        return crc32Slice16(reg, data, length);
    }
};

#include "digest/crc32_fold.inc"

#undef CRC32_FOLD_TARGET

}  // namespace pclmul

std::uint32_t crc32Pclmul(std::uint32_t reg, const std::uint8_t* data, std::size_t length) {
    return pclmul::foldCrc32(reg, data, length);
}

}  // namespace digest::detail

#else

namespace digest::detail {
// Keeps the symbol defined on other processors, with the same result by table lookups.
std::uint32_t crc32Pclmul(std::uint32_t reg, const std::uint8_t* data, std::size_t length) {
    return crc32Slice16(reg, data, length);
}
}  // namespace digest::detail

#endif
