/*
 * Keeps one status line on a stream up to date from a thread of its own and ends it with a
 * summary. run() wakes at each interval, and draw() gathers the totals, fits the line to the
 * terminal and writes it under mutex_, which also covers the shown width and the reported
 * directory. Output to the same terminal passes through beforeOutput() and afterOutput(), which
 * hold that mutex for the whole write. start() comes first; finish() joins the thread before it
 * prints the last totals.
 */
#include "output/progress.h"

#include <utility>
#include <vector>

#include "output/textescape.h"
#include "platform/hostsupport/hostsupport.h"
#include "platform/utf.h"

namespace fscan {
namespace hs = platform::hostsupport;
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// Drawing a line needs a few KiB; the rest is room for the sanitizer builds.
constexpr std::size_t kThreadStack = std::size_t{256} << 10;
// Where the terminal cannot tell its width.
constexpr std::size_t kDefaultColumns = 80;

namespace utf = platform::utf;

// The bytes the character at text[i] takes; a byte that is not part of valid
// UTF-8 takes one, as an escaped byte in `c`.
std::size_t characterAt(const std::string& text, std::size_t i, char32_t& c) {
    std::size_t size = 0;
    c = utf::decodeNext(text.data() + i, text.size() - i, size, utf::BadInput::escapeBytes);
    return size;
}

// A character as a line shows it: control characters and bytes that are not
// UTF-8 as "?"; the bytes it takes in `text`, and its columns.
std::size_t shownAt(const std::string& text, std::size_t i, std::string& shown, std::size_t& columns) {
    char32_t c = 0;
    const std::size_t size = characterAt(text, i, c);
    // A control character could move the cursor and a stray byte has no known width; either would
    // make the counted columns wrong. Each becomes one "?" of one column and takes one byte.
    if (utf::isEscapedByte(c) || c < 0x20 || c == 0x7F) {
        shown += '?';
        columns = 1;
        return 1;
    }
    shown.append(text, i, size);
    columns = displayColumns(c);
    return size;
}

// The columns `text` takes on a terminal.
std::size_t columnsOf(const std::string& text) {
    std::size_t columns = 0;
    std::string scratch;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t width = 0;
        i += shownAt(text, i, scratch, width);
        columns += width;
    }
    return columns;
}

// The directory as it can be shown in at most `width` columns, the start
// cut off ("..." in its place).
std::string displayDirectory(const std::string& directory, std::size_t width) {
    // One cell per character, so that the cut never splits one. With width 10, "/home/user/src"
    // (14 columns) keeps its last 7 and gives "...ser/src". A two-column character that would pass
    // the limit is dropped whole, which leaves the result a column shorter.
    std::vector<std::pair<std::string, std::size_t>> cells;
    std::size_t total = 0;
    for (std::size_t i = 0; i < directory.size();) {
        std::string shown;
        std::size_t columns = 0;
        i += shownAt(directory, i, shown, columns);
        total += columns;
        cells.emplace_back(std::move(shown), columns);
    }
    std::string out;
    if (total <= width) {
        for (const auto& cell : cells) out += cell.first;
        return out;
    }
    // No room for the dots and one character: nothing is shown.
    if (width < 4) return out;
    // Keep the last characters that fit width - 3 columns.
    std::size_t first = cells.size(), used = 0;
    while (first > 0 && used + cells[first - 1].second <= width - 3) used += cells[--first].second;
    out = "...";
    for (std::size_t i = first; i < cells.size(); ++i) out += cells[i].first;
    return out;
}

// The start of a line that fits `width` columns.
std::string fitted(const std::string& line, std::size_t width) {
    std::string out;
    std::size_t used = 0;
    for (std::size_t i = 0; i < line.size();) {
        std::string shown;
        std::size_t columns = 0;
        const std::size_t size = shownAt(line, i, shown, columns);
        if (used + columns > width) break;
        out += shown;
        used += columns;
        i += size;
    }
    return out;
}

// Bytes in decimal units, as 1.2 GB.
std::string bytesText(double bytes) {
    static const char* const kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB"};
    std::size_t unit = 0;
    // 1234567 is divided twice and gives "1.2 MB"; 999 stays "999 B". The last unit is not left,
    // however large the number grows.
    while (bytes >= 1000 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
        bytes /= 1000;
        ++unit;
    }
    char text[32];
    if (unit == 0) {
        std::snprintf(text, sizeof text, "%.0f %s", bytes, kUnits[unit]);
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
    }
    return text;
}

}  // namespace

Progress::Progress(std::FILE* stream, OutputBuffer& output, bool outputIsTerminal,
                   FsScanProgressFunction providerProgress)
    : stream_(stream),
      output_(output),
      outputIsTerminal_(outputIsTerminal),
      providerProgress_(providerProgress),
      start_(Clock::now()) {
    if (outputIsTerminal_) output_.setWriteGuard(&beforeOutput, &afterOutput, this);
}

Progress::~Progress() {
    {
        // Set under the mutex: otherwise run() could test stopping_, miss the notification and
        // sleep for one more interval.
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    hs::joinThread(thread_);
    // The buffer may outlive this object and would call back into it at its next flush.
    output_.setWriteGuard(nullptr, nullptr, nullptr);
}

void Progress::guard(OutputBuffer& output) {
    // The buffer keeps a pointer to this object, so its last write must come before this object is
    // destroyed.
    if (outputIsTerminal_) output.setWriteGuard(&beforeOutput, &afterOutput, this);
}

void Progress::start() {
    startTotals_.size = sizeof startTotals_;
    // These totals are the zero point that totals() subtracts. A provider that fails here is
    // dropped for good, before the thread starts, since the thread reads the pointer without a
    // lock.
    if (providerProgress_ != nullptr && providerProgress_(&startTotals_) != 0) providerProgress_ = nullptr;
    start_ = Clock::now();
    if (!hs::startThread(kThreadStack, &runThread, this, thread_)) {
        std::fputs("fscan: the system refused the progress line a thread: only the summary is shown\n", stream_);
        std::fflush(stream_);
    }
}

void Progress::beforeOutput(void* progress) {
    auto* self = static_cast<Progress*>(progress);
    // Unlocked in afterOutput(), on the same thread. The mutex is not recursive, so nothing
    // between the two calls may use say() or directoryReported().
    self->mutex_.lock();
    self->clearLocked();
}

void Progress::afterOutput(void* progress) { static_cast<Progress*>(progress)->mutex_.unlock(); }

void Progress::directoryReported(const std::string& nativeDirectory) {
    // totals() has the directory from the provider, so the walk is spared the lock.
    if (providerProgress_ != nullptr) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    reportedDirectory_ = nativeDirectory;
}

void Progress::say(const std::string& line) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The line is not drawn again here: the next redraw brings it back below the message, which
    // must carry its own line feed.
    clearLocked();
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fflush(stream_);
}

void Progress::runThread(void* progress) { static_cast<Progress*>(progress)->run(); }

void Progress::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, kRedrawInterval, [this] { return stopping_; })) {
        // draw() takes the mutex itself. A stop requested while it runs is seen as soon as the
        // wait tests stopping_ again.
        lock.unlock();
        // Only a request: the walk's thread does the flush at its next reported file, as the
        // buffer has no lock for its text.
        if (outputIsTerminal_) flushDue_.store(true, std::memory_order_relaxed);
        draw();
        lock.lock();
    }
}

Progress::Totals Progress::totals() {
    Totals totals;
    if (providerProgress_ != nullptr) {
        FsScanProgress now{};
        now.size = sizeof now;
        if (providerProgress_(&now) == 0) {
            totals.fromProvider = true;
            // With 500 files seen at the start and 620 now, 120 are shown.
            totals.seen = now.filesSeen - startTotals_.filesSeen;
            totals.bytes = now.bytesHashed - startTotals_.bytesHashed;
            totals.directory = now.directory;
        }
    }
    return totals;
}

std::string Progress::counts(const Totals& totals, double seconds, bool live) const {
    const std::uint64_t reported = reported_.load(std::memory_order_relaxed);
    auto perSecond = [seconds](double amount) { return seconds > 0 ? amount / seconds : 0.0; };
    if (!totals.fromProvider) {
        return "fscan: " + std::to_string(reported) + (reported == 1 ? " file" : " files") + ", " +
               std::to_string(static_cast<std::uint64_t>(perSecond(static_cast<double>(reported)))) + "/s";
    }
    // With 12 files reported, 3000 seen and 6000000 bytes hashed in 2 seconds, the live line is
    // "fscan: 12 of 3000 files, 6.0 MB hashed (3.0 MB/s)". With nothing hashed the rate is that of
    // the files seen, "(1500/s)".
    std::string text = "fscan: " + std::to_string(reported) + " of " + std::to_string(totals.seen) +
                       (totals.seen == 1 ? " file" : " files");
    if (!live) text += " reported";
    if (totals.bytes > 0) {
        text += ", " + bytesText(static_cast<double>(totals.bytes)) + " hashed";
        if (live) text += " (" + bytesText(perSecond(static_cast<double>(totals.bytes))) + "/s)";
    } else if (live) {
        text += " (" + std::to_string(static_cast<std::uint64_t>(perSecond(static_cast<double>(totals.seen)))) + "/s)";
    }
    return text;
}

void Progress::draw() {
    const Totals now = totals();
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    std::string line = counts(now, seconds, true);
    std::string directory;
    if (now.fromProvider) {
        if (!now.directory.empty() && !hs::drivePathToNative(now.directory.c_str(), directory)) {
            appendUtf8Lenient(now.directory.data(), now.directory.size(), directory);
        }
    }
    // One column short of the terminal's width: a line that fills the last
    // column makes some terminals move to the next line. Asked at each
    // redraw, so that the line follows the terminal as it is resized.
    const std::size_t terminal = hs::terminalColumns(hs::Stream::error);
    const std::size_t width = (terminal > 0 ? terminal : kDefaultColumns) - 1;
    const std::lock_guard<std::mutex> lock(mutex_);
    // Read under the lock, since the walk's thread may be replacing it.
    if (!now.fromProvider) directory = reportedDirectory_;
    std::size_t columns = columnsOf(line);
    // The counts come first and the directory gets what is left: with width 79 and 30 columns of
    // counts, 79 - 30 - 2 = 47. The test below also keeps that unsigned subtraction from going
    // under zero.
    if (columns > width) {
        line = fitted(line, width);
        columns = columnsOf(line);
    } else if (!directory.empty() && columns + 2 < width) {
        line += ", ";
        line += displayDirectory(directory, width - columns - 2);
        columns = columnsOf(line);
    }
    std::string text = "\r" + line;
    // Spaces cover the tail of a longer line: after 60 columns, a line of 45 gets 15 of them.
    if (columns < shownColumns_) text.append(shownColumns_ - columns, ' ');
    std::fwrite(text.data(), 1, text.size(), stream_);
    std::fflush(stream_);
    shownColumns_ = columns;
}

void Progress::clearLocked() {
    if (shownColumns_ == 0) return;
    // The caller holds mutex_. A shown width of 40 gives 42 characters: a carriage return, 40
    // spaces and a carriage return that leaves the cursor at the start.
    std::string text(shownColumns_ + 2, ' ');
    text.front() = '\r';
    text.back() = '\r';
    std::fwrite(text.data(), 1, text.size(), stream_);
    std::fflush(stream_);
    shownColumns_ = 0;
}

void Progress::finish() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    hs::joinThread(thread_);
    // Flushed while the guard is still set, so that the line is erased before the last records
    // appear; the thread has ended and cannot draw it again.
    output_.flush();
    output_.setWriteGuard(nullptr, nullptr, nullptr);
    const Totals now = totals();
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1f", seconds);
    const std::string line = counts(now, seconds, false) + ", done in " + elapsed + " s\n";
    const std::lock_guard<std::mutex> lock(mutex_);
    clearLocked();
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fflush(stream_);
}

}  // namespace fscan
