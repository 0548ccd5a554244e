#pragma once
// Pattern lists: the items of a brace literal sorted into exact, suffix
// ("*tail"), prefix ("head*") and wildcard patterns, so that testing a text
// costs one hash lookup per candidate length instead of one match per pattern.
// Pattern lists ignore case: patterns are lowered when compiled and the texts
// tested against them are lowered by the caller.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace fscommon {

struct PatternText {
    const char16_t* text;  // terminated
    std::uint32_t length;
};

// A text's two hashes. `home` is the weighted sum h = W[c & 0xFF] + 2h, which
// chooses the text's home slot; it keeps only the last 32 units and the low
// byte of each, so many texts can share it. `polynomial` weighs every unit
// whole by a power of an odd base; mixed, it is the spread hash, which sets
// the probe step, so that texts sharing a home slot part ways at once, and
// tells texts apart before they are compared.
struct PatternHashes {
    std::uint32_t home;
    std::uint32_t polynomial;
};

// Builds PatternHashes one unit at a time, adding units at the end of a text
// (a prefix growing) or at its start (a suffix growing); one hasher grows at
// one end only.
class PatternHasher {
public:
    void append(char16_t unit);
    void prepend(char16_t unit);
    PatternHashes hashes() const;

private:
    std::uint32_t home_ = 0;
    std::uint32_t polynomial_ = 0;  // sum of unit x B^(units after it)
    // Growing at the start: 2^length and B^length, the factors of the next unit.
    std::uint32_t homeWeight_ = 1;
    std::uint32_t power_ = 1;
};

// Open addressing over one list of texts (which stay owned by their set).
// A text already held is not inserted again. Each slot keeps its entry's
// spread hash beside the list index, so that probing compares texts only when
// the hashes agree; a small bitmap of the entries' home hashes (four bits per
// slot) turns most absent texts away before the slots are read.
class PatternHashSet {
public:
    static constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;

    PatternHashSet(const std::vector<PatternText>& texts, std::uint32_t probeOffset, bool caseSensitive);

    bool contains(const char16_t* text, std::size_t length) const {
        return contains(text, length, hashesOf(text, length));
    }
    // `hashes` must be hashesOf(text, length).
    bool contains(const char16_t* text, std::size_t length, PatternHashes hashes) const;

    // h = W[c & 0xFF] + 2h over the units, in unsigned 32-bit arithmetic.
    static std::uint32_t hashOf(const char16_t* text, std::size_t length);
    static PatternHashes hashesOf(const char16_t* text, std::size_t length);
    static std::uint32_t weight(char16_t unit);
    // The polynomial mixed so that each of its bits reaches the low bits.
    static std::uint32_t spreadOf(std::uint32_t polynomial);

    std::uint32_t slotCount() const { return slotCount_; }
    std::uint32_t mask() const { return mask_; }
    std::uint32_t probeOffset() const { return probeOffset_; }
    // The texts the set was built over, repeats included.
    std::uint32_t size() const { return static_cast<std::uint32_t>(texts_.size()); }
    // The texts it holds: each repeated text once.
    std::uint32_t distinctTexts() const { return entries_; }
    // Slots read beyond the home slots while the set was built, all texts together.
    std::uint64_t buildProbes() const { return buildProbes_; }

private:
    struct Slot {
        std::uint32_t index;  // kEmptySlot when empty
        std::uint32_t spread;
    };
    bool equalAt(const Slot& slot, std::uint32_t spread, const char16_t* text, std::size_t length) const;
    // The k-th slot after the home slot (k from 1); an odd step visits every slot.
    std::uint32_t probeSlot(std::uint32_t home, std::uint32_t spread, std::uint32_t k) const {
        return (probeOffset_ + home + k * (spread | 1u)) & mask_;
    }

    bool mayContain(std::uint32_t home) const {
        const std::uint32_t bit = home >> presenceShift_;
        return ((presence_[bit >> 6] >> (bit & 63)) & 1) != 0;
    }

    std::vector<Slot> slots_;
    std::vector<std::uint64_t> presence_;
    std::uint32_t presenceShift_;
    std::uint32_t slotCount_;
    std::uint32_t mask_;
    std::uint32_t probeOffset_;
    std::uint32_t entries_ = 0;
    std::uint64_t buildProbes_ = 0;
    std::uint8_t caseSensitive_;
    std::vector<PatternText> texts_;
};

class PatternSet {
public:
    static constexpr std::uint32_t kExact = 1;
    static constexpr std::uint32_t kSuffix = 2;
    static constexpr std::uint32_t kPrefix = 4;
    static constexpr std::uint32_t kWildcard = 8;
    // Exact, suffix and prefix patterns of this length or longer are kept
    // with the wildcard patterns, which match them exactly as well.
    static constexpr std::size_t kLengthTableSize = 4096;

    // Sorts the double-quoted items of a pattern-list literal's content.
    PatternSet(const char16_t* content, std::size_t length);
    ~PatternSet();
    PatternSet(const PatternSet&) = delete;
    PatternSet& operator=(const PatternSet&) = delete;

    // Lowers the patterns and builds the hash sets.
    void compile();
    // Whether the lowered, terminated text of `length` units matches some pattern.
    bool matches(const char16_t* loweredText, std::size_t length) const;

    std::uint32_t flags() const { return flags_; }
    bool ready() const { return ready_ != 0; }
    bool matchAll() const { return matchAll_ != 0; }
    bool caseSensitive() const { return caseSensitive_ != 0; }
    std::uint8_t lengthFlags(std::size_t length) const { return length < kLengthTableSize ? lengthTable_[length] : 0; }
    const std::vector<PatternText>& exactPatterns() const { return exact_; }
    const std::vector<PatternText>& suffixPatterns() const { return suffix_; }
    const std::vector<PatternText>& prefixPatterns() const { return prefix_; }
    const std::vector<PatternText>& wildcardPatterns() const { return wildcard_; }
    const PatternHashSet* exactSet() const { return exactSet_.get(); }
    const PatternHashSet* suffixSet() const { return suffixSet_.get(); }
    const PatternHashSet* prefixSet() const { return prefixSet_.get(); }

private:
    void addItem(char16_t* item, std::size_t length);

    std::uint32_t flags_ = 0;
    std::uint8_t caseSensitive_ = 0;
    std::uint8_t ready_ = 0;
    std::uint8_t matchAll_ = 0;
    bool seenStar_ = false;
    std::uint32_t longestSuffix_ = 0;
    std::uint32_t longestPrefix_ = 0;
    std::uint8_t lengthTable_[kLengthTableSize] = {};
    // Every item, terminated, on the text heap; a member that owns it, so the
    // block goes back also when the constructor fails after taking it.
    struct Storage {
        char16_t* units = nullptr;
        ~Storage();
    } storage_;
    std::vector<PatternText> exact_;
    std::vector<PatternText> suffix_;
    std::vector<PatternText> prefix_;
    std::vector<PatternText> wildcard_;
    std::unique_ptr<PatternHashSet> exactSet_;
    std::unique_ptr<PatternHashSet> suffixSet_;
    std::unique_ptr<PatternHashSet> prefixSet_;
};

// False for a null set; else PatternSet::matches on the terminated text.
bool matchPatterns(const PatternSet* set, const char16_t* loweredText, std::size_t length);

}  // namespace fscommon
