// Parse errors: each message, raised once, from its rule; a failed parse
// rejects every file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filterhelpers.h"
#include "fscommon/filter/columnset.h"
#include "fscommon/filter/filterexpression.h"
#include "fscommon/filter/syntaxanalyzer.h"
#include "textconv.h"
#include "tracecapture.h"

using namespace fscommon;

namespace {

// Has both text and number columns filled, so filters that mix the two get past the column lookup
// and fail at the operand check under test.
const FileColumns kFile{u"setup.exe", u"SETUP.EXE", 5000, 0x2092};

struct ErrorCase {
    std::u16string filter;
    // The grammar rule that must raise the error. It is checked apart from the message because the
    // trace record holds the function in a field of its own.
    std::string function;
    std::string message;
};

// Puts depth copies of open before a 1 and depth copies of close after it: "!(" with depth 2 gives
// !(!(1)), and "-" with an empty close gives --1. Depth counts copies, not nesting levels, as "!("
// takes two levels a copy.
std::u16string nested(const std::u16string& open, int depth, const std::u16string& close) {
    std::u16string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += u"1";
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

TEST(ParserTest, EachErrorIsTracedOnceAndRejectsEveryFile) {
    // One level over the bound. Pairs of "!(" need deep / 2 + 1 copies to pass it: were the bound
    // 100, deep would be 101 and the 51 copies would make 102 levels.
    const int deep = SyntaxAnalyzer::kMaxNesting + 1;
    // Where the parser stands decides which error is raised. An out-of-range number in the place
    // of an operand is reported as such by factor, but after a complete expression, as in "[SIZE]
    // > 1 9223372036854775808", parse just misses an operator. A trailing space, as in "1 ", gives
    // that error too. Column names need their brackets and exact case, so both SIZE and [size] are
    // not found.
    const ErrorCase cases[] = {
        {u"", "factor", "SyntaxAnalyzer::factor - unexpected sequence!\n"},
        {u"== 1", "factor", "SyntaxAnalyzer::factor - unexpected sequence!\n"},
        {u"1 + ;", "factor", "SyntaxAnalyzer::factor - unexpected sequence!\n"},
        {u"1 + @", "factor", "SyntaxAnalyzer::factor - unexpected sequence!\n"},
        {u"SIZE > 1", "factor", "SyntaxAnalyzer::factor - variable specified not found!\n"},
        {u"[size] > 1", "factor", "SyntaxAnalyzer::factor - variable specified not found!\n"},
        {u"[NOSUCH] > 1", "factor", "SyntaxAnalyzer::factor - variable specified not found!\n"},
        {u"* 2", "factor", "SyntaxAnalyzer::factor - expected '+' or '-'!\n"},
        {u"1 + | 2", "factor", "SyntaxAnalyzer::factor - expected '+' or '-'!\n"},
        {u"&& 1", "factor", "SyntaxAnalyzer::factor - expected '!'\n"},
        {u"-\"a\"", "factor", "SyntaxAnalyzer::factor - factor operand is not NUMERIC\n"},
        {u"![FILENAME]", "factor", "SyntaxAnalyzer::factor - factor operand is not NUMERIC\n"},
        {u"(1 + 2", "factor", "SyntaxAnalyzer::factor - expected ')'\n"},
        {u"(1 2)", "factor", "SyntaxAnalyzer::factor - expected ')'\n"},
        {u"9223372036854775808 > 1", "factor", "SyntaxAnalyzer::factor - number out of range!\n"},
        {u"[SIZE] > 123456789012345678901234567890", "factor", "SyntaxAnalyzer::factor - number out of range!\n"},
        {u"[SIZE] > 123456789012345678901234.5", "factor", "SyntaxAnalyzer::factor - number out of range!\n"},
        {nested(u"(", deep, u")"), "factor", "SyntaxAnalyzer::factor - expression nested too deeply\n"},
        {nested(u"-", deep, u""), "factor", "SyntaxAnalyzer::factor - expression nested too deeply\n"},
        {nested(u"!(", deep / 2 + 1, u")"), "factor", "SyntaxAnalyzer::factor - expression nested too deeply\n"},
        {u"1 ", "parse", "SyntaxAnalyzer::parse - expected operator.\n"},
        {u"1 2", "parse", "SyntaxAnalyzer::parse - expected operator.\n"},
        {u"1 )", "parse", "SyntaxAnalyzer::parse - expected operator.\n"},
        {u"[SIZE] > 1 9223372036854775808", "parse", "SyntaxAnalyzer::parse - expected operator.\n"},
        {u"\"a\" || 1", "bExpression",
         "SyntaxAnalyzer::bExpression - bExpression operands of different types or not NUMERIC\n"},
        {u"1 || \"a\"", "bExpression",
         "SyntaxAnalyzer::bExpression - bExpression operands of different types or not NUMERIC\n"},
        {u"[FILENAME] && 1", "bTerm", "SyntaxAnalyzer::bTerm - bTerm operands of different types or not NUMERIC\n"},
        {u"\"a\" == 1", "relation", "SyntaxAnalyzer::relation - relation operands of different types!\n"},
        {u"[SIZE] < [FILENAME]", "relation", "SyntaxAnalyzer::relation - relation operands of different types!\n"},
        {u"[FILENAME] - 1", "expression",
         "SyntaxAnalyzer::expression - expression operands of different types or not NUMERIC\n"},
        {u"1 + [FILENAME]", "expression",
         "SyntaxAnalyzer::expression - expression operands of different types or not NUMERIC\n"},
        {u"[FILENAME] - [SHORTFILENAME]", "expression",
         "SyntaxAnalyzer::expression - operator '-' not permitted on string type\n"},
        {u"\"a\" | {\"b\"}", "expression", "SyntaxAnalyzer::expression - operator '|' not permitted on string type\n"},
        {u"\"a\" * 2", "term", "SyntaxAnalyzer::term - term operands of different types or not NUMERIC\n"},
        {u"2 & [MD5]", "term", "SyntaxAnalyzer::term - term operands of different types or not NUMERIC\n"},
        {u"\"a\" / \"b\"", "term", "SyntaxAnalyzer::term - term operands of different types or not NUMERIC\n"},
        // Only the first error is traced.
        {u"(* 1) + (2", "factor", "SyntaxAnalyzer::factor - expected '+' or '-'!\n"},
    };
    for (const ErrorCase& c : cases) {
        ScopedTraceCapture capture;
        // The same file three times: the parse fails at the first, and the other two must get -1
        // without another message, hence the single record below.
        const std::vector<int> verdicts = verdictsInTurn(c.filter, {kFile, kFile, kFile});
        EXPECT_EQ(verdicts, (std::vector<int>{-1, -1, -1})) << toUtf8(c.filter);
        const auto records = capture.records();
        // Stops the test here when nothing was traced, as the lines below index the first record.
        ASSERT_EQ(records.size(), 1u) << toUtf8(c.filter);
        EXPECT_EQ(records[0].message, c.message) << toUtf8(c.filter);
        EXPECT_EQ(records[0].function, c.function) << toUtf8(c.filter);
        EXPECT_EQ(records[0].source, "src/fscanner/fscommon/syntaxanalyzer");
    }
}

// What a parse of `filter` over the columns says, kept by its analyzer.
struct ParseReport {
    bool failed;
    ParseMessage failure;
    // Counted in UTF-16 units from the start of the filter, or kNoTextOffset when the error has no
    // place in the text.
    std::size_t offset;
    std::vector<ParseNote> notes;
};

ParseReport parseReport(const std::u16string& filter) {
    ScopedTraceCapture capture;  // keeps the messages out of the test's output
    ColumnSet set(filter.c_str(), 0, 0x1F, nullptr);
    storeFile(set, kFile);
    // The parse takes place when the first verdict is asked for, so the analyzer has nothing to
    // report before this call. The verdict itself isn't needed.
    set.verdict();
    const SyntaxAnalyzer& analyzer = set.filter()->analyzer();
    // The report is returned by value, notes included, because the column set is destroyed on
    // return.
    return {set.filter()->parseFailed(), analyzer.failure(), analyzer.failureOffset(), analyzer.notes()};
}

// For a token that doesn't fit, the offset is where that token starts: 5 for the @ in "1 +  @". If
// just spaces follow, it is the end of the last token, 3 for "1 +   ". Operands of the wrong type
// are reported at their operator, so "1 && [FILENAME]" gives 2. In the row with accented letters
// the offset is 19 because each letter is one unit; in UTF-8 bytes it would be 21.
TEST(ParserTest, AFailedParseKeepsItsMessageAndTheOffsetOfWhatItCouldNotUse) {
    const int deep = SyntaxAnalyzer::kMaxNesting + 1;
    // Each string has to be short enough for the lexer to accept, while the two joined fill the
    // string space. Otherwise the failure would be an unreadable token, not the concatenation.
    const std::u16string tooLong = u"\"" + repeated(u'a', kStringSpace / 2) + u"\"";
    const struct {
        std::u16string filter;
        ParseMessage failure;
        std::size_t offset;
    } cases[] = {
        {u"", ParseMessage::unexpectedSequence, 0},
        {u"1 +", ParseMessage::unexpectedSequence, 3},
        {u"1 +   ", ParseMessage::unexpectedSequence, 3},  // the spaces it cannot end with
        {u"1 +  @", ParseMessage::unexpectedSequence, 5},
        {u"1 + ;", ParseMessage::unexpectedSequence, 4},
        {u"[size] > 1", ParseMessage::variableNotFound, 0},
        {u"[SIZE] > SIZE", ParseMessage::variableNotFound, 9},
        {u"[SIZE] >  * 2", ParseMessage::expectedSign, 10},
        {u"1 && && 1", ParseMessage::expectedNot, 5},
        {u"1 + -\"a\"", ParseMessage::unaryOperand, 4},
        {u"(1 + 2", ParseMessage::expectedClose, 6},
        {u"(1  2)", ParseMessage::expectedClose, 4},
        {u"[SIZE] > 9223372036854775808", ParseMessage::numberOutOfRange, 9},
        {nested(u"(", deep, u")"), ParseMessage::nestedTooDeeply, static_cast<std::size_t>(deep - 1)},
        {u"1 ", ParseMessage::expectedOperator, 1},
        {u"1  2", ParseMessage::expectedOperator, 3},
        {u"[SIZE] = 1", ParseMessage::expectedOperator, 7},
        {u"1\t== 1", ParseMessage::expectedOperator, 1},
        {u"\"\u00E9\u00E9\" == [FILENAME] \u00E9", ParseMessage::expectedOperator, 19},
        {u"\"a\" || 1", ParseMessage::orOperands, 4},
        {u"1 && [FILENAME]", ParseMessage::andOperands, 2},
        {u"\"a\" == 1", ParseMessage::relationOperands, 4},
        {u"[FILENAME]  - 1", ParseMessage::expressionOperands, 12},
        {u"[FILENAME] | [SHORTFILENAME]", ParseMessage::notOnStrings, 11},
        {u"2 * \"a\"", ParseMessage::termOperands, 2},
        {u"(* 1) + (2", ParseMessage::expectedSign, 1},  // the first error
        // The parse's own evaluation: no node knows its place.
        {tooLong + u" + " + tooLong, ParseMessage::concatenationTooLong, kNoTextOffset},
    };
    for (const auto& c : cases) {
        const ParseReport report = parseReport(c.filter);
        // Some filters here are very long, so failure output shows just the first 40 units.
        const std::string shown = toUtf8(c.filter.substr(0, 40));
        EXPECT_TRUE(report.failed) << shown;
        EXPECT_EQ(report.failure, c.failure) << shown;
        EXPECT_EQ(report.offset, c.offset) << shown;
    }
    // A null text can't be tested through parseReport, which takes a string, so the analyzer is
    // called directly.
    SyntaxAnalyzer analyzer;
    ExprValue out;
    ASSERT_EQ(analyzer.parse(nullptr, nullptr, nullptr, out, 0), ParseResult::failed);
    EXPECT_EQ(analyzer.failure(), ParseMessage::noText);
}

// These filters parse without an error, but part of the text isn't used as it is written. A note
// holds the oddity, its offset, its length and the value taken instead. In "[SIZE] > 1.5" the
// number starts at 9, is 3 units long and counts as 0. The two 25-character numbers give 12, since
// their first 23 characters are 21 zeros and 12. A closing parenthesis in the place of an operand
// is read as an empty operand of value 0.
TEST(ParserTest, OddReadingsAreNotedWhereTheyStand) {
    const struct {
        std::u16string filter;
        std::vector<ParseNote> notes;
    } cases[] = {
        {u"[SIZE] > 10 && [ATTR] & 32", {}},
        {u"[SIZE] > 1.5", {{ParseOddity::numberCut, 9, 3, 0}}},
        {u".5 == 0 || 2.25 > 1", {{ParseOddity::numberCut, 0, 2, 0}, {ParseOddity::numberCut, 11, 4, 0}}},
        // Beyond the characters that give the value: read from those.
        {u"[SIZE] == 00000000000000000000012.5", {{ParseOddity::numberCut, 10, 25, 12}}},
        {u"[SIZE] == 0000000000000000000001234", {{ParseOddity::numberCut, 10, 25, 12}}},
        {u"[SIZE] > )", {{ParseOddity::emptyOperand, 9, 1, 0}}},
        {u")", {{ParseOddity::emptyOperand, 0, 1, 0}}},
    };
    for (const auto& c : cases) {
        const ParseReport report = parseReport(c.filter);
        const std::string shown = toUtf8(c.filter);
        EXPECT_FALSE(report.failed) << shown;
        EXPECT_EQ(report.failure, ParseMessage::none) << shown;
        // Guards the indexing below, which would run past the shorter list.
        ASSERT_EQ(report.notes.size(), c.notes.size()) << shown;
        for (std::size_t i = 0; i < c.notes.size(); ++i) {
            EXPECT_EQ(report.notes[i].oddity, c.notes[i].oddity) << shown;
            EXPECT_EQ(report.notes[i].offset, c.notes[i].offset) << shown;
            EXPECT_EQ(report.notes[i].length, c.notes[i].length) << shown;
            EXPECT_EQ(report.notes[i].value, c.notes[i].value) << shown;
        }
    }
}

TEST(ParserTest, NestingUpToTheBoundIsAccepted) {
    const int bound = SyntaxAnalyzer::kMaxNesting;
    for (const std::u16string& text :
         {nested(u"(", bound, u")"), nested(u"-", bound, u""), nested(u"!(", bound / 2, u")")}) {
        ScopedTraceCapture capture;
        const std::vector<int> verdicts = verdictsInTurn(text + u" == 1", {kFile, kFile});
        // The first verdict comes from the parse and the second from the finished tree, and the
        // two must agree. The value itself isn't fixed here, as it depends on how many signs or
        // negations the bound allows; it just must not be -1.
        EXPECT_EQ(verdicts[0], verdicts[1]);
        EXPECT_NE(verdicts[0], -1);
        EXPECT_TRUE(capture.records().empty());
    }
}

// The name is found in the list and bind succeeds, so the fault shows up at the first evaluation,
// when the parser has to turn the column into a value. That is why the message is about the type
// and not about an unknown variable.
TEST(ParserTest, HexColumnIsATypeTheParserCannotRead) {
    ColumnList columns;
    addField(columns, u"H", kFieldHex);
    ScopedTraceCapture capture;
    FilterExpression filter(u"[H] == 1");
    ASSERT_TRUE(filter.bind(&columns));
    EXPECT_EQ(filter.evaluate(0), -1);
    EXPECT_TRUE(filter.parseFailed());
    EXPECT_EQ(capture.messagesOf("factor"), std::vector<std::string>{"SyntaxAnalyzer::factor - typeXXX unknown!\n"});
}

// A filter built from a null text is invalid, can't be bound even to a real list, and gives -1 on
// each call, not just on the first.
TEST(ParserTest, NullAndUnboundFilters) {
    FilterExpression none(nullptr);
    ColumnList columns;
    EXPECT_FALSE(none.valid());
    EXPECT_FALSE(none.bind(&columns));
    EXPECT_EQ(none.evaluate(0), -1);
    EXPECT_EQ(none.evaluate(0), -1);

    // Without a bound list every bracketed name is unknown.
    ScopedTraceCapture capture;
    FilterExpression unbound(u"[SIZE] > 1");
    // bind reports the missing list, but the filter has a text and evaluate still parses it. The
    // error is then an ordinary one, traced once.
    EXPECT_FALSE(unbound.bind(nullptr));
    EXPECT_EQ(unbound.evaluate(0), -1);
    EXPECT_EQ(capture.count("SyntaxAnalyzer::factor - variable specified not found!\n"), 1);

    SyntaxAnalyzer analyzer;
    ExprValue out;
    EXPECT_EQ(analyzer.parse(nullptr, nullptr, nullptr, out, 0), ParseResult::failed);
    EXPECT_EQ(analyzer.evaluateTree(nullptr, nullptr, out, 0), 1);  // no tree to evaluate
}

// The chain reads as (10 - 3) - 2 = 5; nested to the right it would be 10 - (3 - 2) = 9. The root
// is thus the second minus, with the leaf 2 on its right and the first minus on its left. The
// result is in out straight after parse, with no separate evaluation.
TEST(ParserTest, TreeShapeNestsChainsToTheLeft) {
    SyntaxAnalyzer analyzer;
    ExprValue out;
    ASSERT_EQ(analyzer.parse(u"10 - 3 - 2", nullptr, nullptr, out, 0), ParseResult::parsed);
    EXPECT_EQ(out.number, 5);
    const TreeNode* root = analyzer.tree().root();
    ASSERT_EQ(root->kind, kTokenArithmetic);
    EXPECT_EQ(root->value, kOpSubtract);
    EXPECT_TRUE(root->right->isLeaf());
    EXPECT_EQ(root->right->value, 2);
    ASSERT_EQ(root->left->kind, kTokenArithmetic);
    EXPECT_EQ(root->left->left->value, 10);

    // A unary operator keeps its operand on the left and an empty leaf on the right.
    ASSERT_EQ(analyzer.parse(u"-(4)", nullptr, nullptr, out, 0), ParseResult::parsed);
    EXPECT_EQ(out.number, -4);
    // Fetched again, as the second parse has built a new tree and the old root must not be used
    // any more. The parentheses leave no node of their own: the operand 4 hangs directly under the
    // minus.
    root = analyzer.tree().root();
    EXPECT_EQ(root->value, kOpUnaryMinus);
    EXPECT_EQ(root->left->value, 4);
    EXPECT_EQ(root->right->kind, kTokenNone);
}

}  // namespace
