#pragma once
// UTF-8 and UTF-16: the one decoder and the one encoder of the platform layer,
// the host stand-ins and fscan. Input that is not valid in its form (bytes
// that are not UTF-8, a surrogate without its partner) is read and written by
// a rule the caller names.
#include <cstddef>
#include <string>

namespace platform::utf {

// What becomes of input that is not valid. A rule reads bytes and writes
// them back the same way.
enum class BadInput {
    // Each byte that is not part of valid UTF-8 reads as U+DC00 plus the byte
    // (U+DC80..U+DCFF), and such a unit alone writes as that byte again; any
    // other lone surrogate writes in its three-byte form. No byte is lost.
    escapeBytes,
    // The three-byte form of a surrogate reads as that unit and a lone
    // surrogate writes in that form, so every UTF-16 text has bytes that map
    // back; other bad bytes read as U+FFFD.
    keepSurrogates,
    // Bad bytes read as U+FFFD, and a lone surrogate writes as U+FFFD: for
    // text people read.
    replace,
};

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

inline bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
inline bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
// The unit a byte stands as under BadInput::escapeBytes, and whether a unit
// is one of those.
inline char32_t escapedByte(unsigned char b) { return 0xDC00 + b; }
inline bool isEscapedByte(char32_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// The length (1 to 4) of the valid UTF-8 sequence at the start of `bytes`,
// with its code point in `c`; 0 when the bytes do not start one. Valid is the
// shortest form of a code point up to U+10FFFF other than a surrogate, and
// under BadInput::keepSurrogates the three-byte form of a surrogate too.
inline std::size_t validSequence(const char* bytes, std::size_t count, char32_t& c, BadInput rule) {
    if (count == 0) return 0;
    const auto b = static_cast<unsigned char>(bytes[0]);
    if (b < 0x80) {
        c = b;
        return 1;
    }
    std::size_t size = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) {
        size = 2, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        size = 3, c = b & 0x0F;
        if (b == 0xE0) low = 0xA0;                                       // not overlong
        if (b == 0xED && rule != BadInput::keepSurrogates) high = 0x9F;  // not a surrogate
    } else if (b >= 0xF0 && b <= 0xF4) {
        size = 4, c = b & 0x07;
        if (b == 0xF0) low = 0x90;   // not overlong
        if (b == 0xF4) high = 0x8F;  // not beyond U+10FFFF
    } else {
        return 0;
    }
    if (count < size) return 0;
    for (std::size_t k = 1; k < size; ++k) {
        const auto next = static_cast<unsigned char>(bytes[k]);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
        c = (c << 6) | (next & 0x3F);
    }
    return size;
}

// The code point at the start of `bytes` (`count` above 0), with the bytes it
// takes in `size`. A byte that starts no valid sequence takes one and reads
// as the rule says.
inline char32_t decodeNext(const char* bytes, std::size_t count, std::size_t& size, BadInput rule) {
    char32_t c = 0;
    size = validSequence(bytes, count, c, rule);
    if (size != 0) return c;
    size = 1;
    return rule == BadInput::escapeBytes ? escapedByte(static_cast<unsigned char>(bytes[0])) : kReplacementCharacter;
}

// The UTF-16 units of one code point (below 0x110000) into `out`; their count.
inline std::size_t encodeUtf16(char32_t c, char16_t* out) {
    if (c < 0x10000) {
        out[0] = static_cast<char16_t>(c);
        return 1;
    }
    c -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (c >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    return 2;
}

// The code point at units[i] (i below `count`), a surrogate pair joined,
// advancing i past it. A lone surrogate is given as it is.
inline char32_t nextCodePoint(const char16_t* units, std::size_t count, std::size_t& i) {
    const char32_t c = units[i++];
    if (isHighSurrogate(c) && i < count && isLowSurrogate(units[i])) {
        return 0x10000 + ((c - 0xD800) << 10) + (units[i++] - 0xDC00);
    }
    return c;
}

// The UTF-8 bytes of one code point (below 0x110000, a surrogate in its
// three-byte form) into `out`; their count.
inline std::size_t encodeUtf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// The bytes of the code point at units[i] (i below `count`) into `out`, at
// most 3 a unit, advancing i past it; their count. A lone surrogate writes as
// the rule says.
inline std::size_t encodeNext(const char16_t* units, std::size_t count, std::size_t& i, char* out, BadInput rule) {
    const char32_t c = nextCodePoint(units, count, i);
    if (isSurrogate(c)) {
        if (rule == BadInput::escapeBytes && isEscapedByte(c)) {
            out[0] = static_cast<char>(c - 0xDC00);
            return 1;
        }
        if (rule == BadInput::replace) return encodeUtf8(kReplacementCharacter, out);
    }
    return encodeUtf8(c, out);
}

// Bytes as UTF-16, appended.
inline void appendUtf16(const char* bytes, std::size_t count, std::u16string& out, BadInput rule) {
    for (std::size_t i = 0; i < count;) {
        std::size_t size = 0;
        char16_t units[2];
        out.append(units, encodeUtf16(decodeNext(bytes + i, count - i, size, rule), units));
        i += size;
    }
}

// UTF-16 units as bytes, appended.
inline void appendUtf8(const char16_t* units, std::size_t count, std::string& out, BadInput rule) {
    for (std::size_t i = 0; i < count;) {
        char bytes[4];
        out.append(bytes, encodeNext(units, count, i, bytes, rule));
    }
}

}  // namespace platform::utf
