#pragma once
// The compiled filter of one column set: its first verdict parses the text,
// every later one evaluates the stored tree against the current columns.
// A file is reported only for the verdict 1; -1 means the filter failed.
#include <cstdint>
#include <memory>

#include "fscommon/filter/exprvalue.h"

namespace fscommon {

class ColumnList;
class SyntaxAnalyzer;

class FilterExpression {
public:
    explicit FilterExpression(const char16_t* text);
    ~FilterExpression();
    FilterExpression(const FilterExpression&) = delete;
    FilterExpression& operator=(const FilterExpression&) = delete;

    // Makes `columns` the list for bracketed names; false (and no change) when
    // the filter is not valid or the list is null.
    bool bind(ColumnList* columns);
    // The verdict for the file whose values the columns hold: the low 32 bits
    // of the value, or -1.
    std::int32_t evaluate(std::uint8_t caseSensitive);

    bool valid() const { return valid_ != 0; }
    bool parseFailed() const { return parseFailed_ != 0; }
    bool needsParse() const { return needsParse_ != 0; }
    // True once a parse has shown that the filter names no column: every
    // later verdict is the first one, whatever the columns hold.
    bool constant() const { return constant_ != 0; }
    // Whether the filter names the column `name` (bracketed); before a parse,
    // whether its text holds `[name]` at all.
    bool names(const char16_t* name) const;
    const ExprValue& result() const { return result_; }
    // The parser, for what its last parse said (its failure and odd readings).
    const SyntaxAnalyzer& analyzer() const { return *analyzer_; }

private:
    std::unique_ptr<SyntaxAnalyzer> analyzer_;
    char16_t* text_ = nullptr;
    std::uint8_t valid_ = 0;
    std::uint8_t needsParse_ = 1;
    std::uint8_t parseFailed_ = 0;
    std::uint8_t constant_ = 0;
    std::uint8_t constantCase_ = 0;
    std::int32_t constantVerdict_ = 0;
    ExprValue result_;
    ColumnList* bracketVariables_ = nullptr;
    ColumnList* bareVariables_ = nullptr;  // never supplied: bare names never resolve
};

}  // namespace fscommon
