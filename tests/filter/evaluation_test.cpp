// Values and verdicts: the parse (first file) and the stored tree (later
// files) give the same value for the same columns.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "filterhelpers.h"
#include "fscanner/fsconfig.h"
#include "fscommon/filter/filterexpression.h"
#include "fscommon/filter/syntaxanalyzer.h"
#include "textconv.h"
#include "tracecapture.h"

using namespace fscommon;

namespace {

// Checks the value and the verdict that filter texts give for hand-made file columns. The value
// tables go through expectValues, which works out each row twice: on a fresh set, where the first
// verdict parses the filter, and on a set that has already answered another file from the same
// filter. Failing filters and verdicts that must change from file to file run several files
// through one set instead. The remaining tests use ColumnSet, FilterExpression or SyntaxAnalyzer
// directly, to check the columns themselves and a stored tree that is moved between lists.
const FileColumns kExe{u"setup.exe", u"SETUP.EXE", 4294967301, 0x22DA};  // 4 GiB + 5, executable
const FileColumns kText{u"Readme.TXT", u"README.TXT", 1000, 0x21B6};
const FileColumns kBare{u"notes", u"", 0, 0xA092};  // read-only, no short name

// The verdict is kept beside the full number because it holds fewer bits: "[SIZE] | 0" on kExe has
// the number 4294967301 but the verdict 5.
struct Outcome {
    int verdict;
    std::int64_t number;
};

// Parsed with `file` as the first file of a walk.
Outcome firstEvaluation(const std::u16string& filter, const FileColumns& file, bool caseSensitive) {
    ColumnSet set(filter.c_str(), caseSensitive ? 1 : 0, FsConfig::kPlainColumns, nullptr);
    storeFile(set, file);
    const int verdict = set.verdict();
    // The number is read after verdict(), because that call is what evaluates the filter.
    return {verdict, set.filter()->result().number};
}

// Evaluated from the stored tree, after `before` came first.
Outcome laterEvaluation(const std::u16string& filter, const FileColumns& file, bool caseSensitive,
                        const FileColumns& before) {
    ColumnSet set(filter.c_str(), caseSensitive ? 1 : 0, FsConfig::kPlainColumns, nullptr);
    storeFile(set, before);
    // The verdict itself is dropped, but the call must stay: it parses the filter and stores the
    // tree. Without it the verdict below would be the first one, and the tree would go untested.
    set.verdict();
    storeFile(set, file);
    const int verdict = set.verdict();
    return {verdict, set.filter()->result().number};
}

// The case flag comes last and defaults to false, so a row names it just where case must count.
// The expected value is the full 64-bit number; the verdict is derived from it.
struct ValueCase {
    std::u16string filter;
    const FileColumns* file;
    std::int64_t expected;
    bool caseSensitive = false;
};

// A row passes when four evaluations agree with it, two by the parse and two by the stored tree,
// and none of them leaves a trace.
void expectValues(const ValueCase* cases, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const ValueCase& c = cases[i];
        // One capture per row, opened before the first evaluation, so that a trace is blamed on
        // the filter that caused it.
        ScopedTraceCapture capture;
        // Keeps the low 32 bits and reads them as signed: 4294967301 becomes 5, INT64_MAX becomes
        // -1 and INT64_MIN becomes 0.
        const auto expectedVerdict = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.expected));
        // Two different files go first, because a row about kText learns nothing from kText coming
        // before it. With kBare before it, a size or attribute left over from the earlier file
        // gives a wrong number.
        for (const FileColumns* before : {&kText, &kBare}) {
            const Outcome first = firstEvaluation(c.filter, *c.file, c.caseSensitive);
            const Outcome later = laterEvaluation(c.filter, *c.file, c.caseSensitive, *before);
            EXPECT_EQ(first.number, c.expected) << toUtf8(c.filter) << " (first file)";
            EXPECT_EQ(later.number, c.expected) << toUtf8(c.filter) << " (later file)";
            EXPECT_EQ(first.verdict, expectedVerdict) << toUtf8(c.filter);
            EXPECT_EQ(later.verdict, expectedVerdict) << toUtf8(c.filter);
        }
        EXPECT_TRUE(capture.records().empty()) << toUtf8(c.filter);
    }
}

// Operators of one rank group from the left, so 10 - 3 - 2 is 5, and division cuts toward zero, so
// -7 / 2 is -3. Results beyond 64 bits wrap around: INT64_MAX + 1 is INT64_MIN. A number with a
// fraction counts as 0, hence 1.5 + .5 is 0.
TEST(EvaluationTest, Arithmetic) {
    // The expected square of 3037000500 is computed unsigned, as it is just above INT64_MAX and a
    // signed product would be undefined in C++. The cast then gives the wrapped negative number
    // that the filter must give too.
    const ValueCase cases[] = {
        {u"1 + 2 * 3", &kExe, 7},
        {u"(1 + 2) * 3", &kExe, 9},
        {u"10 - 3 - 2", &kExe, 5},
        {u"7 / 2", &kExe, 3},
        {u"-7 / 2", &kExe, -3},
        {u"7 / -2", &kExe, -3},
        {u"+5", &kExe, 5},
        {u"--5", &kExe, 5},
        {u"-[SIZE] * 2", &kText, -2000},
        {u"[SIZE] - 1000", &kText, 0},
        {u"9223372036854775807 + 1", &kExe, INT64_MIN},
        {u"-9223372036854775807 - 2", &kExe, INT64_MAX},
        {u"3037000500 * 3037000500", &kExe, static_cast<std::int64_t>(3037000500ull * 3037000500ull)},
        {u"-(-9223372036854775807 - 1)", &kExe, INT64_MIN},
        {u"6 & 3", &kExe, 2},
        {u"6 | 3", &kExe, 7},
        {u"[ATTR] & 32", &kText, 32},
        {u"[ATTR] & 32", &kBare, 0},
        {u"([ATTR] & 32) == 32", &kText, 1},
        {u"([ATTR] & 32) == 32", &kBare, 0},
        {u"1 + )", &kExe, 1},
        {u"[PATHID]", &kExe, 0},
        {u"[CRC32] + [Q32]", &kExe, 0},
        {u"1.5 + .5", &kExe, 0},
    };
    expectValues(cases, std::size(cases));
}

// "&" and "|" combine all 64 bits, on the first file as on later ones.
TEST(EvaluationTest, BitOperatorsUseAll64Bits) {
    // The size of kExe has bit 32 set, which a 32-bit operator would lose: 4294967301 & 4294967296
    // must be 4294967296, not 0. The verdict of that row is still 0, as its low half is empty, so
    // a filter that tests a high bit has to compare the result, as the two rows after it do.
    const ValueCase cases[] = {
        {u"[SIZE] | 0", &kExe, 4294967301},
        {u"[SIZE] & 4294967296", &kExe, 4294967296},
        {u"([SIZE] & 4294967296) == 4294967296", &kExe, 1},
        {u"([SIZE] & 4294967296) == 4294967296", &kText, 0},
        {u"-1 & 9223372036854775807", &kExe, INT64_MAX},
        {u"(0 - 4294967296) | 1", &kExe, -4294967295},
    };
    expectValues(cases, std::size(cases));
}

TEST(EvaluationTest, RelationsAndLogic) {
    // Relations group from the left and give 0 or 1, so 3 > 2 > 1 becomes 1 > 1, which is 0. "&&"
    // binds tighter than "||", which the pair with and without parentheses shows. The size of
    // kText is exactly 1000, so it tests the edge of each comparison with 1000. "&&" and "||"
    // reduce their result to 0 or 1: 1 && 2 is 1.
    const ValueCase cases[] = {
        {u"1 == 1 == 1", &kExe, 1},
        {u"3 > 2 > 1", &kExe, 0},
        {u"[SIZE] > 1000", &kExe, 1},
        {u"[SIZE] > 1000", &kText, 0},
        {u"[SIZE] >= 1000", &kText, 1},
        {u"[SIZE] <= 999", &kText, 0},
        {u"[SIZE] < 1", &kBare, 1},
        {u"[SIZE] != 1000", &kText, 0},
        {u"[SIZE] > 4294967296", &kExe, 1},
        {u"-1 < 0", &kExe, 1},
        {u"[PATHID] == 0", &kText, 1},
        {u"!0", &kExe, 1},
        {u"!5", &kExe, 0},
        {u"!!5", &kExe, 1},
        {u"1 && 2", &kExe, 1},
        {u"2 && 0", &kExe, 0},
        {u"0 || 0", &kExe, 0},
        {u"2 || 0", &kExe, 1},
        {u"0 || 3", &kExe, 1},
        {u"1 || 0 && 0", &kExe, 1},
        {u"(1 || 0) && 0", &kExe, 0},
        {u"1 + 1 == 2 && 3 > 2", &kExe, 1},
        {u"[SIZE] > 1000 && [ATTR] & 8", &kExe, 1},
    };
    expectValues(cases, std::size(cases));
}

TEST(EvaluationTest, Strings) {
    // The rows that end in true compare with case, the others without. A text that continues
    // another sorts after it, so Readme.TXT is greater than "readme". The concatenation row runs
    // with case on, to show that both parts keep their spelling.
    const ValueCase cases[] = {
        {u"[FILENAME] == \"setup.exe\"", &kExe, 1},
        {u"[FILENAME] == \"SETUP.EXE\"", &kExe, 1},
        {u"[FILENAME] == \"SETUP.EXE\"", &kExe, 0, true},
        {u"[FILENAME] != \"SETUP.EXE\"", &kExe, 1, true},
        {u"[FILENAME] == \"*.EXE\"", &kExe, 1},
        {u"[FILENAME] == \"*.EXE\"", &kExe, 0, true},
        {u"[FILENAME] == \"s?tup.*\"", &kExe, 1, true},
        {u"[FILENAME] != \"*.exe\"", &kExe, 0},
        {u"\"*.exe\" == [FILENAME]", &kExe, 0},  // only the right operand is a pattern
        {u"\"setup.exe\" == [FILENAME]", &kExe, 1},
        {u"[FILENAME] <= \"t\"", &kExe, 1},
        {u"[FILENAME] > \"readme\"", &kText, 1},
        {u"[FILENAME] < \"readme.txt\"", &kText, 0},
        {u"[FILENAME] < \"b\"", &kText, 1, true},  // 'R' sorts before 'b' when case counts
        {u"[FILENAME] >= \"READ\"", &kText, 1, true},
        {u"[FILENAME] + [SHORTFILENAME] == \"setup.exeSETUP.EXE\"", &kExe, 1, true},
        {u"[SHORTFILENAME] == \"\"", &kBare, 1},
        {u"[MD5] == \"0\"", &kExe, 1},
        {u"\"a\" + \"b\" + \"c\" == \"abc\"", &kExe, 1},
        {u"\"\" == \"\"", &kExe, 1},
        {u"\"abc\"", &kExe, 0},  // a string value has the number 0
    };
    expectValues(cases, std::size(cases));
}

TEST(EvaluationTest, PatternLists) {
    // An empty list matches no name, while {"*"} matches even the empty short name of kBare. An
    // empty item does not match that empty name, so {"x" ""} gives 0. In the row with "!" and "#",
    // the text of {"a"} starts with a quotation mark, whose code lies between those two
    // characters, so both relations hold.
    const ValueCase cases[] = {
        {u"[FILENAME] == {\"*.exe\", \"*.dll\"}", &kExe, 1},
        {u"[FILENAME] == {\"*.exe\", \"*.dll\"}", &kText, 0},
        {u"[FILENAME] == {\"*.EXE\"}", &kExe, 1, true},  // pattern lists ignore case
        {u"[FILENAME] != {\"*.EXE\"}", &kExe, 0, true},
        {u"[FILENAME] != {\"*.EXE\"}", &kText, 1},
        {u"[FILENAME] == {\"readme.txt\"}", &kText, 1},
        {u"[FILENAME] == {\"SET*\"}", &kExe, 1},
        {u"[FILENAME] == {\"s?tup.e*e\"}", &kExe, 1},
        {u"[FILENAME] == {\"*\"}", &kBare, 1},
        {u"[SHORTFILENAME] == {\"*\"}", &kBare, 1},
        {u"[SHORTFILENAME] == {\"x\" \"\"}", &kBare, 0},
        {u"[FILENAME] == {}", &kExe, 0},
        {u"[FILENAME] == ({\"*.exe\"})", &kExe, 1},
        {u"[FILENAME] == {\"*.exe\"} || [FILENAME] == {\"*.txt\"}", &kText, 1},
        {u"[SIZE] > 1000 && [FILENAME] == {\"*.exe\", \"*.dll\"}", &kExe, 1},
        {u"[SIZE] > 1000 && [FILENAME] == {\"*.exe\", \"*.dll\"}", &kText, 0},
        // As a left operand or a text, a pattern list is the text between its braces.
        {u"{\"a\"} > \"!\" && {\"a\"} < \"#\"", &kExe, 1},
        {u"{\"b\"} > {\"a\"}", &kExe, 1},
        // A concatenation is a plain string, whatever its operands.
        {u"\"x\" == [FILENAME] + {\"*\"}", &kExe, 0},
    };
    expectValues(cases, std::size(cases));
}

// The verdict is the low 32 bits of the value; only 1 reports a file.
TEST(EvaluationTest, VerdictIsTheLow32Bits) {
    EXPECT_EQ(verdictsInTurn(u"1", {kExe, kText}), (std::vector<int>{1, 1}));
    EXPECT_EQ(verdictsInTurn(u"2", {kExe, kText}), (std::vector<int>{2, 2}));
    // 4294967297 is 2^32 + 1, so its low half is 1 and the file is reported as if the filter were
    // "1".
    EXPECT_EQ(verdictsInTurn(u"4294967297", {kExe, kText}), (std::vector<int>{1, 1}));
    // All 32 low bits are set, which reads as -1. A caller cannot tell this verdict from that of a
    // failed evaluation by the number alone.
    EXPECT_EQ(verdictsInTurn(u"4294967295", {kExe}), (std::vector<int>{-1}));  // -1 is not a failure here
    // kExe comes back at the end to show that two rejected files leave nothing behind that changes
    // its verdict.
    EXPECT_EQ(verdictsInTurn(u"[SIZE] > 1000", {kExe, kText, kBare, kExe}), (std::vector<int>{1, 0, 0, 1}));
}

TEST(EvaluationTest, ColumnsOfEveryIntegerWidthReadUnsigned) {
    // A hand-made list is used because the columns of a ColumnSet are texts or 32 and 64 bits
    // wide; 8 and 16 bits occur just here.
    ColumnList columns;
    addField(columns, u"B", kFieldInt8);
    addField(columns, u"W", kFieldInt16);
    addField(columns, u"D", kFieldInt32);
    addField(columns, u"Q", kFieldInt64);
    // Each narrow column gets a value with its top bit set. Read as signed, 200 in 8 bits would be
    // -56 and 65535 in 16 bits would be -1, and the comparisons below would fail.
    setInt32(columns.at(0), 200);
    setInt32(columns.at(1), 65535);
    setInt32(columns.at(2), 0xFFFFFFFFu);
    // At 64 bits there is no wider type to extend into, so this column keeps its sign and equals
    // -1.
    setInt64(columns.at(3), -1);
    FilterExpression filter(u"[B] == 200 && [W] == 65535 && [D] == 4294967295 && [Q] == -1");
    ASSERT_TRUE(filter.bind(&columns));
    EXPECT_EQ(filter.evaluate(0), 1);
    // Asked again with nothing changed, so that the stored tree reads the four widths as the parse
    // did.
    EXPECT_EQ(filter.evaluate(0), 1);
    // Changing one column must turn the whole chain to 0, which shows that the 1 above was not
    // simply kept.
    setInt32(columns.at(0), 201);
    EXPECT_EQ(filter.evaluate(0), 0);
}

// A decided left operand skips the right one, on the first file as on later
// ones: a division by zero there is never reached.
TEST(EvaluationTest, ShortCircuitSkipsTheRightOperand) {
    struct SkipCase {
        std::u16string filter;
        int verdict;
        // Says whether the right operand is reached, not whether it fails: in the last row it is
        // evaluated, gives 0 > 5, and divides nothing.
        bool rightEvaluated;
    };
    const SkipCase cases[] = {
        {u"0 && (1 / [SIZE] > 0)", 0, false},
        {u"1 || (1 / [SIZE] > 0)", 1, false},
        {u"2 || (1 / [SIZE] > 0)", -1, true},   // only exactly 1 decides "||"
        {u"-1 && (1 / [SIZE] > 0)", -1, true},  // any nonzero needs the right side
        {u"[SIZE] == 0 || 100 / [SIZE] > 1", 1, false},
        {u"[SIZE] != 0 && 100 / [SIZE] > 1", 0, false},
        {u"2 || [SIZE] > 5", 1, true},
    };
    for (const SkipCase& c : cases) {
        ScopedTraceCapture capture;
        // The size of kBare is 0, so a right side that divides by it fails whenever it is reached.
        // Three files cover the parse once and the stored tree twice.
        EXPECT_EQ(verdictsInTurn(c.filter, {kBare, kBare, kBare}), (std::vector<int>(3, c.verdict)))
            << toUtf8(c.filter);
        const bool traced = capture.contains("division by zero");
        // A trace is due just when the right side was reached and failed. A skipped division must
        // stay silent, and so must the last row.
        EXPECT_EQ(traced, c.rightEvaluated && c.verdict == -1) << toUtf8(c.filter);
    }
}

// A division by zero or INT64_MIN / -1 fails that file alone, with a trace.
TEST(EvaluationTest, DivisionFailuresRejectOnlyTheirFile) {
    ScopedTraceCapture capture;
    // The file with size 0 comes once as the first file and once later, so both the parse and the
    // tree have to refuse the division. The files after each failure must still get 1000 / 1000 ==
    // 1.
    EXPECT_EQ(verdictsInTurn(u"1000 / [SIZE] == 1", {kBare, kText, kBare, kText}), (std::vector<int>{-1, 1, -1, 1}));
    auto records = capture.records();
    // Stops the test here on a wrong count, as the lines below index into the records.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].function, "term");
    EXPECT_EQ(records[0].message, "SyntaxAnalyzer::term - division by zero\n");
    EXPECT_EQ(records[1].function, "resolve");
    EXPECT_EQ(records[1].message, "SyntaxTree::resolve - division by zero\n");

    // INT64_MIN / -1 would be 2^63, one more than INT64_MAX. In C++ that division is undefined and
    // can stop the process, so the filter has to refuse it before dividing.
    const FileColumns minimum{u"m", u"", INT64_MIN, 0};
    ScopedTraceCapture second;
    EXPECT_EQ(verdictsInTurn(u"[SIZE] / -1 < 0", {minimum, kText, minimum}), (std::vector<int>{-1, 1, -1}));
    EXPECT_EQ(second.messages(), (std::vector<std::string>{"SyntaxAnalyzer::term - quotient out of range\n",
                                                           "SyntaxTree::resolve - quotient out of range\n"}));
    // The same smallest size divides by 1 without trouble, so it is the pair of operands that is
    // refused and not the value.
    EXPECT_EQ(verdictsInTurn(u"[SIZE] / 1 < 0", {minimum}), (std::vector<int>{1}));
}

// A filter that names no column keeps its first verdict and lets the walker
// skip the columns; one whose evaluation fails still fails each file, traced.
TEST(EvaluationTest, AFilterNamingNoColumnKeepsItsFirstVerdict) {
    struct Case {
        const char16_t* filter;
        int verdict;
        bool constant;
    };
    // The last row is true for any size, since its right side is 1, yet it is not constant: naming
    // a column is what counts, not whether the column can change the outcome.
    for (const Case& c : {Case{u"1", 1, true}, Case{u"0", 0, true}, Case{u"\"a\" == {\"A*\"} && 2 > 1", 1, true},
                          Case{u"[SIZE] >= 0", 1, false}, Case{u"[SIZE] < 0 || 1", 1, false}}) {
        ColumnSet set(c.filter, 0, FsConfig::kPlainColumns, nullptr);
        for (const FileColumns& file : {kBare, kText, kExe}) {
            storeFile(set, file);
            EXPECT_EQ(set.verdict(), c.verdict) << toUtf8(c.filter);
        }
        EXPECT_EQ(set.verdictIgnoresColumns(), c.constant) << toUtf8(c.filter);
    }

    ScopedTraceCapture capture;
    ColumnSet failing(u"1 / 0", 0, FsConfig::kPlainColumns, nullptr);
    // No file is stored, as the filter reads no column.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(failing.verdict(), -1);
    // A failure is not kept as a constant verdict. Each of the three calls evaluates again, which
    // is why three records are expected below.
    EXPECT_FALSE(failing.verdictIgnoresColumns());
    EXPECT_EQ(capture.records().size(), 3u);
}

TEST(EvaluationTest, AParseErrorRejectsEveryLaterFileSilently) {
    ScopedTraceCapture capture;
    // The text ends where the right operand of ">" should start.
    ColumnSet set(u"[SIZE] > ", 0, FsConfig::kPlainColumns, nullptr);
    storeFile(set, kExe);
    EXPECT_EQ(set.verdict(), -1);
    // Tells a filter that could not be parsed from one that failed on a single file; the verdict
    // is -1 in both cases.
    EXPECT_TRUE(set.filter()->parseFailed());
    for (int i = 0; i < 3; ++i) {
        storeFile(set, kText);
        EXPECT_EQ(set.verdict(), -1);
    }
    // Four verdicts but one record: the parse traces its error, and the later files are refused
    // without another attempt.
    EXPECT_EQ(capture.records().size(), 1u);
}

TEST(ColumnSetTest, HoldsTheEightColumnsInOrder) {
    int marker = 0;
    // The set just has to hand this pointer back. It really points to an int, so nothing may read
    // through it.
    const auto* lists = reinterpret_cast<const FsSignatureLists*>(&marker);
    ColumnSet set(u"1", 1, FsConfig::kChecksumColumns, lists);
    const std::pair<const char16_t*, std::uint32_t> expected[] = {
        {u"FILENAME", kFieldText}, {u"SHORTFILENAME", kFieldText}, {u"SIZE", kFieldInt64},  {u"ATTR", kFieldInt32},
        {u"PATHID", kFieldInt32},  {u"MD5", kFieldText},           {u"CRC32", kFieldInt32}, {u"Q32", kFieldInt32},
    };
    // An assertion that ends the test, because the loop takes eight fields by index.
    ASSERT_EQ(set.columns().size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        const Field* field = set.columns().at(i);
        EXPECT_EQ(std::u16string(field->fieldName()), expected[i].first);
        EXPECT_EQ(field->fieldType(), expected[i].second);
        // The values of Column are positions in the list, so the enumeration and the order above
        // must change together. The name lookup below must reach the same object, not an equal
        // one.
        EXPECT_EQ(set.column(static_cast<Column>(i)), field);
        EXPECT_EQ(findField(&set.columns(), expected[i].first), field);
    }
    EXPECT_EQ(set.caseSensitive(), 1);
    EXPECT_EQ(set.columnMask(), FsConfig::kChecksumColumns);
    EXPECT_EQ(set.signatureLists(), lists);
}

TEST(ColumnSetTest, EachScanEntryStartsWithFreshColumns) {
    {
        // This set takes a file and is destroyed before the next one is built, so column values
        // that outlived their set would show in the second filter.
        ColumnSet first(u"[SIZE] == 0 && [FILENAME] == \"\"", 0, FsConfig::kPlainColumns, nullptr);
        storeFile(first, kExe);
        EXPECT_EQ(first.verdict(), 0);
    }
    ColumnSet second(u"[SIZE] == 0 && [FILENAME] == \"\" && [PATHID] == 0", 0, FsConfig::kPlainColumns, nullptr);
    // No file was stored: untouched columns read as 0 and as the empty text.
    EXPECT_EQ(second.verdict(), 1);
    // Reading a column in a filter must not mark it as set.
    EXPECT_EQ(second.column(Column::size)->isUnset(), 1);
}

TEST(ColumnSetTest, ColumnNamesMatchExactly) {
    ScopedTraceCapture capture;
    // The case flag is off here and governs texts alone; a column name in the wrong case is still
    // unknown. As that is a parse error, two files leave one trace.
    EXPECT_EQ(verdictsInTurn(u"[filename] == \"x\"", {kExe, kExe}), (std::vector<int>{-1, -1}));
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"SyntaxAnalyzer::factor - variable specified not found!\n"});
}

}  // namespace

namespace {

// The stored tree remembers which column a name found, but looks again in
// another list, or in the same list once it changed.
TEST(EvaluationTest, StoredTreeFollowsTheListItIsGiven) {
    ColumnList first;
    addField(first, u"SIZE", kFieldInt64);
    setInt64(first.at(0), 5);
    ColumnList second;
    addField(second, u"OTHER", kFieldInt64);
    // SIZE is second here but first in the other list, so a remembered position would read OTHER
    // instead.
    addField(second, u"SIZE", kFieldInt64);
    setInt64(second.at(1), 7);

    SyntaxAnalyzer analyzer;
    ExprValue out;
    // The parse evaluates as it goes, so out already holds the result for the first list.
    ASSERT_EQ(analyzer.parse(u"[SIZE] * 10", &first, nullptr, out, 0), ParseResult::parsed);
    EXPECT_EQ(out.number, 50);
    // evaluateTree returns 0 for success and 1 for failure, and hands the value back through out.
    ASSERT_EQ(analyzer.evaluateTree(&second, nullptr, out, 0), 0);
    EXPECT_EQ(out.number, 70);
    ASSERT_EQ(analyzer.evaluateTree(&first, nullptr, out, 0), 0);
    EXPECT_EQ(out.number, 50);

    // The list keeps its address while its column is replaced, so comparing list addresses is not
    // enough to trust a remembered column: the old field no longer exists.
    destroyColumns(first);
    addField(first, u"SIZE", kFieldInt64);
    setInt64(first.at(0), 9);
    ASSERT_EQ(analyzer.evaluateTree(&first, nullptr, out, 0), 0);
    EXPECT_EQ(out.number, 90);

    // A list where the name is missing or has another type fails the file, traced.
    ScopedTraceCapture capture;
    ColumnList missing;
    // The failures are asked of an analyzer whose tree has worked before, so it is the list that
    // is at fault and not the filter.
    EXPECT_EQ(analyzer.evaluateTree(&missing, nullptr, out, 0), 1);
    ColumnList text;
    addField(text, u"SIZE", kFieldText);
    EXPECT_EQ(analyzer.evaluateTree(&text, nullptr, out, 0), 1);
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"SyntaxTree::l_value - variable specified not found!\n",
                                                            "SyntaxTree::resolve - operands of unexpected types\n"}));
    EXPECT_EQ(out.number, 90);  // untouched by the failures
}

}  // namespace
