// The engine of several files at once against the engine of one file: for
// every file of a directory, on every MD5 lanes path and for every request
// with MD5, the same values, ok flag and result, files handed back in the
// order added; failures to open or to read in one lane, and files that grow
// or shrink while read, as the one-file engine meets them; FIFOs never opened.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "digest/md5lanes.h"
#include "fscommon/scan/batchchecksums.h"
#include "fscommon/scan/filechecksums.h"
#include "platform/seam.h"
#include "platform/testsupport/testsupport.h"
#include "temptree.h"
#include "textconv.h"

using namespace fscommon;

namespace {

constexpr std::uint32_t kMd5Requests[] = {
    kChecksumMd5,
    kChecksumMd5 | kChecksumCrc32,
    kChecksumMd5 | kChecksumQ32,
    kChecksumMd5 | kChecksumSha256,
    kChecksumMd5 | kChecksumCrc32 | kChecksumQ32 | kChecksumSha256,
    kChecksumMd5 | kChecksumSha1,
    kChecksumMd5 | kChecksumCrc32 | kChecksumQ32 | kChecksumSha256 | kChecksumSha1,
};

// What either engine gave for one file.
struct Outcome {
    std::string name;
    int result = 0;
    std::uint8_t ok = 0;
    bool opened = true;
    std::uint32_t crc32 = 0, q32 = 0;
    std::string md5, sha256, sha1;
    std::uint64_t bytesRead = 0;

    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << o.name << ": result " << o.result << " ok " << int(o.ok) << " opened " << o.opened << " crc "
               << o.crc32 << " q32 " << o.q32 << " read " << o.bytesRead << " md5 " << o.md5 << " sha "
               << o.sha256.substr(0, 8) << " sha1 " << o.sha1.substr(0, 8);
}

std::string bytesOf(const std::uint8_t* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

Outcome outcomeOf(const std::string& name, const FileChecksums& sums, int result, bool opened) {
    Outcome o;
    o.name = name;
    o.result = result;
    o.ok = sums.ok;
    o.opened = opened;
    o.bytesRead = sums.bytesRead;
    if (opened) {  // a file that could not be opened has no values of its own
        o.crc32 = sums.crc32;
        o.q32 = sums.q32;
        o.md5 = bytesOf(sums.md5, 16);
        o.sha256 = bytesOf(sums.sha256, 32);
        o.sha1 = bytesOf(sums.sha1, 20);
    }
    return o;
}

std::string randomContent(std::size_t size, std::mt19937& random) {
    std::string content(size, '\0');
    for (auto& c : content) c = static_cast<char>(random());
    return content;
}

class BatchChecksumsTest : public testing::Test {
protected:
    BatchChecksumsTest() : drives_(tree_.driveEntry()) {}

    // A directory of every kind of length: empty, one block, around the
    // block, several MiB, and many small files, more than one batch holds.
    void makeMixedDirectory() {
        std::mt19937 random(21);
        const std::size_t sizes[] = {0,    1,    63,   64,   1023,  1024,           1025,
                                     4095, 4096, 4097, 8192, 65539, (1u << 20) + 5, 3u << 20};
        for (std::size_t size : sizes) tree_.makeFile("d/sized" + std::to_string(size), randomContent(size, random));
        for (int i = 0; i < 40; ++i)
            tree_.makeFile("d/small" + std::to_string(i), randomContent(random() % 9000, random));
    }

    // The regular entries of directory `d`, in listing order, through both
    // engines: the batch (files added as the listing gives them out, run
    // whenever it is full and at the end) and the one-file engine.
    void runBoth(std::uint32_t request, std::vector<Outcome>& batched, std::vector<Outcome>& single,
                 void (*beforeEachRun)() = nullptr) {
        const std::u16string directory = tree_.drivePath("d") + u"\\";
        BatchChecksums batch;
        struct Context {
            std::vector<Outcome>* out;
        } context{&batched};
        const auto report = [](void* c, BatchChecksums::File& file) {
            static_cast<Context*>(c)->out->push_back(
                outcomeOf(toUtf8(file.entry.fileName), file.checksums, file.result, file.opened));
        };
        std::vector<std::string> names;
        if (beforeEachRun != nullptr) beforeEachRun();
        platform::FindData data;
        platform::FindHandle listing = platform::findFirstFile((directory + u"*").c_str(), &data);
        ASSERT_NE(listing, nullptr);
        do {
            if ((data.fileAttributes & platform::kAttributeDirectory) != 0) continue;
            names.push_back(toUtf8(data.fileName));
            batch.add() = data;
            if (batch.full())
                batch.run(request, directory.c_str(), directory.size(), nullptr, 0, nullptr, report, &context);
        } while (platform::findNextFile(listing, &data));
        batch.run(request, directory.c_str(), directory.size(), nullptr, 0, nullptr, report, &context);
        platform::findClose(listing);

        if (beforeEachRun != nullptr) beforeEachRun();
        for (const std::string& name : names) {
            FileChecksums sums;
            sums.request = request;
            const int result = computeChecksums(sums, (directory + toUtf16(name)).c_str());
            const bool opened =
                result != kChecksumsNoFile && result != kChecksumsDenied && result != kChecksumsOpenFailed;
            single.push_back(outcomeOf(name, sums, result, opened));
        }
    }

    TempTree tree_;
    ScopedDrives drives_;
};

TEST_F(BatchChecksumsTest, EveryFileAsTheOneFileEngineGivesItOnEveryPathAndRequest) {
    makeMixedDirectory();
    const digest::Md5LanesPath saved = digest::activeMd5LanesPath();
    for (const digest::Md5LanesPath path : digest::kMd5LanesPaths) {
        if (!digest::setActiveMd5LanesPath(path)) continue;  // not on this processor
        for (const std::uint32_t request : kMd5Requests) {
            SCOPED_TRACE(std::string(digest::md5LanesPathName(path)) + ", request " + std::to_string(request));
            std::vector<Outcome> batched, single;
            runBoth(request, batched, single);
            ASSERT_EQ(batched.size(), 54u);
            EXPECT_EQ(batched, single);  // in listing order, as added
        }
    }
    digest::setActiveMd5LanesPath(saved);
}

// Faults through the seam, the same for both engines: a file that cannot be
// opened, a read failing or coming back short in one lane's file, files
// growing and shrinking after their first read.
struct Faults {
    std::map<platform::ReadStream*, std::string> names;  // open streams
    std::map<std::string, int> reads;                    // reads so far, by file
    std::vector<std::string> failedStreams;
};
Faults gFaults;
const TempTree* gTree = nullptr;

std::string nameOfPath(const char16_t* path) {
    const std::string text = toUtf8(path);
    return text.substr(text.find_last_of('\\') + 1);
}

platform::ReadStream* openFaulty(const char16_t* path, int* error) {
    const std::string name = nameOfPath(path);
    if (name == "small3") {
        *error = platform::kErrnoAccess;
        return nullptr;
    }
    if (name == "small4") {
        *error = platform::kErrnoNoEntry;
        return nullptr;
    }
    platform::ReadStream* stream = platform::nativeOperations().openForReading(path, error);
    if (stream != nullptr) gFaults.names[stream] = name;
    return stream;
}

std::size_t readFaulty(platform::ReadStream* stream, void* buffer, std::size_t size) {
    const std::string& name = gFaults.names[stream];
    const int read = ++gFaults.reads[name];
    if (read == 2 && name == "sized65539") {
        // Grows by a block and more, and the one after it shrinks to a few bytes.
        std::ofstream(gTree->native("d/" + name), std::ios::app) << std::string(5000, 'g');
    }
    if (read == 2 && name == "sized1048581") std::filesystem::resize_file(gTree->native("d/" + name), 5000);
    const std::size_t got = platform::nativeOperations().readStream(stream, buffer, size);
    if (read == 3 && name == "sized3145728") {
        gFaults.failedStreams.push_back(name);
        return 0;  // nothing, and the stream failed
    }
    if (read == 2 && name == "sized8192") return got - 1;  // one byte short
    return got;
}

bool hasErrorFaulty(platform::ReadStream* stream) {
    const std::string& name = gFaults.names[stream];
    if (name == "sized3145728" && gFaults.reads[name] >= 3) return true;
    return platform::nativeOperations().streamHasError(stream);
}

bool atEndFaulty(platform::ReadStream* stream) {
    const std::string& name = gFaults.names[stream];
    if (name == "sized8192" && gFaults.reads[name] == 2) return false;
    return platform::nativeOperations().streamAtEnd(stream);
}

void closeFaulty(platform::ReadStream* stream) {
    gFaults.names.erase(stream);
    platform::nativeOperations().closeStream(stream);
}

TEST_F(BatchChecksumsTest, FailuresAndChangesInOneLaneAreTheOneFileEnginesAndSpoilNoOther) {
    makeMixedDirectory();
    gTree = &tree_;
    platform::ScopedOperations seam;
    seam->openForReading = &openFaulty;
    seam->readStream = &readFaulty;
    seam->streamHasError = &hasErrorFaulty;
    seam->streamAtEnd = &atEndFaulty;
    seam->closeStream = &closeFaulty;
    // Each run starts from the same files and counts afresh.
    std::mt19937 random(22);
    static const std::string grown = randomContent(65539, random);
    static const std::string shrunk = randomContent((1u << 20) + 5, random);
    const auto reset = [] {
        gFaults = Faults{};
        std::ofstream(gTree->native("d/sized65539"), std::ios::binary | std::ios::trunc) << grown;
        std::ofstream(gTree->native("d/sized1048581"), std::ios::binary | std::ios::trunc) << shrunk;
    };
    std::vector<Outcome> batched, single;
    runBoth(kChecksumMd5 | kChecksumCrc32 | kChecksumSha256, batched, single, reset);
    EXPECT_EQ(batched, single);
    EXPECT_TRUE(gFaults.names.empty()) << "a stream left open";

    std::map<std::string, Outcome> byName;
    for (const Outcome& o : batched) byName[o.name] = o;
    EXPECT_EQ(byName["small3"].result, kChecksumsDenied);
    EXPECT_EQ(byName["small4"].result, kChecksumsNoFile);
    EXPECT_FALSE(byName["small4"].opened);
    EXPECT_EQ(byName["sized3145728"].result, kChecksumsShortRead);
    EXPECT_EQ(byName["sized8192"].result, kChecksumsShortRead);
    EXPECT_EQ(byName["sized8192"].ok, 0);
    // The file that grew and the one that shrank while read are said to have changed.
    EXPECT_EQ(byName["sized65539"].result, kChecksumsChanged);
    EXPECT_EQ(byName["sized1048581"].result, kChecksumsChanged);
    int failed = 0;
    for (const Outcome& o : batched) failed += o.ok == 0;
    EXPECT_EQ(failed, 6) << "only the faulty files fail";
    gTree = nullptr;
}

TEST_F(BatchChecksumsTest, AFifoAmongTheFilesIsNeverOpened) {
    if (!platform::testsupport::usesDriveTable()) GTEST_SKIP() << "no FIFOs in a Windows directory";
    tree_.makeFile("d/a", "hello");
    platform::testsupport::WaitingFifoWriter writer(tree_.native("d/pipe").string());
    ASSERT_TRUE(writer.waiting());
    tree_.makeFile("d/z", std::string(10000, 'z'));
    std::vector<Outcome> batched, single;
    runBoth(kChecksumMd5 | kChecksumCrc32, batched, single);
    EXPECT_TRUE(writer.waiting()) << "the FIFO was opened";
    EXPECT_EQ(batched, single);
    ASSERT_EQ(batched.size(), 3u);
    for (const Outcome& o : batched) EXPECT_EQ(o.result, o.name == "pipe" ? kChecksumsOpenFailed : 0) << o;
}

// Descriptors for two files only: the opens beyond fail, as an open fails
// with no descriptor left, and each such file is tried again once a lane has
// closed its file, so every file is hashed as the one-file engine hashes it.
int gStreams = 0;
int gRefused = 0;
TEST_F(BatchChecksumsTest, AFileThatFindsNoDescriptorIsTriedAgainWhenALaneClosesItsFile) {
    makeMixedDirectory();
    platform::ScopedOperations seam;
    seam->openForReading = [](const char16_t* path, int* error) -> platform::ReadStream* {
        if (gStreams >= 2) {
            ++gRefused;
            *error = platform::kErrnoOther;
            return nullptr;
        }
        platform::ReadStream* stream = platform::nativeOperations().openForReading(path, error);
        gStreams += stream != nullptr;
        return stream;
    };
    seam->closeStream = [](platform::ReadStream* stream) {
        --gStreams;
        platform::nativeOperations().closeStream(stream);
    };
    std::vector<Outcome> batched, single;
    runBoth(kChecksumMd5 | kChecksumQ32, batched, single);
    EXPECT_EQ(batched, single);
    for (const Outcome& o : batched) EXPECT_EQ(o.result, 0) << o;
    EXPECT_GT(gRefused, 0) << "no open was refused: the test shows nothing";
    EXPECT_EQ(gStreams, 0);
}

// A report that throws (the host's visitor running out of memory) leaves no
// file open and the batch empty, ready for the next directory.
int gOpen = 0;
TEST_F(BatchChecksumsTest, AReportThatThrowsClosesEveryFileStillOpen) {
    for (int i = 0; i < 20; ++i) tree_.makeFile("d/f" + std::to_string(i), std::string(100000 + i, 'x'));
    platform::ScopedOperations seam;
    seam->openForReading = [](const char16_t* path, int* error) {
        platform::ReadStream* stream = platform::nativeOperations().openForReading(path, error);
        gOpen += stream != nullptr;
        return stream;
    };
    seam->closeStream = [](platform::ReadStream* stream) {
        --gOpen;
        platform::nativeOperations().closeStream(stream);
    };
    const std::u16string directory = tree_.drivePath("d") + u"\\";
    BatchChecksums batch;
    for (int i = 0; i < 20; ++i) {
        platform::FindData& data = batch.add();
        data = platform::FindData{};
        const std::u16string name = u"f" + toUtf16(std::to_string(i));
        std::memcpy(data.fileName, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    }
    int reported = 0;
    const auto throwing = [](void* c, BatchChecksums::File&) {
        if (++*static_cast<int*>(c) == 2) throw std::bad_alloc();
    };
    EXPECT_THROW(batch.run(kChecksumMd5, directory.c_str(), directory.size(), nullptr, 0, nullptr, throwing, &reported),
                 std::bad_alloc);
    EXPECT_EQ(reported, 2);
    EXPECT_GT(batch.lanes(), 1u);
    EXPECT_EQ(gOpen, 0);
    EXPECT_TRUE(batch.empty());
}

}  // namespace
