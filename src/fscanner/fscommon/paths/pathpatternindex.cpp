/*
 * Builds a hash table from directory keys to groups of pattern numbers, then answers path queries
 * by looking up the keys that the path itself can produce. The constructor hashes the key of each
 * pattern, sorts equal keys together and stores each group as a range of numbers_. A query walks
 * the path once, extending one running hash, and probes the table at each separator. A hit yields
 * candidates, which matchPathPattern then confirms, so a hash collision costs time but cannot
 * change an answer. Building and querying must therefore hash and fold units in the same way.
 */
#include "fscommon/paths/pathpatternindex.h"

#include <algorithm>

#include "fscommon/text/texthelper.h"

namespace fscommon {

namespace {

// FNV-1a over code units: the hash of every prefix of a path comes from one pass.
constexpr std::uint64_t kHashStart = 0xcbf29ce484222325ull;
constexpr std::uint64_t kHashFactor = 0x100000001b3ull;

inline std::uint64_t hashStep(std::uint64_t hash, char16_t unit) { return (hash ^ unit) * kHashFactor; }

// The slot to start from: the hash's bits mixed, so that keys that differ
// only in their last units spread too.
inline std::size_t slotOf(std::uint64_t hash, std::size_t keyLength, std::size_t mask) {
    std::uint64_t x = hash ^ (static_cast<std::uint64_t>(keyLength) * 0x9e3779b97f4a7c15ull);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    // `mask` is the table size minus one. Because the size is a power of two, the low bits kept
    // here form an index inside the table.
    return static_cast<std::size_t>(x) & mask;
}

// Used both when keys are filed and when paths are looked up; folding on one side alone would make
// patterns unreachable.
inline char16_t keyUnit(char16_t unit, bool caseSensitive) { return caseSensitive ? unit : foldCase(unit); }

// The length of the pattern's key (see the header).
std::size_t keyLengthOf(const char16_t* text) {
    // C:\data\*.txt gives 8, the length of C:\data\, while *.txt gives 0 and C:\data, having no
    // wildcard, gives its full length of 7.
    std::size_t afterSeparator = 0;
    std::size_t i = 0;
    for (; text[i] != 0; ++i) {
        if (text[i] == u'*' || text[i] == u'?') return afterSeparator;
        if (text[i] == u'\\') afterSeparator = i + 1;
    }
    return i;
}

struct Keyed {
    std::uint64_t hash;
    std::size_t keyLength;
    std::uint32_t number;
};

}  // namespace

PathPatternIndex::PathPatternIndex(std::vector<Pattern> patterns, bool caseSensitive)
    : patterns_(std::move(patterns)), caseSensitive_(caseSensitive) {
    std::vector<Keyed> keyed;
    keyed.reserve(patterns_.size());
    for (std::uint32_t number = 0; number < patterns_.size(); ++number) {
        const char16_t* text = patterns_[number].text;
        // A null text gets no key but keeps its place, so the numbers of later patterns still
        // equal their positions in the list.
        if (text == nullptr) continue;
        const std::size_t keyLength = keyLengthOf(text);
        std::uint64_t hash = kHashStart;
        for (std::size_t i = 0; i < keyLength; ++i) hash = hashStep(hash, keyUnit(text[i], caseSensitive));
        keyed.push_back(Keyed{hash, keyLength, number});
    }
    // Brings equal hash and length together, so that one pass can cut the groups, and orders the
    // numbers within a group. Two different texts that share both values land in one group, which
    // is harmless because candidates are tested again.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.hash != b.hash) return a.hash < b.hash;
        if (a.keyLength != b.keyLength) return a.keyLength < b.keyLength;
        return a.number < b.number;
    });

    std::size_t groups = 0;
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        if (i == 0 || keyed[i].hash != keyed[i - 1].hash || keyed[i].keyLength != keyed[i - 1].keyLength) ++groups;
    }
    // Without keys slots_ stays empty, a state both lookup functions check before computing a
    // mask.
    if (groups == 0) return;
    // The smallest power of two that is at least twice the number of groups: 3 groups give 8
    // slots. At least half the slots stay empty, and the probing loops depend on meeting an empty
    // one to stop.
    std::size_t capacity = 2;
    while (capacity < 2 * groups) capacity *= 2;
    slots_.resize(capacity);
    numbers_.reserve(keyed.size());
    const std::size_t mask = capacity - 1;
    // The inner loop advances `i` over a whole group, so this loop has no step of its own.
    for (std::size_t i = 0; i < keyed.size();) {
        Group group;
        group.hash = keyed[i].hash;
        group.keyLength = keyed[i].keyLength;
        group.first = static_cast<std::uint32_t>(numbers_.size());
        for (; i < keyed.size() && keyed[i].hash == group.hash && keyed[i].keyLength == group.keyLength; ++i) {
            numbers_.push_back(keyed[i].number);
        }
        group.count = static_cast<std::uint32_t>(numbers_.size()) - group.first;
        // Linear probing: a taken slot passes the group on to the next one, wrapping at the end.
        // findGroup must follow the same sequence.
        std::size_t slot = slotOf(group.hash, group.keyLength, mask);
        while (slots_[slot].count != 0) slot = (slot + 1) & mask;
        slots_[slot] = group;
    }
}

// Copies the text pointers, not the texts, and keeps null entries so that numbers match list
// positions.
std::vector<PathPatternIndex::Pattern> PathPatternIndex::patternsOf(const std::vector<FsPath>& list) {
    std::vector<Pattern> patterns;
    patterns.reserve(list.size());
    for (const FsPath& entry : list) patterns.push_back(Pattern{entry.text(), entry.recursive()});
    return patterns;
}

const PathPatternIndex::Group* PathPatternIndex::findGroup(std::uint64_t hash, std::size_t keyLength) const {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = slotOf(hash, keyLength, mask);; slot = (slot + 1) & mask) {
        const Group& group = slots_[slot];
        // An empty slot proves the key absent, since insertion would have used it.
        if (group.count == 0) return nullptr;
        if (group.hash == hash && group.keyLength == keyLength) return &group;
    }
}

// For C:\a\b the lengths looked up are 0, 2, 3, 4, 5, 6 and 7: the empty key, the path before and
// after each backslash, the whole path, and the path with a backslash added.
template <class Visit>
bool PathPatternIndex::visitCandidates(const char16_t* path, Visit&& visit) const {
    if (path == nullptr || slots_.empty()) return false;
    // Keys looked up in ascending length, each length once, so no group is
    // met twice.
    std::size_t lastLength = static_cast<std::size_t>(-1);
    auto lookUp = [&](std::size_t keyLength, std::uint64_t hash) {
        // Two backslashes in a row, or one at either end of the path, ask for the same length
        // twice. The starting value equals no real length.
        if (keyLength == lastLength) return false;
        lastLength = keyLength;
        const Group* group = findGroup(hash, keyLength);
        if (group == nullptr) return false;
        for (std::uint32_t i = group->first; i < group->first + group->count; ++i) {
            if (visit(numbers_[i])) return true;
        }
        return false;
    };
    const char16_t separatorUnit = keyUnit(u'\\', caseSensitive_);
    std::uint64_t hash = kHashStart;
    if (lookUp(0, hash)) return true;
    std::size_t length = 0;
    for (; path[length] != 0; ++length) {
        const char16_t unit = keyUnit(path[length], caseSensitive_);
        // A unit the matcher takes for a separator, as it stands or folded.
        const bool separator = path[length] == u'\\' || unit == separatorUnit;
        // Before the separator enters the hash this finds keys without the trailing backslash; the
        // lookup after hashStep finds those with it.
        if (separator && lookUp(length, hash)) return true;
        hash = hashStep(hash, unit);
        if (separator && lookUp(length + 1, hash)) return true;
    }
    if (lookUp(length, hash)) return true;
    return lookUp(length + 1, hashStep(hash, separatorUnit));
}

bool PathPatternIndex::matchesAny(const char16_t* path, bool onlyRecursive) const {
    return visitCandidates(path, [&](std::uint32_t number) {
        const Pattern& pattern = patterns_[number];
        if (onlyRecursive && pattern.recursive != 1) return false;
        return matchPathPattern(pattern.text, path, onlyRecursive || pattern.recursive != 0, caseSensitive_);
    });
}

void PathPatternIndex::selectMatching(const char16_t* path, std::vector<std::uint32_t>& out) const {
    // Numbers the caller already had in `out` stay in front and are not sorted.
    const std::size_t start = out.size();
    visitCandidates(path, [&](std::uint32_t number) {
        const Pattern& pattern = patterns_[number];
        if (matchPathPattern(pattern.text, path, pattern.recursive != 0, caseSensitive_)) out.push_back(number);
        // Returning false keeps the visit going through the remaining groups. They come by key
        // length, not by number, hence the sort below.
        return false;
    });
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
}

}  // namespace fscommon
