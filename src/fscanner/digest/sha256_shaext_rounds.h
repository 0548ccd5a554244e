#pragma once
// The SHA-256 compression function's pieces on the processor's SHA extensions,
// for the files that run it. Internal to the digest code; x86 only.
//
// SHA256RNDS2 runs two rounds on the state held as two registers, {A,B,E,F}
// and {C,D,G,H} (highest lane first), taking W+K for the two rounds from the
// low half of its third operand; after two rounds the old {A,B,E,F} is the new
// {C,D,G,H}, so the two registers swap roles each time. SHA256MSG1 and
// SHA256MSG2 extend the message schedule four words at a time.
#include <immintrin.h>

#include <cstdint>

#include "digest/sha256.h"

#define FSCANNER_SHA_TARGET [[gnu::target("sha,sse4.1")]]

namespace digest::detail::shaext {

struct State {
    __m128i abef;
    __m128i cdgh;
};

// {a,b,c,d},{e,f,g,h} to {A,B,E,F},{C,D,G,H}.
FSCANNER_SHA_TARGET inline State loadState(const std::uint32_t state[8]) {
    const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    return {_mm_alignr_epi8(cdab, efgh, 8), _mm_blend_epi16(efgh, cdab, 0xF0)};
}

FSCANNER_SHA_TARGET inline void storeState(const State& s, std::uint32_t state[8]) {
    const __m128i feba = _mm_shuffle_epi32(s.abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(s.cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// Big-endian message words i*4 .. i*4+3 of a block.
FSCANNER_SHA_TARGET inline __m128i loadWords(const std::uint8_t* block, int i) {
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block) + i), byteSwap);
}

// Four rounds from round i with W[i..i+3] in `words`.
FSCANNER_SHA_TARGET inline void fourRounds(State& s, __m128i words, int i) {
    __m128i wk = _mm_add_epi32(words, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256RoundConstants + i)));
    s.cdgh = _mm_sha256rnds2_epu32(s.cdgh, s.abef, wk);
    wk = _mm_shuffle_epi32(wk, 0x0E);
    s.abef = _mm_sha256rnds2_epu32(s.abef, s.cdgh, wk);
}

// The next four schedule words from the last sixteen (w0 oldest).
FSCANNER_SHA_TARGET inline __m128i nextWords(__m128i w0, __m128i w1, __m128i w2, __m128i w3) {
    const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(w0, w1), _mm_alignr_epi8(w3, w2, 4));
    return _mm_sha256msg2_epu32(partial, w3);
}

FSCANNER_SHA_TARGET inline void addState(State& s, const State& start) {
    s.abef = _mm_add_epi32(s.abef, start.abef);
    s.cdgh = _mm_add_epi32(s.cdgh, start.cdgh);
}

}  // namespace digest::detail::shaext
