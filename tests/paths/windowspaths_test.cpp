// Full paths and special folders on Windows, and the resolver with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fscommon/paths/pathhelper.h"
#include "pathtesting.h"
#include "platform/platform.h"
#include "textconv.h"

using namespace fscommon;

namespace {

std::u16string currentDirectory() { return std::filesystem::current_path().u16string(); }

// The size test comes first, so the two indexed reads stay in range. `C:\` passes with exactly
// three units; a share path such as `\\server\x` fails, its second unit being a backslash. The
// letter itself is not checked.
bool isDrivePath(const std::u16string& text) { return text.size() >= 3 && text[1] == u':' && text[2] == u'\\'; }

TEST(WindowsFolderTest, ShellFoldersAndTheirExpansion) {
    for (const std::uint32_t id : {36u, 37u}) {
        char16_t buffer[260] = {};
        ASSERT_GE(platform::getFolderPath(id, buffer), 0) << id;
        const std::u16string folder(buffer);
        EXPECT_TRUE(isDrivePath(folder)) << toUtf8(folder);
        // Only a bare drive root, three units long, may end in a backslash, so callers can append
        // `\x` to a longer folder.
        EXPECT_TRUE(folder.size() == 3 || folder.back() != u'\\') << toUtf8(folder);
    }
    char16_t windows[260] = {};
    ASSERT_GE(platform::getFolderPath(36, windows), 0);
    PathHelper helper;
    char16_t expanded[260];
    ASSERT_EQ(helper.expandFolderVariables(uR"(%CSIDL_WIN%\x)", expanded, 260), 0);
    EXPECT_EQ(std::u16string(expanded), std::u16string(windows) + uR"(\x)");

    char16_t buffer[260];
    EXPECT_LT(platform::getFolderPath(0x7fff, buffer), 0);
}

TEST(WindowsFullPathTest, CompletesAgainstTheCurrentDirectory) {
    const std::u16string current = currentDirectory();
    char16_t buffer[260];
    ASSERT_NE(platform::fullPath(buffer, u".", 260), nullptr);
    EXPECT_EQ(std::u16string(buffer), current);
    ASSERT_NE(platform::fullPath(buffer, uR"(a\..\b)", 260), nullptr);
    EXPECT_EQ(std::u16string(buffer), current + uR"(\b)");
    // The full result needs the current directory, six units for `\a\b\c` and a terminator: size +
    // 7. With size + 2 offered, the call must give null, not a shortened path.
    EXPECT_EQ(platform::fullPath(buffer, uR"(a\b\c)", current.size() + 2), nullptr);
    EXPECT_EQ(platformPathCase(), PathCase::folded);
}

TEST(WindowsResolverTest, RelativePathOnTheCurrentDrive) {
    const std::u16string current = currentDirectory();
    // The next line takes the first two units as the drive, `C:` from `C:\work`, which holds only
    // for a drive path.
    ASSERT_TRUE(isDrivePath(current));
    const std::u16string root = current.substr(0, 2);
    const std::vector<DriveInfo> drives{fakeDrive(root.c_str(), u"NTFS", 2)};
    PathHelper helper;
    std::vector<FsPath> roots;
    helper.buildRootList(drives, roots);
    std::vector<PathEntry> parents, patterns, excluded, unresolved;
    // From `C:\work`, the first path has no leading backslash and becomes `C:\work\sub\x.txt`; the
    // second is rooted and takes only the drive, `C:\top\*.log`.
    helper.pathResolver({FsPath(uR"(sub\x.txt)", 0), FsPath(uR"(\top\*.log)", 1)}, drives, roots, {}, parents, patterns,
                        excluded, unresolved, kLocalDriveGroup);
    std::vector<std::u16string> texts;
    for (const PathEntry& entry : patterns) texts.push_back(entry.path.text());
    // Both lists are sorted, so the order in which the resolver gives its patterns does not
    // matter.
    std::sort(texts.begin(), texts.end());
    std::vector<std::u16string> expected{root + uR"(\top\*.log)", current + uR"(\sub\x.txt)"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(texts, expected);
}

}  // namespace
