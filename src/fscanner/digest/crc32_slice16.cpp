// CRC-32 by table lookups, sixteen bytes a step.
//
// A step is bound by the work per byte more than by its chain: each byte takes
// a table load and an XOR, and its index either a shift out of a loaded word
// (arithmetic units) or a byte load of its own (load units). The step takes
// half of the indices each way, which keeps both kinds of unit busy. Long
// inputs run as two streams over the two halves of a chunk, the second from a
// zero register, joined by multiplying the first by x^(8 half) mod P.
#include <bit>
#include <cstring>

#include "digest/crc32_kernels.h"

namespace digest::detail {

constinit const Crc32Tables kCrc32Tables = makeCrc32Tables();

namespace {

inline std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
    return value;
}

inline std::uint32_t step16(std::uint32_t reg, const std::uint8_t* p) {
    const auto& t = kCrc32Tables;
    const std::uint32_t a = load32(p) ^ reg;
    const std::uint32_t b = load32(p + 4);
    return t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^ t[11][b & 0xFF] ^
           t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^ t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^
           t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]];
}

// a * b mod P, both in the register's bit order.
inline std::uint32_t multiplyModP(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (int i = 0; i < 32; ++i) {
        product ^= b & (0u - ((a >> (31 - i)) & 1u));
        b = (b >> 1) ^ (kCrc32Polynomial & (0u - (b & 1u)));
    }
    return product;
}

// Chunks of 2 * kHalf bytes as two streams.
template <std::size_t kHalf>
inline std::uint32_t twoStreams(std::uint32_t reg, const std::uint8_t*& data, std::size_t& length) {
    static constexpr std::uint32_t kShift = xPowerModP(8 * kHalf);
    while (length >= 2 * kHalf) {
        std::uint32_t first = reg;
        std::uint32_t second = 0;
        for (std::size_t i = 0; i < kHalf; i += 16) {
            first = step16(first, data + i);
            second = step16(second, data + kHalf + i);
        }
        reg = multiplyModP(first, kShift) ^ second;
        data += 2 * kHalf;
        length -= 2 * kHalf;
    }
    return reg;
}

}  // namespace

std::uint32_t crc32Slice16(std::uint32_t reg, const std::uint8_t* data, std::size_t length) {
    reg = twoStreams<2048>(reg, data, length);
    reg = twoStreams<512>(reg, data, length);
    for (; length >= 16; data += 16, length -= 16) reg = step16(reg, data);
    const auto& t = kCrc32Tables;
    while (length-- > 0) reg = (reg >> 8) ^ t[0][(reg ^ *data++) & 0xFF];
    return reg;
}

}  // namespace digest::detail
