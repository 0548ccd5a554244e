/*
 * Copies a test file's fields into a column set and runs one filter over a list of files, with a
 * single column set for the whole list so that later verdicts rest on the parse made for the first
 * file.
 */
#include "filterhelpers.h"

#include "fscanner/fsconfig.h"
#include "fscommon/filter/filterexpression.h"

using namespace fscommon;

void storeFile(ColumnSet& set, const FileColumns& file) {
    setText(set.column(Column::fileName), file.name.c_str());
    setText(set.column(Column::shortFileName), file.shortName.c_str());
    setInt64(set.column(Column::size), file.size);
    setInt32(set.column(Column::attr), file.attr);
    // FileColumns has no checksums, so filters over these columns see fixed zeros.
    setText(set.column(Column::md5), u"0");
    setInt32(set.column(Column::crc32), 0);
    setInt32(set.column(Column::q32), 0);
}

std::vector<int> verdictsInTurn(const std::u16string& filter, const std::vector<FileColumns>& files,
                                bool caseSensitive) {
    ColumnSet set(filter.c_str(), caseSensitive ? 1 : 0, FsConfig::kPlainColumns, nullptr);
    std::vector<int> verdicts;
    for (const FileColumns& file : files) {
        storeFile(set, file);
        verdicts.push_back(set.verdict());
    }
    return verdicts;
}

std::u16string repeated(char16_t unit, std::size_t length) { return std::u16string(length, unit); }
