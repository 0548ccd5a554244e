#include "fscommon/filter/filterexpression.h"

#include <vector>

#include "fscanner/fsrecords.h"
#include "fscommon/filter/syntaxanalyzer.h"

namespace fscommon {

namespace {

// Whether any leaf of the tree passes `test`.
template <class Test>
bool anyLeaf(const TreeNode* root, Test&& test) {
    std::vector<const TreeNode*> pending;
    if (root != nullptr) pending.push_back(root);
    while (!pending.empty()) {
        const TreeNode* node = pending.back();
        pending.pop_back();
        if (node->isLeaf()) {
            if (test(*node)) return true;
            continue;
        }
        if (node->left != nullptr) pending.push_back(node->left);
        if (node->right != nullptr) pending.push_back(node->right);
    }
    return false;
}

// Whether any leaf of the tree names a column (bracketed or bare).
bool namesAColumn(const TreeNode* root) {
    return anyLeaf(root,
                   [](const TreeNode& leaf) { return leaf.kind == kTokenBracketName || leaf.kind == kTokenBareName; });
}

bool sameName(const char16_t* a, const char16_t* b) {
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// Whether any bracketed leaf of the tree names `name` (column names match exactly).
bool namesColumn(const TreeNode* root, const char16_t* name) {
    return anyLeaf(root, [name](const TreeNode& leaf) {
        return leaf.kind == kTokenBracketName && sameName(leaf.tokenText(), name);
    });
}

// Whether `text` holds `[name]` anywhere: every bracketed name the parse can
// find is such a piece of the text, so before a parse this answers for it,
// erring only towards yes (a piece inside a string).
bool textHoldsBracketName(const char16_t* text, const char16_t* name) {
    if (text == nullptr) return false;
    for (const char16_t* at = text; *at != 0; ++at) {
        if (*at != u'[') continue;
        const char16_t* a = at + 1;
        const char16_t* b = name;
        for (; *b != 0 && *a == *b; ++a, ++b) {
        }
        if (*b == 0 && *a == u']') return true;
    }
    return false;
}

}  // namespace

bool FilterExpression::names(const char16_t* name) const {
    if (needsParse_ != 0) return textHoldsBracketName(text_, name);
    if (constant_ != 0 || parseFailed_ != 0) return false;
    return namesColumn(analyzer_->tree().root(), name);
}

FilterExpression::FilterExpression(const char16_t* text)
    : analyzer_(std::make_unique<SyntaxAnalyzer>()), text_(fsrecords::duplicateText(text)) {
    valid_ = text_ != nullptr ? 1 : 0;
    result_.keepTextBlock();  // overwritten by every file's evaluation
}

FilterExpression::~FilterExpression() { fsrecords::releaseText(text_); }

bool FilterExpression::bind(ColumnList* columns) {
    if (valid_ == 0 || columns == nullptr) return false;
    bracketVariables_ = columns;
    return true;
}

std::int32_t FilterExpression::evaluate(std::uint8_t caseSensitive) {
    if (valid_ == 0 || parseFailed_ != 0) return -1;
    if (constant_ != 0 && caseSensitive == constantCase_) return constantVerdict_;
    if (needsParse_ != 0) {
        needsParse_ = 0;
        const ParseResult parsed = analyzer_->parse(text_, bracketVariables_, bareVariables_, result_, caseSensitive);
        if (parsed == ParseResult::failed) parseFailed_ = 1;
        if (parsed != ParseResult::parsed) return -1;
        // A filter that names no column, such as the default "1", gives every
        // file the verdict of the first (evaluations of it that fail are not
        // kept, so each file still fails with its message).
        if (!namesAColumn(analyzer_->tree().root())) {
            constant_ = 1;
            constantCase_ = caseSensitive;
            constantVerdict_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(result_.number));
        }
    } else if (analyzer_->evaluateTree(bracketVariables_, bareVariables_, result_, caseSensitive) != 0) {
        return -1;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(result_.number));
}

}  // namespace fscommon
