#pragma once
// The column set of one scan entry: the eight columns of the file-system
// scanner, the filter compiled over them, the query's case flag and the
// provider's column mask and signature lists.
//
// Per file the walker stores the columns through the setters of fields.h on
// pointers it looked up once (findField or column()), then asks verdict().
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fscommon/filter/fields.h"

struct FsSignatureLists;

namespace fscommon {

class FilterExpression;

// The columns, in list order.
enum class Column : std::size_t {
    fileName = 0,       // "FILENAME", text: the long name
    shortFileName = 1,  // "SHORTFILENAME", text: the 8.3 name, empty when none
    size = 2,           // "SIZE", 64-bit
    attr = 3,           // "ATTR", 32-bit attribute word
    pathId = 4,         // "PATHID", 32-bit, never stored
    md5 = 5,            // "MD5", text, always "0"
    crc32 = 6,          // "CRC32", 32-bit, always 0
    q32 = 7,            // "Q32", 32-bit, always 0
};
inline constexpr std::size_t kColumnCount = 8;

inline constexpr const char16_t* kColumnFileName = u"FILENAME";
inline constexpr const char16_t* kColumnShortFileName = u"SHORTFILENAME";
inline constexpr const char16_t* kColumnSize = u"SIZE";
inline constexpr const char16_t* kColumnAttr = u"ATTR";
inline constexpr const char16_t* kColumnPathId = u"PATHID";
inline constexpr const char16_t* kColumnMd5 = u"MD5";
inline constexpr const char16_t* kColumnCrc32 = u"CRC32";
inline constexpr const char16_t* kColumnQ32 = u"Q32";

class ColumnSet {
public:
    ColumnSet(const char16_t* filterText, std::uint8_t caseSensitive, std::uint32_t columnMask,
              const FsSignatureLists* signatureLists);
    ~ColumnSet();
    ColumnSet(const ColumnSet&) = delete;
    ColumnSet& operator=(const ColumnSet&) = delete;

    ColumnList& columns() { return columns_; }
    // The column at its place in the list; null if it could not be built.
    Field* column(Column which) const;
    FilterExpression* filter() const { return filter_.get(); }
    // The filter's verdict for the values the columns hold now.
    std::int32_t verdict();
    // True once the filter has shown that it names no column: the walker
    // need not store them.
    bool verdictIgnoresColumns() const;
    // Whether the verdicts read a file's status (its size or attributes):
    // before the first verdict has parsed the filter, whether its text names
    // either column; asked for every file, answered once parsed from memory.
    bool verdictReadsStatus() const;

    std::uint8_t caseSensitive() const { return caseSensitive_; }
    std::uint32_t columnMask() const { return columnMask_; }
    const FsSignatureLists* signatureLists() const { return signatureLists_; }

private:
    std::uint8_t caseSensitive_ = 0;
    ColumnList columns_;
    std::unique_ptr<FilterExpression> filter_;
    std::uint32_t columnMask_;
    const FsSignatureLists* signatureLists_;
    mutable std::int8_t readsStatus_ = -1;  // verdictReadsStatus once the filter is parsed; -1 before
};

}  // namespace fscommon
