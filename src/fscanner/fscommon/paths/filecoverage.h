#pragma once
// The file test of include and exclusion lists. An entry whose last component
// (after the last backslash, or after the colon when there is none) holds * or
// ? also covers the files of a directory when the rest of the entry covers
// that directory (the directory itself, or any directory below it for a
// recursive entry) and the file's name matches the last component.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fscanner/fsrecords.h"
#include "fscommon/paths/pathpatternindex.h"

namespace fscommon {

class FileNamePatterns {
public:
    // Takes the wildcard entries of `list`, whose directory parts are then
    // tested with `directoriesCaseSensitive`; the list must outlive this
    // object, which can be neither copied nor moved.
    FileNamePatterns(const std::vector<FsPath>& list, bool directoriesCaseSensitive);
    FileNamePatterns(const FileNamePatterns&) = delete;
    FileNamePatterns& operator=(const FileNamePatterns&) = delete;

    bool empty() const { return patterns_.empty(); }

    // Appends to `applicable`, in list order, the patterns whose directory
    // part covers `directory` (a walker's directory text without its added
    // backslash).
    void selectFor(const char16_t* directory, std::vector<std::uint32_t>& applicable) const;

    // Whether `name` matches one of the selected patterns.
    bool matches(const std::vector<std::uint32_t>& applicable, const char16_t* name, bool caseSensitive) const;

private:
    struct Pattern {
        std::vector<char16_t> directory;  // the entry up to and including its last separator, terminated
        const char16_t* name;             // the last component, inside the entry's own text
        bool recursive;
    };
    std::vector<Pattern> patterns_;
    PathPatternIndex directories_;  // the directory parts, numbered as patterns_
};

}  // namespace fscommon
