/*
 * Turns the command-line arguments into an `Options` record, or into a message about the first
 * thing found wrong. `parseOptions` walks the arguments once: it looks each option up in the
 * `kOptions` table, takes its value if the table says it has one, and hands both to `apply`, which
 * converts the value and stores it. Rules that involve several options wait until the walk is
 * over, so they hold whatever the order on the command line. `columnMaskBit` and `digestsWritten`
 * then map what was asked for to the column and digest bits it needs.
 */
#include "options/options.h"

#include <cstddef>
#include <ctime>
#include <string_view>

#include "fscanner/fsconfig.h"
#include "options/selectionvalues.h"

namespace fscan {
namespace {

// Links a row of `kOptions` to its case in `apply`. The values index nothing, so their order is
// free. The switch in `apply` has no default: an id without a case there would be accepted and
// have no effect.
enum class OptionId {
    help,
    version,
    drives,
    top,
    exclude,
    excludeTop,
    keepFs,
    dropFs,
    filter,
    caseSensitive,
    cpu,
    budget,
    checksums,
    matchCrc32,
    matchQ32,
    matchMd5,
    matchSha1,
    matchSha256,
    format,
    print0,
    count,
    progress,
    noProgress,
    trace,
    traceLevel,
    hash,
    unmatched,
    relative,
    check,
    audit,
    quiet,
    verbose,
    minSize,
    maxSize,
    changedWithin,
    changedBefore,
    type,
    maxDepth,
    minDepth,
    oneFileSystem,
    threads,
};

// One option as the parser sees it. The names find the row, `takesValue` steers how arguments are
// consumed, and `id` selects what `apply` does.
struct OptionDescriptor {
    const char* longName;
    char shortName;  // 0: none
    // Decides whether the parser consumes a value, from the same argument or the next one. It must
    // agree with the option's case in `apply`: a flag's case is handed an empty string.
    bool takesValue;
    OptionId id;
};

// Both lookups scan from the top and stop at the first hit, so long names and nonzero short names
// have to be unique; otherwise the order of rows does not matter. Long names are stored without
// their leading dashes.
constexpr OptionDescriptor kOptions[] = {
    {"help", 'h', false, OptionId::help},
    {"version", 0, false, OptionId::version},
    {"drives", 0, false, OptionId::drives},
    {"top", 0, true, OptionId::top},
    {"exclude", 'x', true, OptionId::exclude},
    {"exclude-top", 0, true, OptionId::excludeTop},
    {"keep-fs", 0, true, OptionId::keepFs},
    {"drop-fs", 0, true, OptionId::dropFs},
    {"filter", 'f', true, OptionId::filter},
    {"case-sensitive", 's', false, OptionId::caseSensitive},
    {"cpu", 0, true, OptionId::cpu},
    {"budget", 0, true, OptionId::budget},
    {"checksums", 0, true, OptionId::checksums},
    {"match-crc32", 0, true, OptionId::matchCrc32},
    {"match-q32", 0, true, OptionId::matchQ32},
    {"match-md5", 0, true, OptionId::matchMd5},
    {"match-sha1", 0, true, OptionId::matchSha1},
    {"match-sha256", 0, true, OptionId::matchSha256},
    {"unmatched", 0, false, OptionId::unmatched},
    {"hash", 0, true, OptionId::hash},
    {"min-size", 0, true, OptionId::minSize},
    {"max-size", 0, true, OptionId::maxSize},
    {"changed-within", 0, true, OptionId::changedWithin},
    {"changed-before", 0, true, OptionId::changedBefore},
    {"type", 't', true, OptionId::type},
    {"max-depth", 'd', true, OptionId::maxDepth},
    {"min-depth", 0, true, OptionId::minDepth},
    {"one-file-system", 0, false, OptionId::oneFileSystem},
    {"format", 0, true, OptionId::format},
    {"print0", '0', false, OptionId::print0},
    {"relative", 0, false, OptionId::relative},
    {"count", 0, false, OptionId::count},
    {"progress", 0, false, OptionId::progress},
    {"no-progress", 0, false, OptionId::noProgress},
    {"trace", 0, true, OptionId::trace},
    {"trace-level", 0, true, OptionId::traceLevel},
    {"threads", 'j', true, OptionId::threads},
    {"check", 'c', true, OptionId::check},
    {"audit", 0, true, OptionId::audit},
    {"quiet", 0, false, OptionId::quiet},
    {"verbose", 'v', false, OptionId::verbose},
};

// Matches the whole name, case included: abbreviations such as `--excl` are not found. Gives null
// for an unknown name, and the caller reports it.
const OptionDescriptor* findLong(std::string_view name) {
    for (const OptionDescriptor& descriptor : kOptions) {
        if (name == descriptor.longName) return &descriptor;
    }
    return nullptr;
}

const OptionDescriptor* findShort(char name) {
    for (const OptionDescriptor& descriptor : kOptions) {
        // The test for 0 keeps a NUL character in an argument from matching the rows that have no
        // short name. The `'0'` of `--print0` is the digit character, not that marker.
        if (descriptor.shortName != 0 && descriptor.shortName == name) return &descriptor;
    }
    return nullptr;
}

// A decimal number from `low` to `high`, nothing else.
bool parseInteger(const std::string& text, long long low, long long high, long long& value) {
    // Twelve characters, sign included, bound the result by 999999999999, so the multiplication
    // below cannot overflow a `long long` and needs no check of its own. Leading zeros count
    // towards the length.
    if (text.empty() || text.size() > 12) return false;
    long long result = 0;
    std::size_t i = 0;
    const bool negative = text[0] == '-';
    // One sign is accepted, so "+5" reads as 5; a sign with no digit after it is refused by the
    // next test.
    if (negative || text[0] == '+') ++i;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        // Builds the number from the left: "250" goes through 2, 25 and 250.
        result = result * 10 + (text[i] - '0');
    }
    if (negative) result = -result;
    // The range is tested after the sign is applied, and `value` is written only on success, so a
    // refused text leaves the caller's variable as it was.
    if (result < low || result > high) return false;
    value = result;
    return true;
}

// Changes the letters A to Z alone, whatever the locale; other bytes, such as those of UTF-8
// sequences, pass through untouched.
std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Sets the bit of each name of `list` (any case); an unknown name is an error
// that names the option, the name, the list and the names known.
template <std::size_t N>
bool parseNamedBits(const std::string& list, const NamedBit (&names)[N], const char* option, const char* what,
                    std::uint32_t& bits, std::string& error) {
    // Walks the list by commas. For "crc32,md5" the first comma is at 5, giving "crc32"; the next
    // search starts at 6, finds none, and `comma` becomes the size, 9, giving "md5" and ending the
    // loop.
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        const std::string name = lowerAscii(list.substr(start, comma - start));
        const NamedBit* found = nullptr;
        for (const NamedBit& named : names) {
            // The names in the table must be in lower case, because the name from the list has
            // been lowered before the comparison.
            if (name == named.name) found = &named;
        }
        // An empty name matches no entry, so an empty list, "md5," and "crc32,,md5" all end here.
        // The message shows the name in lower case but the list as it was typed.
        if (found == nullptr) {
            std::string known;
            for (const NamedBit& named : names) known += (known.empty() ? "" : ", ") + std::string(named.name);
            error = std::string(option) + ": unknown " + what + " '" + name + "' in '" + list + "' (" + known + ")";
            return false;
        }
        // Bits are added to those already there, so repeating the option, or a name, accumulates.
        // Names before an unknown one have already set their bits when the error is returned.
        bits |= found->bit;
        if (comma == list.size()) return true;
        start = comma + 1;
    }
}

constexpr NamedBit kChecksumNames[] = {
    {"crc32", FsConfig::kColumnCrc32}, {"q32", FsConfig::kColumnQ32}, {"md5", FsConfig::kColumnMd5}};

// Handles the options that narrow down which files are reported; `apply` passes it their ids. On
// failure it sets `error` and leaves the matching field of `options` unchanged. Given twice, a
// size, time or depth keeps the last value, while the kinds add up.
bool applySelection(OptionId id, const std::string& value, Options& options, std::string& error) {
    std::int64_t number = 0;
    switch (id) {
        case OptionId::minSize:
        case OptionId::maxSize: {
            const char* name = id == OptionId::minSize ? "--min-size" : "--max-size";
            if (!parseSize(value, number)) {
                error = std::string(name) + ": '" + value +
                        "' is not a size (a number of bytes, or with a unit b, k, m, g, t, ki, mi, gi or ti, also "
                        "written kb, mb, gb, tb, kib, mib, gib, tib, as 10k, 10MB or 2GiB)";
                return false;
            }
            (id == OptionId::minSize ? options.minSize : options.maxSize) = number;
            return true;
        }
        case OptionId::changedWithin:
        case OptionId::changedBefore: {
            const char* name = id == OptionId::changedWithin ? "--changed-within" : "--changed-before";
            // The current time goes in with the text because a duration such as 2h has meaning
            // only relative to a moment. The clock is read again for each such option.
            if (!parseWhen(value, static_cast<std::int64_t>(std::time(nullptr)), number)) {
                error = std::string(name) + ": '" + value +
                        "' is neither a duration (as 90s, 10min, 2h, 3d, 1w, 1d12h or '2 weeks') nor a date "
                        "(YYYY-MM-DD or 'YYYY-MM-DD HH:MM:SS', local time; RFC 3339, as 2024-02-12T08:30:00Z; or "
                        "@SECONDS since 1970)";
                return false;
            }
            (id == OptionId::changedWithin ? options.changedSince : options.changedBefore) = number;
            return true;
        }
        case OptionId::type: {
            std::uint32_t bit = 0;
            bool directory = false;
            // `directory` distinguishes a request for directories, which gets an explanation, from
            // a kind that is not known at all.
            if (!parseKind(value, bit, directory)) {
                error = directory ? "--type: '" + value + "': directories are never reported, only the files in them"
                                  : "--type: unknown kind '" + value +
                                        "' (f file, l symbolic link, p FIFO, s socket, c character device, b block "
                                        "device)";
                return false;
            }
            // Repeated `--type` options widen the choice: `-t f -t l` leaves both bits set. Zero
            // stands for no kind given, as `checkVerifying` relies on.
            options.kinds |= bit;
            return true;
        }
        case OptionId::maxDepth:
        case OptionId::minDepth: {
            const char* name = id == OptionId::maxDepth ? "--max-depth" : "--min-depth";
            long long depth = 0;
            // Levels start at 1, which leaves 0 in `maxDepth` and `minDepth` free to mean that the
            // option was not given; the later checks test for that. The upper limit also keeps the
            // cast to `int` exact.
            if (!parseInteger(value, 1, 1000000, depth)) {
                error = std::string(name) + ": '" + value +
                        "' is not a number of levels from 1 (1: the files directly in each PATH) to 1000000";
                return false;
            }
            (id == OptionId::maxDepth ? options.maxDepth : options.minDepth) = static_cast<int>(depth);
            return true;
        }
        default: return true;
    }
}

// Carries out one option. Paths, exclusions, file systems, signature files and `--check` manifests
// collect in the order given, bit masks accumulate, and for most single values the last one wins.
// On false, `error` is set and options handled earlier stay applied.
bool apply(const OptionDescriptor& descriptor, const std::string& value, Options& options, std::string& error) {
    long long number = 0;
    switch (descriptor.id) {
        case OptionId::help: options.help = true; break;
        case OptionId::version: options.version = true; break;
        case OptionId::drives: options.drives = true; break;
        case OptionId::top: options.scanPaths.push_back({value, false}); break;
        case OptionId::exclude: options.exclusions.push_back({value, true}); break;
        case OptionId::excludeTop: options.exclusions.push_back({value, false}); break;
        case OptionId::keepFs:
        case OptionId::dropFs:
            // An empty value can arrive from `--keep-fs=` or from an empty argument, since the
            // parser passes both on as they are.
            if (value.empty()) {
                error = std::string("--") + descriptor.longName + ": the file-system name is empty";
                return false;
            }
            (descriptor.id == OptionId::keepFs ? options.keepFileSystems : options.dropFileSystems).push_back(value);
            break;
        case OptionId::filter: options.filter = value; break;
        case OptionId::caseSensitive: options.caseSensitive = true; break;
        case OptionId::cpu: options.cpu = value; break;
        case OptionId::threads:
            // The lower limit of 1 keeps 0 meaning "not given" in `options.threads`.
            if (!parseInteger(value, 1, kMaxThreads, number)) {
                error =
                    "--threads: '" + value + "' is not a number of threads from 1 to " + std::to_string(kMaxThreads);
                return false;
            }
            options.threads = static_cast<int>(number);
            break;
        case OptionId::budget:
            // The upper limit is `kDefaultBudgetMs`, the largest 32-bit signed integer, so the
            // cast below loses nothing. Giving that number explicitly is the same as giving no
            // budget, while 0 is accepted as a value of its own.
            if (!parseInteger(value, 0, kDefaultBudgetMs, number)) {
                error = "--budget: '" + value + "' is not a number of milliseconds from 0 to 2147483647";
                return false;
            }
            options.budgetMs = static_cast<int>(number);
            break;
        case OptionId::checksums:
            return parseNamedBits(value, kChecksumNames, "--checksums", "checksum", options.checksumBits, error);
        case OptionId::matchCrc32:
        case OptionId::matchQ32:
        case OptionId::matchMd5:
        case OptionId::matchSha1:
        case OptionId::matchSha256: {
            const SignatureKind kind = descriptor.id == OptionId::matchCrc32  ? SignatureKind::crc32
                                       : descriptor.id == OptionId::matchQ32  ? SignatureKind::q32
                                       : descriptor.id == OptionId::matchMd5  ? SignatureKind::md5
                                       : descriptor.id == OptionId::matchSha1 ? SignatureKind::sha1
                                                                              : SignatureKind::sha256;
            options.signatureFiles.push_back({kind, value});
            // Matching against a list needs the file's own checksum, so the column is requested
            // along with the list and the user need not add `--checksums`. For SHA-1 and SHA-256
            // the bit is 0 and the mask stays the same.
            options.checksumBits |= columnMaskBit(kind);
            break;
        }
        case OptionId::unmatched: options.unmatched = true; break;
        case OptionId::relative: options.relative = true; break;
        case OptionId::check: options.checkManifests.push_back(value); break;
        case OptionId::audit:
            // Unlike other single values, a second manifest is refused instead of replacing the
            // first.
            if (!options.auditManifest.empty()) {
                error = "--audit: one manifest is audited at a time";
                return false;
            }
            options.auditManifest = value;
            break;
        case OptionId::quiet: options.quiet = true; break;
        // Counted rather than set, so `-vv` gives 2.
        case OptionId::verbose: ++options.verbose; break;
        case OptionId::format:
            // Format names are compared exactly, in lower case, unlike the names in `--hash` and
            // `--checksums`, which may be in any case.
            if (value == "text") {
                options.format = OutputFormat::text;
            } else if (value == "json") {
                options.format = OutputFormat::json;
            } else if (value == "csv") {
                options.format = OutputFormat::csv;
            } else if (value == "md5sum") {
                options.format = OutputFormat::md5sum;
            } else if (value == "sha1sum") {
                options.format = OutputFormat::sha1sum;
            } else if (value == "sha256sum") {
                options.format = OutputFormat::sha256sum;
            } else if (value == "bsd") {
                options.format = OutputFormat::bsd;
            } else if (value == "sfv") {
                options.format = OutputFormat::sfv;
            } else if (value == "hashdeep") {
                options.format = OutputFormat::hashdeep;
            } else {
                error = "--format: unknown format '" + value +
                        "' (text, json, csv, md5sum, sha1sum, sha256sum, bsd, sfv or hashdeep)";
                return false;
            }
            break;
        // These bits go to `hashBits`, apart from the `checksumBits` that `--checksums` and the
        // match options fill.
        case OptionId::hash: return parseNamedBits(value, kDigestNames, "--hash", "digest", options.hashBits, error);
        case OptionId::minSize:
        case OptionId::maxSize:
        case OptionId::changedWithin:
        case OptionId::changedBefore:
        case OptionId::type:
        case OptionId::maxDepth:
        case OptionId::minDepth: return applySelection(descriptor.id, value, options, error);
        case OptionId::oneFileSystem: options.oneFileSystem = true; break;
        case OptionId::print0: options.print0 = true; break;
        case OptionId::count: options.count = true; break;
        case OptionId::progress: options.progress = ProgressMode::on; break;
        case OptionId::noProgress: options.progress = ProgressMode::off; break;
        case OptionId::trace:
            // In `options.traceFile` an empty string means no trace, so an empty name would
            // silently turn the option off.
            if (value.empty()) {
                error = "--trace: the file name is empty";
                return false;
            }
            options.traceFile = value;
            break;
        case OptionId::traceLevel:
            if (!parseInteger(value, 0, 4, number)) {
                error = "--trace-level: '" + value + "' is not a level from 0 to 4";
                return false;
            }
            options.traceLevel = static_cast<int>(number);
            break;
    }
    return true;
}

std::string displayName(const OptionDescriptor& descriptor) { return std::string("--") + descriptor.longName; }

// --check and --audit print lines of their own: what would shape records
// has no place beside them, nor (for --check, whose manifest names the
// files) what would choose the files.
bool checkVerifying(const Options& options, std::string& error) {
    // The modes have no flag of their own: a manifest being present is what switches them on.
    const bool check = !options.checkManifests.empty();
    const bool audit = !options.auditManifest.empty();
    if (!check && !audit) {
        // Without a manifest to verify, these two would have no effect, so they are refused. If
        // both are given, the message is about `--quiet`.
        if (options.quiet || options.verbose > 0) {
            error = options.quiet ? "--quiet applies to --check and --audit" : "-v/--verbose applies to --audit";
            return false;
        }
        return true;
    }
    const char* mode = check ? "--check" : "--audit";
    if (check && audit) {
        error = "--check and --audit are one or the other";
        return false;
    }
    // Holds the first option found that does not fit the mode; the chain stops there, so the
    // message names one even if several were given. `--verbose` and `--relative` are refused with
    // `--check` but allowed with `--audit`.
    std::string extra;
    if (options.format != OutputFormat::text)
        extra = "--format";
    else if (options.hashBits != 0)
        extra = "--hash";
    else if (options.count)
        extra = "--count";
    else if (options.print0)
        extra = "-0/--print0";
    else if (!options.signatureFiles.empty())
        extra = "the --match options";
    else if (options.unmatched)
        extra = "--unmatched";
    else if (check && options.verbose > 0)
        extra = "-v/--verbose";
    else if (check && options.relative)
        extra = "--relative";
    // Runs only if the chain found nothing, so an output option is reported before a file-choosing
    // one. The filter counts as given when it differs from its default "1", so `-f 1` passes here.
    if (check && extra.empty() &&
        (!options.scanPaths.empty() || !options.exclusions.empty() || options.filter != "1" || options.kinds != 0 ||
         options.minSize || options.maxSize || options.changedSince || options.changedBefore || options.maxDepth != 0 ||
         !options.keepFileSystems.empty() || !options.dropFileSystems.empty())) {
        error =
            "--check reads the files its manifest names: PATHs and the options that choose files do not "
            "apply";
        return false;
    }
    if (!extra.empty()) {
        error = std::string(mode) + " prints its own lines: " + extra + " does not apply";
        return false;
    }
    int fromStandardInput = 0;
    // Standard input can be read through once, so a second "-" would find nothing left. Lists from
    // the match options cannot compete for it here, since the chain above refuses them in both
    // modes.
    for (const std::string& path : options.checkManifests) fromStandardInput += path == "-" ? 1 : 0;
    if (fromStandardInput > 1) {
        error = "a manifest can be read from standard input ('-') once only";
        return false;
    }
    return true;
}

}  // namespace

// Zero means that the kind has no checksum column, which makes the result harmless to OR into a
// mask.
std::uint32_t columnMaskBit(SignatureKind kind) {
    switch (kind) {
        case SignatureKind::crc32: return FsConfig::kColumnCrc32;
        case SignatureKind::q32: return FsConfig::kColumnQ32;
        case SignatureKind::md5: return FsConfig::kColumnMd5;
        case SignatureKind::sha1:
        case SignatureKind::sha256: return 0;
    }
    return 0;
}

// Combines the digests asked for with `--hash` and those the format cannot do without. `md5sum`
// with `--hash sha1` gives both MD5 and SHA-1; text, json and csv add nothing of their own.
std::uint32_t digestsWritten(const Options& options) {
    std::uint32_t digests = options.hashBits;
    switch (options.format) {
        case OutputFormat::md5sum: digests |= kDigestMd5; break;
        case OutputFormat::sha1sum: digests |= kDigestSha1; break;
        case OutputFormat::sha256sum: digests |= kDigestSha256; break;
        // SHA-256 is merely the default here: with no `--hash` the result is SHA-256, but `--hash
        // md5` gives MD5 alone. The other formats with a digest of their own add it regardless.
        case OutputFormat::bsd: digests |= options.hashBits != 0 ? 0 : kDigestSha256; break;
        case OutputFormat::sfv: digests |= kDigestCrc32; break;
        case OutputFormat::hashdeep: digests |= kDigestMd5 | kDigestSha256; break;
        default: break;
    }
    return digests;
}

// Parsing does not stop at `--help` or `--version`: a wrong argument after them still makes the
// call fail. When it returns false, `options` may be partly filled and should not be used.
bool parseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error) {
    bool operandsOnly = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Arguments shorter than two characters are operands, so "-" alone is a path here, and so
        // is an empty argument. After "--" everything is, which lets a path begin with a dash.
        if (operandsOnly || argument.size() < 2 || argument[0] != '-') {
            options.scanPaths.push_back({argument, true});
            continue;
        }
        if (argument == "--") {
            operandsOnly = true;
            continue;
        }
        if (argument[1] == '-') {
            const std::size_t equals = argument.find('=');
            // The argument starts with two dashes, so `equals` is at least 2 and the subtraction
            // cannot wrap. For `--top=a=b` the first '=' is at 5, giving the name "top" and,
            // further down, the value "a=b".
            const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const OptionDescriptor* descriptor = findLong(name);
            if (descriptor == nullptr) {
                error = "unknown option '--" + name + "'";
                return false;
            }
            std::string value;
            if (descriptor->takesValue) {
                if (equals != std::string::npos) {
                    value = argument.substr(equals + 1);
                } else if (i + 1 < arguments.size()) {
                    // The next argument is taken as it stands, even if it begins with a dash: in
                    // `--top --count` the value is "--count". Advancing `i` keeps the loop from
                    // reading it again as an option.
                    value = arguments[++i];
                } else {
                    error = "option '" + displayName(*descriptor) + "' needs a value";
                    return false;
                }
            } else if (equals != std::string::npos) {
                error = "option '" + displayName(*descriptor) + "' takes no value";
                return false;
            }
            if (!apply(*descriptor, value, options, error)) return false;
            continue;
        }
        // Short options: flags may be grouped (-s0); one that takes a value
        // takes the rest of the argument or the next one (-fEXPR, -f EXPR).
        for (std::size_t k = 1; k < argument.size(); ++k) {
            const OptionDescriptor* descriptor = findShort(argument[k]);
            if (descriptor == nullptr) {
                error = std::string("unknown option '-") + argument[k] + "'";
                return false;
            }
            std::string value;
            if (descriptor->takesValue) {
                if (k + 1 < argument.size()) {
                    // The rest is taken literally, so `-f=1` gives the value "=1", unlike the long
                    // form. In `-s0f1`, `s` and `0` are applied as flags and `f` receives "1".
                    value = argument.substr(k + 1);
                } else if (i + 1 < arguments.size()) {
                    value = arguments[++i];
                } else {
                    error = std::string("option '-") + descriptor->shortName + "' needs a value";
                    return false;
                }
                if (!apply(*descriptor, value, options, error)) return false;
                // The value used up the rest of this argument, or the next one, so no letters
                // remain to be read as options.
                break;
            }
            if (!apply(*descriptor, value, options, error)) return false;
        }
    }
    // Comes before the format checks, so a clash with `--check` or `--audit` is reported as such.
    // Past this point, a run in either mode has the text format, no `--hash` and no match lists.
    if (!checkVerifying(options, error)) return false;
    if (options.print0 && options.format != OutputFormat::text && options.format != OutputFormat::md5sum &&
        options.format != OutputFormat::sha1sum && options.format != OutputFormat::sha256sum &&
        options.format != OutputFormat::bsd) {
        error = "-0/--print0 applies to the text, md5sum, sha1sum, sha256sum and bsd formats only";
        return false;
    }
    if (options.format == OutputFormat::bsd && (options.hashBits & kDigestQ32) != 0) {
        error = "--hash: the bsd format has no tag for q32 (crc32, md5, sha1 and sha256 have one)";
        return false;
    }
    // `digestsWritten` supplies the CRC-32 for this format by itself, so even `--hash crc32` is
    // refused.
    if (options.format == OutputFormat::sfv && options.hashBits != 0) {
        error = "--hash: the sfv format holds each file's CRC-32 alone";
        return false;
    }
    if (options.hashBits != 0 && options.format == OutputFormat::text) {
        error =
            "--hash: the text format prints paths alone; write digests with --format json, csv, bsd, md5sum, "
            "sha1sum, sha256sum or hashdeep";
        return false;
    }
    if (options.unmatched && options.signatureFiles.empty()) {
        error =
            "--unmatched reports the files whose digests are on no list: give the lists with --match-crc32, "
            "--match-q32, --match-md5, --match-sha1 or --match-sha256";
        return false;
    }
    int fromStandardInput = 0;
    // This count covers the match lists alone; `checkVerifying` has counted the manifests of
    // `--check`, and the two cannot occur together.
    for (const SignatureFile& file : options.signatureFiles) fromStandardInput += file.path == "-" ? 1 : 0;
    if (fromStandardInput > 1) {
        error = "a list can be read from standard input ('-') once only";
        return false;
    }
    // Compared only when both were given, 0 meaning not given. Equal depths are fine and select a
    // single level.
    if (options.minDepth > 0 && options.maxDepth > 0 && options.minDepth > options.maxDepth) {
        error = "--min-depth (" + std::to_string(options.minDepth) + ") is more than --max-depth (" +
                std::to_string(options.maxDepth) + "): no file could be reported";
        return false;
    }
    // Tests that both sizes are present before reading them. Equal limits pass and leave files of
    // exactly that size; the message gives bytes, since the units typed are gone by now.
    if (options.minSize && options.maxSize && *options.minSize > *options.maxSize) {
        error = "--min-size (" + std::to_string(*options.minSize) + " bytes) is more than --max-size (" +
                std::to_string(*options.maxSize) + " bytes): no file could be reported";
        return false;
    }
    return true;
}

}  // namespace fscan
