#pragma once
// --audit: the files the PATHs hold, each held against a manifest of known
// files as hashdeep's audit does, and said:
//
//   PATH: matched            its path is known and its digests are the known ones
//   PATH: changed            its path is known, its digests are not
//   PATH: moved from OLD     its path is not known, its digests are OLD's
//   PATH: new                neither its path nor its digests are known
//   PATH: missing            a known file whose path no file had and whose
//                            digests no file had elsewhere (after the scan)
//
// A file whose digests could not be computed is said on stderr and counts
// as a failure, as do the manifest's lines of no form (warned of). The audit passes when every file matched and no
// known file is missing. The summary goes to stderr. Lines: --quiet none, the default those of the files that did not
// match, -v every file's.
//
// Paths are compared as fscan shows them: absolute (a manifest's relative
// paths are taken from the current directory, as md5sum -c and hashdeep take
// them), or with --relative relative to the PATH (a manifest written with
// --relative). A digest in the manifest is compared when the manifest gives
// it; "moved" is found by the strongest digest the manifest gives.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "options/options.h"
#include "verify/filesink.h"
#include "verify/manifest.h"

namespace fscan {

class Audit : public FileSink {
public:
    // False with a message when the manifest has no entry.
    bool prepare(Manifest manifest, const Options& options, std::string& error);
    std::uint32_t digests() const { return digests_; }

    std::size_t directoryIndex(const std::u16string&) const override { return 0; }
    bool fileReported(std::size_t directory, std::u16string_view name, std::string_view shownPath,
                      const FsFileDetails& details, std::string& out) override;

    // After the scan: the missing files' lines into `out`, then the summary
    // on `messages`. Whether the audit passed.
    bool report(std::string& out, std::FILE* messages) const;

private:
    enum : std::uint8_t { kPathSeen = 1, kContentSeen = 2 };
    struct Known {
        std::string key;      // the path as compared
        ManifestEntry entry;  // the digests of all its lines
    };
    struct DigestKey {
        std::uint8_t bytes[32];
        std::size_t known;
    };
    void key(std::string_view path, std::string& out) const;
    bool strongestOf(const ManifestEntry& entry, std::uint8_t (&bytes)[32]) const;
    bool strongestOf(const FsFileDetails& details, std::uint8_t (&bytes)[32]) const;
    void mark(std::size_t known, std::uint8_t bit) const { seen_[known].fetch_or(bit, std::memory_order_relaxed); }

    std::string manifestName_;
    std::size_t improper_ = 0;  // lines of no form, which fail the audit
    std::vector<Known> known_;
    std::unordered_map<std::string_view, std::size_t> byPath_;
    std::vector<DigestKey> byDigest_;  // sorted by the strongest digest
    std::uint32_t strongest_ = 0;      // its kDigest* bit
    std::uint32_t digests_ = 0;
    std::unique_ptr<std::atomic<std::uint8_t>[]> seen_;
    std::string base_;  // the current directory, for relative paths of the manifest
    bool relative_ = false;
    bool quiet_ = false;
    int verbose_ = 0;
    mutable std::atomic<std::uint64_t> matched_{0}, changed_{0}, moved_{0}, new_{0}, unread_{0};
};

}  // namespace fscan
