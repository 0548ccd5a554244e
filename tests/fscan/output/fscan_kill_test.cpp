// fscan stopped by SIGTERM, SIGINT or SIGHUP while its output waits on a
// reader that is slower than the walk, as `timeout 5 fscan -0 ... | xargs -0`
// does: the reader gets whole records only, and fscan ends by the signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fscanrun.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testsupport.h"

namespace fs = std::filesystem;
using namespace fscantest;
using Signal = platform::testsupport::PipedProcess::Signal;

namespace {

const char* signalName(Signal signal) {
    switch (signal) {
        case Signal::interrupt: return "SIGINT";
        case Signal::terminate: return "SIGTERM";
        case Signal::hangup: return "SIGHUP";
    }
    return "?";
}

// Every run is killed while fscan is held in a write to a one-page pipe
// that the test has stopped reading, after it read at least a different
// amount of the output first. The names are long (200 bytes), so that a write cut
// anywhere but at a record's end is seen as a path the tree does not hold.
TEST(FscanKillTest, AKillWhileOutputWaitsLeavesOnlyWholeRecords) {
    if (!platform::testsupport::usesDriveTable()) GTEST_SKIP() << "no signals to stop a program with on Windows";
    FscanHarness h;
    std::set<std::string> paths;
    for (int d = 0; d < 4; ++d) {
        for (int f = 0; f < 600; ++f) {
            const std::string relative =
                "d" + std::to_string(d) + "/" + std::string(190, 'n') + "_" + std::to_string(f);
            h.tree().makeFile(relative);
            paths.insert(nativeText(h.tree().native(relative)));
        }
    }
    const std::size_t total = [&] {
        std::size_t bytes = 0;
        for (const std::string& path : paths) bytes += path.size() + 1;
        return bytes;
    }();
    ASSERT_GT(total, 500000u);

    platform::testsupport::ProcessOptions options;
    options.workingDirectory = h.tree().root().string();
    options.environment = {
        {"FSCANNER_DRIVES", h.drives()}, {"FSCANNER_CONFIG_DIR", std::nullopt}, {"FSCANNER_PROVIDER", std::nullopt}};
    int runs = 0;
    for (const Signal signal : {Signal::terminate, Signal::interrupt, Signal::hangup}) {
        for (const char* threads : {"1", "4"}) {
            // What is read before the kill: nothing, part of the first write,
            // past the first flush, far into the output.
            for (const std::size_t before :
                 {std::size_t{0}, std::size_t{3000}, std::size_t{70000}, std::size_t{200000}}) {
                SCOPED_TRACE(std::string(signalName(signal)) + ", -j " + threads + ", " + std::to_string(before) +
                             " bytes read first");
                platform::testsupport::PipedProcess fscan;
                ASSERT_TRUE(
                    fscan.start(fs::absolute(FSCAN_EXECUTABLE).string(), {"-j", threads, "-0", "."}, options, 4096));
                std::string out;
                // Each read takes all the pipe holds: a page read in part
                // would keep the pipe full for the writer with fewer bytes in it.
                while (out.size() < before && fscan.read(65536, out)) {
                }
                ASSERT_TRUE(fscan.waitUntilPipeFull());
                ASSERT_TRUE(fscan.send(signal));
                fscan.readToEnd(out);
                const platform::testsupport::PipedProcess::End end = fscan.wait();
                ++runs;

                EXPECT_EQ(end.signal, signal) << "exit code " << end.exitCode << ": " << fscan.errorOutput();
                EXPECT_LT(out.size(), total) << "the kill came after the output";
                ASSERT_FALSE(out.empty());
                EXPECT_EQ(out.back(), '\0')
                    << "the last record is cut: ..." << out.substr(out.size() - std::min<std::size_t>(out.size(), 40));
                std::size_t whole = 0;
                for (const std::string& record : splitRecords(out, '\0')) {
                    if (paths.count(record) != 0) {
                        ++whole;
                    } else {
                        ADD_FAILURE() << "not a path of the tree: " << record;
                    }
                }
                EXPECT_GT(whole, before / 300);
            }
        }
    }
    EXPECT_EQ(runs, 24);
}

}  // namespace
