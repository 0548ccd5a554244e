// Pattern lists: sorting the items, the hash sets, matching.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "filterhelpers.h"
#include "fscommon/filter/patternset.h"
#include "fscommon/text/texthelper.h"
#include "textconv.h"

using namespace fscommon;

namespace {

// Checks pattern lists from their text to their verdict: how compile() sorts the items into exact,
// suffix, prefix and wildcard lists, how the hash sets store and find texts, and what matches()
// answers. Most tests of a whole list build it here, since a set matches nothing before compile()
// has run. Items are stored in lower case, so the texts asked about must be lowered first. The
// hash set tests pass PatternText entries, which only point to their characters, so the strings
// behind them have to outlive the set.
std::unique_ptr<PatternSet> compiled(const std::u16string& content) {
    auto set = std::make_unique<PatternSet>(content.c_str(), content.size());
    set->compile();
    return set;
}

// Matches the text as the evaluator does: lowered first.
bool matches(const PatternSet& set, std::u16string text) {
    // The text is a parameter by value, so lowering it in place leaves the caller's string alone.
    toLowerInPlace(text.data());
    return set.matches(text.c_str(), text.size());
}

std::vector<std::u16string> texts(const std::vector<PatternText>& list) {
    std::vector<std::u16string> result;
    // The string is built from pointer and length, so the entry need not end with a terminator.
    for (const PatternText& p : list) result.emplace_back(p.text, p.length);
    return result;
}

TEST(PatternSetTest, ItemsAreSortedByKind) {
    // The star is cut off before an item is stored: "*.EXE" becomes the suffix .exe and "set*" the
    // prefix set. "*x*" has two stars and goes to the wildcard list. Items need no separator
    // between them, the empty item lands in none of the lists, and a repeated item is listed
    // twice.
    auto set = compiled(u"\"README.txt\", \"*.EXE\" \"set*\"\"a?c\" \"\" \"*x*\" \"?\" \"dup\" \"dup\"");
    EXPECT_EQ(texts(set->exactPatterns()), (std::vector<std::u16string>{u"readme.txt", u"dup", u"dup"}));
    EXPECT_EQ(texts(set->suffixPatterns()), (std::vector<std::u16string>{u".exe"}));
    EXPECT_EQ(texts(set->prefixPatterns()), (std::vector<std::u16string>{u"set"}));
    EXPECT_EQ(texts(set->wildcardPatterns()), (std::vector<std::u16string>{u"a?c", u"*x*", u"?"}));
    // One bit for each kind of item, and here all four kinds occur.
    EXPECT_EQ(set->flags(), 15u);
    EXPECT_EQ(set->lengthFlags(10), PatternSet::kExact);
    EXPECT_EQ(set->lengthFlags(4), PatternSet::kSuffix);
    // Both dup and set are three units long, so this length carries two kinds. The flags tell for
    // a length which kinds have an item of that size.
    EXPECT_EQ(set->lengthFlags(3), PatternSet::kExact | PatternSet::kPrefix);
    EXPECT_FALSE(set->matchAll());
    EXPECT_FALSE(set->caseSensitive());
    // size() counts the entries handed in, so dup counts twice although its text is the same.
    EXPECT_EQ(set->exactSet()->size(), 3u);
}

TEST(PatternSetTest, ItemsAfterALoneStarAreIgnored) {
    // The star decides the outcome, so sorting stops there: a was sorted before it, while b and
    // "*.c" leave no trace in the lists, the flags or the hash sets.
    auto set = compiled(u"\"a\" \"*\" \"b\" \"*.c\"");
    EXPECT_TRUE(set->matchAll());
    EXPECT_EQ(texts(set->exactPatterns()), (std::vector<std::u16string>{u"a"}));
    EXPECT_EQ(set->flags(), PatternSet::kExact);
    EXPECT_EQ(set->suffixSet(), nullptr);
}

TEST(PatternSetTest, UnterminatedLastItemRunsToTheEnd) {
    // Text outside the quotation marks, like junk here, is skipped, and the missing last mark does
    // not lose the item.
    auto set = compiled(u"\"a\" junk \"bc");
    EXPECT_EQ(texts(set->exactPatterns()), (std::vector<std::u16string>{u"a", u"bc"}));
}

TEST(PatternSetTest, Matching) {
    struct MatchCase {
        std::u16string content;
        std::u16string text;
        bool expected;
    };
    // A star also stands for nothing, so "*.EXE" matches the bare .exe and "set*" matches set. A
    // question mark stands for exactly one unit, which is why abbc fails. An empty text is matched
    // by a lone star but not by an empty item or an empty list.
    const MatchCase cases[] = {
        {u"\"*\"", u"anything", true},
        {u"\"*\"", u"", true},
        {u"\"*.EXE\"", u"SETUP.exe", true},
        {u"\"*.EXE\"", u".exe", true},
        {u"\"*.EXE\"", u"setup.exe.bak", false},
        {u"\"*.EXE\"", u"exe", false},
        {u"\"set*\"", u"set", true},
        {u"\"set*\"", u"Setup", true},
        {u"\"set*\"", u"se", false},
        {u"\"a?c\"", u"abc", true},
        {u"\"a?c\"", u"abbc", false},
        {u"\"Readme.TXT\"", u"README.txt", true},
        {u"\"Readme.TXT\"", u"readme.txt.old", false},
        {u"\"*.exe\" \"*.dll\"", u"kernel32.DLL", true},
        {u"\"*.exe\" \"*.dll\"", u"kernel32.sys", false},
        {u"", u"", false},
        {u"", u"x", false},
        {u"\"\"", u"", false},
        {u"\"x\" \"\"", u"", false},
    };
    for (const MatchCase& c : cases) {
        auto set = compiled(c.content);
        EXPECT_EQ(matches(*set, c.text), c.expected) << toUtf8(c.content) << " ~ " << toUtf8(c.text);
    }
}

TEST(PatternSetTest, UncompiledSetMatchesNothing) {
    const std::u16string content = u"\"*\"";
    // The content would match any text once compiled, so a false answer here can come only from
    // the missing compile().
    PatternSet set(content.c_str(), content.size());
    EXPECT_FALSE(set.matches(u"a", 1));
    // A missing set is a valid argument and matches nothing.
    EXPECT_FALSE(matchPatterns(nullptr, u"a", 1));
}

// Patterns too long for the length table are kept with the wildcard patterns
// and still match exactly; shorter ones use the table.
TEST(PatternSetTest, LongPatternsAreMatchedThroughTheWildcardList) {
    // The two bodies lie on either side of the limit: 4095 units still fit the length table and
    // 4096 do not.
    const std::u16string body4095 = repeated(u'a', 4094) + u"b";
    const std::u16string body4096 = repeated(u'a', 4095) + u"b";
    struct LongCase {
        std::u16string item;
        std::uint32_t kind;  // where the item is kept
        std::u16string matching;
        std::u16string failing;
    };
    // The star does not count toward the limit: "*" with a body of 4095 is 4096 units long and
    // still kept as a suffix. The long items must give the same answers from the wildcard list as
    // they would from a hash set.
    const LongCase cases[] = {
        {body4095, PatternSet::kExact, body4095, body4095 + u"x"},
        {body4096, PatternSet::kWildcard, body4096, body4096 + u"x"},
        {u"*" + body4095, PatternSet::kSuffix, u"z" + body4095, body4095 + u"z"},
        {u"*" + body4096, PatternSet::kWildcard, u"z" + body4096, body4096 + u"z"},
        {body4095 + u"*", PatternSet::kPrefix, body4095 + u"z", u"z" + body4095},
        {body4096 + u"*", PatternSet::kWildcard, body4096 + u"z", u"z" + body4096},
    };
    for (const LongCase& c : cases) {
        auto set = compiled(u"\"" + c.item + u"\"");
        // Equality with a single flag also shows that the item was not stored under a second kind.
        EXPECT_EQ(set->flags(), c.kind) << c.item.size();
        EXPECT_TRUE(matches(*set, c.matching)) << c.item.size();
        EXPECT_FALSE(matches(*set, c.failing)) << c.item.size();
    }
}

TEST(PatternHashSetTest, SlotCountsKeepAThirdAtMostInUse) {
    // The slot count is a power of two, at least 16, that holds three times the entries: 5 entries
    // need 15 and get 16, 6 need 18 and get 32, 11 need 33 and get 64, and 1000 need 3000 and get
    // 4096.
    const std::pair<std::size_t, std::uint32_t> sizes[] = {{0, 16}, {5, 16}, {6, 32}, {10, 32}, {11, 64}, {1000, 4096}};
    for (const auto& [entries, slots] : sizes) {
        std::vector<std::u16string> storage;
        // The storage is filled completely before pointers are taken from it. A growing vector
        // moves its strings, and the characters of a short string can move with it.
        for (std::size_t i = 0; i < entries; ++i) storage.push_back(u"t" + toUtf16(std::to_string(i)));
        std::vector<PatternText> list;
        for (const auto& t : storage) list.push_back({t.c_str(), static_cast<std::uint32_t>(t.size())});
        PatternHashSet set(list, 12345, false);
        EXPECT_EQ(set.slotCount(), slots) << entries;
        // Works as a mask because the slot count is a power of two.
        EXPECT_EQ(set.mask(), slots - 1);
        EXPECT_EQ(set.size(), entries);
        for (const auto& t : storage) EXPECT_TRUE(set.contains(t.c_str(), t.size())) << toUtf8(t);
        EXPECT_FALSE(set.contains(u"absent", 6));
    }
}

TEST(PatternHashSetTest, HashWeighsEachUnitByItsLowByte) {
    EXPECT_EQ(PatternHashSet::weight(u'A'), 620719804u);
    EXPECT_EQ(PatternHashSet::weight(u'a'), 577382422u);
    // The high byte is ignored, so units 0x100 apart weigh the same. Such texts share a hash, and
    // the set has to compare them in full.
    EXPECT_EQ(PatternHashSet::weight(u'a' + 0x100), 577382422u);
    // The last unit counts once and the one before it twice, so swapping the two units would give
    // a different hash.
    EXPECT_EQ(PatternHashSet::hashOf(u"Aa", 2), 577382422u + 2u * 620719804u);
}

TEST(PatternHashSetTest, ManyEntriesWithEveryProbeOffset) {
    std::vector<std::u16string> storage;
    for (int i = 0; i < 10000; ++i) storage.push_back(u"name" + toUtf16(std::to_string(i)) + u".txt");
    std::vector<PatternText> list;
    for (const auto& t : storage) list.push_back({t.c_str(), static_cast<std::uint32_t>(t.size())});
    // The offsets include both ends of the 32-bit range, so adding one to a hash may wrap around;
    // building and lookup must wrap in the same way to meet at the same slots.
    for (std::uint32_t offset : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        PatternHashSet set(list, offset, false);
        for (const auto& t : storage) ASSERT_TRUE(set.contains(t.c_str(), t.size())) << offset;
        // Neither text was stored, but both are close to stored ones: the next number in the row,
        // and name1.txt without its last unit.
        EXPECT_FALSE(set.contains(u"name10000.txt", 13));
        EXPECT_FALSE(set.contains(u"name1.tx", 8));
    }
}

// The entries point into the strings of storage, so storage must not be changed or destroyed while
// the list or a set built from it is in use.
std::vector<PatternText> textList(const std::vector<std::u16string>& storage) {
    std::vector<PatternText> list;
    for (const auto& t : storage) list.push_back({t.c_str(), static_cast<std::uint32_t>(t.size())});
    return list;
}

TEST(PatternHashSetTest, ARepeatedTextIsHeldOnce) {
    std::vector<std::u16string> storage(20000, u"setup.exe");
    // One different text among the copies, so that the count of distinct texts has something to
    // tell apart.
    storage.insert(storage.begin() + 7, u"other.exe");
    const PatternHashSet set(textList(storage), 0xFFFFFFFFu, false);
    EXPECT_EQ(set.size(), 20001u);
    EXPECT_EQ(set.distinctTexts(), 2u);
    // At most one probe for each entry: a copy must be recognised at the slot where its text
    // already sits. Walking past all earlier copies instead would take about 200 million probes.
    EXPECT_LE(set.buildProbes(), 20001u);
    EXPECT_TRUE(set.contains(u"setup.exe", 9));
    EXPECT_TRUE(set.contains(u"other.exe", 9));
    EXPECT_FALSE(set.contains(u"setup.ex", 8));

    // The lists keep every item; each hash set holds one of a kind.
    std::u16string content;
    // Each round adds one suffix, one prefix and one exact item, so each of the three hash sets is
    // given 5000 copies of a single text.
    for (int i = 0; i < 5000; ++i) content += u"\"*.EXE\" \"set*\" \"a.txt\" ";
    auto patterns = compiled(content);
    EXPECT_EQ(patterns->suffixPatterns().size(), 5000u);
    for (const PatternHashSet* hashSet : {patterns->exactSet(), patterns->suffixSet(), patterns->prefixSet()}) {
        EXPECT_EQ(hashSet->distinctTexts(), 1u);
    }
    EXPECT_TRUE(matches(*patterns, u"SETUP.exe"));
    EXPECT_TRUE(matches(*patterns, u"A.txt"));
    EXPECT_FALSE(matches(*patterns, u"b.txt"));
}

// Texts that the home slot cannot tell apart (their last 32 units, or the low
// bytes of all their units, agree) still spread over the slots: building
// probes about two slots per text, not one per text placed before.
TEST(PatternHashSetTest, TextsWithOneHomeSlotStillSpread) {
    // Longer than the 32 units that can still affect a 32-bit hash, so the number put in front of
    // it does not change the home slot.
    const std::u16string tail(40, u't');
    std::vector<std::u16string> sharedTails;
    std::vector<std::u16string> sameLowBytes;
    for (int i = 0; i < 20000; ++i) {
        sharedTails.push_back(toUtf16(std::to_string(i)) + tail);
        // The low bytes are those of x and y in each text, while the high bytes count through 200
        // times 100 pairs, which makes 20000 different texts with one hash.
        sameLowBytes.push_back(
            {static_cast<char16_t>(0x100 * (1 + i % 200) + u'x'), static_cast<char16_t>(0x100 * (1 + i / 200) + u'y')});
    }
    for (const auto* storage : {&sharedTails, &sameLowBytes}) {
        // Makes sure of the premise first: without equal hashes the probe limit below would prove
        // nothing.
        ASSERT_EQ(PatternHashSet::hashOf(storage->front().c_str(), storage->front().size()),
                  PatternHashSet::hashOf(storage->back().c_str(), storage->back().size()));
        for (std::uint32_t offset : {0u, 0xFFFFFFFFu}) {
            const PatternHashSet set(textList(*storage), offset, false);
            EXPECT_EQ(set.distinctTexts(), storage->size());
            // For 20000 texts this allows 40000 probes, where stepping through the slots one after
            // another would take about 200 million.
            EXPECT_LE(set.buildProbes(), 2 * storage->size());
            for (const auto& t : *storage) ASSERT_TRUE(set.contains(t.c_str(), t.size())) << offset;
        }
    }
    const PatternHashSet set(textList(sharedTails), 12345, false);
    // These three texts are absent but share the hash of the stored ones, so the lookup must end
    // at an empty slot or a comparison of the text, not at an equal hash.
    EXPECT_FALSE(set.contains((u"x" + tail).c_str(), tail.size() + 1));
    EXPECT_FALSE(set.contains((u"200000" + tail).c_str(), tail.size() + 6));
    EXPECT_FALSE(set.contains(tail.c_str(), tail.size()));
}

// Matching computes the lookups' hashes step by step from either end of the
// text; they must agree with the ones the sets were built with.
TEST(PatternSetTest, MatchingListsOfTextsSharingTheirTails) {
    // In upper case here, so the match also relies on compile() lowering the items.
    const std::u16string tail(40, u'T');
    std::u16string content;
    for (int i = 0; i < 3000; ++i) {
        const std::u16string number = toUtf16(std::to_string(i));
        // Each number gives an exact, a suffix and a prefix item with different first letters, so
        // a text can be matched by one kind alone.
        content += u"\"e" + number + tail + u"\" \"*s" + number + tail + u"\" \"p" + number + tail + u"*\" ";
    }
    auto set = compiled(content);
    for (const PatternHashSet* hashSet : {set->exactSet(), set->suffixSet(), set->prefixSet()}) {
        EXPECT_EQ(hashSet->distinctTexts(), 3000u);
        EXPECT_LE(hashSet->buildProbes(), 2 * 3000u);
    }
    struct MatchCase {
        std::u16string text;
        bool expected;
    };
    // Numbers run to 2999, so e3000 and p3000 miss by one. Extra units are allowed just on the
    // side of the star: "any.s17" with the tail is found as a suffix, while a unit in front of e17
    // or p17, or behind the tail of s17, spoils the match.
    const MatchCase cases[] = {
        {u"e2999" + tail, true},         {u"E17" + tail, true},     {u"e3000" + tail, false},
        {u"xe17" + tail, false},         {u"any.s17" + tail, true}, {u"s2999" + tail, true},
        {u"s17" + tail + u"x", false},   {u"p17" + tail, true},     {u"p17" + tail + u".bak", true},
        {u"p3000" + tail + u"x", false}, {u"xp17" + tail, false},   {tail, false},
    };
    for (const MatchCase& c : cases) EXPECT_EQ(matches(*set, c.text), c.expected) << toUtf8(c.text);
}

// The hash sets draw their probe offsets from the provider's own generator,
// never from the C library's sequence, which belongs to the host.
TEST(PatternHashSetTest, BuildingSetsLeavesTheHostsRandomSequenceAlone) {
    std::srand(4711);
    // Three draws with nothing between them, for comparison. The elements of a braced list are
    // evaluated from left to right, so they are in the order of the sequence.
    const int expected[3] = {std::rand(), std::rand(), std::rand()};
    std::srand(4711);
    const int first = std::rand();
    // Built between two draws: if the three hash sets here drew from std::rand, the second number
    // would no longer be the expected one.
    auto set = compiled(u"\"a\" \"*.b\" \"c*\"");
    // Without a hash set no offset would have been drawn, and the comparison below would pass for
    // the wrong reason.
    ASSERT_NE(set->exactSet(), nullptr);
    const int second = std::rand();
    auto another = compiled(u"\"x\"");
    const int third = std::rand();
    EXPECT_EQ(first, expected[0]);
    EXPECT_EQ(second, expected[1]);
    EXPECT_EQ(third, expected[2]);
}

}  // namespace
