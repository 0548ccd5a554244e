#pragma once
// fscan's command line: what the user asked for, before anything is checked
// against the file system.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fscanner/fsfiledetails.h"

namespace fscan {

enum class OutputFormat { text, json, csv, md5sum, sha1sum, sha256sum, bsd, sfv, hashdeep };
enum class ProgressMode { automatic, on, off };
enum class SignatureKind { crc32, q32, md5, sha1, sha256 };

// A path option in the order given; `recursive` false for --top and --exclude-top.
struct PathArgument {
    std::string text;
    bool recursive;
};

struct SignatureFile {
    SignatureKind kind;
    std::string path;
};

inline constexpr int kDefaultBudgetMs = 2147483647;
// The most threads -j lends.
inline constexpr int kMaxThreads = 1024;

// Digest bits, as the provider's extension counts them.
inline constexpr std::uint32_t kDigestCrc32 = kFsDigestCrc32;
inline constexpr std::uint32_t kDigestQ32 = kFsDigestQ32;
inline constexpr std::uint32_t kDigestMd5 = kFsDigestMd5;
inline constexpr std::uint32_t kDigestSha256 = kFsDigestSha256;
inline constexpr std::uint32_t kDigestSha1 = kFsDigestSha1;

// One name of an option's comma-separated list and the bit it sets.
struct NamedBit {
    const char* name;
    std::uint32_t bit;
};
// The digests by name, in the order json and csv write them.
inline constexpr NamedBit kDigestNames[] = {{"crc32", kDigestCrc32},
                                            {"q32", kDigestQ32},
                                            {"md5", kDigestMd5},
                                            {"sha1", kDigestSha1},
                                            {"sha256", kDigestSha256}};

// Kinds of file for -t, as bits.
inline constexpr std::uint32_t kKindRegular = 1;
inline constexpr std::uint32_t kKindLink = 2;
inline constexpr std::uint32_t kKindFifo = 4;
inline constexpr std::uint32_t kKindSocket = 8;
inline constexpr std::uint32_t kKindCharDevice = 16;
inline constexpr std::uint32_t kKindBlockDevice = 32;

struct Options {
    bool help = false;
    bool version = false;
    bool drives = false;

    std::vector<PathArgument> scanPaths;   // PATH operands and --top
    std::vector<PathArgument> exclusions;  // --exclude and --exclude-top
    std::vector<std::string> keepFileSystems;
    std::vector<std::string> dropFileSystems;
    std::string filter = "1";
    bool caseSensitive = false;
    std::string cpu;
    int budgetMs = kDefaultBudgetMs;
    int threads = 0;                 // -j: threads lent to the query; 0: not given
    std::uint32_t checksumBits = 0;  // FsConfig's checksum column bits
    std::vector<SignatureFile> signatureFiles;
    bool unmatched = false;  // --unmatched: report the files on no list

    // Selecting files as find and fd users do.
    std::optional<std::int64_t> minSize, maxSize;             // bytes, inclusive
    std::optional<std::int64_t> changedSince, changedBefore;  // seconds since 1970: at or after, before
    std::uint32_t kinds = 0;                                  // kKind* bits; 0: every kind
    int maxDepth = 0;                                         // levels below each PATH; 0: no limit
    int minDepth = 0;            // levels below each PATH a file lies at least; 0: no limit
    bool oneFileSystem = false;  // no drive mounted below a PATH

    std::uint32_t hashBits = 0;  // --hash: kDigest* bits written

    OutputFormat format = OutputFormat::text;
    bool print0 = false;
    bool relative = false;  // paths relative to the PATH whose walk found them
    bool count = false;
    ProgressMode progress = ProgressMode::automatic;

    // Comparing with manifests instead of printing records.
    std::vector<std::string> checkManifests;  // --check: verify the files they name
    std::string auditManifest;                // --audit: the known files the PATHs' files are held against
    bool quiet = false;                       // --quiet: failures alone (--check), the summary alone (--audit)
    int verbose = 0;                          // -v: every file's line (--audit)

    std::string traceFile;  // empty: none
    int traceLevel = -1;    // -1: not given
};

// Fills `options` from the arguments (program name excluded). False with a
// message naming the wrong argument.
bool parseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error);

// The column-mask bit of a checksum kind (0 for SHA-1 and SHA-256, which have none).
std::uint32_t columnMaskBit(SignatureKind kind);

// The digests each reported file needs: those written and those fscan
// matches itself.
std::uint32_t digestsWritten(const Options& options);

// Whether fscan compares the files with manifests (--check, --audit).
inline bool verifying(const Options& options) {
    return !options.checkManifests.empty() || !options.auditManifest.empty();
}

}  // namespace fscan
