// Listing speed: a tree of 200 directories of 1,000 files each, listed through
// the platform layer (names decoded, attributes, times and sizes filled) and
// by a bare getdents64 + fstatat loop, the floor to compare with; and the
// decoding of names alone, for names of four kinds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/namecodec.h"
#include "platform/testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDirectories = 200;
constexpr int kFilesPerDirectory = 1000;

std::string directoryName(int d) {
    std::string name = "d";
    name.append(std::to_string(d));
    return name;
}

struct Tree {
    // The constructor writes all 200,000 files and then publishes the root as a drive, so a
    // listing through T: works only once a Tree exists.
    fs::path root;
    Tree() {
        root = fs::temp_directory_path() / "fscanner-listing-bench";
        root += std::to_string(std::rand());
        for (int d = 0; d < kDirectories; ++d) {
            const fs::path directory = root / directoryName(d);
            fs::create_directories(directory);
            for (int f = 0; f < kFilesPerDirectory; ++f) {
                // The slash operator starts a new path component while += extends the last one, so
                // f = 7 gives file-7.txt inside the directory.
                fs::path file = directory / "file-";
                file += std::to_string(f);
                file += ".txt";
                // The content is the file's own number, so sizes run from 1 to 3 bytes. The
                // temporary stream closes at the end of the statement, leaving one file open at a
                // time.
                std::ofstream(file) << f;
            }
        }
        std::string setting = "T:=";
        setting.append(root.string());
        platform::testsupport::setEnvironment("FSCANNER_DRIVES", setting.c_str());
    }
    ~Tree() { fs::remove_all(root); }
};

const Tree& tree() {
    // Built on the first call and shared by both listing benchmarks; its destructor removes the
    // files at normal program exit.
    static Tree t;
    return t;
}

void PlatformListing(benchmark::State& state) {
    // Called for its side effects, before the timed loop: it creates the files and sets the drive
    // mapping that the T: patterns need.
    tree();
    std::u16string patterns[kDirectories];
    for (int d = 0; d < kDirectories; ++d) {
        std::string text = "T:\\";
        text.append(directoryName(d)).append("\\*");
        // Built ahead of the timing; d = 7 gives T:\d7\*.
        patterns[d].assign(text.begin(), text.end());
    }
    long long entries = 0;
    for (auto _ : state) {
        for (const auto& pattern : patterns) {
            platform::FindData data;
            const platform::FindHandle handle = platform::findFirstFile(pattern.c_str(), &data);
            if (handle == nullptr) {
                state.SkipWithError("listing failed");
                return;
            }
            // The first call has already filled data with an entry, so the body must run before
            // findNextFile overwrites it.
            do {
                ++entries;
                benchmark::DoNotOptimize(data.fileSizeLow);
            } while (platform::findNextFile(handle, &data));
            platform::findClose(handle);
        }
    }
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
}

void BareGetdentsFstatat(benchmark::State& state) {
    const Tree& t = tree();
    std::string directories[kDirectories];
    // Native paths, since this listing does not go through the T: mapping.
    for (int d = 0; d < kDirectories; ++d) directories[d] = (t.root / directoryName(d)).string();
    long long entries = 0;
    for (auto _ : state) {
        for (const auto& directory : directories) entries += platform::testsupport::bareListing(directory);
    }
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
}

// A thousand names of one kind: ASCII, accented Latin, CJK, and names with
// bytes that are not UTF-8.
void NameDecoding(benchmark::State& state) {
    // The benchmark's argument, 0 to 3, indexes this table and kKinds alike, so their order and
    // the registered range must stay in step.
    static const char* const kStems[] = {"file-", "r\xc3\xa9sum\xc3\xa9-\xc3\xa9t\xc3\xa9-",
                                         "\xe6\x96\x87\xe4\xbb\xb6\xe5\x90\x8d-", "bad\xff\xfe-"};
    static const char* const kKinds[] = {"ascii", "latin", "cjk", "bad bytes"};
    const auto kind = static_cast<std::size_t>(state.range(0));
    std::vector<std::string> names;
    std::size_t bytes = 0;
    for (int i = 0; i < 1000; ++i) {
        names.push_back(kStems[kind] + std::to_string(i) + ".txt");
        bytes += names.back().size();
    }
    // The longest name here is 22 bytes, an accented stem with three digits and the extension, so
    // 260 units leave ample room.
    char16_t units[260];
    for (auto _ : state) {
        for (const std::string& name : names) {
            benchmark::DoNotOptimize(platform::posix::decodeName(name.data(), name.size(), units, 260));
            benchmark::ClobberMemory();
        }
    }
    // bytes is the encoded size of one pass over the thousand names, hence the product with the
    // iterations.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetLabel(kKinds[kind]);
}

// Wall time counts waits on the file system, which CPU time would omit, and makes entries/s a
// wall-clock rate.
BENCHMARK(PlatformListing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareGetdentsFstatat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(NameDecoding)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
