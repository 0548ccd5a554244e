#pragma once
// Signature lists read from files, or from standard input for "-". A file
// holds one value a line in hex, any case: 8 digits for CRC-32 and Q32, 32
// for MD5, 40 for SHA-1, 64 for SHA-256. A line may carry more after the value, separated
// by a space, a tab or a comma (md5sum's and sha256sum's "HASH  NAME", a csv
// line with the value first, which may be quoted); blank lines and lines
// starting with "#" are skipped, and so is a csv header: a first line whose
// first field is not a value and that is followed by a comma. md5sum's
// backslash in front of the value of an escaped name is allowed, and so are
// CRLF line ends and a UTF-8 byte-order mark.
//
// A file whose first 64 KiB hold a NUL is read in NUL-ended records instead
// of lines (md5sum -z), each of the same form; blank records are skipped.
//
// Tagged lines ("MD5 (NAME) = HEX", as md5sum --tag and rhash --bsd write
// them) give the value of their tag when it is the list's digest; lines of
// other digests are passed over, and a list of them alone is refused. SFV
// lists (rhash --sfv: ";" comments, "NAME CRC32" lines) serve as CRC-32
// lists, and are refused as any other.
//
// A hashdeep file (first line "%%%% HASHDEEP-1.0") names its columns on its
// second line ("%%%% size,md5,sha256,filename"); the value is taken from the
// column of the list's digest, and a file without that column is refused.
// Its "##" lines are comments.
//
// Files are read in blocks and refused at their first bad line (a line over
// 64 KiB, a NUL in a file of lines, a line without a value, a million blank
// lines in a row, more values than kMaxValues, or values that would take more
// memory than the set's bound, kMaxValueBytes by default): nothing is held
// but the values.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fscanner/fsconfig.h"
#include "fscanner/fsfiledetails.h"
#include "options/options.h"

namespace fscan {

struct Sha1Digest {
    std::uint8_t bytes[20];
};
struct Sha256Digest {
    std::uint8_t bytes[32];
};

class SignatureSet {
public:
    // The most values all lists together may hold, and the most memory their
    // values may take: 1 GiB, 33 million SHA-256 values or 67 million MD5.
    static constexpr std::size_t kMaxValues = 100000000;
    static constexpr std::size_t kMaxValueBytes = std::size_t{1} << 30;

    explicit SignatureSet(std::size_t maxValueBytes = kMaxValueBytes) : maxValueBytes_(maxValueBytes) {}
    // The longest line (or record) read.
    static constexpr std::size_t kMaxLine = 65536;

    // Adds the values of one file ("-": standard input); false with
    // "FILE:LINE: reason" or "FILE: reason" in `error`.
    bool readFile(SignatureKind kind, const std::string& path, std::string& error);
    // Adds the values of an open stream; `name` is used in messages.
    bool readStream(SignatureKind kind, std::FILE* stream, const std::string& name, std::string& error);

    bool empty() const { return crc32_.empty() && q32_.empty() && md5_.empty() && sha1_.empty() && sha256_.empty(); }
    // Whether a list holds values the provider's lists have no place for,
    // so that fscan must test every list itself.
    bool needsOwnMatching() const { return !sha1_.empty() || !sha256_.empty(); }
    // The kDigest* bits of the lists that hold values.
    std::uint32_t digestsListed() const;

    // Sorts the values, each once. Call before lists() and matches().
    void prepare();
    // The CRC-32, Q32 and MD5 lists in the host's layout; valid until the set changes.
    const FsSignatureLists* lists();
    // Whether one of the file's computed digests is on its list.
    bool matches(const FsFileDetails& details) const;

private:
    class Reader;

    std::vector<std::uint32_t> crc32_, q32_;
    std::vector<FsMd5Digest> md5_;
    std::vector<Sha1Digest> sha1_;
    std::vector<Sha256Digest> sha256_;
    FsSignatureLists lists_{};
    std::size_t maxValueBytes_;
};

}  // namespace fscan
