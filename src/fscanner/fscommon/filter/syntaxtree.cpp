#include "fscommon/filter/syntaxtree.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "fscommon/filter/fields.h"
#include "fscommon/filter/patternset.h"
#include "fscommon/text/texthelper.h"
#include "host/base.h"
#include "host/cclogwrapper.h"

namespace fscommon {

namespace {

constexpr const char* kUnit = "src/fscanner/fscommon/syntaxanalyzer";

// l_value() resolves these operators as soon as the left child is known and never visits the right
// one.
bool isUnary(const TreeNode& node) {
    return (node.kind == kTokenArithmetic && (node.value == kOpUnaryPlus || node.value == kOpUnaryMinus)) ||
           (node.kind == kTokenLogical && node.value == kOpNot);
}

bool isLogical(const TreeNode& node, std::int64_t op) { return node.kind == kTokenLogical && node.value == op; }

// Sums, products and negations are computed unsigned, where overflow wraps instead of being
// undefined, and converted back here: the largest int64 plus 1 becomes the smallest.
std::int64_t wrap(std::uint64_t value) { return static_cast<std::int64_t>(value); }

// "==" between two strings: a pattern list on the right is matched against the
// lowered left text; a right text with a wildcard is a pattern; else the texts
// are compared. Only the right operand is ever a pattern.
bool stringsEqual(ExprValue& left, const ExprValue& right, bool caseSensitive) {
    if (right.patternSet != nullptr) {
        // Lowering in place spoils the left text, which is acceptable because resolve() overwrites
        // the left value with the 0 or 1 of the comparison. The caseSensitive flag plays no part
        // in this branch.
        toLowerInPlace(left.mutableString());
        return matchPatterns(right.patternSet, left.string(), left.length());
    }
    if (hasWildcard(right.string())) return matchWildcard(right.string(), left.string(), caseSensitive);
    return compareText(right.string(), left.string(), caseSensitive) == 0;
}

bool relationHolds(std::int64_t op, ExprValue& left, const ExprValue& right, bool caseSensitive) {
    // Testing the left type is enough, since resolve() gets here only with two numbers or two
    // strings.
    if (left.valueType == kValueNumeric) {
        const std::int64_t a = left.number;
        const std::int64_t b = right.number;
        switch (op) {
            case kOpEqual: return a == b;
            case kOpGreaterEqual: return a >= b;
            case kOpLessEqual: return a <= b;
            case kOpGreater: return a > b;
            case kOpLess: return a < b;
            case kOpNotEqual: return a != b;
            default: return false;
        }
    }
    switch (op) {
        case kOpEqual: return stringsEqual(left, right, caseSensitive);
        case kOpNotEqual: return !stringsEqual(left, right, caseSensitive);
        // The ordering operators have no wildcard or pattern-list branch; only "==" and "!=" go
        // through stringsEqual().
        case kOpGreaterEqual: return compareText(left.string(), right.string(), caseSensitive) >= 0;
        case kOpLessEqual: return compareText(left.string(), right.string(), caseSensitive) <= 0;
        case kOpGreater: return compareText(left.string(), right.string(), caseSensitive) > 0;
        case kOpLess: return compareText(left.string(), right.string(), caseSensitive) < 0;
        default: return false;
    }
}

}  // namespace

TreeNode::~TreeNode() {
    zelm_free(text);
    delete cachedValue;
}

void TreeNode::fillLeaf(const Token& token) {
    kind = token.kind;
    value = token.value;
    patternSet = token.patternSet;
    if (token.kind == kTokenString || token.kind == kTokenBracketName || token.kind == kTokenBareName) {
        const std::size_t length = token.textLength();
        // The extra element is for the terminator, which the copy takes from the token's text. The
        // old text is released only after the copy succeeded, so a failed allocation leaves text
        // and textLength as they were.
        auto* copy = static_cast<char16_t*>(zelm_malloc((length + 1) * sizeof(char16_t)));
        if (copy == nullptr) throw std::bad_alloc();
        std::memcpy(copy, token.tokenText(), (length + 1) * sizeof(char16_t));
        zelm_free(text);
        text = copy;
        textLength = length;
    }
    if (patternSet != nullptr) {
        if (cachedValue == nullptr) cachedValue = new ExprValue();
        // Must follow the copy above, because the cached value is built on the node's own text
        // rather than on the token's.
        cachedValue->referTo(tokenText(), textLength, patternSet);
    }
}

void destroyTree(TreeNode* node) {
    // Rotating each left child up turns the tree into a right spine, which is
    // released node by node.
    while (node != nullptr) {
        if (node->left != nullptr) {
            // For (a+b)+c the inner "+" moves above the outer one, which takes over b as its left
            // child; then a moves above the inner "+". Now a has no left child and is deleted
            // first, and the loop goes on down the right links. No memory is allocated for this.
            TreeNode* child = node->left;
            node->left = child->right;
            child->right = node;
            node = child;
        } else {
            // Read before the delete, since the link is gone with the node; the destructor leaves
            // the children alone.
            TreeNode* next = node->right;
            delete node;
            node = next;
        }
    }
}

void SyntaxTree::clear() {
    destroyTree(root_);
    // The root is reset so that the destructor's own clear() finds nothing left to delete. The
    // evaluation stacks keep their size for the next tree.
    root_ = nullptr;
}

void SyntaxTree::prepare() {
    // Post-order walk for the height (frames needed) and the most values held
    // at once: a node holds its left value while its right child is evaluated.
    struct Metrics {
        std::size_t height;
        std::size_t values;
    };
    struct Visit {
        const TreeNode* node;
        std::uint8_t stage;
        Metrics left;
    };
    // An empty tree still gets one frame and two values, so l_value() does not take it for an
    // unprepared one.
    Metrics result{0, 1};
    if (root_ != nullptr) {
        std::vector<Visit> stack;
        stack.push_back({root_, 0, {0, 0}});
        while (!stack.empty()) {
            // The entry is addressed by index each time because push_back may move the vector's
            // storage and would invalidate a reference.
            const std::size_t top = stack.size() - 1;
            const TreeNode* node = stack[top].node;
            if (node == nullptr || node->isLeaf()) {
                // A leaf counts as height 1 although l_value() gives an operand leaf no frame, so
                // the height errs on the large side.
                result = {node == nullptr ? 0u : 1u, 1};
                stack.pop_back();
                continue;
            }
            if (stack[top].stage == 0) {
                stack[top].stage = 1;
                stack.push_back({node->left, 0, {0, 0}});
            } else if (stack[top].stage == 1) {
                stack[top].left = result;
                stack[top].stage = 2;
                stack.push_back({node->right, 0, {0, 0}});
            } else {
                const Metrics left = stack[top].left;
                // For a+b*c the product yields {2, 2}, and the sum then yields height 3 and max(1,
                // 1+2) = 3 values, as a waits while b and c are loaded. A chain such as a+b+c
                // nests to the left and needs 2 values however long it grows.
                result = {1 + std::max(left.height, result.height), std::max(left.values, 1 + result.values)};
                stack.pop_back();
            }
        }
    }
    frames_.assign(result.height + 1, Frame{nullptr, 0});
    // The value block only grows; a smaller tree reuses the larger block left by an earlier one.
    if (result.values + 1 > valueCapacity_) {
        values_ = std::make_unique<ExprValue[]>(result.values + 1);
        valueCapacity_ = result.values + 1;
        for (std::size_t i = 0; i < valueCapacity_; ++i) values_[i].keepTextBlock();
    }
}

EvaluationStatus SyntaxTree::fail(int line, const EvaluationContext& context, const char* firstFunction,
                                  const char* firstMessage, const char* laterFunction, const char* laterMessage,
                                  ParseMessage fatalWhenFirst) {
    const char* function = context.firstEvaluation ? firstFunction : laterFunction;
    const char* message = context.firstEvaluation ? firstMessage : laterMessage;
    // A null message means that this case is not traced.
    if (message != nullptr) log_->traceMAX(line, kUnit, function, message);
    if (!context.firstEvaluation || fatalWhenFirst == ParseMessage::none) return EvaluationStatus::failed;
    // Written only on the way to a fatal status and not reset afterwards, so it has meaning only
    // right after an evaluation that returned fatal.
    fatalFailure_ = fatalWhenFirst;
    return EvaluationStatus::fatal;
}

EvaluationStatus SyntaxTree::loadLeaf(const TreeNode* leaf, const EvaluationContext& context, ExprValue& slot) {
    switch (leaf->kind) {
        case kTokenNumber: slot.setNumber(leaf->value); return EvaluationStatus::ok;
        case kTokenString:
            slot.referTo(leaf->tokenText(), leaf->textLength, leaf->patternSet);
            return EvaluationStatus::ok;
        case kTokenBracketName:
        case kTokenBareName: break;
        default:
            slot.setNumber(0);  // an empty leaf
            return EvaluationStatus::ok;
    }
    const ColumnList* list = leaf->kind == kTokenBracketName ? context.bracketVariables : context.bareVariables;
    const Field* field = nullptr;
    if (list != nullptr && leaf->boundRevision == list->revision()) {
        field = leaf->boundField;
    } else if ((field = findField(list, leaf->tokenText())) != nullptr) {
        leaf->boundRevision = list->revision();
        leaf->boundField = field;
    }
    if (field == nullptr) {
        return fail(__LINE__, context, "factor", "SyntaxAnalyzer::factor - variable specified not found!\n", "l_value",
                    "SyntaxTree::l_value - variable specified not found!\n", ParseMessage::variableNotFound);
    }
    switch (field->fieldType()) {
        case kFieldInt8: slot.setNumber(getInt8(field)); return EvaluationStatus::ok;
        case kFieldInt16: slot.setNumber(getInt16(field)); return EvaluationStatus::ok;
        case kFieldInt32: slot.setNumber(getInt32(field)); return EvaluationStatus::ok;
        case kFieldInt64: slot.setNumber(getInt64(field)); return EvaluationStatus::ok;
        case kFieldText: {
            const auto* column = static_cast<const TextField*>(field);
            if (column->length() >= kStringSpace) {
                return fail(__LINE__, context, "factor", "SyntaxAnalyzer::factor - string space not available\n",
                            "l_value", "SyntaxTree::l_value - string space not available\n",
                            ParseMessage::columnTextTooLong);
            }
            slot.referTo(column->text(), column->length());
            return EvaluationStatus::ok;
        }
        default:
            return fail(__LINE__, context, "factor", "SyntaxAnalyzer::factor - typeXXX unknown!\n", "l_value", nullptr,
                        ParseMessage::unknownColumnType);
    }
}

EvaluationStatus SyntaxTree::arithmetic(const TreeNode& op, ExprValue& left, const ExprValue& right,
                                        const EvaluationContext& context) {
    // The number stays as it is. For a unary operator l_value() passes the same object as left and
    // right, so both are read before the result is written.
    if (op.value == kOpUnaryPlus) return EvaluationStatus::ok;
    const auto a = static_cast<std::uint64_t>(left.number);
    const auto b = static_cast<std::uint64_t>(right.number);
    switch (op.value) {
        // Negating the smallest int64 gives the same number again, as its positive counterpart
        // does not fit.
        case kOpUnaryMinus: left.number = wrap(0 - a); return EvaluationStatus::ok;
        case kOpAdd: left.number = wrap(a + b); return EvaluationStatus::ok;
        case kOpSubtract: left.number = wrap(a - b); return EvaluationStatus::ok;
        case kOpMultiply: left.number = wrap(a * b); return EvaluationStatus::ok;
        case kOpBitAnd: left.number = wrap(a & b); return EvaluationStatus::ok;
        case kOpBitOr: left.number = wrap(a | b); return EvaluationStatus::ok;
        case kOpDivide:
            // ParseMessage::none keeps this from being fatal even while parsing: the divisor may
            // come from a column, so the next file can still succeed.
            if (right.number == 0) {
                return fail(__LINE__, context, "term", "SyntaxAnalyzer::term - division by zero\n", "resolve",
                            "SyntaxTree::resolve - division by zero\n", ParseMessage::none);
            }
            // The one quotient that does not fit: the smallest int64 divided by -1 would be 2^63,
            // and the signed division would be undefined.
            if (right.number == -1 && left.number == std::numeric_limits<std::int64_t>::min()) {
                return fail(__LINE__, context, "term", "SyntaxAnalyzer::term - quotient out of range\n", "resolve",
                            "SyntaxTree::resolve - quotient out of range\n", ParseMessage::none);
            }
            // Truncates toward zero, so -7 / 2 is -3.
            left.number /= right.number;
            return EvaluationStatus::ok;
        default: return EvaluationStatus::ok;
    }
}

EvaluationStatus SyntaxTree::resolve(const TreeNode& op, ExprValue& left, const ExprValue& right,
                                     const EvaluationContext& context) {
    const bool unary = isUnary(op);
    const bool bothNumeric = left.valueType == kValueNumeric && (unary || right.valueType == kValueNumeric);
    const bool bothStrings = !unary && left.valueType == kValueString && right.valueType == kValueString;
    if (op.kind == kTokenArithmetic && op.value == kOpAdd && bothStrings) {
        if (!concatenationFits(left.length(), right.length())) {
            return fail(__LINE__, context, "expression",
                        "SyntaxAnalyzer::expression - string space not available for concatenation\n", "resolve",
                        "SyntaxTree::resolve - string space not available for concatenation\n",
                        ParseMessage::concatenationTooLong);
        }
        left.appendString(right.string(), right.length());
        left.patternSet = nullptr;
        return EvaluationStatus::ok;
    }
    if (op.kind == kTokenRelational && (bothNumeric || bothStrings)) {
        left.setNumber(relationHolds(op.value, left, right, context.caseSensitive) ? 1 : 0);
        return EvaluationStatus::ok;
    }
    if (!bothNumeric) {
        // A tree evaluated against other columns than it was parsed with.
        return fail(__LINE__, context, "resolve", "SyntaxTree::resolve - operands of unexpected types\n", "resolve",
                    "SyntaxTree::resolve - operands of unexpected types\n", ParseMessage::none);
    }
    switch (op.kind) {
        case kTokenArithmetic: return arithmetic(op, left, right, context);
        case kTokenLogical:
            if (op.value == kOpNot)
                left.setNumber(left.number == 0 ? 1 : 0);
            else if (op.value == kOpAnd)
                left.setNumber(left.number != 0 && right.number != 0 ? 1 : 0);
            else
                left.setNumber(left.number != 0 || right.number != 0 ? 1 : 0);
            return EvaluationStatus::ok;
        default: return EvaluationStatus::ok;
    }
}

EvaluationStatus SyntaxTree::l_value(const TreeNode* node, const EvaluationContext& context, ExprValue& out) {
    if (node == nullptr) {
        out.setNumber(0);
        return EvaluationStatus::ok;
    }
    // Catches only a tree that was never prepared. After the tree has changed, the caller must run
    // prepare() itself, or the unchecked indexing below could run past stacks sized for a smaller
    // tree.
    if (valueCapacity_ == 0 || frames_.empty()) prepare();
    ExprValue* values = values_.get();
    if (node->isLeaf()) {
        const EvaluationStatus status = loadLeaf(node, context, values[0]);
        if (status == EvaluationStatus::ok) out = values[0];
        return status;
    }
    // Raw pointers stay valid during the loop because nothing in it resizes either stack.
    Frame* frames = frames_.data();
    std::size_t depth = 0;  // frames in use
    std::size_t held = 0;   // values in use
    // An operand: a subtree gets a frame of its own (true), a leaf (0 for
    // none) goes onto the values.
    EvaluationStatus leafStatus = EvaluationStatus::ok;
    const auto enter = [&](const TreeNode* child) {
        if (child != nullptr && !child->isLeaf()) {
            frames[depth++] = {child, 0};
            return true;
        }
        if (child == nullptr) {
            values[held].setNumber(0);
        } else {
            leafStatus = loadLeaf(child, context, values[held]);
        }
        if (leafStatus == EvaluationStatus::ok) ++held;
        return false;
    };
    // Tracing 2+3*4: the sum loads 2 into values[0] and pushes a frame for the product, which
    // loads 3 and 4 above it and leaves 12 in values[1]. Back in stage 2, the sum folds values[1]
    // into values[0], which becomes 14.
    frames[depth++] = {node, 0};
    while (depth > 0) {
        Frame& frame = frames[depth - 1];
        const TreeNode& current = *frame.node;
        if (frame.stage == 0) {
            // The stage moves on before the child is entered, so that the frame resumes at the
            // next step once the child's own frame is done. A leaf needs no frame, and control
            // falls straight through to stage 1.
            frame.stage = 1;
            if (enter(current.left)) continue;
            if (leafStatus != EvaluationStatus::ok) return leafStatus;
        }
        if (frame.stage == 1) {
            // The left operand, leaf or subtree, has left its value on top of the stack.
            ExprValue& left = values[held - 1];
            const TreeNode* child = current.right;
            if (isUnary(current)) {
                if (EvaluationStatus status = resolve(current, left, left, context); status != EvaluationStatus::ok) {
                    return status;
                }
                --depth;
                continue;
            }
            // The left value decides: the right subtree is not evaluated.
            if (isLogical(current, kOpAnd) && left.number == 0) {
                left.setNumber(0);
                --depth;
                continue;
            }
            // Only exactly 1, the value comparisons and logical operators yield for true, skips
            // the right side. Another non-zero left value still has the right side evaluated, and
            // a failure there fails the file: 1 || 1/0 gives 1, 5 || 1/0 fails.
            if (isLogical(current, kOpOr) && left.number == 1) {
                left.setNumber(1);
                --depth;
                continue;
            }
            // A pattern list is used straight from its node, without taking a slot on the value
            // stack, so held stays unchanged.
            if (child != nullptr && child->patternSet != nullptr && child->cachedValue != nullptr) {
                if (EvaluationStatus status = resolve(current, left, *child->cachedValue, context);
                    status != EvaluationStatus::ok) {
                    return status;
                }
                --depth;
                continue;
            }
            frame.stage = 2;
            if (enter(child)) continue;
            if (leafStatus != EvaluationStatus::ok) return leafStatus;
        }
        if (EvaluationStatus status = resolve(current, values[held - 2], values[held - 1], context);
            status != EvaluationStatus::ok) {
            return status;
        }
        // The result sits in the left operand's slot; dropping the right one leaves it on top for
        // the parent frame.
        --held;
        --depth;
    }
    // Each subtree leaves exactly one value, so the root's result ends up in the first slot.
    // Failures return earlier and leave out untouched.
    out = values[0];
    return EvaluationStatus::ok;
}

}  // namespace fscommon
