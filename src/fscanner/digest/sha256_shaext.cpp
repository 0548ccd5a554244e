// The SHA-256 compression function on the processor's SHA extensions.
//
// SHA256RNDS2 runs two rounds on the state held as two registers, {A,B,E,F}
// and {C,D,G,H} (highest lane first), taking W+K for the two rounds from the
// low half of its third operand; after two rounds the old {A,B,E,F} is the new
// {C,D,G,H}, so the two registers swap roles each time. SHA256MSG1 and
// SHA256MSG2 extend the message schedule four words at a time.
#include "digest/sha256.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace digest::detail {
namespace {

#define SHA_TARGET [[gnu::target("sha,sse4.1")]]

// Four rounds with W[i..i+3] in `message`; the round constants follow.
SHA_TARGET inline void fourRounds(__m128i& abef, __m128i& cdgh, __m128i message, int i) {
    __m128i wk = _mm_add_epi32(message, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256RoundConstants + i)));
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
    wk = _mm_shuffle_epi32(wk, 0x0E);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
}

// The next four schedule words from the last sixteen (w0 oldest).
SHA_TARGET inline __m128i nextWords(__m128i w0, __m128i w1, __m128i w2, __m128i w3) {
    const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(w0, w1), _mm_alignr_epi8(w3, w2, 4));
    return _mm_sha256msg2_epu32(partial, w3);
}

}  // namespace

SHA_TARGET void sha256ShaExtensions(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) {
    // Big-endian words from the message bytes.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);

    // {a,b,c,d},{e,f,g,h} to {A,B,E,F},{C,D,G,H}.
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abefStart = abef;
        const __m128i cdghStart = cdgh;
        const auto* words = reinterpret_cast<const __m128i*>(data);
        __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(words + 0), byteSwap);
        __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(words + 1), byteSwap);
        __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128(words + 2), byteSwap);
        __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128(words + 3), byteSwap);

        fourRounds(abef, cdgh, w0, 0);
        fourRounds(abef, cdgh, w1, 4);
        fourRounds(abef, cdgh, w2, 8);
        fourRounds(abef, cdgh, w3, 12);
        for (int i = 16; i < 64; i += 16) {
            w0 = nextWords(w0, w1, w2, w3);
            fourRounds(abef, cdgh, w0, i);
            w1 = nextWords(w1, w2, w3, w0);
            fourRounds(abef, cdgh, w1, i + 4);
            w2 = nextWords(w2, w3, w0, w1);
            fourRounds(abef, cdgh, w2, i + 8);
            w3 = nextWords(w3, w0, w1, w2);
            fourRounds(abef, cdgh, w3, i + 12);
        }

        abef = _mm_add_epi32(abef, abefStart);
        cdgh = _mm_add_epi32(cdgh, cdghStart);
    }

    // Back to {a,b,c,d},{e,f,g,h}.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

#undef SHA_TARGET

}  // namespace digest::detail

#else

namespace digest::detail {
void sha256ShaExtensions(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) {
    sha256Portable(state, data, blocks);
}
}  // namespace digest::detail

#endif
