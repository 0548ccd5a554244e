#include "signatures.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/hostsupport.h"

namespace fscan {
namespace {

// Hex digit values by byte, kNotHex for anything else: lists of a million
// values are read digit by digit.
constexpr std::uint8_t kNotHex = 0xFF;
constexpr std::array<std::uint8_t, 256> kHexDigits = [] {
    std::array<std::uint8_t, 256> digits{};
    digits.fill(kNotHex);
    for (int c = '0'; c <= '9'; ++c) digits[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) digits[c] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) digits[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    return digits;
}();

// The value 0 to 15, or -1 for a character that is no hex digit. The cast matters where char is
// signed: a byte such as 0xC3 would otherwise become a negative index.
int hexValue(char c) {
    const std::uint8_t value = kHexDigits[static_cast<unsigned char>(c)];
    return value == kNotHex ? -1 : value;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

const char* kindName(SignatureKind kind) {
    switch (kind) {
        case SignatureKind::crc32: return "CRC-32";
        case SignatureKind::q32: return "Q32";
        case SignatureKind::md5: return "MD5";
    }
    return "";
}

template <class T>
void sortUnique(std::vector<T>& values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

// Points the list at the vector's own storage without copying. The vector keeps ownership, and
// growth that reallocates leaves the three pointers dangling. An empty vector gives first equal to
// last.
template <class T>
void view(std::vector<T>& values, FsList<T>& list) {
    list.first = values.data();
    list.last = values.data() + values.size();
    list.storageEnd = values.data() + values.capacity();
}

// The digest's bytes from `at` as one number, the first byte highest: two of
// them order digests as memcmp does, in a fraction of its time.
inline std::uint64_t bytesAsNumber(const FsMd5Digest& digest, std::size_t at) {
    std::uint64_t value;
    // memcpy reads the eight bytes at any alignment. Without the swap a little-endian host would
    // weigh the last byte most: 01 and seven zeros would read as 1 and sort before seven zeros and
    // 01, the reverse of memcmp.
    std::memcpy(&value, digest.bytes + at, sizeof value);
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
    return value;
}

// A function object, so that the sort inlines it.
struct LessDigest {
    bool operator()(const FsMd5Digest& a, const FsMd5Digest& b) const {
        const std::uint64_t highA = bytesAsNumber(a, 0), highB = bytesAsNumber(b, 0);
        return highA != highB ? highA < highB : bytesAsNumber(a, 8) < bytesAsNumber(b, 8);
    }
};
bool sameDigest(const FsMd5Digest& a, const FsMd5Digest& b) { return std::memcmp(a.bytes, b.bytes, 16) == 0; }

}  // namespace

bool SignatureSet::readText(SignatureKind kind, std::string_view text, const std::string& name, std::string& error) {
    const std::size_t digits = kind == SignatureKind::md5 ? 32 : 8;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // Room for a value of every line of the shortest form, a value and a line end.
    std::size_t lines = text.size() / (digits + 1) + 1;
    if (kind == SignatureKind::md5) {
        md5_.reserve(md5_.size() + lines);
    } else {
        std::vector<std::uint32_t>& numbers = kind == SignatureKind::crc32 ? crc32_ : q32_;
        numbers.reserve(numbers.size() + lines);
    }
    // md5sum -z ends each record with NUL instead of a line end, so that a
    // name may hold one: a text with a NUL is read in NUL-ended records.
    const bool nulEnded = text.find('\0') != std::string_view::npos;
    const char recordEnd = nulEnded ? '\0' : '\n';
    const char* const recordName = nulEnded ? "record" : "line";
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = std::min(text.find(recordEnd), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!nulEnded && !line.empty() && line.back() == '\r') line.remove_suffix(1);

        std::size_t i = 0;
        while (i < line.size() && (isBlank(line[i]) || (nulEnded && (line[i] == '\n' || line[i] == '\r')))) ++i;
        if (i == line.size() || line[i] == '#') continue;
        if (line[i] == '\\' && i + 1 < line.size() && hexValue(line[i + 1]) >= 0) ++i;

        std::size_t count = 0;
        while (i + count < line.size() && hexValue(line[i + count]) >= 0) ++count;
        const bool separated = i + count == line.size() || isBlank(line[i + count]) || line[i + count] == ',';
        if (count != digits || !separated) {
            error = name + ":" + std::to_string(lineNumber) + ": expected a " + kindName(kind) + " value of " +
                    std::to_string(digits) + " hex digits at the start of the " + recordName;
            return false;
        }
        const std::string_view value = line.substr(i, digits);
        if (kind == SignatureKind::md5) {
            FsMd5Digest digest{};
            for (std::size_t k = 0; k < 16; ++k) {
                digest.bytes[k] = static_cast<std::uint8_t>(hexValue(value[2 * k]) * 16 + hexValue(value[2 * k + 1]));
            }
            md5_.push_back(digest);
        } else {
            std::uint32_t number = 0;
            for (const char c : value) number = number * 16 + static_cast<std::uint32_t>(hexValue(c));
            (kind == SignatureKind::crc32 ? crc32_ : q32_).push_back(number);
        }
    }
    return true;
}

bool SignatureSet::readFile(SignatureKind kind, const std::string& path, std::string& error) {
    std::FILE* file = platform::hostsupport::openFile(path, "rb");
    if (file == nullptr) {
        error = path + ": cannot open: " + platform::hostsupport::lastErrorText();
        return false;
    }
    std::string text;
    char block[65536];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = path + ": cannot read (is it a directory?)";
        return false;
    }
    return readText(kind, text, path, error);
}

const FsSignatureLists* SignatureSet::lists() {
    sortUnique(crc32_);
    sortUnique(q32_);
    std::sort(md5_.begin(), md5_.end(), LessDigest{});
    md5_.erase(std::unique(md5_.begin(), md5_.end(), sameDigest), md5_.end());
    view(crc32_, lists_.crc32);
    view(q32_, lists_.q32);
    view(md5_, lists_.md5);
    return &lists_;
}

}  // namespace fscan
