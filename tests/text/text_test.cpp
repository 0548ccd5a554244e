// Comparison and wildcard matching over UTF-16 texts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "allocationcounter.h"
#include "fscommon/text/texthelper.h"

using namespace fscommon;

namespace {

using std::u16string;

// Checks the text helpers on literal cases first, then the wildcard matcher in three ways: a table
// of expected answers, a comparison with a slow reference matcher on pseudo-random input, and a
// run on long input that must not allocate. Path matching is checked by its own table and by a
// random run that ties it back to matchWildcard where no separator occurs. The random tests share
// one text generator and use fixed seeds, so a failing index can be reproduced.
TEST(TextHelperTest, HasWildcardAndFindText) {
    EXPECT_FALSE(hasWildcard(u""));
    EXPECT_FALSE(hasWildcard(nullptr));
    EXPECT_TRUE(hasWildcard(u"*.EXE"));
    EXPECT_TRUE(hasWildcard(u"a?c"));
    EXPECT_FALSE(hasWildcard(u"C:\\dir"));

    // "$remote" takes indices 0 to 6, so the first "::" starts at 7. The single colon after the
    // question mark is no match for it.
    const char16_t* text = u"$remote::?:\\*";
    EXPECT_EQ(findText(text, u"::"), text + 7);
    EXPECT_EQ(findText(text, u""), text);
    EXPECT_EQ(findText(u"", u""), findText(u"", u""));
    // An empty needle is found even in an empty text; a null result is kept for a miss.
    EXPECT_NE(findText(u"", u""), nullptr);
    EXPECT_EQ(findText(text, u"::x"), nullptr);
    EXPECT_EQ(findText(u"ABC", u"abc"), nullptr);  // case-sensitive
}

TEST(TextHelperTest, InsertPrefixNeedsOneSpareCharacter) {
    char16_t buffer[16] = u"hello";
    // "C:" and "hello" with a terminator fill exactly 8 units, yet a size of 8 is refused and 9 is
    // accepted. A refusal must leave the buffer as it was, which the next line checks.
    EXPECT_FALSE(insertPrefix(u"C:", buffer, 8));
    EXPECT_EQ(u16string(buffer), u"hello");
    EXPECT_TRUE(insertPrefix(u"C:", buffer, 9));
    EXPECT_EQ(u16string(buffer), u"C:hello");
    EXPECT_TRUE(insertPrefix(u"", buffer, 16));
    EXPECT_EQ(u16string(buffer), u"C:hello");
}

TEST(TextHelperTest, Comparisons) {
    EXPECT_EQ(compareNoCase(u"ABC", u"abc"), 0);
    // The shorter text ends first, and its terminator 0 is below the other text's "c".
    EXPECT_LT(compareNoCase(u"ab", u"abc"), 0);
    EXPECT_GT(compareNoCase(u"abd", u"ABC"), 0);
    const char16_t* same = u"x";
    EXPECT_EQ(compareNoCase(same, same), 0);
    // At a terminator the raw units decide.
    EXPECT_EQ(compareNoCase(u"a", u""), u'a');

    // By raw units "a" (0x61) is above "B" (0x42), while with case folded it comes before. The
    // case-sensitive results are checked as exactly 1 and -1, not merely by sign.
    EXPECT_EQ(compareText(u"a", u"B", true), 1);
    EXPECT_LT(compareText(u"a", u"B", false), 0);
    EXPECT_EQ(compareText(u"B", u"a", true), -1);
    EXPECT_EQ(compareText(u"same", u"same", true), 0);
    EXPECT_EQ(compareText(u"\xFFFF", u"a", true), 1);  // unsigned units

    // The count limits the comparison to "FAT", so the "32" after it plays no part.
    EXPECT_EQ(compareN(u"FAT32", u"fat", 3, false), 0);
    EXPECT_NE(compareN(u"NTFS", u"fat", 3, false), 0);
    EXPECT_NE(compareN(u"FAT32", u"fat", 3, true), 0);
    EXPECT_EQ(compareN(u"fat", u"fat32", 3, true), 0);
    EXPECT_EQ(compareNoCaseN(u"abc", u"xyz", 0), 0);
    // The count may exceed both lengths: the comparison ends at the terminators instead of reading
    // on to 5 units.
    EXPECT_EQ(compareNoCaseN(u"ab", u"AB", 5), 0);
    EXPECT_LT(compareNoCaseN(u"ab", u"abc", 5), 0);
    // Only the beginnings are compared, so "fat" inside "exFAT" does not count.
    EXPECT_NE(compareNoCaseN(u"exFAT", u"fat", 3), 0);

    // This must be an array, because the text is rewritten in place and a literal may not be
    // modified.
    char16_t text[] = u"SeTuP.EXE";
    toLowerInPlace(text);
    EXPECT_EQ(u16string(text), u"setup.exe");
}

TEST(TextHelperTest, IsInList) {
    std::vector<FsString> list;
    EXPECT_FALSE(isInList(u"NTFS", list, false));
    // The entry made from a null pointer comes first, so the lookups below have to get past it to
    // reach the real names.
    list.emplace_back(nullptr);
    list.emplace_back(u"fat32");
    list.emplace_back(u"NTFS");
    EXPECT_TRUE(isInList(u"ntfs", list, false));
    EXPECT_FALSE(isInList(u"ntfs", list, true));
    EXPECT_TRUE(isInList(u"NTFS", list, true));
    EXPECT_FALSE(isInList(u"NT*", list, false));  // no wildcards
}

// Rows are filled by position. Swapping the two pointers or the two flags would still compile, so
// keep to the declared order.
struct WildcardCase {
    const char16_t* pattern;
    const char16_t* text;
    bool caseSensitive;
    bool expected;
};

TEST(MatchWildcardTest, Table) {
    // Several rows force a star to give back or take more text. For "*x*y" on "xyxy", the second
    // star cannot stop at the first "y" and must stretch over "yx" to reach the last one. "a*a*a"
    // on "aa" fails because three letters are needed even when both stars take nothing.
    const WildcardCase cases[] = {
        {u"*.EXE", u"setup.exe", false, true},
        {u"*.EXE", u".exe", false, true},
        {u"*.EXE", u"setup.exe.bak", false, false},
        {u"*.EXE", u"setup.exe", true, false},
        {u"*", u"", false, true},
        {u"?", u"", false, false},
        {u"?", u"x", false, true},
        {u"a*b*c", u"aXbYbZc", false, true},
        {u"a*b*c", u"aXbYbZ", false, false},
        {u"", u"", false, true},
        {u"", u"a", false, false},
        {u"abc", u"ab", false, false},
        {u"ab", u"abc", false, false},
        {u"*a", u"aaaa", false, true},
        {u"a*a*a", u"aa", false, false},
        {u"**", u"x", false, true},
        {u"*?", u"", false, false},
        {u"?*?", u"ab", false, true},
        {u"*x*y", u"xyxy", false, true},
        {u"*.COM", u"APP.COM", false, true},
        {u"set*", u"SETUP", false, true},
    };
    // The lengths identify the row in a failure, since a u16string cannot be streamed into the
    // message directly.
    for (const auto& c : cases) {
        EXPECT_EQ(matchWildcard(c.pattern, c.text, c.caseSensitive), c.expected)
            << "pattern size " << u16string(c.pattern).size() << " text size " << u16string(c.text).size();
    }
}

// Ordinary glob matching by dynamic programming, the reference for the single pass.
bool globReference(const u16string& pattern, const u16string& text, bool caseSensitive) {
    // match[i][j] tells whether the first i pattern units match the first j text units. The
    // additional row and column stand for the empty prefixes.
    std::vector<std::vector<char>> match(pattern.size() + 1, std::vector<char>(text.size() + 1, 0));
    match[0][0] = 1;
    for (std::size_t i = 1; i <= pattern.size(); ++i) {
        const char16_t p = pattern[i - 1];
        // Only a run of leading stars matches the empty text: "**" keeps this cell set, while "*?"
        // clears it at the question mark.
        match[i][0] = p == u'*' && match[i - 1][0];
        for (std::size_t j = 1; j <= text.size(); ++j) {
            const char16_t t = text[j - 1];
            if (p == u'*') {
                // A star either takes nothing, which is the cell above, or takes one more text
                // unit, which is the cell to the left.
                match[i][j] = match[i - 1][j] || match[i][j - 1];
            } else {
                const bool same = caseSensitive ? p == t : foldCase(p) == foldCase(t);
                match[i][j] = (p == u'?' || same) && match[i - 1][j - 1];
            }
        }
    }
    return match[pattern.size()][text.size()] != 0;
}

u16string randomText(std::mt19937& random, const char16_t* alphabet, std::size_t maxLength) {
    const u16string letters(alphabet);
    // Lengths run from 0 to maxLength inclusive, so empty texts occur too. The alphabet must not
    // be empty, as its size is the divisor on the next line.
    u16string text(random() % (maxLength + 1), u' ');
    for (auto& c : text) c = letters[random() % letters.size()];
    return text;
}

TEST(MatchWildcardTest, AgreesWithGlobOnRandomTexts) {
    std::mt19937 random(12345);
    for (int i = 0; i < 20000; ++i) {
        // Small alphabets make matches frequent enough to test both answers, and the capital
        // letters make the case flag matter. The text alphabet has no wildcards.
        const u16string pattern = randomText(random, u"ab*?A", 8);
        const u16string text = randomText(random, u"abAB", 10);
        const bool cs = (i & 1) != 0;
        ASSERT_EQ(matchWildcard(pattern.c_str(), text.c_str(), cs), globReference(pattern, text, cs)) << i;
    }
}

TEST(MatchWildcardTest, LongTextsAndStarsAllocateNothing) {
    // The only "b" is the last unit, so a pattern ending in "*b" has to carry its last star over
    // the whole rest. One ending in "*c" can fail only after the text is used up, where retrying
    // earlier stars would multiply the work.
    const u16string text = u16string(100000, u'a') + u"b";
    u16string stars;
    for (int i = 0; i < 2000; ++i) stars += u"*a";
    const u16string starsThenB = stars + u"*b";
    const u16string starsThenC = stars + u"*c";
    const u16string onlyStars(50000, u'*');

    // All strings are built before the first reading and the expectations come after the second,
    // because both may allocate and would spoil the count.
    const long before = allocationCount();
    const bool hitB = matchWildcard(starsThenB.c_str(), text.c_str(), false);
    const bool hitC = matchWildcard(starsThenC.c_str(), text.c_str(), false);
    const bool hitStars = matchWildcard(onlyStars.c_str(), text.c_str(), true);
    const bool pathHit = matchPathPattern(starsThenB.c_str(), text.c_str(), false, false);
    const long after = allocationCount();

    EXPECT_TRUE(hitB);
    EXPECT_FALSE(hitC);
    EXPECT_TRUE(hitStars);
    EXPECT_TRUE(pathHit);
    EXPECT_EQ(after, before);
}

struct PathCase {
    const char16_t* pattern;
    const char16_t* path;
    bool recursive;
    bool expected;
};

TEST(MatchPathPatternTest, SeparatorRule) {
    // A star crosses separators, so "C:\d*" matches "C:\dir\sub\file" even when not recursive.
    // "C:\d*r" leaves "\sub" over, which only the recursive flag accepts. What is left over must
    // begin at a separator: "C:\dirt" leaves "t" after "C:\dir" and is refused either way.
    const PathCase cases[] = {
        {u"C:\\dir", u"C:\\dir", false, true},
        {u"C:\\dir", u"C:\\dir", true, true},
        {u"C:\\dir", u"C:\\dir\\sub", false, false},
        {u"C:\\dir", u"C:\\dir\\sub", true, true},
        {u"C:\\dir", u"C:\\dirt", false, false},
        {u"C:\\dir", u"C:\\dirt", true, false},
        {u"c:\\DIR", u"C:\\dir\\sub\\f.txt", true, true},
        {u"C:\\dir\\", u"C:\\dir", false, true},
        {u"C:\\dir\\*", u"C:\\dir", false, true},
        {u"C:\\dir\\*x", u"C:\\dir", false, false},
        {u"C:\\dir*\\", u"C:\\dir", false, false},
        {u"C:\\d*r", u"C:\\dir\\sub", true, true},
        {u"C:\\d*r", u"C:\\dir\\sub", false, false},
        {u"C:\\d*r", u"C:\\dir\\", false, true},
        {u"C:\\d*", u"C:\\dir\\sub\\file", false, true},
        {u"C:\\", u"C:\\x", true, true},
        {u"C:\\", u"C:\\x", false, false},
        {u"C:", u"C:\\x\\y", true, true},
        {u"C:", u"C:x", true, false},
        {u"C:\\Temp", u"C:\\Temp\\a\\b.txt", true, true},
        {u"C:\\Temp", u"C:\\Temp\\a\\b.txt", false, false},
        {u"?:\\Temp", u"D:\\Temp\\x", true, true},
        {u"C:\\a?c", u"C:\\abc\\", false, false},  // no star: the separator rule of the first step
        {u"C:\\a*c", u"C:\\abc\\", false, true},
    };
    for (const auto& c : cases) {
        // The index is a pointer difference, which works only while c is a reference into the
        // array and not a copy.
        EXPECT_EQ(matchPathPattern(c.pattern, c.path, c.recursive, false), c.expected) << "case index " << (&c - cases);
    }
    EXPECT_FALSE(matchPathPattern(u"c:\\dir", u"C:\\dir", false, true));
    EXPECT_TRUE(matchPathPattern(u"C:\\Dir", u"C:\\Dir\\x", true, true));
}

TEST(MatchPathPatternTest, WithoutSeparatorsIsTheWildcardMatch) {
    std::mt19937 random(777);
    for (int i = 0; i < 20000; ++i) {
        const u16string pattern = randomText(random, u"ab*?", 7);
        const u16string text = randomText(random, u"ab", 9);
        const bool recursive = (i & 1) != 0;
        // With no backslash in either string there is nothing below a directory to accept, so the
        // alternating recursive flag must not change the answer.
        ASSERT_EQ(matchPathPattern(pattern.c_str(), text.c_str(), recursive, false),
                  matchWildcard(pattern.c_str(), text.c_str(), false))
            << i;
    }
}

}  // namespace
