#pragma once
// What a parse says besides its verdict: the message it failed with and where
// in the text, and the odd readings it accepted, so that a host can tell the
// user in its own words without reading the trace.
#include <cstddef>
#include <cstdint>

namespace fscommon {

// One for each message a parse can fail with (the messages its own first
// evaluation traces included).
enum class ParseMessage : std::uint8_t {
    none,
    noText,                // a null text; nothing is traced
    expectedOperator,      // "SyntaxAnalyzer::parse - expected operator."
    orOperands,            // "... bExpression operands of different types or not NUMERIC"
    andOperands,           // "... bTerm operands of different types or not NUMERIC"
    relationOperands,      // "... relation operands of different types!"
    expressionOperands,    // "... expression operands of different types or not NUMERIC"
    notOnStrings,          // "... operator '%s' not permitted on string type"
    termOperands,          // "... term operands of different types or not NUMERIC"
    unaryOperand,          // "... factor operand is not NUMERIC"
    variableNotFound,      // "... variable specified not found!"
    unknownColumnType,     // "... typeXXX unknown!"
    expectedSign,          // "... expected '+' or '-'!"
    expectedNot,           // "... expected '!'"
    expectedClose,         // "... expected ')'"
    numberOutOfRange,      // "... number out of range!"
    unexpectedSequence,    // "... unexpected sequence!"
    nestedTooDeeply,       // "... expression nested too deeply"
    columnTextTooLong,     // "... string space not available" (first evaluation)
    concatenationTooLong,  // "... string space not available for concatenation" (first evaluation)
};

// An offset into the filter text that is not known (a failure of the first
// evaluation, which the tree's nodes do not place).
inline constexpr std::size_t kNoTextOffset = static_cast<std::size_t>(-1);

// Readings the language gives that a user may not expect.
enum class ParseOddity : std::uint8_t {
    numberCut,     // a number with a fraction or beyond its significant characters: its value is `value`
    emptyOperand,  // a ")" where an operand is due: the operand reads as 0
};

struct ParseNote {
    ParseOddity oddity;
    std::size_t offset;  // code units into the text
    std::size_t length;
    std::int64_t value;
};

}  // namespace fscommon
