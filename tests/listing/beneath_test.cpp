// Listed entries opened beneath the listing they came from, as the walk opens
// them: only what the listing saw is opened, nothing renamed into its place
// since; and the identity a listing gives each entry, with which that is
// checked.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "listing_support.h"
#include "platform/testsupport/testsupport.h"
#include "temptree.h"
#include "textconv.h"

namespace {

using namespace listingtest;
using platform::testsupport::usesDriveTable;

std::uint64_t quad(const platform::FileTime& time) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 0 give 4294967296.
    return (std::uint64_t{time.highDateTime} << 32) | time.lowDateTime;
}

// The entry `name` of the open listing `listing`, read up to it.
platform::FindData entryNamed(platform::FindHandle listing, platform::FindData first, const std::u16string& name) {
    // findFirstFile has already handed out the first entry, so the search starts with that one and
    // only then asks for more. It moves the listing forward and does not close it; a name that is
    // missing fails the test and gives back an empty entry.
    platform::FindData data = first;
    while (name != data.fileName) {
        if (!platform::findNextFile(listing, &data)) {
            ADD_FAILURE() << "no entry " << toUtf8(name);
            return {};
        }
    }
    return data;
}

// Each test on Linux twice: with openat2, and component by component as on a
// kernel without it.
class BeneathTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The parameter true stands for the component walk. Without a drive table, as on Windows,
        // that second run would repeat the first, so it is skipped.
        if (GetParam() && !usesDriveTable()) GTEST_SKIP() << "Windows opens beneath a handle one way";
        platform::testsupport::forceComponentWalk(GetParam());
    }
    // Puts the usual way of opening back for whichever test runs next.
    void TearDown() override { platform::testsupport::forceComponentWalk(false); }

    std::u16string at(const std::string& relative) const { return tree_.drivePath(relative); }
    // The directory `relative` names, with one backslash at its end.
    std::u16string directoryAt(const std::string& relative) const {
        std::u16string directory = at(relative);
        // The path of the tree's top may already end in a backslash, and a second one would make
        // the base length in `Listed` wrong.
        if (directory.back() != u'\\') directory += u'\\';
        return directory;
    }

    // The listing of `directory` (tree-relative, backslashes) and its entry `name`.
    struct Listed {
        // Owned by this struct and closed in its destructor. A copy would close the same handle
        // twice, so `list` fills one through a reference instead of returning it.
        platform::FindHandle listing = nullptr;
        platform::FindData entry{};
        std::u16string path;
        // The length of the part of `path` that the listing stands for, its final backslash
        // included. What follows is the name to open beneath the handle: for a path ending in
        // case0\dir it is just dir.
        std::size_t baseLength = 0;
        // The result points into this object, at `path` and `entry`, so the object must outlive it
        // and stay unchanged while it is used.
        platform::ListedEntry place() const { return {listing, path.c_str(), baseLength, &entry}; }
        ~Listed() {
            if (listing != nullptr) platform::findClose(listing);
        }
    };
    // Returns void because ASSERT_NE needs a function that does. A failed assertion leaves only
    // this function, not the test that called it.
    void list(const std::string& directory, const std::string& name, Listed& listed) const {
        const std::u16string base = directoryAt(directory);
        platform::FindData first;
        listed.listing = platform::findFirstFile((base + u"*").c_str(), &first);
        ASSERT_NE(listed.listing, nullptr) << directory;
        listed.entry = entryNamed(listed.listing, first, toUtf16(name));
        listed.path = base + toUtf16(name);
        listed.baseLength = base.size();
    }

    static std::vector<std::u16string> namesOf(platform::FindHandle listing, const platform::FindData& first) {
        std::vector<std::u16string> names{first.fileName};
        platform::FindData data;
        while (platform::findNextFile(listing, &data)) names.push_back(data.fileName);
        // A false return from findNextFile means either the end or a failure, and only the last
        // error tells which. It is read at once, before another call can replace it.
        EXPECT_EQ(platform::getLastError(), platform::kErrorNoMoreFiles);
        return names;
    }

    TempTree tree_;
    // Built from tree_, so it must be declared after it; it is then also destroyed first, while
    // the tree still exists.
    ScopedDrives drives_{tree_.driveEntry()};
};

TEST_P(BeneathTest, AWholeDirectoryListsWhatASearchListsAndEachEntrysIdentity) {
    tree_.makeFile("dir/a.txt", "alpha");
    tree_.makeFile("dir/A long name of a file.text", "long");
    tree_.makeFile("dir/sub/in.txt", "in");
    tree_.makeFile("dir/locked.txt", "r");
    // Taking away the write permission gives the two listings a read-only file to agree on as
    // well.
    fs::permissions(tree_.native("dir/locked.txt"), fs::perms::owner_write, fs::perm_options::remove);
    setWriteTime(tree_.native("dir/a.txt"), kBillionSeconds);

    // "*" lists the directory through the listing's own handle; "*.*" names
    // every entry too, but is a search (on Windows, FindFirstFileW's).
    std::map<std::u16string, platform::FindData> whole, searched;
    // Both patterns match all names here, so the two maps must hold the same entries; they are
    // keyed by name because the order of the two listings may differ.
    for (auto [pattern, into] : {std::pair{u"dir\\*", &whole}, std::pair{u"dir\\*.*", &searched}}) {
        platform::FindData data;
        const platform::FindHandle listing = platform::findFirstFile((directoryAt("") + pattern).c_str(), &data);
        ASSERT_NE(listing, nullptr);
        // A do loop, as findFirstFile has already filled `data` with the first entry, which a
        // plain while would lose.
        do (*into)[data.fileName] = data;
        while (platform::findNextFile(listing, &data));
        EXPECT_EQ(platform::getLastError(), platform::kErrorNoMoreFiles);
        platform::findClose(listing);
    }
    // Two files in plain sight, the read-only one and sub make four, and the entries . and .. make
    // six.
    ASSERT_EQ(whole.size(), 6u);
    std::set<std::uint64_t> fileIds;
    for (const auto& [name, entry] : whole) {
        const auto other = searched.find(name);
        ASSERT_NE(other, searched.end()) << toUtf8(name);
        const platform::FindData& found = other->second;
        EXPECT_EQ(entry.fileAttributes, found.fileAttributes) << toUtf8(name);
        EXPECT_EQ(quad(entry.creationTime), quad(found.creationTime)) << toUtf8(name);
        // Listing a directory may set its access time.
        if ((entry.fileAttributes & kDir) == 0) {
            EXPECT_EQ(quad(entry.lastAccessTime), quad(found.lastAccessTime)) << toUtf8(name);
        }
        EXPECT_EQ(quad(entry.lastWriteTime), quad(found.lastWriteTime)) << toUtf8(name);
        EXPECT_EQ(entry.fileSizeHigh, found.fileSizeHigh) << toUtf8(name);
        EXPECT_EQ(entry.fileSizeLow, found.fileSizeLow) << toUtf8(name);
        // Making one side a string compares the characters; two bare arrays would compare as
        // addresses.
        EXPECT_EQ(std::u16string(entry.alternateFileName), found.alternateFileName) << toUtf8(name);
        EXPECT_EQ(entry.kind, found.kind) << toUtf8(name);
        EXPECT_NE(entry.volumeId, 0u) << toUtf8(name);
        EXPECT_EQ(entry.volumeId, whole.begin()->second.volumeId) << toUtf8(name);
        EXPECT_NE(entry.fileId, 0u) << toUtf8(name);
        // The entries . and .. are left out because they stand for directories and not for one of
        // the four things made above, each of which must add an ID of its own.
        if (name != u"." && name != u"..") fileIds.insert(entry.fileId);
    }
    EXPECT_EQ(fileIds.size(), 4u) << "one file ID for each file";
    EXPECT_EQ(whole[u"a.txt"].targetKind, platform::NodeKind::regular);
    EXPECT_EQ(whole[u"sub"].targetKind, platform::NodeKind::directory);
    if (!usesDriveTable()) {
        EXPECT_NE(whole[u"A long name of a file.text"].alternateFileName[0], 0) << "a short name, as a search gives";
    }

    // The directory listed beneath gives itself as "." with the ID it was listed with.
    Listed sub;
    // sub is listed here through its parent and then opened through that listing's handle, so two
    // separate listings report its identity.
    list("dir", "sub", sub);
    platform::FindData data;
    const platform::FindHandle beneath = platform::findFirstFileBeneath(sub.place(), &data);
    ASSERT_NE(beneath, nullptr);
    // The entry . need not come first, so it is searched for from the first entry on.
    const platform::FindData self = entryNamed(beneath, data, u".");
    EXPECT_EQ(self.fileId, sub.entry.fileId);
    EXPECT_EQ(self.volumeId, sub.entry.volumeId);
    platform::findClose(beneath);
}

// What happens to a listed directory between its listing and its opening.
TEST_P(BeneathTest, AListedDirectoryOpensOnlyWhileItIsTheOneListed) {
    // `change` gets the tree and the case's own directory, and runs after the listing was taken
    // and before the entry is opened.
    struct Case {
        const char* what;
        std::function<void(const TempTree&, const std::string&)> change;
        bool opens;
    };
    const Case cases[] = {
        {"unchanged", [](const TempTree&, const std::string&) {}, true},
        {"removed", [](const TempTree& t, const std::string& c) { fs::remove_all(t.native(c + "/dir")); }, false},
        {"another renamed into its place",
         [](const TempTree& t, const std::string& c) {
             // The name dir exists again afterwards, but it is a different directory. Opening by
             // name alone would succeed and list outside.txt, so only the identity kept in the
             // listed entry can refuse it.
             fs::remove_all(t.native(c + "/dir"));
             fs::rename(t.native(c + "/other"), t.native(c + "/dir"));
         },
         false},
        {"turned into a file",
         [](const TempTree& t, const std::string& c) {
             // The directory has to go first, since a file cannot be made under a name that a
             // directory holds.
             fs::remove_all(t.native(c + "/dir"));
             t.makeFile(c + "/dir", "now a file");
         },
         false},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case works in a directory of its own, case0, case1 and so on, so that no change
        // touches the next case.
        const std::string directory = "case" + std::to_string(index++);
        tree_.makeFile(directory + "/dir/in.txt", "in");
        tree_.makeFile(directory + "/other/outside.txt", "outside");
        Listed listed;
        list(directory, "dir", listed);
        c.change(tree_, directory);
        platform::FindData data;
        const platform::FindHandle beneath = platform::findFirstFileBeneath(listed.place(), &data);
        if (!c.opens) {
            EXPECT_EQ(beneath, nullptr) << c.what;
            // All three refusals give the same error, whether the name is gone, leads to another
            // directory or is now a file.
            EXPECT_EQ(platform::getLastError(), platform::kErrorPathNotFound) << c.what;
            continue;
        }
        ASSERT_NE(beneath, nullptr) << c.what;
        const std::vector<std::u16string> names = namesOf(beneath, data);
        // Compared as sets because a directory gives its entries in no fixed order. Finding in.txt
        // and not outside.txt shows that the right directory was opened.
        EXPECT_EQ(std::set<std::u16string>(names.begin(), names.end()),
                  (std::set<std::u16string>{u".", u"..", u"in.txt"}))
            << c.what;
        platform::findClose(beneath);
    }
}

TEST_P(BeneathTest, AListedFileOpensOnlyWhileItIsTheOneListed) {
    struct Case {
        const char* what;
        std::function<void(const TempTree&, const std::string&)> change;
        // A file that is gone and one that was replaced give different codes, unlike the
        // directories above. A file that merely grew is still the one listed: it opens with code
        // 0, and `changed` then expects the stream to report the difference.
        int code;
        std::string content;
        bool changed;
    };
    const Case cases[] = {
        {"unchanged", [](const TempTree&, const std::string&) {}, 0, "listed", false},
        {"grown",
         [](const TempTree& t, const std::string& c) { std::ofstream(t.native(c + "/f.txt"), std::ios::app) << "+"; },
         0, "listed+", true},
        {"removed", [](const TempTree& t, const std::string& c) { fs::remove(t.native(c + "/f.txt")); },
         platform::kErrnoNoEntry, "", false},
        {"another renamed over it",
         [](const TempTree& t, const std::string& c) {
             // The rename puts other.txt, with an identity of its own, under the listed name. Its
             // content, outside, must not be readable through the old entry.
             fs::rename(t.native(c + "/other.txt"), t.native(c + "/f.txt"));
         },
         platform::kErrnoOther, "", false},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string directory = "case" + std::to_string(index++);
        tree_.makeFile(directory + "/f.txt", "listed");
        tree_.makeFile(directory + "/other.txt", "outside");
        Listed listed;
        list(directory, "f.txt", listed);
        c.change(tree_, directory);
        // Starts at a value other than 0, so a success shows that the call stored the code itself.
        int code = -5;
        platform::ReadStream* stream = platform::openForReadingBeneath(listed.place(), &code);
        EXPECT_EQ(code, c.code) << c.what;
        if (stream == nullptr) {
            EXPECT_NE(c.code, 0) << c.what;
            continue;
        }
        std::string content(64, '\0');
        // The buffer of 64 bytes is larger than the longest content, the 7 bytes of listed+, and
        // is cut to the count that was read.
        content.resize(platform::readStream(stream, content.data(), content.size()));
        EXPECT_EQ(content, c.content) << c.what;
        // Asked before closeStream, after which the stream may no longer be used.
        EXPECT_EQ(platform::streamChanged(stream), c.changed) << c.what;
        platform::closeStream(stream);
    }

    // A directory is not read as a file.
    Listed directory;
    tree_.makeDirectory("dirs/sub");
    list("dirs", "sub", directory);
    int code = -5;
    EXPECT_EQ(platform::openForReadingBeneath(directory.place(), &code), nullptr);
    EXPECT_EQ(code, platform::kErrnoAccess);
}

// An entry several directories below the listing it is opened beneath, as a
// directory or a file left for later is: every directory on the way is the
// one there now beneath the listing, and the entry must still be the one
// listed.
TEST_P(BeneathTest, AnEntryFarBelowItsBaseIsRefusedWhenADirectoryOnTheWayWasReplaced) {
    tree_.makeFile("top/sub/deep/in.txt", "in");
    tree_.makeFile("top/sub/file.txt", "file");
    // copy has the same layout and names as top, so after the swap below each path still leads to
    // something, and only the identities differ.
    tree_.makeFile("copy/sub/deep/in.txt", "outside");
    tree_.makeFile("copy/sub/file.txt", "outside");
    Listed root, deep, file;
    list("", "top", root);
    list("top/sub", "deep", deep);
    list("top/sub", "file.txt", file);
    const std::u16string base = directoryAt("");
    // The handle comes from the listing of the tree's top while path and entry come from the
    // listing of top/sub. With the base length of the top, the part left to open is top\sub\deep,
    // three components below the handle.
    const platform::ListedEntry deepFromRoot{root.listing, deep.path.c_str(), base.size(), &deep.entry};
    const platform::ListedEntry fileFromRoot{root.listing, file.path.c_str(), base.size(), &file.entry};

    platform::FindData data;
    // Both entries must open before the swap; otherwise the refusals after it would prove nothing.
    platform::FindHandle listing = platform::findFirstFileBeneath(deepFromRoot, &data);
    ASSERT_NE(listing, nullptr);
    platform::findClose(listing);
    int code = -5;
    platform::ReadStream* stream = platform::openForReadingBeneath(fileFromRoot, &code);
    ASSERT_NE(stream, nullptr);
    platform::closeStream(stream);

    // top must move away first to free its name for copy. The listed path then leads through the
    // directories that came from copy.
    fs::rename(tree_.native("top"), tree_.native("moved"));
    fs::rename(tree_.native("copy"), tree_.native("top"));
    // The directories on the way are taken as they are now, so the walk reaches the new deep and
    // it is the check of the entry itself that refuses it.
    EXPECT_EQ(platform::findFirstFileBeneath(deepFromRoot, &data), nullptr);
    EXPECT_EQ(platform::getLastError(), platform::kErrorPathNotFound);
    EXPECT_EQ(platform::openForReadingBeneath(fileFromRoot, &code), nullptr);
    EXPECT_EQ(code, platform::kErrnoOther);

    // A listing that looked one name up holds no directory on Windows, so
    // nothing opens beneath it there.
    if (!usesDriveTable()) {
        const platform::FindHandle lookup = platform::findFirstFile(at("moved").c_str(), &data);
        ASSERT_NE(lookup, nullptr);
        const std::u16string path = at("moved/sub");
        // Subtracting 3 leaves sub as the name to open, with the base ending at the backslash
        // after moved. The error expected is an invalid parameter and not a missing path, which
        // shows that the handle was refused and not the name.
        const platform::ListedEntry beneathLookup{lookup, path.c_str(), path.size() - 3, &deep.entry};
        EXPECT_EQ(platform::findFirstFileBeneath(beneathLookup, &data), nullptr);
        EXPECT_EQ(platform::getLastError(), platform::kErrorInvalidParameter);
        const platform::ListedEntry fileBeneathLookup{lookup, path.c_str(), path.size() - 3, &file.entry};
        EXPECT_EQ(platform::openForReadingBeneath(fileBeneathLookup, &code), nullptr);
        EXPECT_EQ(code, platform::kErrnoOther);
        EXPECT_EQ(platform::getLastError(), platform::kErrorInvalidParameter);
        platform::findClose(lookup);
    }
}

// Bool() runs each test with false and then true; the names make a failure show which way of
// opening it came from.
INSTANTIATE_TEST_SUITE_P(Ways, BeneathTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? "components" : "openat2";
});

}  // namespace
