/*
 * Folds and classifies a listing pattern once in assign, so that matches has just the entry name
 * left to fold and answers a pattern of stars alone, or "*.*", without scanning. Other patterns
 * take a left-to-right scan that goes back to the latest star on a mismatch. Until assign has run
 * the pattern is empty and matches nothing but an empty name.
 */
#include "platform/posix/namepattern.h"

#include <cwctype>

namespace platform::posix {
namespace {

char16_t fold(char16_t c) {
    if (c < u'A' || (c >= u'a' && c <= u'z')) return c;
    if (c <= u'Z') return static_cast<char16_t>(c + 0x20);
    if (c < 0x80) return c;
    return static_cast<char16_t>(std::towlower(static_cast<std::wint_t>(c)));
}

}  // namespace

void NamePattern::assign(const char16_t* units, std::size_t count) {
    count_ = count < kCapacity ? count : kCapacity - 1;
    hasWildcard_ = false;
    bool onlyStars = true;
    for (std::size_t i = 0; i < count_; ++i) {
        units_[i] = fold(units[i]);
        if (units_[i] == u'*' || units_[i] == u'?') hasWildcard_ = true;
        if (units_[i] != u'*') onlyStars = false;
    }
    units_[count_] = 0;
    const bool starDotStar = count_ == 3 && units_[0] == u'*' && units_[1] == u'.' && units_[2] == u'*';
    matchesEverything_ = (count_ > 0 && onlyStars) || starDotStar;
}

// One pass with a single backtrack point: the last * seen.
bool NamePattern::matches(const char16_t* name, std::size_t length) const {
    if (matchesEverything_) return true;
    std::size_t p = 0, t = 0;
    std::size_t restart = kCapacity, retry = 0;
    while (t < length) {
        if (p < count_ && units_[p] == u'*') {
            ++p;
            if (p == count_) return true;
            restart = p;
            retry = t + 1;
        } else if (p < count_ && (units_[p] == u'?' || units_[p] == fold(name[t]))) {
            ++p;
            ++t;
        } else if (restart != kCapacity) {
            // The last star swallows one more character and the rest is tried again: "a*bc" on
            // "abbc" fails at the second b, then resumes there with "bc" and matches.
            p = restart;
            t = retry++;
        } else {
            return false;
        }
    }
    while (p < count_ && units_[p] == u'*') ++p;
    return p == count_;
}

}  // namespace platform::posix
