#pragma once
// What a walk of a tree must report, worked out from an independent listing
// of the tree (platform/testsupport/trees.h) rather than from the provider's
// own code: every entry that is neither a directory nor a link to one, in a
// directory whose drive-form path fits the walker's limit, named as the drive
// form shows names that are not UTF-8 or hold \, * or ?.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/testsupport/trees.h"
#include "recordingvisitor.h"

namespace expectedfiles {

// Longest directory text the walker lists (it needs room for "\*" and the terminator).
constexpr std::size_t kLongestDirectory = 257;

// One name in drive form: UTF-8 decoded to UTF-16; a byte that is not part of
// valid UTF-8 as U+DC00 plus the byte; \, * and ? as U+F000 plus the
// character, and the UTF-8 of those three stand-ins byte by byte.
std::u16string driveFormName(const std::string& bytes);

// The full drive-form names of the files a recursive walk of the drive root
// `driveRoot` ("T:\") must report, given everything below it. Entries below
// a directory whose path starts with one of `unlisted` are left out.
std::vector<std::u16string> expectedFiles(const std::u16string& driveRoot,
                                          const std::vector<platform::testsupport::TreeEntry>& entries,
                                          const std::vector<std::string>& unlisted = {});

// The full names of the files a visitor received, sorted.
std::vector<std::u16string> reportedFiles(const std::vector<VisitedFile>& files);

// The names that are in one sorted list and not in the other, and those
// found twice in `reported`, for a readable failure message.
std::string differences(const std::vector<std::u16string>& expected, const std::vector<std::u16string>& reported);

// Ends the test program when the guarded part does not finish in time: a walk
// that blocks would otherwise hang silently.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

}  // namespace expectedfiles
