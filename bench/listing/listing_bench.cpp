// Listing speed: a tree of 200 directories of 1,000 files each, listed through
// the platform layer (names decoded, attributes, times and sizes filled) and
// by a bare getdents64 + fstatat loop, the floor to compare with.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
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
    fs::path root;
    Tree() {
        root = fs::temp_directory_path() / "fscanner-listing-bench";
        root += std::to_string(std::rand());
        for (int d = 0; d < kDirectories; ++d) {
            const fs::path directory = root / directoryName(d);
            fs::create_directories(directory);
            for (int f = 0; f < kFilesPerDirectory; ++f) {
                fs::path file = directory / "file-";
                file += std::to_string(f);
                file += ".txt";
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
    static Tree t;
    return t;
}

void PlatformListing(benchmark::State& state) {
    tree();
    std::u16string patterns[kDirectories];
    for (int d = 0; d < kDirectories; ++d) {
        std::string text = "T:\\";
        text.append(directoryName(d)).append("\\*");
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
    for (int d = 0; d < kDirectories; ++d) directories[d] = (t.root / directoryName(d)).string();
    long long entries = 0;
    for (auto _ : state) {
        for (const auto& directory : directories) entries += platform::testsupport::bareListing(directory);
    }
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
}

BENCHMARK(PlatformListing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareGetdentsFstatat)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
