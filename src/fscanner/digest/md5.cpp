// MD5 (RFC 1321). The round functions are written so that the part not
// depending on the newest state word is computed early, which keeps each step's
// chain of dependent instructions short: F as d ^ (b & (c ^ d)), G as the sum of
// its two disjoint halves (c & ~d) and (b & d), I with ~d ready in advance.
#include "digest/md5.h"

#include <bit>
#include <cstring>

namespace digest {
namespace {

inline std::uint32_t load32le(const std::uint8_t* p) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
    return value;
}

inline void store32le(std::uint8_t* p, std::uint32_t value) {
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
    std::memcpy(p, &value, sizeof value);
}

#define MD5_STEP_F(a, b, c, d, m, k, s)                 \
    a += (m) + (k);                                     \
    a += (d) ^ ((b) & ((c) ^ (d)));                     \
    a = std::rotl(a, s) + (b)

#define MD5_STEP_G(a, b, c, d, m, k, s)                 \
    a += (m) + (k);                                     \
    a += (c) & ~(d);                                    \
    a += (b) & (d);                                     \
    a = std::rotl(a, s) + (b)

#define MD5_STEP_H(a, b, c, d, m, k, s)                 \
    a += (m) + (k);                                     \
    a += (b) ^ ((c) ^ (d));                             \
    a = std::rotl(a, s) + (b)

#define MD5_STEP_I(a, b, c, d, m, k, s)                 \
    a += (m) + (k);                                     \
    a += (c) ^ ((b) | ~(d));                            \
    a = std::rotl(a, s) + (b)

}  // namespace

namespace detail {

void md5Blocks(std::uint32_t state[4], const std::uint8_t* data, std::size_t blocks) {
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks > 0; --blocks, data += 64) {
        std::uint32_t m[16];
        for (int i = 0; i < 16; ++i) m[i] = load32le(data + 4 * i);
        const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

        MD5_STEP_F(a, b, c, d, m[0], 0xd76aa478u, 7);
        MD5_STEP_F(d, a, b, c, m[1], 0xe8c7b756u, 12);
        MD5_STEP_F(c, d, a, b, m[2], 0x242070dbu, 17);
        MD5_STEP_F(b, c, d, a, m[3], 0xc1bdceeeu, 22);
        MD5_STEP_F(a, b, c, d, m[4], 0xf57c0fafu, 7);
        MD5_STEP_F(d, a, b, c, m[5], 0x4787c62au, 12);
        MD5_STEP_F(c, d, a, b, m[6], 0xa8304613u, 17);
        MD5_STEP_F(b, c, d, a, m[7], 0xfd469501u, 22);
        MD5_STEP_F(a, b, c, d, m[8], 0x698098d8u, 7);
        MD5_STEP_F(d, a, b, c, m[9], 0x8b44f7afu, 12);
        MD5_STEP_F(c, d, a, b, m[10], 0xffff5bb1u, 17);
        MD5_STEP_F(b, c, d, a, m[11], 0x895cd7beu, 22);
        MD5_STEP_F(a, b, c, d, m[12], 0x6b901122u, 7);
        MD5_STEP_F(d, a, b, c, m[13], 0xfd987193u, 12);
        MD5_STEP_F(c, d, a, b, m[14], 0xa679438eu, 17);
        MD5_STEP_F(b, c, d, a, m[15], 0x49b40821u, 22);

        MD5_STEP_G(a, b, c, d, m[1], 0xf61e2562u, 5);
        MD5_STEP_G(d, a, b, c, m[6], 0xc040b340u, 9);
        MD5_STEP_G(c, d, a, b, m[11], 0x265e5a51u, 14);
        MD5_STEP_G(b, c, d, a, m[0], 0xe9b6c7aau, 20);
        MD5_STEP_G(a, b, c, d, m[5], 0xd62f105du, 5);
        MD5_STEP_G(d, a, b, c, m[10], 0x02441453u, 9);
        MD5_STEP_G(c, d, a, b, m[15], 0xd8a1e681u, 14);
        MD5_STEP_G(b, c, d, a, m[4], 0xe7d3fbc8u, 20);
        MD5_STEP_G(a, b, c, d, m[9], 0x21e1cde6u, 5);
        MD5_STEP_G(d, a, b, c, m[14], 0xc33707d6u, 9);
        MD5_STEP_G(c, d, a, b, m[3], 0xf4d50d87u, 14);
        MD5_STEP_G(b, c, d, a, m[8], 0x455a14edu, 20);
        MD5_STEP_G(a, b, c, d, m[13], 0xa9e3e905u, 5);
        MD5_STEP_G(d, a, b, c, m[2], 0xfcefa3f8u, 9);
        MD5_STEP_G(c, d, a, b, m[7], 0x676f02d9u, 14);
        MD5_STEP_G(b, c, d, a, m[12], 0x8d2a4c8au, 20);

        MD5_STEP_H(a, b, c, d, m[5], 0xfffa3942u, 4);
        MD5_STEP_H(d, a, b, c, m[8], 0x8771f681u, 11);
        MD5_STEP_H(c, d, a, b, m[11], 0x6d9d6122u, 16);
        MD5_STEP_H(b, c, d, a, m[14], 0xfde5380cu, 23);
        MD5_STEP_H(a, b, c, d, m[1], 0xa4beea44u, 4);
        MD5_STEP_H(d, a, b, c, m[4], 0x4bdecfa9u, 11);
        MD5_STEP_H(c, d, a, b, m[7], 0xf6bb4b60u, 16);
        MD5_STEP_H(b, c, d, a, m[10], 0xbebfbc70u, 23);
        MD5_STEP_H(a, b, c, d, m[13], 0x289b7ec6u, 4);
        MD5_STEP_H(d, a, b, c, m[0], 0xeaa127fau, 11);
        MD5_STEP_H(c, d, a, b, m[3], 0xd4ef3085u, 16);
        MD5_STEP_H(b, c, d, a, m[6], 0x04881d05u, 23);
        MD5_STEP_H(a, b, c, d, m[9], 0xd9d4d039u, 4);
        MD5_STEP_H(d, a, b, c, m[12], 0xe6db99e5u, 11);
        MD5_STEP_H(c, d, a, b, m[15], 0x1fa27cf8u, 16);
        MD5_STEP_H(b, c, d, a, m[2], 0xc4ac5665u, 23);

        MD5_STEP_I(a, b, c, d, m[0], 0xf4292244u, 6);
        MD5_STEP_I(d, a, b, c, m[7], 0x432aff97u, 10);
        MD5_STEP_I(c, d, a, b, m[14], 0xab9423a7u, 15);
        MD5_STEP_I(b, c, d, a, m[5], 0xfc93a039u, 21);
        MD5_STEP_I(a, b, c, d, m[12], 0x655b59c3u, 6);
        MD5_STEP_I(d, a, b, c, m[3], 0x8f0ccc92u, 10);
        MD5_STEP_I(c, d, a, b, m[10], 0xffeff47du, 15);
        MD5_STEP_I(b, c, d, a, m[1], 0x85845dd1u, 21);
        MD5_STEP_I(a, b, c, d, m[8], 0x6fa87e4fu, 6);
        MD5_STEP_I(d, a, b, c, m[15], 0xfe2ce6e0u, 10);
        MD5_STEP_I(c, d, a, b, m[6], 0xa3014314u, 15);
        MD5_STEP_I(b, c, d, a, m[13], 0x4e0811a1u, 21);
        MD5_STEP_I(a, b, c, d, m[4], 0xf7537e82u, 6);
        MD5_STEP_I(d, a, b, c, m[11], 0xbd3af235u, 10);
        MD5_STEP_I(c, d, a, b, m[2], 0x2ad7d2bbu, 15);
        MD5_STEP_I(b, c, d, a, m[9], 0xeb86d391u, 21);

        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

}  // namespace detail

#undef MD5_STEP_F
#undef MD5_STEP_G
#undef MD5_STEP_H
#undef MD5_STEP_I

void Md5::reset() {
    state_[0] = 0x67452301u;
    state_[1] = 0xefcdab89u;
    state_[2] = 0x98badcfeu;
    state_[3] = 0x10325476u;
    length_ = 0;
}

void Md5::update(const void* data, std::size_t length) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t buffered = static_cast<std::size_t>(length_ % 64);
    length_ += length;
    if (buffered > 0) {
        const std::size_t take = length < 64 - buffered ? length : 64 - buffered;
        std::memcpy(buffer_ + buffered, p, take);
        p += take;
        length -= take;
        buffered += take;
        if (buffered < 64) return;
        detail::md5Blocks(state_, buffer_, 1);
    }
    if (length >= 64) {
        detail::md5Blocks(state_, p, length / 64);
        p += length & ~std::size_t{63};
        length &= 63;
    }
    if (length > 0) std::memcpy(buffer_, p, length);
}

void Md5::finish(std::uint8_t digest[kMd5DigestSize]) {
    const std::uint64_t bits = length_ * 8;
    std::size_t buffered = static_cast<std::size_t>(length_ % 64);
    buffer_[buffered++] = 0x80;
    if (buffered > 56) {
        std::memset(buffer_ + buffered, 0, 64 - buffered);
        detail::md5Blocks(state_, buffer_, 1);
        buffered = 0;
    }
    std::memset(buffer_ + buffered, 0, 56 - buffered);
    for (int i = 0; i < 8; ++i) buffer_[56 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    detail::md5Blocks(state_, buffer_, 1);
    for (int i = 0; i < 4; ++i) store32le(digest + 4 * i, state_[i]);
}

}  // namespace digest
