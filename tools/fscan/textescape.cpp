#include "textescape.h"

namespace fscan {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHexByte(unsigned char byte, std::string& out) {
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

void appendUnicodeEscape(char16_t unit, std::string& out) {
    out += "\\u";
    appendHexByte(static_cast<unsigned char>(unit >> 8), out);
    appendHexByte(static_cast<unsigned char>(unit & 0xFF), out);
}

// One ASCII character of a json string.
void appendJsonAscii(unsigned char c, std::string& out) {
    switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                appendUnicodeEscape(c, out);
            } else {
                out += static_cast<char>(c);
            }
    }
}

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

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
    for (std::size_t i = 0; i < count; ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

void appendJsonString(std::string_view bytes, std::string& out) {
    out += '"';
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            appendJsonAscii(b, out);
            ++i;
            continue;
        }
        const std::size_t size = utf8SequenceLength(bytes.substr(i));
        if (size == 0) {
            appendUnicodeEscape(static_cast<char16_t>(0xDC00 + b), out);
            ++i;
        } else {
            out.append(bytes.data() + i, size);
            i += size;
        }
    }
    out += '"';
}

void appendJsonString(const char16_t* units, std::size_t count, std::string& out) {
    out += '"';
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t u = units[i];
        if (u < 0x80) {
            appendJsonAscii(static_cast<unsigned char>(u), out);
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            appendUtf8Lenient(units + i, 2, out);
            ++i;
        } else if (isSurrogate(u)) {
            appendUnicodeEscape(u, out);
        } else {
            appendUtf8Lenient(units + i, 1, out);
        }
    }
    out += '"';
}

void appendCsvField(std::string_view bytes, std::string& out) {
    out += '"';
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const std::size_t size = utf8SequenceLength(bytes.substr(i));
        if (b == '"') {
            out += "\"\"";
        } else if (b == '%' || b < 0x20 || b == 0x7F || size == 0) {
            out += '%';
            appendHexByte(b, out);
        } else {
            out.append(bytes.data() + i, size);
            i += size;
            continue;
        }
        ++i;
    }
    out += '"';
}

void appendCsvField(const char16_t* units, std::size_t count, std::string& out) {
    thread_local std::string bytes;
    bytes.clear();
    appendUtf8Lenient(units, count, bytes);
    appendCsvField(bytes, out);
}

}  // namespace fscan
