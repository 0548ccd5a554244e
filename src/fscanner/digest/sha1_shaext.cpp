// The SHA-1 compression function on the processor's SHA extensions.
//
// SHA1RNDS4 runs four rounds on {A,B,C,D} (A in the highest lane) with the
// round function its immediate names (0 to 3, twenty rounds each), taking
// the four message words with E already added to the first of them;
// SHA1NEXTE makes that E for the next four rounds from the A of four rounds
// before (rotated by 30). SHA1MSG1 and SHA1MSG2 extend the message schedule
// four words at a time.
#include "digest/sha1.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define FSCANNER_SHA1_TARGET [[gnu::target("sha,sse4.1")]]

namespace digest::detail {
namespace {

// Message words i*4 .. i*4+3 of a block, big-endian, the first in the highest lane.
FSCANNER_SHA1_TARGET inline __m128i loadWords(const std::uint8_t* block, int i) {
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block) + i), reverse);
}

// The next four schedule words from the last sixteen (w0 oldest).
FSCANNER_SHA1_TARGET inline __m128i nextWords(__m128i w0, __m128i w1, __m128i w2, __m128i w3) {
    return _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w0, w1), w2), w3);
}

// Four rounds: `before` is {A,B,C,D} of four rounds back, whose A gives this
// group's E; it becomes the state these rounds start from.
template <int Function>
FSCANNER_SHA1_TARGET inline void fourRounds(__m128i& abcd, __m128i& before, __m128i words) {
    const __m128i e = _mm_sha1nexte_epu32(before, words);
    before = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e, Function);
}

}  // namespace

FSCANNER_SHA1_TARGET void sha1ShaExtensions(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks) {
    // {a,b,c,d} to {A,B,C,D} with A highest; E in the highest lane of its own.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abcdStart = abcd;
        const __m128i eStart = e;
        __m128i w0 = loadWords(data, 0);
        __m128i w1 = loadWords(data, 1);
        __m128i w2 = loadWords(data, 2);
        __m128i w3 = loadWords(data, 3);

        // Rounds 0-3: E is the state's own.
        __m128i before = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e, w0), 0);
        fourRounds<0>(abcd, before, w1);
        fourRounds<0>(abcd, before, w2);
        fourRounds<0>(abcd, before, w3);
        w0 = nextWords(w0, w1, w2, w3);
        fourRounds<0>(abcd, before, w0);  // rounds 16-19
        w1 = nextWords(w1, w2, w3, w0);
        fourRounds<1>(abcd, before, w1);
        w2 = nextWords(w2, w3, w0, w1);
        fourRounds<1>(abcd, before, w2);
        w3 = nextWords(w3, w0, w1, w2);
        fourRounds<1>(abcd, before, w3);
        w0 = nextWords(w0, w1, w2, w3);
        fourRounds<1>(abcd, before, w0);
        w1 = nextWords(w1, w2, w3, w0);
        fourRounds<1>(abcd, before, w1);  // rounds 36-39
        w2 = nextWords(w2, w3, w0, w1);
        fourRounds<2>(abcd, before, w2);
        w3 = nextWords(w3, w0, w1, w2);
        fourRounds<2>(abcd, before, w3);
        w0 = nextWords(w0, w1, w2, w3);
        fourRounds<2>(abcd, before, w0);
        w1 = nextWords(w1, w2, w3, w0);
        fourRounds<2>(abcd, before, w1);
        w2 = nextWords(w2, w3, w0, w1);
        fourRounds<2>(abcd, before, w2);  // rounds 56-59
        w3 = nextWords(w3, w0, w1, w2);
        fourRounds<3>(abcd, before, w3);
        w0 = nextWords(w0, w1, w2, w3);
        fourRounds<3>(abcd, before, w0);
        w1 = nextWords(w1, w2, w3, w0);
        fourRounds<3>(abcd, before, w1);
        w2 = nextWords(w2, w3, w0, w1);
        fourRounds<3>(abcd, before, w2);
        w3 = nextWords(w3, w0, w1, w2);
        fourRounds<3>(abcd, before, w3);  // rounds 76-79

        // The final E comes from the A of the last four rounds' start.
        e = _mm_sha1nexte_epu32(before, eStart);
        abcd = _mm_add_epi32(abcd, abcdStart);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}

}  // namespace digest::detail

#else

namespace digest::detail {
void sha1ShaExtensions(std::uint32_t state[5], const std::uint8_t* data, std::size_t blocks) {
    sha1Portable(state, data, blocks);
}
}  // namespace digest::detail

#endif
