// Folder variables against a fake shell: names and shortened names, groups
// that stay, failures, and the bounds of the destination and of a name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "fscommon/paths/pathhelper.h"
#include "platform/seam.h"
#include "textconv.h"

using namespace fscommon;

namespace {

// Stands in for the shell's folder lookup: a known id copies a fixed path into `buffer` and
// returns 0, and other ids fail without touching the buffer. The buffer must have room for the
// path and its terminator.
std::int32_t fakeFolder(std::uint32_t id, char16_t* buffer) {
    const char16_t* text = nullptr;
    switch (id) {
        case 36: text = uR"(C:\Windows)"; break;
        case 37: text = uR"(C:\Windows\system32)"; break;
        case 38: text = uR"(C:\Program Files)"; break;
        case 22: text = uR"(C:\ProgramData\Start Menu)"; break;
        case 24: text = uR"(C:\ProgramData\Start Menu\Programs\Startup)"; break;
        case 23: text = uR"(C:\ProgramData\Start Menu\Programs)"; break;
        default: return platform::kResultFail;  // the desktop (25) cannot be had
    }
    // The extra character is the terminator.
    std::copy_n(text, std::char_traits<char16_t>::length(text) + 1, buffer);
    return 0;
}

class FolderVariablesTest : public testing::Test {
protected:
    // helper_ is already built when this body runs, so the fake serves the folder lookups made
    // after construction.
    FolderVariablesTest() { operations_->getFolderPath = &fakeFolder; }

    // The expansion into a destination of `size` characters.
    std::pair<int, std::u16string> expand(const std::u16string& source, std::size_t size = 260) {
        std::vector<char16_t> destination(size + 1, u'#');
        const int result = helper_.expandFolderVariables(source.c_str(), destination.data(), size);
        // The text is read up to its terminator, so this suits calls that leave one in the
        // destination, including the failing ones used with it. Calls that write nothing need
        // their own array, as in InvalidArgumentsWriteNothing.
        return {result, std::u16string(destination.data())};
    }

    platform::ScopedOperations operations_;
    PathHelper helper_;
};

TEST_F(FolderVariablesTest, KnownNamesExpandAndOtherGroupsStay) {
    // A group is replaced when its text begins a known name, with case respected. The empty group
    // %% begins them all and so takes the first, the Windows folder, while CSIDL_WINDOWSX is
    // longer than the name and begins none. An unknown group is copied with both percent signs, so
    // in %A%%CSIDL_PROGRAM_FILES% the next group starts afresh.
    const struct {
        std::u16string source, expected;
    } cases[] = {
        {uR"(%CSIDL_WINDOWS%\system32)", uR"(C:\Windows\system32)"},
        {uR"(%CSIDL_SYS%\drivers)", uR"(C:\Windows\system32\drivers)"},  // the first name beginning so
        {u"%CSIDL_COMMON_START%", uR"(C:\ProgramData\Start Menu)"},      // the start menu, not Startup
        {u"%CSIDL_COMMON_STARTUP%", uR"(C:\ProgramData\Start Menu\Programs\Startup)"},
        {u"%CSIDL_PROGRAM_FILES%", uR"(C:\Program Files)"},
        {u"%%", uR"(C:\Windows)"},
        {u"%CSIDL_WINDOWS%%CSIDL_SYSTEM%", uR"(C:\WindowsC:\Windows\system32)"},
        {u"%csidl_windows%", u"%csidl_windows%"},
        {u"%CSIDL_WINDOWSX%", u"%CSIDL_WINDOWSX%"},
        {uR"(%TEMP%\x)", uR"(%TEMP%\x)"},
        {u"100%", u"100%"},
        {u"%A%B%", u"%A%B%"},
        {u"%A%%CSIDL_PROGRAM_FILES%", uR"(%A%C:\Program Files)"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        const auto [result, text] = expand(c.source);
        EXPECT_EQ(result, 0) << toUtf8(c.source);
        EXPECT_EQ(text, c.expected) << toUtf8(c.source);
    }
}

TEST_F(FolderVariablesTest, UnobtainableFolderFailsAndKeepsTheTextBeforeIt) {
    // The first group has been expanded by the time the second fails, so the destination keeps "a"
    // and the Windows path, and the rest of the source is not added.
    const auto [result, text] = expand(uR"(a%CSIDL_WINDOWS%%CSIDL_COMMON_DESKTOPDIRECTORY%\x)");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(text, uR"(aC:\Windows)");
    // A shortened name that leads to the same folder fails in the same way.
    EXPECT_EQ(expand(u"%CSIDL_COMMON_DESK%").first, -1);
}

TEST_F(FolderVariablesTest, InvalidArgumentsWriteNothing) {
    char16_t destination[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(helper_.expandFolderVariables(nullptr, destination, 4), -1);
    EXPECT_EQ(helper_.expandFolderVariables(u"x", destination, 0), -1);
    EXPECT_EQ(helper_.expandFolderVariables(u"x", nullptr, 4), -1);
    // Still the filler, so neither the null source nor the zero size led to a write, not even of a
    // terminator.
    EXPECT_EQ(destination[0], u'#');
}

TEST_F(FolderVariablesTest, ResultMustFitTheDestination) {
    // The size counts the terminator: 259 characters and the terminator fill 260 exactly, and one
    // character more gives -2.
    EXPECT_EQ(expand(std::u16string(259, u'a')), std::make_pair(0, std::u16string(259, u'a')));
    EXPECT_EQ(expand(std::u16string(260, u'a')).first, -2);
    // C:\Windows has 10 characters. After 250 others that makes 260, with no room for the
    // terminator; after 249 it makes 259, which fits.
    EXPECT_EQ(expand(std::u16string(250, u'a') + u"%CSIDL_WINDOWS%").first, -2);
    EXPECT_EQ(expand(std::u16string(249, u'a') + u"%CSIDL_WINDOWS%").first, 0);
    // A long source stops at the bound instead of being walked to its end.
    EXPECT_EQ(expand(std::u16string(100000, u'%')).first, -2);

    // Every destination size: the text when it fits, -2 otherwise, and never a
    // character written past the size.
    const std::u16string source = uR"(x%CSIDL_WINDOWS%\%Q%y)";
    const std::u16string expected = uR"(xC:\Windows\%Q%y)";
    // The expected text has 16 characters, so sizes 1 to 16 must fail and 17 and 18 must succeed.
    // This puts the bound in turn inside the plain text, the folder path and the unknown group.
    for (std::size_t size = 1; size <= expected.size() + 2; ++size) {
        // The eight characters past the stated size are guards: a write beyond the bound lands in
        // them and changes the filler.
        std::vector<char16_t> destination(size + 8, u'#');
        const int result = helper_.expandFolderVariables(source.c_str(), destination.data(), size);
        EXPECT_EQ(result, size > expected.size() ? 0 : -2) << size;
        if (result == 0) {
            EXPECT_EQ(std::u16string(destination.data()), expected);
        }
        EXPECT_TRUE(std::all_of(destination.begin() + static_cast<std::ptrdiff_t>(size), destination.end(),
                                [](char16_t c) { return c == u'#'; }))
            << size;
    }
}

// The destination of 1000 is far larger than either text, so the -1 comes from the length of the
// name and not from lack of room, which would give -2. A name of 259 characters is still accepted
// and, being unknown, is copied with its percent signs.
TEST_F(FolderVariablesTest, NamesOfTheBufferLengthOrMoreAreRejected) {
    const std::u16string name259(259, u'N'), name260(260, u'N');
    std::vector<char16_t> destination(1000);
    EXPECT_EQ(helper_.expandFolderVariables((u"%" + name259 + u"%").c_str(), destination.data(), 1000), 0);
    EXPECT_EQ(std::u16string(destination.data()), u"%" + name259 + u"%");
    EXPECT_EQ(helper_.expandFolderVariables((u"%" + name260 + u"%").c_str(), destination.data(), 1000), -1);
}

}  // namespace
