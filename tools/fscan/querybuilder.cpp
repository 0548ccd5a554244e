#include "querybuilder.h"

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

bool buildQuery(const Options& options, HostQuery& query, std::string& error) {
    std::u16string text;
    for (const PathArgument& path : options.scanPaths) {
        if (!scanPathText(path.text, text, error)) return false;
        query.addScanPath(text, path.recursive);
    }
    if (options.scanPaths.empty()) {
        if (!scanPathText(".", text, error)) return false;
        query.addScanPath(text, true);
    }
    for (const PathArgument& path : options.exclusions) {
        if (!exclusionPathText(path.text, text, error)) return false;
        query.addExclusion(text, path.recursive);
    }
    for (const std::string& name : options.keepFileSystems) query.keepFileSystem(hs::toUtf16(name));
    for (const std::string& name : options.dropFileSystems) query.dropFileSystem(hs::toUtf16(name));
    query.setFilter(hs::toUtf16(options.filter));
    query.setCaseSensitive(options.caseSensitive);
    query.setCpuSetting(options.cpu);
    return true;
}

}  // namespace fscan
