/*
 * Drains a platform directory listing into plain values that tests can compare, and ends a test
 * program that hangs. list() runs a whole listing from the first call to the close and turns each
 * raw record into an Entry through entryOf() and unixSeconds(). The Listing it returns holds
 * copies, so it stays usable after the handle is closed. Watchdog works apart from this: it guards
 * the scope it lives in with a second thread, which its destructor tells to stop and then joins.
 */
#pragma once
// Listing helpers shared by the listing tests.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace listingtest {

namespace fs = std::filesystem;

constexpr std::uint32_t kDir = platform::kAttributeDirectory;
constexpr std::uint32_t kReparse = platform::kAttributeReparsePoint;
constexpr std::uint64_t kFiveGiB = 5ull << 30;
constexpr std::int64_t kBillionSeconds = 1000000000;  // 2001-09-09 01:46:40 UTC

struct Entry {
    std::u16string name;
    std::uint32_t attributes;
    std::uint64_t size;
    std::int64_t writeSeconds;
};

// The two halves form one count of 100-nanosecond ticks since 1601. Subtracting the ticks up to
// 1970 and dividing by ten million gives Unix seconds, with fractions dropped: a count of
// 126444736000000000 leaves 10000000000000000, which is 1000000000 seconds.
inline std::int64_t unixSeconds(const platform::FileTime& t) {
    const auto count = static_cast<std::int64_t>((std::uint64_t{t.highDateTime} << 32) | t.lowDateTime);
    return (count - 116444736000000000) / 10000000;
}

inline Entry entryOf(const platform::FindData& data) {
    // The high half is widened to 64 bits before the shift, or its bits would be lost. Five GiB
    // arrives as high 1 and low 1073741824.
    return {data.fileName, data.fileAttributes, (std::uint64_t{data.fileSizeHigh} << 32) | data.fileSizeLow,
            unixSeconds(data.lastWriteTime)};
}

// Every entry of a listing in the order given; `error` is the last error at
// its end (18 for a complete listing) or of the failed first call.
struct Listing {
    std::vector<Entry> entries;
    std::uint32_t error = 0;
    std::vector<std::u16string> names() const {
        std::vector<std::u16string> out;
        for (const auto& e : entries) out.push_back(e.name);
        return out;
    }
    // The comparison is exact, including case. The pointer refers into `entries`, so it is valid
    // only while this Listing lives and the vector is unchanged; an absent name gives null.
    const Entry* find(const std::u16string& name) const {
        for (const auto& e : entries) {
            if (e.name == name) return &e;
        }
        return nullptr;
    }
};

inline Listing list(const std::u16string& pattern) {
    Listing result;
    platform::FindData data;
    const platform::FindHandle handle = platform::findFirstFile(pattern.c_str(), &data);
    if (handle == nullptr) {
        result.error = platform::getLastError();
        return result;
    }
    // The first call has already filled `data`, so it is stored before the next record is asked
    // for.
    do result.entries.push_back(entryOf(data));
    while (platform::findNextFile(handle, &data));
    // Read before the two calls below, since either may replace the last error.
    result.error = platform::getLastError();
    EXPECT_FALSE(platform::findNextFile(handle, &data)) << "a listing stays at its end";
    EXPECT_TRUE(platform::findClose(handle));
    return result;
}

// A set drops both order and repeats, so an entry listed twice does not show here.
inline std::set<std::u16string> nameSet(const Listing& listing) {
    const auto names = listing.names();
    return {names.begin(), names.end()};
}

inline void setWriteTime(const fs::path& path, std::int64_t seconds) {
    fs::last_write_time(path,
                        std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{seconds}}));
}

// Aborts the test program when the guarded calls do not return in time: a
// listing or status call that blocks would otherwise hang silently.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
                  std::fprintf(stderr, "a platform call blocked\n");
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            // The flag changes under the lock, so the thread cannot miss it between testing it and
            // going to sleep. The lock is released before the join because the thread needs the
            // mutex to leave its wait.
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    // Declared last so that the mutex, condition and flag exist before the thread starts using
    // them.
    std::thread thread_;
};

}  // namespace listingtest
