#include "query/querybuilder.h"

#include "platform/hostsupport.h"

namespace fscan {
namespace hs = platform::hostsupport;
namespace {

bool holdsAnyOf(const std::string& text, const char* characters) {
    return text.find_first_of(characters) != std::string::npos;
}

bool nativeDrivePath(const std::string& argument, hs::DriveFormPath& path, std::string& error,
                     bool resolveLastName) {
    std::string reason;
    if (!hs::nativeToDrivePath(argument, path, reason, resolveLastName)) {
        error = "'" + argument + "': " + reason;
        return false;
    }
    return true;
}

// Whether the provider completes a query path against the current directory:
// a rest without a drive that starts with a backslash is on the current
// drive, and a rest without wildcards that does not start with one is
// relative. Folder variables are left to the provider.
bool dependsOnCurrentDirectory(const std::string& text) {
    if (holdsAnyOf(text, "%")) return false;
    const std::size_t media = text.find("::");
    const std::string pathName = media == std::string::npos ? text : text.substr(media + 2);
    const std::size_t colon = pathName.find(':');
    const std::string rest = colon == std::string::npos ? pathName : pathName.substr(colon + 1);
    if (rest.empty() || holdsAnyOf(rest, "*?")) return false;
    return rest[0] != '\\' || colon == std::string::npos;
}

// A query path is handed over as it stands, unless it would be completed
// against a current directory that the system cannot tell.
bool queryPathText(const std::string& argument, std::u16string& out, std::string& error) {
    std::string current;
    if (dependsOnCurrentDirectory(argument) && !hs::currentDirectory(current, error)) {
        error = "'" + argument + "': " + error;
        return false;
    }
    out = hs::toUtf16(argument);
    return true;
}

// A scan path: as the user wrote it, as the query gets it.
struct ScanText {
    std::string argument;
    std::u16string text;
    bool recursive;
};

// The directory a scan path's walk starts at, when it names one plainly: a
// drive and a path without wildcards, media or folder variables (a native
// path, which fscan gives the media "$all::", may hold "$" and "%" in its
// names). Without its trailing backslash, a drive root kept whole.
bool plainDirectory(const std::u16string& text, std::u16string& directory) {
    std::u16string rest = text;
    const bool native = rest.rfind(u"$all::", 0) == 0;
    if (native) rest.erase(0, 6);
    const bool letter =
        rest.size() >= 3 && ((rest[0] >= u'A' && rest[0] <= u'Z') || (rest[0] >= u'a' && rest[0] <= u'z'));
    if (!letter || rest[1] != u':' || rest[2] != u'\\' ||
        rest.find_first_of(native ? u"*?" : u"*?%$") != std::u16string::npos) {
        return false;
    }
    while (rest.size() > 3 && rest.back() == u'\\') rest.pop_back();
    directory = rest;
    return true;
}

char16_t foldUnit(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Whether `inner` lies below `outer` (both as plainDirectory gives them).
bool liesBelow(const std::u16string& inner, const std::u16string& outer, bool caseSensitive) {
    const std::size_t base = outer.back() == u'\\' ? outer.size() : outer.size() + 1;
    if (inner.size() <= base) return false;
    if (outer.back() != u'\\' && inner[outer.size()] != u'\\') return false;
    for (std::size_t i = 0; i < outer.size(); ++i) {
        if (caseSensitive ? inner[i] != outer[i] : foldUnit(inner[i]) != foldUnit(outer[i])) return false;
    }
    return true;
}

bool limitDepth(const Options& options, std::vector<ScanText>& scans, std::vector<std::u16string>& exclusions,
                std::vector<std::u16string>& depthRoots, std::string& error) {
    std::vector<std::u16string> roots;
    for (const ScanText& scan : scans) {
        std::u16string root;
        if (!plainDirectory(scan.text, root)) {
            error = "--max-depth: '" + scan.argument +
                    "' is a query path with media, wildcards or folder variables; the depth counts from a "
                    "directory, so give it as a native path or as X:\\dir";
            return false;
        }
        roots.push_back(root);
    }
    if (options.maxDepth == 1) {
        for (ScanText& scan : scans) scan.recursive = false;
        return true;
    }
    // A path pattern's case follows -s; on Windows paths are one in any case.
    const bool caseSensitive = options.caseSensitive && !hs::kNativeIsDriveForm;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        for (std::size_t j = 0; j < roots.size(); ++j) {
            if (i != j && liesBelow(roots[j], roots[i], caseSensitive)) {
                depthRoots = roots;
                return true;
            }
        }
    }
    for (std::size_t i = 0; i < roots.size(); ++i) {
        if (!scans[i].recursive) continue;
        std::u16string pattern = roots[i];
        if (pattern.back() == u'\\') pattern.pop_back();
        for (int level = 0; level < options.maxDepth && pattern.size() < 258; ++level) pattern += u"\\*";
        pattern += u'\\';
        // No directory that deep fits the walk's path limit: nothing to leave out.
        if (pattern.size() <= 258) exclusions.push_back(pattern);
    }
    return true;
}

}  // namespace

bool isNativePath(const std::string& argument) {
    if (argument.empty()) return false;
    if (argument[0] == '/' || argument[0] == '.') return true;
    return !holdsAnyOf(argument, "\\:$%") && hs::pathKind(argument) != hs::PathKind::missing;
}

bool scanPathText(const std::string& argument, std::u16string& out, std::string& error) {
    if (!isNativePath(argument)) {
        // Without a drive, a backslash or a wildcard a query path resolves to nothing.
        if (!holdsAnyOf(argument, "\\:$%*?")) {
            error = "'" + argument + "': no such file or directory";
            return false;
        }
        return queryPathText(argument, out, error);
    }
    hs::DriveFormPath path;
    if (!nativeDrivePath(argument, path, error, true)) return false;
    switch (path.kind) {
        case hs::PathKind::directory: break;
        case hs::PathKind::missing:
            if (holdsAnyOf(argument, "*?")) break;
            error = "'" + argument + "': no such file or directory";
            return false;
        case hs::PathKind::file:
        case hs::PathKind::other:
        case hs::PathKind::link:
            error = "'" + argument + "': not a directory (fscan scans directories; select files with --filter)";
            return false;
    }
    out = u"$all::" + path.text;
    return true;
}

bool exclusionPathText(const std::string& argument, std::u16string& out, std::string& error) {
    if (!isNativePath(argument)) {
        if (!holdsAnyOf(argument, "\\:$%*?")) {
            error = "'" + argument + "': no such file or directory (to leave out every directory of that name, write *\\" +
                    argument + ")";
            return false;
        }
        return queryPathText(argument, out, error);
    }
    // An exclusion names what it names: a symbolic link leaves out the link, not its target.
    hs::DriveFormPath path;
    if (!nativeDrivePath(argument, path, error, false)) return false;
    out = path.text;
    return true;
}

std::string queryFilter(const Options& options) {
    std::string bounds;
    if (options.minSize) bounds = "[SIZE] >= " + std::to_string(*options.minSize);
    if (options.maxSize) bounds += (bounds.empty() ? "" : " && ") + std::string("[SIZE] <= ") + std::to_string(*options.maxSize);
    if (bounds.empty()) return options.filter;
    if (options.filter == "1") return bounds;
    return "(" + options.filter + ") == 1 && " + bounds;
}

bool buildQuery(const Options& options, HostQuery& query, std::vector<std::u16string>& depthRoots,
                std::string& error) {
    std::vector<ScanText> scans;
    std::u16string text;
    for (const PathArgument& path : options.scanPaths) {
        if (!scanPathText(path.text, text, error)) return false;
        scans.push_back({path.text, text, path.recursive});
    }
    if (options.scanPaths.empty()) {
        if (!scanPathText(".", text, error)) return false;
        scans.push_back({".", text, true});
    }
    std::vector<std::u16string> depthExclusions;
    if (options.maxDepth > 0 && !limitDepth(options, scans, depthExclusions, depthRoots, error)) return false;
    for (const ScanText& scan : scans) query.addScanPath(scan.text, scan.recursive);
    for (const std::u16string& exclusion : depthExclusions) query.addExclusion(exclusion, true);
    for (const PathArgument& path : options.exclusions) {
        if (!exclusionPathText(path.text, text, error)) return false;
        query.addExclusion(text, path.recursive);
    }
    for (const std::string& name : options.keepFileSystems) query.keepFileSystem(hs::toUtf16(name));
    for (const std::string& name : options.dropFileSystems) query.dropFileSystem(hs::toUtf16(name));
    query.setFilter(hs::toUtf16(queryFilter(options)));
    query.setCaseSensitive(options.caseSensitive);
    query.setCpuSetting(options.cpu);
    return true;
}

}  // namespace fscan
