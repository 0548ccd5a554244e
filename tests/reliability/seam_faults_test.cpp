// Faults through the platform seam: a listing failing at each of its calls in
// turn, directories that cannot be opened, files that cannot be opened and
// reads that come back short. Each time the walk reports everything the
// fault does not hide, nothing twice, and a result code that tells the truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/seam.h"
#include "referencecrc32.h"
#include "textconv.h"
#include "walktesting.h"

namespace {

using Names = std::vector<std::string>;

// Every file holds the same bytes, so one CRC-32 matches them all.
constexpr const char* kContent = "same";
constexpr std::uint32_t kContentCrc32 = 0xFC50F144u;  // CRC-32 of "same"

const Names kFiles = {"a.txt", "b.txt", "d1/c.txt", "d1/d2/f.txt", "d1/e.txt", "d3/g.txt", "d3/h.txt"};

// What the replaced operations do; one fault at a time.
struct Faults {
    long failNextAt = 0;  // the n-th findNextFile call fails (1: the first)
    std::uint32_t nextError = 0;
    std::u16string failOpenOf;  // listings of this directory pattern cannot be opened
    std::uint32_t openError = 0;
    std::u16string failFileOpen;  // this file cannot be opened for reading
    int fileOpenError = 0;
    long shortReadAt = 0;     // the n-th read that gives bytes comes back short (1: the first)
    bool errorAtEnd = false;  // ... or gives nothing, the stream failed

    long nextCalls = 0;
    long reads = 0;
    std::map<platform::FindHandle, std::u16string> patterns;
    std::u16string failedListing;  // the pattern whose listing failed midway
    bool streamFailed = false;
};
Faults gFaults;

platform::FindHandle findFirst(const char16_t* pattern, platform::FindData* data) {
    if (!gFaults.failOpenOf.empty() && gFaults.failOpenOf == pattern) {
        platform::setLastError(gFaults.openError);
        return nullptr;
    }
    platform::FindHandle handle = platform::nativeOperations().findFirstFile(pattern, data);
    if (handle != nullptr) gFaults.patterns[handle] = pattern;
    return handle;
}

platform::FindHandle findFirstBeneath(const platform::ListedEntry& directory, platform::FindData* data) {
    const std::u16string pattern = patternOf(directory);
    if (!gFaults.failOpenOf.empty() && gFaults.failOpenOf == pattern) {
        platform::setLastError(gFaults.openError);
        return nullptr;
    }
    platform::FindHandle handle = platform::nativeOperations().findFirstFileBeneath(directory, data);
    if (handle != nullptr) gFaults.patterns[handle] = pattern;
    return handle;
}

bool findNext(platform::FindHandle handle, platform::FindData* data) {
    if (++gFaults.nextCalls == gFaults.failNextAt) {
        gFaults.failedListing = gFaults.patterns[handle];
        platform::setLastError(gFaults.nextError);
        return false;
    }
    return platform::nativeOperations().findNextFile(handle, data);
}

bool findClose(platform::FindHandle handle) {
    gFaults.patterns.erase(handle);
    return platform::nativeOperations().findClose(handle);
}

platform::ReadStream* openFile(const char16_t* path, int* error) {
    gFaults.streamFailed = false;
    if (!gFaults.failFileOpen.empty() && gFaults.failFileOpen == path) {
        *error = gFaults.fileOpenError;
        return nullptr;
    }
    return platform::nativeOperations().openForReading(path, error);
}

platform::ReadStream* openListedFile(const platform::ListedEntry& file, int* error) {
    gFaults.streamFailed = false;
    if (!gFaults.failFileOpen.empty() && gFaults.failFileOpen == file.path) {
        *error = gFaults.fileOpenError;
        return nullptr;
    }
    return platform::nativeOperations().openForReadingBeneath(file, error);
}

std::size_t readFile(platform::ReadStream* stream, void* buffer, std::size_t size) {
    const std::size_t got = platform::nativeOperations().readStream(stream, buffer, size);
    if (got == 0 || ++gFaults.reads != gFaults.shortReadAt) return got;
    if (gFaults.errorAtEnd) {
        gFaults.streamFailed = true;  // nothing read, and the stream failed
        return 0;
    }
    return got - 1;  // one byte short
}

bool streamFailed(platform::ReadStream* stream) {
    return gFaults.streamFailed || platform::nativeOperations().streamHasError(stream);
}

bool streamAtEnd(platform::ReadStream* stream) {
    return !gFaults.streamFailed && platform::nativeOperations().streamAtEnd(stream);
}

class SeamFaultTest : public ::testing::Test {
protected:
    SeamFaultTest() : drives_(tree_.driveEntry()) {
        for (const std::string& file : kFiles) tree_.makeFile(file, kContent);
        gFaults = Faults{};
        seam_->findFirstFile = &findFirst;
        seam_->findFirstFileBeneath = &findFirstBeneath;
        seam_->findNextFile = &findNext;
        seam_->findClose = &findClose;
        seam_->openForReading = &openFile;
        seam_->openForReadingBeneath = &openListedFile;
        seam_->readStream = &readFile;
        seam_->streamHasError = &streamFailed;
        seam_->streamAtEnd = &streamAtEnd;
        query_.scan(at(tree_), true);
    }

    // Runs the query with the faults set now, counting afresh.
    QueryRun run(const Faults& faults) {
        gFaults = faults;
        return fixture_.run(query_);
    }

    // The files of the tree below `directory` (relative, "" for the root).
    static Names below(const std::string& directory) {
        Names names;
        for (const std::string& file : kFiles) {
            if (directory.empty() || file.rfind(directory + "/", 0) == 0) names.push_back(file);
        }
        return names;
    }

    TempTree tree_;
    ScopedDrives drives_;
    platform::ScopedOperations seam_;
    ProviderFixture fixture_;
    TestQuery query_;
};

// The directory of a listing pattern "T:\d1\*", relative and with '/': "d1".
std::string directoryOfPattern(const TempTree& tree, const std::u16string& pattern) {
    std::u16string prefix = at(tree);
    if (prefix.back() != u'\\') prefix += u'\\';
    std::u16string relative = pattern.substr(prefix.size(), pattern.size() - prefix.size() - 1);
    if (!relative.empty() && relative.back() == u'\\') relative.pop_back();
    std::replace(relative.begin(), relative.end(), u'\\', u'/');
    return toUtf8(relative);
}

TEST_F(SeamFaultTest, ListingFailingAtEachCallInTurn) {
    const QueryRun clean = run(Faults{});
    ASSERT_EQ(clean.relativeNames(tree_), kFiles);
    const long calls = gFaults.nextCalls;
    ASSERT_GT(calls, 10);

    for (long n = 1; n <= calls; ++n) {
        Faults faults;
        faults.failNextAt = n;
        faults.nextError = platform::kErrorReadFault;
        const QueryRun faulty = run(faults);
        const std::string failed = directoryOfPattern(tree_, gFaults.failedListing);
        SCOPED_TRACE("call " + std::to_string(n) + " fails, in the listing of '" + failed + "'");
        EXPECT_EQ(faulty.result, 1);
        EXPECT_TRUE(faulty.traced("::fs_scan - FindNextFile error. Error is 30\n"));
        EXPECT_EQ(faulty.tracedCount("] failed -> 1\n"), 1);
        // Reported: some of the tree, each once, and everything outside the
        // failed directory.
        const Names reported = faulty.relativeNames(tree_);
        EXPECT_TRUE(std::adjacent_find(reported.begin(), reported.end()) == reported.end());
        EXPECT_TRUE(std::includes(kFiles.begin(), kFiles.end(), reported.begin(), reported.end()));
        const Names hidden = below(failed);
        for (const std::string& file : kFiles) {
            if (std::find(hidden.begin(), hidden.end(), file) != hidden.end()) continue;
            EXPECT_TRUE(std::binary_search(reported.begin(), reported.end(), file)) << file << " lost";
        }
    }
    // And the next query, with no fault, is whole again.
    EXPECT_EQ(run(Faults{}).relativeNames(tree_), kFiles);
    std::printf("[          ] a listing failed at each of its %ld calls in turn\n", calls);
}

TEST_F(SeamFaultTest, DirectoriesThatCannotBeOpenedAreTracedAndLeftOut) {
    const std::uint32_t errors[] = {platform::kErrorAccessDenied, platform::kErrorPathNotFound};
    for (const char* directory : {"d1", "d1/d2", "d3"}) {
        for (const std::uint32_t error : errors) {
            SCOPED_TRACE(std::string(directory) + ", error " + std::to_string(error));
            std::string native = directory;
            std::replace(native.begin(), native.end(), '/', '\\');
            Faults faults;
            faults.failOpenOf = at(tree_, native) + u"\\*";
            faults.openError = error;
            const QueryRun faulty = run(faults);
            EXPECT_EQ(faulty.result, 0);
            EXPECT_EQ(faulty.tracedCount("::fs_scan - invalid file handle. Error " + std::to_string(error) +
                                         " opening '" + toUtf8(faults.failOpenOf) + "' path\n"),
                      1);
            Names expected;
            const Names hidden = below(directory);
            std::set_difference(kFiles.begin(), kFiles.end(), hidden.begin(), hidden.end(),
                                std::back_inserter(expected));
            EXPECT_EQ(faulty.relativeNames(tree_), expected);
        }
    }
}

// No descriptor or memory to list a directory says nothing about the
// directory: it is a listing that failed, so the walk returns 1 (and goes on).
TEST_F(SeamFaultTest, DirectoriesThatCannotBeListedForLackOfResourcesFailTheWalk) {
    const std::uint32_t errors[] = {platform::kErrorTooManyOpenFiles, platform::kErrorNotEnoughMemory,
                                    platform::kErrorOutOfMemory, platform::kErrorNoSystemResources};
    for (const char* directory : {"", "d1", "d1/d2", "d3"}) {
        for (const std::uint32_t error : errors) {
            SCOPED_TRACE("'" + std::string(directory) + "', error " + std::to_string(error));
            std::string native = directory;
            std::replace(native.begin(), native.end(), '/', '\\');
            Faults faults;
            faults.failOpenOf = at(tree_, native);
            faults.failOpenOf += faults.failOpenOf.back() == u'\\' ? u"*" : u"\\*";
            faults.openError = error;
            const QueryRun faulty = run(faults);
            EXPECT_EQ(faulty.result, 1);
            EXPECT_EQ(faulty.tracedCount("::fs_scan - out of resources. Error " + std::to_string(error) + " opening '" +
                                         toUtf8(faults.failOpenOf) + "' path\n"),
                      1);
            EXPECT_EQ(faulty.tracedCount("invalid file handle"), 0);
            EXPECT_EQ(faulty.tracedCount("] failed -> 1\n"), 1);
            Names expected;
            const Names hidden = below(directory);
            std::set_difference(kFiles.begin(), kFiles.end(), hidden.begin(), hidden.end(),
                                std::back_inserter(expected));
            EXPECT_EQ(faulty.relativeNames(tree_), expected);
        }
    }
    // The scan entry's own check, made for lack of resources: the same.
    Faults faults;
    faults.failOpenOf = at(tree_, "d1");
    faults.openError = platform::kErrorTooManyOpenFiles;
    gFaults = faults;
    TestQuery query;
    query.scan(at(tree_, "d1"), true);
    const QueryRun checked = fixture_.run(query);
    EXPECT_EQ(checked.result, 1);
    EXPECT_TRUE(
        checked.traced("::fs_scan - out of resources. Error 4 opening '" + toUtf8(at(tree_, "d1")) + "\\*' path\n"));
    EXPECT_EQ(checked.tracedCount("is a symbolic link or is not a directory"), 0);
    EXPECT_TRUE(checked.files.empty());
}

TEST_F(SeamFaultTest, FilesThatCannotBeOpenedMatchNoSignatureAndStillPassTheFilter) {
    std::uint32_t crc = kContentCrc32;
    FsSignatureLists lists{};
    lists.crc32 = {&crc, &crc + 1, &crc + 1};
    for (const int error : {platform::kErrnoNoEntry, platform::kErrnoAccess, platform::kErrnoOther}) {
        SCOPED_TRACE("open error " + std::to_string(error));
        Faults faults;
        faults.failFileOpen = at(tree_, "d1\\c.txt");
        faults.fileOpenError = error;

        fixture_.configure(FsConfig::kPlainColumns | FsConfig::kColumnCrc32, &lists);
        QueryRun faulty = run(faults);
        EXPECT_EQ(faulty.result, 0);
        Names expected = kFiles;
        expected.erase(std::find(expected.begin(), expected.end(), "d1/c.txt"));
        EXPECT_EQ(faulty.relativeNames(tree_), expected);

        // No signature lists: the filter alone decides.
        fixture_.configure(FsConfig::kPlainColumns | FsConfig::kColumnCrc32);
        faulty = run(faults);
        EXPECT_EQ(faulty.result, 0);
        EXPECT_EQ(faulty.relativeNames(tree_), kFiles);
    }
}

TEST_F(SeamFaultTest, ShortReadsAndReadErrorsMatchNoSignatureAndSpoilNoOtherFile) {
    // Big files of the same bytes, read in several blocks each.
    const std::string big(20000, 'q');
    for (const std::string& file : kFiles) tree_.makeFile(file, big);
    std::uint32_t crc = referenceCrc32(big);
    FsSignatureLists lists{};
    lists.crc32 = {&crc, &crc + 1, &crc + 1};
    fixture_.configure(FsConfig::kPlainColumns | FsConfig::kColumnCrc32, &lists);
    const QueryRun clean = run(Faults{});
    ASSERT_EQ(clean.relativeNames(tree_), kFiles);
    const long reads = gFaults.reads;
    ASSERT_GE(reads, 2 * static_cast<long>(kFiles.size()));

    for (const bool asError : {false, true}) {
        for (long n = 1; n <= reads; ++n) {
            SCOPED_TRACE((asError ? "read error at read " : "short read at read ") + std::to_string(n));
            Faults faults;
            faults.shortReadAt = n;
            faults.errorAtEnd = asError;
            const QueryRun faulty = run(faults);
            EXPECT_EQ(faulty.result, 0);
            // Exactly one file, the one being read, is no longer matched.
            EXPECT_EQ(faulty.files.size(), kFiles.size() - 1);
        }
    }
    std::printf("[          ] each of %ld reads came back short, then failed, in turn\n", reads);
}

}  // namespace
