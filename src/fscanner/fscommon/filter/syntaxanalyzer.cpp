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

std::uint8_t SyntaxAnalyzer::fail(int line, const char* function, const char* message, const char* argument) {
    if (argument != nullptr) log_->traceMAX(line, kUnit, function, message, argument);
    else log_->traceMAX(line, kUnit, function, message);
    errorFlag_ = 1;
    return kValueNumeric;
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
    treeReady_ = false;
    if (text == nullptr) {
        errorFlag_ = 1;
        return ParseResult::failed;
    }
    errorFlag_ = 0;
    bracketVariables_ = bracketVariables;
    bareVariables_ = bareVariables;
    caseSensitive_ = caseSensitive;
    nesting_ = 0;
    tree_.clear();  // before the lexer releases the pattern sets the old tree points to
    lexer_.setText(text);
    tree_.rootSlot() = new TreeNode();

    bExpression(tree_.rootSlot());
    if (errorFlag_ == 0) {
        lexer_.next();
        if (lexer_.state() != kLexerEnd) fail(__LINE__, "parse", "SyntaxAnalyzer::parse - expected operator.\n");
    }
    if (errorFlag_ != 0) return ParseResult::failed;

    tree_.prepare();
    treeReady_ = true;
    switch (tree_.l_value(tree_.root(), context(true), out)) {
        case EvaluationStatus::ok: return ParseResult::parsed;
        case EvaluationStatus::failed: return ParseResult::valueFailed;
        case EvaluationStatus::fatal: break;
    }
    errorFlag_ = 1;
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

TreeNode* SyntaxAnalyzer::join(TreeNode*& slot, std::uint8_t kind, std::int64_t op) {
    auto node = std::make_unique<TreeNode>();
    node->right = new TreeNode();
    node->kind = kind;
    node->value = op;
    node->left = slot;
    slot = node.release();
    return slot;
}

bool SyntaxAnalyzer::enterNesting() {
    if (nesting_ >= kMaxNesting) {
        fail(__LINE__, "factor", "SyntaxAnalyzer::factor - expression nested too deeply\n");
        return false;
    }
    ++nesting_;
    return true;
}

std::uint8_t SyntaxAnalyzer::bExpression(TreeNode*& slot) {
    std::uint8_t left = bTerm(slot);
    if (errorFlag_ != 0) return left;
    while (isOperator(lexer_.next(), kTokenLogical, kOpOr)) {
        TreeNode* node = join(slot, kTokenLogical, kOpOr);
        const std::uint8_t right = bTerm(node->right);
        if (errorFlag_ != 0) return left;
        if (left != kValueNumeric || right != kValueNumeric) {
            return fail(__LINE__, "bExpression",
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
        TreeNode* node = join(slot, kTokenLogical, kOpAnd);
        const std::uint8_t right = relation(node->right);
        if (errorFlag_ != 0) return left;
        if (left != kValueNumeric || right != kValueNumeric) {
            return fail(__LINE__, "bTerm", "SyntaxAnalyzer::bTerm - bTerm operands of different types or not NUMERIC\n");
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
        TreeNode* node = join(slot, kTokenRelational, token.value);
        const std::uint8_t right = expression(node->right);
        if (errorFlag_ != 0) return left;
        if (left != right) {
            return fail(__LINE__, "relation", "SyntaxAnalyzer::relation - relation operands of different types!\n");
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
        if (token.kind != kTokenArithmetic ||
            (token.value != kOpAdd && token.value != kOpSubtract && token.value != kOpBitOr)) {
            break;
        }
        const std::int64_t op = token.value;
        TreeNode* node = join(slot, kTokenArithmetic, op);
        const std::uint8_t right = term(node->right);
        if (errorFlag_ != 0) return left;
        if (left != right) {
            return fail(__LINE__, "expression",
                        "SyntaxAnalyzer::expression - expression operands of different types or not NUMERIC\n");
        }
        if (left == kValueString && op != kOpAdd) {
            return fail(__LINE__, "expression", "SyntaxAnalyzer::expression - operator '%s' not permitted on string type\n",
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
        TreeNode* node = join(slot, kTokenArithmetic, token.value);
        const std::uint8_t right = factor(node->right);
        if (errorFlag_ != 0) return left;
        if (left != kValueNumeric || right != kValueNumeric) {
            return fail(__LINE__, "term", "SyntaxAnalyzer::term - term operands of different types or not NUMERIC\n");
        }
    }
    lexer_.unget();
    return left;
}

std::uint8_t SyntaxAnalyzer::unary(TreeNode*& slot, std::uint8_t kind, std::int64_t op) {
    if (!enterNesting()) return kValueNumeric;
    TreeNode* node = join(slot, kind, op);
    const std::uint8_t operand = factor(node->left);
    --nesting_;
    if (errorFlag_ != 0) return operand;
    if (operand != kValueNumeric) {
        return fail(__LINE__, "factor", "SyntaxAnalyzer::factor - factor operand is not NUMERIC\n");
    }
    return kValueNumeric;
}

std::uint8_t SyntaxAnalyzer::factor(TreeNode*& slot) {
    const Token& token = lexer_.next();
    switch (token.kind) {
        case kTokenNumber:
            slot->fillLeaf(token);
            return kValueNumeric;
        case kTokenString:
            slot->fillLeaf(token);
            return kValueString;
        case kTokenBracketName:
        case kTokenBareName: {
            const ColumnList* list = token.kind == kTokenBracketName ? bracketVariables_ : bareVariables_;
            const Field* field = findField(list, token.tokenText());
            if (field == nullptr) {
                return fail(__LINE__, "factor", "SyntaxAnalyzer::factor - variable specified not found!\n");
            }
            std::uint8_t type = kValueNumeric;
            switch (field->fieldType()) {
                case kFieldInt8:
                case kFieldInt16:
                case kFieldInt32:
                case kFieldInt64: break;
                case kFieldText: type = kValueString; break;
                default: return fail(__LINE__, "factor", "SyntaxAnalyzer::factor - typeXXX unknown!\n");
            }
            slot->fillLeaf(token);
            return type;
        }
        case kTokenArithmetic:
            if (token.value != kOpAdd && token.value != kOpSubtract) {
                return fail(__LINE__, "factor", "SyntaxAnalyzer::factor - expected '+' or '-'!\n");
            }
            return unary(slot, kTokenArithmetic, token.value == kOpAdd ? kOpUnaryPlus : kOpUnaryMinus);
        case kTokenLogical:
            if (token.value != kOpNot) return fail(__LINE__, "factor", "SyntaxAnalyzer::factor - expected '!'\n");
            return unary(slot, kTokenLogical, kOpNot);
        case kTokenParenthesis: {
            if (token.value == kOpClose) return kValueNumeric;  // consumed: the operand stays an empty leaf
            if (!enterNesting()) return kValueNumeric;
            const std::uint8_t type = bExpression(slot);
            --nesting_;
            if (errorFlag_ != 0) return type;
            if (!isOperator(lexer_.next(), kTokenParenthesis, kOpClose)) {
                return fail(__LINE__, "factor", "SyntaxAnalyzer::factor - expected ')'\n");
            }
            return type;
        }
        default:
            if (token.kind == kTokenNone && lexer_.state() == kLexerNumberOutOfRange) {
                return fail(__LINE__, "factor", "SyntaxAnalyzer::factor - number out of range!\n");
            }
            return fail(__LINE__, "factor", "SyntaxAnalyzer::factor - unexpected sequence!\n");
    }
}

}  // namespace fscommon
