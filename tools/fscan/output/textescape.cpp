#include "output/textescape.h"

#include "platform/utf.h"

namespace fscan {

namespace {

struct Range {
    char32_t first, last;
};

// Characters a terminal shows in no column of their own: combining marks,
// zero-width spaces and joiners, variation selectors.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C5},
    {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DF, 0x06E4},
    {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0900, 0x0902}, {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// Characters a terminal shows in two columns: East Asian wide and full-width
// forms, and the pictographs shown as emoji.
constexpr Range kDoubleWidth[] = {
    {0x1100, 0x115F}, {0x231A, 0x231B}, {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xA960, 0xA97F}, {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <std::size_t N>
bool inRanges(char32_t c, const Range (&ranges)[N]) {
    for (const Range& range : ranges) {
        if (c >= range.first && c <= range.last) return true;
    }
    return false;
}

}  // namespace

std::size_t displayColumns(char32_t c) {
    if (inRanges(c, kDoubleWidth)) return 2;
    return inRanges(c, kZeroWidth) ? 0 : 1;
}

namespace {

namespace utf = platform::utf;

constexpr char kHex[] = "0123456789abcdef";

// Writers into a buffer sized for the worst case; the string is cut to what
// was written at the end, so a record costs no allocation once the output
// buffer has grown.
class Writer {
public:
    Writer(std::string& out, std::size_t maximum) : out_(out), start_(out.size()) {
        out_.resize(start_ + maximum);
        p_ = out_.data() + start_;
    }
    ~Writer() { out_.resize(static_cast<std::size_t>(p_ - out_.data())); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void put(char c) { *p_++ = c; }
    void put(const char* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) *p_++ = bytes[i];
    }
    void hexByte(unsigned char byte) {
        *p_++ = kHex[byte >> 4];
        *p_++ = kHex[byte & 0x0F];
    }
    void unicodeEscape(char16_t unit) {
        put("\\u", 2);
        hexByte(static_cast<unsigned char>(unit >> 8));
        hexByte(static_cast<unsigned char>(unit & 0xFF));
    }
    // One code point as UTF-8; a surrogate in its three-byte form.
    void utf8(char32_t c) { p_ += utf::encodeUtf8(c, p_); }
    // The code point at units[i] as UTF-8 (at most 3 bytes a unit), advancing
    // i past it; a lone surrogate in its three-byte form.
    void utf8(const char16_t* units, std::size_t count, std::size_t& i) {
        p_ += utf::encodeNext(units, count, i, p_, utf::BadInput::keepSurrogates);
    }
    // One ASCII character of a json string.
    void jsonAscii(unsigned char c) {
        if (c >= 0x20 && c != '"' && c != '\\') {
            put(static_cast<char>(c));
            return;
        }
        switch (c) {
            case '"': put("\\\"", 2); break;
            case '\\': put("\\\\", 2); break;
            case '\n': put("\\n", 2); break;
            case '\r': put("\\r", 2); break;
            case '\t': put("\\t", 2); break;
            case '\b': put("\\b", 2); break;
            case '\f': put("\\f", 2); break;
            default: unicodeEscape(c);
        }
    }

private:
    std::string& out_;
    std::size_t start_;
    char* p_;
};

// The character at bytes[i], with the bytes it takes in `size`; a byte that
// is not part of valid UTF-8 takes one and reads as U+DC00 plus the byte.
char32_t nextInBytes(std::string_view bytes, std::size_t i, std::size_t& size) {
    return utf::decodeNext(bytes.data() + i, bytes.size() - i, size, utf::BadInput::escapeBytes);
}

}  // namespace

void appendUtf8Lenient(const char16_t* units, std::size_t count, std::string& out) {
    Writer writer(out, 3 * count);
    for (std::size_t i = 0; i < count;) writer.utf8(units, count, i);
}

void appendJsonString(std::string_view bytes, std::string& out) {
    Writer writer(out, 6 * bytes.size() + 2);
    writer.put('"');
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            writer.jsonAscii(b);
            ++i;
            continue;
        }
        std::size_t size = 0;
        const char32_t c = nextInBytes(bytes, i, size);
        if (utf::isEscapedByte(c)) {
            writer.unicodeEscape(static_cast<char16_t>(c));
        } else {
            writer.put(bytes.data() + i, size);
        }
        i += size;
    }
    writer.put('"');
}

void appendJsonString(const char16_t* units, std::size_t count, std::string& out) {
    Writer writer(out, 6 * count + 2);
    writer.put('"');
    for (std::size_t i = 0; i < count;) {
        const char16_t u = units[i];
        if (u < 0x80) {
            writer.jsonAscii(static_cast<unsigned char>(u));
            ++i;
            continue;
        }
        const char32_t c = utf::nextCodePoint(units, count, i);
        if (utf::isSurrogate(c)) {
            writer.unicodeEscape(static_cast<char16_t>(c));  // unpaired
        } else {
            writer.utf8(c);
        }
    }
    writer.put('"');
}

void appendCsvField(std::string_view bytes, std::string& out) {
    Writer writer(out, 3 * bytes.size() + 2);
    writer.put('"');
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x20 && b < 0x7F && b != '%' && b != '"') {
            writer.put(static_cast<char>(b));
            ++i;
            continue;
        }
        std::size_t size = 1;
        const char32_t c = b < 0x80 ? b : nextInBytes(bytes, i, size);
        if (b == '"') {
            writer.put("\"\"", 2);
        } else if (b < 0x80 || utf::isEscapedByte(c)) {
            writer.put('%');
            writer.hexByte(b);
        } else {
            writer.put(bytes.data() + i, size);
            i += size;
            continue;
        }
        ++i;
    }
    writer.put('"');
}

void appendCsvField(const char16_t* units, std::size_t count, std::string& out) {
    thread_local std::string bytes;
    bytes.clear();
    appendUtf8Lenient(units, count, bytes);
    appendCsvField(bytes, out);
}

std::string quotedForMessage(std::string_view bytes) {
    std::string out = "'";
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        std::size_t size = 0;
        const char32_t c = nextInBytes(bytes, i, size);
        if (utf::isEscapedByte(c) || byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
            ++i;
        } else {
            out.append(bytes, i, size);
            i += size;
        }
    }
    out += '\'';
    return out;
}

}  // namespace fscan
