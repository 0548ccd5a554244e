/*
 * Turns raw byte paths of a tree into the sorted drive-form names a walk must give, and words the
 * mismatch when a walk gives others. For each entry expectedFiles gets the directory from
 * directoryOf, drops it if that is too long, then adds the last name through driveFormName. Both
 * name lists come out sorted by UTF-16 code unit, which differences relies on. Watchdog stands
 * apart and bounds the time of the scope that holds it.
 */
#include "expectedfiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "textconv.h"

namespace expectedfiles {
namespace {

constexpr char16_t kEscape = 0xF000;

bool isStandIn(char32_t c) { return c == kEscape + '\\' || c == kEscape + '*' || c == kEscape + '?'; }

// The code point of a valid UTF-8 sequence at `i` and its length, or 0.
std::size_t validSequence(const std::string& bytes, std::size_t i, char32_t& c) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    if (b < 0x80) {
        c = b;
        return 1;
    }
    // Leads C0 and C1 could only begin overlong forms, and F5 and up only values past U+10FFFF, so
    // they are refused here.
    if (b >= 0xC2 && b <= 0xDF)
        length = 2, c = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF)
        length = 3, c = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4)
        length = 4, c = b & 0x07;
    else
        return 0;
    if (i + length > bytes.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not valid UTF-8.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // E0 80 AF gets this far and decodes to 0x2F, but three bytes must give at least 0x800, so it
    // is refused.
    if (c < smallest[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
    return length;
}

// Sets `slash` to npos for an entry directly in the root. A result longer than kLongestDirectory
// may be cut short, so it only tells the caller to drop the entry.
std::u16string directoryOf(const std::u16string& driveRoot, const std::string& path, std::size_t& slash) {
    slash = path.rfind('/');
    std::u16string directory = driveRoot;  // "T:\"
    if (slash == std::string::npos) return directory;
    std::size_t start = 0;
    // Beyond the walker's limit the rest does not matter: stop there, which
    // keeps a chain thousands of levels deep cheap.
    while (start <= slash && directory.size() <= kLongestDirectory) {
        // Always finds a slash, since `start` is not past the last one.
        const std::size_t end = path.find('/', start);
        if (directory.back() != u'\\') directory += u'\\';
        directory += driveFormName(path.substr(start, end - start));
        start = end + 1;
    }
    return directory;
}

}  // namespace

std::u16string driveFormName(const std::string& bytes) {
    std::u16string name;
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        const std::size_t length = validSequence(bytes, i, c);
        // A real U+F05C in a name (EF 81 9C) becomes DCEF DC81 DC9C, so it cannot be confused with
        // an escaped backslash.
        if (length == 0 || (length > 1 && isStandIn(c))) {
            name += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        if (c == '\\' || c == '*' || c == '?') {
            name += static_cast<char16_t>(kEscape + c);
        } else if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, which gives the pair D83D DE00.
            name += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            name += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            name += static_cast<char16_t>(c);
        }
        i += length;
    }
    return name;
}

std::vector<std::u16string> expectedFiles(const std::u16string& driveRoot,
                                          const std::vector<platform::testsupport::TreeEntry>& entries,
                                          const std::vector<std::string>& unlisted) {
    std::vector<std::u16string> files;
    for (const auto& entry : entries) {
        if (entry.directory || entry.linkToDirectory) continue;
        const bool hidden = std::any_of(unlisted.begin(), unlisted.end(), [&](const std::string& prefix) {
            // The added slash makes whole names match: "locked" hides "locked/sub/deeper.txt" but
            // not "locked2/a.txt".
            return entry.path.compare(0, prefix.size() + 1, prefix + "/") == 0;
        });
        if (hidden) continue;
        std::size_t slash = 0;
        std::u16string directory = directoryOf(driveRoot, entry.path, slash);
        if (directory.size() > kLongestDirectory) continue;
        if (directory.back() != u'\\') directory += u'\\';
        const std::string name = slash == std::string::npos ? entry.path : entry.path.substr(slash + 1);
        files.push_back(directory + driveFormName(name));
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::u16string> reportedFiles(const std::vector<VisitedFile>& files) {
    std::vector<std::u16string> names;
    names.reserve(files.size());
    for (const VisitedFile& file : files) names.push_back(file.fullName());
    std::sort(names.begin(), names.end());
    return names;
}

std::string differences(const std::vector<std::u16string>& expected, const std::vector<std::u16string>& reported) {
    std::vector<std::u16string> missing, extra, twice;
    // Copies count here: a name expected once and reported twice is in `extra` as well as in
    // `twice`.
    std::set_difference(expected.begin(), expected.end(), reported.begin(), reported.end(),
                        std::back_inserter(missing));
    std::set_difference(reported.begin(), reported.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    for (std::size_t i = 1; i < reported.size(); ++i) {
        if (reported[i] == reported[i - 1]) twice.push_back(reported[i]);
    }
    std::string text;
    const auto add = [&](const char* what, const std::vector<std::u16string>& names) {
        if (names.empty()) return;
        text += std::string(what) + " (" + std::to_string(names.size()) + "):";
        // Lists at most 20 names, while the heading gives the full count.
        for (std::size_t i = 0; i < names.size() && i < 20; ++i) text += "\n  " + toUtf8(names[i]);
        text += "\n";
    };
    add("not reported", missing);
    add("reported but not in the tree", extra);
    add("reported twice", twice);
    return text;
}

// The thread uses the other members at once, so it must stay the last one declared. The predicate
// covers a finish before the wait begins and spurious wakeups.
Watchdog::Watchdog(std::chrono::seconds limit)
    : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
              std::fprintf(stderr, "the walk did not end within %lld s\n", static_cast<long long>(limit.count()));
              std::abort();
          }
      }) {}

Watchdog::~Watchdog() {
    {
        // Setting the flag under the mutex keeps the wakeup from falling between the thread's
        // check and its sleep. The join must come before the members are destroyed.
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    done_.notify_all();
    thread_.join();
}

}  // namespace expectedfiles
