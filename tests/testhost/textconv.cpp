/*
 * Converts test text between UTF-8 and UTF-16 and writes bytes as hex digits.
 */
#include "textconv.h"

#include <cstdio>

#include "cclogwrapper/trace_format.h"

std::string toUtf8(const std::u16string& text) {
    std::string out;
    appendUtf8(out, text.c_str());
    return out;
}

std::u16string toUtf16(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        char32_t cp;
        std::size_t extra;
        // The lead byte tells how many bytes follow: C3 A9 gives 3 with one to come, then 3 * 64 +
        // 0x29 = 0xE9.
        if (c < 0x80)
            cp = c, extra = 0;
        else if ((c & 0xE0) == 0xC0)
            cp = c & 0x1F, extra = 1;
        else if ((c & 0xF0) == 0xE0)
            cp = c & 0x0F, extra = 2;
        else
            cp = c & 0x07, extra = 3;
        ++i;
        // Text that ends inside a sequence ends the loop early.
        for (std::size_t k = 0; k < extra && i < text.size(); ++k, ++i) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        }
        // U+1F600 becomes 0xF600, then the pair D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string hex(const std::uint8_t* bytes, std::size_t size) {
    std::string text;
    // Two digits and the zero that snprintf adds.
    char pair[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}
