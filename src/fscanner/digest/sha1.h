#pragma once
// SHA-1 (FIPS 180-4), fed in pieces of any size; allocates nothing. It is no
// longer a secure hash, but published hash sets and hashdeep's files carry
// it. The compression function is picked at run time from the processor's
// features; tests and benchmarks may force one.
#include <cstddef>
#include <cstdint>

namespace digest {

inline constexpr std::size_t kSha1DigestSize = 20;

// Runs the compression function over `blocks` 64-byte blocks.
using Sha1Kernel = void (*)(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks);

enum class Sha1Path {
    portable,       // plain C++; runs anywhere
    shaExtensions,  // the processor's SHA-1 instructions (sha1rnds4 and its kin)
};

inline constexpr Sha1Path kSha1Paths[] = {Sha1Path::portable, Sha1Path::shaExtensions};

const char* sha1PathName(Sha1Path path);
// The path's kernel, or null when this processor cannot run it.
Sha1Kernel sha1Kernel(Sha1Path path);
Sha1Path fastestSha1Path();
Sha1Path activeSha1Path();
// Changes the path in use; false, changing nothing, when this processor cannot
// run it. Change it only while no checksum is being computed.
bool setActiveSha1Path(Sha1Path path);

class Sha1 {
public:
    Sha1() { reset(); }
    // Starts a computation with the path in use.
    void reset();
    void update(const void* data, std::size_t length);
    // Writes the digest; reset() before the object is fed again.
    void finish(std::uint8_t digest[kSha1DigestSize]);

private:
    Sha1Kernel kernel_;
    std::uint32_t state_[5];
    std::uint64_t length_;  // bytes fed so far
    std::uint8_t buffer_[64];
};

namespace detail {
void sha1Portable(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks);
void sha1ShaExtensions(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks);
}  // namespace detail

}  // namespace digest
