// The library's digest kernels as a host sees them: the text that names
// them, and the selection of a kernel by the text's names.
#include <gtest/gtest.h>

#include <string>

#include "fscanner/fsproviderinfo.h"

namespace {

// Every kernel's name, by digest and way, as the library names them.
struct Kernel {
    const char* digest;
    const char* way;
    const char* name;
};
constexpr Kernel kKernels[] = {
    {"crc32", "single-stream", "slice-by-16"},
    {"crc32", "single-stream", "pclmulqdq"},
    {"crc32", "single-stream", "vpclmulqdq-avx2"},
    {"crc32", "single-stream", "vpclmulqdq-avx512"},
    {"md5", "single-stream", "portable"},
    {"md5", "lanes", "portable"},
    {"md5", "lanes", "sse2"},
    {"md5", "lanes", "avx2"},
    {"md5", "lanes", "avx512"},
    {"sha256", "single-stream", "portable"},
    {"sha256", "single-stream", "avx2-bmi2"},
    {"sha256", "single-stream", "sha-extensions"},
};

// The kernel the text names for a digest fed one way, such as "sse2" for
// ("md5", "lanes") in "md5: single-stream portable, lanes sse2".
std::string named(const std::string& text, const std::string& digest, const std::string& way) {
    const std::size_t line = text.find(digest + ": ");
    if (line == std::string::npos) return {};
    const std::string rest = text.substr(line, text.find('\n', line) - line);
    const std::size_t at = rest.find(way + " ");
    if (at == std::string::npos) return {};
    const std::size_t start = at + way.size() + 1;
    return rest.substr(start, rest.find(',', start) - start);
}

// Puts the fastest kernels back whatever a test selected.
struct FastestAfterwards {
    ~FastestAfterwards() {
        fsProviderSelectDigestKernel("crc32", "single-stream", nullptr);
        fsProviderSelectDigestKernel("md5", "lanes", nullptr);
        fsProviderSelectDigestKernel("sha256", "single-stream", nullptr);
    }
};

TEST(DigestKernelSelectionTest, EachKernelTheProcessorRunsIsSelectedAndNamedOthersChangeNothing) {
    const FastestAfterwards restore;
    const std::string fastest = fsProviderDigestKernels();
    int selected = 0;
    for (const Kernel& kernel : kKernels) {
        SCOPED_TRACE(std::string(kernel.digest) + " " + kernel.way + " " + kernel.name);
        const std::string before = fsProviderDigestKernels();
        const int result = fsProviderSelectDigestKernel(kernel.digest, kernel.way, kernel.name);
        ASSERT_TRUE(result == 0 || result == 1) << result;
        if (result == 0) {
            ++selected;
            EXPECT_EQ(named(fsProviderDigestKernels(), kernel.digest, kernel.way), kernel.name);
        } else {
            EXPECT_EQ(fsProviderDigestKernels(), before);
        }
    }
    EXPECT_GE(selected, 6);  // the portable kernels and MD5's single stream at least

    // A null kernel: the fastest again, as at the start.
    ASSERT_EQ(fsProviderSelectDigestKernel("crc32", "single-stream", "slice-by-16"), 0);
    ASSERT_EQ(fsProviderSelectDigestKernel("sha256", "single-stream", "portable"), 0);
    ASSERT_EQ(fsProviderSelectDigestKernel("md5", "lanes", "portable"), 0);
    for (const Kernel& way : {Kernel{"crc32", "single-stream", nullptr}, Kernel{"md5", "single-stream", nullptr},
                              Kernel{"md5", "lanes", nullptr}, Kernel{"sha256", "single-stream", nullptr}}) {
        EXPECT_EQ(fsProviderSelectDigestKernel(way.digest, way.way, nullptr), 0) << way.digest << " " << way.way;
    }
    EXPECT_EQ(fsProviderDigestKernels(), fastest);
}

TEST(DigestKernelSelectionTest, NamesTheLibraryDoesNotKnowAreRefused) {
    const FastestAfterwards restore;
    const std::string before = fsProviderDigestKernels();
    const struct {
        const char* digest;
        const char* way;
        const char* kernel;
    } refused[] = {
        {"crc32", "single-stream", "sse2"},    // a kernel of another digest
        {"crc32", "lanes", "portable"},        // a way the digest has not
        {"md5", "single-stream", "sse2"},      // MD5 of one stream has one kernel
        {"q32", "single-stream", "portable"},  // Q32 runs CRC-32's kernel
        {"md5+sha256", "single-stream", "interleaved"},
        {"MD5", "lanes", "sse2"},  // names match exactly
        {"md5", "lanes", "SSE2"},
        {nullptr, "lanes", "sse2"},
        {"md5", nullptr, "sse2"},
        {"sha1", nullptr, nullptr},
    };
    for (const auto& names : refused) {
        SCOPED_TRACE(std::string(names.digest ? names.digest : "(null)") + " " + (names.way ? names.way : "(null)") +
                     " " + (names.kernel ? names.kernel : "(null)"));
        EXPECT_EQ(fsProviderSelectDigestKernel(names.digest, names.way, names.kernel), -1);
    }
    EXPECT_EQ(fsProviderDigestKernels(), before);
}

TEST(DigestKernelSelectionTest, EveryTextHandedOutStaysAsItWas) {
    const FastestAfterwards restore;
    const char* fastest = fsProviderDigestKernels();
    const std::string fastestText = fastest;
    ASSERT_EQ(fsProviderSelectDigestKernel("crc32", "single-stream", "slice-by-16"), 0);
    ASSERT_EQ(fsProviderSelectDigestKernel("md5", "lanes", "portable"), 0);
    const char* slow = fsProviderDigestKernels();
    EXPECT_EQ(named(slow, "crc32", "single-stream"), "slice-by-16");
    EXPECT_EQ(fastest, fastestText);  // the earlier text is not rewritten
    ASSERT_EQ(fsProviderSelectDigestKernel("crc32", "single-stream", nullptr), 0);
    ASSERT_EQ(fsProviderSelectDigestKernel("md5", "lanes", nullptr), 0);
    EXPECT_EQ(fsProviderDigestKernels(), fastest);  // the same set: the same text
}

}  // namespace
