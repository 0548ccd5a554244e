// fscan and the Linux drive table: every entry of FSCANNER_DRIVES that is
// left out is named, and a native path on a mount that got no drive letter is
// refused rather than scanned as an empty directory of another drive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakemounts.h"
#include "fscanrun.h"

using namespace fscantest;

namespace {

// GoogleTest builds a new fixture object for each test, so each one starts with its own harness
// and tree.
class FscanDrivesTest : public ::testing::Test {
protected:
    std::string native(const std::string& relative = "") const { return nativeText(h.tree().native(relative)); }

    FscanHarness h;
};

TEST_F(FscanDrivesTest, EveryEntryOfTheSettingThatIsLeftOutIsNamed) {
    h.tree().makeDirectory("sub");
    h.tree().makeFile("plain.txt");
    const std::string sub = native("sub");
    struct Dropped {
        std::string entry;
        std::string reason;  // a part of the message
    };
    const std::vector<Dropped> dropped = {
        {"Q:=relative/dir", "not an absolute path"},
        {"X:=" + sub + ",weird", "'weird' is no drive type"},
        {"W:=" + sub + ",Remote", "in lower case"},
        {"V:=" + sub + ",fixed,NTFS,more", "more than three parts"},
        {" U:=" + sub, "a space"},
        {"S:=" + sub + " ,remote", "a space"},
        {"1:=" + sub, "'1' is no drive letter"},
        {"no-letter", "not of the form"},
        {"T:=" + sub, "T: is named twice"},
        {"M:=" + native("missing"), "no such directory"},
        {"F:=" + native("plain.txt"), "not a directory"},
    };
    // T: first, so that the later T: is the one named twice; an empty entry is nothing.
    std::string setting = h.drives() + ";";
    for (const Dropped& d : dropped) setting += d.entry + ";";
    setting += "R:=" + sub + ",ramdisk;";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--drives"}, std::vector<std::string>{"."}}) {
        const FscanRun run = h.run(arguments, "", Provider::fake, {{"FSCANNER_DRIVES", setting}});
        ASSERT_EQ(run.exitCode, 0) << arguments[0] << ": " << run.err;
        const std::vector<std::string> lines = splitRecords(run.err, '\n');
        for (const Dropped& d : dropped) {
            bool named = false;
            for (const std::string& line : lines) {
                named = named || (line.rfind("fscan: FSCANNER_DRIVES: '" + d.entry + "' left out: ", 0) == 0 &&
                                  line.find(d.reason) != std::string::npos);
            }
            EXPECT_TRUE(named) << arguments[0] << ": " << d.entry << " (" << d.reason << ") in\n" << run.err;
        }
        EXPECT_EQ(lines.size(), dropped.size()) << run.err;
        if (arguments[0] == "--drives") {
            const std::vector<std::string> drives = splitRecords(run.out, '\n');
            ASSERT_EQ(drives.size(), 2u) << run.out;
            EXPECT_EQ(drives[0].rfind("R:  ramdisk ", 0), 0u) << drives[0];
            EXPECT_EQ(drives[1].rfind("T:  fixed ", 0), 0u) << drives[1];
            EXPECT_EQ(drives[1].substr(drives[1].size() - native().size()), native()) << drives[1];
        }
    }
}

// A drive whose directory is empty: its root lists nothing, which is no
// error, with one thread and with several.
TEST_F(FscanDrivesTest, AnEmptyDriveIsScannedAsEmptyNotMissing) {
    h.tree().makeDirectory("empty");
    const std::string setting = h.drives() + ";E:=" + native("empty");
    for (const char* threads : {"1", "4"}) {
        const FscanRun run =
            h.run({"-j", threads, native("empty")}, "", Provider::real, {{"FSCANNER_DRIVES", setting}});
        EXPECT_EQ(run.exitCode, 0) << threads << ": " << run.err;
        EXPECT_EQ(run.err, "") << threads;
        EXPECT_EQ(run.out, "") << threads;
    }
}

// A machine with more mounts than letters: / and 25 RAM disks ahead of a USB
// disk, a network share and a disk image in the table.
class FscanMountTableTest : public FscanDrivesTest {
protected:
    // The table holds 29 mounts that could be drives (/, 25 RAM disks, image, usb and share) for
    // the 24 letters C: to Z:. The disk and share stand after the RAM disks, so handing out
    // letters in table order would leave them without one.
    void SetUp() override {
        h.tree().makeFile("hostname");  // a file bound over another: no drive
        std::vector<FakeMount> mounts = {{"8:990", "/", "ext4", "/dev/fake0"},
                                         {"8:990", native("hostname"), "ext4", "/dev/fake0"}};
        for (int i = 1; i <= 25; ++i) {
            h.tree().makeDirectory("t" + std::to_string(i));
            mounts.push_back({"0:" + std::to_string(900 + i), native("t" + std::to_string(i)), "tmpfs", "tmpfs"});
        }
        h.tree().makeDirectory("image/inside");
        h.tree().makeDirectory("usb/stick");
        h.tree().makeDirectory("share");
        mounts.push_back({"7:990", native("image"), "squashfs", "/dev/loop990"});
        mounts.push_back({"8:991", native("usb"), "vfat", "/dev/fake1"});
        mounts.push_back({"0:990", native("share"), "nfs4", "server:/export"});
        // The table is an ordinary file in the tree, so the result does not depend on the mounts
        // of the machine running the test.
        h.tree().makeFile("mounts/mountinfo", mountInfoText(mounts));
    }

    FscanRun run(const std::vector<std::string>& arguments) const {
        // FSCANNER_DRIVES gets no value here, so the letters have to come from the mount table.
        return h.run(arguments, "", Provider::fake,
                     {{"FSCANNER_DRIVES", std::nullopt}, {"FSCANNER_MOUNT_TABLE", native("mounts/mountinfo")}});
    }
    static std::string noLetter(const std::string& mount) {
        return "no drive letter is left for the mount at " + mount + "; name the drives with FSCANNER_DRIVES";
    }
};

TEST_F(FscanMountTableTest, DisksAndSharesTakeLettersBeforeRamDisks) {
    const FscanRun drives = run({"--drives"});
    ASSERT_EQ(drives.exitCode, 0) << drives.err;
    const std::vector<std::string> lines = splitRecords(drives.out, '\n');
    // C:, D: and E: go to /, usb and share, which leaves the 21 letters F: to Z: for t1 to t21.
    // The RAM disks t22 to t25 and the image get none.
    ASSERT_EQ(lines.size(), 24u) << drives.out;  // C: to Z:
    EXPECT_EQ(lines[0], "C:  fixed     ext4       /");
    EXPECT_EQ(lines[1], "D:  fixed     FAT32      " + native("usb"));
    EXPECT_EQ(lines[2], "E:  remote    nfs4       " + native("share"));
    EXPECT_EQ(lines[3], "F:  ramdisk   tmpfs      " + native("t1"));
    EXPECT_EQ(lines[23], "Z:  ramdisk   tmpfs      " + native("t21"));
    // What got no letter is said.
    for (const char* left : {"t22", "t25", "image"}) {
        EXPECT_NE(drives.err.find(noLetter(native(left))), std::string::npos) << left << ": " << drives.err;
    }

    const FscanRun usb = run({"usb/stick"});
    ASSERT_EQ(usb.exitCode, 0) << usb.err;
    // The path is taken relative to the deepest mount holding it: usb is D:, so usb/stick reaches
    // the provider as D:\stick and not as a path below C:.
    ASSERT_EQ(h.recorded("scan").size(), 1u);
    EXPECT_EQ(h.recorded("scan")[0], (std::vector<std::string>{"$all::D:\\stick", "1"}));
}

// A PATH is scanned with the drives mounted below it, as find and fd cross
// into them; those below it without a letter are said; --one-file-system
// stays on the PATH's own.
TEST_F(FscanMountTableTest, APathTakesTheDrivesMountedBelowItAndNamesThoseWithoutALetter) {
    const auto mounts = [this](const std::vector<std::string>& arguments, std::size_t scans, std::size_t unlettered) {
        h.clearRecord();
        const FscanRun result = run(arguments);
        EXPECT_EQ(result.exitCode, unlettered == 0 ? 0 : 1) << arguments[0] << ": " << result.err;
        EXPECT_EQ(h.recorded("scan").size(), scans) << arguments[0];
        const std::vector<std::string> lines = splitRecords(result.err, '\n');
        EXPECT_EQ(lines.size(), unlettered) << result.err;
        return h.recorded("scan");
    };
    // The tree's own drive C:, D: to Z: below it, and five mounts that got no letter.
    const auto all = mounts({"."}, 24, 5);
    EXPECT_EQ(all.at(1), (std::vector<std::string>{"$all::D:\\", "1"}));
    const FscanRun said = run({"."});
    for (const char* left : {"t22", "t25", "image"}) {
        EXPECT_NE(said.err.find("fscan: '" + native(left) +
                                "': a mount below '.' that got no drive letter, not scanned "
                                "(name the drives with FSCANNER_DRIVES)\n"),
                  std::string::npos)
            << left << ": " << said.err;
    }
    mounts({"--one-file-system", "."}, 1, 0);
    mounts({"--top", "."}, 1, 0);
    // An excluded mount is not scanned: t1 is F:.
    for (const auto& scan : mounts({"-x", "t1", "-x", "./image", "."}, 23, 4)) EXPECT_NE(scan.at(0), "$all::F:\\");
}

TEST_F(FscanMountTableTest, NativePathOnAMountWithoutALetterExits64) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {native("t25"), "t25"}, {"t23", "t23"}, {native("image/inside"), "image"}, {"./image/", "image"}};
    for (const auto& [path, mount] : cases) {
        h.clearRecord();
        const FscanRun result = run({path});
        EXPECT_EQ(result.exitCode, 64) << path << ": " << result.err;
        EXPECT_NE(result.err.find(noLetter(native(mount))), std::string::npos) << path << ": " << result.err;
        EXPECT_FALSE(h.recorded()) << path << ": the provider was loaded";
    }
    // An exclusion on such a mount, and the current directory in one, alike.
    EXPECT_EQ(run({"-x", "t24/x", "usb"}).exitCode, 64);
    const FscanRun here =
        h.run({}, native("t22"), Provider::fake,
              {{"FSCANNER_DRIVES", std::nullopt}, {"FSCANNER_MOUNT_TABLE", native("mounts/mountinfo")}});
    EXPECT_EQ(here.exitCode, 64) << here.err;
    EXPECT_NE(here.err.find(noLetter(native("t22"))), std::string::npos) << here.err;
}

}  // namespace
