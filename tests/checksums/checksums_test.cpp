// The checksum engine on real files in a drive, and on streams faked through
// the platform seam where a failure or the block sizes must be seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "digest/md5.h"
#include "digest/sha1.h"
#include "digest/sha256.h"
#include "fscommon/scan/filechecksums.h"
#include "platform/seam.h"
#include "platform/testsupport/testsupport.h"
#include "referencecrc32.h"
#include "temptree.h"
#include "textconv.h"

using namespace fscommon;

namespace {

// Reference values to compare a FileChecksums with, computed from the bytes in memory, so the file
// reading under test has no part in them.
struct Expected {
    std::uint32_t crc32;
    std::uint32_t q32;
    std::uint8_t md5[16];
    std::uint8_t sha256[32];
    std::uint8_t sha1[20];
};

// The values of `content`, computed in memory: CRC-32 by zlib, the digests
// by themselves.
Expected valuesOf(const std::string& content) {
    Expected e{};
    e.crc32 = referenceCrc32(content);
    // Q32 is the CRC-32 of at most the first 1024 bytes. Content of 5000 bytes gives 1024 bytes to
    // the sum, content of 100 bytes gives all 100; without the min the call would read past a
    // short string.
    e.q32 = referenceCrc32(content.data(), std::min<std::size_t>(content.size(), 1024));
    digest::Md5 md5;
    md5.update(content.data(), content.size());
    md5.finish(e.md5);
    digest::Sha256 sha;
    sha.update(content.data(), content.size());
    sha.finish(e.sha256);
    digest::Sha1 sha1;
    sha1.update(content.data(), content.size());
    sha1.finish(e.sha1);
    return e;
}

std::string contentOf(std::size_t size) {
    std::string content(size, '\0');
    // The first term alone repeats after 256 bytes, so i / 251 shifts the pattern and blocks at
    // different offsets differ. Byte 1 is 131, byte 2 is 262 & 0xFF = 6, and byte 256 is 0 + 1 = 1
    // where byte 0 is 0. A block read twice or skipped therefore changes the sums.
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return content;
}

class ChecksumsTest : public testing::Test {
protected:
    // drives_ is built from tree_, which works because tree_ is declared first: members are
    // initialised in order of declaration, whatever the order written here.
    ChecksumsTest() : drives_(tree_.driveEntry()) {}

    // Creates the file in the temporary tree and returns its path as seen through the drive, the
    // form computeChecksums takes.
    std::u16string file(const std::string& name, const std::string& content) {
        tree_.makeFile(name, content);
        return tree_.drivePath(name);
    }

    // Keep this before drives_. It is then built first and destroyed last, so the tree outlives
    // the drive entry made from it.
    TempTree tree_;
    ScopedDrives drives_;
};

TEST_F(ChecksumsTest, RequestedValuesOfRealFiles) {
    // A digest that was not requested is expected to be the digest of no input, not zero bytes,
    // while CRC32 and Q32 are expected to be 0 when not requested.
    const Expected empty = valuesOf("");
    // Single bits, some mixtures, and 31 for all five bits together.
    const std::uint32_t requests[] = {1,     2,     4,      8,          16, 2 | 8, 1 | 4, 1 | 2 | 4 | 8,
                                      2 | 4, 1 | 8, 2 | 16, 4 | 8 | 16, 31};
    // The sizes lie on both sides of the limits: 1023 to 1025 around the bytes Q32 covers, 4096 as
    // exactly one block, and 12289 as three blocks and one byte.
    for (std::size_t size : {0, 100, 1023, 1024, 1025, 4096, 5000, 3 * 4096 + 1}) {
        const std::string content = contentOf(size);
        const std::u16string name = file("f" + std::to_string(size), content);
        const Expected want = valuesOf(content);
        for (std::uint32_t request : requests) {
            SCOPED_TRACE("size " + std::to_string(size) + ", request " + std::to_string(request));
            FileChecksums sums;
            sums.request = request;
            ASSERT_EQ(computeChecksums(sums, name.c_str()), 0);
            EXPECT_EQ(sums.ok, 1);
            EXPECT_EQ(sums.crc32, (request & kChecksumCrc32) ? want.crc32 : 0u);
            EXPECT_EQ(sums.q32, (request & kChecksumQ32) ? want.q32 : 0u);
            EXPECT_EQ(0, std::memcmp(sums.md5, (request & kChecksumMd5) ? want.md5 : empty.md5, 16));
            EXPECT_EQ(0, std::memcmp(sums.sha256, (request & kChecksumSha256) ? want.sha256 : empty.sha256, 32));
            EXPECT_EQ(0, std::memcmp(sums.sha1, (request & kChecksumSha1) ? want.sha1 : empty.sha1, 20));
            // Q32 alone stops after the first block of 4096 bytes, so a file of 5000 bytes counts
            // 4096 and one of 100 counts 100. With another value requested the whole file is read.
            EXPECT_EQ(sums.bytesRead, request == kChecksumQ32 ? std::min<std::size_t>(size, 4096) : size);
        }
        // Up to 1024 bytes Q32 covers the whole content, so both sums must agree. This checks the
        // reference values themselves.
        if (size <= 1024) {
            EXPECT_EQ(want.q32, want.crc32);
        }
    }
    // The CRC-32 of no bytes is 0, so for an empty file a requested CRC32 cannot be told from one
    // that was not requested.
    EXPECT_EQ(empty.crc32, 0u);
}

// With no request bit set the call succeeds even for a path that does not exist, and the 7 stored
// beforehand survives, so neither the file nor the old values are touched.
TEST_F(ChecksumsTest, NothingRequestedTouchesNothing) {
    FileChecksums sums;
    sums.crc32 = 7;
    EXPECT_EQ(computeChecksums(sums, u"Q:\\no\\such\\file"), 0);
    EXPECT_EQ(sums.ok, 1);
    EXPECT_EQ(sums.crc32, 7u);
}

// The sizes asked of the native reads, and the streams opened and closed.
struct ReadLog {
    // The counters are static because the hooks below are lambdas without captures and can reach
    // no object.
    static inline std::vector<std::size_t> sizes;
    static inline int opens = 0;
    static inline int closes = 0;

    // Resets the counters first, since static values outlive the test or loop pass that filled
    // them. The hooks then count and pass the call on to the native operations, so real files are
    // still read.
    explicit ReadLog(platform::ScopedOperations& ops) {
        sizes.clear();
        opens = closes = 0;
        ops->openForReading = [](const char16_t* path, int* code) {
            platform::ReadStream* stream = platform::nativeOperations().openForReading(path, code);
            // A failed open is not counted, so opens and closes can be compared directly.
            if (stream) ++opens;
            return stream;
        };
        ops->readStream = [](platform::ReadStream* stream, void* buffer, std::size_t size) {
            // Logs the size asked for, not the number of bytes returned, so the short last block
            // still shows the full block size.
            sizes.push_back(size);
            return platform::nativeOperations().readStream(stream, buffer, size);
        };
        ops->closeStream = [](platform::ReadStream* stream) {
            ++closes;
            platform::nativeOperations().closeStream(stream);
        };
    }
};

TEST_F(ChecksumsTest, Q32AloneReadsOneBlock) {
    // One MiB, far more than the 1024 bytes Q32 needs, so reading on would show up as further
    // entries in the log.
    const std::string content = contentOf(1 << 20);
    const std::u16string name = file("big.bin", content);
    platform::ScopedOperations ops;
    ReadLog log(ops);
    FileChecksums sums;
    sums.request = kChecksumQ32;
    ASSERT_EQ(computeChecksums(sums, name.c_str()), 0);
    EXPECT_EQ(sums.q32, valuesOf(content).q32);
    // The braces make a vector with the single element 4096, not 4096 elements.
    EXPECT_EQ(ReadLog::sizes, std::vector<std::size_t>{4096});
    EXPECT_EQ(ReadLog::opens, 1);
    EXPECT_EQ(ReadLog::closes, 1);
}

TEST_F(ChecksumsTest, BlockSizeDependsOnTheRequest) {
    const std::string content = contentOf(5000);
    const std::u16string name = file("f.bin", content);
    const Expected want = valuesOf(content);
    // Q32 with SHA-256 and nothing else reads in blocks of 1024; the other requests here use 4096.
    // For 5000 bytes that means 4 whole blocks, 904 bytes and an empty read, 6 reads in all,
    // against 1 + 1 + 1 = 3 reads.
    const struct {
        std::uint32_t request;
        std::size_t block;
    } cases[] = {{2 | 8, 1024}, {8, 4096}, {1 | 2 | 8, 4096}, {2 | 4 | 8, 4096}, {1, 4096}};
    for (const auto& c : cases) {
        SCOPED_TRACE("request " + std::to_string(c.request));
        platform::ScopedOperations ops;
        ReadLog log(ops);
        FileChecksums sums;
        sums.request = c.request;
        ASSERT_EQ(computeChecksums(sums, name.c_str()), 0);
        // Needed before the check below, because all_of is true for an empty range and would pass
        // with no reads at all.
        ASSERT_FALSE(ReadLog::sizes.empty());
        EXPECT_TRUE(std::all_of(ReadLog::sizes.begin(), ReadLog::sizes.end(),
                                [&](std::size_t size) { return size == c.block; }));
        // The whole blocks, the rest at the end of the file, then the read that finds no more.
        EXPECT_EQ(ReadLog::sizes.size(), 5000 / c.block + 2);
        // The block size must not change the values: the digest still covers all 5000 bytes and
        // Q32 still just the first 1024.
        if (c.request & kChecksumSha256) {
            EXPECT_EQ(0, std::memcmp(sums.sha256, want.sha256, 32));
        }
        if (c.request & kChecksumQ32) {
            EXPECT_EQ(sums.q32, want.q32);
        }
        EXPECT_EQ(ReadLog::closes, 1);
    }
}

TEST_F(ChecksumsTest, FilesThatCannotBeOpenedKeepTheLastValuesAndMatchNothing) {
    const std::string content = contentOf(300);
    const std::u16string present = file("present.bin", content);
    tree_.makeDirectory("dir");
    FileChecksums sums;
    sums.request = kChecksumCrc32 | kChecksumMd5;
    ASSERT_EQ(computeChecksums(sums, present.c_str()), 0);
    // The list holds the CRC32 just computed, and the match asserted below proves that it works.
    // Later mismatches then come from the failed open and not from a wrong list.
    std::uint32_t crcs[] = {sums.crc32};
    FsSignatureLists lists;
    lists.crc32 = {crcs, crcs + 1, crcs + 1};
    ASSERT_TRUE(matchSignatures(lists, sums));

    // A missing file, a missing directory on the way and a path that goes on below a regular file
    // all give 2; a directory gives 13.
    const struct {
        std::u16string name;
        int code;
    } cases[] = {
        {tree_.drivePath("missing.bin"), 2},
        {tree_.drivePath("missing/deeper.bin"), 2},
        {tree_.drivePath("present.bin/under.bin"), 2},
        {tree_.drivePath("dir"), 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toUtf8(c.name));
        // The copy starts with ok set to 1 and the values of the present file, so the checks show
        // that a failed open clears ok and leaves the old CRC32 in place.
        FileChecksums next = sums;
        EXPECT_EQ(computeChecksums(next, c.name.c_str()), c.code);
        EXPECT_EQ(next.ok, 0);
        EXPECT_EQ(next.crc32, sums.crc32);
        // The kept CRC32 is still on the list, so ok being 0 is what prevents a match here.
        EXPECT_FALSE(matchSignatures(lists, next));
    }
    if (platform::testsupport::usesDriveTable()) {
        FileChecksums next = sums;
        EXPECT_EQ(computeChecksums(next, u"Q:\\unknown\\drive.bin"), 2);
        EXPECT_EQ(next.ok, 0);
    }
}

TEST_F(ChecksumsTest, FifoIsRefusedAtOnce) {
    if (!platform::testsupport::makeFifo(tree_.native("pipe").string())) {
        GTEST_SKIP() << "this system cannot make a named pipe in a directory";
    }
    FileChecksums sums;
    sums.request = kChecksumCrc32;
    EXPECT_EQ(computeChecksums(sums, tree_.drivePath("pipe").c_str()), -1);  // would block if opened for reading
    EXPECT_EQ(sums.ok, 0);
}

// Named directly, outside any listing: the kind is looked at before an
// open, so a writer waiting for a reader is not let go, through a link
// neither; a link to a regular file is read.
TEST_F(ChecksumsTest, AFifoWithAWaitingWriterIsNotOpenedNorIsALinkToIt) {
    if (!platform::testsupport::usesDriveTable()) GTEST_SKIP() << "no FIFOs in a Windows directory";
    platform::testsupport::WaitingFifoWriter writer(tree_.native("pipe").string());
    ASSERT_TRUE(writer.waiting());
    // The link target is relative and is resolved from the directory of the link, so it names the
    // pipe beside it.
    std::filesystem::create_symlink("pipe", tree_.native("topipe"));
    const std::u16string plain = file("plain", "hello");
    std::filesystem::create_symlink("plain", tree_.native("toplain"));
    for (const char* name : {"pipe", "topipe"}) {
        FileChecksums sums;
        sums.request = kChecksumCrc32 | kChecksumMd5;
        EXPECT_EQ(computeChecksums(sums, tree_.drivePath(name).c_str()), -1) << name;
        EXPECT_EQ(sums.ok, 0);
    }
    // Opening the pipe for reading would have let the writer go on. That it still waits proves
    // that neither the pipe nor the link was opened.
    EXPECT_TRUE(writer.waiting());
    FileChecksums sums;
    sums.request = kChecksumCrc32;
    EXPECT_EQ(computeChecksums(sums, tree_.drivePath("toplain").c_str()), 0);
    // The CRC-32 of "hello", written out as a constant, which shows that the link was followed to
    // the content of the file.
    EXPECT_EQ(sums.crc32, 0x3610A686u);
}

TEST(ChecksumsDeviceTest, DevicesAreRefusedAtOnce) {
    // A character device read for checksums could block or never end.
    FileChecksums sums;
    sums.request = kChecksumCrc32;
    if (platform::testsupport::usesDriveTable()) {
        // Maps drive D: to /dev. /dev/zero never ends and /dev/null ends at once, yet both must be
        // refused alike, by kind and not by what they would return.
        ScopedDrives drives("D:=/dev");
        EXPECT_EQ(computeChecksums(sums, u"D:\\zero"), -1);
        EXPECT_EQ(computeChecksums(sums, u"D:\\null"), -1);
    } else {
        EXPECT_EQ(computeChecksums(sums, u"NUL"), -1);
    }
    EXPECT_EQ(sums.ok, 0);
}

// A stream whose reads follow a script: each step returns `length` bytes and
// leaves the end and error flags as given.
struct ScriptedStream {
    struct Step {
        std::size_t length;
        bool atEnd;
        bool hasError;
    };
    // Static for the hooks, which capture nothing. There is one script at a time, and a new
    // ScriptedStream replaces the one before.
    static inline std::vector<Step> steps;
    static inline std::size_t next = 0;
    static inline bool atEnd = false;
    static inline bool hasError = false;
    static inline int closes = 0;

    ScriptedStream(platform::ScopedOperations& ops, std::vector<Step> script) {
        steps = std::move(script);
        next = 0;
        atEnd = hasError = false;
        closes = 0;
        ops->openForReading = [](const char16_t*, int* code) {
            *code = 0;
            // Any pointer that is not null will do as a stream: the hooks installed here never
            // look at what it points to.
            return reinterpret_cast<platform::ReadStream*>(&steps);
        };
        ops->readStream = [](platform::ReadStream*, void* buffer, std::size_t size) {
            // After the last step reads return no bytes, and the flags stay as that step left
            // them.
            if (next >= steps.size()) return std::size_t{0};
            const Step step = steps[next++];
            // A step never writes beyond the buffer. One longer than the requested size is cut and
            // its rest is lost, so a step of 4096 stands for a whole block only if 4096 bytes are
            // asked for.
            const std::size_t length = std::min(step.length, size);
            std::memset(buffer, 'x', length);
            atEnd = step.atEnd;
            hasError = step.hasError;
            return length;
        };
        ops->streamAtEnd = [](platform::ReadStream*) { return atEnd; };
        ops->streamHasError = [](platform::ReadStream*) { return hasError; };
        ops->closeStream = [](platform::ReadStream*) { ++closes; };
        // Reports the stream as unchanged, so the results depend on the lengths and flags of the
        // script alone.
        ops->streamChanged = [](platform::ReadStream*) { return false; };
    }
};

TEST(ChecksumsReadTest, ShortReadsAndReadErrorsFailAndUseNoPartialBlock) {
    const Expected empty = valuesOf("");
    const Expected oneBlock = valuesOf(std::string(4096, 'x'));
    const Expected shortFile = valuesOf(std::string(100, 'x'));
    // A short read is accepted only with the end flag set; otherwise the result is -2 and its
    // bytes are left out. For 4096 bytes and then 100 without that flag, the sums are those of the
    // first 4096. A read of no bytes without an error counts as the end, even with no flag set.
    const struct {
        const char* what;
        std::vector<ScriptedStream::Step> script;
        int result;
        std::uint8_t ok;
        const Expected* values;
    } cases[] = {
        {"short read midway", {{4096, false, false}, {100, false, true}}, -2, 0, &oneBlock},
        {"short read without an error flag", {{4096, false, false}, {100, false, false}}, -2, 0, &oneBlock},
        {"no bytes and an error after a block", {{4096, false, false}, {0, false, true}}, -2, 0, &oneBlock},
        {"no bytes and an error at once", {{0, false, true}}, -2, 0, &empty},
        {"end after a whole block", {{4096, false, false}, {0, true, false}}, 0, 1, &oneBlock},
        {"short last block at the end", {{100, true, false}}, 0, 1, &shortFile},
        {"no bytes, no flag", {{0, false, false}}, 0, 1, &empty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ScopedOperations ops;
        ScriptedStream stream(ops, c.script);
        FileChecksums sums;
        // Q32 is left out, so reads ask for 4096 bytes and the first step fills one block.
        sums.request = kChecksumCrc32 | kChecksumMd5 | kChecksumSha256;
        EXPECT_EQ(computeChecksums(sums, u"T:\\scripted"), c.result);
        EXPECT_EQ(sums.ok, c.ok);
        EXPECT_EQ(sums.crc32, c.values->crc32);
        EXPECT_EQ(0, std::memcmp(sums.md5, c.values->md5, 16));
        EXPECT_EQ(0, std::memcmp(sums.sha256, c.values->sha256, 32));
        // The stream is closed exactly once, after a failure as after a success.
        EXPECT_EQ(ScriptedStream::closes, 1);
    }
}

TEST(ChecksumsReadTest, ReadErrorNeverMatchesTheEmptyFileDigest) {
    platform::ScopedOperations ops;
    ScriptedStream stream(ops, {{0, false, true}});
    const Expected empty = valuesOf("");
    FsMd5Digest digests[1];
    // A read that fails at once leaves the MD5 of no input in the result. With that very digest on
    // the list, a comparison that ignored ok would report a match.
    std::memcpy(digests[0].bytes, empty.md5, 16);
    FsSignatureLists lists;
    lists.md5 = {digests, digests + 1, digests + 1};
    FileChecksums sums;
    sums.request = kChecksumMd5;
    EXPECT_EQ(computeChecksums(sums, u"T:\\locked"), -2);
    EXPECT_FALSE(matchSignatures(lists, sums));
}

TEST(ChecksumsOpenTest, OpenFailuresAreReportedAsTheirCodes) {
    // The codes 2, 13 and -1 are passed on as they are; 5 stands for the other codes and comes
    // back as -1.
    for (int code : {2, 13, -1, 5}) {
        platform::ScopedOperations ops;
        // Static so that the lambda below can read it without a capture; it is set anew on each
        // pass of the loop.
        static int failure;
        failure = code;
        ops->openForReading = [](const char16_t*, int* out) -> platform::ReadStream* {
            *out = failure;
            return nullptr;
        };
        FileChecksums sums;
        sums.request = kChecksumCrc32;
        EXPECT_EQ(computeChecksums(sums, u"T:\\x"), code == 5 ? -1 : code);
        EXPECT_EQ(sums.ok, 0);
    }
}

// ---------------------------------------------------------------- signatures

TEST(MatchSignaturesTest, ListsAreTriedForRequestedValuesOnly) {
    // CRC32 and Q32 get different numbers, so a value looked up on the wrong list is noticed.
    std::uint32_t crcs[] = {11, 12};
    std::uint32_t q32s[] = {21};
    FsMd5Digest md5s[1] = {{{1, 2, 3}}};
    FsSignatureLists lists;
    lists.crc32 = {crcs, crcs + 2, crcs + 2};
    lists.q32 = {q32s, q32s + 1, q32s + 1};
    lists.md5 = {md5s, md5s + 1, md5s + 1};

    // Builds a successful result. The second and third MD5 bytes are fixed at 2 and 3, so md5First
    // 1 gives the listed digest and 9 gives one that is not listed.
    auto sums = [](std::uint32_t request, std::uint32_t crc, std::uint32_t q32, std::uint8_t md5First) {
        FileChecksums s;
        s.ok = 1;
        s.request = request;
        s.crc32 = crc;
        s.q32 = q32;
        s.md5[0] = md5First;
        s.md5[1] = 2;
        s.md5[2] = 3;
        return s;
    };
    // One requested value on its own list is enough: CRC32 12 matches although the MD5 does not.
    // Q32 11 fails because 11 is on the CRC32 list, and CRC32 11 fails when just the MD5 is
    // requested.
    const struct {
        const char* what;
        FileChecksums checksums;
        bool match;
    } cases[] = {
        {"CRC32 on its list, MD5 not", sums(1 | 4, 12, 0, 9), true},
        {"MD5 on its list", sums(4, 0, 0, 1), true},
        {"Q32 on its list", sums(2, 0, 21, 0), true},
        {"Q32 value on the CRC32 list only", sums(2, 0, 11, 0), false},
        {"CRC32 on its list but not requested", sums(4, 11, 0, 9), false},
        {"nothing requested", sums(0, 11, 21, 1), false},
        {"nothing on a list", sums(1 | 2 | 4, 13, 22, 9), false},
    };
    for (const auto& c : cases) EXPECT_EQ(matchSignatures(lists, c.checksums), c.match) << c.what;

    // CRC32 11 is requested and listed, so clearing ok is the one thing that turns this match into
    // a refusal.
    FileChecksums failed = sums(1, 11, 0, 0);
    failed.ok = 0;
    EXPECT_FALSE(matchSignatures(lists, failed));
    // Lists left at their defaults match nothing, even for values that the filled lists above
    // contain.
    EXPECT_FALSE(matchSignatures(FsSignatureLists{}, sums(1 | 2 | 4, 11, 21, 1)));
}

}  // namespace
