/*
 * Splits each entry that ends in a wildcard component into a directory part and a name pattern. A
 * walk first calls selectFor once for a directory, then passes the numbers it got to matches for
 * each file there, so directory texts are not compared again for every file.
 */
#include "fscommon/paths/filecoverage.h"

#include "fscommon/text/texthelper.h"

namespace fscommon {

FileNamePatterns::FileNamePatterns(const std::vector<FsPath>& list, bool directoriesCaseSensitive) {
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
        if (separator == nullptr || !hasWildcard(separator + 1)) continue;
        Pattern pattern;
        pattern.directory.assign(text, separator + 1);
        if (*separator == u':') pattern.directory.push_back(u'\\');
        pattern.directory.push_back(0);
        // This points into the list entry's text and is not a copy, which is why the list must
        // outlive this object.
        pattern.name = separator + 1;
        pattern.recursive = entry.recursive() != 0;
        patterns_.push_back(std::move(pattern));
    }
    // The directory texts stay where they are from here on.
    std::vector<PathPatternIndex::Pattern> directories;
    directories.reserve(patterns_.size());
    for (const Pattern& pattern : patterns_) {
        const auto recursive = static_cast<std::uint8_t>(pattern.recursive ? 1 : 0);
        // One directory is added per pattern in the same order, so a number from the index is also
        // a position in patterns_.
        directories.push_back(PathPatternIndex::Pattern{pattern.directory.data(), recursive});
    }
    directories_ = PathPatternIndex(std::move(directories), directoriesCaseSensitive);
}

void FileNamePatterns::selectFor(const char16_t* directory, std::vector<std::uint32_t>& applicable) const {
    directories_.selectMatching(directory, applicable);
}

bool FileNamePatterns::matches(const std::vector<std::uint32_t>& applicable, const char16_t* name,
                               bool caseSensitive) const {
    // The numbers must come from selectFor on this same object, since they index patterns_
    // unchecked.
    for (const std::uint32_t i : applicable) {
        if (matchWildcard(patterns_[i].name, name, caseSensitive)) return true;
    }
    return false;
}

}  // namespace fscommon
