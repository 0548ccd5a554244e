// The provider object: factory, settings, tracing set-up and the thread-mark index.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <type_traits>

#include "cclogwrapper/trace_capture.h"
#include "fscanner/fsprovider.h"
#include "host/cclogwrapper.h"
#include "platform/platform.h"
#include "platform/testsupport/testsupport.h"
#include "provider_standard/fs_standardprovider.h"
#include "provider_standard/threadmarkslot.h"
#include "temptree.h"
#include "testquery.h"
#include "textconv.h"

namespace {

// createProvider returns a raw pointer that the tests own. Plain delete through the interface type
// ends the provider at scope end or on reset(), which the thread-mark test relies on to choose the
// order of destruction.
struct ProviderDeleter {
    void operator()(FsProvider* provider) const { delete provider; }
};
using ProviderPtr = std::unique_ptr<FsProvider, ProviderDeleter>;

// Casting to a reference makes a provider of another type throw std::bad_cast, so the test fails
// there instead of reading through a wrong pointer.
FS_StandardProvider& standard(FsProvider& provider) { return dynamic_cast<FS_StandardProvider&>(provider); }

TEST(ProviderTest, FreshProviderHasDefaultSettings) {
    ProviderPtr provider(createProvider(nullptr));
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(standard(*provider).columnMask(), FsConfig::kPlainColumns);
    EXPECT_EQ(standard(*provider).signatureLists(), nullptr);
}

TEST(ProviderTest, ConfigureTakesMaskAndListsResetAndShutdownKeepThem) {
    ProviderPtr provider(createProvider(nullptr));
    // The provider hands back this very address after configure, so the lists are held by pointer
    // and have to outlive their use by the provider.
    FsSignatureLists lists{};
    const FsConfig config{&lists, FsConfig::kPlainColumns | FsConfig::kColumnCrc32};
    EXPECT_EQ(provider->configure(&config), 0);
    EXPECT_EQ(standard(*provider).columnMask(), FsConfig::kPlainColumns | FsConfig::kColumnCrc32);
    EXPECT_EQ(standard(*provider).signatureLists(), &lists);

    // Both fields differ from the first configuration, so if reset or shutdown took over either
    // one, the checks after them would show it.
    const FsConfig other{nullptr, FsConfig::kAllColumns};
    EXPECT_EQ(provider->reset(&other), 0);
    EXPECT_EQ(provider->shutdown(&other), 0);
    EXPECT_EQ(standard(*provider).columnMask(), FsConfig::kPlainColumns | FsConfig::kColumnCrc32);
    EXPECT_EQ(standard(*provider).signatureLists(), &lists);

    EXPECT_EQ(provider->configure(&other), 0);
    EXPECT_EQ(standard(*provider).columnMask(), FsConfig::kAllColumns);
    EXPECT_EQ(standard(*provider).signatureLists(), nullptr);

    // A null configuration is refused with a nonzero result, and the mask from the last good call
    // stays in force.
    EXPECT_NE(provider->configure(nullptr), 0);
    EXPECT_EQ(standard(*provider).columnMask(), FsConfig::kAllColumns);
}

TEST(ProviderTest, InitRestoresDefaults) {
    ProviderPtr provider(createProvider(nullptr));
    const FsConfig config{nullptr, FsConfig::kAllColumns};
    // The mask is moved off its default first; otherwise the check after init would pass even if
    // init did nothing.
    provider->configure(&config);
    EXPECT_EQ(provider->init(nullptr), 0);
    EXPECT_EQ(standard(*provider).columnMask(), FsConfig::kPlainColumns);
}

TEST(ProviderTest, EachFactoryCallInitialisesTracingFromConfigDir) {
    TempTree tree;
    const std::string dir = tree.root().string();
    platform::testsupport::setEnvironment("FSCANNER_CONFIG_DIR", dir.c_str());
    tree.makeFile("ZelTrace.properties", "level = 4\noutput = " + tree.native("trace.log").string() + "\n");
    // The record of initialise calls outlives single tests, so it is emptied here and the count of
    // two below belongs to these two factory calls alone.
    tracecapture::clearInitializeCalls();
    {
        ProviderPtr first(createProvider(nullptr));
        ProviderPtr second(createProvider(nullptr));
    }
    const auto calls = tracecapture::initializeCalls();
    const std::string expected = (std::filesystem::path(dir) / "ZelTrace.properties").string();
    // The size is asserted, not just expected, because the next lines index both elements.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], expected);
    EXPECT_EQ(calls[1], expected);

    // The properties file turned tracing on: a record reaches the file.
    getCcLogFs()->traceMAX(__LINE__, "tests/provider", "test", "written %S %d\n", u"here", 7);
    // No provider has been made since the record was written, so tracing is still on: the text
    // must be in the file without waiting for it to be closed.
    std::ifstream in(tree.native("trace.log"));
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(content.find("tests/provider"), std::string::npos);
    EXPECT_NE(content.find("written here 7"), std::string::npos);

    // Without a properties file tracing is off again.
    platform::testsupport::unsetEnvironment("FSCANNER_CONFIG_DIR");
    // Tracing is set up in the factory call, so it takes a new provider for the missing variable
    // to have its effect.
    ProviderPtr third(createProvider(nullptr));
    EXPECT_FALSE(getCcLogFs()->istraceActive(4));
}

// The configuration directory and the trace file may have any name: the
// stand-ins take them as UTF-8 and open them by their full Unicode names.
TEST(ProviderTest, TracingFindsAConfigDirAndTraceFileWithNonAsciiNames) {
    TempTree tree;
    // The name mixes Latin, Greek and CJK letters, which no single-byte code page can hold
    // together, so a narrowing conversion anywhere on the way would lose the directory.
    const std::filesystem::path dir = tree.root() / std::filesystem::path(u"config \u00c4\u03a3\u8a2d\u5b9a");
    const std::filesystem::path log = tree.root() / std::filesystem::path(u"trace \u0416\u03a9.log");
    std::filesystem::create_directories(dir);
    {
        // The inner scope closes the stream, so the settings are on disk before the factory reads
        // them.
        std::ofstream properties(dir / "ZelTrace.properties", std::ios::binary);
        properties << "level = 4\noutput = " << toUtf8(log.u16string()) << "\n";
    }
    platform::testsupport::setEnvironment("FSCANNER_CONFIG_DIR", toUtf8(dir.u16string()).c_str());
    {
        ProviderPtr provider(createProvider(nullptr));
        getCcLogFs()->traceMAX(__LINE__, "tests/provider", "test", "written %S\n", u"\u00e9t\u00e9");
    }
    platform::testsupport::unsetEnvironment("FSCANNER_CONFIG_DIR");
    ProviderPtr quiet(createProvider(nullptr));  // tracing off again, the file closed
    std::ifstream in(log, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // U+00E9 is the two bytes C3 A9 in UTF-8, so the match also shows that %S turned the UTF-16
    // argument into UTF-8.
    EXPECT_NE(content.find("written \xc3\xa9t\xc3\xa9"), std::string::npos) << "trace file: '" << content << "'";
}

// Two providers, destroyed in either order: the index stays usable while one lives.
void expectIndexUsable() {
    // A failed ASSERT leaves only this helper, not the calling test, which goes on with its own
    // checks.
    const std::uint32_t index = threadmarkslot::index();
    ASSERT_NE(index, platform::kTlsOutOfIndexes);
    int marker = 0;
    EXPECT_TRUE(platform::tlsSetValue(index, &marker));
    EXPECT_EQ(platform::tlsGetValue(index), &marker);
    // The slot still points at a local of this function; clearing it keeps a dangling pointer from
    // staying behind in the thread.
    platform::tlsSetValue(index, nullptr);
}

TEST(ProviderTest, ThreadMarkIndexLivesWhileAnyProviderLives) {
    // Both orders are run because the index must not depend on the provider that first obtained
    // it: it has to survive the first destruction and go with the second.
    for (const bool firstDiesFirst : {true, false}) {
        ProviderPtr first(createProvider(nullptr));
        const std::uint32_t index = threadmarkslot::index();
        ProviderPtr second(createProvider(nullptr));
        // The second provider joins the index already in use instead of taking another.
        EXPECT_EQ(threadmarkslot::index(), index);
        (firstDiesFirst ? first : second).reset();
        EXPECT_EQ(threadmarkslot::index(), index);
        expectIndexUsable();
        (firstDiesFirst ? second : first).reset();
        EXPECT_EQ(threadmarkslot::index(), platform::kTlsOutOfIndexes);
    }
}

// A copy would hold no reference to the thread-mark index, yet its destructor
// would drop one: the index would be released while the original lives.
TEST(ProviderTest, TheProviderCannotBeCopied) {
    // The traits are evaluated at compile time, so no provider is made and the thread-mark index
    // is left alone.
    EXPECT_FALSE(std::is_copy_constructible_v<FS_StandardProvider>);
    EXPECT_FALSE(std::is_copy_assignable_v<FS_StandardProvider>);
}

TEST(ProviderTest, ExecuteQueryOnEmptyQueryReturnsZero) {
    ProviderPtr provider(createProvider(nullptr));
    // No scan path is added, so there is nothing to walk and the query still has to end with 0,
    // not an error.
    TestQuery query;
    struct NoVisitor : FsFileVisitor {
        int visitFile(FsFileInfo*) override { return 0; }
    } visitor;
    EXPECT_EQ(provider->executeQuery(&visitor, &query, nullptr, 1000), 0);
}

}  // namespace
