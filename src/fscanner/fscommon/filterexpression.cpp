/*
 * Evaluates a filter text for the current column values; the first call parses and computes in one
 * step, later calls reuse the stored tree.
 */
#include "fscommon/filterexpression.h"

#include "fscanner/fsrecords.h"
#include "fscommon/syntaxanalyzer.h"

FilterExpression::FilterExpression(const char16_t* text)
    : analyzer_(std::make_unique<SyntaxAnalyzer>()), text_(fsrecords::duplicateText(text)) {
    valid_ = text_ != nullptr ? 1 : 0;
}

FilterExpression::~FilterExpression() { fsrecords::releaseText(text_); }

bool FilterExpression::bind(ColumnList* columns) {
    if (valid_ == 0 || columns == nullptr) return false;
    bracketVariables_ = columns;
    return true;
}

std::int32_t FilterExpression::evaluate(std::uint8_t caseSensitive) {
    if (valid_ == 0 || parseFailed_ != 0) return -1;
    if (needsParse_ != 0) {
        needsParse_ = 0;
        const ParseResult parsed = analyzer_->parse(text_, bracketVariables_, bareVariables_, result_, caseSensitive);
        // Only a failed parse is final; after valueFailed the tree is kept, and the next call
        // evaluates it again.
        if (parsed == ParseResult::failed) parseFailed_ = 1;
        if (parsed != ParseResult::parsed) return -1;
    } else if (analyzer_->evaluateTree(bracketVariables_, bareVariables_, result_, caseSensitive) != 0) {
        return -1;
    }
    // Only the low 32 bits survive: 4294967296 comes back as 0.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(result_.number));
}
