#pragma once
// SHA-256 (FIPS 180-4), fed in pieces of any size; allocates nothing. The
// compression function is picked at run time from the processor's features;
// tests and benchmarks may force one.
#include <cstddef>
#include <cstdint>

namespace digest {

inline constexpr std::size_t kSha256DigestSize = 32;

class Md5;

// Runs the compression function over `blocks` 64-byte blocks.
using Sha256Kernel = void (*)(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks);

enum class Sha256Path {
    portable,       // plain C++; runs anywhere
    avx2,           // message schedule in AVX2 registers, rounds with BMI2 rotates
    shaExtensions,  // the processor's SHA-256 instructions
};

inline constexpr Sha256Path kSha256Paths[] = {Sha256Path::portable, Sha256Path::avx2, Sha256Path::shaExtensions};

const char* sha256PathName(Sha256Path path);
// The path's kernel, or null when this processor cannot run it.
Sha256Kernel sha256Kernel(Sha256Path path);
Sha256Path fastestSha256Path();
Sha256Path activeSha256Path();
// Changes the path in use; false, changing nothing, when this processor cannot
// run it. Change it only while no checksum is being computed.
bool setActiveSha256Path(Sha256Path path);

class Sha256 {
public:
    Sha256() { reset(); }
    // Starts a computation with the path in use.
    void reset();
    void update(const void* data, std::size_t length);
    // Writes the digest; reset() before the object is fed again.
    void finish(std::uint8_t digest[kSha256DigestSize]);

private:
    friend void updateMd5AndSha256(Md5& md5, Sha256& sha256, const void* data, std::size_t length);
    Sha256Kernel kernel_;
    std::uint32_t state_[8];
    std::uint64_t length_;  // bytes fed so far
    std::uint8_t buffer_[64];
};

namespace detail {
void sha256Portable(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks);
void sha256Avx2(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks);
void sha256ShaExtensions(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks);
extern const std::uint32_t kSha256RoundConstants[64];
}  // namespace detail

}  // namespace digest
