#pragma once
// The last component of a listing pattern (X:\dir\*.txt), matched against
// entry names as Windows does: * any run, ? one character, letter case ignored,
// and "*.*" taking every name, also one without a dot.
#include <cstddef>

namespace platform::posix {

class NamePattern {
public:
    // `units` need not be terminated; `count` must be below kCapacity.
    void assign(const char16_t* units, std::size_t count);

    bool hasWildcard() const { return hasWildcard_; }
    bool matchesEverything() const { return matchesEverything_; }
    const char16_t* units() const { return units_; }
    std::size_t size() const { return count_; }

    bool matches(const char16_t* name, std::size_t length) const;

    static constexpr std::size_t kCapacity = 260;

private:
    char16_t units_[kCapacity] = {};  // folded
    std::size_t count_ = 0;
    bool hasWildcard_ = false;
    bool matchesEverything_ = false;
};

}  // namespace platform::posix
