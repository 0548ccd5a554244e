#include "query/querybuilder.h"

#include <cwctype>
#include <utility>

#include "output/textescape.h"
#include "platform/hostsupport/hostsupport.h"
#include "platform/platform.h"

namespace fscan {
namespace hs = platform::hostsupport;
namespace {

// The longest text the provider's path buffers hold, terminator left out.
constexpr std::size_t kLongestQueryText = platform::kMaxPath - 1;
// The longest directory a walk enters, in drive form.
constexpr std::size_t kLongestWalkedDirectory = platform::kMaxPath - 3;
const std::u16string kAllMedia = u"$all::";

bool holdsAnyOf(const std::string& text, const char* characters) {
    return text.find_first_of(characters) != std::string::npos;
}

bool hasWildcard(const std::u16string& text) { return text.find_first_of(u"*?") != std::u16string::npos; }

bool isLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

char16_t foldUnit(char16_t c) { return static_cast<char16_t>(std::towlower(static_cast<wint_t>(c))); }

std::u16string folded(std::u16string text) {
    for (char16_t& c : text) c = foldUnit(c);
    return text;
}

std::string quoted(const std::string& argument) { return quotedForMessage(argument); }

// Query syntax as the provider reads it: "/" can be part of no name, so it
// is the separator "\" too.
std::u16string queryText(const std::string& argument) {
    std::u16string text = hs::toUtf16(argument);
    for (char16_t& c : text) {
        if (c == u'/') c = u'\\';
    }
    return text;
}

// A drive-form path with a drive letter and no wildcards, media, keywords or
// folder variables: it names one directory or file.
bool isPlainDrivePath(const std::u16string& text) {
    return text.size() >= 3 && isLetter(text[0]) && text[1] == u':' && text[2] == u'\\' &&
           text.find_first_of(u"*?$%") == std::u16string::npos && text.find(u"::") == std::u16string::npos;
}

// A drive-form path as the provider completes it: "." and ".." resolved
// within the drive, the drive letter in upper case.
std::u16string normalizedDrivePath(const std::u16string& text) {
    std::vector<std::u16string> components;
    std::size_t start = 3;
    while (start <= text.size()) {
        std::size_t end = text.find(u'\\', start);
        if (end == std::u16string::npos) end = text.size();
        const std::u16string component = text.substr(start, end - start);
        if (component == u"..") {
            if (!components.empty()) components.pop_back();
        } else if (!component.empty() && component != u".") {
            components.push_back(component);
        }
        start = end + 1;
    }
    std::u16string out{static_cast<char16_t>(text[0] >= u'a' ? text[0] - 0x20 : text[0]), u':', u'\\'};
    for (std::size_t i = 0; i < components.size(); ++i) out += (i == 0 ? u"" : u"\\") + components[i];
    return out;
}

// A drive-form directory without its trailing backslashes, a root kept whole.
std::u16string directoryText(std::u16string text) {
    while (text.size() > 3 && text.back() == u'\\') text.pop_back();
    return text;
}

std::u16string withBackslash(std::u16string text) {
    if (text.empty() || text.back() != u'\\') text += u'\\';
    return text;
}

// Whether `inner` lies strictly below `outer` (both drive-form directories
// as directoryText gives them).
bool liesBelow(const std::u16string& inner, const std::u16string& outer, bool caseSensitive) {
    const std::u16string base = withBackslash(outer);
    if (inner.size() <= base.size()) return false;
    const std::u16string head = inner.substr(0, base.size());
    return caseSensitive ? head == base : folded(head) == folded(base);
}

bool sameDirectory(const std::u16string& a, const std::u16string& b, bool caseSensitive) {
    return caseSensitive ? a == b : folded(a) == folded(b);
}

// The levels of `inner` below `outer` (liesBelow or equal).
int levelsBelow(const std::u16string& inner, const std::u16string& outer) {
    const std::u16string base = withBackslash(outer);
    if (inner.size() <= base.size()) return 0;
    int levels = 1;
    for (std::size_t i = base.size(); i < inner.size(); ++i) levels += inner[i] == u'\\' ? 1 : 0;
    return levels;
}

bool onFixedDrive(const std::u16string& text) {
    if (text.size() < 2 || text[1] != u':') return false;
    const char16_t root[] = {text[0], u':', u'\\', 0};
    return platform::getDriveType(root) == platform::kSystemDriveTypeFixed;
}

// A native path's query text: with the media "$all::", so that the path is
// scanned whatever its drive's type; on a fixed drive, which is the default
// media, without it where the prefix would not fit. Empty when it does not
// fit at all.
std::u16string withAllMedia(const std::u16string& text) {
    if (kAllMedia.size() + text.size() <= kLongestQueryText) return kAllMedia + text;
    if (text.size() <= kLongestQueryText && onFixedDrive(text)) return text;
    return {};
}

std::string tooLongForTheQuery(const std::u16string& text) {
    return "its path in drive form is " + std::to_string(text.size()) +
           " characters long; a path on a drive that "
           "is not fixed takes " +
           std::to_string(kLongestQueryText - kAllMedia.size()) + " at most";
}

std::string tooLongForTheWalk(const std::u16string& directory) {
    return "its path in drive form is " + std::to_string(directory.size()) + " characters long, more than the " +
           std::to_string(kLongestWalkedDirectory) + " a walk enters";
}

std::string notFoundHint(const std::string& argument) {
    if (!holdsAnyOf(argument, "*?")) return "";
    return " (a native path names a file or directory by its exact name: * and ? in it are no wildcards)";
}

// Whether the provider completes a query path against the current directory:
// a rest without a drive that starts with a backslash is on the current
// drive, and a rest without wildcards that does not start with one is
// relative. Folder variables are left to the provider.
bool dependsOnCurrentDirectory(const std::u16string& text) {
    if (text.find(u'%') != std::u16string::npos) return false;
    const std::size_t media = text.find(u"::");
    const std::u16string pathName = media == std::u16string::npos ? text : text.substr(media + 2);
    const std::size_t colon = pathName.find(u':');
    const std::u16string rest = colon == std::u16string::npos ? pathName : pathName.substr(colon + 1);
    if (rest.empty() || hasWildcard(rest)) return false;
    return rest[0] != u'\\' || colon == std::u16string::npos;
}

// A query path is handed over as it stands, unless it would be completed
// against a current directory that the system cannot tell.
bool currentDirectoryKnown(const std::string& argument, const std::u16string& text, std::string& error) {
    std::string current;
    if (dependsOnCurrentDirectory(text) && !hs::currentDirectory(current, error)) {
        error = "'" + argument + "': " + error;
        return false;
    }
    return true;
}

// Whether a wildcard path says where it applies: a drive (or drive
// wildcard or keyword), a media keyword, a folder variable, or a leading
// backslash for the current drive.
bool saysWhere(const std::u16string& text) {
    return text.find_first_of(u":%") != std::u16string::npos || (!text.empty() && text[0] == u'\\');
}

// The name of a drive-form file path, and its directory.
void splitName(const std::u16string& path, std::u16string& directory, std::u16string& name) {
    const std::size_t last = path.rfind(u'\\');
    directory = directoryText(path.substr(0, last == 2 ? 3 : last));
    name = path.substr(last + 1);
}

struct Scan {
    PathOrigin origin;
    std::u16string text;  // as the query gets it
    bool recursive;
    bool plain;                // names `directory` plainly
    bool allMedia;             // given the media $all:: (the drives below it may be of any type)
    std::u16string directory;  // drive form as directoryText gives it
    int depthOffset;
};

struct NamedFile {
    std::string argument;
    std::u16string directory;  // drive form as directoryText gives it
    std::u16string name;
};

struct Exclusion {
    std::u16string text;
    bool recursive;
    PathOrigin origin;
};

class Builder {
public:
    Builder(const Options& options, BuiltQuery& built, std::string& error)
        : options_(options),
          built_(built),
          error_(error),
          caseSensitive_(options.caseSensitive && !hs::kNativeIsDriveForm) {}

    bool build(HostQuery& query);

private:
    bool addPath(const PathArgument& path);
    bool addNativePath(const PathArgument& path);
    bool addNamedFile(const std::string& argument, const std::u16string& drivePath);
    bool addExclusion(const PathArgument& path);
    bool sharesFoldedName(const std::u16string& directory) const;
    void addMounts();
    bool excludedNatively(const std::string& native) const;
    bool limitDepth();
    bool filesWithinDepth(const ScanRoot& root, const std::u16string& directory) const;
    void addNamedFiles();
    void leaveOut(std::string message) { built_.leftOut.push_back(std::move(message)); }

    const Options& options_;
    BuiltQuery& built_;
    std::string& error_;
    // How the query compares paths: exactly where the file system tells case
    // apart and -s asks for it, else folded.
    const bool caseSensitive_;
    // How paths are one: exactly where the file system tells case apart.
    const bool exactPaths_ = !hs::kNativeIsDriveForm;

    std::vector<Scan> scans_;
    std::string firstPattern_;  // the first scan path in query syntax that names no directory plainly
    std::vector<NamedFile> named_;
    std::vector<Exclusion> exclusions_;          // the user's
    std::vector<std::string> nativeExclusions_;  // the user's recursive exclusions as native paths, where plain
    std::vector<Exclusion> own_;                 // fscan's own: depth, named files
    std::vector<Scan> namedScans_;
};

bool Builder::addPath(const PathArgument& path) {
    const std::string& argument = path.text;
    if (isNativePath(argument)) return addNativePath(path);
    // Without a drive, a separator or a wildcard a query path resolves to nothing.
    if (!holdsAnyOf(argument, "\\/:$%*?")) {
        leaveOut(quoted(argument) + ": no such file or directory");
        return true;
    }
    const std::u16string text = queryText(argument);
    if (hasWildcard(text) && !saysWhere(text)) {
        const std::size_t slash = argument.find_last_of("/\\");
        const std::string name = slash == std::string::npos ? argument : argument.substr(slash + 1);
        std::string whole;
        appendUtf8Lenient(text.data(), text.size(), whole);
        error_ = quoted(argument) + ": no such file or directory, and as a pattern it names no drive: write '?:\\" +
                 whole + "' for every local drive, or choose files by name with -f '[FILENAME] == \"" + name + "\"'";
        return false;
    }
    if (!currentDirectoryKnown(argument, text, error_)) return false;
    if (isPlainDrivePath(text)) {
        std::string native;
        if (hs::drivePathToNative(text.c_str(), native)) {
            const hs::PathKind kind = hs::pathKind(native);
            if (kind == hs::PathKind::directory) {
                scans_.push_back({{argument}, text, path.recursive, true, false, normalizedDrivePath(text), 0});
                return true;
            }
            if (kind != hs::PathKind::missing || hs::entryKind(native) == hs::PathKind::link) {
                hs::DriveFormPath file;
                if (!hs::nativeToDrivePath(native, file, error_, false)) {
                    error_ = quoted(argument) + ": " + error_;
                    return false;
                }
                return addNamedFile(argument, file.text);
            }
        }
    }
    // Anything else is the provider's to resolve, and to say when it names nothing.
    if (firstPattern_.empty() && !isPlainDrivePath(text)) firstPattern_ = argument;
    scans_.push_back({{argument}, text, path.recursive, false, false, {}, 0});
    return true;
}

// What a native path names, looked up by its absolute path: false, with the
// message, where it is relative and the current directory cannot be told.
bool kindsOf(const std::string& argument, hs::PathKind& entry, hs::PathKind& target, std::string& error) {
    std::string absolute;
    if (!hs::absolutePath(argument, absolute, error)) {
        error = "'" + argument + "': " + error;
        return false;
    }
    entry = hs::entryKind(absolute);
    target = entry == hs::PathKind::link ? hs::pathKind(absolute) : entry;
    return true;
}

bool Builder::addNativePath(const PathArgument& path) {
    const std::string& argument = path.text;
    hs::PathKind entry, target;
    if (!kindsOf(argument, entry, target, error_)) return false;
    // A link to a directory is scanned as that directory; any other entry is a named file.
    const bool directory = target == hs::PathKind::directory;
    hs::DriveFormPath drivePath;
    if (!hs::nativeToDrivePath(argument, drivePath, error_, directory)) {
        error_ = quoted(argument) + ": " + error_;
        return false;
    }
    if (entry == hs::PathKind::missing) {
        leaveOut(quoted(argument) + ": no such file or directory" + notFoundHint(argument));
        return true;
    }
    if (!directory) return addNamedFile(argument, drivePath.text);
    const std::u16string text = withAllMedia(drivePath.text);
    if (drivePath.text.size() > kLongestWalkedDirectory) {
        leaveOut(quoted(argument) + ": left out: " + tooLongForTheWalk(drivePath.text));
    } else if (text.empty()) {
        leaveOut(quoted(argument) + ": left out: " + tooLongForTheQuery(drivePath.text));
    } else {
        scans_.push_back(
            {{argument}, text, path.recursive, true, text.rfind(kAllMedia, 0) == 0, directoryText(drivePath.text), 0});
    }
    return true;
}

bool Builder::addNamedFile(const std::string& argument, const std::u16string& drivePath) {
    NamedFile file{argument, {}, {}};
    splitName(drivePath, file.directory, file.name);
    if (file.directory.size() > kLongestWalkedDirectory) {
        leaveOut(quoted(argument) + ": left out: its directory's path in drive form is " +
                 std::to_string(file.directory.size()) + " characters long, more than the " +
                 std::to_string(kLongestWalkedDirectory) + " a walk enters");
        return true;
    }
    // Its query text: the directory, the name and a "*" (see addNamedFiles).
    const std::u16string path = withBackslash(file.directory) + file.name;
    if (withAllMedia(path + u"*").empty()) {
        const std::size_t longest = kLongestQueryText - 1;
        leaveOut(quoted(argument) + ": left out: its path in drive form is " + std::to_string(path.size()) +
                 " characters long, more than the " + std::to_string(longest) + " a named file may have (" +
                 std::to_string(longest - kAllMedia.size()) + " on a drive that is not fixed)");
        return true;
    }
    named_.push_back(std::move(file));
    return true;
}

// A native exclusion on Linux names one directory, exactly: the query's
// patterns, which fold case unless -s is given, would also name every
// directory whose path differs in case alone. Where the file system holds
// such a directory, fscan leaves the named one out itself.
bool Builder::sharesFoldedName(const std::u16string& directory) const {
    if (hs::kNativeIsDriveForm || options_.caseSensitive) return false;
    std::size_t start = directory.find(u'\\');
    if (start == std::u16string::npos) return false;
    std::vector<std::string> names;
    while (start + 1 < directory.size()) {
        std::size_t end = directory.find(u'\\', start + 1);
        if (end == std::u16string::npos) end = directory.size();
        std::string parent;
        if (!hs::drivePathToNative(directoryText(directory.substr(0, start == 2 ? 3 : start)).c_str(), parent) ||
            !hs::directoryNames(parent, names)) {
            return true;  // cannot tell: leave it out exactly
        }
        std::string own;
        hs::appendNativeName(directory.data() + start + 1, end - start - 1, own);
        const std::u16string key = folded(hs::toUtf16(own));
        for (const std::string& name : names) {
            if (name != own && folded(hs::toUtf16(name)) == key) return true;
        }
        start = end;
    }
    return false;
}

bool Builder::addExclusion(const PathArgument& path) {
    const std::string& argument = path.text;
    const std::string option = path.recursive ? "--exclude " : "--exclude-top ";
    if (!isNativePath(argument)) {
        if (!holdsAnyOf(argument, "\\/:$%*?")) {
            error_ = "'" + argument +
                     "': no such file or directory (to leave out every directory of that name, write *\\" + argument +
                     ")";
            return false;
        }
        const std::u16string text = queryText(argument);
        if (!currentDirectoryKnown(argument, text, error_)) return false;
        std::string native;
        if (path.recursive && isPlainDrivePath(text) && hs::drivePathToNative(text.c_str(), native)) {
            nativeExclusions_.push_back(native);
        }
        exclusions_.push_back({text, path.recursive, {argument}});
        return true;
    }
    hs::PathKind kind, target;
    if (!kindsOf(argument, kind, target, error_)) return false;
    // An exclusion names what it names: a symbolic link leaves out the link, not its target.
    hs::DriveFormPath drivePath;
    if (!hs::nativeToDrivePath(argument, drivePath, error_, false)) {
        error_ = quoted(argument) + ": " + error_;
        return false;
    }
    if (kind == hs::PathKind::missing) {
        leaveOut(option + quoted(argument) + ": no such file or directory" + notFoundHint(argument));
        return true;
    }
    if (kind == hs::PathKind::file || kind == hs::PathKind::other) {
        leaveOut(option + quoted(argument) +
                 ": not a directory (exclusions name directories; leave files out with --filter)");
        return true;
    }
    // Longer than any directory a walk enters: there is nothing to leave out.
    if (drivePath.text.size() > kLongestQueryText) return true;
    std::string native;
    if (path.recursive && hs::drivePathToNative(drivePath.text.c_str(), native)) nativeExclusions_.push_back(native);
    if (sharesFoldedName(drivePath.text)) {
        built_.scope.exclusions.push_back({withBackslash(directoryText(drivePath.text)), path.recursive});
        return true;
    }
    exclusions_.push_back({drivePath.text, path.recursive, {argument}});
    return true;
}

bool Builder::excludedNatively(const std::string& native) const {
    for (const std::string& excluded : nativeExclusions_) {
        const std::string base = excluded.back() == hs::kNativeSeparator ? excluded : excluded + hs::kNativeSeparator;
        if (native == excluded || native.compare(0, base.size(), base) == 0) return true;
    }
    return false;
}

// The drives mounted below a PATH are scanned with it, as find and fd
// cross into them; mounts below it that got no letter are said.
void Builder::addMounts() {
    if (options_.oneFileSystem) return;
    std::vector<Scan> scans;
    std::vector<std::string> unlettered;
    for (const Scan& scan : scans_) {
        scans.push_back(scan);
        std::string native;
        if (!scan.plain || !scan.recursive || !hs::drivePathToNative(scan.directory.c_str(), native)) continue;
        for (const hs::MountBelow& mount : hs::mountsBelow(native)) {
            if (excludedNatively(mount.directory)) continue;
            if (mount.root.empty()) {
                bool said = false;
                for (const std::string& other : unlettered) said = said || other == mount.directory;
                if (said) continue;
                unlettered.push_back(mount.directory);
                leaveOut(quoted(mount.directory) + ": a mount below " + quoted(scan.origin.argument) +
                         " that got no drive letter, not scanned (name the drives with FSCANNER_DRIVES)");
                continue;
            }
            // A PATH in query syntax keeps its media: local drives.
            if (!scan.allMedia && platform::getDriveType(mount.root.c_str()) != platform::kSystemDriveTypeFixed) {
                continue;
            }
            bool known = false;
            for (const Scan& other : scans_) known = known || (other.plain && other.directory == mount.root);
            for (const Scan& other : scans) known = known || (other.plain && other.directory == mount.root);
            if (known) continue;
            int offset = 0;
            for (std::size_t i = native.size(); i < mount.directory.size(); ++i) {
                offset += mount.directory[i] == hs::kNativeSeparator ? 1 : 0;
            }
            if (native.back() == hs::kNativeSeparator) ++offset;  // the root: "/" then the first name
            scans.push_back({{scan.origin.argument, true},
                             scan.allMedia ? kAllMedia + mount.root : mount.root,
                             true,
                             true,
                             scan.allMedia,
                             mount.root,
                             offset});
        }
    }
    scans_ = std::move(scans);
}

// Whether a root's walk reports the files of `directory` within the depth asked for.
bool Builder::filesWithinDepth(const ScanRoot& root, const std::u16string& directory) const {
    const std::u16string own = directoryText(root.directory);
    int depth;
    if (sameDirectory(directory, own, exactPaths_)) {
        depth = 1;
    } else if (root.recursive && liesBelow(directory, own, exactPaths_)) {
        depth = 1 + levelsBelow(directory, own);
    } else {
        return false;
    }
    depth += root.depthOffset;
    return (options_.maxDepth == 0 || depth <= options_.maxDepth) && depth >= options_.minDepth;
}

bool Builder::limitDepth() {
    std::vector<ScanRoot>& roots = built_.scope.roots;
    const bool limited = options_.maxDepth > 0 || options_.minDepth > 0;
    if (limited && !firstPattern_.empty()) {
        error_ = std::string(options_.maxDepth > 0 ? "--max-depth" : "--min-depth") + ": '" + firstPattern_ +
                 "' is a query path with media, wildcards or folder variables; the depth counts from a "
                 "directory, so give it as a native path or as X:\\dir";
        return false;
    }
    if (options_.maxDepth > 0) {
        std::vector<Scan> kept;
        for (Scan& scan : scans_) {
            if (!scan.plain) {
                kept.push_back(scan);
                continue;
            }
            const int levels = options_.maxDepth - scan.depthOffset;
            if (levels <= 0) continue;  // a drive mounted too deep for any of its files
            if (levels == 1) scan.recursive = false;
            kept.push_back(scan);
        }
        scans_ = std::move(kept);
    }
    for (const Scan& scan : scans_) {
        if (scan.plain) roots.push_back({withBackslash(scan.directory), scan.recursive, scan.depthOffset});
    }
    if (!limited) return true;
    if (options_.minDepth > 1) built_.scope.testsDepth = true;
    if (options_.maxDepth == 0) return true;
    // The directories the depth exclusions must not cut short: the other
    // roots and the named files' directories that no root covers.
    std::vector<std::u16string> inner;
    for (const Scan& scan : scans_) inner.push_back(scan.directory);
    for (const NamedFile& file : named_) {
        bool covered = false;
        for (const ScanRoot& root : roots) covered = covered || filesWithinDepth(root, file.directory);
        if (!covered) inner.push_back(file.directory);
    }
    for (const Scan& scan : scans_) {
        if (!scan.recursive) continue;
        for (const std::u16string& directory : inner) {
            if (liesBelow(directory, scan.directory, caseSensitive_)) {
                built_.scope.testsDepth = true;
                return true;
            }
        }
    }
    for (const Scan& scan : scans_) {
        if (!scan.recursive) continue;
        std::u16string pattern = scan.directory;
        if (pattern.back() == u'\\') pattern.pop_back();
        const int levels = options_.maxDepth - scan.depthOffset;
        for (int level = 0; level < levels && pattern.size() < kLongestQueryText - 1; ++level) pattern += u"\\*";
        pattern += u'\\';
        // No directory that deep fits the walk's path limit: nothing to leave out.
        if (pattern.size() <= kLongestQueryText - 1) own_.push_back({pattern, true, {"--max-depth", true}});
    }
    return true;
}

// A named file is found in its directory, which is listed for it alone: the
// query path "DIR\NAME*" (recursive 0) reports the files of DIR whose names
// begin with NAME, the exclusion "DIR\NAME?*" (recursive 0) leaves out those
// with a longer name, and "DIR\*\" keeps the walk out of DIR's
// subdirectories. Where another PATH or named file lies below DIR, or one
// name of DIR begins with another, those exclusions would leave out what is
// asked for; they are then not made, and fscan keeps the named files alone
// among what DIR reports (testsCoverage), as it does for every file.
void Builder::addNamedFiles() {
    if (named_.empty()) return;
    // A named file lies at depth 1: below --min-depth there is nothing to find.
    if (options_.minDepth > 1) return;
    const std::vector<ScanRoot>& roots = built_.scope.roots;
    std::vector<std::pair<std::u16string, std::vector<const NamedFile*>>> groups;
    for (const NamedFile& file : named_) {
        bool covered = false;
        for (const ScanRoot& root : roots) covered = covered || filesWithinDepth(root, file.directory);
        if (covered) continue;  // its directory's files come with a PATH's walk
        auto group = groups.begin();
        while (group != groups.end() && !sameDirectory(group->first, file.directory, exactPaths_)) {
            ++group;
        }
        if (group == groups.end()) group = groups.insert(groups.end(), {file.directory, {}});
        bool twice = false;
        for (const NamedFile* other : group->second) twice = twice || other->name == file.name;
        if (!twice) group->second.push_back(&file);
    }
    built_.scope.testsCoverage = true;
    for (const auto& [directory, files] : groups) {
        bool below = false;
        for (const ScanRoot& root : roots)
            below = below || liesBelow(directoryText(root.directory), directory, caseSensitive_);
        for (const auto& [other, unused] : groups) below = below || liesBelow(other, directory, caseSensitive_);
        if (!below) own_.push_back({withBackslash(directory) + u"*\\", true, {"", true}});
        for (const NamedFile* file : files) {
            const std::u16string path = withBackslash(directory) + file->name;
            built_.scope.namedFiles.push_back(path);
            namedScans_.push_back(
                {{file->argument, true}, withAllMedia(path + u"*"), false, false, true, directory, 0});
            bool prefix = false;
            const std::u16string key = caseSensitive_ ? file->name : folded(file->name);
            for (const NamedFile* other : files) {
                const std::u16string otherKey = caseSensitive_ ? other->name : folded(other->name);
                prefix = prefix || (otherKey.size() > key.size() && otherKey.compare(0, key.size(), key) == 0);
            }
            if (!below && !prefix) own_.push_back({path + u"?*", false, {"", true}});
        }
    }
}

bool Builder::build(HostQuery& query) {
    for (const PathArgument& path : options_.scanPaths) {
        if (!addPath(path)) return false;
    }
    if (options_.scanPaths.empty() && !addPath({".", true})) return false;
    for (const PathArgument& path : options_.exclusions) {
        if (!addExclusion(path)) return false;
    }
    if (!named_.empty() && !firstPattern_.empty()) {
        error_ = quoted(named_.front().argument) +
                 " names a file, which cannot be found beside a query path with "
                 "media, wildcards or folder variables (" +
                 quoted(firstPattern_) + "); name it in a run of its own";
        return false;
    }
    addMounts();
    if (!limitDepth()) return false;
    addNamedFiles();
    for (const Scan& scan : scans_) query.addScanPath(scan.text, scan.recursive, scan.origin);
    for (const Scan& scan : namedScans_) query.addScanPath(scan.text, scan.recursive, scan.origin);
    for (const Exclusion& exclusion : own_) query.addExclusion(exclusion.text, exclusion.recursive, exclusion.origin);
    for (const Exclusion& exclusion : exclusions_) {
        query.addExclusion(exclusion.text, exclusion.recursive, exclusion.origin);
    }
    return true;
}

}  // namespace

bool isNativePath(const std::string& argument) {
    if (argument.empty()) return false;
    if (argument[0] == '/' || argument[0] == '.') return true;
    if (holdsAnyOf(argument, "\\:$%")) return false;
    // A relative path of names (sub/dir) whether it exists or not; a word
    // with a wildcard, or a bare word, when it names something.
    if (argument.find('/') != std::string::npos && !holdsAnyOf(argument, "*?")) return true;
    return hs::entryKind(argument) != hs::PathKind::missing;
}

std::string queryFilter(const Options& options) {
    std::string bounds;
    // An unknown size reads as 0: such a file passes, for fscan to tell it
    // apart (FileSelection::sizeAccepted).
    if (options.minSize) {
        bounds = *options.minSize > 0 ? "([SIZE] >= " + std::to_string(*options.minSize) + " || [SIZE] == 0)"
                                      : std::string("[SIZE] >= 0");
    }
    if (options.maxSize)
        bounds += (bounds.empty() ? "" : " && ") + std::string("[SIZE] <= ") + std::to_string(*options.maxSize);
    if (bounds.empty()) return options.filter;
    if (options.filter == "1") return bounds;
    return "(" + options.filter + ") == 1 && " + bounds;
}

bool buildQuery(const Options& options, HostQuery& query, BuiltQuery& built, std::string& error) {
    Builder builder(options, built, error);
    if (!builder.build(query)) return false;
    for (const std::string& name : options.keepFileSystems) query.keepFileSystem(hs::toUtf16(name));
    for (const std::string& name : options.dropFileSystems) query.dropFileSystem(hs::toUtf16(name));
    query.setFilter(hs::toUtf16(queryFilter(options)));
    query.setCaseSensitive(options.caseSensitive);
    query.setCpuSetting(options.cpu);
    return true;
}

}  // namespace fscan
