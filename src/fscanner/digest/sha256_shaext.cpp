// The SHA-256 compression function on the processor's SHA extensions.
#include "digest/sha256.h"

#if defined(__x86_64__) || defined(__i386__)
#include "digest/sha256_shaext_rounds.h"

namespace digest::detail {

// The state is converted to the register layout once, stays there across the blocks and is
// converted back at the end, so zero blocks leave it unchanged.
FSCANNER_SHA_TARGET void sha256ShaExtensions(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) {
    using namespace shaext;
    State s = loadState(state);
    for (; blocks > 0; --blocks, data += 64) {
        // The compression ends by adding the state from before the block, so a copy must outlive
        // the 64 rounds.
        const State start = s;
        __m128i w0 = loadWords(data, 0);
        __m128i w1 = loadWords(data, 1);
        __m128i w2 = loadWords(data, 2);
        __m128i w3 = loadWords(data, 3);
        fourRounds(s, w0, 0);
        fourRounds(s, w1, 4);
        fourRounds(s, w2, 8);
        fourRounds(s, w3, 12);
        // The four registers form a ring of the last sixteen words. Each new group overwrites the
        // oldest one, so the arguments rotate: at i = 16, w0 becomes W[16..19], which w1's
        // successor then needs as its newest group.
        for (int i = 16; i < 64; i += 16) {
            w0 = nextWords(w0, w1, w2, w3);
            fourRounds(s, w0, i);
            w1 = nextWords(w1, w2, w3, w0);
            fourRounds(s, w1, i + 4);
            w2 = nextWords(w2, w3, w0, w1);
            fourRounds(s, w2, i + 8);
            w3 = nextWords(w3, w0, w1, w2);
            fourRounds(s, w3, i + 12);
        }
        addState(s, start);
    }
    storeState(s, state);
}

}  // namespace digest::detail

#else

namespace digest::detail {
void sha256ShaExtensions(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) {
    sha256Portable(state, data, blocks);
}
}  // namespace digest::detail

#endif
