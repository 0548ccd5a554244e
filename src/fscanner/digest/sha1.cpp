// SHA-1 (FIPS 180-4): buffering, padding, path selection and the portable
// compression function.
#include "digest/sha1.h"

#include <bit>
#include <cstring>
#include <iterator>

#include "digest/blockbuffer.h"
#include "digest/kernelchoice.h"

namespace digest {

namespace detail {

namespace {

inline std::uint32_t load32be(const std::uint8_t* p) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap32(value);
    return value;
}

constexpr std::uint32_t kK0 = 0x5a827999u, kK1 = 0x6ed9eba1u, kK2 = 0x8f1bbcdcu, kK3 = 0xca62c1d6u;

}  // namespace

// One round; the caller renames the five words instead of moving them: after
// the round `e` holds the new a, and `b` is rotated in place.
#define SHA1_ROUND(a, b, c, d, e, f, k, w)      \
    do {                                        \
        e += std::rotl(a, 5) + (f) + (k) + (w); \
        b = std::rotl(b, 30);                   \
    } while (0)

#define SHA1_CHOOSE(b, c, d) (d ^ (b & (c ^ d)))
#define SHA1_PARITY(b, c, d) (b ^ c ^ d)
#define SHA1_MAJORITY(b, c, d) ((b & c) | (d & (b | c)))

// The message word of round i: the block's own for the first sixteen, then
// the schedule, kept in a ring of sixteen words.
#define SHA1_GIVEN(i) w[(i)]
#define SHA1_SCHEDULED(i) (w[(i)&15] = std::rotl(w[((i)-3) & 15] ^ w[((i)-8) & 15] ^ w[((i)-14) & 15] ^ w[(i)&15], 1))

// Five rounds from round i; after them the words have their roles again.
#define SHA1_FIVE_ROUNDS(F, k, i, W)                      \
    SHA1_ROUND(a, b, c, d, e, F(b, c, d), k, W((i) + 0)); \
    SHA1_ROUND(e, a, b, c, d, F(a, b, c), k, W((i) + 1)); \
    SHA1_ROUND(d, e, a, b, c, F(e, a, b), k, W((i) + 2)); \
    SHA1_ROUND(c, d, e, a, b, F(d, e, a), k, W((i) + 3)); \
    SHA1_ROUND(b, c, d, e, a, F(c, d, e), k, W((i) + 4))

// Written out whole: the compiler keeps the words and the ring in registers
// then, several times faster than loops over a schedule of eighty words.
void sha1Portable(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks) {
    for (; blocks > 0; --blocks, data += 64) {
        std::uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = load32be(data + 4 * i);
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        SHA1_FIVE_ROUNDS(SHA1_CHOOSE, kK0, 0, SHA1_GIVEN);
        SHA1_FIVE_ROUNDS(SHA1_CHOOSE, kK0, 5, SHA1_GIVEN);
        SHA1_FIVE_ROUNDS(SHA1_CHOOSE, kK0, 10, SHA1_GIVEN);
        SHA1_ROUND(a, b, c, d, e, SHA1_CHOOSE(b, c, d), kK0, SHA1_GIVEN(15));
        SHA1_ROUND(e, a, b, c, d, SHA1_CHOOSE(a, b, c), kK0, SHA1_SCHEDULED(16));
        SHA1_ROUND(d, e, a, b, c, SHA1_CHOOSE(e, a, b), kK0, SHA1_SCHEDULED(17));
        SHA1_ROUND(c, d, e, a, b, SHA1_CHOOSE(d, e, a), kK0, SHA1_SCHEDULED(18));
        SHA1_ROUND(b, c, d, e, a, SHA1_CHOOSE(c, d, e), kK0, SHA1_SCHEDULED(19));
        SHA1_FIVE_ROUNDS(SHA1_PARITY, kK1, 20, SHA1_SCHEDULED);
        SHA1_FIVE_ROUNDS(SHA1_PARITY, kK1, 25, SHA1_SCHEDULED);
        SHA1_FIVE_ROUNDS(SHA1_PARITY, kK1, 30, SHA1_SCHEDULED);
        SHA1_FIVE_ROUNDS(SHA1_PARITY, kK1, 35, SHA1_SCHEDULED);
        SHA1_FIVE_ROUNDS(SHA1_MAJORITY, kK2, 40, SHA1_SCHEDULED);
        SHA1_FIVE_ROUNDS(SHA1_MAJORITY, kK2, 45, SHA1_SCHEDULED);
        SHA1_FIVE_ROUNDS(SHA1_MAJORITY, kK2, 50, SHA1_SCHEDULED);
        SHA1_FIVE_ROUNDS(SHA1_MAJORITY, kK2, 55, SHA1_SCHEDULED);
        SHA1_FIVE_ROUNDS(SHA1_PARITY, kK3, 60, SHA1_SCHEDULED);
        SHA1_FIVE_ROUNDS(SHA1_PARITY, kK3, 65, SHA1_SCHEDULED);
        SHA1_FIVE_ROUNDS(SHA1_PARITY, kK3, 70, SHA1_SCHEDULED);
        SHA1_FIVE_ROUNDS(SHA1_PARITY, kK3, 75, SHA1_SCHEDULED);
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

#undef SHA1_FIVE_ROUNDS
#undef SHA1_SCHEDULED
#undef SHA1_GIVEN
#undef SHA1_MAJORITY
#undef SHA1_PARITY
#undef SHA1_CHOOSE
#undef SHA1_ROUND

}  // namespace detail

namespace {

using Sha1KernelPath = detail::KernelPath<Sha1Path, Sha1Kernel>;

constexpr Sha1KernelPath kPaths[] = {
    {Sha1Path::portable, "portable", &detail::sha1Portable, [](const CpuFeatures&) { return true; }},
    {Sha1Path::shaExtensions, "sha-extensions", &detail::sha1ShaExtensions,
     [](const CpuFeatures& cpu) { return cpu.sha && cpu.sse41; }},
};
static_assert(detail::inEnumerationOrder(kPaths) && std::size(kPaths) == std::size(kSha1Paths));

constinit detail::KernelChoice<Sha1Path, Sha1Kernel, std::size(kPaths)> gChoice{kPaths};

inline void store32be(std::uint8_t* p, std::uint32_t value) {
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap32(value);
    std::memcpy(p, &value, sizeof value);
}

}  // namespace

const char* sha1PathName(Sha1Path path) { return gChoice.name(path); }

Sha1Kernel sha1Kernel(Sha1Path path) { return gChoice.kernel(path); }

Sha1Path fastestSha1Path() { return gChoice.fastest(); }

Sha1Path activeSha1Path() { return gChoice.active(); }

bool setActiveSha1Path(Sha1Path path) { return gChoice.force(path); }

void Sha1::reset() {
    static constexpr std::uint32_t kInitial[5] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u, 0xc3d2e1f0u};
    kernel_ = gChoice.activeKernel();
    std::memcpy(state_, kInitial, sizeof state_);
    length_ = 0;
}

void Sha1::update(const void* data, std::size_t length) {
    detail::feedBlocks(buffer_, length_, data, length,
                       [this](const std::uint8_t* blocks, std::size_t n) { kernel_(state_, blocks, n); });
}

void Sha1::finish(std::uint8_t digest[kSha1DigestSize]) {
    detail::finishBlocks(buffer_, length_, detail::LengthOrder::bigEndian,
                         [this](const std::uint8_t* blocks, std::size_t n) { kernel_(state_, blocks, n); });
    for (int i = 0; i < 5; ++i) store32be(digest + 4 * i, state_[i]);
}

}  // namespace digest
