/*
 * Searches, edits, compares and pattern-matches terminated wide texts one code unit at a time.
 * Case-insensitive work goes through foldCase, so it follows the C library's current locale beyond
 * ASCII. The two public matchers share one template, matchPass, whose flag adds the path rule, and
 * list lookup rests on compareText. Searching, editing and list lookup answer a null text with a
 * plain result, whereas the comparisons and matchers read their arguments unchecked.
 */
#include "fscommon/text/texthelper.h"

namespace fscommon {

namespace {

inline bool unitsEqual(char16_t a, char16_t b, bool caseSensitive) {
    return caseSensitive ? a == b : foldCase(a) == foldCase(b);
}

// The pattern unit matches the text unit (the text unit is never the terminator).
inline bool unitMatches(char16_t patternUnit, char16_t textUnit, bool caseSensitive) {
    return patternUnit == u'?' ? true : patternUnit != 0 && unitsEqual(patternUnit, textUnit, caseSensitive);
}

}  // namespace

bool hasWildcard(const char16_t* text) {
    if (text == nullptr) return false;
    for (; *text != 0; ++text) {
        if (*text == u'*' || *text == u'?') return true;
    }
    return false;
}

const char16_t* findText(const char16_t* text, const char16_t* sought) {
    if (text == nullptr || sought == nullptr) return nullptr;
    if (*sought == 0) return text;
    for (; *text != 0; ++text) {
        // The inner scan cannot pass the end of the text, because its terminator equals no
        // remaining unit of `sought`.
        const char16_t* t = text;
        const char16_t* s = sought;
        while (*s != 0 && *t == *s) ++t, ++s;
        if (*s == 0) return text;
    }
    return nullptr;
}

bool insertPrefix(const char16_t* prefix, char16_t* buffer, std::size_t bufferLength) {
    if (prefix == nullptr || buffer == nullptr) return false;
    const std::size_t p = textLength(prefix);
    const std::size_t t = textLength(buffer);
    // Asks for one unit beyond text and terminator: a prefix of 4 and a text of 3 fill 8 units but
    // need a buffer of 9.
    if (p + t + 2 > bufferLength) return false;
    // Moves from the terminator backwards, since the ranges may overlap and a forward copy would
    // overwrite units not yet moved.
    for (std::size_t i = t + 1; i-- > 0;) buffer[i + p] = buffer[i];
    for (std::size_t i = 0; i < p; ++i) buffer[i] = prefix[i];
    return true;
}

int compareNoCase(const char16_t* a, const char16_t* b) {
    if (a == b) return 0;
    for (;; ++a, ++b) {
        // A text that ends first sorts first: "ab" against "abc" gives 0 - 99.
        if (*a == 0 || *b == 0) return static_cast<int>(*a) - static_cast<int>(*b);
        const char16_t fa = foldCase(*a);
        const char16_t fb = foldCase(*b);
        if (fa != fb) return static_cast<int>(fa) - static_cast<int>(fb);
    }
}

int compareNoCaseN(const char16_t* a, const char16_t* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t fa = foldCase(a[i]);
        const char16_t fb = foldCase(b[i]);
        if (fa != fb) return static_cast<int>(fa) - static_cast<int>(fb);
        // The folded units are equal here, so both texts have ended and nothing beyond may be
        // read.
        if (a[i] == 0) return 0;
    }
    return 0;
}

int compareN(const char16_t* a, const char16_t* b, std::size_t n, bool caseSensitive) {
    if (!caseSensitive) return compareNoCaseN(a, b, n);
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        if (a[i] == 0) return 0;
    }
    return 0;
}

void toLowerInPlace(char16_t* text) {
    if (text == nullptr) return;
    for (; *text != 0; ++text) *text = foldCase(*text);
}

int compareText(const char16_t* a, const char16_t* b, bool caseSensitive) {
    if (!caseSensitive) return compareNoCase(a, b);
    for (;; ++a, ++b) {
        if (*a != *b) return *a < *b ? -1 : 1;
        if (*a == 0) return 0;
    }
}

namespace {

// One left-to-right pass with a single backtrack point (the last star seen).
// With the separator rule (path matching) a pattern that names a directory
// also matches paths below it: all of them when `recursive`, else only the
// directory written with a trailing backslash.
template <bool kSeparatorRule>
bool matchPass(const char16_t* pattern, const char16_t* text, bool recursive, bool caseSensitive) {
    const char16_t* p = pattern;
    const char16_t* t = text;
    while (*t != 0 && *p != u'*') {
        // The pattern ran out at a directory boundary or inside a name: "C:\dir" and "C:\dir\"
        // cover "C:\dir\a" when recursive, but "C:\dir" never covers "C:\dir2".
        if (kSeparatorRule && *p == 0) {
            return recursive && (*t == u'\\' || (t > text && t[-1] == u'\\'));
        }
        // Before the first star nothing can shift, so a mismatch is final.
        if (!unitMatches(*p, *t, caseSensitive)) return false;
        ++p, ++t;
    }
    const char16_t* restart = p;
    const char16_t* retry = t;
    while (*t != 0) {
        if (*p == u'*') {
            ++p;
            if (*p == 0) return true;
            // The star first takes nothing; each later mismatch lets it take one unit more. With
            // "a*bc" on "abbc", "bc" fails at index 1 and fits at index 2.
            restart = p;
            retry = t + 1;
        } else if (unitMatches(*p, *t, caseSensitive)) {
            ++p, ++t;
        } else {
            if (kSeparatorRule && *p == 0 && *t == u'\\' && (recursive || t[1] == 0)) return true;
            p = restart;
            t = retry++;
        }
    }
    bool skippedStar = false;
    while (*p == u'*') ++p, skippedStar = true;
    if (*p == 0) return true;
    // The text is used up: "C:\dir\" and "C:\dir\*" also match "C:\dir" itself, recursive or not.
    if (!kSeparatorRule || skippedStar || *p != u'\\') return false;
    return p[1] == 0 || (p[1] == u'*' && p[2] == 0);
}

}  // namespace

bool matchWildcard(const char16_t* pattern, const char16_t* text, bool caseSensitive) {
    return matchPass<false>(pattern, text, false, caseSensitive);
}

bool matchPathPattern(const char16_t* pattern, const char16_t* path, bool recursive, bool caseSensitive) {
    return matchPass<true>(pattern, path, recursive, caseSensitive);
}

bool isInList(const char16_t* text, const FsString* entries, std::size_t count, bool caseSensitive) {
    if (text == nullptr) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t* entry = entries[i].text();
        // The null test must come first, as compareText dereferences the entry.
        if (entry != nullptr && compareText(text, entry, caseSensitive) == 0) return true;
    }
    return false;
}

}  // namespace fscommon
