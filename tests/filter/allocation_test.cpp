// Per-file work allocates nothing while names stay below 128 code units.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "allocationcounter.h"
#include "base/heap_stats.h"
#include "filterhelpers.h"
#include "fscanner/fsconfig.h"
#include "textconv.h"

using namespace fscommon;

namespace {

struct Counts {
    long newCalls;
    std::int64_t textAllocations;
};

Counts countsNow() { return {allocationCount(), zelmHeapStats().allocations}; }

// Walks `files` through one column set the way the walker does: columns looked
// up once, values stored per file, one verdict per file. Returns what the
// files after the first allocated.
Counts allocationsAfterTheFirstFile(const std::u16string& filter, const std::vector<FileColumns>& files) {
    ColumnSet set(filter.c_str(), 0, FsConfig::kPlainColumns, nullptr);
    Field* name = findField(&set.columns(), u"FILENAME");
    Field* shortName = findField(&set.columns(), u"SHORTFILENAME");
    Field* size = findField(&set.columns(), u"SIZE");
    Field* attr = findField(&set.columns(), u"ATTR");
    Field* md5 = findField(&set.columns(), u"MD5");
    Counts before{};
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i == 1) before = countsNow();
        setText(name, files[i].name.c_str());
        setText(shortName, files[i].shortName.c_str());
        setInt64(size, files[i].size);
        setInt32(attr, files[i].attr);
        setText(md5, u"0");
        EXPECT_NE(set.verdict(), -1) << toUtf8(filter);
    }
    const Counts after = countsNow();
    return {after.newCalls - before.newCalls, after.textAllocations - before.textAllocations};
}

std::vector<FileColumns> filesWithNamesUpTo(std::size_t longest) {
    std::vector<FileColumns> files;
    const char16_t* extensions[] = {u".exe", u".dll", u".txt", u".c"};
    for (std::size_t length = 5; length <= longest; ++length) {
        const char16_t* extension = extensions[length % 4];
        const std::size_t stem = length - std::char_traits<char16_t>::length(extension);
        FileColumns file;
        file.name = repeated(static_cast<char16_t>(u'a' + length % 26), stem) + extension;
        file.shortName = u"SHORT~1.EXE";
        file.size = static_cast<std::int64_t>(length) * 100;
        file.attr = 0x2092 | static_cast<std::uint32_t>(length & 8);
        files.push_back(file);
    }
    return files;
}

TEST(AllocationTest, PerFileEvaluationAllocatesNothingForShortNames) {
    const std::vector<FileColumns> files = filesWithNamesUpTo(127);
    const std::u16string filters[] = {
        u"[SIZE] > 1000 && [FILENAME] == {\"*.exe\", \"*.dll\"}",
        u"[FILENAME] == {\"aaaa.exe\" \"b*\" \"*.c\" \"c?c*\"} || [SIZE] < 700",
        u"[FILENAME] == \"*.txt\" || [SHORTFILENAME] == \"short~1.*\"",
        u"([ATTR] & 8) == 8 && [FILENAME] != \"x\" && [MD5] == \"0\"",
        u"[FILENAME] >= \"m\" || -[SIZE] * 2 + 1 < 0 - 5000 / ([SIZE] | 1)",
        u"[SHORTFILENAME] + [SHORTFILENAME] == \"x\"",
    };
    for (const std::u16string& filter : filters) {
        const Counts counts = allocationsAfterTheFirstFile(filter, files);
        EXPECT_EQ(counts.newCalls, 0) << toUtf8(filter);
        EXPECT_EQ(counts.textAllocations, 0) << toUtf8(filter);
    }
}

// A literal of 128 units or more is kept once, with the stored tree: reading,
// lowering or joining it for each file takes nothing from either heap. (A text
// built per file keeps the block it took; the first file has the longest name,
// so that no later one outgrows it.)
TEST(AllocationTest, PerFileEvaluationAllocatesNothingForLongLiterals) {
    std::vector<FileColumns> files = filesWithNamesUpTo(127);
    std::reverse(files.begin(), files.end());
    const std::u16string x = repeated(u'x', 200);
    const std::u16string mixed = repeated(u'M', 100) + repeated(u'd', 100);
    const std::u16string filters[] = {
        u"[FILENAME] == \"" + x + u"\"",
        u"[FILENAME] != \"" + repeated(u'x', 199) + u"*\"",
        u"\"" + mixed + u"\" < [FILENAME] || [FILENAME] >= \"" + x + u"\"",
        u"[FILENAME] == {\"" + x + u"\" \"*.exe\"}",
        u"[SIZE] > 500 && \"" + mixed + u"\" == {\"m*D\"}",
        u"[SHORTFILENAME] + \"" + x + u"\" == \"x*\"",
        u"\"" + mixed + u"\" + [FILENAME] == {\"*.exe\"}",
    };
    for (const std::u16string& filter : filters) {
        const Counts counts = allocationsAfterTheFirstFile(filter, files);
        EXPECT_EQ(counts.newCalls, 0) << toUtf8(filter).substr(0, 40);
        EXPECT_EQ(counts.textAllocations, 0) << toUtf8(filter).substr(0, 40);
    }
}

// The counters do see the heap buffer a long name needs.
TEST(AllocationTest, LongNamesUseTheTextHeap) {
    std::vector<FileColumns> files = filesWithNamesUpTo(6);
    files.push_back({repeated(u'z', 128), u"", 1, 0});
    const Counts counts = allocationsAfterTheFirstFile(u"[FILENAME] == \"*.exe\"", files);
    EXPECT_EQ(counts.newCalls, 0);
    EXPECT_GT(counts.textAllocations, 0);

    const long before = allocationCount();
    std::vector<int> grown(1);
    EXPECT_GT(allocationCount(), before);  // the counting allocator is the one in use
}

}  // namespace
