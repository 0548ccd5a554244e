// CRC-32, MD5, SHA-1 and SHA-256 on every code path: known answers, and agreement
// with reference results on inputs of every length up to a few blocks and of
// several MiB, fed whole and in pieces split at awkward places.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "digest/crc32.h"
#include "digest/kernelreport.h"
#include "digest/md5.h"
#include "digest/md5lanes.h"
#include "digest/md5sha256.h"
#include "digest/sha1.h"
#include "digest/sha256.h"
#include "referencecrc32.h"
#include "textconv.h"

#if FSCANNER_TEST_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

using digest::Crc32Path;
using digest::Sha1Path;
using digest::Sha256Path;

// A fixed seed gives the same bytes on each run, since the standard fixes the output of
// std::mt19937, so a failing length can be reproduced. Each draw supplies one byte, its low eight
// bits.
std::vector<std::uint8_t> randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// Piece sizes that cross block and lane boundaries at odd places, cycled.
constexpr std::size_t kPieces[] = {1, 63, 2, 64, 65, 15, 17, 4095, 7, 128, 4097, 255, 31, 3, 1024, 513};

// Hands the input to feed in order and without gaps, starting again at the first piece size on
// each call. For 70 bytes the pieces are 1, 63, 2 and then 4, the 64 being cut to what is left.
// With size 0, feed is not called at all, so a digest must also give the right answer with no
// update.
template <class Feed>
void feedInPieces(const std::uint8_t* data, std::size_t size, Feed feed) {
    for (std::size_t offset = 0, i = 0; offset < size; ++i) {
        const std::size_t piece = std::min(kPieces[i % std::size(kPieces)], size - offset);
        feed(data + offset, piece);
        offset += piece;
    }
}

// Selects a path for the lifetime of the object and puts the earlier one back afterwards. The
// selection is shared by the whole program, so without the restoring step one test would decide
// which path the next one runs. Guards may nest, as they are undone in reverse order.
template <class Path, bool (*set)(Path), Path (*active)()>
class ScopedPath {
public:
    // A refused path is not an error here: the result is kept for usable(), and the caller decides
    // whether to skip.
    explicit ScopedPath(Path path) : saved_(active()), usable_(set(path)) {}
    ~ScopedPath() { set(saved_); }
    bool usable() const { return usable_; }

private:
    // Must stay declared before usable_: members are initialised in declaration order, and
    // active() has to be read before set() changes it.
    Path saved_;
    bool usable_;
};
using ScopedCrc32Path = ScopedPath<Crc32Path, digest::setActiveCrc32Path, digest::activeCrc32Path>;
using ScopedSha256Path = ScopedPath<Sha256Path, digest::setActiveSha256Path, digest::activeSha256Path>;
using ScopedSha1Path = ScopedPath<Sha1Path, digest::setActiveSha1Path, digest::activeSha1Path>;

// Takes the input in a single update, the counterpart to feedInPieces; tests compare the two ways
// of feeding with one expected value.
std::uint32_t crc32Of(const void* data, std::size_t size) {
    digest::Crc32 crc;
    crc.update(data, size);
    return crc.value();
}

// Returns the digest as lower-case hex, the form in which the known answers are written, so a
// mismatch prints readably.
std::string md5Of(const void* data, std::size_t size) {
    digest::Md5 md5;
    md5.update(data, size);
    std::uint8_t out[16];
    md5.finish(out);
    return hex(out, sizeof out);
}

std::string sha256Of(const void* data, std::size_t size) {
    digest::Sha256 sha;
    sha.update(data, size);
    std::uint8_t out[32];
    sha.finish(out);
    return hex(out, sizeof out);
}

std::string sha1Of(const void* data, std::size_t size) {
    digest::Sha1 sha;
    sha.update(data, size);
    std::uint8_t out[20];
    sha.finish(out);
    return hex(out, sizeof out);
}

#if FSCANNER_TEST_OPENSSL
// The buffer has room for the largest digest OpenSSL produces; length then tells how many bytes
// this type really wrote, and only those are turned into hex.
std::string opensslDigest(const EVP_MD* type, const std::uint8_t* data, std::size_t size) {
    std::uint8_t out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data, size, out, &length, type, nullptr);
    return hex(out, length);
}
#endif

#if FSCANNER_TEST_OPENSSL
// MD5 has one path, checked against OpenSSL where present and by its known
// answers everywhere.
std::string referenceMd5(const std::uint8_t* data, std::size_t size) { return opensslDigest(EVP_md5(), data, size); }
#endif

// With OpenSSL the result is independent of the code under test. Otherwise the portable path
// stands as the reference: the guard selects it, the digest is computed into the return value, and
// only then does the guard put the caller's path back.
std::string referenceSha256(const std::uint8_t* data, std::size_t size) {
#if FSCANNER_TEST_OPENSSL
    return opensslDigest(EVP_sha256(), data, size);
#else
    ScopedSha256Path portable(Sha256Path::portable);
    return sha256Of(data, size);
#endif
}

// Works as referenceSha256 does, including the temporary switch to the portable path when OpenSSL
// is not built in.
std::string referenceSha1(const std::uint8_t* data, std::size_t size) {
#if FSCANNER_TEST_OPENSSL
    return opensslDigest(EVP_sha1(), data, size);
#else
    ScopedSha1Path portable(Sha1Path::portable);
    return sha1Of(data, size);
#endif
}

// ---------------------------------------------------------------- CRC-32

class Crc32PathTest : public testing::TestWithParam<Crc32Path> {
protected:
    // Selects the path under test before the body runs. A skip here keeps the body from running,
    // so a path the processor lacks is reported as skipped and not tested under the name of
    // another path.
    void SetUp() override {
        scoped_ = std::make_unique<ScopedCrc32Path>(GetParam());
        if (!scoped_->usable()) {
            GTEST_SKIP() << "this processor cannot run the " << digest::crc32PathName(GetParam()) << " path";
        }
    }
    // Held by the fixture and not by SetUp, so the path stays selected through the test body.
    // GoogleTest builds a new fixture for each test, and destroying it restores the earlier path,
    // after a skip or a failed assertion too.
    std::unique_ptr<ScopedCrc32Path> scoped_;
};

// The nine digits are the customary check input for this CRC. Zero bytes still give a nonzero
// result because the CRC starts from a nonzero register, so a path that drops the initial value
// fails on the 4096 zeros.
TEST_P(Crc32PathTest, KnownAnswers) {
    EXPECT_EQ(crc32Of("", 0), 0u);
    EXPECT_EQ(crc32Of("123456789", 9), 0xCBF43926u);
    const std::string zeros(4096, '\0');
    EXPECT_EQ(crc32Of(zeros.data(), zeros.size()), 0xC71C0011u);
}

// Checks each length twice, in one update and in pieces, against one reference value. ASSERT stops
// at the first mismatch, so the message names the shortest failing length instead of flooding the
// output.
TEST_P(Crc32PathTest, EveryLengthAndOffsetAgreesWithTheReference) {
    const auto bytes = randomBytes(4200 + 64, 1);
    for (std::size_t size = 0; size <= 4200; ++size) {
        // The offset runs from 0 to 60 and wraps: length 61 starts at 0 again, length 62 at 1. The
        // 64 extra bytes cover the largest offset. As 61 is odd and prime, a given length modulo
        // 16 or 64 is met at many different alignments.
        const std::uint8_t* data = bytes.data() + size % 61;  // misaligned starts
        const std::uint32_t want = referenceCrc32(data, size);
        ASSERT_EQ(crc32Of(data, size), want) << "length " << size;
        digest::Crc32 pieces;
        feedInPieces(data, size, [&](const std::uint8_t* p, std::size_t n) { pieces.update(p, n); });
        ASSERT_EQ(pieces.value(), want) << "length " << size << " in pieces";
    }
}

// The shift binds tighter than the bar, and the low bits are free, so the sizes are 3145728 + 17
// and 5242880 + 4095 bytes. Neither is a multiple of 16 or 64, so a tail is left after the bulk of
// the data.
TEST_P(Crc32PathTest, LargeInputsInPiecesAgreeWithTheReference) {
    for (std::size_t size : {std::size_t{3} << 20 | 17, std::size_t{5} << 20 | 4095}) {
        const auto bytes = randomBytes(size, static_cast<unsigned>(size));
        digest::Crc32 crc;
        feedInPieces(bytes.data(), size, [&](const std::uint8_t* p, std::size_t n) { crc.update(p, n); });
        EXPECT_EQ(crc.value(), referenceCrc32(bytes.data(), size)) << "length " << size;
    }
}

// Runs the suite once for each listed path and names the instances after them. GoogleTest names
// may hold only letters, digits and underscores, so the dashes are replaced: slice-by-16 becomes
// slice_by_16.
INSTANTIATE_TEST_SUITE_P(Paths, Crc32PathTest, testing::ValuesIn(digest::kCrc32Paths), [](const auto& info) {
    std::string name = digest::crc32PathName(info.param);
    for (auto& c : name)
        if (c == '-') c = '_';
    return name;
});

// ---------------------------------------------------------------- SHA-256

class Sha256PathTest : public testing::TestWithParam<Sha256Path> {
protected:
    // Sets up as Crc32PathTest does. Some tests below switch to the portable path for a while, and
    // this outer guard still restores what was active before the test.
    void SetUp() override {
        scoped_ = std::make_unique<ScopedSha256Path>(GetParam());
        if (!scoped_->usable()) {
            GTEST_SKIP() << "this processor cannot run the " << digest::sha256PathName(GetParam()) << " path";
        }
    }
    std::unique_ptr<ScopedSha256Path> scoped_;
};

// The lengths matter because padding adds at least nine bytes, a marker and a 64-bit length. The
// 56-byte input no longer fits one 64-byte block (56 + 9 = 65) and spills into a second. The
// 112-byte one ends within its second block. A million bytes are exactly 15625 blocks, so the
// padding takes a block of its own.
TEST_P(Sha256PathTest, KnownAnswers) {
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The message shows at most 20 characters of the input, which keeps a failure on the
    // million-byte case readable.
    for (const auto& c : cases) EXPECT_EQ(sha256Of(c.input.data(), c.input.size()), c.digest) << c.input.substr(0, 20);
}

TEST_P(Sha256PathTest, EveryLengthAndOffsetAgreesWithTheReference) {
    const auto bytes = randomBytes(4200 + 64, 2);
    std::vector<std::string> want(4201);
    {
        // The reference is computed first: without the libraries it is the
        // portable path, which must not be the path in use meanwhile.
        ScopedSha256Path portable(Sha256Path::portable);
        // Uses the same offset formula as the loop below; the two must change together, or
        // want[size] would belong to other bytes. Without OpenSSL, referenceSha256 nests its own
        // guard, which saves and restores the portable path selected here.
        for (std::size_t size = 0; size <= 4200; ++size) want[size] = referenceSha256(bytes.data() + size % 61, size);
    }
    // The inner guard has already put the tested path back. Selecting it again with an assertion
    // makes sure the comparison below does not silently run the portable path against itself.
    ASSERT_TRUE(digest::setActiveSha256Path(GetParam()));
    digest::Sha256 pieces;  // reused: a reset leaves nothing of the last input
    for (std::size_t size = 0; size <= 4200; ++size) {
        const std::uint8_t* data = bytes.data() + size % 61;
        ASSERT_EQ(sha256Of(data, size), want[size]) << "length " << size;
        // Needed before the first update of each round, because the object was finished in the
        // round before. It also has to clear bytes buffered from a partial block, which the
        // growing lengths leave behind in most rounds.
        pieces.reset();
        feedInPieces(data, size, [&](const std::uint8_t* p, std::size_t n) { pieces.update(p, n); });
        std::uint8_t out[32];
        pieces.finish(out);
        ASSERT_EQ(hex(out, sizeof out), want[size]) << "length " << size << " in pieces";
    }
}

// Covers long runs of whole blocks between piece boundaries. The lengths leave 17 and 63 bytes
// beyond a multiple of 64, so the final padding is tried with one block and with two.
TEST_P(Sha256PathTest, LargeInputsInPiecesAgreeWithTheReference) {
    for (std::size_t size : {std::size_t{3} << 20 | 17, std::size_t{5} << 20 | 4095}) {
        const auto bytes = randomBytes(size, static_cast<unsigned>(size));
        std::string want;
        {
            // Ends with the inner block, before the tested path is selected for the real run.
            ScopedSha256Path portable(Sha256Path::portable);
            want = referenceSha256(bytes.data(), size);
        }
        ASSERT_TRUE(digest::setActiveSha256Path(GetParam()));
        digest::Sha256 sha;
        feedInPieces(bytes.data(), size, [&](const std::uint8_t* p, std::size_t n) { sha.update(p, n); });
        std::uint8_t out[32];
        sha.finish(out);
        EXPECT_EQ(hex(out, sizeof out), want) << "length " << size;
    }
}

// Feeds both digests through the joint update and expects what separate passes give. Both objects
// receive the same bytes, so they stand at the same place within a block throughout. The 70000
// bytes are 1093 blocks and 48 bytes, which leaves a partial block for the two finish calls.
TEST_P(Sha256PathTest, OnePassWithMd5GivesBothDigests) {
    const auto bytes = randomBytes(70000, 6);
    std::string wantMd5, wantSha;
    {
        ScopedSha256Path portable(Sha256Path::portable);
        wantSha = referenceSha256(bytes.data(), bytes.size());
    }
    // The expected MD5 comes from an ordinary Md5 object, so this checks the joint pass against
    // the separate one; the known answers and, where present, OpenSSL check MD5 itself.
    wantMd5 = md5Of(bytes.data(), bytes.size());
    ASSERT_TRUE(digest::setActiveSha256Path(GetParam()));
    // Whole blocks, blocks after a piece that leaves both mid-block, and the
    // last partial block.
    for (std::size_t first : {std::size_t{0}, std::size_t{4096}, std::size_t{1}, std::size_t{63}, std::size_t{65}}) {
        digest::Md5 md5;
        digest::Sha256 sha;
        // A first piece of 0 makes this an empty update, which must leave both objects unchanged.
        // 4096 is 64 whole blocks; 1, 63 and 65 leave 1, 63 and 1 bytes pending, so the following
        // pieces must first complete a block.
        digest::updateMd5AndSha256(md5, sha, bytes.data(), first);
        feedInPieces(bytes.data() + first, bytes.size() - first,
                     [&](const std::uint8_t* p, std::size_t n) { digest::updateMd5AndSha256(md5, sha, p, n); });
        std::uint8_t md5Out[16], shaOut[32];
        md5.finish(md5Out);
        sha.finish(shaOut);
        EXPECT_EQ(hex(md5Out, 16), wantMd5) << "first piece " << first;
        EXPECT_EQ(hex(shaOut, 32), wantSha) << "first piece " << first;
    }
}

// Names the instances by the same dash replacement as for CRC-32.
INSTANTIATE_TEST_SUITE_P(Paths, Sha256PathTest, testing::ValuesIn(digest::kSha256Paths), [](const auto& info) {
    std::string name = digest::sha256PathName(info.param);
    for (auto& c : name)
        if (c == '-') c = '_';
    return name;
});

// ---------------------------------------------------------------- SHA-1

class Sha1PathTest : public testing::TestWithParam<Sha1Path> {
protected:
    // Skips or selects exactly as the other two fixtures do, here for SHA-1.
    void SetUp() override {
        scoped_ = std::make_unique<ScopedSha1Path>(GetParam());
        if (!scoped_->usable()) {
            GTEST_SKIP() << "this processor cannot run the " << digest::sha1PathName(GetParam()) << " path";
        }
    }
    std::unique_ptr<ScopedSha1Path> scoped_;
};

// FIPS 180-4's examples and the published long ones.
TEST_P(Sha1PathTest, KnownAnswers) {
    // SHA-1 pads in the same way as SHA-256, so these input lengths reach the same cases: one
    // block, a spill into a second, and a block of padding alone.
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) EXPECT_EQ(sha1Of(c.input.data(), c.input.size()), c.digest) << c.input.substr(0, 20);
}

// Puts the short and the large inputs in one test, so that the references for both are computed in
// a single stretch on the portable path before the tested path is used.
TEST_P(Sha1PathTest, EveryLengthAndOffsetAndLargeInputsAgreeWithTheReference) {
    const auto bytes = randomBytes(4200 + 64, 7);
    std::vector<std::string> want(4201);
    const std::size_t large = std::size_t{5} << 20 | 4095;
    const auto big = randomBytes(large, 8);
    std::string wantLarge;
    {
        ScopedSha1Path portable(Sha1Path::portable);
        for (std::size_t size = 0; size <= 4200; ++size) want[size] = referenceSha1(bytes.data() + size % 61, size);
        wantLarge = referenceSha1(big.data(), large);
    }
    // From here on nothing may call referenceSha1 for an expected value; want and wantLarge
    // already hold them.
    ASSERT_TRUE(digest::setActiveSha1Path(GetParam()));
    digest::Sha1 pieces;  // reused: a reset leaves nothing of the last input
    for (std::size_t size = 0; size <= 4200; ++size) {
        const std::uint8_t* data = bytes.data() + size % 61;
        ASSERT_EQ(sha1Of(data, size), want[size]) << "length " << size;
        pieces.reset();
        feedInPieces(data, size, [&](const std::uint8_t* p, std::size_t n) { pieces.update(p, n); });
        std::uint8_t out[20];
        pieces.finish(out);
        ASSERT_EQ(hex(out, sizeof out), want[size]) << "length " << size << " in pieces";
    }
    // A new object, separate from the reused one above, so a failure here points to the large
    // input and not to state left by the loop.
    digest::Sha1 sha;
    feedInPieces(big.data(), large, [&](const std::uint8_t* p, std::size_t n) { sha.update(p, n); });
    std::uint8_t out[20];
    sha.finish(out);
    EXPECT_EQ(hex(out, sizeof out), wantLarge);
}

INSTANTIATE_TEST_SUITE_P(Paths, Sha1PathTest, testing::ValuesIn(digest::kSha1Paths), [](const auto& info) {
    std::string name = digest::sha1PathName(info.param);
    for (auto& c : name)
        if (c == '-') c = '_';
    return name;
});

// ---------------------------------------------------------------- MD5

TEST(Md5Test, KnownAnswers) {
    // The last two inputs are 62 and 80 bytes long. The first needs a second block for its padding
    // alone (62 + 9 = 71), the other fills one block and continues in the next.
    const struct {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(md5Of(c.input, std::strlen(c.input)), c.digest) << c.input;
}

#if FSCANNER_TEST_OPENSSL
// Follows the shape of the SHA tests but needs no guards, as no path is switched: the reference
// can be computed inside the loop, right beside the value it is compared with.
TEST(Md5Test, EveryLengthAndLargeInputsAgreeWithTheReference) {
    const auto bytes = randomBytes(4200 + 64, 3);
    digest::Md5 pieces;
    for (std::size_t size = 0; size <= 4200; ++size) {
        const std::uint8_t* data = bytes.data() + size % 61;
        const std::string want = referenceMd5(data, size);
        ASSERT_EQ(md5Of(data, size), want) << "length " << size;
        pieces.reset();
        feedInPieces(data, size, [&](const std::uint8_t* p, std::size_t n) { pieces.update(p, n); });
        std::uint8_t out[16];
        pieces.finish(out);
        ASSERT_EQ(hex(out, sizeof out), want) << "length " << size << " in pieces";
    }
    // 5242880 + 33 bytes, so 33 remain after the last whole block.
    const std::size_t large = std::size_t{5} << 20 | 33;
    const auto big = randomBytes(large, 4);
    digest::Md5 md5;
    feedInPieces(big.data(), large, [&](const std::uint8_t* p, std::size_t n) { md5.update(p, n); });
    std::uint8_t out[16];
    md5.finish(out);
    EXPECT_EQ(hex(out, sizeof out), referenceMd5(big.data(), large));
}
#endif

// ---------------------------------------------------------------- selection

TEST(DigestPathTest, UnavailablePathsAreRefusedAndTheFastestIsTheDefault) {
    // Expecting the fastest path to be active relies on earlier tests in the same process having
    // restored it, through their guards or, in the report test, by explicit calls. A test that
    // leaves another path selected makes this one fail.
    EXPECT_NE(digest::crc32Kernel(digest::fastestCrc32Path()), nullptr);
    EXPECT_EQ(digest::activeCrc32Path(), digest::fastestCrc32Path());
    EXPECT_EQ(digest::activeSha256Path(), digest::fastestSha256Path());
    for (Crc32Path path : digest::kCrc32Paths) {
        // A null kernel marks a path that cannot run here. Paths that can run are passed over, so
        // on a processor that supports them all the loop checks nothing.
        if (digest::crc32Kernel(path) != nullptr) continue;
        EXPECT_FALSE(digest::setActiveCrc32Path(path)) << digest::crc32PathName(path);
        // A refused request must leave the selection as it was, not clear it or fall back to a
        // slower path.
        EXPECT_EQ(digest::activeCrc32Path(), digest::fastestCrc32Path());
    }
    for (Sha256Path path : digest::kSha256Paths) {
        if (digest::sha256Kernel(path) != nullptr) continue;
        EXPECT_FALSE(digest::setActiveSha256Path(path)) << digest::sha256PathName(path);
    }
    EXPECT_EQ(digest::activeSha1Path(), digest::fastestSha1Path());
    for (Sha1Path path : digest::kSha1Paths) {
        if (digest::sha1Kernel(path) != nullptr) continue;
        EXPECT_FALSE(digest::setActiveSha1Path(path)) << digest::sha1PathName(path);
    }
    // These three must exist on any processor: the tests select the two portable ones without
    // checking usable(), and the slice path serves the report test below.
    EXPECT_NE(digest::crc32Kernel(Crc32Path::slice16), nullptr);
    EXPECT_NE(digest::sha256Kernel(Sha256Path::portable), nullptr);
    EXPECT_NE(digest::sha1Kernel(Sha1Path::portable), nullptr);
}

// ---------------------------------------------------------------- report

std::string kernelReport() {
    // The function returns the length of the whole report even when it has to cut it. Equality
    // with strlen therefore shows both that 512 bytes were enough and that the text is terminated.
    char text[512];
    const std::size_t length = digest::describeDigestKernels(text, sizeof text);
    EXPECT_EQ(length, std::strlen(text));
    return text;
}

// Checks the report twice, since the first setting is the same on any machine and allows a literal
// text, while the second depends on the processor.
TEST(DigestKernelReportTest, ALinePerDigestNamesThePathInUse) {
    ASSERT_TRUE(digest::setActiveCrc32Path(Crc32Path::slice16));
    ASSERT_TRUE(digest::setActiveSha256Path(Sha256Path::portable));
    ASSERT_TRUE(digest::setActiveMd5LanesPath(digest::Md5LanesPath::portable));
    ASSERT_TRUE(digest::setActiveSha1Path(Sha1Path::portable));
    const std::string slowest = kernelReport();
    EXPECT_EQ(slowest,
              "crc32: single-stream slice-by-16\n"
              "md5: single-stream portable, lanes portable\n"
              "sha256: single-stream portable\n"
              "md5+sha256: single-stream separate\n"
              "sha1: single-stream portable\n");

    // Besides preparing the second check, this puts the default paths back for whatever test runs
    // next; no guard does so here.
    ASSERT_TRUE(digest::setActiveCrc32Path(digest::fastestCrc32Path()));
    ASSERT_TRUE(digest::setActiveSha256Path(digest::fastestSha256Path()));
    ASSERT_TRUE(digest::setActiveMd5LanesPath(digest::fastestMd5LanesPath()));
    ASSERT_TRUE(digest::setActiveSha1Path(digest::fastestSha1Path()));
    // The joint MD5 and SHA-256 line follows the SHA-256 path: it reads interleaved with the SHA
    // extensions and separate with any other path.
    const bool interleaved = digest::fastestSha256Path() == Sha256Path::shaExtensions;
    const std::string fastest = kernelReport();
    // Built from the path names, so the expected text holds on any processor. The leading
    // std::string is needed because two plain character pointers cannot be joined with a plus
    // sign.
    EXPECT_EQ(fastest, std::string("crc32: single-stream ") + digest::crc32PathName(digest::fastestCrc32Path()) +
                           "\nmd5: single-stream portable, lanes " +
                           digest::md5LanesPathName(digest::fastestMd5LanesPath()) + "\nsha256: single-stream " +
                           digest::sha256PathName(digest::fastestSha256Path()) + "\nmd5+sha256: single-stream " +
                           (interleaved ? "interleaved" : "separate") + "\nsha1: single-stream " +
                           digest::sha1PathName(digest::fastestSha1Path()) + "\n");

    // A buffer too small: cut and terminated, the whole length returned.
    char small[8];
    // Eight bytes hold seven characters and the terminator, which is just the first label with its
    // colon and space. The return value still counts the uncut text, so a caller can tell that the
    // buffer was too small.
    EXPECT_EQ(digest::describeDigestKernels(small, sizeof small), fastest.size());
    EXPECT_STREQ(small, "crc32: ");
}

}  // namespace
