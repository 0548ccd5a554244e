#pragma once
// The filter parser: recursive descent over the grammar's levels, each level's
// chain of operators read in a loop. It checks the operand types (fixed by the
// literals and the columns' classes), stores the expression as a SyntaxTree
// and evaluates that tree for the current file.
//
// Grammar, lowest precedence first:
//   bExpression: bTerm { "||" bTerm }
//   bTerm:       relation { "&&" relation }
//   relation:    expression { ("==" ">=" "<=" ">" "<" "!=") expression }
//   expression:  term { ("+" "-" "|") term }
//   term:        factor { ("*" "/" "&") factor }
//   factor:      operand | ("+" | "-" | "!") factor | "(" bExpression ")"
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fscommon/filter/exprvalue.h"
#include "fscommon/filter/lexer.h"
#include "fscommon/filter/parsemessage.h"
#include "fscommon/filter/syntaxtree.h"

class CcLogWrapper;

namespace fscommon {

class ColumnList;

enum class ParseResult : std::uint8_t {
    parsed = 0,       // the tree is stored and the value computed
    failed = 1,       // a parse error: no usable tree
    valueFailed = 2,  // the tree is stored, but this file's value could not be computed
};

class SyntaxAnalyzer {
public:
    // Parentheses and unary operators nest at most this deep.
    static constexpr int kMaxNesting = 256;

    SyntaxAnalyzer();
    SyntaxAnalyzer(const SyntaxAnalyzer&) = delete;
    SyntaxAnalyzer& operator=(const SyntaxAnalyzer&) = delete;

    // Parses `text`, stores its tree and computes its value for the current
    // column values into `out` (untouched unless parsed).
    ParseResult parse(const char16_t* text, const ColumnList* bracketVariables, const ColumnList* bareVariables,
                      ExprValue& out, std::uint8_t caseSensitive);
    // Evaluates the stored tree; returns the failure byte (0 on success).
    std::uint8_t evaluateTree(const ColumnList* bracketVariables, const ColumnList* bareVariables, ExprValue& out,
                              std::uint8_t caseSensitive);

    std::uint8_t errorFlag() const { return errorFlag_; }
    const SyntaxTree& tree() const { return tree_; }

    // The message the last parse failed with (none when it parsed), and the
    // offset into its text of the first character it could not use there:
    // the token that did not fit, or the operator whose operands did not.
    ParseMessage failure() const { return failure_; }
    std::size_t failureOffset() const { return failureOffset_; }
    // The odd readings of the last parse, in text order.
    const std::vector<ParseNote>& notes() const { return notes_; }

private:
    // Each rule builds its subtree in `slot` and returns the value type of it.
    std::uint8_t bExpression(TreeNode*& slot);
    std::uint8_t bTerm(TreeNode*& slot);
    std::uint8_t relation(TreeNode*& slot);
    std::uint8_t expression(TreeNode*& slot);
    std::uint8_t term(TreeNode*& slot);
    std::uint8_t factor(TreeNode*& slot);
    std::uint8_t unary(TreeNode*& slot, std::uint8_t kind, std::int64_t op, std::size_t at);

    // A new operator node over the subtree in `slot`, with an empty right leaf.
    TreeNode* join(TreeNode*& slot, std::uint8_t kind, std::int64_t op);
    bool enterNesting(std::size_t at);
    std::uint8_t fail(int line, const char* function, ParseMessage which, std::size_t at, const char* message,
                      const char* argument = nullptr);
    void noteNumber(const Token& token, std::size_t at);
    EvaluationContext context(bool firstEvaluation) const;

    Lexer lexer_;
    std::uint8_t errorFlag_ = 0;
    const ColumnList* bracketVariables_ = nullptr;
    const ColumnList* bareVariables_ = nullptr;
    std::uint8_t caseSensitive_ = 0;
    CcLogWrapper* log_;
    SyntaxTree tree_;  // after the lexer: released before the pattern sets it points to
    bool treeReady_ = false;
    int nesting_ = 0;
    ParseMessage failure_ = ParseMessage::none;
    std::size_t failureOffset_ = kNoTextOffset;
    std::vector<ParseNote> notes_;
};

}  // namespace fscommon
