// The extensions beside FsProvider's interface: the digest request, the
// visited file's details during the visitor call, and the walks' totals.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "fscanner/fsfiledetails.h"
#include "fscanner/fsfileinfo.h"
#include "fscanner/fsprovider.h"
#include "platform/seam.h"
#include "platform/testsupport/testsupport.h"
#include "provider_standard/fs_standardprovider.h"
#include "temptree.h"
#include "testquery.h"
#include "textconv.h"

namespace {

// Runs real queries over temporary trees and checks the functions that work beside the provider's
// virtual interface: choosing digests, reading the details of the file being visited, and reading
// the walks' running totals. A test publishes its tree as a drive, creates a provider, sets the
// request and lets executeQuery call a visitor, which asks for the details inside visitFile, since
// they are refused outside it. The visitors keep what they were told, and most checks come after
// the query returns. Records carry their own size, set before the call. The totals span queries,
// so the tests compare differences rather than absolute values.
struct ProviderDeleter {
    void operator()(FsProvider* provider) const { delete provider; }
};
using ProviderPtr = std::unique_ptr<FsProvider, ProviderDeleter>;

const bool kLinux = platform::testsupport::usesDriveTable();

// What a visitor saw of each file, by name.
struct Seen {
    // Neither 0 nor -1, so an entry that operator[] made for a file never visited fails the check
    // for 0.
    int result = -99;
    FsFileDetails details{};
    std::u16string directory;
    std::u16string progressDirectory;  // the walks' directory during the call
};

class DetailsVisitor : public FsFileVisitor {
public:
    // The sizes go in first because the calls judge a record by them. The map is keyed by the bare
    // name, so two files of one name in different directories would overwrite each other; the
    // trees visited with it use distinct names.
    int visitFile(FsFileInfo* info) override {
        Seen seen;
        seen.details.size = sizeof(FsFileDetails);
        seen.result = fsVisitedFileDetails(&seen.details);
        seen.directory = info->path;
        FsScanProgress progress{};
        progress.size = sizeof progress;
        // A failed call leaves progressDirectory empty, which the comparison with the file's own
        // directory then shows.
        if (fsScanProgress(&progress) == 0) seen.progressDirectory = progress.directory;
        files[toUtf8(info->name)] = seen;
        return 0;
    }
    std::map<std::string, Seen> files;
};

FsScanProgress progressNow() {
    FsScanProgress progress{};
    progress.size = sizeof progress;
    EXPECT_EQ(fsScanProgress(&progress), 0);
    return progress;
}

TEST(FileDetailsTest, TheRequestTakesOnlyLivingProvidersAndDigestBitsAndInitClearsIt) {
    ProviderPtr provider(createProvider(nullptr));
    auto& standard = dynamic_cast<FS_StandardProvider&>(*provider);
    EXPECT_EQ(fsRequestDigests(provider.get(), kFsDigestMd5 | kFsDigestSha256), 0);
    EXPECT_EQ(standard.digestRequest(), 12u);
    // 32 is the first bit above the five digests, whose union is 31. The refused request leaves
    // the earlier 12 in force instead of clearing it.
    EXPECT_EQ(fsRequestDigests(provider.get(), 32), -1);
    EXPECT_EQ(standard.digestRequest(), 12u);
    // A new request replaces the old one: 16, not 12 | 16 = 28.
    EXPECT_EQ(fsRequestDigests(provider.get(), kFsDigestSha1), 0);
    EXPECT_EQ(standard.digestRequest(), 16u);
    EXPECT_EQ(provider->init(nullptr), 0);
    EXPECT_EQ(standard.digestRequest(), 0u);

    EXPECT_EQ(fsRequestDigests(nullptr, 1), -1);
    int notAProvider = 0;
    // The pointer leads to a plain int, so the answer has to come from knowing which providers
    // live, not from reading the object.
    EXPECT_EQ(fsRequestDigests(reinterpret_cast<FsProvider*>(&notAProvider), 1), -1);
    FsProvider* gone = createProvider(nullptr);
    delete gone;
    if (gone != provider.get()) {
        EXPECT_EQ(fsRequestDigests(gone, 1), -1);
    }
}

TEST(FileDetailsTest, OutsideAVisitorCallOrWithTooSmallARecordThereIsNothingAndAnOldRecordKeepsItsSize) {
    FsFileDetails details{};
    details.size = sizeof details;
    EXPECT_EQ(fsVisitedFileDetails(&details), -1);
    EXPECT_EQ(fsVisitedFileDetails(nullptr), -1);
    FsScanProgress progress{};
    progress.size = sizeof progress - 1;
    EXPECT_EQ(fsScanProgress(&progress), -1);
    EXPECT_EQ(fsScanProgress(nullptr), -1);

    TempTree tree;
    tree.makeFile("a.txt", "hello");
    const ScopedDrives drives(tree.driveEntry());
    ProviderPtr provider(createProvider(nullptr));
    ASSERT_EQ(fsRequestDigests(provider.get(), kFsDigestMd5 | kFsDigestSha1), 0);
    // A host built when the record ended before sha1 gives its own size and
    // gets that much, nothing written beyond it.
    struct SmallRecordVisitor : FsFileVisitor {
        // Asks twice in one call, with sizes on either side of the limit: one byte less is
        // refused, exactly kFsFileDetailsSizeBeforeSha1 is served.
        int visitFile(FsFileInfo*) override {
            FsFileDetails small{};
            small.size = kFsFileDetailsSizeBeforeSha1 - 1;
            result = fsVisitedFileDetails(&small);
            // The pattern marks the whole record so that a write past the old size can be seen
            // later. It has to come before the size is set, which it would otherwise overwrite.
            std::memset(&old, 0xAB, sizeof old);
            old.size = kFsFileDetailsSizeBeforeSha1;
            oldResult = fsVisitedFileDetails(&old);
            return 0;
        }
        int result = 0;
        int oldResult = -1;
        FsFileDetails old;
    } visitor;
    TestQuery query;
    query.scan(tree.drivePath());
    ASSERT_EQ(provider->executeQuery(&visitor, &query, nullptr, 60000), 0);
    EXPECT_EQ(visitor.result, -1);
    EXPECT_EQ(visitor.oldResult, 0);
    EXPECT_EQ(visitor.old.size, kFsFileDetailsSizeBeforeSha1);
    EXPECT_EQ(hex(visitor.old.md5, 16), "5d41402abc4b2a76b9719d911017c592");
    // The SHA-1 bit is set although the old record has no room for the value: computed tells what
    // was worked out for the file, not what was copied.
    EXPECT_EQ(visitor.old.computed, kFsDigestMd5 | kFsDigestSha1);
    const auto* beyond = reinterpret_cast<const std::uint8_t*>(&visitor.old) + kFsFileDetailsSizeBeforeSha1;
    for (std::size_t i = 0; i < sizeof visitor.old - kFsFileDetailsSizeBeforeSha1; ++i) EXPECT_EQ(beyond[i], 0xAB) << i;
}

// Each file's digests as the standard tools give them, its kind and how
// reading went; a FIFO is never opened, and a link is read through.
TEST(FileDetailsTest, AVisitorTakesEachFilesDigestsKindAndReadResultDuringItsCall) {
    TempTree tree;
    tree.makeFile("hello.txt", "hello");
    tree.makeFile("empty.bin", "");
    std::unique_ptr<platform::testsupport::WaitingFifoWriter> writer;
    if (kLinux) {
        std::filesystem::create_symlink("hello.txt", tree.native("link.txt"));
        // Opening a FIFO for writing blocks until someone opens it for reading, so a writer that
        // still waits after the query proves that the walk did not open the pipe.
        writer = std::make_unique<platform::testsupport::WaitingFifoWriter>(tree.native("pipe").string());
        ASSERT_TRUE(writer->waiting());
    }
    const ScopedDrives drives(tree.driveEntry());
    ProviderPtr provider(createProvider(nullptr));
    ASSERT_EQ(fsRequestDigests(provider.get(), kFsDigestAll), 0);
    DetailsVisitor visitor;
    TestQuery query;
    query.scan(tree.drivePath());
    ASSERT_EQ(provider->executeQuery(&visitor, &query, nullptr, 60000), 0);

    const struct {
        const char* name;
        std::uint32_t kind;
        std::uint32_t crc32;
        const char* md5;
        const char* sha256;
        const char* sha1;
    } files[] = {
        {"hello.txt", kFsFileKindRegular, 0x3610A686u, "5d41402abc4b2a76b9719d911017c592",
         "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824",
         "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d"},
        {"empty.bin", kFsFileKindRegular, 0, "d41d8cd98f00b204e9800998ecf8427e",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
         "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"link.txt", kFsFileKindLink, 0x3610A686u, "5d41402abc4b2a76b9719d911017c592",
         "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824",
         "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d"},
    };
    for (const auto& file : files) {
        if (!kLinux && file.kind == kFsFileKindLink) continue;
        SCOPED_TRACE(file.name);
        ASSERT_EQ(visitor.files.count(file.name), 1u);
        const Seen& seen = visitor.files[file.name];
        EXPECT_EQ(seen.result, 0);
        EXPECT_EQ(seen.details.kind, file.kind);
        EXPECT_EQ(seen.details.size, sizeof(FsFileDetails));
        EXPECT_EQ(seen.details.requested, 31u);
        EXPECT_EQ(seen.details.computed, 31u);
        EXPECT_EQ(seen.details.readResult, 0);
        EXPECT_EQ(seen.details.crc32, file.crc32);
        EXPECT_EQ(seen.details.q32, file.crc32);  // under 1024 bytes
        EXPECT_EQ(hex(seen.details.md5, 16), file.md5);
        EXPECT_EQ(hex(seen.details.sha256, 32), file.sha256);
        EXPECT_EQ(hex(seen.details.sha1, 20), file.sha1);
        // The CRC doubles as a marker for the empty file, the only one here whose CRC is 0; the
        // other two each read the 5 bytes of hello.
        EXPECT_EQ(seen.details.bytesRead, file.crc32 == 0 ? 0u : 5u);  // a link's target's bytes
        // The walks' directory is the file's while it is visited.
        EXPECT_EQ(seen.progressDirectory, seen.directory);
    }
    if (kLinux) {
        const Seen& pipe = visitor.files["pipe"];
        EXPECT_EQ(pipe.details.kind, kFsFileKindFifo);
        // The request still stands for a pipe while nothing is computed and the read result is -1,
        // so a visitor can tell a digest that was left out from one nobody asked for.
        EXPECT_EQ(pipe.details.requested, 31u);
        EXPECT_EQ(pipe.details.computed, 0u);
        EXPECT_EQ(pipe.details.readResult, -1);
        EXPECT_EQ(hex(pipe.details.md5, 16), std::string(32, '0'));  // no other file's value
        EXPECT_TRUE(writer->waiting());
    }
}

// Without a request, only the column mask's digests; the kind is there still.
TEST(FileDetailsTest, WithoutARequestOnlyTheColumnMasksDigests) {
    TempTree tree;
    tree.makeFile("hello.txt", "hello");
    const ScopedDrives drives(tree.driveEntry());
    ProviderPtr provider(createProvider(nullptr));
    TestQuery query;
    query.scan(tree.drivePath());

    DetailsVisitor plain;
    ASSERT_EQ(provider->executeQuery(&plain, &query, nullptr, 60000), 0);
    const Seen& none = plain.files["hello.txt"];
    EXPECT_EQ(none.result, 0);
    EXPECT_EQ(none.details.kind, kFsFileKindRegular);
    EXPECT_EQ(none.details.requested, 0u);
    EXPECT_EQ(none.details.computed, 0u);
    EXPECT_EQ(none.details.readResult, 0);

    // The column mask and the request add up: CRC32 comes from the mask and Q32 from the call, so
    // requested is 1 | 2 = 3.
    const FsConfig config{nullptr, 0x1F | 0x40};  // CRC32
    provider->configure(&config);
    ASSERT_EQ(fsRequestDigests(provider.get(), kFsDigestQ32), 0);
    DetailsVisitor masked;
    ASSERT_EQ(provider->executeQuery(&masked, &query, nullptr, 60000), 0);
    const Seen& crc = masked.files["hello.txt"];
    EXPECT_EQ(crc.details.requested, kFsDigestCrc32 | kFsDigestQ32);
    EXPECT_EQ(crc.details.computed, kFsDigestCrc32 | kFsDigestQ32);
    EXPECT_EQ(crc.details.crc32, 0x3610A686u);
    EXPECT_EQ(crc.details.q32, 0x3610A686u);
    EXPECT_EQ(hex(crc.details.md5, 16), std::string(32, '0'));
}

// MD5 and SHA-256 come out of one read of each file.
TEST(FileDetailsTest, EachFileIsOpenedOnceForAllItsDigests) {
    TempTree tree;
    tree.makeFile("a.bin", std::string(100000, 'a'));
    tree.makeFile("sub/b.bin", std::string(5000, 'b'));
    const ScopedDrives drives(tree.driveEntry());
    // Static, so the lambda can count without a capture; as it outlives the test body, it is set
    // to 0 again for a repeated run.
    static std::atomic<int> opens{0};
    opens = 0;
    platform::ScopedOperations seam;
    // Counts the open and passes it to the native function, so the digests are still computed from
    // the real content.
    seam->openForReadingBeneath = [](const platform::ListedEntry& file, int* errorCode) {
        ++opens;
        return platform::nativeOperations().openForReadingBeneath(file, errorCode);
    };
    ProviderPtr provider(createProvider(nullptr));
    ASSERT_EQ(fsRequestDigests(provider.get(), kFsDigestMd5 | kFsDigestSha256), 0);
    DetailsVisitor visitor;
    TestQuery query;
    query.scan(tree.drivePath());
    ASSERT_EQ(provider->executeQuery(&visitor, &query, nullptr, 60000), 0);
    // Two files with two digests each: a separate read for each digest would make it 4.
    EXPECT_EQ(opens.load(), 2);
    EXPECT_EQ(visitor.files["a.bin"].details.computed, 12u);
    EXPECT_EQ(visitor.files["b.bin"].details.computed, 12u);
}

// The totals grow by what a query did: its files, the bytes its digests
// read, its directories; no walk runs after it.
TEST(FileDetailsTest, ProgressCountsFilesBytesAndDirectoriesOfAQuery) {
    TempTree tree;
    tree.makeFile("a.bin", std::string(10000, 'a'));
    tree.makeFile("sub/b.bin", std::string(3000, 'b'));
    tree.makeFile("sub/deeper/c.txt", "");
    const ScopedDrives drives(tree.driveEntry());
    ProviderPtr provider(createProvider(nullptr));
    DetailsVisitor visitor;
    TestQuery query;
    // Only a.bin with 10000 bytes passes; b.bin has 3000 and c.txt none.
    query.scan(tree.drivePath()).filter(u"[SIZE] > 5000");

    // The totals carry over from earlier queries in the process, so each check subtracts the
    // reading taken before.
    const FsScanProgress before = progressNow();
    ASSERT_EQ(provider->executeQuery(&visitor, &query, nullptr, 60000), 0);
    const FsScanProgress plain = progressNow();
    EXPECT_EQ(plain.filesSeen - before.filesSeen, 3u);  // seen, reported or not
    EXPECT_EQ(plain.bytesHashed - before.bytesHashed, 0u);
    EXPECT_EQ(plain.directoriesEntered - before.directoriesEntered, 3u);
    EXPECT_EQ(plain.directory[0], 0);

    ASSERT_EQ(fsRequestDigests(provider.get(), kFsDigestSha256), 0);
    ASSERT_EQ(provider->executeQuery(&visitor, &query, nullptr, 60000), 0);
    const FsScanProgress hashed = progressNow();
    EXPECT_EQ(hashed.filesSeen - plain.filesSeen, 3u);
    EXPECT_EQ(hashed.bytesHashed - plain.bytesHashed, 10000u);  // only what the filter kept is read
}

// Queries on two threads: each visitor sees the details of its own files,
// and a reader on a third thread sees totals that only grow.
TEST(FileDetailsTest, QueriesOnSeveralThreadsEachSeeTheirOwnFilesDetails) {
    // Two drives whose files differ only in content, so details that leaked from one walk into the
    // other would show the wrong CRC.
    TempTree hello('H');
    TempTree empty('E');
    for (int i = 0; i < 50; ++i) {
        hello.makeFile("d" + std::to_string(i % 5) + "/f" + std::to_string(i), "hello");
        empty.makeFile("d" + std::to_string(i % 5) + "/f" + std::to_string(i), "");
    }
    const ScopedDrives drives(hello.driveEntry() + ";" + empty.driveEntry());
    struct CheckingVisitor : FsFileVisitor {
        explicit CheckingVisitor(std::uint32_t crc) : crc32(crc) {}
        // A computed value of 1 is CRC32 alone. The counters are plain ints because each visitor
        // serves one query at a time on its own thread and is read only after the join.
        int visitFile(FsFileInfo*) override {
            FsFileDetails details{};
            details.size = sizeof details;
            std::this_thread::yield();  // let the other walk run between the walker's hand-over and this call
            if (fsVisitedFileDetails(&details) != 0 || details.computed != 1 || details.crc32 != crc32) ++wrong;
            ++seen;
            return 0;
        }
        std::uint32_t crc32;
        int seen = 0;
        int wrong = 0;
    };
    std::atomic<bool> done{false};
    bool shrank = false;
    // Reads the totals without pause while both walks run. It alone writes shrank, which the test
    // reads after joining it, so no atomic is needed there.
    std::thread reader([&] {
        std::uint64_t last = 0;
        while (!done.load()) {
            const FsScanProgress now = progressNow();
            if (now.filesSeen < last) shrank = true;
            last = now.filesSeen;
        }
    });
    // Each thread has its own provider and query. The results of the calls are not looked at here;
    // a query that failed to visit its files would leave the count of seen files short of 20 * 50
    // = 1000.
    auto run = [](TempTree& tree, CheckingVisitor& visitor) {
        ProviderPtr provider(createProvider(nullptr));
        fsRequestDigests(provider.get(), kFsDigestCrc32);
        TestQuery query;
        query.scan(tree.drivePath());
        for (int round = 0; round < 20; ++round) provider->executeQuery(&visitor, &query, nullptr, 60000);
    };
    CheckingVisitor helloVisitor(0x3610A686u), emptyVisitor(0);
    std::thread first([&] { run(hello, helloVisitor); });
    std::thread second([&] { run(empty, emptyVisitor); });
    first.join();
    second.join();
    // Set only after both walks ended, so the reader watches them to the end; it has to be set
    // before the join, or the reader would loop for ever.
    done = true;
    reader.join();
    EXPECT_EQ(helloVisitor.seen, 1000);
    EXPECT_EQ(emptyVisitor.seen, 1000);
    EXPECT_EQ(helloVisitor.wrong + emptyVisitor.wrong, 0);
    EXPECT_FALSE(shrank);
}

}  // namespace
