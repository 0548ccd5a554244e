#include "querypaths.h"

#include <cstdarg>
#include <cstring>

#include "cclogwrapper/trace_listener.h"
#include "fscommon/drives/drivehelper.h"
#include "fscommon/paths/pathhelper.h"
#include "fscommon/text/texthelper.h"
#include "platform/hostsupport.h"
#include "querybuilder.h"
#include "textescape.h"

using fscommon::DriveHelper;
using fscommon::DriveInfo;
using fscommon::PathEntry;
using fscommon::PathHelper;
using fscommon::isInList;
using fscommon::kAllDrives;
using fscommon::kLocalDriveGroup;

namespace fscan {
namespace hs = platform::hostsupport;
namespace {

constexpr const char* kResolverUnit = "src/fscanner/fscommon/pathhelper";
constexpr char kUnknownMedia[] = "PathHelper::pathResolver - media type ['%S'] not supported!\n";
constexpr char kUnknownDriveKeyword[] = "PathHelper::pathResolver - drive type ['%S'] not supported!\n";
constexpr char kDriveIs[] = "PathHelper::pathResolver - drive is '%S'\n";

// What the resolver traced about the one path it resolved: why it did not resolve.
struct ResolverNotes {
    std::u16string unknownMedia;
    std::u16string unknownDriveKeyword;
    std::u16string drive;

    static void hear(void* context, int, const char* source, const char* function, const char* format,
                     std::va_list arguments) {
        if (std::strcmp(function, "pathResolver") != 0 || std::strcmp(source, kResolverUnit) != 0) return;
        auto* notes = static_cast<ResolverNotes*>(context);
        std::u16string* text = std::strcmp(format, kUnknownMedia) == 0          ? &notes->unknownMedia
                               : std::strcmp(format, kUnknownDriveKeyword) == 0 ? &notes->unknownDriveKeyword
                               : std::strcmp(format, kDriveIs) == 0             ? &notes->drive
                                                                                : nullptr;
        if (text == nullptr) return;
        const auto* value = va_arg(arguments, const char16_t*);
        text->assign(value != nullptr ? value : u"");
    }
};

std::string utf8(const std::u16string& text) {
    std::string out;
    appendUtf8Lenient(text.data(), text.size(), out);
    return out;
}

// The drives of the query and their roots, as the provider builds them.
struct DriveSets {
    std::vector<DriveInfo> all, kept;
    std::vector<FsPath> allRoots, keptRoots, droppedRoots;
};

DriveSets buildDriveSets(const Options& options) {
    std::vector<FsString> keep, drop;
    for (const std::string& name : options.keepFileSystems) keep.emplace_back(hs::toUtf16(name).c_str());
    for (const std::string& name : options.dropFileSystems) drop.emplace_back(hs::toUtf16(name).c_str());
    DriveSets sets;
    DriveHelper drives;
    drives.buildDriveList(sets.all, kAllDrives);
    drives.fileSystemDriveListPruning(sets.all, sets.kept, keep, drop);
    PathHelper paths;
    paths.buildRootList(sets.all, sets.allRoots);
    paths.buildRootList(sets.kept, sets.keptRoots);
    paths.subtractPathList(sets.allRoots, sets.keptRoots, sets.droppedRoots);
    return sets;
}

struct Resolved {
    std::vector<PathEntry> directories;  // search directories
    std::vector<PathEntry> patterns;
};

Resolved resolveAlone(const std::u16string& text, bool recursive, const std::vector<DriveInfo>& drives,
                      const std::vector<FsPath>& roots, const std::vector<FsPath>& droppedRoots,
                      std::uint32_t defaultMedia) {
    PathHelper paths;
    Resolved resolved;
    std::vector<PathEntry> excluded, unresolved;
    paths.pathResolver({FsPath(text.c_str(), recursive ? 1 : 0)}, drives, roots, droppedRoots, resolved.directories,
                       resolved.patterns, excluded, unresolved, defaultMedia);
    return resolved;
}

// Why a path resolved to nothing, as far as the resolver said or the drive list shows.
std::string reasonOf(const ResolverNotes& notes, const std::vector<DriveInfo>& allDrives) {
    if (!notes.unknownMedia.empty()) {
        return " (unknown media " + quotedForMessage(utf8(notes.unknownMedia)) + "; the media are $local, $remote, "
               "$other and $all)";
    }
    if (!notes.unknownDriveKeyword.empty()) {
        return " (unknown drive keyword " + quotedForMessage(utf8(notes.unknownDriveKeyword)) + ")";
    }
    if (!notes.drive.empty() && notes.drive.back() == u':' && notes.drive[0] != u'?' && notes.drive[0] != u'*' &&
        DriveHelper::findDrive(allDrives, notes.drive.c_str(), false) < 0) {
        return " (no drive " + utf8(notes.drive) + "; see fscan --drives)";
    }
    return {};
}

// Whether some drive has a file system of that name, as the pruning compares names.
bool anyDriveHas(const std::vector<DriveInfo>& drives, const std::u16string& name) {
    const std::vector<FsString> list{FsString(name.c_str())};
    for (const DriveInfo& drive : drives) {
        if (isInList(drive.fileSystem(), list, false)) return true;
    }
    return false;
}

}  // namespace

// Removes at most one backslash. "C:\" stays whole, since "C:" alone means the current directory
// of that drive and not its root; a lone "\" stays too.
void dropTrailingBackslash(std::u16string& text) {
    const bool driveRoot = text.size() == 3 && text[1] == u':';
    if (!driveRoot && text.size() > 1 && text.back() == u'\\') text.pop_back();
}

std::u16string withoutTrailingBackslash(std::u16string text) {
    dropTrailingBackslash(text);
    return text;
}

QueryPathCheck checkQueryPaths(const Options& options) {
    QueryPathCheck check;
    const bool anyQuerySyntax = [&] {
        for (const PathArgument& path : options.scanPaths) {
            if (!isNativePath(path.text)) return true;
        }
        for (const PathArgument& path : options.exclusions) {
            if (!isNativePath(path.text)) return true;
        }
        return !options.keepFileSystems.empty();
    }();
    if (!anyQuerySyntax) return check;

    const DriveSets drives = buildDriveSets(options);
    for (const std::string& name : options.keepFileSystems) {
        if (!anyDriveHas(drives.all, hs::toUtf16(name))) {
            check.messages.push_back("--keep-fs " + quotedForMessage(name) +
                                     ": no drive has this file system (see fscan --drives)");
        }
    }

    const auto resolvesNowhere = [&](const PathArgument& path, std::uint32_t defaultMedia, bool exclusion,
                                     Resolved& resolved, std::string& reason) {
        const std::u16string text = hs::toUtf16(path.text);
        ResolverNotes notes;
        tracelistener::listen(&ResolverNotes::hear, &notes);
        resolved = resolveAlone(text, path.recursive, drives.kept, drives.keptRoots, drives.droppedRoots,
                                defaultMedia);
        tracelistener::stopListening();
        if (!(exclusion ? resolved.patterns : resolved.directories).empty()) return false;
        // Drives that the file-system lists leave out were left out on purpose.
        if (options.keepFileSystems.empty() && options.dropFileSystems.empty()) {
            reason = reasonOf(notes, drives.all);
            return true;
        }
        const Resolved anywhere = resolveAlone(text, path.recursive, drives.all, drives.allRoots, {}, defaultMedia);
        if (!(exclusion ? anywhere.patterns : anywhere.directories).empty()) return false;
        reason = reasonOf(notes, drives.all);
        return true;
    };

    for (const PathArgument& path : options.scanPaths) {
        if (isNativePath(path.text)) continue;
        Resolved resolved;
        std::string reason;
        if (resolvesNowhere(path, kLocalDriveGroup, false, resolved, reason)) {
            check.messages.push_back(quotedForMessage(path.text) + ": names no directory on any drive" + reason);
            continue;
        }
        WatchedPath watched{path.text, {}};
        for (const PathEntry& entry : resolved.directories) {
            watched.directories.push_back(withoutTrailingBackslash(entry.path.text()));
        }
        if (!watched.directories.empty()) check.watched.push_back(std::move(watched));
    }
    for (const PathArgument& path : options.exclusions) {
        if (isNativePath(path.text)) continue;
        Resolved resolved;
        std::string reason;
        if (resolvesNowhere(path, kAllDrives, true, resolved, reason)) {
            check.messages.push_back(std::string(path.recursive ? "--exclude " : "--exclude-top ") +
                                     quotedForMessage(path.text) + ": names no directory on any drive" + reason);
        }
    }
    return check;
}

}  // namespace fscan
