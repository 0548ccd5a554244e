#pragma once
// Comparison, folding and wildcard matching over NUL-terminated UTF-16 texts.
// Folding maps each code unit through the C library's towlower; the wildcards
// are * (any run, also empty) and ? (one character); the path separator is \.
// Nothing here allocates or keeps state.
#include <cstddef>
#include <cstdint>
#include <cwctype>
#include <vector>

#include "fscanner/fsrecords.h"

namespace fscommon {

// The folded form of one code unit. Units below 'A' and the ASCII lower-case
// letters fold to themselves in every locale, so they skip the library call.
inline char16_t foldCase(char16_t c) {
    if (c < u'A' || (c >= u'a' && c <= u'z')) return c;
    return static_cast<char16_t>(std::towlower(static_cast<std::wint_t>(c)));
}

inline std::size_t textLength(const char16_t* text) { return fsrecords::textLength(text); }

// True when the text holds * or ?; false for null.
bool hasWildcard(const char16_t* text);

// The first occurrence of `sought` in `text`, case-sensitive; `text` itself for
// an empty `sought`; null when absent.
const char16_t* findText(const char16_t* text, const char16_t* sought);

// Puts `prefix` before the text in `buffer` (of `bufferLength` characters).
// Refuses, leaving the buffer unchanged, when prefix + text + 2 exceed it.
bool insertPrefix(const char16_t* prefix, char16_t* buffer, std::size_t bufferLength);

int compareNoCase(const char16_t* a, const char16_t* b);
int compareNoCaseN(const char16_t* a, const char16_t* b, std::size_t n);
// wcsncmp when case-sensitive, else compareNoCaseN.
int compareN(const char16_t* a, const char16_t* b, std::size_t n, bool caseSensitive);
void toLowerInPlace(char16_t* text);
// Case-sensitive: 0, -1 or +1 by the first differing unit; else compareNoCase.
int compareText(const char16_t* a, const char16_t* b, bool caseSensitive);

// The whole text matches the pattern.
bool matchWildcard(const char16_t* pattern, const char16_t* text, bool caseSensitive);
// As matchWildcard, with the separator rule: a pattern that names a directory
// also matches the paths below it (all of them when `recursive`).
bool matchPathPattern(const char16_t* pattern, const char16_t* path, bool recursive, bool caseSensitive);

// Some entry's text equals `text` under compareText; entries without a text never match.
bool isInList(const char16_t* text, const FsString* entries, std::size_t count, bool caseSensitive);
inline bool isInList(const char16_t* text, const std::vector<FsString>& list, bool caseSensitive) {
    return isInList(text, list.data(), list.size(), caseSensitive);
}

}  // namespace fscommon
