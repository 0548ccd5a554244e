// fscan's signature lists: the reader fed one list text of each digest kind.
// The first byte chooses the kind (CRC-32, Q32, MD5, SHA-256, SHA-1, by its
// value modulo 5);
// the next two bytes choose where the reader's first block of 64 KiB ends
// within the text; the rest is the list.
//
// Checks: every value read stands in the text as hex; the prepared lists are
// sorted without repeats and each value matches; and the text read after a
// long comment line, which puts the end of the first block at the chosen
// place, gives the same values, or the same error one line further on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "query/signatures.h"

using fscan::SignatureKind;
using fscan::SignatureSet;

namespace {

constexpr std::size_t kBlock = 65536;  // what the reader takes in its first read
constexpr std::string_view kBom = "\xEF\xBB\xBF";

void check(bool condition) {
    if (!condition) std::abort();
}

struct Read {
    SignatureSet set;
    bool ok = false;
    std::string error;
};

void readText(Read& read, SignatureKind kind, const std::string& text) {
    std::FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    check(stream != nullptr);
    read.ok = read.set.readStream(kind, stream, "list", read.error);
    std::fclose(stream);
    read.set.prepare();
}

std::string lowerHex(const std::uint8_t* bytes, std::size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < count; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex;
}

std::string lowerHex(std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    return lowerHex(bytes, 4);
}

FsFileDetails detailsWith(std::uint32_t digest) {
    FsFileDetails details{};
    details.size = sizeof details;
    details.computed = digest;
    return details;
}

// The prepared CRC-32 or Q32 list: ascending, each value in the text, each a match.
void checkNumbers(const FsList<std::uint32_t>& list, std::uint32_t digest, const std::string& lowered,
                  const SignatureSet& set) {
    for (const std::uint32_t* value = list.first; value != list.last; ++value) {
        check(value == list.first || value[-1] < *value);
        check(lowered.find(lowerHex(*value)) != std::string::npos);
        FsFileDetails details = detailsWith(digest);
        (digest == fscan::kDigestCrc32 ? details.crc32 : details.q32) = *value;
        check(set.matches(details));
    }
}

void checkMd5(const FsList<FsMd5Digest>& list, const std::string& lowered, const SignatureSet& set) {
    for (const FsMd5Digest* value = list.first; value != list.last; ++value) {
        check(value == list.first || std::memcmp(value[-1].bytes, value->bytes, 16) < 0);
        check(lowered.find(lowerHex(value->bytes, 16)) != std::string::npos);
        FsFileDetails details = detailsWith(fscan::kDigestMd5);
        std::memcpy(details.md5, value->bytes, 16);
        check(set.matches(details));
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Whether a SHA-256 or SHA-1 list holds the digest of each run of 64 or 40
// hex digits in the text: a set with such a list holds nothing else, so the
// two sets agree on every one of them.
void checkOwnCandidates(const std::string& lowered, SignatureKind kind, const SignatureSet& a, const SignatureSet* b) {
    const bool sha1 = kind == SignatureKind::sha1;
    const std::size_t digits = sha1 ? 40 : 64;
    bool any = false;
    std::size_t run = 0;
    for (std::size_t i = 0; i < lowered.size(); ++i) {
        run = hexValue(lowered[i]) >= 0 ? run + 1 : 0;
        if (run < digits) continue;
        FsFileDetails details = detailsWith(sha1 ? fscan::kDigestSha1 : fscan::kDigestSha256);
        std::uint8_t* bytes = sha1 ? details.sha1 : details.sha256;
        const char* start = lowered.data() + i + 1 - digits;
        for (std::size_t k = 0; k < digits / 2; ++k) {
            bytes[k] = static_cast<std::uint8_t>(hexValue(start[2 * k]) * 16 + hexValue(start[2 * k + 1]));
        }
        const bool matched = a.matches(details);
        any = any || matched;
        if (b != nullptr) check(b->matches(details) == matched);
    }
    check(any || !a.needsOwnMatching());
}

// "list:LINE: reason" -> LINE and the reason; 0 and the rest for "list: reason".
std::pair<std::size_t, std::string> splitError(const std::string& error) {
    check(error.rfind("list:", 0) == 0);
    const std::string rest = error.substr(5);
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 0 || digits == rest.size() || rest[digits] != ':') return {0, rest};
    return {std::strtoul(rest.c_str(), nullptr, 10), rest.substr(digits)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    static constexpr SignatureKind kKinds[] = {SignatureKind::crc32, SignatureKind::q32, SignatureKind::md5,
                                               SignatureKind::sha256, SignatureKind::sha1};
    const SignatureKind kind = kKinds[data[0] % 5];
    const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);
    const std::size_t split = ((std::size_t{data[1]} << 8) | data[2]) % (text.size() + 1);

    std::string lowered = text;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });

    Read plain;
    readText(plain, kind, text);
    check(plain.ok == plain.error.empty());
    if (!plain.ok) splitError(plain.error);
    const FsSignatureLists* lists = plain.set.lists();
    checkNumbers(lists->crc32, fscan::kDigestCrc32, lowered, plain.set);
    checkNumbers(lists->q32, fscan::kDigestQ32, lowered, plain.set);
    checkMd5(lists->md5, lowered, plain.set);
    check((kind == SignatureKind::crc32 || lists->crc32.first == lists->crc32.last) &&
          (kind == SignatureKind::q32 || lists->q32.first == lists->q32.last) &&
          (kind == SignatureKind::md5 || lists->md5.first == lists->md5.last) &&
          (kind == SignatureKind::sha256 || kind == SignatureKind::sha1 || !plain.set.needsOwnMatching()));

    // A comment line (a comment record where the text has a NUL) in front,
    // after the byte-order mark if there is one, so long that the text's first
    // `split` bytes close the reader's first block.
    const bool bom = text.rfind(kBom, 0) == 0;
    const std::string_view body = std::string_view(text).substr(bom ? kBom.size() : 0);
    // A hashdeep file must start with its header, so a line before it changes it.
    if (body.substr(0, 17) == "%%%% HASHDEEP-1.0") {
        checkOwnCandidates(lowered, kind, plain.set, nullptr);
        return 0;
    }
    const bool nulEnded = text.find('\0') != std::string::npos;
    std::string shifted = bom ? std::string(kBom) : std::string();
    const std::size_t tail = std::min(split, body.size());
    shifted += '#';
    shifted.append(kBlock - shifted.size() - 1 - tail, 'x');
    shifted += nulEnded ? '\0' : '\n';
    shifted.append(body);

    Read later;
    readText(later, kind, shifted);
    check(later.ok == plain.ok);
    if (plain.ok) {
        const FsSignatureLists* other = later.set.lists();
        check(std::equal(lists->crc32.first, lists->crc32.last, other->crc32.first, other->crc32.last));
        check(std::equal(lists->q32.first, lists->q32.last, other->q32.first, other->q32.last));
        check(std::equal(
            lists->md5.first, lists->md5.last, other->md5.first, other->md5.last,
            [](const FsMd5Digest& x, const FsMd5Digest& y) { return std::memcmp(x.bytes, y.bytes, 16) == 0; }));
    } else {
        const auto [line, reason] = splitError(plain.error);
        const auto [laterLine, laterReason] = splitError(later.error);
        check(laterReason == reason && laterLine == (line == 0 ? 0 : line + 1));
    }
    checkOwnCandidates(lowered, kind, plain.set, &later.set);
    return 0;
}
