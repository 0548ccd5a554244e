// A listing opened on the directory that the open listing above it gave out
// last, as a walk does, and files opened while a listing is open: the entries,
// "." and ".." and the file contents must be those of the directories named,
// however they are reached.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "listing_support.h"
#include "temptree.h"
#include "textconv.h"

namespace {

using namespace listingtest;

// The three times differ so that a dot entry can be told apart by its write time: its name is the
// same in each directory, but its time shows which directory it describes.
constexpr std::int64_t kTopTime = kBillionSeconds;
constexpr std::int64_t kSubTime = kBillionSeconds + 1000;
constexpr std::int64_t kElsewhereTime = kBillionSeconds + 2000;

class NestedListingTest : public testing::Test {
protected:
    void SetUp() override {
        tree_.makeFile("top/a.txt", "a");
        tree_.makeFile("top/sub/inner.txt", "inner");
        tree_.makeFile("top/z.txt", "z");
        tree_.makeFile("elsewhere/real/moved.txt", "moved");
        // The times are set once all files exist, because creating an entry changes the write time
        // of the directory that holds it.
        setWriteTime(tree_.native("top/sub"), kSubTime);
        setWriteTime(tree_.native("top"), kTopTime);
        setWriteTime(tree_.native("elsewhere"), kElsewhereTime);
    }

    // Opens top\* and reads until `name` has been given out.
    platform::FindHandle openTopUntil(const std::u16string& name, std::vector<Entry>& seen) {
        platform::FindData data;
        platform::FindHandle top = platform::findFirstFile(tree_.drivePath("top\\*").c_str(), &data);
        EXPECT_NE(top, nullptr);
        // The expectation above does not stop the test, so null is handed back and callers must
        // assert on it before using the handle.
        if (top == nullptr) return nullptr;
        for (;;) {
            // Stored before the next call, because the first call has already filled `data`. On
            // success `name` is the last entry in `seen`, the listing stands just behind it, and
            // the caller must close the handle; on failure it is closed here.
            seen.push_back(entryOf(data));
            if (seen.back().name == name) return top;
            if (!platform::findNextFile(top, &data)) {
                ADD_FAILURE() << "no entry " << toUtf8(name);
                platform::findClose(top);
                return nullptr;
            }
        }
    }

    // The rest of a listing, then closed.
    static void finish(platform::FindHandle handle, std::vector<Entry>& seen) {
        platform::FindData data;
        while (platform::findNextFile(handle, &data)) seen.push_back(entryOf(data));
        // Checked before the close, which may replace the last error. The caller must not use the
        // handle after this method.
        EXPECT_EQ(platform::getLastError(), platform::kErrorNoMoreFiles);
        EXPECT_TRUE(platform::findClose(handle));
    }

    static std::set<std::u16string> namesOf(const std::vector<Entry>& entries) {
        std::set<std::u16string> names;
        for (const Entry& e : entries) names.insert(e.name);
        return names;
    }

    // Reads at most 64 bytes, which is plenty for the files of this fixture: the longest holds
    // five. `code` receives the result of the open, and a failed open gives an empty string.
    static std::string readAll(const std::u16string& path, int* code) {
        platform::ReadStream* stream = platform::openForReading(path.c_str(), code);
        if (stream == nullptr) return "";
        std::string content(64, '\0');
        content.resize(platform::readStream(stream, content.data(), content.size()));
        // Asking for 64 bytes makes the read run into the end of a short file; a longer one would
        // fail here instead of being cut silently.
        EXPECT_TRUE(platform::streamAtEnd(stream));
        platform::closeStream(stream);
        return content;
    }

    TempTree tree_;
    ScopedDrives drives_{tree_.driveEntry()};
};

TEST_F(NestedListingTest, ASubdirectoryListedInsideItsParentsListingHasItsOwnDotEntries) {
    std::vector<Entry> topEntries;
    platform::FindHandle top = openTopUntil(u"sub", topEntries);
    ASSERT_NE(top, nullptr);

    // Twice: first right after its parent gave it out, then again once the
    // parent has moved on.
    for (int round = 0; round < 2; ++round) {
        const Listing sub = list(tree_.drivePath("top\\sub\\*"));
        EXPECT_EQ(sub.error, platform::kErrorNoMoreFiles) << round;
        EXPECT_EQ(nameSet(sub), (std::set<std::u16string>{u".", u"..", u"inner.txt"})) << round;
        ASSERT_NE(sub.find(u"."), nullptr);
        ASSERT_NE(sub.find(u".."), nullptr);
        // The names alone would not show a mix-up between directories, so the times do: "." must
        // carry the time of sub and ".." that of top.
        EXPECT_EQ(sub.find(u".")->writeSeconds, kSubTime) << round;
        EXPECT_EQ(sub.find(u"..")->writeSeconds, kTopTime) << round;
        EXPECT_EQ(sub.find(u"..")->attributes & (kDir | kReparse), kDir) << round;
        // Moves the parent past sub, so the second round lists a directory that is no longer the
        // parent's last entry. The record is kept because the full set of names is checked at the
        // end.
        if (round == 0) {
            platform::FindData data;
            ASSERT_TRUE(platform::findNextFile(top, &data));
            topEntries.push_back(entryOf(data));
        }
    }
    finish(top, topEntries);
    EXPECT_EQ(namesOf(topEntries), (std::set<std::u16string>{u".", u"..", u"a.txt", u"sub", u"z.txt"}));
}

TEST_F(NestedListingTest, ALinkPutInPlaceOfAListedDirectoryIsNotEntered) {
    std::vector<Entry> topEntries;
    platform::FindHandle top = openTopUntil(u"sub", topEntries);
    ASSERT_NE(top, nullptr);
    // The swap comes after the parent has given out sub as a real directory, so what the parent
    // reported no longer describes what the path leads to.
    fs::remove_all(tree_.native("top/sub"));
    fs::create_directory_symlink(tree_.native("elsewhere/real"), tree_.native("top/sub"));

    platform::FindData data;
    EXPECT_EQ(platform::findFirstFile(tree_.drivePath("top\\sub\\*").c_str(), &data), nullptr);
    // The failure must not look like the normal end of a listing, or a walk would take the
    // replaced directory for an empty one. The exact code is left open.
    EXPECT_NE(platform::getLastError(), platform::kErrorNoMoreFiles);
    // The parent must still run to its end and close. Its names are not compared, since the
    // directory changed while it was being read.
    finish(top, topEntries);
}

TEST_F(NestedListingTest, FilesOpenAsNamedWhileListingsAreOpen) {
    std::vector<Entry> topEntries;
    platform::FindHandle top = openTopUntil(u"sub", topEntries);
    ASSERT_NE(top, nullptr);
    platform::FindData data;
    platform::FindHandle sub = platform::findFirstFile(tree_.drivePath("top\\sub\\*").c_str(), &data);
    ASSERT_NE(sub, nullptr);

    struct Case {
        const char* relative;
        std::string content;
        int code;
    };
    const Case cases[] = {
        {"top\\sub\\inner.txt", "inner", 0},         // in the newest listing's directory
        {"top\\a.txt", "a", 0},                      // in an older one's
        {"elsewhere\\real\\moved.txt", "moved", 0},  // in none
        {"top\\sub\\..\\z.txt", "z", 0},             // through ".."
        {"top\\sub\\missing.txt", "", platform::kErrnoNoEntry},
        {"top\\sub\\..", "", platform::kErrnoAccess},  // a directory
        {"top\\sub\\.", "", platform::kErrnoAccess},
    };
    for (const Case& c : cases) {
        // Starts at a value other than 0, so an open that succeeds without setting the code fails
        // the comparison.
        int code = -5;
        EXPECT_EQ(readAll(tree_.drivePath(c.relative), &code), c.content) << c.relative;
        EXPECT_EQ(code, c.code) << c.relative;
    }
    // The inner listing is closed first here, and the outer one must still be able to go on to its
    // end.
    EXPECT_TRUE(platform::findClose(sub));
    finish(top, topEntries);
}

TEST_F(NestedListingTest, ListingsMayBeClosedOnAnotherThread) {
    std::vector<Entry> topEntries;
    platform::FindHandle top = openTopUntil(u"sub", topEntries);
    ASSERT_NE(top, nullptr);
    platform::FindData data;
    platform::FindHandle sub = platform::findFirstFile(tree_.drivePath("top\\sub\\*").c_str(), &data);
    ASSERT_NE(sub, nullptr);

    // The parent goes first, elsewhere; the child and the files below it go on.
    std::thread([top] { EXPECT_TRUE(platform::findClose(top)); }).join();
    int code = -5;
    EXPECT_EQ(readAll(tree_.drivePath("top\\sub\\inner.txt"), &code), "inner");
    // Starts with the record from findFirstFile, because finish() adds only the entries that
    // follow it.
    std::vector<Entry> subEntries{entryOf(data)};
    // The join right after the lambda keeps `subEntries` alive for the thread and keeps the two
    // threads from touching it at once.
    std::thread([this, sub, &subEntries] {
        // Five entries: the two dots, a.txt, sub and z.txt. This listing of the former parent is
        // opened and closed while the one on sub is still open.
        EXPECT_EQ(list(tree_.drivePath("top\\*")).entries.size(), 5u);
        finish(sub, subEntries);
    }).join();
    EXPECT_EQ(namesOf(subEntries), (std::set<std::u16string>{u".", u"..", u"inner.txt"}));
    // With the earlier handles closed, a new listing must again find the two dots and inner.txt.
    EXPECT_EQ(list(tree_.drivePath("top\\sub\\*")).entries.size(), 3u);
}

}  // namespace
