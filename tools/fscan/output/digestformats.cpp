/*
 * Appends checksum-list lines to the caller's string, so one buffer can collect many records.
 * Checksum and tagged lines can carry any name without breaking the line, because an awkward one
 * is escaped or the record ends in NUL. SFV lines and hashdeep records put the name in raw, and
 * their appenders check nothing: ask sfvCanWrite or hashdeepCanWrite first.
 */
#include "output/digestformats.h"

#include <charconv>

#include "query/listforms.h"

namespace fscan {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool needsEscape(std::string_view name) { return name.find_first_of("\\\n\r") != std::string_view::npos; }

// A header line holds one line: control characters of an argument become "?".
std::string oneLine(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        // Without the cast, a platform with signed char would see UTF-8 bytes from 0x80 up as
        // negative, below 0x20, and turn them into "?".
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return out;
}

}  // namespace

void appendHex(const std::uint8_t* bytes, std::size_t count, std::string& out) {
    for (std::size_t i = 0; i < count; ++i) {
        out += kHexDigits[bytes[i] >> 4];
        out += kHexDigits[bytes[i] & 15];
    }
}

void appendHex32(std::uint32_t value, std::string& out) {
    // Goes from the top four bits down, so leading zeros stay: 0x1A gives "0000001a".
    for (int shift = 28; shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 15];
}

void appendChecksumLine(std::string_view hexDigest, std::string_view name, bool nulEnded, std::string& out) {
    if (nulEnded || !needsEscape(name)) {
        out += hexDigest;
        out += "  ";
        out += name;
        out += nulEnded ? '\0' : '\n';
        return;
    }
    // The leading backslash tells a reader to undo the escapes in the name; a name without special
    // characters must not get it.
    out += '\\';
    out += hexDigest;
    out += "  ";
    appendEscapedName(name, out);
    out += '\n';
}

void appendTaggedLine(std::string_view tag, std::string_view hexDigest, std::string_view name, bool nulEnded,
                      std::string& out) {
    const bool escaped = !nulEnded && needsEscape(name);
    if (escaped) out += '\\';
    out += tag;
    out += " (";
    if (escaped) {
        appendEscapedName(name, out);
    } else {
        out += name;
    }
    out += ") = ";
    out += hexDigest;
    out += nulEnded ? '\0' : '\n';
}

bool sfvCanWrite(std::string_view name) {
    // The empty test comes first because back() and front() need at least one character.
    return !name.empty() && name.find_first_of("\n\r") == std::string_view::npos && name.back() != ' ' &&
           name.back() != '\t' && name.front() != ';';
}

void appendSfvLine(std::string_view name, std::uint32_t crc32, std::string& out) {
    static constexpr char kUpperHex[] = "0123456789ABCDEF";
    out += name;
    out += ' ';
    for (int shift = 28; shift >= 0; shift -= 4) out += kUpperHex[(crc32 >> shift) & 15];
    out += '\n';
}

std::string hashdeepHeader(const std::string& directory, const std::vector<std::string>& arguments) {
    std::string header =
        "%%%% HASHDEEP-1.0\n%%%% size,md5,sha256,filename\n## Invoked from: " + oneLine(directory) + "\n## $ fscan";
    for (const std::string& argument : arguments) header += " " + oneLine(argument);
    header += "\n## \n";
    return header;
}

// hashdeep reads a record to its line feed and drops a carriage return before it.
bool hashdeepCanWrite(std::string_view name) {
    return name.find('\n') == std::string_view::npos && (name.empty() || name.back() != '\r');
}

void appendHashdeepRecord(std::int64_t size, std::string_view md5, std::string_view sha256, std::string_view name,
                          std::string& out) {
    // A 64-bit integer takes at most 20 characters with its sign, so the conversion cannot run out
    // of room. to_chars writes no terminating NUL, hence the append up to result.ptr.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, size);
    out.append(digits, result.ptr);
    out += ',';
    out += md5;
    out += ',';
    out += sha256;
    out += ',';
    out += name;
    out += '\n';
}

}  // namespace fscan
