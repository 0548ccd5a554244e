#pragma once
// The 64 steps of the MD5 compression function (RFC 1321), as templates that
// compile to the step alone, so that a caller can run them a quarter round at
// a time between other work. Internal to the digest code.
//
// Each round function is written so that the part not depending on the newest
// word b is computed early, which keeps each step's chain of dependent
// instructions short: F as d ^ (b & (c ^ d)), G as the sum of its disjoint
// halves (c & ~d) and (b & d), I as c ^ (b | ~d) with ~d ready in advance.
#include <bit>
#include <cstdint>
#include <cstring>

namespace digest::detail {

inline constexpr std::uint32_t kMd5Constants[64] = {
    0xd76aa478u, 0xe8c7b756u, 0x242070dbu, 0xc1bdceeeu, 0xf57c0fafu, 0x4787c62au, 0xa8304613u, 0xfd469501u,
    0x698098d8u, 0x8b44f7afu, 0xffff5bb1u, 0x895cd7beu, 0x6b901122u, 0xfd987193u, 0xa679438eu, 0x49b40821u,
    0xf61e2562u, 0xc040b340u, 0x265e5a51u, 0xe9b6c7aau, 0xd62f105du, 0x02441453u, 0xd8a1e681u, 0xe7d3fbc8u,
    0x21e1cde6u, 0xc33707d6u, 0xf4d50d87u, 0x455a14edu, 0xa9e3e905u, 0xfcefa3f8u, 0x676f02d9u, 0x8d2a4c8au,
    0xfffa3942u, 0x8771f681u, 0x6d9d6122u, 0xfde5380cu, 0xa4beea44u, 0x4bdecfa9u, 0xf6bb4b60u, 0xbebfbc70u,
    0x289b7ec6u, 0xeaa127fau, 0xd4ef3085u, 0x04881d05u, 0xd9d4d039u, 0xe6db99e5u, 0x1fa27cf8u, 0xc4ac5665u,
    0xf4292244u, 0x432aff97u, 0xab9423a7u, 0xfc93a039u, 0x655b59c3u, 0x8f0ccc92u, 0xffeff47du, 0x85845dd1u,
    0x6fa87e4fu, 0xfe2ce6e0u, 0xa3014314u, 0x4e0811a1u, 0xf7537e82u, 0xbd3af235u, 0x2ad7d2bbu, 0xeb86d391u,
};

// The message word each step adds, and its rotation.
inline constexpr int kMd5Words[64] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,  //
    1, 6, 11, 0,  5,  10, 15, 4,  9,  14, 3,  8,  13, 2,  7,  12,  //
    5, 8, 11, 14, 1,  4,  7,  10, 13, 0,  3,  6,  9,  12, 15, 2,   //
    0, 7, 14, 5,  12, 3,  10, 1,  8,  15, 6,  13, 4,  11, 2,  9,
};
inline constexpr int kMd5Shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

template <int Step>
[[gnu::always_inline]] inline void md5Step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                                           const std::uint32_t* m) {
    constexpr int round = Step / 16;
    a += m[kMd5Words[Step]] + kMd5Constants[Step];
    if constexpr (round == 0) {
        a += d ^ (b & (c ^ d));
    } else if constexpr (round == 1) {
        a += c & ~d;
        a += b & d;
    } else if constexpr (round == 2) {
        a += b ^ (c ^ d);
    } else {
        a += c ^ (b | ~d);
    }
    a = std::rotl(a, kMd5Shifts[round][Step % 4]) + b;
}

// Steps 4 Quarter .. 4 Quarter + 3.
template <int Quarter>
[[gnu::always_inline]] inline void md5FourSteps(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                                                const std::uint32_t* m) {
    md5Step<4 * Quarter + 0>(a, b, c, d, m);
    md5Step<4 * Quarter + 1>(d, a, b, c, m);
    md5Step<4 * Quarter + 2>(c, d, a, b, m);
    md5Step<4 * Quarter + 3>(b, c, d, a, m);
}

// The block's sixteen message words, little-endian.
[[gnu::always_inline]] inline void md5LoadWords(const std::uint8_t* block, std::uint32_t m[16]) {
    std::memcpy(m, block, 64);
    if constexpr (std::endian::native == std::endian::big) {
        for (int i = 0; i < 16; ++i) m[i] = __builtin_bswap32(m[i]);
    }
}

}  // namespace digest::detail
