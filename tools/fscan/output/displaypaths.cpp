/*
 * Turns the real directory of a reported file into the form the user should see: relative to the
 * PATH that covers it, or under the PATH as it was typed. prepare() must run first; it converts
 * the PATHs into roots, each a real prefix with its shown spelling, and sorts them longest first.
 * show() then swaps the prefix of the first root that fits, and leaves a directory under no root
 * unchanged.
 */
#include "output/displaypaths.h"

#include <algorithm>

#include "platform/hostsupport/hostsupport.h"
#include "query/querybuilder.h"

namespace fscan {
namespace hs = platform::hostsupport;
namespace {

bool isSeparator(char c) { return c == hs::kNativeSeparator || c == '/'; }

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where native paths are the drive form, one directory has any spelling.
bool samePrefix(const std::string& path, const std::string& prefix) {
    if (path.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char a = path[i], b = prefix[i];
        // Folding covers ASCII letters only and never changes a length, so prefix.size() is also
        // the length of the match in `path`. Other letters that differ in case do not match.
        if (hs::kNativeIsDriveForm ? foldAscii(a) != foldAscii(b) : a != b) return false;
    }
    return true;
}

// Keeps the separator of a bare root, "/" or "C:\", which would mean something else without it;
// "C:\dir\" becomes "C:\dir".
void dropTrailingSeparators(std::string& path) {
    while (path.size() > 1 && isSeparator(path.back()) && !(path.size() == 3 && path[1] == ':')) path.pop_back();
}

// The absolute form of a native path with "." and empty components dropped;
// false when it holds "..".
bool plainAbsolute(const std::string& argument, std::string& out) {
    std::string absolute, error;
    if (!hs::absolutePath(argument, absolute, error)) return false;
    out.clear();
    std::size_t position = 0;
    // A drive ("C:") or the root stays as it is.
    while (position < absolute.size() && !isSeparator(absolute[position])) out += absolute[position++];
    while (position < absolute.size()) {
        while (position < absolute.size() && isSeparator(absolute[position])) ++position;
        std::size_t end = position;
        while (end < absolute.size() && !isSeparator(absolute[end])) ++end;
        const std::string component = absolute.substr(position, end - position);
        position = end;
        if (component.empty() || component == ".") continue;
        // Cancelling ".." against the component before it could name another directory when that
        // component is a symbolic link, so such a path is refused and addRoot stores no shown form
        // for it.
        if (component == "..") return false;
        out += hs::kNativeSeparator;
        out += component;
    }
    // A root directory has no components, so the loop leaves "" or "C:"; this gives it back its
    // separator.
    if (out.empty() || (out.size() == 2 && out[1] == ':')) out += hs::kNativeSeparator;
    return true;
}

// A query path that names a directory plainly: a drive and directories,
// no wildcard, media or folder variable.
bool plainDrivePath(const std::string& argument) {
    return argument.size() >= 3 &&
           ((argument[0] >= 'A' && argument[0] <= 'Z') || (argument[0] >= 'a' && argument[0] <= 'z')) &&
           argument[1] == ':' && argument[2] == '\\' && argument.find_first_of("*?$%") == std::string::npos;
}

}  // namespace

bool DisplayPaths::addRoot(const std::string& argument, std::string& error) {
    Root root;
    std::u16string driveForm;
    const bool native = isNativePath(argument);
    if (native) {
        hs::DriveFormPath path;
        // Returning true without storing a root is no error: files below this PATH simply match no
        // root of its own.
        std::string reason;
        // What names nothing is said by the query; it shows no file either.
        if (!hs::nativeToDrivePath(argument, path, reason, true) || path.kind != hs::PathKind::directory) return true;
        driveForm = path.text;
    } else if (plainDrivePath(argument)) {
        driveForm = hs::toUtf16(argument);
    } else if (relative_) {
        error = "--relative: '" + argument +
                "' is a query path with media, wildcards or folder variables; paths are shown relative to a "
                "directory, so give it as a native path or as X:\\dir";
        return false;
    } else {
        return true;
    }
    if (!hs::drivePathToNative(driveForm.c_str(), root.real)) return true;
    dropTrailingSeparators(root.real);
    if (!relative_) {
        // Without --relative a root is stored only if the typed spelling can be worked out and
        // differs from the real one.
        if (!native || !plainAbsolute(argument, root.shown)) return true;  // shown as it is
        dropTrailingSeparators(root.shown);
        if (root.shown == root.real) return true;
    }
    roots_.push_back(std::move(root));
    return true;
}

bool DisplayPaths::prepare(const Options& options, std::string& error) {
    // Must be set before the first addRoot call, which reads it to decide what to store and what
    // to refuse.
    relative_ = options.relative;
    roots_.clear();
    if (options.scanPaths.empty()) return addRoot(".", error);
    for (const PathArgument& path : options.scanPaths) {
        if (!addRoot(path.text, error)) return false;
    }
    // With roots /a and /a/b, the directory /a/b/c has to meet /a/b first, to become "c" and not
    // "b/c". Roots of equal length keep the order given, so the earlier of two equal ones wins.
    std::stable_sort(roots_.begin(), roots_.end(),
                     [](const Root& a, const Root& b) { return a.real.size() > b.real.size(); });
    return true;
}

void DisplayPaths::show(std::string& nativeDirectory) const {
    for (const Root& root : roots_) {
        if (!samePrefix(nativeDirectory, root.real)) continue;
        // A root such as "/" already includes the separator, so the rest starts right after it.
        // For /a/b one more character must be a separator and is skipped: /a/b/c leaves "c", while
        // /a/bc is passed over.
        const bool rootEndsInSeparator = isSeparator(root.real.back());
        std::size_t rest = root.real.size();
        if (nativeDirectory.size() > rest) {
            if (!rootEndsInSeparator) {
                if (!isSeparator(nativeDirectory[rest])) continue;  // a sibling that starts alike
                ++rest;
            }
        }
        if (relative_) {
            // The root directory itself becomes an empty string.
            nativeDirectory.erase(0, rest);
        } else {
            std::string shown = root.shown;
            // Puts back the separator skipped above: real /data shown as /d turns /data/sub into
            // /d/sub. The root itself gets none added, nor does a shown form that already ends in
            // one.
            if (rest < nativeDirectory.size() && !isSeparator(shown.back())) shown += hs::kNativeSeparator;
            nativeDirectory.replace(0, rest, shown);
        }
        return;
    }
}

}  // namespace fscan
