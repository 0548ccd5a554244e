// fsCheckFilter (fscanner/fsfiltercheck.h): the filter parsed by a column set
// as a query's first verdict parses it, and what the parser said of it.
#include "fscanner/fsfiltercheck.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "fscanner/fsconfig.h"
#include "fscommon/filter/columnset.h"
#include "fscommon/filter/filterexpression.h"
#include "fscommon/filter/syntaxanalyzer.h"
#include "fscommon/text/texthelper.h"
#include "provider_standard/boundary.h"

namespace {

using fscommon::ParseMessage;

// The parser's messages as it traces them, without their line breaks, by
// ParseMessage (the check's test holds them to the trace).
constexpr const char* kMessages[] = {
    "",  // none
    "",  // noText: nothing is traced
    "SyntaxAnalyzer::parse - expected operator.",
    "SyntaxAnalyzer::bExpression - bExpression operands of different types or not NUMERIC",
    "SyntaxAnalyzer::bTerm - bTerm operands of different types or not NUMERIC",
    "SyntaxAnalyzer::relation - relation operands of different types!",
    "SyntaxAnalyzer::expression - expression operands of different types or not NUMERIC",
    "SyntaxAnalyzer::expression - operator '%s' not permitted on string type",
    "SyntaxAnalyzer::term - term operands of different types or not NUMERIC",
    "SyntaxAnalyzer::factor - factor operand is not NUMERIC",
    "SyntaxAnalyzer::factor - variable specified not found!",
    "SyntaxAnalyzer::factor - typeXXX unknown!",
    "SyntaxAnalyzer::factor - expected '+' or '-'!",
    "SyntaxAnalyzer::factor - expected '!'",
    "SyntaxAnalyzer::factor - expected ')'",
    "SyntaxAnalyzer::factor - number out of range!",
    "SyntaxAnalyzer::factor - unexpected sequence!",
    "SyntaxAnalyzer::factor - expression nested too deeply",
    "SyntaxAnalyzer::factor - string space not available",
    "SyntaxAnalyzer::expression - string space not available for concatenation",
};
// writeMessage indexes the table by the enumerator, so the last message, number 19, needs exactly
// twenty texts. The check catches a missing or surplus text but not two that were swapped; a new
// message needs its text at the same position.
static_assert(std::size(kMessages) == static_cast<std::size_t>(ParseMessage::concatenationTooLong) + 1,
              "a text for each message");

// The public codes are the parser's.
static_assert(kFsFilterMessageNone == static_cast<std::uint32_t>(ParseMessage::none) &&
                  kFsFilterMessageNoText == static_cast<std::uint32_t>(ParseMessage::noText) &&
                  kFsFilterMessageExpectedOperator == static_cast<std::uint32_t>(ParseMessage::expectedOperator) &&
                  kFsFilterMessageOrOperands == static_cast<std::uint32_t>(ParseMessage::orOperands) &&
                  kFsFilterMessageAndOperands == static_cast<std::uint32_t>(ParseMessage::andOperands) &&
                  kFsFilterMessageRelationOperands == static_cast<std::uint32_t>(ParseMessage::relationOperands) &&
                  kFsFilterMessageExpressionOperands == static_cast<std::uint32_t>(ParseMessage::expressionOperands) &&
                  kFsFilterMessageNotOnStrings == static_cast<std::uint32_t>(ParseMessage::notOnStrings) &&
                  kFsFilterMessageTermOperands == static_cast<std::uint32_t>(ParseMessage::termOperands) &&
                  kFsFilterMessageUnaryOperand == static_cast<std::uint32_t>(ParseMessage::unaryOperand) &&
                  kFsFilterMessageVariableNotFound == static_cast<std::uint32_t>(ParseMessage::variableNotFound) &&
                  kFsFilterMessageUnknownColumnType == static_cast<std::uint32_t>(ParseMessage::unknownColumnType) &&
                  kFsFilterMessageExpectedSign == static_cast<std::uint32_t>(ParseMessage::expectedSign) &&
                  kFsFilterMessageExpectedNot == static_cast<std::uint32_t>(ParseMessage::expectedNot) &&
                  kFsFilterMessageExpectedClose == static_cast<std::uint32_t>(ParseMessage::expectedClose) &&
                  kFsFilterMessageNumberOutOfRange == static_cast<std::uint32_t>(ParseMessage::numberOutOfRange) &&
                  kFsFilterMessageUnexpectedSequence == static_cast<std::uint32_t>(ParseMessage::unexpectedSequence) &&
                  kFsFilterMessageNestedTooDeeply == static_cast<std::uint32_t>(ParseMessage::nestedTooDeeply) &&
                  kFsFilterMessageColumnTextTooLong == static_cast<std::uint32_t>(ParseMessage::columnTextTooLong) &&
                  kFsFilterMessageConcatenationTooLong ==
                      static_cast<std::uint32_t>(ParseMessage::concatenationTooLong),
              "the message codes of fsfiltercheck.h");
// The host allocates this record and states its size, so a changed layout would make fsCheckFilter
// refuse hosts built with the old one or misplace their fields.
static_assert(sizeof(FsFilterCheck) == 144, "FsFilterCheck's layout");

// Narrows an offset to the record's 32 bits. An offset too large for them becomes "no offset", as
// a bare cast would turn 4294967301 into 5, a believable but wrong position.
std::uint32_t offsetOf(std::size_t offset) {
    return offset == fscommon::kNoTextOffset || offset >= kFsFilterNoOffset ? kFsFilterNoOffset
                                                                            : static_cast<std::uint32_t>(offset);
}

// Fills the text for a message. snprintf cuts a text that is too long for the field and still ends
// it with a null.
void writeMessage(FsFilterCheck& check, ParseMessage message, const char16_t* filter, std::size_t offset) {
    const auto index = static_cast<std::size_t>(message);
    // A message number beyond the table gives an empty text instead of a read past its end.
    const char* text = index < std::size(kMessages) ? kMessages[index] : "";
    // This is the one text with a %s in it, so it alone serves as a format. With '|' at the offset
    // the host reads "operator '|' not permitted on string type"; any other character, or no
    // offset, gives '-'.
    if (message == ParseMessage::notOnStrings) {
        // The operator stands at the offset: '-' or '|'.
        const char op[2] = {offset != fscommon::kNoTextOffset && filter[offset] == u'|' ? '|' : '-', 0};
        std::snprintf(check.messageText, sizeof check.messageText, text, op);
    } else {
        // The text goes in as an argument and not as the format, so a percent sign in it would be
        // copied as it stands.
        std::snprintf(check.messageText, sizeof check.messageText, "%s", text);
    }
}

// Parses the filter through a ColumnSet and translates the outcome into the record. It leaves
// `size` to fsCheckFilter and returns the verdict it stored.
int runCheck(const char16_t* filter, FsFilterCheck& check) {
    fscommon::ColumnSet columns(filter, 0, FsConfig::kPlainColumns, nullptr);
    // Called for the parse it sets off; its answer is dropped. It has to come before the
    // expression is looked at.
    columns.verdict();
    const fscommon::FilterExpression& expression = *columns.filter();
    // The first branch below and the one for success write no text, so the field must already be
    // empty.
    std::memset(check.messageText, 0, sizeof check.messageText);
    // Tested before the parse result, so the analyzer is consulted only for a valid expression.
    // There is no position to point at here, hence no offset.
    if (!expression.valid()) {
        check.verdict = kFsFilterDoesNotParse;
        check.message = kFsFilterMessageNoText;
        check.offset = kFsFilterNoOffset;
    } else if (expression.parseFailed()) {
        const fscommon::SyntaxAnalyzer& analyzer = expression.analyzer();
        check.verdict = kFsFilterDoesNotParse;
        check.message = static_cast<std::uint32_t>(analyzer.failure());
        check.offset = offsetOf(analyzer.failureOffset());
        // Gets the parser's own offset, not the narrowed one in the record, because it compares
        // with kNoTextOffset and uses the value as an index into the filter.
        writeMessage(check, analyzer.failure(), filter, analyzer.failureOffset());
    } else {
        check.verdict = kFsFilterParses;
        check.message = kFsFilterMessageNone;
        // On success the offset is the end of the text: a filter of 12 characters gives 12.
        check.offset = offsetOf(fscommon::textLength(filter));
    }
    return check.verdict;
}

}  // namespace

// Returns the verdict, or -1 for a null record, a record shorter than this library's, or memory
// running out where the boundary catches it.
extern "C" FSCANNER_API int fsCheckFilter(const char16_t* filter, FsFilterCheck* check) {
    if (check == nullptr || check->size < sizeof(FsFilterCheck)) return -1;
    // The check works on a local record, so a failure halfway leaves the host's record untouched.
    FsFilterCheck result{};
    const int verdict = boundary::enter(__LINE__, "fsCheckFilter", "fsCheckFilter - out of memory, no answer -> -1\n",
                                        -1, [&] { return runCheck(filter, result); });
    if (verdict < 0) return verdict;
    // The assignment below overwrites the host's size too, so it must be set first. If the host's
    // record is longer, the bytes past this size stay as they were.
    result.size = sizeof(FsFilterCheck);
    *check = result;
    return verdict;
}
