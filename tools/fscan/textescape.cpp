#include "textescape.h"

namespace fscan {
namespace {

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
    void utf8(char32_t c) {
        if (c < 0x80) {
            put(static_cast<char>(c));
        } else if (c < 0x800) {
            put(static_cast<char>(0xC0 | (c >> 6)));
            put(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            put(static_cast<char>(0xE0 | (c >> 12)));
            put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            put(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            put(static_cast<char>(0xF0 | (c >> 18)));
            put(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            put(static_cast<char>(0x80 | (c & 0x3F)));
        }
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

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point at units[i], a pair joined, advancing i past it.
char32_t nextCodePoint(const char16_t* units, std::size_t count, std::size_t& i) {
    const char32_t c = units[i++];
    if (isHighSurrogate(c) && i < count && isLowSurrogate(units[i])) {
        return 0x10000 + ((c - 0xD800) << 10) + (units[i++] - 0xDC00);
    }
    return c;
}

}  // namespace

std::size_t utf8SequenceLength(std::string_view bytes) {
    if (bytes.empty()) return 0;
    const auto b = static_cast<unsigned char>(bytes[0]);
    if (b < 0x80) return 1;
    std::size_t size = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        size = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        size = 3;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        size = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() < size) return 0;
    for (std::size_t k = 1; k < size; ++k) {
        const auto next = static_cast<unsigned char>(bytes[k]);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
    }
    return size;
}

void appendUtf8Lenient(const char16_t* units, std::size_t count, std::string& out) {
    Writer writer(out, 3 * count);
    for (std::size_t i = 0; i < count;) writer.utf8(nextCodePoint(units, count, i));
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
        const std::size_t size = utf8SequenceLength(bytes.substr(i));
        if (size == 0) {
            writer.unicodeEscape(static_cast<char16_t>(0xDC00 + b));
            ++i;
        } else {
            writer.put(bytes.data() + i, size);
            i += size;
        }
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
        const char32_t c = nextCodePoint(units, count, i);
        if (c >= 0xD800 && c <= 0xDFFF) {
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
        const std::size_t size = b < 0x80 ? 1 : utf8SequenceLength(bytes.substr(i));
        if (b == '"') {
            writer.put("\"\"", 2);
        } else if (b < 0x80 || size == 0) {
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
        const std::size_t size = utf8SequenceLength(bytes.substr(i));
        if (size == 0 || byte < 0x20 || byte == 0x7F) {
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
