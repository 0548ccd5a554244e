// Full paths and special folders on Linux, over drives from FSCANNER_DRIVES,
// and the resolver on them with the native operations.
#include <gtest/gtest.h>

#include <filesystem>

#include "fscommon/paths/pathhelper.h"
#include "pathtesting.h"
#include "platform/platform.h"
#include "platform/posix/paths.h"
#include "platform/testsupport/testsupport.h"
#include "temptree.h"
#include "textconv.h"

using namespace fscommon;

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Changes the process's current directory for the life of the object.
class ScopedCurrentDirectory {
public:
    // The old directory is saved in the initializer list, before the body changes it, so the
    // destructor has the right place to return to.
    explicit ScopedCurrentDirectory(const fs::path& directory) : saved_(fs::current_path()) {
        fs::current_path(directory);
    }
    ~ScopedCurrentDirectory() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

// Sets one environment variable for the life of the object.
class ScopedSetting {
public:
    ScopedSetting(const char* name, const std::string& value) : name_(name) {
        platform::testsupport::setEnvironment(name, value.c_str());
    }
    // The variable is removed, not set back to a value it had before the object was made.
    ~ScopedSetting() { platform::testsupport::unsetEnvironment(name_); }

private:
    // Only the pointer is kept, so the name must outlive the object, as the string literals in the
    // tests do.
    const char* name_;
};

// Turns a null result into the text <null>, so that success and failure can both be compared as
// strings. The limit must not exceed the 300 units of the buffer, because completePath is told the
// limit and not the real size.
std::u16string completed(const char16_t* current, const char16_t* path, std::size_t limit = 260) {
    char16_t buffer[300];
    const char16_t* result = platform::posix::completePath(current, path, buffer, limit);
    return result != nullptr ? std::u16string(result) : u"<null>";
}

TEST(LinuxFullPathTest, CompletesAndResolvesLikeTheRuntime) {
    const char16_t* current = uR"(C:\work\dir)";
    const struct {
        const char16_t* path;
        std::u16string expected;
    } cases[] = {
        {u"x", uR"(C:\work\dir\x)"},
        {u"", uR"(C:\work\dir)"},
        {u".", uR"(C:\work\dir)"},
        {uR"(..\..\..\..\y)", uR"(C:\y)"},
        {uR"(a/b\)", uR"(C:\work\dir\a\b\)"},
        {uR"(\top\.\x\..)", uR"(C:\top)"},
        {uR"(\\server\share)", uR"(C:\server\share)"},
        {uR"(D:\a\.\b\..\c)", uR"(D:\a\c)"},
        {uR"(D:\..)", uR"(D:\)"},
        {u"D:rel", uR"(D:\rel)"},
        {u"D:", uR"(D:\)"},
        {u"c:rel", uR"(c:\work\dir\rel)"},
        {u"C:", uR"(C:\work\dir)"},
        {uR"(1:\x)", uR"(C:\work\dir\1:\x)"},
    };
    // Parent steps stop at the root: four of them from the two levels of C:\work\dir still give
    // C:\y. A path such as c:rel uses the current directory because the drive letters match
    // without regard to case, while D:rel starts at D:\. A digit is no drive letter, which makes
    // 1:\x an ordinary relative name.
    for (const auto& c : cases) EXPECT_EQ(completed(current, c.path), c.expected) << toUtf8(c.path);

    // Without a current directory only paths with their own drive complete.
    EXPECT_EQ(completed(nullptr, u"x"), u"<null>");
    EXPECT_EQ(completed(nullptr, uR"(\x)"), u"<null>");
    EXPECT_EQ(completed(nullptr, uR"(D:\x)"), uR"(D:\x)");
    EXPECT_EQ(completed(nullptr, u"D:x"), uR"(D:\x)");

    // The result and its terminator must fit the limit.
    const std::u16string name(256, u'n');
    EXPECT_EQ(completed(nullptr, (uR"(D:\)" + name).c_str()), uR"(D:\)" + name);
    EXPECT_EQ(completed(nullptr, (uR"(D:\)" + name + u"n").c_str()), u"<null>");
    // C:\work\dir\x has 13 characters, so 14 is the smallest limit that holds it.
    EXPECT_EQ(completed(current, u"x", 14), uR"(C:\work\dir\x)");
    EXPECT_EQ(completed(current, u"x", 13), u"<null>");
}

TEST(LinuxFullPathTest, CurrentDirectoryMapsToTheDriveHoldingIt) {
    TempTree outer('O'), elsewhere('X');
    outer.makeDirectory("a/b");
    outer.makeDirectory("inner/c");
    // I: is a directory inside O:, so everything below inner lies on both drives. The second tree
    // gets no entry and lies on none.
    ScopedDrives drives(outer.driveEntry() + ";I:=" + outer.native("inner").string());
    char16_t buffer[260];
    {
        ScopedCurrentDirectory cd(outer.native("a/b"));
        EXPECT_EQ(std::u16string(platform::fullPath(buffer, u".", 260)), uR"(O:\a\b)");
        EXPECT_EQ(std::u16string(platform::fullPath(buffer, uR"(..\c\.\d)", 260)), uR"(O:\a\c\d)");
        EXPECT_EQ(std::u16string(platform::fullPath(buffer, uR"(\x)", 260)), uR"(O:\x)");
    }
    {
        // O:\inner\c and I:\c both name this directory; the drive with the deeper root is taken.
        ScopedCurrentDirectory cd(outer.native("inner/c"));
        EXPECT_EQ(std::u16string(platform::fullPath(buffer, u".", 260)), uR"(I:\c)");
    }
    {
        ScopedCurrentDirectory cd(elsewhere.root());
        EXPECT_EQ(platform::fullPath(buffer, u"x", 260), nullptr);
        EXPECT_EQ(std::u16string(platform::fullPath(buffer, uR"(O:\x)", 260)), uR"(O:\x)");
    }
}

TEST(LinuxFolderTest, DefaultsInDriveForm) {
    ScopedDrives drives("C:=/");
    const struct {
        std::uint32_t id;
        std::u16string expected;
    } cases[] = {
        {36, u"C:"},
        {37, uR"(C:\usr\lib)"},
        {38, uR"(C:\opt)"},
        {25, uR"(C:\etc\skel\Desktop)"},
        {22, uR"(C:\usr\share\applications)"},
        {23, uR"(C:\usr\share\applications)"},
        {24, uR"(C:\etc\xdg\autostart)"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, because EXPECT_EQ goes on after a failed call and the next check
        // would otherwise read an unset buffer.
        char16_t buffer[260] = {};
        EXPECT_EQ(platform::getFolderPath(c.id, buffer), 0) << c.id;
        EXPECT_EQ(std::u16string(buffer), c.expected) << c.id;
    }
    char16_t buffer[260];
    EXPECT_EQ(platform::getFolderPath(5, buffer), platform::kResultNotImplemented);
}

TEST(LinuxFolderTest, SettingsOverrideInNativeOrDriveForm) {
    TempTree tree('T'), elsewhere;
    tree.makeDirectory("sys");
    ScopedDrives drives(tree.driveEntry());
    char16_t buffer[260];
    {
        ScopedSetting setting("FSCANNER_FOLDER_CSIDL_SYSTEM", tree.native("sys").string() + "/");
        ASSERT_EQ(platform::getFolderPath(37, buffer), 0);
        EXPECT_EQ(std::u16string(buffer), uR"(T:\sys)");
    }
    {
        // A value in drive form is normalised too: t: becomes T:, sys and the parent step cancel
        // out, and the slash turns into a backslash. The directory win is never created, so the
        // folder need not exist.
        ScopedSetting setting("FSCANNER_FOLDER_CSIDL_SYSTEM", R"(t:\sys\..\win/ä)");
        ASSERT_EQ(platform::getFolderPath(37, buffer), 0);
        EXPECT_EQ(std::u16string(buffer), u"T:\\win\\ä");
    }
    {
        ScopedSetting setting("FSCANNER_FOLDER_CSIDL_WINDOWS", "T:");
        ASSERT_EQ(platform::getFolderPath(36, buffer), 0);
        EXPECT_EQ(std::u16string(buffer), u"T:");
    }
    // These fail in turn as a native path outside T:, a drive letter with no entry, a path that is
    // not absolute, and a name of 300 characters that cannot fit the 260 of a folder buffer.
    const std::string failing[] = {elsewhere.native("x").string(), R"(Q:\x)", "relative",
                                   tree.native(std::string(300, 'n')).string()};
    for (const std::string& value : failing) {
        ScopedSetting setting("FSCANNER_FOLDER_CSIDL_SYSTEM", value);
        EXPECT_EQ(platform::getFolderPath(37, buffer), platform::kResultFail) << value;
    }
    EXPECT_EQ(platform::getFolderPath(38, buffer), platform::kResultFail);  // /opt lies on no drive
}

TEST(LinuxResolverTest, CurrentDirectoryAndFoldersOnRealDrives) {
    TempTree tree('T');
    tree.makeDirectory("work");
    tree.makeDirectory("sys");
    TempTree share('Z');
    ScopedDrives drives(tree.driveEntry() + ";" + share.driveEntry("remote", "NTFS"));
    ScopedSetting folder("FSCANNER_FOLDER_CSIDL_SYSTEM", tree.native("sys").string());
    // Declared after the tree and so destroyed before it: the process has left the directory by
    // the time the tree goes.
    ScopedCurrentDirectory cd(tree.native("work"));

    // Must agree with the drives set above, since the resolver takes its drives from this list but
    // the current directory and the folders from the native operations.
    const std::vector<DriveInfo> driveList{fakeDrive(u"T:", u"ext4", 2), fakeDrive(u"Z:", u"NTFS", 4)};
    PathHelper helper;
    std::vector<FsPath> roots;
    helper.buildRootList(driveList, roots);
    std::vector<PathEntry> parents, patterns, excluded, unresolved;
    helper.pathResolver(
        {FsPath(uR"(sub\x.txt)", 0), FsPath(uR"(\top)", 1), FsPath(uR"(..\..\..\up\x.log)", 0),
         FsPath(uR"(%CSIDL_SYS%\*.so)", 1), FsPath(uR"(%CSIDL_PROGRAM_FILES%\x)", 1), FsPath(uR"(z:\share)", 1)},
        driveList, roots, {}, parents, patterns, excluded, unresolved, kLocalDriveGroup);
    EXPECT_EQ(describe(patterns),
              (Strings{R"(T:\sys\*.so 1 T:)", R"(T:\top 1 T:)", R"(T:\up\x.log 0 T:)", R"(T:\work\sub\x.txt 0 T:)"}));
    EXPECT_EQ(describe(parents),
              (Strings{R"(T:\sys\ 1 T:)", R"(T:\top 1 T:)", R"(T:\up\x.log 0 T:)", R"(T:\work\sub\x.txt 0 T:)"}));
    EXPECT_EQ(describe(unresolved), (Strings{R"(z:\share 1 -)"}));
}

}  // namespace
