// Checksums requested by the column mask and the signature test of the walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "digest/md5.h"
#include "fscanner/fsselection.h"
#include "platform/seam.h"
#include "referencecrc32.h"
#include "textconv.h"
#include "walktesting.h"

namespace {

using Names = std::vector<std::string>;

// Expects 32 lowercase hex digits, two to a byte with the high one first, and checks neither
// length nor alphabet. "5d" gives 5 * 16 + 13 = 93.
FsMd5Digest digestOf(const char* hex) {
    FsMd5Digest digest{};
    for (int i = 0; i < 16; ++i) {
        auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        digest.bytes[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) * 16 + nibble(hex[2 * i + 1]));
    }
    return digest;
}

// Signature lists as a host lays them out, over vectors the test owns.
struct Lists {
    std::vector<std::uint32_t> crc32, q32;
    std::vector<FsMd5Digest> md5;
    FsSignatureLists layout{};

    // Sets the pointers anew on each call, because assigning to a vector may move its storage;
    // call it again after every change to the lists. The result points into this object and lasts
    // no longer than it. An empty vector gives equal begin and end pointers, a list of no values.
    const FsSignatureLists* get() {
        layout.crc32 = {crc32.data(), crc32.data() + crc32.size(), crc32.data() + crc32.size()};
        layout.q32 = {q32.data(), q32.data() + q32.size(), q32.data() + q32.size()};
        layout.md5 = {md5.data(), md5.data() + md5.size(), md5.data() + md5.size()};
        return &layout;
    }
};

class ChecksumWalkTest : public ::testing::Test {
protected:
    ChecksumWalkTest() : drives_(tree.driveEntry()) {
        tree.makeFile("hello.txt", "hello");
        tree.makeFile("other.txt", "other");
        // The first 1024 bytes differ from the 976 after them, so the checksum of that first block
        // is not the checksum of the whole file.
        tree.makeFile("big.bin", std::string(1024, 'q') + std::string(976, 'r'));
        query.scan(at(tree), true);
    }

    Names run() { return fixture.run(query).relativeNames(tree); }

    // Must stay declared ahead of drives_, whose initializer already calls tree.driveEntry().
    TempTree tree;
    ScopedDrives drives_;
    ProviderFixture fixture;
    TestQuery query;
    Lists lists;
};

TEST_F(ChecksumWalkTest, EachListMatchesByItsOwnChecksum) {
    lists.crc32 = {0x3610A686u};  // CRC-32 of "hello"
    fixture.configure(FsConfig::kPlainColumns | FsConfig::kColumnCrc32, lists.get());
    EXPECT_EQ(run(), Names{"hello.txt"});

    // Emptied so that the Q32 value is the only one that can bring a file into the result.
    lists.crc32.clear();
    lists.q32 = {referenceCrc32(std::string(1024, 'q'))};
    fixture.configure(FsConfig::kPlainColumns | FsConfig::kColumnQ32, lists.get());
    EXPECT_EQ(run(), Names{"big.bin"});

    lists.q32.clear();
    lists.md5 = {digestOf("5d41402abc4b2a76b9719d911017c592")};  // MD5 of "hello"
    fixture.configure(FsConfig::kAllColumns, lists.get());
    EXPECT_EQ(run(), Names{"hello.txt"});
}

TEST_F(ChecksumWalkTest, AMissOrNoChecksumRequestedReportsNothing) {
    lists.crc32 = {0x12345678u};
    fixture.configure(FsConfig::kPlainColumns | FsConfig::kColumnCrc32, lists.get());
    EXPECT_TRUE(run().empty());

    // The value is right for hello.txt this time, but the mask asks for no checksum; a list with
    // nothing computed to compare against matches no file.
    lists.crc32 = {0x3610A686u};
    fixture.configure(FsConfig::kPlainColumns, lists.get());
    EXPECT_TRUE(run().empty());

    // Without lists, checksums change nothing of what is reported.
    fixture.configure(FsConfig::kAllColumns, nullptr);
    EXPECT_EQ(run(), (Names{"big.bin", "hello.txt", "other.txt"}));
}

// Opens of one file fail as if it vanished after it was listed.
platform::ReadStream* openFailingForOther(const platform::ListedEntry& file, int* error) {
    if (std::u16string(file.path).find(u"other.txt") != std::u16string::npos) {
        *error = platform::kErrnoNoEntry;
        return nullptr;
    }
    return platform::nativeOperations().openForReadingBeneath(file, error);
}

TEST_F(ChecksumWalkTest, AFileThatCannotBeReadMatchesNoListAfterOneThatMatched) {
    tree.makeFile("other.txt", "hello");  // the same content as hello.txt
    platform::ScopedOperations seam;
    seam->openForReadingBeneath = &openFailingForOther;
    lists.crc32 = {0x3610A686u};
    fixture.configure(FsConfig::kPlainColumns | FsConfig::kColumnCrc32, lists.get());
    EXPECT_EQ(run(), Names{"hello.txt"});
}

}  // namespace

namespace {

// What was opened for reading, by name, on any thread.
std::mutex gOpenedMutex;
std::vector<std::string> gOpened;
platform::ReadStream* openCounting(const platform::ListedEntry& file, int* error) {
    {
        const std::lock_guard<std::mutex> lock(gOpenedMutex);
        const std::u16string path = file.path;
        gOpened.push_back(toUtf8(path.substr(path.rfind(u'\\') + 1)));
    }
    return platform::nativeOperations().openForReadingBeneath(file, error);
}
std::vector<std::string> takeOpened() {
    const std::lock_guard<std::mutex> lock(gOpenedMutex);
    std::vector<std::string> opened = std::move(gOpened);
    gOpened.clear();
    std::sort(opened.begin(), opened.end());
    return opened;
}

// A selector that drops the files whose names begin with "drop", and notes
// what it was asked.
struct Selection {
    std::mutex mutex;
    std::vector<std::string> asked;
    static int keep(void* context, const FsFileInfo* info, std::uint32_t kind) {
        auto& self = *static_cast<Selection*>(context);
        const std::string name = toUtf8(info->name);
        const std::lock_guard<std::mutex> lock(self.mutex);
        self.asked.push_back(name + ":" + std::to_string(kind));
        return name.rfind("drop", 0) == 0 ? 0 : 1;
    }
};

}  // namespace

// The filter and the host's selector decide before a file is read: what
// they leave out is never opened, and what is reported is as before, with
// and without MD5 lanes and signature lists.
TEST_F(ChecksumWalkTest, OnlyTheFilesTheFilterAndTheSelectorKeepAreRead) {
    tree.makeFile("small.txt", "tiny");
    tree.makeFile("drop.bin", std::string(8000, 'd'));
    tree.makeFile("keep.bin", std::string(9000, 'k'));
    tree.makeFile("sub/also.bin", std::string(7000, 'a'));
    platform::ScopedOperations seam;
    seam->openForReadingBeneath = &openCounting;
    Selection selection;
    ASSERT_EQ(fsSelectFiles(&fixture.provider(), &Selection::keep, &selection), 0);
    for (const std::uint32_t checksums : {FsConfig::kColumnCrc32, FsConfig::kColumnMd5 | FsConfig::kColumnQ32}) {
        SCOPED_TRACE(checksums);
        fixture.configure(FsConfig::kPlainColumns | checksums, nullptr);
        takeOpened();
        TestQuery query;
        query.scan(at(tree), true).filter(u"[SIZE] > 5000");
        const QueryRun run = fixture.run(query);
        EXPECT_EQ(run.relativeNames(tree), (Names{"keep.bin", "sub/also.bin"}));
        EXPECT_EQ(takeOpened(), (Names{"also.bin", "keep.bin"}));
        std::sort(selection.asked.begin(), selection.asked.end());
        EXPECT_EQ(selection.asked, (Names{"also.bin:1", "drop.bin:1", "keep.bin:1"}))
            << "asked of what the filter kept";
        selection.asked.clear();
    }
    fsSelectFiles(&fixture.provider(), nullptr, nullptr);
}

// What is reported is what the filter keeps and a list matches, for every
// kind of list and request, whether the filter names a digest column (which
// holds no digest when the filter is evaluated, in this order as before) or
// not: what the filter keeps with no digest asked for, the list's matches
// among them; and only those are opened.
TEST_F(ChecksumWalkTest, ListsAndFiltersOfEveryKindReportWhatTheyReportedBeforeTheReadsMoved) {
    const std::string keep(9000, 'k'), also(7000, 'a');
    tree.makeFile("drop.bin", std::string(8000, 'd'));
    tree.makeFile("keep.bin", keep);
    tree.makeFile("sub/also.bin", also);
    digest::Md5 md5;
    md5.update(keep.data(), keep.size());
    FsMd5Digest keepMd5{};
    md5.finish(keepMd5.bytes);
    platform::ScopedOperations seam;
    seam->openForReadingBeneath = &openCounting;
    Selection selection;
    ASSERT_EQ(fsSelectFiles(&fixture.provider(), &Selection::keep, &selection), 0);
    struct ListCase {
        const char* name;
        std::uint32_t column;
        Names matching;  // of the files the filter [SIZE] > 5000 and the selector keep
    };
    const ListCase listCases[] = {
        {"none", FsConfig::kColumnMd5, {"keep.bin", "sub/also.bin"}},
        {"crc32", FsConfig::kColumnCrc32, {"keep.bin"}},
        {"q32", FsConfig::kColumnQ32, {"sub/also.bin"}},
        {"md5", FsConfig::kColumnMd5, {"keep.bin"}},
    };
    const char16_t* filters[] = {u"[SIZE] > 5000", u"[SIZE] > 5000 && [CRC32] == 0", u"[SIZE] > 5000 && [MD5] == \"\"",
                                 u"[SIZE] > 5000 && [MD5] != \"\""};
    for (const char16_t* filter : filters) {
        // What the filter keeps when nothing is read.
        fixture.configure(FsConfig::kPlainColumns, nullptr);
        TestQuery plain;
        plain.scan(at(tree), true).filter(filter);
        const Names kept = fixture.run(plain).relativeNames(tree);
        if (filter == filters[0]) {
            ASSERT_EQ(kept, (Names{"keep.bin", "sub/also.bin"}));
        }
        takeOpened();
        for (const ListCase& c : listCases) {
            lists = Lists{};
            if (std::strcmp(c.name, "crc32") == 0) lists.crc32 = {referenceCrc32(keep)};
            if (std::strcmp(c.name, "q32") == 0) lists.q32 = {referenceCrc32(also.substr(0, 1024))};
            if (std::strcmp(c.name, "md5") == 0) lists.md5 = {keepMd5};
            const bool none = std::strcmp(c.name, "none") == 0;
            Names expected, opened;
            for (const std::string& name : kept) {
                opened.push_back(name.substr(name.rfind('/') + 1));
                if (std::find(c.matching.begin(), c.matching.end(), name) != c.matching.end()) expected.push_back(name);
            }
            std::sort(opened.begin(), opened.end());
            for (const std::uint32_t mask : {FsConfig::kPlainColumns | c.column, FsConfig::kAllColumns}) {
                SCOPED_TRACE(std::string(c.name) + " list, mask " + std::to_string(mask) + ", " + toUtf8(filter));
                fixture.configure(mask, none ? nullptr : lists.get());
                TestQuery query;
                query.scan(at(tree), true).filter(filter);
                EXPECT_EQ(fixture.run(query).relativeNames(tree), expected);
                EXPECT_EQ(takeOpened(), opened);
            }
        }
    }
    fsSelectFiles(&fixture.provider(), nullptr, nullptr);
}
