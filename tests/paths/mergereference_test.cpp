// The merge against the rule it keeps, written pair by pair: every entry
// compared with every later one, removals closing the gap, both passes again
// until no entry gains recursion. Random lists of small alphabets give the
// merge repeats, twins in other spellings, ".." components, long roots and
// other file systems to settle.
#include <gtest/gtest.h>

#include <random>

#include "fscommon/text/texthelper.h"
#include "pathtesting.h"
#include "textconv.h"

using namespace fscommon;

namespace {

namespace reference {

// Builds an expected list with plain vector code and holds the helper's result against it.
// reference::merge joins the two lists and repeats two passes: removeCoveredEntries, which settles
// pairs through coverOf, and removeDuplicateEntries, which looks at drive type and text alone.
// Both hand recursion to the surviving entry through takeRecursive and report whether that
// happened, which decides on another round. The test at the end draws the lists, runs both merges
// on the same input and compares them as strings from describeFully, so order counts as well as
// content.
bool sameUnits(const char16_t* a, const char16_t* b, std::size_t count, PathCase pathCase) {
    for (std::size_t i = 0; i < count; ++i) {
        if (pathCase == PathCase::exact ? a[i] != b[i] : foldCase(a[i]) != foldCase(b[i])) return false;
    }
    return true;
}

// Trailing backslashes do not count: "C:", "C:\" and "C:\\" all give 2, so they name one
// directory. A text of backslashes alone gives 0.
std::size_t directoryLength(const char16_t* text) {
    std::size_t length = textLength(text);
    while (length > 0 && text[length - 1] == u'\\') --length;
    return length;
}

// Looks at the components in [from, to). Position to closes the last component and is tested
// before text[i] is read. In "C:\a\..\b" with from 5 and to 9, the backslash at 7 closes a
// component of two units, both dots, and the answer is true.
bool hasParentComponent(const char16_t* text, std::size_t from, std::size_t to) {
    std::size_t start = from;
    for (std::size_t i = from; i <= to; ++i) {
        if (i == to || text[i] == u'\\') {
            if (i - start == 2 && text[start] == u'.' && text[start + 1] == u'.') return true;
            start = i + 1;
        }
    }
    return false;
}

// The length test comes first, which keeps lower[upperLength] within the text. The backslash
// required there makes containment go by component: "C:\dirx" has an x at index 6, so it is not
// below "C:\dir". A ".." in the remainder may lead out of the upper directory, so such a path
// counts as not below.
bool isBelow(const char16_t* lower, std::size_t lowerLength, const char16_t* upper, std::size_t upperLength,
             PathCase pathCase) {
    return lowerLength > upperLength && lower[upperLength] == u'\\' && sameUnits(lower, upper, upperLength, pathCase) &&
           !hasParentComponent(lower, upperLength + 1, lowerLength);
}

enum class Cover { none, sameDirectory, firstCoversSecond, secondCoversFirst };

// Flags play no part in sameDirectory, which is settled before either recursive test. An entry
// without text covers nothing and is covered by nothing here, so two such entries can meet in the
// duplicate pass alone.
Cover coverOf(const PathEntry& first, const PathEntry& second, PathCase pathCase) {
    if (first.drive.type() != second.drive.type() ||
        !fsrecords::sameText(first.drive.fileSystem(), second.drive.fileSystem())) {
        return Cover::none;
    }
    const char16_t* a = first.path.text();
    const char16_t* b = second.path.text();
    if (a == nullptr || b == nullptr) return Cover::none;
    const std::size_t aLength = directoryLength(a);
    const std::size_t bLength = directoryLength(b);
    if (aLength == bLength && sameUnits(a, b, aLength, pathCase)) return Cover::sameDirectory;
    // The flag of the upper entry decides; the lower one goes even if it is recursive itself. Any
    // value other than 0 counts, so 2 covers as 1 does.
    if (first.path.recursive() != 0 && isBelow(b, bLength, a, aLength, pathCase)) return Cover::firstCoversSecond;
    if (second.path.recursive() != 0 && isBelow(a, aLength, b, bLength, pathCase)) return Cover::secondCoversFirst;
    return Cover::none;
}

// Stricter than coverOf: "C:\a" and "C:\a\" differ here because their full lengths differ. Two
// missing texts are equal, and a missing text never equals an empty one.
bool sameText(const char16_t* a, const char16_t* b, PathCase pathCase) {
    if (a == nullptr || b == nullptr) return a == b;
    const std::size_t length = textLength(a);
    return textLength(b) == length && sameUnits(a, b, length, pathCase);
}

// Copies the flag's value, not just the fact, so a flat survivor may end up with 2. A survivor
// that is already recursive keeps its own value and reports no gain. Callers pass references into
// the vector, so this has to run before the erase.
bool takeRecursive(PathEntry& survivor, const PathEntry& removed) {
    if (survivor.path.recursive() == 0 && removed.path.recursive() != 0) {
        survivor.path.setRecursive(removed.path.recursive());
        return true;
    }
    return false;
}

// A missing root counts as length 0 and so loses to any root with text.
std::size_t rootLength(const PathEntry& entry) {
    return entry.drive.root() != nullptr ? textLength(entry.drive.root()) : 0;
}

// Compares each i with the entries after it. Neither index advances after an erase, because the
// next entry has slid into the freed place. The result tells of gained recursion, not of removals,
// since a removal alone cannot create a new cover.
bool removeCoveredEntries(std::vector<PathEntry>& entries, PathCase pathCase) {
    bool gained = false;
    for (std::size_t i = 0; i < entries.size();) {
        bool removedI = false;
        for (std::size_t j = i + 1; j < entries.size();) {
            const Cover cover = coverOf(entries[i], entries[j], pathCase);
            if (cover == Cover::none) {
                ++j;
                continue;
            }
            // For the same directory the shorter text stays: "C:\Windows" with 10 units beats
            // "C:\Windows\" with 11. On equal lengths keepI is false and the later entry stays.
            const bool keepI = cover == Cover::firstCoversSecond ||
                               (cover == Cover::sameDirectory &&
                                textLength(entries[i].path.text()) < textLength(entries[j].path.text()));
            if (keepI) {
                // A covering entry is recursive already, so the flag needs passing on for the same
                // directory alone.
                if (cover == Cover::sameDirectory && takeRecursive(entries[i], entries[j])) gained = true;
                entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(j));
                continue;
            }
            if (cover == Cover::sameDirectory && takeRecursive(entries[j], entries[i])) gained = true;
            // After this erase i names another entry, so the inner loop must stop and start afresh
            // from the same i.
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
            removedI = true;
            break;
        }
        if (!removedI) ++i;
    }
    return gained;
}

// Ignores the file system, so it joins equal texts that coverOf keeps apart, such as one path
// listed under NTFS and under FAT32.
bool removeDuplicateEntries(std::vector<PathEntry>& entries, PathCase pathCase) {
    bool gained = false;
    for (std::size_t i = 0; i < entries.size();) {
        bool removedI = false;
        for (std::size_t j = i + 1; j < entries.size();) {
            if (entries[i].drive.type() != entries[j].drive.type() ||
                !sameText(entries[i].path.text(), entries[j].path.text(), pathCase)) {
                ++j;
                continue;
            }
            // The longer root stays: root "C:\" with 3 units beats "C:" with 2. On equal root
            // lengths the later entry stays.
            if (rootLength(entries[j]) < rootLength(entries[i])) {
                if (takeRecursive(entries[i], entries[j])) gained = true;
                entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(j));
                continue;
            }
            if (takeRecursive(entries[j], entries[i])) gained = true;
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
            removedI = true;
            break;
        }
        if (!removedI) ++i;
    }
    return gained;
}

std::vector<PathEntry> merge(const std::vector<PathEntry>& source, std::vector<PathEntry> destination,
                             PathCase pathCase) {
    // Entries already in the destination come first, so where a tie keeps the later entry, the one
    // from source wins.
    destination.insert(destination.end(), source.begin(), source.end());
    bool gained = true;
    // A new cover can concern pairs that were passed over earlier, hence another round. The loop
    // ends because each gain comes with a removal, and the list is finite.
    while (gained) {
        gained = removeCoveredEntries(destination, pathCase);
        // Sets the flag without overwriting it, so a gain from the first pass is not lost.
        if (removeDuplicateEntries(destination, pathCase)) gained = true;
    }
    return destination;
}

}  // namespace reference

// Adds drive type and file system to the text, so a merge that kept the wrong one of two similar
// entries does not pass unnoticed. A missing file system prints as "-".
std::vector<std::string> describeFully(const std::vector<PathEntry>& entries) {
    std::vector<std::string> out = describe(entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const char16_t* fileSystem = entries[i].drive.fileSystem();
        out[i] += " " + std::to_string(entries[i].drive.type()) + " " + (fileSystem ? toUtf8(fileSystem) : "-");
    }
    return out;
}

// A path of up to four components from a small alphabet, with the odd
// trailing backslash, or no text at all.
PathEntry randomEntry(std::mt19937& random, const std::vector<DriveInfo>& drives) {
    static const char16_t* const kComponents[] = {u"a", u"A", u"b", u"ab", u"..", u"", u"B"};
    const DriveInfo& drive = drives[random() % drives.size()];
    // One entry in five gets 2, the rest 0 or 1 evenly, so that passing on the flag's exact value
    // is tried too.
    const auto recursive = static_cast<std::uint8_t>(random() % 5 == 0 ? 2 : random() % 2);
    if (random() % 40 == 0) return PathEntry{FsPath(nullptr, recursive), drive};
    std::u16string text = random() % 8 == 0 ? u"c:" : u"C:";
    const std::size_t components = random() % 5;
    // The empty component leaves two backslashes in a row, as in "C:\\a", which is not folded into
    // "C:\a" by the reference.
    for (std::size_t i = 0; i < components; ++i) {
        text += u'\\';
        text += kComponents[random() % std::size(kComponents)];
    }
    const auto trailing = random() % 4;
    if (trailing == 1) text += u"\\";
    if (trailing == 2) text += u"\\\\";
    if (text.size() == 2 && random() % 2 == 0) text += u'\\';
    return PathEntry{FsPath(text.c_str(), recursive), drive};
}

TEST(MergeReferenceTest, RandomListsMergeAsEveryPairComparedInTurn) {
    // The drives differ from the first in one respect each: root length, file system, type and a
    // missing file system name.
    const std::vector<DriveInfo> drives{fakeDrive(u"C:", u"NTFS", 2), fakeDrive(u"C:\\", u"NTFS", 2),
                                        fakeDrive(u"C:", u"FAT32", 2), fakeDrive(u"C:", u"NTFS", 4),
                                        fakeDrive(u"C:", nullptr, 2)};
    // A fixed seed gives the same lists on each run, so the round number in a failure message is
    // enough to find the case again.
    std::mt19937 random(20240613);
    PathHelper helper;
    for (int round = 0; round < 10000; ++round) {
        std::vector<PathEntry> source, destination;
        const std::size_t count = random() % 14;
        for (std::size_t i = 0; i < count; ++i) source.push_back(randomEntry(random, drives));
        for (std::size_t i = random() % 3; i > 0; --i) destination.push_back(randomEntry(random, drives));
        const PathCase pathCase = round % 2 == 0 ? PathCase::exact : PathCase::folded;
        // Has to come before the helper's merge, which rewrites destination in place; the text
        // copy below keeps the input for the message.
        const std::vector<PathEntry> expected = reference::merge(source, destination, pathCase);
        const std::vector<std::string> input = describeFully(destination);
        helper.mergeResolvedPaths(source, destination, pathCase);
        ASSERT_EQ(describeFully(destination), describeFully(expected))
            << "round " << round << ", source " << testing::PrintToString(describeFully(source)) << ", before "
            << testing::PrintToString(input);
    }
}

}  // namespace
