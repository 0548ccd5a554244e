// Limits: string space, long operator chains on a small stack, nesting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filterhelpers.h"
#include "fscommon/filter/syntaxanalyzer.h"
#include "platform/testsupport/testsupport.h"
#include "textconv.h"
#include "tracecapture.h"

using namespace fscommon;

namespace {

// Small against the chains below: 100,000 operators share about a million bytes, some ten bytes
// each, so one call frame per operator would overflow it.
constexpr std::size_t kOneMebibyte = 1024 * 1024;

// The nesting tests compare [SIZE] with the 5 set here, and the product chain relies on the
// attribute value being even.
FileColumns named(const std::u16string& name) { return {name, u"", 5, 0x2092}; }

struct StringSpaceCase {
    std::u16string filter;
    // In UTF-16 units. The edge is at the limit itself: limit - 1 units fit and limit units don't.
    // For joined names the sum counts: were the limit 100, two names of 49 units would make 98 and
    // pass, two of 50 would make 100 and be refused.
    std::size_t nameLength;  // of the file that meets the limit
    bool refused;
    std::string parseMessage;  // when that file comes first
    std::string treeMessage;   // when it comes later
};

TEST(LimitsTest, StringSpace) {
    const std::size_t limit = kStringSpace;
    const StringSpaceCase cases[] = {
        {u"[FILENAME] == \"x\"", limit - 1, false, "", ""},
        {u"[FILENAME] == \"x\"", limit, true, "SyntaxAnalyzer::factor - string space not available\n",
         "SyntaxTree::l_value - string space not available\n"},
        {u"[FILENAME] + [FILENAME] == \"xx\"", limit / 2 - 1, false, "", ""},
        {u"[FILENAME] + [FILENAME] == \"xx\"", limit / 2, true,
         "SyntaxAnalyzer::expression - string space not available for concatenation\n",
         "SyntaxTree::resolve - string space not available for concatenation\n"},
    };
    // Matches both kinds of filter: x equals "x", and x joined to itself equals "xx". Its verdict
    // is therefore 1 whenever the filter still works.
    const FileColumns shortFile = named(u"x");
    for (const StringSpaceCase& c : cases) {
        const FileColumns longFile = named(repeated(u'n', c.nameLength));
        {
            // First: the parse fails, and so does every later file.
            ScopedTraceCapture capture;
            // The first file's values are used while parsing, so a name that is too long fails the
            // parse itself. The message comes from SyntaxAnalyzer, and the second file gets -1
            // without adding another.
            const std::vector<int> verdicts = verdictsInTurn(c.filter, {longFile, shortFile});
            if (c.refused) {
                EXPECT_EQ(verdicts, (std::vector<int>{-1, -1})) << c.nameLength;
                EXPECT_EQ(capture.messages(), std::vector<std::string>{c.parseMessage});
            } else {
                EXPECT_EQ(verdicts, (std::vector<int>{0, 1})) << c.nameLength;
                EXPECT_TRUE(capture.records().empty());
            }
        }
        {
            // Later: that file alone fails.
            ScopedTraceCapture capture;
            // Here the short file has already made the parse succeed, so the long name meets the
            // limit in the finished tree and the message comes from SyntaxTree. The last file's 1
            // shows that the tree is still usable after that failure.
            const std::vector<int> verdicts = verdictsInTurn(c.filter, {shortFile, longFile, shortFile});
            if (c.refused) {
                EXPECT_EQ(verdicts, (std::vector<int>{1, -1, 1})) << c.nameLength;
                EXPECT_EQ(capture.messages(), std::vector<std::string>{c.treeMessage});
            } else {
                EXPECT_EQ(verdicts, (std::vector<int>{1, 0, 1})) << c.nameLength;
            }
        }
    }
}

// Carries the input to the other thread and the verdicts back, as the thread function takes a
// single void pointer.
struct ChainRun {
    std::u16string filter;
    std::vector<FileColumns> files;
    std::vector<int> verdicts;
};

void runChain(void* argument) {
    auto* run = static_cast<ChainRun*>(argument);
    run->verdicts = verdictsInTurn(run->filter, run->files);  // builds, evaluates and destroys the tree here
}

std::vector<int> verdictsOnSmallStack(const std::u16string& filter, const std::vector<FileColumns>& files) {
    ChainRun run{filter, files, {}};
    // The run lives in this frame and is read right after the call, so the call must not return
    // before runChain is done. If the thread can't be run, the verdicts stay empty and the
    // caller's comparison fails too.
    EXPECT_TRUE(platform::testsupport::runOnThreadWithStack(kOneMebibyte, runChain, &run));
    return run.verdicts;
}

std::u16string number(int i) { return toUtf16(std::to_string(i)); }

// Long chains of one level nest to the left; parsing, evaluating and
// destroying them must not use the call stack per operator.
TEST(LimitsTest, LongChainsOnAOneMebibyteStack) {
    const int count = 100000;
    std::u16string names, sizes, sum, difference, product;
    // The first operand goes in without an operator, so each chain has count operands and count -
    // 1 operators. The sum is therefore count, and the difference is 0 - 99999 = -99999, which is
    // -(count - 1).
    for (int i = 0; i < count; ++i) {
        names += (i ? u" || " : u"") + (u"[FILENAME] == \"f" + number(i) + u".txt\"");
        sizes += (i ? u" && " : u"") + (u"[SIZE] > " + number(i));
        sum += i ? u"+1" : u"1";
        difference += i ? u"-1" : u"0";
        product += i ? u"*[ATTR]" : u"1";
    }
    // f99999.txt is matched by the last operand and F0.TXT by the first, the latter because case
    // is ignored by default.
    EXPECT_EQ(verdictsOnSmallStack(names, {named(u"f99999.txt"), named(u"other"), named(u"F0.TXT"), named(u"f5.txt")}),
              (std::vector<int>{1, 0, 1, 1}));

    // The last condition is [SIZE] > 99999, so a size of 100000 passes them all and 99999 fails
    // just that one.
    FileColumns big = named(u"b");
    big.size = count;
    FileColumns small = named(u"s");
    small.size = count - 1;
    EXPECT_EQ(verdictsOnSmallStack(sizes, {big, small, big}), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(verdictsOnSmallStack(sum + u" == " + number(count), {big, big}), (std::vector<int>{1, 1}));
    EXPECT_EQ(verdictsOnSmallStack(difference + u" == -" + number(count - 1), {big, big}), (std::vector<int>{1, 1}));
    FileColumns one = named(u"o");
    one.attr = 1;
    // The product itself is the verdict. With attribute 1 it stays 1. The other file's 0x2092 is
    // even, so each factor adds a zero bit at the low end, and after 64 factors the low 64 bits
    // are all zero.
    EXPECT_EQ(verdictsOnSmallStack(product, {one, big, one}), (std::vector<int>{1, 0, 1}));

    // Joining 30,000 names of 100 units grows one buffer, not 30,000 copies.
    std::u16string joined = u"[FILENAME]";
    for (int i = 1; i < 30000; ++i) joined += u" + [FILENAME]";
    const FileColumns longName = named(repeated(u'n', 100));
    // The joined text starts with the name and goes on after it, so it compares greater than the
    // name alone.
    EXPECT_EQ(verdictsOnSmallStack(joined + u" > [FILENAME]", {longName, longName}), (std::vector<int>{1, 1}));
}

TEST(LimitsTest, DeepestNestingOnAOneMebibyteStack) {
    // "!(" uses two levels, so half as many copies reach the same depth. The expected verdicts
    // also need the signs to cancel out: the bound has to be even for the minus signs to give 5
    // again, and half of it even for the negations to leave 1.
    const int bound = SyntaxAnalyzer::kMaxNesting;
    std::u16string parens, unary, mixed;
    for (int i = 0; i < bound; ++i) {
        parens += u"(";
        unary += u"-";
    }
    for (int i = 0; i < bound / 2; ++i) mixed += u"!(";
    parens += u"[SIZE] == 5";
    unary += u"[SIZE]";
    mixed += u"[SIZE] == 5";
    for (int i = 0; i < bound; ++i) parens += u")";
    for (int i = 0; i < bound / 2; ++i) mixed += u")";
    const FileColumns file = named(u"x");
    EXPECT_EQ(verdictsOnSmallStack(parens, {file, file}), (std::vector<int>{1, 1}));
    EXPECT_EQ(verdictsOnSmallStack(unary + u" == 5", {file, file}), (std::vector<int>{1, 1}));
    EXPECT_EQ(verdictsOnSmallStack(mixed, {file, file}), (std::vector<int>{1, 1}));

    ScopedTraceCapture capture;
    // One more pair of parentheses than the bound. The capture is made on this thread but the
    // parse runs on another, so the capture has to receive messages across threads.
    EXPECT_EQ(verdictsOnSmallStack(u"(" + parens + u")", {file}), (std::vector<int>{-1}));
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"SyntaxAnalyzer::factor - expression nested too deeply\n"});
}

}  // namespace
