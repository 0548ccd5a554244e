// fsCheckFilter: a filter that does not parse told apart from one that
// parses and matches nothing, with the place and the message the parser
// stopped with.
#include <gtest/gtest.h>

#include <string>

#include "fscanner/fsfiltercheck.h"
#include "textconv.h"
#include "tracecapture.h"

namespace {

FsFilterCheck blankCheck() {
    FsFilterCheck check{};
    check.size = sizeof check;
    return check;
}

TEST(FilterCheckTest, EachFilterGetsItsVerdictThePlaceWhereParsingStoppedAndTheParsersMessage) {
    const struct {
        const char16_t* filter;
        int verdict;
        std::uint32_t message;
        std::uint32_t offset;
        const char* text;
    } cases[] = {
        // Filters a query would run and report nothing for, told apart.
        {u"[SIZE] >", kFsFilterDoesNotParse, kFsFilterMessageUnexpectedSequence, 8,
         "SyntaxAnalyzer::factor - unexpected sequence!"},
        {u"", kFsFilterDoesNotParse, kFsFilterMessageUnexpectedSequence, 0,
         "SyntaxAnalyzer::factor - unexpected sequence!"},
        {u"[NOSUCH] == 1", kFsFilterDoesNotParse, kFsFilterMessageVariableNotFound, 0,
         "SyntaxAnalyzer::factor - variable specified not found!"},
        {nullptr, kFsFilterDoesNotParse, kFsFilterMessageNoText, kFsFilterNoOffset, ""},
        {u"[SIZE] < 0", kFsFilterParses, kFsFilterMessageNone, 10, ""},
        // The place is the token that does not fit, or the operator whose operands do not.
        {u"1 2", kFsFilterDoesNotParse, kFsFilterMessageExpectedOperator, 2,
         "SyntaxAnalyzer::parse - expected operator."},
        {u"[SIZE] > 1 ", kFsFilterDoesNotParse, kFsFilterMessageExpectedOperator, 10,
         "SyntaxAnalyzer::parse - expected operator."},
        {u"(1 + 2", kFsFilterDoesNotParse, kFsFilterMessageExpectedClose, 6, "SyntaxAnalyzer::factor - expected ')'"},
        {u"[FILENAME] - \"a\"", kFsFilterDoesNotParse, kFsFilterMessageNotOnStrings, 11,
         "SyntaxAnalyzer::expression - operator '-' not permitted on string type"},
        {u"[FILENAME] | \"a\"", kFsFilterDoesNotParse, kFsFilterMessageNotOnStrings, 11,
         "SyntaxAnalyzer::expression - operator '|' not permitted on string type"},
        {u"[SIZE] > 0 && \"a\"", kFsFilterDoesNotParse, kFsFilterMessageAndOperands, 11,
         "SyntaxAnalyzer::bTerm - bTerm operands of different types or not NUMERIC"},
        {u"9223372036854775808", kFsFilterDoesNotParse, kFsFilterMessageNumberOutOfRange, 0,
         "SyntaxAnalyzer::factor - number out of range!"},
        // Parses: a value that fails for a file is no parse error.
        {u"[SIZE] / 0 == 1", kFsFilterParses, kFsFilterMessageNone, 15, ""},
        {u"[FILENAME] == {\"*.txt\"} || 1 + 2", kFsFilterParses, kFsFilterMessageNone, 32, ""},
    };
    for (const auto& c : cases) {
        const std::string shown = c.filter == nullptr ? "(null)" : toUtf8(c.filter);
        SCOPED_TRACE(shown);
        const ScopedTraceCapture trace;
        FsFilterCheck check = blankCheck();
        EXPECT_EQ(fsCheckFilter(c.filter, &check), c.verdict);
        EXPECT_EQ(check.size, sizeof(FsFilterCheck));
        EXPECT_EQ(check.verdict, c.verdict);
        EXPECT_EQ(check.message, c.message);
        EXPECT_EQ(check.offset, c.offset);
        EXPECT_STREQ(check.messageText, c.text);
        // The text is the one the parse traced.
        if (*c.text != 0) {
            EXPECT_EQ(trace.count(std::string(c.text) + "\n"), 1);
        }
    }
}

TEST(FilterCheckTest, WithoutARecordOfItsSizeThereIsNoAnswer) {
    EXPECT_EQ(fsCheckFilter(u"1", nullptr), -1);
    FsFilterCheck small = blankCheck();
    small.size = sizeof small - 1;
    small.verdict = 7;
    EXPECT_EQ(fsCheckFilter(u"1", &small), -1);
    EXPECT_EQ(small.verdict, 7);  // nothing filled
}

}  // namespace
