// Checksums requested by the column mask and the signature test of the walk.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/seam.h"
#include "referencecrc32.h"
#include "textconv.h"
#include "walktesting.h"

namespace {

using Names = std::vector<std::string>;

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
        tree.makeFile("big.bin", std::string(1024, 'q') + std::string(976, 'r'));
        query.scan(at(tree), true);
    }

    Names run() { return fixture.run(query).relativeNames(tree); }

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
