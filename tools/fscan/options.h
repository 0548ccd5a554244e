#pragma once
// fscan's command line: what the user asked for, before anything is checked
// against the file system.
#include <cstdint>
#include <string>
#include <vector>

namespace fscan {

enum class OutputFormat { text, json, csv };
enum class ProgressMode { automatic, on, off };
enum class SignatureKind { crc32, q32, md5 };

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
    int threads = 0;                       // -j: threads lent to the query; 0: not given
    std::uint32_t checksumBits = 0;        // FsConfig's checksum column bits
    std::vector<SignatureFile> signatureFiles;

    OutputFormat format = OutputFormat::text;
    bool print0 = false;
    bool count = false;
    ProgressMode progress = ProgressMode::automatic;

    std::string traceFile;                 // empty: none
    int traceLevel = -1;                   // -1: not given
};

// Fills `options` from the arguments (program name excluded). False with a
// message naming the wrong argument.
bool parseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error);

// The column-mask bit of a checksum kind.
std::uint32_t columnMaskBit(SignatureKind kind);

}  // namespace fscan
