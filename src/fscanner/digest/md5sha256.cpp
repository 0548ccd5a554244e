// MD5 and SHA-256 of the same bytes in one pass.
#include "digest/md5sha256.h"

#include <utility>

#include "digest/md5_steps.h"

#if defined(__x86_64__) || defined(__i386__)
#include "digest/sha256_shaext_rounds.h"
#endif

namespace digest {

namespace detail {

#if defined(__x86_64__) || defined(__i386__)

// A quarter of MD5's steps between four SHA-256 rounds; sixteen of each pair
// make a block of both.
FSCANNER_SHA_TARGET void md5Sha256ShaExtensions(std::uint32_t md5State[4], std::uint32_t sha256State[8],
                                                const std::uint8_t* data, std::size_t blocks) {
    using namespace shaext;
    std::uint32_t a = md5State[0], b = md5State[1], c = md5State[2], d = md5State[3];
    // From here until storeState the SHA-256 state stays in the form loadState gives it, so the
    // conversion is paid once per call and not once per block.
    State s = loadState(sha256State);
    for (; blocks > 0; --blocks, data += 64) {
        std::uint32_t m[16];
        // The block is read twice because MD5 takes its words little-endian and SHA-256
        // big-endian. MD5 comes back to m in all its rounds, so m stays unchanged while w0 to w3
        // are overwritten.
        md5LoadWords(data, m);
        // Both compression functions add the state from before the block to their result, so both
        // starting states are kept.
        const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
        const State start = s;
        __m128i w0 = loadWords(data, 0);
        __m128i w1 = loadWords(data, 1);
        __m128i w2 = loadWords(data, 2);
        __m128i w3 = loadWords(data, 3);

        // The first sixteen SHA-256 rounds use the block's own words, four per call; the last
        // argument is the index of the first round.
        fourRounds(s, w0, 0);
        md5FourSteps<0>(a, b, c, d, m);
        fourRounds(s, w1, 4);
        md5FourSteps<1>(a, b, c, d, m);
        fourRounds(s, w2, 8);
        md5FourSteps<2>(a, b, c, d, m);
        fourRounds(s, w3, 12);
        md5FourSteps<3>(a, b, c, d, m);

        // The four vectors form a ring of the latest sixteen schedule words. Here words 16 to 19
        // replace 0 to 3, the oldest; the next call therefore starts its arguments at w1. Changing
        // the order of these calls would feed later rounds the wrong words.
        w0 = nextWords(w0, w1, w2, w3);
        fourRounds(s, w0, 16);
        md5FourSteps<4>(a, b, c, d, m);
        w1 = nextWords(w1, w2, w3, w0);
        fourRounds(s, w1, 20);
        md5FourSteps<5>(a, b, c, d, m);
        w2 = nextWords(w2, w3, w0, w1);
        fourRounds(s, w2, 24);
        md5FourSteps<6>(a, b, c, d, m);
        w3 = nextWords(w3, w0, w1, w2);
        fourRounds(s, w3, 28);
        md5FourSteps<7>(a, b, c, d, m);

        w0 = nextWords(w0, w1, w2, w3);
        fourRounds(s, w0, 32);
        md5FourSteps<8>(a, b, c, d, m);
        w1 = nextWords(w1, w2, w3, w0);
        fourRounds(s, w1, 36);
        md5FourSteps<9>(a, b, c, d, m);
        w2 = nextWords(w2, w3, w0, w1);
        fourRounds(s, w2, 40);
        md5FourSteps<10>(a, b, c, d, m);
        w3 = nextWords(w3, w0, w1, w2);
        fourRounds(s, w3, 44);
        md5FourSteps<11>(a, b, c, d, m);

        w0 = nextWords(w0, w1, w2, w3);
        fourRounds(s, w0, 48);
        md5FourSteps<12>(a, b, c, d, m);
        w1 = nextWords(w1, w2, w3, w0);
        fourRounds(s, w1, 52);
        md5FourSteps<13>(a, b, c, d, m);
        w2 = nextWords(w2, w3, w0, w1);
        fourRounds(s, w2, 56);
        md5FourSteps<14>(a, b, c, d, m);
        w3 = nextWords(w3, w0, w1, w2);
        fourRounds(s, w3, 60);
        md5FourSteps<15>(a, b, c, d, m);

        a += a0;
        b += b0;
        c += c0;
        d += d0;
        addState(s, start);
    }
    md5State[0] = a;
    md5State[1] = b;
    md5State[2] = c;
    md5State[3] = d;
    storeState(s, sha256State);
}

// Wherever SHA-256's own path on the SHA extensions runs.
Md5Sha256Kernel md5Sha256Kernel() {
    // Asks for the kernel and not the active path, so the answer depends on the processor even
    // when another path has been forced.
    return sha256Kernel(Sha256Path::shaExtensions) != nullptr ? &md5Sha256ShaExtensions : nullptr;
}

#else

void md5Sha256ShaExtensions(std::uint32_t md5State[4], std::uint32_t sha256State[8], const std::uint8_t* data,
                            std::size_t blocks) {
    // Without the SHA extensions to interleave with, the blocks are simply run through twice.
    md5Blocks(md5State, data, blocks);
    sha256Portable(sha256State, data, blocks);
}

Md5Sha256Kernel md5Sha256Kernel() { return nullptr; }

#endif

}  // namespace detail

void updateMd5AndSha256(Md5& md5, Sha256& sha256, const void* data, std::size_t length) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    // A length divisible by 64 means no partial block is waiting in that digest's buffer, so
    // blocks can be taken straight from data. The two lengths need not be equal: 64 and 128 both
    // qualify. The kernel comparison keeps a digest that was set up on another path on that path.
    if (length >= 64 && md5.length_ % 64 == 0 && sha256.length_ % 64 == 0 &&
        sha256.kernel_ == &detail::sha256ShaExtensions) {
        // Looked up on the first call that gets here, then kept for later ones.
        static const detail::Md5Sha256Kernel kernel = detail::md5Sha256Kernel();
        if (kernel != nullptr) {
            const std::size_t blocks = length / 64;
            kernel(md5.state_, sha256.state_, p, blocks);
            // The kernel touches only the states, so the lengths are advanced here; the padding
            // and the next boundary test depend on them.
            md5.length_ += blocks * 64;
            sha256.length_ += blocks * 64;
            p += blocks * 64;
            length -= blocks * 64;
        }
    }
    // Takes the tail, or everything if the joint path was not used: of 150 bytes, 128 go through
    // the kernel and 22 arrive here.
    md5.update(p, length);
    sha256.update(p, length);
}

}  // namespace digest
