// CRC-32 by carry-less multiply folding, for one register width.
//
// Not a normal header: each carry-less path's source file includes it inside
// its own namespace, after <immintrin.h> and digest/crc32_kernels.h, having
// defined
//   CRC32_FOLD_TARGET  the attribute naming the path's instruction sets, and
//   struct Wide        V (the vector type), kLanes (128-bit lanes in a V),
//                      kVectors (Vs folded side by side), and the operations
//                      load, xor3, clmulLow, clmulHigh, constants,
//                      registerInLane0, lane<J> and narrower (the kernel for
//                      inputs shorter than one stride).
// so that every function here is compiled for that path's instructions only.
//
// The arithmetic: 16 input bytes loaded little-endian into a 128-bit lane v
// stand for the polynomial sum(v_k x^(127-k)): the first byte's low bit is the
// highest power, as a reflected CRC reads bits. Moving a lane forward by d bits
// multiplies it by x^d mod P. The low 64-bit half holds the higher powers, so
//   v * x^d = low * x^(64+d) + high * x^d,
// and since a carry-less product of two such 64-bit halves is the product of
// their polynomials times x, the constants are x^(63+d) mod P and x^(d-1) mod P
// (32-bit remainders, placed in the upper half of a 64-bit word). The result
// keeps degree below 96, so it fits the lane it is added into. The register
// enters as a change of the first four bytes; the last lane's remainder, times
// x^32, is the CRC of its 16 bytes from a zero register.

struct FoldConstants {
    std::uint64_t low;   // for the lane's low 64 bits (its first 8 bytes)
    std::uint64_t high;  // for its high 64 bits
};

// The constants that move a 128-bit lane forward by `bits` bits.
constexpr FoldConstants foldBy(std::uint32_t bits) {
    return {static_cast<std::uint64_t>(xPowerModP(bits + 63)) << 32,
            static_cast<std::uint64_t>(xPowerModP(bits - 1)) << 32};
}

inline constexpr std::size_t kVectorBytes = Wide::kLanes * 16;
inline constexpr std::size_t kStride = Wide::kVectors * kVectorBytes;

// kVectorFolds[i] moves vector i of a stride to the stride's last vector.
inline constexpr auto kVectorFolds = [] {
    std::array<FoldConstants, Wide::kVectors> folds{};
    for (std::size_t i = 0; i + 1 < Wide::kVectors; ++i) {
        folds[i] = foldBy(static_cast<std::uint32_t>((Wide::kVectors - 1 - i) * kVectorBytes * 8));
    }
    return folds;
}();
// kLaneFolds[j] moves lane j of a vector to its last lane.
inline constexpr auto kLaneFolds = [] {
    std::array<FoldConstants, Wide::kLanes> folds{};
    for (std::size_t j = 0; j + 1 < Wide::kLanes; ++j) {
        folds[j] = foldBy(static_cast<std::uint32_t>((Wide::kLanes - 1 - j) * 128));
    }
    return folds;
}();
inline constexpr FoldConstants kStrideFold = foldBy(static_cast<std::uint32_t>(kStride * 8));
inline constexpr FoldConstants kNextLaneFold = foldBy(128);

CRC32_FOLD_TARGET inline __m128i laneConstants(FoldConstants c) {
    return _mm_set_epi64x(static_cast<long long>(c.high), static_cast<long long>(c.low));
}

CRC32_FOLD_TARGET inline __m128i foldLane(__m128i v, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(v, k, 0x00), _mm_clmulepi64_si128(v, k, 0x11));
}

CRC32_FOLD_TARGET inline typename Wide::V foldInto(typename Wide::V v, typename Wide::V k, typename Wide::V into) {
    return Wide::xor3(Wide::clmulLow(v, k), Wide::clmulHigh(v, k), into);
}

template <std::size_t... I>
CRC32_FOLD_TARGET inline void loadStride(typename Wide::V (&x)[Wide::kVectors], const std::uint8_t* data,
                                         std::index_sequence<I...>) {
    ((x[I] = Wide::load(data + I * kVectorBytes)), ...);
}

template <std::size_t... I>
CRC32_FOLD_TARGET inline void foldStride(typename Wide::V (&x)[Wide::kVectors], typename Wide::V k,
                                         const std::uint8_t* data, std::index_sequence<I...>) {
    ((x[I] = foldInto(x[I], k, Wide::load(data + I * kVectorBytes))), ...);
}

template <std::size_t... I>
CRC32_FOLD_TARGET inline typename Wide::V vectorsToOne(typename Wide::V (&x)[Wide::kVectors],
                                                       std::index_sequence<I...>) {
    typename Wide::V acc = x[Wide::kVectors - 1];
    ((acc = foldInto(x[I], Wide::constants(kVectorFolds[I]), acc)), ...);
    return acc;
}

template <std::size_t... J>
CRC32_FOLD_TARGET inline __m128i lanesToOne(typename Wide::V v, std::index_sequence<J...>) {
    __m128i acc = Wide::template lane<Wide::kLanes - 1>(v);
    ((acc = _mm_xor_si128(acc, foldLane(Wide::template lane<J>(v), laneConstants(kLaneFolds[J])))), ...);
    return acc;
}

CRC32_FOLD_TARGET inline std::uint32_t foldCrc32(std::uint32_t reg, const std::uint8_t* data, std::size_t length) {
    if (length < kStride) return Wide::narrower(reg, data, length);

    typename Wide::V x[Wide::kVectors];
    loadStride(x, data, std::make_index_sequence<Wide::kVectors>{});
    x[0] = Wide::xor3(x[0], Wide::registerInLane0(reg), Wide::V{});
    data += kStride;
    length -= kStride;

    const typename Wide::V k = Wide::constants(kStrideFold);
    while (length >= kStride) {
        foldStride(x, k, data, std::make_index_sequence<Wide::kVectors>{});
        data += kStride;
        length -= kStride;
    }

    const typename Wide::V one = vectorsToOne(x, std::make_index_sequence<Wide::kVectors - 1>{});
    __m128i lane = lanesToOne(one, std::make_index_sequence<Wide::kLanes - 1>{});

    const __m128i k16 = laneConstants(kNextLaneFold);
    while (length >= 16) {
        lane = _mm_xor_si128(foldLane(lane, k16), _mm_loadu_si128(reinterpret_cast<const __m128i*>(data)));
        data += 16;
        length -= 16;
    }

    alignas(16) std::uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), lane);
    reg = crc32Slice16(0, bytes, sizeof bytes);
    return crc32Slice16(reg, data, length);
}
