// MD5 (RFC 1321): buffering, padding and the compression function.
#include "digest/md5.h"

#include <bit>
#include <cstring>
#include <utility>

#include "digest/blockbuffer.h"
#include "digest/md5_steps.h"

namespace digest {
namespace {

inline void store32le(std::uint8_t* p, std::uint32_t value) {
    // The digest is little-endian on every host: 0x67452301 is stored as the bytes 01 23 45 67.
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
    std::memcpy(p, &value, sizeof value);
}

// The comma fold expands in order, Quarter 0 to 15 at four steps each, giving the 64 steps with no
// loop left at run time.
template <int... Quarter>
[[gnu::always_inline]] inline void md5AllSteps(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                                               const std::uint32_t* m, std::integer_sequence<int, Quarter...>) {
    (detail::md5FourSteps<Quarter>(a, b, c, d, m), ...);
}

}  // namespace

namespace detail {

void md5Blocks(std::uint32_t state[4], const std::uint8_t* data, std::size_t blocks) {
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks > 0; --blocks, data += 64) {
        std::uint32_t m[16];
        md5LoadWords(data, m);
        // The chaining value is kept because the steps overwrite a to d; adding it back afterwards
        // gives the input state of the next block.
        const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
        md5AllSteps(a, b, c, d, m, std::make_integer_sequence<int, 16>{});
        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    // Written back once after the loop, so zero blocks leave the state as it was.
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

}  // namespace detail

void Md5::reset() {
    state_[0] = 0x67452301u;
    state_[1] = 0xefcdab89u;
    state_[2] = 0x98badcfeu;
    state_[3] = 0x10325476u;
    length_ = 0;
}

void Md5::update(const void* data, std::size_t length) {
    detail::feedBlocks(buffer_, length_, data, length,
                       [this](const std::uint8_t* blocks, std::size_t n) { detail::md5Blocks(state_, blocks, n); });
}

void Md5::finish(std::uint8_t digest[kMd5DigestSize]) {
    // MD5 stores the message length low byte first, as Md5Lanes::finish does by hand. The padding
    // blocks go through md5Blocks too, so state_ holds the digest only after this call.
    detail::finishBlocks(buffer_, length_, detail::LengthOrder::littleEndian,
                         [this](const std::uint8_t* blocks, std::size_t n) { detail::md5Blocks(state_, blocks, n); });
    for (int i = 0; i < 4; ++i) store32le(digest + 4 * i, state_[i]);
}

}  // namespace digest
