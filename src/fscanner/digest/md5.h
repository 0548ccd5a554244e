#pragma once
// MD5 (RFC 1321), fed in pieces of any size; allocates nothing.
#include <cstddef>
#include <cstdint>

namespace digest {

inline constexpr std::size_t kMd5DigestSize = 16;

class Sha256;

class Md5 {
public:
    Md5() { reset(); }
    void reset();
    void update(const void* data, std::size_t length);
    // Writes the digest; reset() before the object is fed again.
    void finish(std::uint8_t digest[kMd5DigestSize]);

private:
    friend void updateMd5AndSha256(Md5& md5, Sha256& sha256, const void* data, std::size_t length);
    std::uint32_t state_[4];
    std::uint64_t length_;  // bytes fed so far
    std::uint8_t buffer_[64];
};

namespace detail {
// Runs the compression function over `blocks` 64-byte blocks.
void md5Blocks(std::uint32_t state[4], const std::uint8_t* data, std::size_t blocks);
}  // namespace detail

}  // namespace digest
