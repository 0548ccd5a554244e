#include "output/textescape.h"

#include "platform/utf.h"

namespace fscan {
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
