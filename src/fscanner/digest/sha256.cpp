// SHA-256 (FIPS 180-4): buffering, padding, path selection and the portable
// compression function.
#include "digest/sha256.h"

#include <bit>
#include <cstring>
#include <iterator>

#include "digest/blockbuffer.h"
#include "digest/kernelchoice.h"

namespace digest {

namespace detail {

// The AVX2 and SHA-extension kernels read this table too, four words at a time with
// _mm_load_si128, which needs a 16-byte aligned address; the alignas guarantees that for each
// group starting at a multiple of four. Entry i belongs to round i, so the order is fixed.
alignas(64) const std::uint32_t kSha256RoundConstants[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};

namespace {

// memcpy makes the read valid at any alignment. The bytes 01 02 03 04 give 0x01020304 whichever
// byte order the processor has.
inline std::uint32_t load32be(const std::uint8_t* p) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap32(value);
    return value;
}

inline std::uint32_t bigSigma0(std::uint32_t x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
inline std::uint32_t bigSigma1(std::uint32_t x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
// Unlike the big sigmas used in the rounds, the two schedule sigmas end in a plain shift, not a
// rotate, so the low bits drop out there.
inline std::uint32_t smallSigma0(std::uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
inline std::uint32_t smallSigma1(std::uint32_t x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }

}  // namespace

// One round; the caller renames the eight words instead of moving them.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, wk)        \
    do {                                                \
        h += bigSigma1(e) + ((e & (f ^ g)) ^ g) + (wk); \
        d += h;                                         \
        h += bigSigma0(a) + ((a & (b | c)) | (b & c));  \
    } while (0)

// Each round passes the names shifted by one place, so the word updated as h in one round is read
// as a in the next. After eight rounds every name is back in its first position, which lets these
// groups follow one another without moving any words.
#define SHA256_EIGHT_ROUNDS(i)                                                         \
    SHA256_ROUND(a, b, c, d, e, f, g, h, w[(i) + 0] + kSha256RoundConstants[(i) + 0]); \
    SHA256_ROUND(h, a, b, c, d, e, f, g, w[(i) + 1] + kSha256RoundConstants[(i) + 1]); \
    SHA256_ROUND(g, h, a, b, c, d, e, f, w[(i) + 2] + kSha256RoundConstants[(i) + 2]); \
    SHA256_ROUND(f, g, h, a, b, c, d, e, w[(i) + 3] + kSha256RoundConstants[(i) + 3]); \
    SHA256_ROUND(e, f, g, h, a, b, c, d, w[(i) + 4] + kSha256RoundConstants[(i) + 4]); \
    SHA256_ROUND(d, e, f, g, h, a, b, c, w[(i) + 5] + kSha256RoundConstants[(i) + 5]); \
    SHA256_ROUND(c, d, e, f, g, h, a, b, w[(i) + 6] + kSha256RoundConstants[(i) + 6]); \
    SHA256_ROUND(b, c, d, e, f, g, h, a, w[(i) + 7] + kSha256RoundConstants[(i) + 7])

// Updates `state` in place, block after block; with `blocks` 0 it leaves it unchanged. `data` may
// have any alignment, as it is read through load32be.
void sha256Portable(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) {
    for (; blocks > 0; --blocks, data += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) w[i] = load32be(data + 4 * i);
        // Each word depends on earlier ones only, so the schedule must be filled in ascending
        // order: w[16] comes from w[14], w[9], w[1] and w[0].
        for (int i = 16; i < 64; ++i) {
            w[i] = smallSigma1(w[i - 2]) + w[i - 7] + smallSigma0(w[i - 15]) + w[i - 16];
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        SHA256_EIGHT_ROUNDS(0);
        SHA256_EIGHT_ROUNDS(8);
        SHA256_EIGHT_ROUNDS(16);
        SHA256_EIGHT_ROUNDS(24);
        SHA256_EIGHT_ROUNDS(32);
        SHA256_EIGHT_ROUNDS(40);
        SHA256_EIGHT_ROUNDS(48);
        SHA256_EIGHT_ROUNDS(56);
        // The block's result is added to the state it started from, modulo 2^32 through unsigned
        // wraparound; the sum is the starting state of the next block.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#undef SHA256_EIGHT_ROUNDS
#undef SHA256_ROUND

}  // namespace detail

namespace {

using Sha256KernelPath = detail::KernelPath<Sha256Path, Sha256Kernel>;

// Each row pairs a kernel with the test for the instructions it is compiled to use. The AVX2
// kernel is built for BMI1 as well as BMI2, so its test asks for both.
constexpr Sha256KernelPath kPaths[] = {
    {Sha256Path::portable, "portable", &detail::sha256Portable, [](const CpuFeatures&) { return true; }},
    {Sha256Path::avx2, "avx2-bmi2", &detail::sha256Avx2,
     [](const CpuFeatures& cpu) { return cpu.avx2 && cpu.bmi1 && cpu.bmi2; }},
    {Sha256Path::shaExtensions, "sha-extensions", &detail::sha256ShaExtensions,
     [](const CpuFeatures& cpu) { return cpu.sha && cpu.sse41; }},
};
// Stops the build when a path is added to this table but not to kSha256Paths, or the reverse, or
// when the rows leave the enumeration's order.
static_assert(detail::inEnumerationOrder(kPaths) && std::size(kPaths) == std::size(kSha256Paths));

// constinit has this set up before any dynamic initialization runs, so a Sha256 constructed as a
// global in another file can already use it.
constinit detail::KernelChoice<Sha256Path, Sha256Kernel, std::size(kPaths)> gChoice{kPaths};

inline void store32be(std::uint8_t* p, std::uint32_t value) {
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap32(value);
    std::memcpy(p, &value, sizeof value);
}

}  // namespace

const char* sha256PathName(Sha256Path path) { return gChoice.name(path); }

Sha256Kernel sha256Kernel(Sha256Path path) { return gChoice.kernel(path); }

Sha256Path fastestSha256Path() { return gChoice.fastest(); }

Sha256Path activeSha256Path() { return gChoice.active(); }

// An object keeps the kernel it took in reset(), so a change reaches it only at its next reset().
bool setActiveSha256Path(Sha256Path path) { return gChoice.force(path); }

void Sha256::reset() {
    static constexpr std::uint32_t kInitial[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                                  0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
    // Taken once here and kept, so one computation runs on the same kernel from start to end.
    kernel_ = gChoice.activeKernel();
    std::memcpy(state_, kInitial, sizeof state_);
    length_ = 0;
}

void Sha256::update(const void* data, std::size_t length) {
    // The shared helper handles the buffering and calls back with whole blocks; `n` counts 64-byte
    // blocks, not bytes.
    detail::feedBlocks(buffer_, length_, data, length,
                       [this](const std::uint8_t* blocks, std::size_t n) { kernel_(state_, blocks, n); });
}

void Sha256::finish(std::uint8_t digest[kSha256DigestSize]) {
    // SHA-256 padding ends with the message length in big-endian order, hence the explicit
    // argument. This must run before the state is written out, because the padded final data still
    // goes through the kernel.
    detail::finishBlocks(buffer_, length_, detail::LengthOrder::bigEndian,
                         [this](const std::uint8_t* blocks, std::size_t n) { kernel_(state_, blocks, n); });
    // Eight words of four bytes fill the 32-byte digest, the last one at bytes 28 to 31; `digest`
    // needs no particular alignment.
    for (int i = 0; i < 8; ++i) store32be(digest + 4 * i, state_[i]);
}

}  // namespace digest
