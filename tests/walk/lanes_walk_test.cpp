// The walk with MD5 asked for, which computes the checksums of several files
// of a directory at once: the host sees the same files in the same order as
// from a walk that computes none, and each signature list matches the files
// whose values are on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "digest/md5.h"
#include "referencecrc32.h"
#include "textconv.h"
#include "walktesting.h"

namespace {

// Builds a tree of pseudo-random files and compares walks that compute checksums with a plain walk
// over the same tree. The plain walk supplies the expected files and their order. The fixture
// keeps the contents of the numbered files, from which the signature test works out its own
// CRC-32, Q32 and MD5 values to put on the lists. A fixed seed makes sizes and contents the same
// on each run.
std::string randomContent(std::size_t size, std::mt19937& random) {
    std::string content(size, '\0');
    for (auto& c : content) c = static_cast<char>(random());
    return content;
}

class LanesWalkTest : public ::testing::Test {
protected:
    LanesWalkTest() : drives_(tree_.driveEntry()) {
        // Files of every size between subdirectories, in more than one batch,
        // with files of another extension among them.
        std::mt19937 random(31);
        // The i-th content belongs to file f<i>, and the signature test relies on that index.
        // Multiples of 17 get 300000 to 399999 bytes and the others fewer than 9000, so long and
        // short files are mixed. Multiples of 25 also get a subdirectory, whose g0 is empty
        // because its size is 0 * 700.
        for (int i = 0; i < 120; ++i) {
            const std::string name = "m/f" + std::to_string(i) + (i % 3 == 0 ? ".log" : ".txt");
            const std::size_t size = i % 17 == 0 ? 300000 + random() % 100000 : random() % 9000;
            contents_.push_back(randomContent(size, random));
            tree_.makeFile(name, contents_.back());
            if (i % 25 == 0) {
                for (int j = 0; j < 12; ++j) {
                    tree_.makeFile("m/s" + std::to_string(i) + "/g" + std::to_string(j),
                                   randomContent(j * 700, random));
                }
                tree_.makeFile("m/s" + std::to_string(i) + "/deeper/h", "h");
            }
        }
        tree_.makeFile("m/empty", "");
    }

    std::vector<std::u16string> visit(std::uint32_t columns, const FsSignatureLists* lists,
                                      const std::string& pattern = "") {
        // Without a pattern the whole of "m" is walked recursively; with one, only the files
        // directly in "m" that match it.
        fixture_.configure(columns, lists);
        TestQuery query;
        query.scan(at(tree_, pattern.empty() ? "m" : "m\\" + pattern), pattern.empty());
        const QueryRun run = fixture_.run(query);
        EXPECT_EQ(run.result, 0);
        std::vector<std::u16string> names;
        for (const VisitedFile& file : run.files) names.push_back(file.fullName());
        return names;
    }

    // tree_ must be declared before drives_, because members are built in declaration order and
    // drives_ is initialised from tree_.
    TempTree tree_;
    ScopedDrives drives_;
    ProviderFixture fixture_;
    std::vector<std::string> contents_;
};

TEST_F(LanesWalkTest, TheSameFilesInTheSameOrderAsAWalkWithoutChecksums) {
    const std::vector<std::u16string> plain = visit(FsConfig::kPlainColumns, nullptr);
    // 120 numbered files, five subdirectories (0, 25, 50, 75, 100) with 12 files and one deeper
    // file each, and the empty file make 186.
    ASSERT_EQ(plain.size(), 120u + 5 * 13 + 1);
    EXPECT_EQ(visit(FsConfig::kAllColumns, nullptr), plain);
    EXPECT_EQ(visit(FsConfig::kPlainColumns | FsConfig::kColumnMd5, nullptr), plain);
    // A file pattern leaves listing entries between the files gathered.
    const std::vector<std::u16string> logs = visit(FsConfig::kPlainColumns, nullptr, "*.log");
    // The multiples of 3 below 120 are the .log files, 40 of them.
    ASSERT_EQ(logs.size(), 40u);
    EXPECT_EQ(visit(FsConfig::kAllColumns, nullptr, "*.log"), logs);
}

TEST_F(LanesWalkTest, EachKindOfSignatureListMatchesItsFiles) {
    // This repeats the naming rule of the fixture's constructor, so the two must change together.
    const auto name = [&](int i) { return at(tree_, "m\\f" + std::to_string(i) + (i % 3 == 0 ? ".log" : ".txt")); };
    const auto md5Of = [&](int i) {
        FsMd5Digest digest{};
        digest::Md5 md5;
        md5.update(contents_[i].data(), contents_[i].size());
        md5.finish(digest.bytes);
        return digest;
    };
    // Q32 is the CRC-32 of at most the first 1024 bytes; a shorter file is taken whole.
    const auto q32Of = [&](int i) {
        return referenceCrc32(contents_[i].data(), std::min<std::size_t>(1024, contents_[i].size()));
    };
    std::vector<std::uint32_t> crc32 = {referenceCrc32(contents_[7])};
    std::vector<std::uint32_t> q32 = {q32Of(34)};
    std::vector<FsMd5Digest> md5 = {md5Of(51), md5Of(85), md5Of(119)};  // 51 and 85 of some 300 KiB
    // File 34 must be longer than 1024 bytes, otherwise its Q32 would equal its full CRC-32 and
    // the test could not tell them apart.
    ASSERT_GT(contents_[34].size(), 1024u);
    // The lists hold pointers into the vectors, so the vectors must outlive them and must not be
    // resized while they are in use.
    const auto listsOf = [](std::vector<std::uint32_t>& c, std::vector<std::uint32_t>& q, std::vector<FsMd5Digest>& m) {
        FsSignatureLists lists{};
        lists.crc32 = {c.data(), c.data() + c.size(), c.data() + c.size()};
        lists.q32 = {q.data(), q.data() + q.size(), q.data() + q.size()};
        lists.md5 = {m.data(), m.data() + m.size(), m.data() + m.size()};
        return lists;
    };
    // The files named, in the order of the listing (a walk without checksums gives it).
    const std::vector<std::u16string> plain = visit(FsConfig::kPlainColumns, nullptr);
    const auto inListingOrder = [&](std::vector<std::u16string> names) {
        std::vector<std::u16string> ordered;
        for (const std::u16string& file : plain) {
            if (std::find(names.begin(), names.end(), file) != names.end()) ordered.push_back(file);
        }
        // A name absent from the plain listing would otherwise drop out of the expected result
        // unnoticed.
        EXPECT_EQ(ordered.size(), names.size());
        return ordered;
    };
    std::vector<std::uint32_t> none;
    std::vector<FsMd5Digest> noDigest;
    FsSignatureLists all = listsOf(crc32, q32, md5);
    // One matching list is enough for a file to be reported: 7 comes from the CRC-32 list, 34 from
    // Q32 and the other three from MD5.
    EXPECT_EQ(visit(FsConfig::kAllColumns, &all), inListingOrder({name(7), name(34), name(51), name(85), name(119)}));
    FsSignatureLists crcOnly = listsOf(crc32, none, noDigest);
    EXPECT_EQ(visit(FsConfig::kAllColumns, &crcOnly), std::vector<std::u16string>{name(7)});
    FsSignatureLists q32Only = listsOf(none, q32, noDigest);
    EXPECT_EQ(visit(FsConfig::kAllColumns, &q32Only), std::vector<std::u16string>{name(34)});
    FsSignatureLists md5Only = listsOf(none, none, md5);
    EXPECT_EQ(visit(FsConfig::kPlainColumns | FsConfig::kColumnMd5, &md5Only),
              inListingOrder({name(51), name(85), name(119)}));
}

}  // namespace
