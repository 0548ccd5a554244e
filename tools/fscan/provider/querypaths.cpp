#include "provider/querypaths.h"

#include <cstring>
#include <utility>

#include "fscommon/text/texthelper.h"
#include "query/pathmatching.h"
#include "platform/hostsupport.h"
#include "platform/platform.h"
#include "query/querybuilder.h"
#include "output/textescape.h"

using fscommon::compareNoCase;
using fscommon::isInList;

namespace fscan {
namespace hs = platform::hostsupport;
namespace {

constexpr const char* kDriveUnit = "src/fscanner/fscommon/drivehelper";
constexpr const char* kResolverUnit = "src/fscanner/fscommon/pathhelper";

// The records read, as the provider writes them.
constexpr char kDriveStrings[] = "DriveHelper::buildDriveList - drivesBufferLen = %d (characters)\n";
constexpr char kDrive[] = "DriveHelper::buildDriveList - drive: %S (%S), %d\n";
constexpr char kEntering[] = "PathHelper::pathResolver - entering... [pathList size is %d]\n";
constexpr char kNextPath[] = "PathHelper::pathResolver - NEXT path, media: '%S', pathName: '%S', recursive: '%s'\n";
constexpr char kUnknownMedia[] = "PathHelper::pathResolver - media type ['%S'] not supported!\n";
constexpr char kWithoutDrive[] = "PathHelper::pathResolver - pathName without driver: '%S', drive: '%S'\n";
constexpr char kUnknownDriveKeyword[] = "PathHelper::pathResolver - drive type ['%S'] not supported!\n";
constexpr char kKeywordReceived[] = "PathHelper::pathResolver - '%S' received on path: '%S'\n";
constexpr char kDriveIs[] = "PathHelper::pathResolver - drive is '%S'\n";
constexpr char kEachDrive[] = "PathHelper::pathResolver - driveList[%d] is '%S', type: %d, fs: '%S'\n";
constexpr char kListInfo[] = "PathHelper::pathResolver - list info...\n";
constexpr char kResolvedPath[] = "PathHelper::pathResolver - resolved path ['%S'] [%d] ['%S']\n";
constexpr char kParentPath[] = "PathHelper::pathResolver - parent resolved path ['%S'] [%d] ['%S']\n";
constexpr char kExit[] = "PathHelper::pathResolver - exit.\n";
constexpr char kLookingFor[] = "PathHelper::isValidPath - looking for: '%S', drive type: %d\n";
constexpr char kFound[] = "PathHelper::isValidPath - FOUND: '%S' with fs name: '%S' of type: %d\n";

// The query syntax's media and drive keywords with their drive-type masks.
struct Keyword {
    const char16_t* name;
    std::uint32_t mask;
};
constexpr Keyword kMedia[] = {{u"$local", 2}, {u"$remote", 4}, {u"$all", 31}, {u"$other", 25}};
constexpr Keyword kDriveKeywords[] = {{u"$local:", 2}, {u"$remote:", 4}, {u"$all:", 31}, {u"$other:", 25}};
constexpr std::uint32_t kEveryDrive = 31;

template <std::size_t N>
std::uint32_t maskOf(const Keyword (&table)[N], const std::u16string& text) {
    for (const Keyword& keyword : table) {
        if (compareNoCase(keyword.name, text.c_str()) == 0) return keyword.mask;
    }
    return 0;
}

bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

std::u16string textOf(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

std::string utf8(const std::u16string& text) {
    std::string out;
    appendUtf8Lenient(text.data(), text.size(), out);
    return out;
}

std::u16string lowerAscii(std::u16string text) {
    for (char16_t& unit : text) {
        if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + 0x20);
    }
    return text;
}

// A text up to and including its first colon; empty without one.
std::u16string driveOf(const std::u16string& text) {
    const std::size_t colon = text.find(u':');
    return colon == std::u16string::npos ? std::u16string() : text.substr(0, colon + 1);
}

bool endsWith(const std::u16string& text, const std::u16string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// How the resolver tells entries apart: the drive in any case, the rest in
// any case too where the file system folds it.
std::u16string entryKey(const std::u16string& text) {
    if (platform::kPathsIgnoreCase) return lowerAscii(text);
    const std::size_t drive = driveOf(text).size();
    return lowerAscii(text.substr(0, drive)) + text.substr(drive);
}

// The directory the walk of a resolved pattern starts from: the pattern up to
// the backslash before its first wildcard, the drive's root when there is
// none, the pattern itself when it holds no wildcard.
std::u16string searchDirectoryOf(const std::u16string& pattern) {
    const std::size_t driveLength = driveOf(pattern).size();
    const std::u16string rest = pattern.substr(driveLength);
    const std::size_t wildcard = rest.find_first_of(u"*?");
    if (wildcard == std::u16string::npos) return pattern;
    std::size_t backslash = wildcard;
    while (backslash > 1 && rest[backslash - 1] != u'\\') --backslash;
    if (backslash > 1) return pattern.substr(0, driveLength + backslash);
    return pattern.substr(0, driveLength) + u"\\";
}

// A rest the resolver goes on with: a backslash or a wildcard first.
bool startsLikeAPath(const std::u16string& rest) {
    return !rest.empty() && (rest[0] == u'\\' || rest[0] == u'*' || rest[0] == u'?');
}

std::u16string currentDriveText() {
    char16_t buffer[platform::kMaxPath] = {};
    if (platform::fullPath(buffer, u".", platform::kMaxPath) == nullptr) return {};
    buffer[platform::kMaxPath - 1] = 0;
    return driveOf(buffer);
}

}  // namespace

void dropTrailingBackslash(std::u16string& text) {
    const bool driveRoot = text.size() == 3 && text[1] == u':';
    if (!driveRoot && text.size() > 1 && text.back() == u'\\') text.pop_back();
}

std::u16string withoutTrailingBackslash(std::u16string text) {
    dropTrailingBackslash(text);
    return text;
}

QueryPaths::QueryPaths(const Options& options, HostQuery& query)
    : pruned_(!options.keepFileSystems.empty() || !options.dropFileSystems.empty()),
      keepFileSystems_(options.keepFileSystems) {
    calls_[0].defaultMedia = u"$local";
    calls_[1].defaultMedia = u"$all";
    const FsList<FsPath>* scanPaths = query.scanPaths();
    const FsList<FsPath>* exclusions = query.excludedPaths();
    std::size_t i = 0;
    for (const FsPath& path : *scanPaths) {
        // The query's scan paths are the options' in order, or the current directory.
        const std::string argument = i < options.scanPaths.size() ? options.scanPaths[i].text : ".";
        calls_[0].paths.push_back({textOf(path.text()), argument, isNativePath(argument), path.recursive() != 0});
        ++i;
    }
    // The query's exclusions are fscan's own for --max-depth, then the
    // options' in order. fscan's own are resolved with the others but never
    // said: a depth no directory reaches leaves nothing out, as asked.
    const std::size_t own = exclusions->size() - options.exclusions.size();
    i = 0;
    for (const FsPath& path : *exclusions) {
        const bool depth = i < own;
        const std::string argument = depth ? "--max-depth" : options.exclusions[i - own].text;
        calls_[1].paths.push_back(
            {textOf(path.text()), argument, depth || isNativePath(argument), path.recursive() != 0});
        ++i;
    }
    needed_ = !keepFileSystems_.empty();
    for (Call& call : calls_) {
        for (const QueryPath& path : call.paths) needed_ = needed_ || !path.native;
    }
    if (needed_) currentDrive_ = currentDriveText();
}

void QueryPaths::hear(const char* source, const char* function, const char* format, std::va_list arguments) {
    if (same(source, kResolverUnit)) {
        hearResolver(function, format, arguments);
    } else if (same(source, kDriveUnit) && callIndex_ == 0 && !calls_[0].started) {
        // The query's drive list, listed before the paths are resolved.
        hearDrives(function, format, arguments);
    }
}

void QueryPaths::hearDrives(const char* function, const char* format, std::va_list arguments) {
    if (!same(function, "buildDriveList")) return;
    if (same(format, kDriveStrings)) drivesHeard_ = true;  // the list may hold no drive
    if (!same(format, kDrive)) return;
    Drive drive;
    drive.root = textOf(va_arg(arguments, const char16_t*));
    drive.fileSystem = textOf(va_arg(arguments, const char16_t*));
    drive.type = static_cast<std::uint32_t>(va_arg(arguments, int));
    drives_.push_back(std::move(drive));
}

// The drive a path resolves on: the one it names, or for none the drive of
// the current directory.
const std::u16string& QueryPaths::driveTaken(const Resolution& resolution) const {
    return resolution.drive.empty() ? currentDrive_ : resolution.drive;
}

QueryPaths::Resolution* QueryPaths::current() {
    if (callIndex_ > 1 || !resolving_ || calls_[callIndex_].heard.empty()) return nullptr;
    return &calls_[callIndex_].heard.back();
}

void QueryPaths::startPath(std::u16string media, std::u16string pathName) {
    expect_ = Expect::nothing;
    lookupOwn_ = false;
    resolving_ = true;
    Resolution resolution;
    resolution.heard = true;
    resolution.mediaMask = maskOf(kMedia, media);
    resolution.media = std::move(media);
    resolution.pathName = std::move(pathName);
    calls_[callIndex_].heard.push_back(std::move(resolution));
}

void QueryPaths::assignPaths(Call& call) {
    std::vector<HeardPath> heard;
    heard.reserve(call.heard.size());
    for (const Resolution& resolution : call.heard) heard.push_back({resolution.media, resolution.pathName});
    std::vector<std::u16string> texts;
    texts.reserve(call.paths.size());
    for (const QueryPath& path : call.paths) texts.push_back(path.text);
    const std::vector<std::size_t> turns = matchHeardPaths(texts, call.defaultMedia, heard);
    call.resolutions.assign(call.paths.size(), Resolution());
    for (std::size_t i = 0; i < turns.size(); ++i) {
        if (turns[i] != kNotHeard) call.resolutions[i] = std::move(call.heard[turns[i]]);
    }
}

void QueryPaths::hearResolver(const char* function, const char* format, std::va_list arguments) {
    if (callIndex_ > 1) return;
    if (same(function, "isValidPath")) {
        if (!calls_[callIndex_].started || calls_[callIndex_].dumped) return;
        if (same(format, kLookingFor)) {
            const std::u16string text = textOf(va_arg(arguments, const char16_t*));
            lookingFor(text.c_str(), static_cast<std::uint32_t>(va_arg(arguments, int)));
        } else if (same(format, kFound)) {
            const std::u16string prefix = textOf(va_arg(arguments, const char16_t*));
            const std::u16string fileSystem = textOf(va_arg(arguments, const char16_t*));
            found(prefix.c_str(), fileSystem.c_str(), static_cast<std::uint32_t>(va_arg(arguments, int)));
        }
        return;
    }
    if (!same(function, "pathResolver")) return;
    Call& call = calls_[callIndex_];
    if (same(format, kEntering)) {
        call.started = true;
        resolving_ = false;
        expect_ = Expect::nothing;
        return;
    }
    if (!call.started) return;
    if (same(format, kExit)) {
        assignPaths(call);
        call.finished = true;
        resolving_ = false;
        ++callIndex_;
        return;
    }
    if (call.dumped) {
        const bool pattern = same(format, kResolvedPath);
        if (pattern || same(format, kParentPath)) {
            DumpEntry entry;
            entry.text = textOf(va_arg(arguments, const char16_t*));
            static_cast<void>(va_arg(arguments, int));
            entry.fileSystem = lowerAscii(textOf(va_arg(arguments, const char16_t*)));
            (pattern ? call.patterns : call.parents).push_back(std::move(entry));
        }
        return;
    }
    if (same(format, kListInfo)) {
        call.dumped = true;
        resolving_ = false;
        return;
    }
    if (same(format, kNextPath)) {
        std::u16string media = textOf(va_arg(arguments, const char16_t*));
        std::u16string pathName = textOf(va_arg(arguments, const char16_t*));
        startPath(std::move(media), std::move(pathName));
        return;
    }
    Resolution* resolution = current();
    if (resolution == nullptr) return;
    if (same(format, kUnknownMedia)) {
        resolution->unknownMedia = textOf(va_arg(arguments, const char16_t*));
    } else if (same(format, kWithoutDrive)) {
        resolution->rest = textOf(va_arg(arguments, const char16_t*));
    } else if (same(format, kUnknownDriveKeyword)) {
        resolution->unknownDriveKeyword = textOf(va_arg(arguments, const char16_t*));
    } else if (same(format, kKeywordReceived)) {
        resolution->keywordMask = maskOf(kDriveKeywords, textOf(va_arg(arguments, const char16_t*)));
        resolution->sawKeyword = true;
        // The drives are tried only for a rest that starts as a path may.
        if (startsLikeAPath(resolution->rest)) expect_ = Expect::keywordDrives;
    } else if (same(format, kDriveIs)) {
        resolution->drive = textOf(va_arg(arguments, const char16_t*));
        resolution->sawDrive = true;
        const bool everyDrive = resolution->drive == u"?:" || resolution->drive == u"*:";
        expect_ = everyDrive ? Expect::nothing : Expect::oneDrive;
    } else if (same(format, kEachDrive)) {
        static_cast<void>(va_arg(arguments, int));
        eachDriveRoot_ = textOf(va_arg(arguments, const char16_t*));
        const auto type = static_cast<std::uint32_t>(va_arg(arguments, int));
        // A drive outside the media is skipped without a lookup.
        expect_ = (type & resolution->mediaMask) != 0 ? Expect::eachDrive : Expect::nothing;
    }
}

// A lookup is the path's own when it comes where the path's resolution asks
// for one, with that resolution's mask, of a text made of the path's rest on
// the drive it names; else it is one of the resolver's checks of its lists
// after the last path.
void QueryPaths::lookingFor(const char16_t* text, std::uint32_t mask) {
    Resolution* resolution = current();
    const bool keywordLookupFailed = expect_ == Expect::keywordDrives && lookupOwn_;
    lookupOwn_ = false;
    lookupText_ = textOf(text);
    if (resolution == nullptr || keywordLookupFailed || !endsWith(lookupText_, resolution->rest)) {
        expect_ = Expect::nothing;
        return;
    }
    switch (expect_) {
        case Expect::oneDrive:
            lookupOwn_ = mask == resolution->mediaMask &&
                         compareNoCase(driveOf(lookupText_).c_str(), driveTaken(*resolution).c_str()) == 0;
            expect_ = Expect::nothing;
            break;
        case Expect::eachDrive:
            lookupOwn_ = mask == resolution->mediaMask && driveOf(lookupText_) == driveOf(eachDriveRoot_);
            expect_ = Expect::nothing;
            break;
        case Expect::keywordDrives:
            lookupOwn_ = mask == kEveryDrive;
            if (!lookupOwn_) expect_ = Expect::nothing;
            break;
        case Expect::nothing: break;
    }
}

void QueryPaths::found(const char16_t* prefix, const char16_t* fileSystem, std::uint32_t type) {
    Resolution* resolution = current();
    if (!lookupOwn_ || resolution == nullptr) return;
    lookupOwn_ = false;
    // The resolver's checks of its lists look up keys: the entry's text
    // followed by its drive's root and file system, which the hit names.
    const std::u16string hit = textOf(prefix) + textOf(fileSystem);
    const bool key = endsWith(lowerAscii(lookupText_), hit);
    const bool keywordType = (type & resolution->keywordMask & resolution->mediaMask) != 0;
    if (key || (expect_ == Expect::keywordDrives && !keywordType)) {
        expect_ = Expect::nothing;
        return;
    }
    resolution->candidates.push_back({lookupText_, lowerAscii(textOf(fileSystem))});
}

bool QueryPaths::takeWatched(std::vector<WatchedPath>& watched) {
    if (watchedTaken_ || !calls_[0].finished) return false;
    watchedTaken_ = true;
    const Call& call = calls_[0];
    for (std::size_t i = 0; i < call.paths.size(); ++i) {
        if (call.paths[i].native) continue;
        WatchedPath path{call.paths[i].argument, {}};
        for (const std::u16string& directory : directoriesOf(call, call.resolutions[i])) {
            path.directories.push_back(withoutTrailingBackslash(directory));
        }
        if (!path.directories.empty()) watched.push_back(std::move(path));
    }
    return true;
}

// The search directories of a scan path's own finds that reached the
// resolver's list, in the list's order (without a dump, in the order found).
std::vector<std::u16string> QueryPaths::directoriesOf(const Call& call, const Resolution& resolution) const {
    std::vector<std::u16string> directories;
    if (!call.dumped) {
        for (const Candidate& candidate : resolution.candidates) {
            const std::u16string directory = searchDirectoryOf(candidate.text);
            bool seen = false;
            for (const std::u16string& known : directories) seen = seen || entryKey(known) == entryKey(directory);
            if (!seen) directories.push_back(directory);
        }
        return directories;
    }
    for (const DumpEntry& parent : call.parents) {
        const std::u16string key = entryKey(parent.text);
        for (const Candidate& candidate : resolution.candidates) {
            const std::u16string directory = searchDirectoryOf(candidate.text);
            if (candidate.fileSystem == parent.fileSystem && entryKey(directory) == key) {
                directories.push_back(directory);
                break;
            }
        }
    }
    return directories;
}

bool QueryPaths::resolvesToSomething(const Call& call, const Resolution& resolution) const {
    if (&call == &calls_[0]) return !directoriesOf(call, resolution).empty();
    // An exclusion counts by its patterns.
    if (!call.dumped) return !resolution.candidates.empty();
    for (const DumpEntry& pattern : call.patterns) {
        for (const Candidate& candidate : resolution.candidates) {
            if (candidate.fileSystem == pattern.fileSystem && entryKey(candidate.text) == entryKey(pattern.text)) {
                return true;
            }
        }
    }
    return false;
}

// The first drive whose root begins with `drive` (such as "C:"), case
// ignored, as the resolver finds a drive; null when there is none.
const QueryPaths::Drive* QueryPaths::findDrive(const std::u16string& drive) const {
    if (drive.empty()) return nullptr;
    for (const Drive& known : drives_) {
        if (known.root.size() >= drive.size() &&
            compareNoCase(known.root.substr(0, drive.size()).c_str(), drive.c_str()) == 0) {
            return &known;
        }
    }
    return nullptr;
}

// Whether the path would resolve over every drive of the query, not only the
// ones its file-system lists keep.
bool QueryPaths::resolvesOnAnyDrive(const Resolution& resolution) const {
    const std::uint32_t media = resolution.mediaMask;
    const auto anyDriveOf = [&](std::uint32_t mask) {
        for (const Drive& drive : drives_) {
            if ((drive.type & mask) != 0) return true;
        }
        return false;
    };
    if (resolution.sawKeyword) return startsLikeAPath(resolution.rest) && anyDriveOf(resolution.keywordMask & media);
    if (!resolution.sawDrive) return false;
    if (resolution.drive == u"?:" || resolution.drive == u"*:") return anyDriveOf(media);
    const Drive* drive = findDrive(driveTaken(resolution));
    return drive != nullptr && (drive->type & media) != 0;
}

std::string QueryPaths::reasonOf(const Resolution& resolution) const {
    if (!resolution.unknownMedia.empty()) {
        return " (unknown media " + quotedForMessage(utf8(resolution.unknownMedia)) + "; the media are $local, "
               "$remote, $other and $all)";
    }
    if (!resolution.unknownDriveKeyword.empty()) {
        return " (unknown drive keyword " + quotedForMessage(utf8(resolution.unknownDriveKeyword)) + ")";
    }
    const std::u16string& drive = resolution.drive;
    if (resolution.sawDrive && !drive.empty() && drive.back() == u':' && drive[0] != u'?' && drive[0] != u'*' &&
        findDrive(drive) == nullptr) {
        return " (no drive " + utf8(drive) + "; see fscan --drives)";
    }
    return {};
}

void QueryPaths::pathMessages(const Call& call, bool exclusions, std::vector<std::string>& out) const {
    for (std::size_t i = 0; i < call.paths.size(); ++i) {
        const QueryPath& path = call.paths[i];
        if (path.native) continue;
        const std::string named =
            std::string(exclusions ? (path.recursive ? "--exclude " : "--exclude-top ") : "") +
            quotedForMessage(path.argument);
        if (!call.finished) {
            out.push_back(named + ": not known whether it names a directory (the provider did not say how it "
                                  "resolved it)");
            continue;
        }
        const Resolution& resolution = call.resolutions[i];
        if (resolvesToSomething(call, resolution)) continue;
        // Drives that the file-system lists leave out were left out on purpose.
        if (pruned_ && resolution.heard && resolvesOnAnyDrive(resolution)) continue;
        out.push_back(named + ": names no directory on any drive" + (resolution.heard ? reasonOf(resolution) : ""));
    }
}

std::vector<std::string> QueryPaths::messages() const {
    std::vector<std::string> lines;
    for (const std::string& name : keepFileSystems_) {
        if (!drivesHeard_) {
            lines.push_back("--keep-fs " + quotedForMessage(name) +
                            ": not known whether a drive has this file system (the provider did not say)");
            continue;
        }
        const std::vector<FsString> list{FsString(hs::toUtf16(name).c_str())};
        bool held = false;
        for (const Drive& drive : drives_) held = held || isInList(drive.fileSystem.c_str(), list, false);
        if (!held) {
            lines.push_back("--keep-fs " + quotedForMessage(name) +
                            ": no drive has this file system (see fscan --drives)");
        }
    }
    pathMessages(calls_[0], false, lines);
    pathMessages(calls_[1], true, lines);
    return lines;
}

}  // namespace fscan
