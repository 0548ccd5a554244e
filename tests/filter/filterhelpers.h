#pragma once
// Files as the walker would store them into a column set, and the verdicts a
// filter gives them.
#include <cstdint>
#include <string>
#include <vector>

#include "fscommon/filter/columnset.h"

struct FileColumns {
    std::u16string name;
    std::u16string shortName;
    std::int64_t size = 0;
    std::uint32_t attr = 0;
};

// Stores a file's columns the way the walker does.
void storeFile(fscommon::ColumnSet& set, const FileColumns& file);

// The verdict of each file in turn from one column set (the first one parses).
std::vector<int> verdictsInTurn(const std::u16string& filter, const std::vector<FileColumns>& files,
                                bool caseSensitive = false);

// A text of `length` copies of `unit`.
std::u16string repeated(char16_t unit, std::size_t length);
