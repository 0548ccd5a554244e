/*
 * Decides which of the files the provider reports are taken, by kind, directory, size and
 * modification time. The provider calls selectBeforeReading() with the selection as context, and
 * acceptedBeforeReading() runs the tests that are in use. The directory test is the costly one, so
 * each thread keeps its last answer, marked with the selection's id. A size or time that is not
 * known does not leave a file out at this stage.
 */
#include "query/fileselection.h"

#include <atomic>
#include <cwctype>

#include "fscanner/fsfiledetails.h"
#include "platform/hostsupport/hostsupport.h"

namespace fscan {
namespace {

// Each kind has a bit, so the kinds asked for fit in one mask. 0 matches no mask, so an unknown
// kind is refused once kinds are tested.
std::uint32_t kindBit(std::uint32_t kind) {
    switch (kind) {
        case kFsFileKindRegular: return kKindRegular;
        case kFsFileKindLink: return kKindLink;
        case kFsFileKindFifo: return kKindFifo;
        case kFsFileKindSocket: return kKindSocket;
        case kFsFileKindCharacterDevice: return kKindCharDevice;
        case kFsFileKindBlockDevice: return kKindBlockDevice;
        default: return 0;  // unknown: no -t names it
    }
}

bool sameFolded(char16_t a, char16_t b) {
    return std::towlower(static_cast<wint_t>(a)) == std::towlower(static_cast<wint_t>(b));
}

// Paths are one exactly where the file system tells case apart, else folded;
// drive letters match in either case.
bool sameUnit(char16_t a, char16_t b) { return platform::hostsupport::kNativeIsDriveForm ? sameFolded(a, b) : a == b; }

// The first unit is the drive letter, so it is folded on every system: "c:\Data\" starts with
// "C:\Data\" everywhere, but "C:\data\" does so only where paths are folded.
bool startsWith(const std::u16string& text, const std::u16string& start) {
    if (text.size() < start.size()) return false;
    for (std::size_t i = 0; i < start.size(); ++i) {
        if (i == 0 ? !sameFolded(text[i], start[i]) : !sameUnit(text[i], start[i])) return false;
    }
    return true;
}

// Counts from 1 because 0 marks a thread that has asked no selection yet.
std::atomic<std::uint64_t> nextSelectionId{1};

}  // namespace

// A least size of 0 or less would refuse nothing and is dropped, so that it does not turn the size
// test on. testsDirectories_ reads scope_ and not the moved parameter, so scope_ has to stay
// declared before it.
FileSelection::FileSelection(const Options& options, QueryScope scope)
    : kinds_(options.kinds),
      since_(options.changedSince),
      before_(options.changedBefore),
      minSize_(options.minSize && *options.minSize > 0 ? options.minSize : std::nullopt),
      maxSize_(options.maxSize),
      scope_(std::move(scope)),
      minDepth_(options.minDepth),
      maxDepth_(options.maxDepth),
      testsDirectories_(scope_.testsDepth || scope_.testsCoverage || !scope_.exclusions.empty()),
      id_(nextSelectionId.fetch_add(1, std::memory_order_relaxed)) {}

bool FileSelection::kindAccepted(std::uint32_t kind) const { return (kinds_ & kindBit(kind)) != 0; }

// The start is included and the end is not: from 100 to 200, the times 100 and 199 pass and 200
// does not.
bool FileSelection::timeAccepted(std::int64_t modifyTime) const {
    if (since_ && modifyTime < *since_) return false;
    if (before_ && modifyTime >= *before_) return false;
    return true;
}

// Both limits are included in the range.
FileSelection::Size FileSelection::sizeAccepted(bool known, std::int64_t size) const {
    if (!known) return Size::unknown;
    if ((minSize_ && size < *minSize_) || (maxSize_ && size > *maxSize_)) return Size::rejected;
    return Size::accepted;
}

// Files directly in the root have depth 1 plus the root's offset, and each further backslash adds
// one: below "C:\a\", the directory "C:\a\b\c\" has depth 3 with offset 0. A root that is not
// recursive covers itself alone, and a maxDepth_ of 0 sets no limit.
bool FileSelection::covers(const ScanRoot& root, const std::u16string& directory) const {
    if (!startsWith(directory, root.directory)) return false;
    int depth = 1 + root.depthOffset;
    for (std::size_t i = root.directory.size(); i < directory.size(); ++i) depth += directory[i] == u'\\' ? 1 : 0;
    if (depth > 1 + root.depthOffset && !root.recursive) return false;
    if (!scope_.testsDepth) return true;
    return depth >= minDepth_ && (maxDepth_ == 0 || depth <= maxDepth_);
}

// Exclusions come first, so they win over scan paths and named files alike. At equal length
// startsWith() is a test for the same directory; a longer one is excluded only by a recursive
// exclusion.
FileSelection::Directory FileSelection::directoryAccepted(const std::u16string& directory) const {
    Directory taken;
    for (const ExactExclusion& exclusion : scope_.exclusions) {
        if (directory.size() == exclusion.directory.size()
                ? startsWith(directory, exclusion.directory)
                : exclusion.recursive && startsWith(directory, exclusion.directory)) {
            taken.all = false;
            return taken;
        }
    }
    if (!scope_.testsDepth && !scope_.testsCoverage) return taken;
    taken.all = false;
    for (const ScanRoot& root : scope_.roots) {
        if (covers(root, directory)) {
            taken.all = true;
            return taken;
        }
    }
    for (const std::u16string& file : scope_.namedFiles) {
        const std::size_t slash = file.rfind(u'\\');
        // For "C:\a\f.txt" the last backslash is at 4, so only a directory of 5 units, "C:\a\",
        // can match.
        if (slash + 1 == directory.size() && startsWith(directory, file.substr(0, slash + 1))) taken.named = true;
    }
    return taken;
}

bool FileSelection::namedFileAccepted(const std::u16string& directory, const char16_t* name, std::size_t length) const {
    for (const std::u16string& file : scope_.namedFiles) {
        // The length test comes first and keeps every index below inside `file`.
        if (file.size() != directory.size() + length || !startsWith(file, directory)) continue;
        bool same = true;
        for (std::size_t i = 0; i < length && same; ++i) same = sameUnit(file[directory.size() + i], name[i]);
        if (same) return true;
    }
    return false;
}

bool FileSelection::acceptedBeforeReading(const FsFileInfo& info, std::uint32_t kind) const {
    if (testsKind() && !kindAccepted(kind)) return false;
    if (testsDirectories()) {
        // The directory's answer kept for its next files, on each thread.
        thread_local std::u16string directory;
        thread_local Directory taken;
        thread_local std::uint64_t askedOf = 0;
        const char16_t* path = info.path != nullptr ? info.path : u"";
        // Files of one directory that come in a row share one answer. The id is compared and not
        // the address, which a later selection could have again.
        if (askedOf != id_ || directory != path) {
            directory.assign(path);
            taken = directoryAccepted(directory);
            askedOf = id_;
        }
        if (!taken.all) {
            const char16_t* name = info.name != nullptr ? info.name : u"";
            std::size_t length = 0;
            while (name[length] != 0) ++length;
            if (!taken.named || !namedFileAccepted(directory, name, length)) return false;
        }
    }
    // Only a known size outside the limits refuses here; Size::unknown goes through.
    if (testsSize() && sizeAccepted((info.validMask & FsFileInfo::kValidSize) != 0, info.size) == Size::rejected) {
        return false;
    }
    if (testsTime() && (info.validMask & FsFileInfo::kValidModifyTime) != 0 && !timeAccepted(info.modifyTime)) {
        return false;
    }
    return true;
}

// 1 takes the file and 0 leaves it out; without file details there is nothing to test, so it is
// taken. `selection` has to point to a FileSelection that outlives the provider's calls.
int FileSelection::selectBeforeReading(void* selection, const FsFileInfo* info, std::uint32_t kind) {
    if (info == nullptr) return 1;
    return static_cast<const FileSelection*>(selection)->acceptedBeforeReading(*info, kind) ? 1 : 0;
}

}  // namespace fscan
