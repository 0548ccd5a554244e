#include "fscommon/filter/syntaxanalyzer.h"

#include <memory>

#include "fscommon/filter/fields.h"
#include "host/cclogwrapper.h"

namespace fscommon {

namespace {

constexpr const char* kUnit = "src/fscanner/fscommon/syntaxanalyzer";

bool isOperator(const Token& token, std::uint8_t kind, std::int64_t op) {
    return token.kind == kind && token.value == op;
}

}  // namespace

SyntaxAnalyzer::SyntaxAnalyzer() : log_(getCcLogFs()), tree_(log_) {}

std::uint8_t SyntaxAnalyzer::fail(int line, const char* function, ParseMessage which, std::size_t at,
                                  const char* message, const char* argument) {
    if (argument != nullptr)
        log_->traceMAX(line, kUnit, function, message, argument);
    else
        log_->traceMAX(line, kUnit, function, message);
    errorFlag_ = 1;
    failure_ = which;
    failureOffset_ = at;
    return kValueNumeric;
}

// A number whose text holds a fraction, or runs past the characters that give
// its value, reads as what those characters give (0 where a point is among them).
void SyntaxAnalyzer::noteNumber(const Token& token, std::size_t at) {
    // Needs the lexer to be still on this token, as the token's end moves with the next read. For
    // 12.5 the point at index 2 sets cut, and the note gets length 4.
    const std::size_t length = lexer_.tokenEnd() - at;
    const char16_t* text = lexer_.text() + at;
    bool cut = length > kNumberSignificant;
    for (std::size_t i = 0; i < length && !cut; ++i) cut = text[i] == u'.';
    if (cut) notes_.push_back({ParseOddity::numberCut, at, length, token.value});
}

EvaluationContext SyntaxAnalyzer::context(bool firstEvaluation) const {
    EvaluationContext context;
    context.bracketVariables = bracketVariables_;
    context.bareVariables = bareVariables_;
    context.caseSensitive = caseSensitive_ != 0;
    context.firstEvaluation = firstEvaluation;
    return context;
}

ParseResult SyntaxAnalyzer::parse(const char16_t* text, const ColumnList* bracketVariables,
                                  const ColumnList* bareVariables, ExprValue& out, std::uint8_t caseSensitive) {
    // Reset first, so that after a failed parse evaluateTree fails too instead of using an older
    // tree.
    treeReady_ = false;
    failure_ = ParseMessage::none;
    failureOffset_ = kNoTextOffset;
    notes_.clear();
    if (text == nullptr) {
        errorFlag_ = 1;
        failure_ = ParseMessage::noText;
        return ParseResult::failed;
    }
    errorFlag_ = 0;
    bracketVariables_ = bracketVariables;
    bareVariables_ = bareVariables;
    caseSensitive_ = caseSensitive;
    nesting_ = 0;
    tree_.clear();  // before the lexer releases the pattern sets the old tree points to
    lexer_.setText(text);
    // Each level expects an empty leaf in its slot: factor fills it, and join moves it down when
    // an operator follows.
    tree_.rootSlot() = new TreeNode();

    bExpression(tree_.rootSlot());
    if (errorFlag_ == 0) {
        // bExpression stops at the first token it cannot use and puts it back, so anything but the
        // end is left over here: in "1 2" the 2 is reported.
        lexer_.next();
        if (lexer_.state() != kLexerEnd) {
            fail(__LINE__, "parse", ParseMessage::expectedOperator, lexer_.tokenOffset(),
                 "SyntaxAnalyzer::parse - expected operator.\n");
        }
    }
    if (errorFlag_ != 0) return ParseResult::failed;

    tree_.prepare();
    // The tree stays usable even when this first evaluation ends in valueFailed, so evaluateTree
    // may try again with other columns; errorFlag_ is then still 0. Only a fatal status withdraws
    // the tree.
    treeReady_ = true;
    switch (tree_.l_value(tree_.root(), context(true), out)) {
        case EvaluationStatus::ok: return ParseResult::parsed;
        case EvaluationStatus::failed: return ParseResult::valueFailed;
        case EvaluationStatus::fatal: break;
    }
    errorFlag_ = 1;
    failure_ = tree_.fatalFailure();
    treeReady_ = false;
    return ParseResult::failed;
}

std::uint8_t SyntaxAnalyzer::evaluateTree(const ColumnList* bracketVariables, const ColumnList* bareVariables,
                                          ExprValue& out, std::uint8_t caseSensitive) {
    errorFlag_ = 0;
    bracketVariables_ = bracketVariables;
    bareVariables_ = bareVariables;
    caseSensitive_ = caseSensitive;
    if (!treeReady_ || tree_.l_value(tree_.root(), context(false), out) != EvaluationStatus::ok) errorFlag_ = 1;
    return errorFlag_;
}

// Makes chains left-associative by pushing what slot holds down to the left. For 1 - 2 - 3 the
// slot goes from 1 to (1 - 2), then to ((1 - 2) - 3), the caller filling the new right leaf each
// time. slot changes only after both nodes are allocated, so a failed allocation leaves the tree
// as it was.
TreeNode* SyntaxAnalyzer::join(TreeNode*& slot, std::uint8_t kind, std::int64_t op) {
    auto node = std::make_unique<TreeNode>();
    node->right = new TreeNode();
    node->kind = kind;
    node->value = op;
    node->left = slot;
    slot = node.release();
    return slot;
}

// Bounds the recursion through parentheses and unary operators. After true the caller must
// decrement nesting_ when its operand is done; after false nothing was counted.
bool SyntaxAnalyzer::enterNesting(std::size_t at) {
    if (nesting_ >= kMaxNesting) {
        fail(__LINE__, "factor", ParseMessage::nestedTooDeeply, at,
             "SyntaxAnalyzer::factor - expression nested too deeply\n");
        return false;
    }
    ++nesting_;
    return true;
}

// A lone operand passes its type up unchecked, a string too, because types are tested only where
// an operator joins two. left needs no update in the loop, as the test has shown it to be numeric.
std::uint8_t SyntaxAnalyzer::bExpression(TreeNode*& slot) {
    std::uint8_t left = bTerm(slot);
    if (errorFlag_ != 0) return left;
    while (isOperator(lexer_.next(), kTokenLogical, kOpOr)) {
        const std::size_t at = lexer_.tokenOffset();
        TreeNode* node = join(slot, kTokenLogical, kOpOr);
        const std::uint8_t right = bTerm(node->right);
        if (errorFlag_ != 0) return left;
        if (left != kValueNumeric || right != kValueNumeric) {
            return fail(__LINE__, "bExpression", ParseMessage::orOperands, at,
                        "SyntaxAnalyzer::bExpression - bExpression operands of different types or not NUMERIC\n");
        }
    }
    lexer_.unget();
    return left;
}

std::uint8_t SyntaxAnalyzer::bTerm(TreeNode*& slot) {
    std::uint8_t left = relation(slot);
    if (errorFlag_ != 0) return left;
    while (isOperator(lexer_.next(), kTokenLogical, kOpAnd)) {
        const std::size_t at = lexer_.tokenOffset();
        TreeNode* node = join(slot, kTokenLogical, kOpAnd);
        const std::uint8_t right = relation(node->right);
        if (errorFlag_ != 0) return left;
        if (left != kValueNumeric || right != kValueNumeric) {
            return fail(__LINE__, "bTerm", ParseMessage::andOperands, at,
                        "SyntaxAnalyzer::bTerm - bTerm operands of different types or not NUMERIC\n");
        }
    }
    lexer_.unget();
    return left;
}

std::uint8_t SyntaxAnalyzer::relation(TreeNode*& slot) {
    std::uint8_t left = expression(slot);
    if (errorFlag_ != 0) return left;
    for (;;) {
        const Token& token = lexer_.next();
        if (token.kind != kTokenRelational) break;
        const std::size_t at = lexer_.tokenOffset();
        TreeNode* node = join(slot, kTokenRelational, token.value);
        const std::uint8_t right = expression(node->right);
        if (errorFlag_ != 0) return left;
        if (left != right) {
            return fail(__LINE__, "relation", ParseMessage::relationOperands, at,
                        "SyntaxAnalyzer::relation - relation operands of different types!\n");
        }
        left = kValueNumeric;
    }
    lexer_.unget();
    return left;
}

std::uint8_t SyntaxAnalyzer::expression(TreeNode*& slot) {
    std::uint8_t left = term(slot);
    if (errorFlag_ != 0) return left;
    for (;;) {
        const Token& token = lexer_.next();
        // The bitwise or shares this level with plus and minus, unlike in C: 6 | 1 + 1 groups as
        // (6 | 1) + 1, not as 6 | (1 + 1).
        if (token.kind != kTokenArithmetic ||
            (token.value != kOpAdd && token.value != kOpSubtract && token.value != kOpBitOr)) {
            break;
        }
        // Copied because the test below needs it after term has read on, when the token reference
        // may show another token.
        const std::int64_t op = token.value;
        const std::size_t at = lexer_.tokenOffset();
        TreeNode* node = join(slot, kTokenArithmetic, op);
        const std::uint8_t right = term(node->right);
        if (errorFlag_ != 0) return left;
        if (left != right) {
            return fail(__LINE__, "expression", ParseMessage::expressionOperands, at,
                        "SyntaxAnalyzer::expression - expression operands of different types or not NUMERIC\n");
        }
        // The types are equal by now, so testing left covers both. Two strings joined by + give a
        // string again, so left stays as it is.
        if (left == kValueString && op != kOpAdd) {
            return fail(__LINE__, "expression", ParseMessage::notOnStrings, at,
                        "SyntaxAnalyzer::expression - operator '%s' not permitted on string type\n",
                        op == kOpSubtract ? "-" : "|");
        }
    }
    lexer_.unget();
    return left;
}

std::uint8_t SyntaxAnalyzer::term(TreeNode*& slot) {
    std::uint8_t left = factor(slot);
    if (errorFlag_ != 0) return left;
    for (;;) {
        const Token& token = lexer_.next();
        if (token.kind != kTokenArithmetic ||
            (token.value != kOpMultiply && token.value != kOpDivide && token.value != kOpBitAnd)) {
            break;
        }
        const std::size_t at = lexer_.tokenOffset();
        TreeNode* node = join(slot, kTokenArithmetic, token.value);
        const std::uint8_t right = factor(node->right);
        if (errorFlag_ != 0) return left;
        if (left != kValueNumeric || right != kValueNumeric) {
            return fail(__LINE__, "term", ParseMessage::termOperands, at,
                        "SyntaxAnalyzer::term - term operands of different types or not NUMERIC\n");
        }
    }
    lexer_.unget();
    return left;
}

// join makes the leaf from slot the left child; the operand is parsed into it, and the right child
// stays an empty leaf. Since the operand is a factor, the operator binds tighter than the binary
// ones: -2 * 3 groups as (-2) * 3.
std::uint8_t SyntaxAnalyzer::unary(TreeNode*& slot, std::uint8_t kind, std::int64_t op, std::size_t at) {
    if (!enterNesting(at)) return kValueNumeric;
    TreeNode* node = join(slot, kind, op);
    const std::uint8_t operand = factor(node->left);
    --nesting_;
    if (errorFlag_ != 0) return operand;
    if (operand != kValueNumeric) {
        return fail(__LINE__, "factor", ParseMessage::unaryOperand, at,
                    "SyntaxAnalyzer::factor - factor operand is not NUMERIC\n");
    }
    return kValueNumeric;
}

std::uint8_t SyntaxAnalyzer::factor(TreeNode*& slot) {
    const Token& token = lexer_.next();
    const std::size_t at = lexer_.tokenOffset();
    switch (token.kind) {
        case kTokenNumber:
            noteNumber(token, at);
            slot->fillLeaf(token);
            return kValueNumeric;
        case kTokenString: slot->fillLeaf(token); return kValueString;
        case kTokenBracketName:
        case kTokenBareName: {
            const ColumnList* list = token.kind == kTokenBracketName ? bracketVariables_ : bareVariables_;
            const Field* field = findField(list, token.tokenText());
            if (field == nullptr) {
                return fail(__LINE__, "factor", ParseMessage::variableNotFound, at,
                            "SyntaxAnalyzer::factor - variable specified not found!\n");
            }
            std::uint8_t type = kValueNumeric;
            switch (field->fieldType()) {
                case kFieldInt8:
                case kFieldInt16:
                case kFieldInt32:
                case kFieldInt64: break;
                case kFieldText: type = kValueString; break;
                default:
                    return fail(__LINE__, "factor", ParseMessage::unknownColumnType, at,
                                "SyntaxAnalyzer::factor - typeXXX unknown!\n");
            }
            slot->fillLeaf(token);
            return type;
        }
        case kTokenArithmetic:
            if (token.value != kOpAdd && token.value != kOpSubtract) {
                return fail(__LINE__, "factor", ParseMessage::expectedSign, at,
                            "SyntaxAnalyzer::factor - expected '+' or '-'!\n");
            }
            return unary(slot, kTokenArithmetic, token.value == kOpAdd ? kOpUnaryPlus : kOpUnaryMinus, at);
        case kTokenLogical:
            if (token.value != kOpNot) {
                return fail(__LINE__, "factor", ParseMessage::expectedNot, at,
                            "SyntaxAnalyzer::factor - expected '!'\n");
            }
            return unary(slot, kTokenLogical, kOpNot, at);
        case kTokenParenthesis: {
            if (token.value == kOpClose) {
                // Consumed: the operand stays an empty leaf.
                notes_.push_back({ParseOddity::emptyOperand, at, 1, 0});
                return kValueNumeric;
            }
            if (!enterNesting(at)) return kValueNumeric;
            const std::uint8_t type = bExpression(slot);
            --nesting_;
            if (errorFlag_ != 0) return type;
            if (!isOperator(lexer_.next(), kTokenParenthesis, kOpClose)) {
                return fail(__LINE__, "factor", ParseMessage::expectedClose, lexer_.tokenOffset(),
                            "SyntaxAnalyzer::factor - expected ')'\n");
            }
            return type;
        }
        default:
            if (token.kind == kTokenNone && lexer_.state() == kLexerNumberOutOfRange) {
                return fail(__LINE__, "factor", ParseMessage::numberOutOfRange, at,
                            "SyntaxAnalyzer::factor - number out of range!\n");
            }
            return fail(__LINE__, "factor", ParseMessage::unexpectedSequence, at,
                        "SyntaxAnalyzer::factor - unexpected sequence!\n");
    }
}

}  // namespace fscommon
