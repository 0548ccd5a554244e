#include "provider_standard/queryproblems.h"

#include "fscommon/text/texthelper.h"
#include "platform/platform.h"

using fscommon::DirectoryOutcome;
using fscommon::PathNote;
using fscommon::problemOf;
using fscommon::ProblemReport;

namespace {

std::u16string directoryOf(const char16_t* text) {
    char16_t out[2 * platform::kMaxPath];
    const std::size_t length =
        fscommon::directoryText(text != nullptr ? text : u"", fscommon::textLength(text != nullptr ? text : u""), out,
                                sizeof out / sizeof out[0]);
    return std::u16string(out, length);
}

bool isDriveRootText(const std::u16string& text) { return text.size() == 3 && text[1] == u':' && text[2] == u'\\'; }

std::uint32_t reasonOf(PathNote::Stop stop) {
    switch (stop) {
        case PathNote::Stop::unknownMedia: return kFsPathUnknownMedia;
        case PathNote::Stop::unknownDriveKeyword: return kFsPathUnknownDriveKeyword;
        case PathNote::Stop::noSuchDrive: return kFsPathNoSuchDrive;
        case PathNote::Stop::notOfTheMedia: return kFsPathNotOfTheMedia;
        case PathNote::Stop::tooLong: return kFsPathTooLong;
        case PathNote::Stop::none: break;
    }
    return kFsPathNoSuchDirectory;
}

// Whether the lookup of `directory` found it by the name written, not by
// another case of it (a lookup of a name ignores case, as on Windows; where
// the file system tells case apart, another case is another name).
bool foundAsWritten(const std::u16string& directory, const platform::FindData& data) {
    if (platform::kPathsIgnoreCase) return true;
    const std::size_t slash = directory.find_last_of(u'\\');
    const std::u16string last = slash == std::u16string::npos ? directory : directory.substr(slash + 1);
    return last.empty() || last == data.fileName;
}

// What a directory that no walk met is, looked up by its path now.
// Why a directory a path names was not met: kFsPathBelowLink where it is
// there (a directory below something no walk crosses), else missing or not
// a directory. With `mountsAreThere`, for an exclusion, a directory that is
// a link, junction or mount point is there too: leaving it out is what the
// walk does anyway, and a host may name a mount that it scans on its own.
std::uint32_t reasonOfUnmet(const std::u16string& directory, bool mountsAreThere = false) {
    platform::FindData data;
    const platform::FindHandle found = platform::findFirstFile(directory.c_str(), &data);
    if (found == nullptr) return kFsPathNoSuchDirectory;
    platform::findClose(found);
    if (!foundAsWritten(directory, data)) return kFsPathNoSuchDirectory;
    const bool isDirectory = (data.fileAttributes & platform::kAttributeDirectory) != 0 &&
                             (mountsAreThere || (data.fileAttributes & platform::kAttributeReparsePoint) == 0);
    return isDirectory ? kFsPathBelowLink : kFsPathNotADirectory;
}

}  // namespace

QueryProblems::QueryProblems(const ProblemReport& report, const QueryLists& lists, const QueryPlan& plan)
    : report_(report), lists_(lists), plan_(plan) {
    if (!active()) return;
    const fscommon::ResolutionNotes& notes = plan.scanNotes();
    scanPlaces_.resize(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        for (const fscommon::PathEntry& directory : notes[i].directories) {
            scanPlaces_[i].push_back(watched_.add(directoryOf(directory.path.text()).c_str()));
        }
    }
    const std::vector<QueryPlan::Entry>& entries = plan.entries();
    entryPaths_.reserve(entries.size());
    entries_.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entryPaths_.push_back(directoryOf(entries[i].entry.path.text()));
        entries_.push_back(std::make_unique<fscommon::EntryProblems>(report_, &watched_, static_cast<int>(i),
                                                                     entryPaths_.back().c_str()));
    }
}

void QueryProblems::reportStart() const {
    if (!active()) return;
    const std::vector<FsString>& keep = lists_.fileSystemsToKeep;
    for (std::size_t i = 0; i < keep.size(); ++i) {
        const std::vector<FsString> one{keep[i]};
        bool held = false;
        for (const fscommon::DriveInfo& drive : plan_.allDrives()) {
            held = held || (drive.fileSystem() != nullptr && fscommon::isInList(drive.fileSystem(), one, false));
        }
        if (held) continue;
        FsProblem problem = problemOf(kFsProblemFileSystemOnNoDrive);
        problem.list = kFsListKeptFileSystems;
        problem.index = static_cast<std::int32_t>(i);
        problem.path = keep[i].text();
        report_.say(problem);
    }
}

// A path that resolved to nothing on the kept drives, but would have on a
// drive the file-system lists left out: leaving it out was asked for.
bool QueryProblems::leftOutOnPurpose(const PathNote& note) const {
    if (plan_.droppedRoots().empty()) return false;
    for (const fscommon::DriveInfo& drive : plan_.allDrives()) {
        if (drive.root() == nullptr) continue;
        bool kept = false;
        for (const fscommon::DriveInfo& keptDrive : plan_.keptDrives()) {
            kept =
                kept || (keptDrive.root() != nullptr && fscommon::compareNoCase(keptDrive.root(), drive.root()) == 0);
        }
        if (kept) continue;
        if (!note.drive.empty()) {
            if (fscommon::compareNoCaseN(note.drive.c_str(), drive.root(), note.drive.size()) == 0) return true;
        } else if ((drive.type() & note.mediaMask) != 0) {
            return true;
        }
    }
    return false;
}

void QueryProblems::reportPaths(const std::vector<FsPath>& paths, const fscommon::ResolutionNotes& notes, int list,
                                const std::vector<std::vector<std::size_t>>* places, bool stoppedEarly) const {
    for (std::size_t i = 0; i < notes.size() && i < paths.size(); ++i) {
        const PathNote& note = notes[i];
        FsProblem problem = problemOf(kFsProblemPathNamesNothing);
        problem.list = list;
        problem.index = static_cast<std::int32_t>(i);
        problem.path = paths[i].text() != nullptr ? paths[i].text() : u"";
        std::u16string detail;
        if (note.stop != PathNote::Stop::none || note.directories.empty()) {
            if (note.stop == PathNote::Stop::none || note.stop == PathNote::Stop::noSuchDrive) {
                if (leftOutOnPurpose(note)) continue;
            }
            problem.reason = reasonOf(note.stop);
            if (!note.detail.empty()) problem.detail = note.detail.c_str();
            report_.say(problem);
            continue;
        }
        if (places == nullptr) {
            // An exclusion names something where one of its directories is there.
            bool there = false;
            std::uint32_t reason = kFsPathNoSuchDirectory;
            for (const fscommon::PathEntry& directory : note.directories) {
                const std::u16string text = directoryOf(directory.path.text());
                const std::uint32_t found =
                    isDriveRootText(text) ? static_cast<std::uint32_t>(kFsPathBelowLink) : reasonOfUnmet(text, true);
                if (found == kFsPathBelowLink) there = true;  // a directory
                if (found == kFsPathNotADirectory) reason = found;
            }
            if (there) continue;
            problem.reason = reason;
            if (note.directories.size() == 1) {
                detail = directoryOf(note.directories[0].path.text());
                problem.detail = detail.c_str();
            }
            report_.say(problem);
            continue;
        }
        // It named directories: one that a walk opened, excluded or found too
        // long accounts for it; else the first one's outcome says why.
        const std::vector<std::size_t>& own = (*places)[i];
        bool accounted = false;
        std::size_t first = own.size();
        for (std::size_t d = 0; d < own.size() && !accounted; ++d) {
            const DirectoryOutcome outcome = watched_.outcome(own[d]);
            accounted = outcome == DirectoryOutcome::opened || outcome == DirectoryOutcome::excluded ||
                        outcome == DirectoryOutcome::tooLong;
            if (first == own.size()) first = d;
        }
        if (accounted || first == own.size()) continue;
        const std::u16string directory = directoryOf(note.directories[first].path.text());
        switch (watched_.outcome(own[first])) {
            case DirectoryOutcome::missing: problem.reason = kFsPathNoSuchDirectory; break;
            case DirectoryOutcome::notDirectory: problem.reason = kFsPathNotADirectory; break;
            case DirectoryOutcome::notOpened:
                problem.reason = kFsPathNotOpened;
                problem.error = watched_.error(own[first]);
                break;
            default:
                if (stoppedEarly) continue;  // the walk that would have met it did not run to its end
                problem.reason = reasonOfUnmet(directory);
                break;
        }
        // The directory it names, where it names one.
        if (own.size() == 1) {
            detail = directory;
            problem.detail = detail.c_str();
        }
        report_.say(problem);
    }
}

void QueryProblems::reportEnd(bool stoppedEarly) const {
    if (!active()) return;
    reportPaths(lists_.scanPaths, plan_.scanNotes(), kFsListScanPaths, &scanPlaces_, stoppedEarly);
    reportPaths(lists_.exclusionPaths, plan_.exclusionNotes(), kFsListExcludedPaths, nullptr, stoppedEarly);
}
