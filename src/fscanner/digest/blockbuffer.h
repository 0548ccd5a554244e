#pragma once
// The 64-byte block buffering and final padding that MD5 and SHA-256 share:
// bytes go to a compression function in whole blocks, a partial block waits
// in the digest's buffer, and the end adds 0x80, zeros and the length in bits
// in the last eight bytes. Internal to the digest code.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace digest::detail {

// `length`: the bytes fed so far, advanced by `size`; `compress(blocks, n)`
// runs the compression function over n blocks.
template <class Compress>
inline void feedBlocks(std::uint8_t buffer[64], std::uint64_t& length, const void* data, std::size_t size,
                       Compress compress) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t buffered = static_cast<std::size_t>(length % 64);
    length += size;
    if (buffered > 0) {
        const std::size_t take = size < 64 - buffered ? size : 64 - buffered;
        std::memcpy(buffer + buffered, p, take);
        p += take;
        size -= take;
        buffered += take;
        if (buffered < 64) return;
        compress(buffer, std::size_t{1});
    }
    if (size >= 64) {
        compress(p, size / 64);
        p += size & ~std::size_t{63};
        size &= 63;
    }
    if (size > 0) std::memcpy(buffer, p, size);
}

enum class LengthOrder { littleEndian, bigEndian };

// Pads the message of `length` bytes, whose last partial block is in
// `buffer`, and compresses the last block or two.
template <class Compress>
inline void finishBlocks(std::uint8_t buffer[64], std::uint64_t length, LengthOrder order, Compress compress) {
    const std::uint64_t bits = length * 8;
    std::size_t buffered = static_cast<std::size_t>(length % 64);
    buffer[buffered++] = 0x80;
    if (buffered > 56) {
        std::memset(buffer + buffered, 0, 64 - buffered);
        compress(buffer, std::size_t{1});
        buffered = 0;
    }
    std::memset(buffer + buffered, 0, 56 - buffered);
    for (int i = 0; i < 8; ++i) {
        const int shift = order == LengthOrder::littleEndian ? 8 * i : 56 - 8 * i;
        buffer[56 + i] = static_cast<std::uint8_t>(bits >> shift);
    }
    compress(buffer, std::size_t{1});
}

}  // namespace digest::detail
