// Linux drives from FSCANNER_DRIVES and the mount table, and the lossless
// mapping between drive-form and native paths.
#include <gtest/gtest.h>

#include <random>

#include "platform/posix/drivetable.h"
#include "platform/platform.h"
#include "temptree.h"
#include "textconv.h"

namespace {

using platform::posix::currentDriveTable;
using platform::posix::decodeName;
using platform::posix::encodeName;
using platform::posix::toDrivePath;
using platform::posix::toNativePath;

TEST(DriveTableTest, SettingGivesLettersTypesAndFileSystems) {
    TempTree a('A'), b('B');
    ScopedDrives drives("C:=" + a.root().string() + ";z:=" + b.root().string() + ",remote,NTFS;R:=" +
                        a.root().string() + "/,ramdisk;bad;Q:=relative;X:=/tmp,weird;C:=/tmp;K:=/tmp,unknown,");
    const auto& table = currentDriveTable();
    ASSERT_EQ(table.drives.size(), 4u);
    EXPECT_EQ(table.drives[0].letter, u'C');
    EXPECT_EQ(table.drives[0].driveType, platform::kDriveFixed);
    EXPECT_EQ(table.drives[0].directory, std::filesystem::canonical(a.root()).string());
    EXPECT_FALSE(table.drives[0].fileSystem.empty());
    EXPECT_EQ(table.drives[1].letter, u'Z');
    EXPECT_EQ(table.drives[1].driveType, platform::kDriveRemote);
    EXPECT_EQ(table.drives[1].fileSystem, u"NTFS");
    EXPECT_EQ(table.drives[2].letter, u'R');
    EXPECT_EQ(table.drives[2].driveType, platform::kDriveRamdisk);
    EXPECT_EQ(table.drives[2].directory, table.drives[0].directory);
    EXPECT_EQ(table.drives[3].letter, u'K');
    EXPECT_EQ(table.drives[3].driveType, platform::kDriveUnknown);
    EXPECT_EQ(table.find(u'z'), &table.drives[1]);
    EXPECT_EQ(table.find(u'Q'), nullptr);
}

TEST(DriveTableTest, MountTableStartsWithTheRootAsC) {
    ScopedDrives drives("");
    const auto& table = currentDriveTable();
    ASSERT_FALSE(table.drives.empty());
    EXPECT_EQ(table.drives[0].letter, u'C');
    EXPECT_EQ(table.drives[0].directory, "/");
    for (const auto& drive : table.drives) {
        EXPECT_NE(drive.directory, "/proc");
        EXPECT_NE(drive.directory, "/sys");
    }
}

TEST(DriveTableTest, DrivePathsMapIntoTheDriveAndNeverAboveIt) {
    TempTree tree;
    ScopedDrives drives(tree.driveEntry());
    const std::string root = std::filesystem::canonical(tree.root()).string();
    std::string native;
    ASSERT_TRUE(toNativePath(u"T:\\a\\b", native));
    EXPECT_EQ(native, root + "/a/b");
    ASSERT_TRUE(toNativePath(u"t:/a\\.\\b\\", native));
    EXPECT_EQ(native, root + "/a/b");
    ASSERT_TRUE(toNativePath(u"T:\\..\\..\\etc\\passwd", native));
    EXPECT_EQ(native, root + "/etc/passwd");
    ASSERT_TRUE(toNativePath(u"T:\\a\\..\\..\\b", native));
    EXPECT_EQ(native, root + "/b");
    ASSERT_TRUE(toNativePath(u"T:", native));
    EXPECT_EQ(native, root);
    ASSERT_TRUE(toNativePath(u"T:\\", native));
    EXPECT_EQ(native, root);
    EXPECT_FALSE(toNativePath(u"Q:\\a", native));
    EXPECT_FALSE(toNativePath(u"\\a", native));
    EXPECT_FALSE(toNativePath(nullptr, native));
    char small[4];
    EXPECT_FALSE(toNativePath(u"T:\\a", small, sizeof small));
}

TEST(DriveTableTest, NativePathsTakeTheLongestDrive) {
    TempTree outer('O');
    outer.makeDirectory("inner");
    const std::string root = std::filesystem::canonical(outer.root()).string();
    ScopedDrives drives("O:=" + root + ";I:=" + root + "/inner");
    char16_t out[300];
    ASSERT_TRUE(toDrivePath(root + "/x/y", out, 300));
    EXPECT_EQ(std::u16string(out), u"O:\\x\\y");
    ASSERT_TRUE(toDrivePath(root + "/inner/z", out, 300));
    EXPECT_EQ(std::u16string(out), u"I:\\z");
    ASSERT_TRUE(toDrivePath(root + "/inner", out, 300));
    EXPECT_EQ(std::u16string(out), u"I:\\");
    ASSERT_TRUE(toDrivePath(root + "/innerx", out, 300));
    EXPECT_EQ(std::u16string(out), u"O:\\innerx");
    EXPECT_FALSE(toDrivePath("/definitely/not/a/drive", out, 300));
    EXPECT_FALSE(toDrivePath(root + "/a-long-name", out, 8));
}

std::string roundTrip(const std::string& bytes) {
    char16_t units[1024];
    const std::size_t n = decodeName(bytes.data(), bytes.size(), units, 1024);
    EXPECT_NE(n, platform::posix::kNameTooLong);
    std::string back;
    encodeName(units, n, back);
    return back;
}

TEST(NameCodecTest, EveryNameMapsBackToItsBytes) {
    char16_t units[16];
    ASSERT_EQ(decodeName("a\\b", 3, units, 16), 3u);
    EXPECT_EQ(units[1], char16_t{0xF05C});
    ASSERT_EQ(decodeName("*?", 2, units, 16), 2u);
    EXPECT_EQ(units[0], char16_t{0xF02A});
    EXPECT_EQ(units[1], char16_t{0xF03F});
    ASSERT_EQ(decodeName("\xff", 1, units, 16), 1u);
    EXPECT_EQ(units[0], char16_t{0xDCFF});
    ASSERT_EQ(decodeName("\xc3\xa9", 2, units, 16), 1u);
    EXPECT_EQ(units[0], u'\u00e9');
    EXPECT_EQ(decodeName("abcdef", 6, units, 6), platform::posix::kNameTooLong);

    for (const std::string& bytes : {std::string("plain.txt"), std::string("back\\slash"), std::string("\xff\xfe"),
                                    std::string("\xef\x81\x9c"),  // U+F05C itself
                                    std::string("\xef\x80\xaa\xef\x80\xbf"), std::string("a*b?c"),
                                    std::string("\xc0\xaf"), std::string("\xed\xa0\x80"), std::string("\xf0\x9f\x98\x80"),
                                    std::string("\xf4\x90\x80\x80"), std::string("trail\xe2\x82")}) {
        EXPECT_EQ(roundTrip(bytes), bytes);
    }
    std::mt19937 random(99);
    for (int i = 0; i < 5000; ++i) {
        std::string bytes(random() % 12, '\0');
        for (auto& b : bytes) b = static_cast<char>(1 + random() % 255);
        ASSERT_EQ(roundTrip(bytes), bytes) << i;
    }
}

}  // namespace
