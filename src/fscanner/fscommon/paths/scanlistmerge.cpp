// The merge of search directories into the scan list. Each entry in turn is
// compared with the later ones and removes those it covers, or gives way to
// the first later one that covers it; the entries that can be related to it
// are found through tables of their directories, so a long list costs about
// its length, not its length squared, and the outcome is that of comparing
// every pair in turn.
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "fscommon/paths/pathhelper.h"
#include "fscommon/text/texthelper.h"
#include "host/base.h"

namespace fscommon {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The length of a path text without its trailing backslashes.
std::size_t directoryLength(const char16_t* text) {
    std::size_t length = textLength(text);
    while (length > 0 && text[length - 1] == u'\\') --length;
    return length;
}

// Where the last ".." component of text[0, length) begins; kNone without one.
// A walk below a directory leads elsewhere once a ".." follows it, so such a
// directory is never below one that ends before that component.
std::size_t lastParentComponent(const char16_t* text, std::size_t length) {
    std::size_t found = kNone;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= length; ++i) {
        if (i == length || text[i] == u'\\') {
            if (i - start == 2 && text[start] == u'.' && text[start + 1] == u'.') found = start;
            start = i + 1;
        }
    }
    return found;
}

void appendFolded(std::u16string& key, const char16_t* text, std::size_t length, PathCase pathCase) {
    for (std::size_t i = 0; i < length; ++i) key += pathCase == PathCase::folded ? foldCase(text[i]) : text[i];
}

void appendNumber(std::u16string& key, std::uint32_t value) {
    key += static_cast<char16_t>(value >> 16);
    key += static_cast<char16_t>(value & 0xFFFF);
}

// The survivor of two entries for one walk keeps the recursive flag of either;
// true when it was flat and now covers its subtree.
bool takeRecursive(PathEntry& survivor, const PathEntry& removed) {
    if (survivor.path.recursive() == 0 && removed.path.recursive() != 0) {
        survivor.path.setRecursive(removed.path.recursive());
        return true;
    }
    return false;
}

std::size_t rootLength(const PathEntry& entry) {
    return entry.drive.root() != nullptr ? textLength(entry.drive.root()) : 0;
}

// Keeps the entries still alive, in their order.
void keepAlive(std::vector<PathEntry>& entries, const std::vector<bool>& alive) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!alive[i]) continue;
        if (kept != i) entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.resize(kept);
}

// Entries whose walks may cover each other: drives of one type and file
// system. Each such drive kind gets a number, the first part of its keys.
class DriveKinds {
public:
    std::uint32_t of(const DriveInfo& drive) {
        const char16_t* fileSystem = drive.fileSystem();
        auto kind = std::make_tuple(drive.type(), fileSystem != nullptr, std::u16string(fileSystem ? fileSystem : u""));
        return kinds_.emplace(std::move(kind), static_cast<std::uint32_t>(kinds_.size())).first->second;
    }

private:
    std::map<std::tuple<std::uint32_t, bool, std::u16string>, std::uint32_t> kinds_;
};

// The containment pass: of one directory the shorter text stays (the later
// on a tie) and takes the recursion of the others; a directory below a
// recursive entry goes. `i` meets the later entries in list order: a twin
// with a longer text and any entry below it (once it is recursive) are
// removed; the first twin whose text is not longer, or the first recursive
// entry above it, removes `i` and ends its turn.
class ContainmentPass {
public:
    ContainmentPass(std::vector<PathEntry>& entries, PathCase pathCase)
        : entries_(entries),
          alive_(entries.size(), true),
          keys_(entries.size()),
          directoryLengths_(entries.size(), 0),
          parentComponents_(entries.size(), kNone),
          slots_(entries.size(), 0) {
        DriveKinds kinds;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const char16_t* text = entries[i].path.text();
            if (text == nullptr) continue;
            directoryLengths_[i] = directoryLength(text);
            parentComponents_[i] = lastParentComponent(text, directoryLengths_[i]);
            appendNumber(keys_[i], kinds.of(entries[i].drive));
            appendFolded(keys_[i], text, directoryLengths_[i], pathCase);
            std::vector<std::size_t>& twins = byDirectory_[keys_[i]];
            slots_[i] = twins.size();
            twins.push_back(i);
            ordered_.emplace(keys_[i], i);
        }
    }

    // Returns whether an entry became recursive on the way.
    bool run() {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (!alive_[i]) continue;
            CpuThreshold::doIteration();
            if (entries_[i].path.text() != nullptr) takeTurn(i);
        }
        keepAlive(entries_, alive_);
        return gained_;
    }

private:
    static constexpr std::size_t kKindLength = 2;

    void remove(std::size_t k) {
        alive_[k] = false;
        ordered_.erase({keys_[k], k});
    }
    bool recursive(std::size_t k) const { return entries_[k].path.recursive() != 0; }
    bool noParentFrom(std::size_t k, std::size_t from) const {
        return parentComponents_[k] == kNone || parentComponents_[k] < from;
    }

    // The first recursive entry after i whose directory lies above i's.
    std::size_t firstCoveringAncestor(std::size_t i) const {
        std::size_t first = kNone;
        const char16_t* text = entries_[i].path.text();
        for (std::size_t p = 0; p < directoryLengths_[i]; ++p) {
            if (text[p] != u'\\' || !noParentFrom(i, p + 1)) continue;
            const auto found = byDirectory_.find(keys_[i].substr(0, kKindLength + p));
            if (found == byDirectory_.end()) continue;
            for (const std::size_t k : found->second) {
                if (k > i && k < first && alive_[k] && recursive(k)) {
                    first = k;
                    break;
                }
            }
        }
        return first;
    }

    void takeTurn(std::size_t i) {
        std::size_t end = firstCoveringAncestor(i);
        bool endIsTwin = false;
        std::size_t recursiveFrom = recursive(i) ? i : kNone;
        const std::vector<std::size_t>& twins = byDirectory_.at(keys_[i]);
        const std::size_t length = textLength(entries_[i].path.text());
        for (std::size_t slot = slots_[i] + 1; slot < twins.size(); ++slot) {
            const std::size_t k = twins[slot];
            if (k > end) break;
            if (!alive_[k]) continue;
            if (textLength(entries_[k].path.text()) <= length) {
                end = k;
                endIsTwin = true;
                break;
            }
            if (takeRecursive(entries_[i], entries_[k])) {
                gained_ = true;
                recursiveFrom = k;
            }
            remove(k);
        }
        if (recursiveFrom != kNone) removeBelow(i, recursiveFrom, end);
        if (end == kNone) return;
        if (endIsTwin && takeRecursive(entries_[end], entries_[i])) gained_ = true;
        remove(i);
    }

    // Removes the entries below i that come after `from` and before `end`.
    void removeBelow(std::size_t i, std::size_t from, std::size_t end) {
        const std::size_t length = directoryLengths_[i];
        std::u16string prefix = keys_[i];
        prefix += u'\\';
        for (auto it = ordered_.lower_bound({prefix, 0});
             it != ordered_.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
            const std::size_t k = it->second;
            ++it;
            if (k > from && k < end && entries_[k].path.text()[length] == u'\\' && noParentFrom(k, length + 1)) {
                remove(k);
            }
        }
    }

    std::vector<PathEntry>& entries_;
    std::vector<bool> alive_;
    std::vector<std::u16string> keys_;  // drive kind, then the directory as compared
    std::vector<std::size_t> directoryLengths_;
    std::vector<std::size_t> parentComponents_;  // where the last ".." begins
    std::vector<std::size_t> slots_;             // place among the twins
    std::unordered_map<std::u16string, std::vector<std::size_t>> byDirectory_;
    std::set<std::pair<std::u16string, std::size_t>> ordered_;  // the living entries by key
    bool gained_ = false;
};

// The duplicate pass: of equal texts on drives of one type the one with the
// longest drive root stays (the later on a tie) and takes the recursion of
// the others. Returns whether an entry became recursive on the way.
bool removeDuplicateEntries(std::vector<PathEntry>& entries, PathCase pathCase) {
    std::vector<bool> alive(entries.size(), true);
    std::vector<std::size_t> slots(entries.size(), 0);
    std::vector<const std::vector<std::size_t>*> twinsOf(entries.size(), nullptr);
    std::unordered_map<std::u16string, std::vector<std::size_t>> byText;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::u16string key;
        appendNumber(key, entries[i].drive.type());
        const char16_t* text = entries[i].path.text();
        if (text != nullptr) {
            key += u'=';
            appendFolded(key, text, textLength(text), pathCase);
        }
        std::vector<std::size_t>& twins = byText[key];
        slots[i] = twins.size();
        twins.push_back(i);
        twinsOf[i] = &twins;
    }
    bool gained = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!alive[i]) continue;
        CpuThreshold::doIteration();
        const std::vector<std::size_t>& twins = *twinsOf[i];
        for (std::size_t slot = slots[i] + 1; slot < twins.size(); ++slot) {
            const std::size_t k = twins[slot];
            if (!alive[k]) continue;
            if (rootLength(entries[k]) < rootLength(entries[i])) {
                if (takeRecursive(entries[i], entries[k])) gained = true;
                alive[k] = false;
                continue;
            }
            if (takeRecursive(entries[k], entries[i])) gained = true;
            alive[i] = false;
            break;
        }
    }
    keepAlive(entries, alive);
    return gained;
}

}  // namespace

void PathHelper::mergeResolvedPaths(const std::vector<PathEntry>& source, std::vector<PathEntry>& destination) {
    mergeResolvedPaths(source, destination, platformPathCase());
}

void PathHelper::mergeResolvedPaths(const std::vector<PathEntry>& source, std::vector<PathEntry>& destination,
                                    PathCase pathCase) {
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (i % static_cast<std::size_t>(CPU_THROTTLE_ITERATION_FACTOR_SMALL) == 0) CpuThreshold::doIteration();
        destination.push_back(source[i]);
    }
    // An entry that takes the recursion of its twin covers entries it was
    // compared with while it was flat (C:\y, then C:\y\sub, then C:\y\ with
    // recursion): the passes run again until no entry gains recursion, or
    // those entries would be walked twice. Each entry gains it once at most.
    bool gained = true;
    while (gained) {
        gained = ContainmentPass(destination, pathCase).run();
        if (removeDuplicateEntries(destination, pathCase)) gained = true;
    }
}

}  // namespace fscommon
