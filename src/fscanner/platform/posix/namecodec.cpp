#include "platform/posix/namecodec.h"

#include <array>

#include "platform/utf.h"

namespace platform::posix {
namespace {

constexpr utf::BadInput kNameRule = utf::BadInput::escapeBytes;

bool isEscape(char32_t c) { return c == kEscapedBackslash || c == kEscapedStar || c == kEscapedQuestionMark; }

// Bytes of a native name that stand for themselves in drive form: ASCII but
// the separator and the two wildcards.
constexpr std::array<bool, 256> kPlainBytes = [] {
    std::array<bool, 256> plain{};
    for (int b = 0; b < 0x80; ++b) plain[b] = b != '\\' && b != '*' && b != '?';
    return plain;
}();
bool isPlainByte(char b) { return kPlainBytes[static_cast<unsigned char>(b)]; }

}  // namespace

std::size_t decodeName(const char* bytes, std::size_t length, char16_t* out, std::size_t outSize) {
    if (outSize == 0) return kNameTooLong;
    const std::size_t room = outSize - 1;  // units before the terminator
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < length) {
        // A run of plain ASCII, the common case, one unit a byte.
        const std::size_t stop = length - i < room - n ? length : i + (room - n);
        while (i < stop && isPlainByte(bytes[i])) out[n++] = static_cast<unsigned char>(bytes[i++]);
        if (i == length) break;
        const auto b = static_cast<unsigned char>(bytes[i]);
        std::size_t size = 1;
        char32_t c = b;
        if (b >= 0x80) {
            c = utf::decodeNext(bytes + i, length - i, size, kNameRule);
            if (isEscape(c)) {
                // A real U+F05C, U+F02A or U+F03F keeps its bytes escaped.
                c = utf::escapedByte(b);
                size = 1;
            }
        } else if (!isPlainByte(bytes[i])) {
            c += kEscapeBase;
        }
        if (n + (c >= 0x10000 ? 2 : 1) > room) return kNameTooLong;
        n += utf::encodeUtf16(c, out + n);
        i += size;
    }
    out[n] = 0;
    return n;
}

void encodeName(const char16_t* units, std::size_t count, std::string& out) {
    std::size_t i = 0;
    while (i < count) {
        // A run of ASCII, the common case, in one piece.
        std::size_t run = i;
        while (run < count && units[run] < 0x80) ++run;
        if (run > i) {
            const std::size_t at = out.size();
            out.resize(at + (run - i));
            for (char* p = out.data() + at; i < run; ++i) *p++ = static_cast<char>(units[i]);
            if (i == count) break;
        }
        if (isEscape(units[i])) {
            out += static_cast<char>(unescaped(units[i++]));
            continue;
        }
        char bytes[4];
        out.append(bytes, utf::encodeNext(units, count, i, bytes, kNameRule));
    }
}

}  // namespace platform::posix
