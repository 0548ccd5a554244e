// computeChecksums on a page-cached file: 1 GiB by default, or
// FSCANNER_BENCH_FILE_MIB MiB, written once to a temporary directory, read once
// to bring it into the page cache, and shown to the provider as drive B:.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fscommon/scan/filechecksums.h"
#include "platform/testsupport/testsupport.h"

using namespace fscommon;

namespace {

namespace fs = std::filesystem;

// Times computeChecksums on one large temporary file for several sets of requested checksums. The
// first benchmark to run creates the file through benchFile, the later ones share it, and it is
// removed when the static object is destroyed at exit. Creation happens before the timed loop, so
// writing and warming the file are not measured.
class BenchFile {
public:
    BenchFile() {
        const char* mib = std::getenv("FSCANNER_BENCH_FILE_MIB");
        // The shift turns MiB into bytes: the default 1024 becomes 1073741824. Text that is not a
        // number parses as 0 and gives an empty file.
        size_ = static_cast<std::size_t>(mib ? std::strtoull(mib, nullptr, 10) : 1024) << 20;
        // The random suffix keeps runs at the same time from sharing a directory that one of them
        // will delete.
        directory_ = fs::temp_directory_path() / ("fscanner-bench-" + std::to_string(std::random_device{}()));
        fs::create_directories(directory_);
        const fs::path file = directory_ / "big.bin";
        std::vector<char> chunk(1 << 20);
        std::mt19937_64 random(1);
        for (auto& c : chunk) c = static_cast<char>(random());
        {
            // The inner scope closes the stream, so the buffered tail is written out before the
            // file is read back.
            std::ofstream out(file, std::ios::binary);
            for (std::size_t done = 0; done < size_; done += chunk.size()) {
                chunk[0] = static_cast<char>(done >> 20);  // no two chunks alike
                out.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), size_ - done)));
            }
        }
        {
            std::ifstream in(file, std::ios::binary);
            while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
            }
        }
        if (platform::testsupport::usesDriveTable()) {
            platform::testsupport::setEnvironment("FSCANNER_DRIVES", ("B:=" + directory_.string()).c_str());
            name_ = u"B:\\big.bin";
        } else {
            name_ = file.u16string();
        }
    }
    ~BenchFile() {
        std::error_code error;
        // The error_code overload is used so that a failed removal does not throw out of the
        // destructor.
        fs::remove_all(directory_, error);
    }
    // The pointer belongs to name_ and is valid as long as the object lives.
    const char16_t* name() const { return name_.c_str(); }
    std::size_t size() const { return size_; }

private:
    fs::path directory_;
    std::u16string name_;
    std::size_t size_ = 0;
};

const BenchFile& benchFile() {
    static const BenchFile file;
    return file;
}

void Engine(benchmark::State& state, std::uint32_t request) {
    const BenchFile& file = benchFile();
    FileChecksums sums;
    sums.request = request;
    for (auto _ : state) {
        // Any result other than 0 ends the benchmark with an error, so a failed read is not
        // reported as a fast one.
        if (computeChecksums(sums, file.name()) != 0) {
            state.SkipWithError("the file could not be read");
            return;
        }
        benchmark::DoNotOptimize(sums);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

// The names are the macro's text: the formatter keeps out of them.
// clang-format off
BENCHMARK_CAPTURE(Engine, crc32+md5+sha256, kChecksumCrc32 | kChecksumMd5 | kChecksumSha256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// clang-format on
BENCHMARK_CAPTURE(Engine, md5, kChecksumMd5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Engine, sha256, kChecksumSha256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Engine, sha1, kChecksumSha1)->Unit(benchmark::kMillisecond)->UseRealTime();
// hashdeep's three digests of a file, as --format hashdeep --hash sha1 asks them.
// clang-format off
BENCHMARK_CAPTURE(Engine, md5+sha1+sha256, kChecksumMd5 | kChecksumSha1 | kChecksumSha256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// clang-format on
BENCHMARK_CAPTURE(Engine, crc32, kChecksumCrc32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
