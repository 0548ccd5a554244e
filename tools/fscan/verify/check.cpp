/*
 * Checks the files named in manifests by scanning their directories and comparing digests as the
 * files are reported. prepare() makes one target per manifest entry, groups the targets by
 * directory and adds each directory to the query once. During the query directoryIndex() finds a
 * directory's group, and fileReported() searches it by name and stores a result per target.
 * report() must wait for the query to end; it walks targets and results side by side in manifest
 * order, and works out a reason for each target without a result.
 */
#include "verify/check.h"

#include <algorithm>
#include <cwctype>

#include "options/options.h"
#include "output/reporter.h"
#include "output/textescape.h"
#include "platform/hostsupport/hostsupport.h"
#include "query/listforms.h"

namespace fscan {
namespace hs = platform::hostsupport;
namespace {

// Where native paths are the drive form, one file has any spelling.
char16_t foldUnit(char16_t c) {
    // Works unit by unit, so folding never changes a text's length, and the comparisons below can
    // fold as they go instead of making a copy.
    return hs::kNativeIsDriveForm ? static_cast<char16_t>(std::towlower(static_cast<wint_t>(c))) : c;
}

std::u16string folded(std::u16string text) {
    for (char16_t& c : text) c = foldUnit(c);
    return text;
}

// Whether `a` (folded already) orders before `b` as folded, unit by unit.
bool foldedLess(std::u16string_view a, std::u16string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = a[i], y = foldUnit(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}
// The same order with the folded side second. A binary search for a raw name needs both
// directions: foldedLess() to find the first equal target, this one to see where the equal ones
// end.
bool foldedLessReversed(std::u16string_view a, std::u16string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = foldUnit(a[i]), y = b[i];
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

bool isSeparator(char c) { return c == '/' || c == hs::kNativeSeparator; }

// The verb can be part of the forms: with "line is" and "lines are", 1 gives "1 line is" and 3
// gives "3 lines are".
std::string counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void ManifestCheck::prepare(std::vector<Manifest> manifests, HostQuery& query) {
    manifests_ = std::move(manifests);
    for (std::size_t m = 0; m < manifests_.size(); ++m) {
        const std::vector<ManifestEntry>& entries = manifests_[m].entries();
        for (std::size_t e = 0; e < entries.size(); ++e) {
            digests_ |= entries[e].digests;
            // Targets refer to manifest and entry by index. Each entry gets one, even when its
            // path fails below, because report() expects to find them all in manifest order.
            Target target{m, e, {}, kNoDirectory, {}, {}};
            std::string error;
            if (!hs::absolutePath(entries[e].path, target.native, error)) {
                target.reason = error;
                targets_.push_back(std::move(target));
                continue;
            }
            std::size_t slash = target.native.size();
            while (slash > 0 && !isSeparator(target.native[slash - 1])) --slash;
            // `slash` is the position just after the last separator. "/a/b" gives 3 and the parent
            // "/a"; "/b" gives 1, and the separator is kept so that the parent is "/" and not
            // empty.
            const std::string parent = slash > 1 ? target.native.substr(0, slash - 1) : target.native.substr(0, slash);
            hs::DriveFormPath path;
            if (slash == target.native.size() || hs::pathKind(parent) != hs::PathKind::directory) {
                // Its directory is not there (or it names one): said after the scan.
            } else if (!hs::nativeToDrivePath(target.native, path, error, false)) {
                target.reason = error;
            } else {
                const std::size_t backslash = path.text.rfind(u'\\');
                std::u16string directory = path.text.substr(0, backslash + 1);
                // Folded once here, so that fileReported() has to fold only the reported name.
                target.name = folded(path.text.substr(backslash + 1));
                if (!hs::kNativeIsDriveForm) {
                    // A name's own * and ? are what the listing shows as their stand-ins.
                    for (char16_t& unit : target.name) {
                        if (unit == u'*') unit = 0xF02A;
                        if (unit == u'?') unit = 0xF03F;
                    }
                }
                // The key keeps its trailing backslash, so directoryIndex() finds a directory only
                // when given one in that form. Just the first target of a directory adds a scan
                // path; later ones join its group.
                const auto [place, added] = directoryIndex_.emplace(folded(directory), directoryTargets_.size());
                if (added) {
                    directoryTargets_.emplace_back();
                    if (directory.size() > 3) directory.pop_back();  // X:\dir, and X:\ for a root
                    query.addScanPath(u"$all::" + directory, false, PathOrigin{std::string(), true});
                }
                target.directory = place->second;
                // The index this target gets from the push_back below.
                directoryTargets_[place->second].push_back(targets_.size());
            }
            targets_.push_back(std::move(target));
        }
    }
    for (std::vector<std::size_t>& names : directoryTargets_) {
        // Sorted by plain unit values, the order foldedLess() also uses, as the binary search
        // requires. It sorts indexes, so targets_ itself stays in manifest order.
        std::stable_sort(names.begin(), names.end(),
                         [&](std::size_t a, std::size_t b) { return targets_[a].name < targets_[b].name; });
    }
    // Result holds an atomic and cannot be moved, so the array is made once, when the number of
    // targets is final. Index i in it belongs to targets_[i].
    results_ = std::make_unique<Result[]>(targets_.size());
}

bool ManifestCheck::anyEntries() const {
    for (const Manifest& manifest : manifests_) {
        if (!manifest.entries().empty()) return true;
    }
    return false;
}

std::size_t ManifestCheck::directoryIndex(const std::u16string& driveDirectory) const {
    // Where case matters folding changes nothing, so the copy it would make is spared.
    const auto found =
        hs::kNativeIsDriveForm ? directoryIndex_.find(folded(driveDirectory)) : directoryIndex_.find(driveDirectory);
    return found == directoryIndex_.end() ? kNoDirectory : found->second;
}

bool ManifestCheck::fileReported(std::size_t directory, std::u16string_view name, std::string_view,
                                 const FsFileDetails& details, std::string&) {
    // A directory no manifest entry lies in; its files are passed over.
    if (directory == kNoDirectory) return true;
    const std::vector<std::size_t>& names = directoryTargets_[directory];
    auto first = std::lower_bound(names.begin(), names.end(), name, [&](std::size_t target, std::u16string_view n) {
        return foldedLess(targets_[target].name, n);
    });
    // Several targets can share a name, as when two manifests list the same file. Each gets its
    // own result, against its own entry's digests.
    for (; first != names.end() && !foldedLessReversed(name, targets_[*first].name); ++first) {
        Result& result = results_[*first];
        // Set afresh for each target, because a failed exchange overwrites it with the state it
        // found.
        std::uint8_t unseen = kUnseen;
        if (!result.state.compare_exchange_strong(unseen, kTaken)) continue;  // reported twice: the first counts
        const Target& target = targets_[*first];
        const ManifestEntry& entry = manifests_[target.manifest].entries()[target.entry];
        std::uint8_t state = kOk;
        // Only this entry's digests count. One that was requested for another manifest and not
        // computed does no harm here.
        if ((details.computed & entry.digests) != entry.digests) {
            state = kUnreadable;
            result.kind = static_cast<std::uint8_t>(details.kind);
            result.readResult = details.readResult;
            result.flags = details.flags;
        } else if (!digestsMatch(entry, details)) {
            state = kMismatch;
        }
        // Stored last and with release order: whoever loads this state with acquire, as report()
        // does, also sees the kind, readResult and flags written before it.
        result.state.store(state, std::memory_order_release);
    }
    return true;
}

bool ManifestCheck::report(std::string& out, void (*flush)(void*), void* context, std::FILE* messages,
                           bool quiet) const {
    bool passed = true;
    // Not reset per manifest: targets_ is in manifest order, so one pass over it serves them all.
    std::size_t next = 0;
    for (std::size_t m = 0; m < manifests_.size(); ++m) {
        const Manifest& manifest = manifests_[m];
        std::size_t mismatches = 0, unreadable = 0;
        for (; next < targets_.size() && targets_[next].manifest == m; ++next) {
            const Target& target = targets_[next];
            const std::string& path = manifest.entries()[target.entry].path;
            const std::uint8_t state = results_[next].state.load(std::memory_order_acquire);
            if (state == kOk) {
                if (quiet) continue;
                appendShownName(path, out);
                out += ": OK\n";
                continue;
            }
            if (state == kMismatch) {
                appendShownName(path, out);
                out += ": FAILED\n";
                ++mismatches;
                continue;
            }
            std::string reason = target.reason;
            if (state == kUnreadable) {
                // Puts the three values kept in Result back into an otherwise empty details, from
                // which the reason is worded.
                FsFileDetails details{};
                details.kind = results_[next].kind;
                details.readResult = results_[next].readResult;
                details.flags = results_[next].flags;
                reason = unreadableReason(details);
            } else if (reason.empty()) {
                // No file was reported for this target and prepare() left no reason, so the path
                // is looked at now; the answer describes the file system after the query, not
                // during it.
                switch (hs::pathKind(target.native)) {
                    case hs::PathKind::missing: reason = "no such file or directory"; break;
                    case hs::PathKind::directory: reason = "it is a directory"; break;
                    default: reason = "it was not reached (its directory could not be listed)"; break;
                }
            }
            // Sends out the lines gathered so far, so that on a shared terminal the message
            // follows the files before it and precedes its own FAILED line.
            flush(context);
            std::fprintf(messages, "fscan: %s: %s\n", quotedForMessage(path).c_str(), reason.c_str());
            std::fflush(messages);
            appendShownName(path, out);
            out += ": FAILED open or read\n";
            ++unreadable;
        }
        flush(context);
        const std::size_t improper = manifest.improperLines();
        // This message stands in for the warnings below: a manifest of three malformed lines and
        // no entry gets this one alone. It fails the check, but the remaining manifests are still
        // reported.
        if (manifest.entries().empty()) {
            std::fprintf(messages, "fscan: %s: no properly formatted checksum lines found\n",
                         quotedForMessage(manifest.name()).c_str());
            passed = false;
            continue;
        }
        if (improper > 0) {
            std::fprintf(messages, "fscan: WARNING: %s improperly formatted\n",
                         counted(improper, "line is", "lines are").c_str());
        }
        if (unreadable > 0) {
            std::fprintf(messages, "fscan: WARNING: %s could not be read\n",
                         counted(unreadable, "listed file", "listed files").c_str());
        }
        if (mismatches > 0) {
            std::fprintf(messages, "fscan: WARNING: %s did NOT match\n",
                         counted(mismatches, "computed checksum", "computed checksums").c_str());
        }
        std::fflush(messages);
        // One bad manifest fails the whole check; a later good one does not set `passed` back.
        if (improper > 0 || unreadable > 0 || mismatches > 0) passed = false;
    }
    return passed;
}

}  // namespace fscan
