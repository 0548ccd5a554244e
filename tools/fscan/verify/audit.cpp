/*
 * Sorts the files of a scan against a manifest of known files into matched, changed, moved, new
 * and missing. prepare() runs first: it turns the manifest into one record per path, then builds
 * lookups by path and by strongest digest. fileReported() then looks up each scanned file by path,
 * and by digest when the path is unknown, sets the record's seen bits and adds to a counter. Those
 * bits and counters are atomic and the rest is then only read, so calls may overlap. report()
 * comes last and takes records with no seen bit as missing.
 */
#include "verify/audit.h"

#include <algorithm>
#include <cstring>

#include "output/textescape.h"
#include "platform/hostsupport/hostsupport.h"
#include "query/listforms.h"

namespace fscan {
namespace hs = platform::hostsupport;
namespace {

bool isSeparator(char c) { return c == '/' || c == hs::kNativeSeparator; }

// Bytes outside A-Z pass through, so UTF-8 sequences stay intact, and names that differ only in
// the case of other letters stay different.
char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The path's components joined by the native separator, "." and empty ones
// dropped, ".." taking the one before it away: both sides compared in one
// spelling (on Windows: any case, either slash).
void normalize(std::string_view path, std::string& out) {
    out.clear();
    std::size_t position = 0;
    const bool absolute = !path.empty() && isSeparator(path[0]);
    if (absolute) out += hs::kNativeSeparator;
    // Nothing below this length is popped, so a ".." at the root of an absolute path has no
    // effect: "/../a" becomes "/a".
    const std::size_t rootLength = out.size();
    while (position < path.size()) {
        while (position < path.size() && isSeparator(path[position])) ++position;
        std::size_t end = position;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        const std::string_view component = path.substr(position, end - position);
        position = end;
        if (component.empty() || component == ".") continue;
        // Takes off the last component and then the separator before it, unless that is the
        // root's: for "/a/b/../c", `out` goes from "/a/b" to "/a" to "/a/c".
        if (component == "..") {
            while (out.size() > rootLength && !isSeparator(out.back())) out.pop_back();
            if (out.size() > rootLength) out.pop_back();
            continue;
        }
        if (out.size() > rootLength) out += hs::kNativeSeparator;
        out += component;
    }
    if (hs::kNativeIsDriveForm) {
        for (char& c : out) c = foldAscii(c);
    }
}

// The order says nothing about a digest's value; the sort in prepare() and the search in
// fileReported() only have to share it.
bool lessKey(const std::uint8_t* a, const std::uint8_t* b) { return std::memcmp(a, b, 32) < 0; }

}  // namespace

void Audit::key(std::string_view path, std::string& out) const {
    const bool absolute =
        !path.empty() && (isSeparator(path[0]) || (hs::kNativeIsDriveForm && path.size() >= 2 && path[1] == ':'));
    if (absolute || relative_) {
        normalize(path, out);
        return;
    }
    // With base_ "/data", the manifest's "sub/../a.txt" becomes "/data/a.txt". Joining comes
    // before normalizing so that a leading ".." can climb out of base_.
    std::string joined = base_;
    joined += hs::kNativeSeparator;
    joined += path;
    normalize(joined, out);
}

// Builds the key byDigest_ is sorted by. Shorter digests are padded with zeros, so lessKey() can
// compare all 32 bytes whatever strongest_ is. False when the entry lacks that digest, or when
// strongest_ is 0.
bool Audit::strongestOf(const ManifestEntry& entry, std::uint8_t (&bytes)[32]) const {
    std::memset(bytes, 0, sizeof bytes);
    if ((entry.digests & strongest_) == 0) return false;
    switch (strongest_) {
        case kDigestSha256: std::memcpy(bytes, entry.sha256, 32); break;
        case kDigestSha1: std::memcpy(bytes, entry.sha1, 20); break;
        case kDigestMd5: std::memcpy(bytes, entry.md5, 16); break;
        default: std::memcpy(bytes, &entry.crc32, 4); break;
    }
    return true;
}

// Has to lay out the bytes exactly as the overload for manifest entries does, or the search would
// find no moved file.
bool Audit::strongestOf(const FsFileDetails& details, std::uint8_t (&bytes)[32]) const {
    std::memset(bytes, 0, sizeof bytes);
    if ((details.computed & strongest_) == 0) return false;
    switch (strongest_) {
        case kDigestSha256: std::memcpy(bytes, details.sha256, 32); break;
        case kDigestSha1: std::memcpy(bytes, details.sha1, 20); break;
        case kDigestMd5: std::memcpy(bytes, details.md5, 16); break;
        default: std::memcpy(bytes, &details.crc32, 4); break;
    }
    return true;
}

bool Audit::prepare(Manifest manifest, const Options& options, std::string& error) {
    // The manifest is gone when prepare() returns, so what report() says of it is kept here.
    manifestName_ = manifest.name();
    improper_ = manifest.improperLines();
    relative_ = options.relative;
    quiet_ = options.quiet;
    verbose_ = options.verbose;
    // With --relative no path is joined to a base, so base_ stays empty and the current directory
    // is not asked for.
    if (!relative_ && !hs::currentDirectory(base_, error)) {
        error = "--audit: " + error;
        return false;
    }
    if (manifest.entries().empty()) {
        error = manifestName_ + ": no properly formatted checksum lines found";
        return false;
    }
    // One known file a path: the digests of all its lines together.
    std::unordered_map<std::string, std::size_t> index;
    std::string path;
    for (const ManifestEntry& entry : manifest.entries()) {
        key(entry.path, path);
        // known_.size() is the index the entry gets if its path is new; for a path already there,
        // `place` leads to the earlier record.
        const auto [place, added] = index.emplace(path, known_.size());
        if (added) {
            known_.push_back({path, entry});
            continue;
        }
        ManifestEntry& merged = known_[place->second].entry;
        // Only digests the record does not have yet are taken, so the first line to give one wins.
        // If the record has an MD5 and this line gives MD5 and SHA-1, just the SHA-1 is copied.
        // The path shown later is also the first line's.
        const std::uint32_t fresh = entry.digests & ~merged.digests;
        if ((fresh & kDigestCrc32) != 0) merged.crc32 = entry.crc32;
        if ((fresh & kDigestMd5) != 0) std::memcpy(merged.md5, entry.md5, sizeof merged.md5);
        if ((fresh & kDigestSha1) != 0) std::memcpy(merged.sha1, entry.sha1, sizeof merged.sha1);
        if ((fresh & kDigestSha256) != 0) std::memcpy(merged.sha256, entry.sha256, sizeof merged.sha256);
        merged.digests |= fresh;
    }
    for (const Known& known : known_) digests_ |= known.entry.digests;
    // One digest kind serves the whole index: the first in this order that at least one entry has.
    for (const std::uint32_t digest : {kDigestSha256, kDigestSha1, kDigestMd5, kDigestCrc32}) {
        if ((digests_ & digest) != 0) {
            strongest_ = digest;
            break;
        }
    }
    // byPath_ holds views into the keys of known_, so it is filled only once known_ has its final
    // size; growing known_ afterwards would leave the views dangling.
    for (std::size_t i = 0; i < known_.size(); ++i) {
        byPath_.emplace(known_[i].key, i);
        DigestKey digest{};
        digest.known = i;
        // An entry without the strongest digest can be found by its path alone. In a manifest
        // giving SHA-256 for one file and only MD5 for another, the second is not recognized when
        // it moves.
        if (strongestOf(known_[i].entry, digest.bytes)) byDigest_.push_back(digest);
    }
    // Stable, so that known files with equal keys stay in manifest order and the first listed is
    // tried first.
    std::stable_sort(byDigest_.begin(), byDigest_.end(),
                     [](const DigestKey& a, const DigestKey& b) { return lessKey(a.bytes, b.bytes); });
    // make_unique value-initializes the array, so each record starts with no bit set.
    seen_ = std::make_unique<std::atomic<std::uint8_t>[]>(known_.size());
    return true;
}

bool Audit::fileReported(std::size_t, std::u16string_view, std::string_view shownPath, const FsFileDetails& details,
                         std::string& out) {
    // The path as compared: on Linux the shown one itself, as fscan made it.
    thread_local std::string folded;
    std::string_view path = shownPath;
    if (hs::kNativeIsDriveForm || relative_) {
        normalize(shownPath, folded);
        path = folded;
    }
    const auto found = byPath_.find(path);
    const std::size_t known = found == byPath_.end() ? known_.size() : found->second;
    // A known path needs only its own entry's digests. An unknown one could be any entry's
    // content, so it needs every digest the manifest uses.
    const std::uint32_t wanted = known < known_.size() ? known_[known].entry.digests : digests_;
    if ((details.computed & wanted) != wanted) {
        // The file is there though it was not read, so its path is marked; otherwise report()
        // would count it as missing too.
        if (known < known_.size()) mark(known, kPathSeen);
        unread_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const char* status = nullptr;
    const Known* movedFrom = nullptr;
    if (known < known_.size()) {
        mark(known, kPathSeen);
        if (digestsMatch(known_[known].entry, details)) {
            mark(known, kContentSeen);
            matched_.fetch_add(1, std::memory_order_relaxed);
            if (verbose_ == 0) return true;
            status = "matched";
        } else {
            changed_.fetch_add(1, std::memory_order_relaxed);
            status = "changed";
        }
    } else {
        DigestKey digest{};
        if (strongestOf(details, digest.bytes)) {
            auto candidate =
                std::lower_bound(byDigest_.begin(), byDigest_.end(), digest,
                                 [](const DigestKey& a, const DigestKey& b) { return lessKey(a.bytes, b.bytes); });
            // lower_bound has skipped the smaller keys, so the loop runs while the keys are equal.
            // The strongest digest only picks candidates; digestsMatch() decides on the whole
            // entry. The known file's own path is not looked at, so a copy of a file still in
            // place also counts as moved.
            for (; candidate != byDigest_.end() && !lessKey(digest.bytes, candidate->bytes); ++candidate) {
                if (digestsMatch(known_[candidate->known].entry, details)) {
                    movedFrom = &known_[candidate->known];
                    mark(candidate->known, kContentSeen);
                    break;
                }
            }
        }
        if (movedFrom != nullptr) {
            moved_.fetch_add(1, std::memory_order_relaxed);
            status = "moved from ";
        } else {
            new_.fetch_add(1, std::memory_order_relaxed);
            status = "new";
        }
    }
    if (quiet_) return true;
    appendShownName(shownPath, out);
    out += ": ";
    out += status;
    if (movedFrom != nullptr) appendShownName(movedFrom->entry.path, out);
    out += '\n';
    return true;
}

bool Audit::report(std::string& out, std::FILE* messages) const {
    std::size_t missing = 0;
    for (std::size_t i = 0; i < known_.size(); ++i) {
        // Either bit is enough: a file at the known path, even a changed one, or its content found
        // elsewhere. The relaxed load relies on the scan having ended before this call.
        if (seen_[i].load(std::memory_order_relaxed) != 0) continue;
        ++missing;
        if (quiet_) continue;
        appendShownName(known_[i].entry.path, out);
        out += ": missing\n";
    }
    const std::uint64_t matched = matched_.load(), changed = changed_.load(), moved = moved_.load(),
                        added = new_.load(), unread = unread_.load();
    if (improper_ > 0) {
        std::fprintf(messages, "fscan: WARNING: %zu %s of %s %s improperly formatted\n", improper_,
                     improper_ == 1 ? "line" : "lines", quotedForMessage(manifestName_).c_str(),
                     improper_ == 1 ? "is" : "are");
    }
    // Improper lines fail the audit but have no place in the summary, so it can read "audit
    // failed" with nothing but matched files; the warning above then gives the cause.
    const bool passed = changed == 0 && moved == 0 && added == 0 && missing == 0 && unread == 0 && improper_ == 0;
    if (passed) {
        std::fprintf(messages, "fscan: audit passed: %llu file%s matched\n", static_cast<unsigned long long>(matched),
                     matched == 1 ? "" : "s");
    } else {
        std::fprintf(messages, "fscan: audit failed: %llu matched, %llu changed, %llu moved, %llu new, %zu missing",
                     static_cast<unsigned long long>(matched), static_cast<unsigned long long>(changed),
                     static_cast<unsigned long long>(moved), static_cast<unsigned long long>(added), missing);
        if (unread > 0) std::fprintf(messages, ", %llu not read", static_cast<unsigned long long>(unread));
        std::fprintf(messages, "\n");
    }
    std::fflush(messages);
    return passed;
}

}  // namespace fscan
