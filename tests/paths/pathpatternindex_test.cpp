// The indexed list tests against the plain ones: over random lists and paths
// of a small alphabet (so that patterns and paths meet often), in both case
// rules, with flat, recursive and other flags, wildcards in the middle and in
// the last component, trailing and doubled backslashes, drive-only forms,
// empty and missing texts, every answer of the index must be the one that
// testing each entry in turn gives.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include "fscommon/paths/pathhelper.h"
#include "fscommon/paths/pathpatternindex.h"
#include "fscommon/text/texthelper.h"
#include "pathtesting.h"
#include "textconv.h"

using namespace fscommon;

namespace {

const char16_t* const kNames[] = {u"a", u"A", u"b", u"ab", u"aB", u"Ab"};
const char16_t* const kWildNames[] = {u"*", u"?", u"a*", u"*b", u"?B", u"*a*", u"a?"};

std::u16string randomDrive(std::mt19937& random) {
    const char16_t* const drives[] = {u"C:", u"c:", u"D:"};
    return drives[random() % std::size(drives)];
}

std::u16string randomPattern(std::mt19937& random) {
    if (random() % 30 == 0) return u"";
    std::u16string text = randomDrive(random);
    const std::size_t components = random() % 4;
    if (components == 0 && random() % 3 == 0) return text + kWildNames[random() % std::size(kWildNames)];  // C:*b
    for (std::size_t i = 0; i < components; ++i) {
        text += random() % 12 == 0 ? u"\\\\" : u"\\";
        text += random() % 5 == 0 ? kWildNames[random() % std::size(kWildNames)] : kNames[random() % std::size(kNames)];
    }
    if (random() % 4 == 0) text += u'\\';
    if (random() % 10 == 0) text += u'*';
    return text;
}

std::u16string randomPath(std::mt19937& random) {
    std::u16string text = randomDrive(random);
    const std::size_t components = random() % 5;
    for (std::size_t i = 0; i < components; ++i) {
        text += random() % 20 == 0 ? u"\\\\" : u"\\";
        text += kNames[random() % std::size(kNames)];
    }
    if (components == 0 || random() % 8 == 0) text += u'\\';
    return text;
}

struct RandomList {
    std::vector<std::u16string> texts;
    std::vector<FsPath> list;
};

RandomList randomList(std::mt19937& random) {
    RandomList made;
    const std::size_t count = random() % 16;
    for (std::size_t i = 0; i < count; ++i) {
        const auto recursive = static_cast<std::uint8_t>(random() % 6 == 0 ? 2 : random() % 2);
        if (random() % 25 == 0) {
            made.list.emplace_back(nullptr, recursive);
        } else {
            made.list.emplace_back(randomPattern(random).c_str(), recursive);
        }
    }
    return made;
}

std::string describeCase(const std::vector<FsPath>& list, const std::u16string& path, bool caseSensitive) {
    std::string text = "path " + toUtf8(path.c_str()) + (caseSensitive ? " case-sensitive, list:" : " folded, list:");
    for (const std::string& entry : describe(list)) text += " [" + entry + "]";
    return text;
}

TEST(PathPatternIndexTest, RandomListsAnswerAsEveryEntryTestedInTurn) {
    std::mt19937 random(20250611);
    std::size_t covered = 0, coveredOnlyRecursive = 0, selected = 0;
    for (int round = 0; round < 3000; ++round) {
        const RandomList made = randomList(random);
        for (const bool caseSensitive : {false, true}) {
            const PathPatternIndex index(PathPatternIndex::patternsOf(made.list), caseSensitive);
            for (int p = 0; p < 12; ++p) {
                const std::u16string path = randomPath(random);
                const char16_t* text = path.c_str();
                const bool expected = isExcludedPath(text, made.list, caseSensitive, false);
                const bool expectedOnlyRecursive = isExcludedPath(text, made.list, caseSensitive, true);
                std::vector<std::uint32_t> expectedSelection;
                for (std::uint32_t i = 0; i < made.list.size(); ++i) {
                    const FsPath& entry = made.list[i];
                    if (entry.text() != nullptr &&
                        matchPathPattern(entry.text(), text, entry.recursive() != 0, caseSensitive)) {
                        expectedSelection.push_back(i);
                    }
                }
                std::vector<std::uint32_t> selection{99};  // appended to, not replaced
                index.selectMatching(text, selection);
                expectedSelection.insert(expectedSelection.begin(), 99);

                ASSERT_EQ(index.matchesAny(text, false), expected) << describeCase(made.list, path, caseSensitive);
                ASSERT_EQ(index.matchesAny(text, true), expectedOnlyRecursive)
                    << "only recursive, " << describeCase(made.list, path, caseSensitive);
                ASSERT_EQ(selection, expectedSelection) << describeCase(made.list, path, caseSensitive);
                covered += expected;
                coveredOnlyRecursive += expectedOnlyRecursive;
                selected += expectedSelection.size() - 1;
            }
        }
    }
    // The lists meet the paths often enough for the comparison to say something.
    EXPECT_GT(covered, 5000u);
    EXPECT_GT(coveredOnlyRecursive, 2000u);
    EXPECT_GT(selected, 8000u);
}

// Cases written out: each way a pattern reaches a path, in both case rules.
TEST(PathPatternIndexTest, EachWayAPatternReachesAPath) {
    struct Case {
        const char16_t* pattern;
        std::uint8_t recursive;
        const char16_t* path;
        bool folded, caseSensitive;
    };
    const Case cases[] = {
        {uR"(C:\Data)", 0, uR"(c:\data)", true, false},         // the path itself
        {uR"(C:\Data\)", 0, uR"(C:\Data)", true, true},         // the path and a backslash
        {uR"(C:\Data)", 1, uR"(C:\Data\x\y)", true, true},      // above it, recursive
        {uR"(C:\Data)", 0, uR"(C:\Data\x)", false, false},      // above it, flat
        {uR"(C:\Data\)", 1, uR"(C:\DATA\x)", true, false},      // above it with its backslash
        {uR"(C:\Data)", 1, uR"(C:\Datax)", false, false},       // a longer name is no child
        {uR"(C:\D*a\x)", 1, uR"(c:\data\x\y)", true, false},    // a wildcard in the middle
        {uR"(C:\Data\*)", 0, uR"(C:\Data)", true, true},        // the path, a backslash and *
        {uR"(C:\Data\*.d)", 0, uR"(C:\Data\a.d)", true, true},  // a wildcard in the last component
        {uR"(C:\Data\*.d)", 0, uR"(C:\Data)", false, false},
        {uR"(C:*)", 0, uR"(C:\anything)", true, true},  // no backslash before the wildcard
        {u"", 1, uR"(\x)", true, true},                 // an empty pattern
        {uR"(C:\)", 1, uR"(C:\a)", true, true},         // a drive root
    };
    for (const Case& c : cases) {
        const std::vector<FsPath> list{FsPath(uR"(Q:\elsewhere)", 1), FsPath(c.pattern, c.recursive)};
        for (const bool caseSensitive : {false, true}) {
            const PathPatternIndex index(PathPatternIndex::patternsOf(list), caseSensitive);
            const bool expected = caseSensitive ? c.caseSensitive : c.folded;
            EXPECT_EQ(index.matchesAny(c.path, false), expected) << describeCase(list, c.path, caseSensitive);
            EXPECT_EQ(isExcludedPath(c.path, list, caseSensitive, false), expected)
                << describeCase(list, c.path, caseSensitive);
        }
    }
}

}  // namespace
