/*
 * Answers whether a file name is covered by a listed path with a wildcard in its last component.
 * The constructor splits such paths into a directory and a name pattern. Matching has two stages:
 * selectFor collects the patterns that apply to a directory, and matches tests names against those
 * alone, so the directory test need not be repeated for each file.
 */
#include "fscommon/filecoverage.h"

#include "fscommon/texthelper.h"

FileNamePatterns::FileNamePatterns(const std::vector<FsPath>& list) {
    for (const FsPath& entry : list) {
        const char16_t* text = entry.text();
        if (text == nullptr) continue;
        // The last component begins after the last backslash, else after the colon.
        const char16_t* last = nullptr;
        const char16_t* colon = nullptr;
        for (const char16_t* p = text; *p != 0; ++p) {
            if (*p == u'\\') last = p;
            if (*p == u':' && colon == nullptr) colon = p;
        }
        const char16_t* separator = last != nullptr ? last : colon;
        // `C:\a*\b.txt` is left out, as its wildcard is not in the last component.
        if (separator == nullptr || !hasWildcard(separator + 1)) continue;
        Pattern pattern;
        // `C:\logs\*.txt` splits into `C:\logs\` and `*.txt`; `C:*.txt` gives `C:`, which the next
        // line completes to `C:\`.
        pattern.directory.assign(text, separator + 1);
        if (*separator == u':') pattern.directory.push_back(u'\\');
        pattern.directory.push_back(0);
        pattern.name = separator + 1;
        pattern.recursive = entry.recursive() != 0;
        patterns_.push_back(std::move(pattern));
    }
}

void FileNamePatterns::selectFor(const char16_t* directory, bool caseSensitive,
                                 std::vector<std::uint32_t>& applicable) const {
    for (std::uint32_t i = 0; i < patterns_.size(); ++i) {
        if (matchPathPattern(patterns_[i].directory.data(), directory, patterns_[i].recursive, caseSensitive)) {
            // Indices are added to what `applicable` already holds.
            applicable.push_back(i);
        }
    }
}

bool FileNamePatterns::matches(const std::vector<std::uint32_t>& applicable, const char16_t* name,
                               bool caseSensitive) const {
    for (const std::uint32_t i : applicable) {
        if (matchWildcard(patterns_[i].name, name, caseSensitive)) return true;
    }
    return false;
}
