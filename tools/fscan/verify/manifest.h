#pragma once
// A manifest: the files a list names, each with the digests it gives them,
// for --check and --audit. It reads the forms query/listforms.h takes apart
// (md5sum's, sha1sum's and sha256sum's lines, tagged lines, SFV lines, one
// form or sums and tagged lines mixed) and hashdeep's files (its size, md5,
// sha1 and sha256 columns; others are passed over). Lines are read as
// md5sum -c reads them: blank lines and those starting with "#" are
// skipped, a line of no form is counted as improperly formatted and the
// rest go on; a CR before the line feed, a UTF-8 byte-order mark and
// NUL-ended records (md5sum -z: a NUL in the first 64 KiB) are taken too.
//
// Names are kept as their bytes, escapes undone. A file that cannot be read,
// a line over 64 KiB, more than kMaxEntries entries and entries that would
// take more memory than the manifest's bound (kMaxEntryBytes by default) stop
// the reading.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fscanner/fsfiledetails.h"

namespace fscan {

struct ManifestEntry {
    std::string path;           // as the manifest names it
    std::uint32_t digests = 0;  // the kDigest* bits it gives
    std::uint32_t crc32 = 0;
    std::uint8_t md5[16] = {};
    std::uint8_t sha1[20] = {};
    std::uint8_t sha256[32] = {};
    std::int64_t size = -1;  // hashdeep's size column, -1 without it
};

class Manifest {
public:
    static constexpr std::size_t kMaxEntries = 20000000;
    static constexpr std::size_t kMaxEntryBytes = std::size_t{1} << 30;  // about 8 million entries
    static constexpr std::size_t kMaxLine = 65536;

    explicit Manifest(std::size_t maxEntryBytes = kMaxEntryBytes) : maxEntryBytes_(maxEntryBytes) {}

    // Reads `path` ("-": standard input); false with "FILE: reason" or
    // "FILE:LINE: reason" in `error`.
    bool readFile(const std::string& path, std::string& error);
    bool readStream(std::FILE* stream, const std::string& name, std::string& error);

    const std::string& name() const { return name_; }
    const std::vector<ManifestEntry>& entries() const { return entries_; }
    // The lines of no form (md5sum's "improperly formatted").
    std::size_t improperLines() const { return improper_; }
    // The kDigest* bits of all entries.
    std::uint32_t digests() const;

private:
    class Reader;
    std::string name_;
    std::vector<ManifestEntry> entries_;
    std::size_t improper_ = 0;
    std::size_t entryBytes_ = 0;  // what the entries take, their names included
    std::size_t maxEntryBytes_;
};

// Whether every digest the entry gives was computed for the file and has the
// entry's value.
bool digestsMatch(const ManifestEntry& entry, const FsFileDetails& file);

}  // namespace fscan
