/*
 * Builds the eight columns of a scan entry, then a filter bound to that list, so a verdict is
 * computed from whatever values the columns hold when it is asked for. Both live as long as the
 * set, and the filter must be destroyed before the columns it points to.
 */
#include "fscommon/filter/columnset.h"

#include "fscommon/filter/filterexpression.h"

namespace fscommon {

namespace {

struct ColumnDefinition {
    const char16_t* name;
    std::uint32_t type;
};

// Row order must match enum Column, because column() uses the enum value as list index:
// Column::size is 2, and the third row is the 64-bit SIZE.
constexpr ColumnDefinition kColumns[kColumnCount] = {
    {kColumnFileName, kFieldText}, {kColumnShortFileName, kFieldText}, {kColumnSize, kFieldInt64},
    {kColumnAttr, kFieldInt32},    {kColumnPathId, kFieldInt32},       {kColumnMd5, kFieldText},
    {kColumnCrc32, kFieldInt32},   {kColumnQ32, kFieldInt32},
};

}  // namespace

ColumnSet::ColumnSet(const char16_t* filterText, std::uint8_t caseSensitive, std::uint32_t columnMask,
                     const FsSignatureLists* signatureLists)
    : columnMask_(columnMask), signatureLists_(signatureLists) {
    for (const ColumnDefinition& column : kColumns) addField(columns_, column.name, column.type);
    filter_ = std::make_unique<FilterExpression>(filterText);
    filter_->bind(&columns_);
    caseSensitive_ = caseSensitive;
}

// The filter goes first: it refers to the columns.
ColumnSet::~ColumnSet() {
    filter_.reset();
    destroyColumns(columns_);
}

// An index beyond the list or a field without a name gives null, so callers check before storing.
Field* ColumnSet::column(Column which) const {
    const auto index = static_cast<std::size_t>(which);
    Field* field = index < columns_.size() ? columns_.at(index) : nullptr;
    return field != nullptr && field->fieldName() != nullptr ? field : nullptr;
}

std::int32_t ColumnSet::verdict() { return filter_->evaluate(caseSensitive_); }

bool ColumnSet::verdictIgnoresColumns() const { return filter_->constant(); }

// Asked per file, so the name searches stop once the parsed filter's answer is cached.
bool ColumnSet::verdictReadsStatus() const {
    if (readsStatus_ >= 0) return readsStatus_ != 0;
    const bool reads = filter_->names(kColumnSize) || filter_->names(kColumnAttr);
    // Known for good once the filter is parsed; before, from its text.
    if (!filter_->needsParse()) readsStatus_ = reads ? 1 : 0;
    return reads;
}

}  // namespace fscommon
