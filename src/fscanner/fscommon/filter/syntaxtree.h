#pragma once
// The stored form of a parsed filter: a binary tree of tokens, evaluated again
// for every file. Evaluation and destruction use explicit stacks, so a chain of
// any length (operators of one level nest to the left) costs no call depth.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fscommon/filter/exprvalue.h"
#include "fscommon/filter/lexer.h"
#include "fscommon/filter/parsemessage.h"

class CcLogWrapper;

namespace fscommon {

class ColumnList;
class Field;
class PatternSet;

// One node: an operand leaf (number, string or pattern list, bracketed or bare
// name), an empty leaf (kind none, value 0), or an operator with its children.
// A unary operator's operand is its left child; its right child is an empty leaf.
struct TreeNode {
    TreeNode() = default;
    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;
    // Releases the node's own text and cached value, never its children.
    ~TreeNode();

    bool isLeaf() const { return left == nullptr && right == nullptr; }
    // Takes the operand token (text and pattern set included).
    void fillLeaf(const Token& token);
    const char16_t* tokenText() const { return text != nullptr ? text : u""; }

    TreeNode* left = nullptr;   // owned
    TreeNode* right = nullptr;  // owned
    std::uint8_t kind = kTokenNone;
    std::int64_t value = 0;
    PatternSet* patternSet = nullptr;  // owned by the lexer that read the literal
    char16_t* text = nullptr;          // text heap; null for operators and numbers
    std::size_t textLength = 0;
    // The value of a pattern-list operand, built once with the leaf.
    ExprValue* cachedValue = nullptr;
    // The column a name leaf found last, and the revision of its list then.
    mutable std::uint64_t boundRevision = 0;
    mutable const Field* boundField = nullptr;
};

// Destroys a tree without recursion.
void destroyTree(TreeNode* root);

// How an evaluation ended. The parse's own evaluation of the first file turns
// a string-space error into a failed parse (fatal); any other failure, and
// every failure of later evaluations, fails that file alone.
enum class EvaluationStatus : std::uint8_t { ok, failed, fatal };

struct EvaluationContext {
    const ColumnList* bracketVariables = nullptr;
    const ColumnList* bareVariables = nullptr;
    bool caseSensitive = false;
    bool firstEvaluation = false;  // the parse's own: its messages and fatal limits
};

class SyntaxTree {
public:
    explicit SyntaxTree(CcLogWrapper* log) : log_(log) {}
    ~SyntaxTree() { clear(); }
    SyntaxTree(const SyntaxTree&) = delete;
    SyntaxTree& operator=(const SyntaxTree&) = delete;

    TreeNode*& rootSlot() { return root_; }
    const TreeNode* root() const { return root_; }
    void clear();
    // Sizes the evaluation stacks for the current tree, so that evaluating it
    // allocates nothing.
    void prepare();

    // The value of a subtree into `out` (untouched unless ok).
    EvaluationStatus l_value(const TreeNode* node, const EvaluationContext& context, ExprValue& out);
    // Applies an operator node to its operands; the result replaces `left`.
    EvaluationStatus resolve(const TreeNode& op, ExprValue& left, const ExprValue& right,
                             const EvaluationContext& context);
    // The message of the last evaluation that ended fatal.
    ParseMessage fatalFailure() const { return fatalFailure_; }

private:
    struct Frame {
        const TreeNode* node;
        std::uint8_t stage;
    };

    EvaluationStatus loadLeaf(const TreeNode* leaf, const EvaluationContext& context, ExprValue& slot);
    EvaluationStatus arithmetic(const TreeNode& op, ExprValue& left, const ExprValue& right,
                                const EvaluationContext& context);
    // Traces the evaluation's message; `fatalWhenFirst` names the parse's
    // failure when the parse's own evaluation must end there (none: only this
    // file fails).
    EvaluationStatus fail(int line, const EvaluationContext& context, const char* firstFunction,
                          const char* firstMessage, const char* laterFunction, const char* laterMessage,
                          ParseMessage fatalWhenFirst);

    TreeNode* root_ = nullptr;
    CcLogWrapper* log_;
    std::vector<Frame> frames_;
    std::unique_ptr<ExprValue[]> values_;
    std::size_t valueCapacity_ = 0;
    ParseMessage fatalFailure_ = ParseMessage::none;
};

}  // namespace fscommon
