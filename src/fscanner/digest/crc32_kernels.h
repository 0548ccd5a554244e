#pragma once
// The CRC-32 kernels behind crc32.h and the tables they share. Each advances a
// register (not complemented) over a byte range.
#include <array>
#include <cstddef>
#include <cstdint>

namespace digest::detail {

inline constexpr std::uint32_t kCrc32Polynomial = 0xEDB88320u;

// tables[0][b]: the register after one byte b from register 0; tables[k][b]:
// the same byte followed by k zero bytes.
using Crc32Tables = std::array<std::array<std::uint32_t, 256>, 16>;

constexpr Crc32Tables makeCrc32Tables() {
    Crc32Tables tables{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t reg = b;
        for (int bit = 0; bit < 8; ++bit) reg = (reg >> 1) ^ ((reg & 1u) ? kCrc32Polynomial : 0u);
        tables[0][b] = reg;
    }
    for (std::size_t k = 1; k < 16; ++k) {
        for (std::uint32_t b = 0; b < 256; ++b) {
            const std::uint32_t previous = tables[k - 1][b];
            tables[k][b] = (previous >> 8) ^ tables[0][previous & 0xFFu];
        }
    }
    return tables;
}

extern const Crc32Tables kCrc32Tables;

// x^n mod P in the register's bit order (bit 31 holds the coefficient of x^0).
constexpr std::uint32_t xPowerModP(std::uint32_t n) {
    std::uint32_t reg = 0x80000000u;
    for (std::uint32_t i = 0; i < n; ++i) reg = (reg >> 1) ^ ((reg & 1u) ? kCrc32Polynomial : 0u);
    return reg;
}

std::uint32_t crc32Slice16(std::uint32_t reg, const std::uint8_t* data, std::size_t length);
std::uint32_t crc32Pclmul(std::uint32_t reg, const std::uint8_t* data, std::size_t length);
std::uint32_t crc32VpclmulAvx2(std::uint32_t reg, const std::uint8_t* data, std::size_t length);
std::uint32_t crc32VpclmulAvx512(std::uint32_t reg, const std::uint8_t* data, std::size_t length);

}  // namespace digest::detail
