#include "fscommon/filter/patternset.h"

#include <array>
#include <cstring>
#include <new>

#include "fscommon/filter/randomsource.h"
#include "fscommon/text/texthelper.h"
#include "host/base.h"

namespace fscommon {

namespace {

constexpr std::uint32_t kWeightMin = 5677534;
constexpr std::uint32_t kWeightMax = 998665677;
constexpr std::uint32_t kWeightUpperA = 620719804;
constexpr std::uint32_t kWeightLowerA = 577382422;

// 256 distinct weights in [kWeightMin, kWeightMax], with fixed values for A and a.
constexpr std::array<std::uint32_t, 256> makeWeights() {
    std::array<std::uint32_t, 256> weights{};
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (i == 0x41 || i == 0x61) {
            weights[i] = i == 0x41 ? kWeightUpperA : kWeightLowerA;
            continue;
        }
        // Redraws until the value is new. The two fixed weights count as taken from the start,
        // since an index below 0x41 could otherwise draw one before it is placed. The shift keeps
        // 31 bits, enough to exceed the 992988144 values of the range.
        for (;;) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const auto candidate =
                kWeightMin + static_cast<std::uint32_t>((state >> 33) % (kWeightMax - kWeightMin + 1));
            bool taken = candidate == kWeightUpperA || candidate == kWeightLowerA;
            for (std::size_t j = 0; j < i && !taken; ++j) taken = weights[j] == candidate;
            if (!taken) {
                weights[i] = candidate;
                break;
            }
        }
    }
    return weights;
}

constexpr std::array<std::uint32_t, 256> kWeights = makeWeights();

constexpr bool weightsDistinctAndInRange() {
    for (std::size_t i = 0; i < kWeights.size(); ++i) {
        if (kWeights[i] < kWeightMin || kWeights[i] > kWeightMax) return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (kWeights[i] == kWeights[j]) return false;
        }
    }
    return true;
}
static_assert(weightsDistinctAndInRange(), "the weights differ and lie in their range");
static_assert(kWeights[0x41] == kWeightUpperA && kWeights[0x61] == kWeightLowerA, "fixed weights of A and a");

// A power of two above three times the entries, so that a mask can pick the slot and under a third
// of the slots fill. Six entries need 18 and get 32 slots; five need 15 and get 16. The free slots
// are what ends a probe for an absent text.
std::uint32_t slotCountFor(std::size_t entries) {
    const std::size_t needed = 3 * entries;
    if (needed < 16) return 16;
    std::uint32_t count = 16;
    while (count <= needed) count <<= 1;
    return count;
}

bool isWildcard(char16_t unit) { return unit == u'*' || unit == u'?'; }

// The odd base of the spread hash's polynomial: no unit's share vanishes, as
// a share doubled 32 times does.
constexpr std::uint32_t kSpreadBase = 0x01000193u;

}  // namespace

// A bijective finaliser.
std::uint32_t PatternHashSet::spreadOf(std::uint32_t value) {
    value ^= value >> 16;
    value *= 0x85EBCA6Bu;
    value ^= value >> 13;
    value *= 0xC2B2AE35u;
    value ^= value >> 16;
    return value;
}

void PatternHasher::append(char16_t unit) {
    home_ = PatternHashSet::weight(unit) + 2 * home_;
    polynomial_ = polynomial_ * kSpreadBase + unit;
}

// Reaches the hashes that append gives in reading order, because each new unit is weighed by the
// number of units after it. Prepending b, then a, adds W[b] x 1 and W[a] x 2, and appending a,
// then b, also gives W[b] + 2W[a]. After 32 units homeWeight_ has wrapped to 0 and further units
// change only the polynomial.
void PatternHasher::prepend(char16_t unit) {
    home_ += PatternHashSet::weight(unit) * homeWeight_;
    polynomial_ += unit * power_;
    homeWeight_ *= 2;
    power_ *= kSpreadBase;
}

PatternHashes PatternHasher::hashes() const { return {home_, polynomial_}; }

// Units that differ only in their high byte weigh the same: 0x0141 gets the weight of 0x41. The
// polynomial keeps them apart.
std::uint32_t PatternHashSet::weight(char16_t unit) { return kWeights[unit & 0xFF]; }

std::uint32_t PatternHashSet::hashOf(const char16_t* text, std::size_t length) {
    std::uint32_t hash = 0;
    for (std::size_t i = 0; i < length; ++i) hash = weight(text[i]) + 2 * hash;
    return hash;
}

PatternHashes PatternHashSet::hashesOf(const char16_t* text, std::size_t length) {
    PatternHasher hasher;
    for (std::size_t i = 0; i < length; ++i) hasher.append(text[i]);
    return hasher.hashes();
}

// The list is copied but its entries still point at the caller's units, which must outlive the
// table and stay unchanged once hashed.
PatternHashSet::PatternHashSet(const std::vector<PatternText>& texts, std::uint32_t probeOffset, bool caseSensitive)
    : slotCount_(slotCountFor(texts.size())),
      mask_(slotCount_ - 1),
      probeOffset_(probeOffset),
      caseSensitive_(caseSensitive ? 1 : 0),
      texts_(texts) {
    slots_.assign(slotCount_, Slot{kEmptySlot, 0});
    // 4 x slotCount bits, indexed by the home hash's top bits.
    std::uint32_t bitsLog2 = 2;
    while ((1u << bitsLog2) < 4 * slotCount_ && bitsLog2 < 31) ++bitsLog2;
    // Slots are picked by the low bits of the home hash and presence bits by its top ones, so the
    // bitmap can turn away a text whose slot is occupied. For 16 slots bitsLog2 is 6 and the shift
    // 26, and one 64-bit word holds the bitmap.
    presenceShift_ = 32 - bitsLog2;
    presence_.assign(((std::size_t{1} << bitsLog2) + 63) / 64, 0);
    for (std::uint32_t index = 0; index < texts_.size(); ++index) {
        const PatternText& text = texts_[index];
        const PatternHashes hashes = hashesOf(text.text, text.length);
        const std::uint32_t spread = spreadOf(hashes.polynomial);
        std::uint32_t slot = hashes.home & mask_;
        bool held = false;
        // Ends because free slots remain and the odd step reaches each of them. Meeting an equal
        // text first means a repeat, which is left out; its presence bit was set with the first
        // copy.
        for (std::uint32_t k = 1; slots_[slot].index != kEmptySlot; ++k) {
            if (equalAt(slots_[slot], spread, text.text, text.length)) {
                held = true;
                break;
            }
            slot = probeSlot(hashes.home, spread, k);
            ++buildProbes_;
        }
        if (held) continue;
        slots_[slot] = {index, spread};
        const std::uint32_t bit = hashes.home >> presenceShift_;
        presence_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
        ++entries_;
    }
}

bool PatternHashSet::equalAt(const Slot& slot, std::uint32_t spread, const char16_t* text, std::size_t length) const {
    if (slot.spread != spread) return false;
    const PatternText& entry = texts_[slot.index];
    if (entry.length != length) return false;
    if (caseSensitive_ != 0) return std::memcmp(entry.text, text, length * sizeof(char16_t)) == 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (foldCase(entry.text[i]) != foldCase(text[i])) return false;
    }
    return true;
}

// An entry always takes its home slot when that is free and nothing is ever
// removed, so an empty home slot means the text is absent; past it, a text's
// probe sequence is the one it was inserted along.
bool PatternHashSet::contains(const char16_t* text, std::size_t length, PatternHashes hashes) const {
    // A clear bit proves absence, since each held entry set its own; a set bit proves nothing, as
    // entries may share one.
    if (!mayContain(hashes.home)) return false;
    const Slot& home = slots_[hashes.home & mask_];
    if (home.index == kEmptySlot) return false;
    const std::uint32_t spread = spreadOf(hashes.polynomial);
    if (equalAt(home, spread, text, length)) return true;
    for (std::uint32_t k = 1;; ++k) {
        const Slot& slot = slots_[probeSlot(hashes.home, spread, k)];
        if (slot.index == kEmptySlot) return false;
        if (equalAt(slot, spread, text, length)) return true;
    }
}

PatternSet::PatternSet(const char16_t* content, std::size_t length) {
    // Every item starts after a quote, so the items and their terminators fit
    // into the content's length plus one.
    storage_.units = static_cast<char16_t*>(zelm_malloc((length + 1) * sizeof(char16_t)));
    if (storage_.units == nullptr) throw std::bad_alloc();
    char16_t* next = storage_.units;
    std::size_t i = 0;
    // Whatever lies outside quotes is skipped. A last item without a closing quote runs to the end
    // of the content.
    while (i < length) {
        if (content[i] != u'"') {
            ++i;
            continue;
        }
        const std::size_t start = i + 1;
        std::size_t end = start;
        while (end < length && content[end] != u'"') ++end;
        const std::size_t itemLength = end - start;
        std::memcpy(next, content + start, itemLength * sizeof(char16_t));
        next[itemLength] = 0;
        addItem(next, itemLength);
        next += itemLength + 1;
        i = end + 1;
    }
}

PatternSet::~PatternSet() = default;

PatternSet::Storage::~Storage() { zelm_free(units); }

void PatternSet::addItem(char16_t* item, std::size_t length) {
    if (length == 0 || seenStar_) return;
    std::size_t wildcards = 0;
    for (std::size_t i = 0; i < length; ++i) wildcards += isWildcard(item[i]) ? 1 : 0;
    const auto keep = [this](std::vector<PatternText>& list, const char16_t* text, std::size_t n, std::uint32_t kind) {
        list.push_back({text, static_cast<std::uint32_t>(n)});
        lengthTable_[n] |= static_cast<std::uint8_t>(kind);
        flags_ |= kind;
    };
    if (length == 1 && item[0] == u'*') {
        matchAll_ = 1;
        seenStar_ = true;
    } else if (wildcards == 0 && length < kLengthTableSize) {
        keep(exact_, item, length, kExact);
    } else if (wildcards == 1 && item[0] == u'*' && length - 1 < kLengthTableSize) {
        keep(suffix_, item + 1, length - 1, kSuffix);
        if (length - 1 > longestSuffix_) longestSuffix_ = static_cast<std::uint32_t>(length - 1);
    } else if (wildcards == 1 && item[length - 1] == u'*' && length - 1 < kLengthTableSize) {
        item[length - 1] = 0;
        keep(prefix_, item, length - 1, kPrefix);
        if (length - 1 > longestPrefix_) longestPrefix_ = static_cast<std::uint32_t>(length - 1);
    } else {
        // Wildcard patterns, and the patterns too long for the length table,
        // which the wildcard matcher still matches exactly.
        wildcard_.push_back({item, static_cast<std::uint32_t>(length)});
        flags_ |= kWildcard;
    }
}

void PatternSet::compile() {
    for (auto* list : {&exact_, &suffix_, &prefix_, &wildcard_}) {
        // The texts lie in storage_, which this object owns and may write, hence the cast.
        // Lowering has to precede building the tables, because they hash the units as they find
        // them.
        for (const PatternText& pattern : *list) toLowerInPlace(const_cast<char16_t*>(pattern.text));
    }
    const bool sensitive = caseSensitive_ != 0;
    if ((flags_ & kExact) != 0) exactSet_ = std::make_unique<PatternHashSet>(exact_, providerRandom(), sensitive);
    if ((flags_ & kSuffix) != 0) suffixSet_ = std::make_unique<PatternHashSet>(suffix_, providerRandom(), sensitive);
    if ((flags_ & kPrefix) != 0) prefixSet_ = std::make_unique<PatternHashSet>(prefix_, providerRandom(), sensitive);
    ready_ = 1;
}

bool PatternSet::matches(const char16_t* text, std::size_t length) const {
    if (ready_ == 0) return false;
    if (matchAll_ != 0) return true;
    // Once ready_ is set, a kind's flag also means that its table exists, so the pointer needs no
    // test.
    if ((flags_ & kExact) != 0 && (lengthFlags(length) & kExact) != 0 && exactSet_->contains(text, length)) {
        return true;
    }
    // Tails grow leftwards from the end, and each unit enters the hasher even at a length no
    // suffix has, because the next hash builds on it. For a.c against *.c and *.txt, longest is 3:
    // length 1 is only hashed, length 2 finds .c and ends the search.
    if ((flags_ & kSuffix) != 0) {
        PatternHasher hasher;
        const std::size_t longest = length < longestSuffix_ ? length : longestSuffix_;
        for (std::size_t m = 1; m <= longest; ++m) {
            hasher.prepend(text[length - m]);
            if ((lengthTable_[m] & kSuffix) != 0 && suffixSet_->contains(text + length - m, m, hasher.hashes())) {
                return true;
            }
        }
    }
    if ((flags_ & kPrefix) != 0) {
        PatternHasher hasher;
        const std::size_t longest = length < longestPrefix_ ? length : longestPrefix_;
        for (std::size_t i = 1; i <= longest; ++i) {
            hasher.append(text[i - 1]);
            if ((lengthTable_[i] & kPrefix) != 0 && prefixSet_->contains(text, i, hasher.hashes())) return true;
        }
    }
    // These have no table and are tried one after another. matchWildcard is given no length, so
    // the text must be terminated.
    if ((flags_ & kWildcard) != 0) {
        for (const PatternText& pattern : wildcard_) {
            if (matchWildcard(pattern.text, text, caseSensitive_ != 0)) return true;
        }
    }
    return false;
}

bool matchPatterns(const PatternSet* set, const char16_t* loweredText, std::size_t length) {
    return set != nullptr && set->matches(loweredText, length);
}

}  // namespace fscommon
