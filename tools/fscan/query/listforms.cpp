/*
 * Takes one line of a checksum list apart and, in the other direction, builds the text of names
 * and amounts for output. The three parse functions share a contract: on success they fill the
 * ListLine with views into the caller's line, which must outlive it, and on failure they leave it
 * untouched. Names come out still escaped, with a flag saying so, and unescapeName turns them into
 * the real name.
 */
#include "query/listforms.h"

#include "options/options.h"

namespace fscan {
namespace {

struct TaggedDigest {
    const char* tag;
    std::uint32_t digest;
};
// Q32 has no entry, so tagOf gives null for it and no tagged line can yield it.
constexpr TaggedDigest kTags[] = {
    {"CRC32", kDigestCrc32}, {"MD5", kDigestMd5}, {"SHA1", kDigestSha1}, {"SHA256", kDigestSha256}};

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isTagCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'; }

// Eight digits give 0 here, since CRC32 and Q32 share that length and the count alone cannot tell
// them apart.
std::uint32_t digestOfLength(std::size_t digits) {
    switch (digits) {
        case 32: return kDigestMd5;
        case 40: return kDigestSha1;
        case 64: return kDigestSha256;
        default: return 0;
    }
}

// The tag at the start of `line` and where it ends, skipping a leading backslash.
std::string_view tagAt(std::string_view line, std::size_t& end) {
    // `end` counts from the start of the whole line, backslash included, so callers can go on
    // scanning from it.
    std::size_t start = !line.empty() && line[0] == '\\' ? 1 : 0;
    end = start;
    while (end < line.size() && isTagCharacter(line[end])) ++end;
    return line.substr(start, end - start);
}

}  // namespace

std::size_t hexDigitsOf(std::uint32_t digest) {
    switch (digest) {
        case kDigestCrc32:
        case kDigestQ32: return 8;
        case kDigestMd5: return 32;
        case kDigestSha1: return 40;
        case kDigestSha256: return 64;
        default: return 0;
    }
}

const char* tagOf(std::uint32_t digest) {
    for (const TaggedDigest& tagged : kTags) {
        if (tagged.digest == digest) return tagged.tag;
    }
    return nullptr;
}

bool allHex(std::string_view text) {
    for (const char c : text) {
        if (!isHexDigit(c)) return false;
    }
    return true;
}

bool parseSumLine(std::string_view line, ListLine& out) {
    const bool escaped = !line.empty() && line[0] == '\\';
    if (escaped) line.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < line.size() && isHexDigit(line[digits])) ++digits;
    // The whole run of hex digits is counted, so 33 digits match no digest instead of passing as
    // an MD5 with one digit left over.
    const std::uint32_t digest = digestOfLength(digits);
    // Two characters between digest and name: a space, then a space or md5sum's '*'.
    if (digest == 0 || line.size() < digits + 3 || line[digits] != ' ' ||
        (line[digits + 1] != ' ' && line[digits + 1] != '*')) {
        return false;
    }
    // The name starts right after the two separator characters; the size test above guarantees it
    // at least one character, and further leading spaces belong to it.
    out = {digest, line.substr(0, digits), line.substr(digits + 2), escaped};
    return true;
}

bool looksTagged(std::string_view line) {
    std::size_t end = 0;
    // An upper-case digest is no tag, whatever its name starts with.
    const std::string_view tag = tagAt(line, end);
    // Without the hex test, a line such as "CAFE (x" would count as tagged.
    if (tag.empty() || allHex(tag)) return false;
    while (end < line.size() && line[end] == ' ') ++end;
    return end < line.size() && line[end] == '(';
}

bool parseTaggedLine(std::string_view line, ListLine& out) {
    std::size_t end = 0;
    const std::string_view tag = tagAt(line, end);
    std::uint32_t digest = 0;
    for (const TaggedDigest& tagged : kTags) {
        if (tag == tagged.tag) digest = tagged.digest;
    }
    if (digest == 0) return false;
    while (end < line.size() && line[end] == ' ') ++end;
    if (end >= line.size() || line[end] != '(') return false;
    const std::size_t nameStart = end + 1;
    // The value is last, of the tag's length: ") = HEX" or openssl's ")= HEX".
    const std::size_t digits = hexDigitsOf(digest);
    // Leaves room for at least ")= " between name and value, and keeps the subtractions below from
    // wrapping.
    if (line.size() < nameStart + digits + 3) return false;
    // Measured from the end of the line, so a name may itself hold ") = ".
    const std::string_view hex = line.substr(line.size() - digits);
    std::string_view before = line.substr(nameStart, line.size() - digits - nameStart);
    if (!allHex(hex) || before.size() < 3 || before.substr(before.size() - 2) != "= ") return false;
    // Peels the separator from the back: "MD5 (a) = HEX" leaves "a) = " here, then "a) ", "a)" and
    // finally "a".
    before.remove_suffix(2);
    if (!before.empty() && before.back() == ' ') before.remove_suffix(1);
    if (before.empty() || before.back() != ')') return false;
    before.remove_suffix(1);
    out = {digest, hex, before, line[0] == '\\'};
    return true;
}

bool parseSfvLine(std::string_view line, ListLine& out) {
    // Ten is the shortest possible line: a one-character name, a blank and 8 digits. It also keeps
    // `name` non-empty for the back() calls below.
    if (line.size() < 10) return false;
    const std::string_view hex = line.substr(line.size() - 8);
    std::string_view name = line.substr(0, line.size() - 8);
    if (!allHex(hex) || (name.back() != ' ' && name.back() != '\t')) return false;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name.empty()) return false;
    // Never marked escaped: a backslash in an SFV name stands for itself.
    out = {kDigestCrc32, hex, name, false};
    return true;
}

bool unescapeName(std::string_view escaped, std::string& out) {
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '\\') {
            out += escaped[i];
            continue;
        }
        // Steps onto the character after the backslash; a backslash that ends the name fails. On
        // failure `out` keeps what was appended so far.
        if (++i == escaped.size()) return false;
        switch (escaped[i]) {
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            default: return false;
        }
    }
    return true;
}

void appendEscapedName(std::string_view name, std::string& out) {
    for (const char c : name) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
}

void appendShownName(std::string_view name, std::string& out) {
    // Only a line feed triggers escaping; a name with just a backslash or a carriage return is
    // shown unchanged.
    if (name.find('\n') == std::string_view::npos) {
        out += name;
        return;
    }
    out += '\\';
    appendEscapedName(name, out);
}

std::string memoryAmount(std::size_t bytes) {
    constexpr const char* kUnits[] = {"GiB", "MiB", "KiB"};
    for (int i = 0; i < 3; ++i) {
        const std::size_t unit = std::size_t{1} << (30 - 10 * i);
        // Takes the largest unit that divides the amount exactly, so nothing is rounded: 65536
        // gives "64 KiB", while 1536 stays "1536 bytes".
        if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes / unit) + " " + kUnits[i];
    }
    return std::to_string(bytes) + " bytes";
}

}  // namespace fscan
