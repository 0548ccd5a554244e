#include "provider/scanproblems.h"

#include <cstring>

#include "cclogwrapper/trace_listener.h"
#include "fscommon/text/texthelper.h"
#include "platform/hostsupport.h"
#include "platform/platform.h"
#include "output/textescape.h"

using fscommon::foldCase;
using fscommon::textLength;

namespace fscan {
namespace hs = platform::hostsupport;
namespace {

constexpr const char* kWalkerUnit = "src/fscanner/fscommon/fsbuild";
constexpr const char* kQueryUnit = "src/fscanner/provider_standard/fs_standardprovider";
constexpr const char* kSharedQueryUnit = "src/fscanner/provider_standard/sharedquery";
constexpr const char* kSharedWalkUnit = "src/fscanner/fscommon/sharedwalk";
constexpr char kSharedListingFailed[] = "SharedWalk::walkStack - the listing of '%S' failed midway. Error is %u\n";

// The records read, as the provider writes them.
constexpr char kScanningLocal[] = "FS_StandardProvider::executeQuery - scanning [mdLocalDriveGroup] [%S,%d] path...\n";
constexpr char kScanningRemote[] =
    "FS_StandardProvider::executeQuery - scanning [mdRemoteDriveGroup] and [mdOtherDriveGroup] [%S,%d] path...\n";
constexpr char kSharedScanningLocal[] = "fsSharedQueryWork - scanning [mdLocalDriveGroup] [%S,%d] path...\n";
constexpr char kSharedScanningRemote[] =
    "fsSharedQueryWork - scanning [mdRemoteDriveGroup] and [mdOtherDriveGroup] [%S,%d] path...\n";
constexpr char kOpening[] = "::fs_scan - opening '%S' path";
constexpr char kCannotOpen[] = "::fs_scan - invalid file handle. Error %u opening '%S' path\n";
constexpr char kOutOfResources[] = "::fs_scan - out of resources. Error %u opening '%S' path\n";
constexpr char kTooLong[] = "::fs_scan - path too long\n";
constexpr char kListingFailed[] = "::fs_scan - FindNextFile error. Error is %u\n";
constexpr char kExcludedBelow[] = "::fs_scan - path '%S' excluded!\n";
constexpr char kEntryExcluded[] = "::fs_build - path '%S' excluded!\n";
constexpr char kNotADirectory[] = "::fs_build - '%S' is a symbolic link or is not a directory!\n";
constexpr char kEntryNotFound[] = "fs_isValidPath - invalid file handle. Error %u opening '%S' path\n";

// The walker leaves out a directory whose text, with room for "\*" and the
// terminator, does not fit its 260-character buffers.
constexpr std::size_t kLongestDirectory = platform::kMaxPath - 3;

// What the directory check of a scan entry says when it finds no directory.
constexpr char kNoDirectory[] = "not a directory (or a symbolic link, junction or mount point, which are not followed)";

bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

std::u16string textOf(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

// The directory a listing pattern ("C:\a\*") lists, into `out` (whose
// storage is reused: this runs for every directory of the walk).
void directoryOfPattern(const char16_t* pattern, std::u16string& out) {
    out.assign(pattern != nullptr ? pattern : u"");
    if (!out.empty() && out.back() == u'*') out.pop_back();
    dropTrailingBackslash(out);
}

bool isDriveRoot(const std::u16string& directory) { return directory.size() == 3 && directory[1] == u':'; }

// The directory above, the drive root keeping its backslash; empty above a root.
std::u16string parentOf(const std::u16string& directory) {
    if (isDriveRoot(directory)) return {};
    const std::size_t backslash = directory.rfind(u'\\');
    if (backslash == std::u16string::npos) return {};
    if (backslash == 2 && directory[1] == u':') return directory.substr(0, 3);
    return directory.substr(0, backslash);
}

// `inner` is `outer` or lies below it (both in the same case form).
bool isInOrBelow(const std::u16string& inner, const std::u16string& outer) {
    if (outer.empty() || inner.compare(0, outer.size(), outer) != 0) return false;
    return inner.size() == outer.size() || outer.back() == u'\\' || inner[outer.size()] == u'\\';
}

// A drive-form path as the user reads it: native where a drive maps it.
std::string shown(const std::u16string& drivePath) {
    std::string native;
    if (!hs::drivePathToNative(drivePath.c_str(), native)) {
        native.clear();
        appendUtf8Lenient(drivePath.data(), drivePath.size(), native);
    }
    return quotedForMessage(native);
}

std::string errorText(std::uint32_t error) {
    switch (error) {
        case platform::kErrorFileNotFound: return "no such file or directory";
        case platform::kErrorPathNotFound: return "no such directory";
        case 4: return "too many open files";
        case platform::kErrorAccessDenied: return "permission denied";
        case platform::kErrorNotEnoughMemory:
        case 14: return "not enough memory";
        case 21: return "the device is not ready";
        case platform::kErrorReadFault: return "read fault";
        case platform::kErrorFilenameExceedsRange: return "the name is too long";
        case platform::kErrorDirectory: return "not a directory";
        default: return "error " + std::to_string(error);
    }
}

bool isMissing(std::uint32_t error) {
    return error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound;
}

// The first subdirectory of `directory` that the walker leaves out for its
// length; empty when there is none (the tree changed since).
std::u16string longSubdirectory(const std::u16string& directory) {
    std::u16string pattern = directory;
    if (pattern.back() != u'\\') pattern += u'\\';
    const std::size_t directoryLength = pattern.size();
    pattern += u'*';
    platform::FindData data;
    platform::FindHandle listing = platform::findFirstFile(pattern.c_str(), &data);
    if (listing == nullptr) return {};
    std::u16string found;
    do {
        const char16_t* name = data.fileName;
        const bool dots = name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0));
        if ((data.fileAttributes & platform::kAttributeDirectory) == 0 ||
            (data.fileAttributes & platform::kAttributeReparsePoint) != 0 || dots) {
            continue;
        }
        if (directoryLength + textLength(name) > kLongestDirectory) {
            found = pattern.substr(0, directoryLength) + name;
            break;
        }
    } while (platform::findNextFile(listing, &data));
    platform::findClose(listing);
    return found;
}

}  // namespace

ScanProblems::ScanProblems(QueryPaths paths) : paths_(std::move(paths)) {}

// The scan paths' directories, known once the resolver is through with them
// and before the walk.
void ScanProblems::watch() {
    if (!paths_.takeWatched(watched_)) return;
    for (const WatchedPath& path : watched_) {
        for (const std::u16string& directory : path.directories) {
            watchedDirectories_.emplace(key(directory), DirectoryState{});
        }
    }
}

ScanProblems::Listening::Listening(ScanProblems& problems) {
    tracelistener::listen(&ScanProblems::hear, &problems, problems.paths_.needed());
}

ScanProblems::Listening::~Listening() { tracelistener::stopListening(); }

void ScanProblems::hear(void* context, int, const char* source, const char* function, const char* format,
                        std::va_list arguments) {
    auto* problems = static_cast<ScanProblems*>(context);
    std::unique_lock<std::mutex> lock;
    if (problems->shared_) lock = std::unique_lock<std::mutex>(problems->mutex_);
    if (function[0] == 'f' && function[1] == 's' && function[2] == '_') {
        if (same(source, kWalkerUnit)) problems->hearWalker(function, format, arguments);
    } else if (same(function, "executeQuery") && same(source, kQueryUnit)) {
        if (same(format, kScanningLocal) || same(format, kScanningRemote)) {
            problems->startEntry(va_arg(arguments, const char16_t*));
        }
    } else if (same(function, "walkStack") && same(source, kSharedWalkUnit)) {
        if (same(format, kSharedListingFailed)) {
            std::u16string directory = withoutTrailingBackslash(textOf(va_arg(arguments, const char16_t*)));
            const std::uint32_t error = va_arg(arguments, std::uint32_t);
            problems->listingFailures_.push_back({error, directory, {}, directory});
        }
    } else if (same(function, "fsSharedQueryWork") && same(source, kSharedQueryUnit)) {
        if (same(format, kSharedScanningLocal) || same(format, kSharedScanningRemote)) {
            problems->startEntry(va_arg(arguments, const char16_t*));
        }
    } else if (problems->paths_.needed()) {
        problems->paths_.hear(source, function, format, arguments);
        problems->watch();
    }
}

void ScanProblems::hearWalker(const char* function, const char* format, std::va_list arguments) {
    if (same(function, "fs_scan")) {
        if (same(format, kOpening)) {
            directoryOfPattern(va_arg(arguments, const char16_t*), scratch_);
            entryPending_ = false;
            mark(scratch_, Outcome::opened);
            // A directory opened is new; the one listing it is where the walk stood.
            if (awaitingAbove_) reveal(parentOf(scratch_));
            reveal(scratch_);
        } else if (same(format, kCannotOpen) || same(format, kOutOfResources)) {
            const std::uint32_t error = va_arg(arguments, std::uint32_t);
            std::u16string directory;
            directoryOfPattern(va_arg(arguments, const char16_t*), directory);
            mark(directory, Outcome::unopenable, error);
            unopenable_.push_back({directory, error, same(format, kOutOfResources)});
            if (entryPending_) {
                entryPending_ = false;
            } else {
                reveal(parentOf(directory));
            }
        } else if (same(format, kTooLong)) {
            if (tooLongCount_++ == 0) firstTooLong_ = {entryPending_, entryPending_ ? entry_ : active_, entry_};
            entryPending_ = false;
        } else if (same(format, kListingFailed)) {
            if (shared_) return;  // the shared walk's own record names the directory
            listingFailures_.push_back({va_arg(arguments, std::uint32_t), active_, {}, entry_});
            awaitingAbove_ = true;
            moved_ = true;
        } else if (same(format, kExcludedBelow)) {
            std::u16string directory = textOf(va_arg(arguments, const char16_t*));
            mark(directory, Outcome::excluded);
            if (!watchedDirectories_.empty()) excluded_.push_back(key(directory));
            reveal(parentOf(directory));
        }
    } else if (same(function, "fs_build")) {
        if (same(format, kNotADirectory)) {
            std::u16string directory = withoutTrailingBackslash(textOf(va_arg(arguments, const char16_t*)));
            entryPending_ = false;
            if (directory == missingEntry_) return;  // the directory check said why
            mark(directory, Outcome::notDirectory);
            entryFailures_.push_back({directory, 0});
        } else if (same(format, kEntryExcluded)) {
            std::u16string directory = withoutTrailingBackslash(textOf(va_arg(arguments, const char16_t*)));
            entryPending_ = false;
            mark(directory, Outcome::excluded);
            if (!watchedDirectories_.empty()) excluded_.push_back(key(directory));
        }
    } else if (same(function, "fs_isValidPath") && same(format, kEntryNotFound)) {
        const std::uint32_t error = va_arg(arguments, std::uint32_t);
        missingEntry_ = withoutTrailingBackslash(textOf(va_arg(arguments, const char16_t*)));
        mark(missingEntry_, Outcome::missing, error);
        entryFailures_.push_back({missingEntry_, error});
    }
}

void ScanProblems::startEntry(const char16_t* text) {
    finishEntry();
    entry_ = withoutTrailingBackslash(textOf(text));
    entryPending_ = true;
    missingEntry_.clear();
    active_.clear();
    moved_ = true;
}

void ScanProblems::finishEntry() { awaitingAbove_ = false; }

void ScanProblems::noteActiveDirectory(const char16_t* directory) {
    scratch_.assign(directory != nullptr ? directory : u"");
    dropTrailingBackslash(scratch_);
    reveal(scratch_);
    moved_ = false;
}

void ScanProblems::reveal(const std::u16string& active) {
    if (awaitingAbove_) {
        listingFailures_.back().above = active;
        awaitingAbove_ = false;
    }
    if (active != active_) {
        active_.assign(active);
        moved_ = true;
    }
}

void ScanProblems::mark(const std::u16string& directory, Outcome outcome, std::uint32_t error) {
    if (watchedDirectories_.empty()) return;
    const auto found = watchedDirectories_.find(key(directory));
    if (found == watchedDirectories_.end() || found->second.outcome == Outcome::opened) return;
    found->second = {outcome, error};
}

std::u16string ScanProblems::key(const std::u16string& directory) const {
    if (!platform::kPathsIgnoreCase) return directory;
    std::u16string folded = directory;
    for (char16_t& unit : folded) unit = foldCase(unit);
    return folded;
}

bool ScanProblems::namedByQueryPath(const Unopenable& directory) const {
    return isMissing(directory.error) && watchedDirectories_.count(key(directory.directory)) != 0;
}

bool ScanProblems::underAny(const std::u16string& directory, const std::vector<std::u16string>& list) const {
    const std::u16string inner = key(directory);
    for (const std::u16string& outer : list) {
        if (isInOrBelow(inner, outer)) return true;
    }
    return false;
}

void ScanProblems::reportWatched(std::vector<std::string>& lines, int queryResult) {
    // Directories named as unopenable on their own lines (a watched one found
    // missing is named by its query path instead).
    std::vector<std::u16string> unopenable;
    for (const Unopenable& directory : unopenable_) {
        if (!namedByQueryPath(directory)) unopenable.push_back(key(directory.directory));
    }
    for (const WatchedPath& path : watched_) {
        const DirectoryState* first = nullptr;
        const std::u16string* firstDirectory = nullptr;
        bool accounted = false;
        for (const std::u16string& directory : path.directories) {
            const DirectoryState& state = watchedDirectories_.at(key(directory));
            const bool namedElsewhere = underAny(directory, unopenable) || directory.size() > kLongestDirectory;
            if (state.outcome == Outcome::opened || state.outcome == Outcome::excluded || namedElsewhere ||
                underAny(directory, excluded_)) {
                accounted = true;
                break;
            }
            if (first == nullptr) {
                first = &state;
                firstDirectory = &directory;
            }
        }
        if (accounted || first == nullptr) continue;
        std::string reason;
        switch (first->outcome) {
            case Outcome::missing:
            case Outcome::unopenable:
                reason = isMissing(first->error) ? "no such directory" : errorText(first->error);
                break;
            case Outcome::notDirectory:
                reason = kNoDirectory;
                break;
            default: {
                // Not reached by the walk of a directory above it.
                if (queryResult == 2 || !listingFailures_.empty()) continue;
                std::string native;
                const hs::PathKind kind = hs::drivePathToNative(firstDirectory->c_str(), native)
                                              ? hs::pathKind(native)
                                              : hs::PathKind::missing;
                reason = kind == hs::PathKind::missing     ? "no such directory"
                         : kind != hs::PathKind::directory ? "not a directory"
                                                           : "not scanned: it lies below a symbolic link, a junction "
                                                             "or a mount point (name it by its own path)";
                break;
            }
        }
        std::string line = quotedForMessage(path.argument) + ": " + reason;
        line += path.directories.size() == 1 ? " (" + shown(*firstDirectory) + ")" : " on any drive";
        lines.push_back(std::move(line));
    }
}

std::string ScanProblems::listingFailureLine(const ListingFailure& failure) const {
    const std::string reason = ": the listing failed midway: " + errorText(failure.error);
    if (failure.deepest.empty()) {
        return failure.entryRoot.empty() ? "a directory listing failed midway: " + errorText(failure.error)
                                         : "a directory listing below " + shown(failure.entryRoot) + reason;
    }
    // The highest directory it may be: just below `above`, else the entry's own.
    std::u16string highest = failure.entryRoot;
    const std::u16string deepest = key(failure.deepest), above = key(failure.above);
    if (!failure.above.empty() && isInOrBelow(deepest, above) && deepest != above) {
        const std::size_t start = above.size() + (above.back() == u'\\' ? 0 : 1);
        const std::size_t end = failure.deepest.find(u'\\', start);
        highest = failure.deepest.substr(0, end);
    }
    if (highest.empty() || key(highest) == deepest || !isInOrBelow(deepest, key(highest))) {
        return shown(failure.deepest) + reason;
    }
    return shown(failure.deepest) + " or a directory above it up to " + shown(highest) + reason;
}

std::string ScanProblems::tooLongLine() const {
    std::u16string first;
    if (firstTooLong_.isEntry) {
        first = firstTooLong_.path;
    } else {
        // The directory being listed then is the deepest one, from where the
        // walk was last seen up to the entry, that holds such a subdirectory:
        // one deeper would have been met earlier.
        const std::u16string root = key(firstTooLong_.entryRoot);
        for (std::u16string directory = firstTooLong_.path; !directory.empty(); directory = parentOf(directory)) {
            if (!isInOrBelow(key(directory), root)) break;
            first = longSubdirectory(directory);
            if (!first.empty()) break;
        }
    }
    const char* const counted =
        tooLongCount_ == 1 ? " directory left out: its path is" : " directories left out: their paths are";
    std::string line = std::to_string(tooLongCount_) + counted + " longer than " + std::to_string(kLongestDirectory) +
                       " characters in drive form; the first: ";
    if (!first.empty()) return line + shown(first);
    return line + "below " + shown(firstTooLong_.entryRoot);
}

bool ScanProblems::report(std::FILE* out, int queryResult) {
    finishEntry();
    std::vector<std::string> lines = paths_.messages();
    reportWatched(lines, queryResult);
    for (const EntryFailure& failure : entryFailures_) {
        if (watchedDirectories_.count(key(failure.directory)) != 0) continue;  // named by its query path
        lines.push_back(shown(failure.directory) + ": " +
                        (failure.error == 0 ? kNoDirectory
                         : isMissing(failure.error) ? "no such directory"
                                                    : errorText(failure.error)));
    }
    for (const Unopenable& directory : unopenable_) {
        if (namedByQueryPath(directory)) continue;
        lines.push_back(shown(directory.directory) + ": cannot open the directory: " +
                        (directory.outOfResources ? "out of resources: " : "") + errorText(directory.error));
    }
    for (const ListingFailure& failure : listingFailures_) lines.push_back(listingFailureLine(failure));
    if (tooLongCount_ > 0) lines.push_back(tooLongLine());
    if (queryResult == 1 && listingFailures_.empty() && unopenable_.empty()) {
        lines.push_back("a directory listing failed midway (so the provider says)");
    }
    for (const std::string& line : lines) std::fprintf(out, "fscan: %s\n", line.c_str());
    std::fflush(out);
    return !lines.empty();
}

}  // namespace fscan
