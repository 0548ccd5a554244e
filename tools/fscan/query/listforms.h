#pragma once
// The lines of the lists people keep, taken apart: each gives a digest in hex
// and the name it belongs to, as the text of the line holds it.
//
// - Sums, as md5sum, sha1sum and sha256sum write them: "HEX  NAME", or
//   "HEX *NAME" (their binary mark). The digest is told by the number of
//   digits: 32 MD5, 40 SHA-1, 64 SHA-256.
// - Tagged (BSD) lines, as md5sum --tag, the BSD tools and rhash --bsd write
//   them: "TAG (NAME) = HEX", TAG one of CRC32, MD5, SHA1, SHA256, any spaces
//   between TAG and "(" (rhash pads the tags), and "(NAME)= HEX" as openssl
//   writes it.
// - SFV lines, as rhash --sfv writes them: "NAME CRC32", the CRC-32 in 8 hex
//   digits last; lines starting with ";" are comments.
//
// A sums or tagged line that starts with a backslash holds its name escaped
// as md5sum escapes it (\\ for a backslash, \n for a line feed, \r for a
// carriage return).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fscan {

struct ListLine {
    std::uint32_t digest = 0;  // one kDigest* bit
    std::string_view hex;
    std::string_view name;  // as written; escaped when `escaped`
    bool escaped = false;
};

// The hex digits of a digest's value (0 for none): 8, 32, 40, 64.
std::size_t hexDigitsOf(std::uint32_t digest);
// The tag of a digest in tagged lines ("MD5"), null for Q32.
const char* tagOf(std::uint32_t digest);

bool allHex(std::string_view text);

// Each false when the line is not of its form.
bool parseSumLine(std::string_view line, ListLine& out);
bool parseTaggedLine(std::string_view line, ListLine& out);
bool parseSfvLine(std::string_view line, ListLine& out);

// Whether a line opens with a tag (not hex digits) and "(": a tagged line,
// well formed or not.
bool looksTagged(std::string_view line);

// md5sum's escapes undone, appended; false when a backslash stands before
// anything but a backslash, n or r.
bool unescapeName(std::string_view escaped, std::string& out);
// md5sum's escapes made, appended: \\ for a backslash, \n and \r.
void appendEscapedName(std::string_view name, std::string& out);
// A name as md5sum -c shows it on its line: as it is, unless it holds a line
// feed; then a backslash, and the name escaped.
void appendShownName(std::string_view name, std::string& out);

// An amount of memory as the readers' messages give their bounds: "1 GiB",
// "64 KiB", "100 bytes".
std::string memoryAmount(std::size_t bytes);

}  // namespace fscan
