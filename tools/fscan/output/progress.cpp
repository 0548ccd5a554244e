#include "output/progress.h"

#include "platform/hostsupport.h"
#include "platform/utf.h"
#include "output/textescape.h"

namespace fscan {
namespace hs = platform::hostsupport;
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// Drawing a line needs a few KiB; the rest is room for the sanitizer builds.
constexpr std::size_t kThreadStack = std::size_t{256} << 10;
constexpr std::size_t kLineWidth = 79;

namespace utf = platform::utf;

// The bytes the character at text[i] takes; a byte that is not part of valid
// UTF-8 takes one, as an escaped byte in `c`.
std::size_t characterAt(const std::string& text, std::size_t i, char32_t& c) {
    std::size_t size = 0;
    c = utf::decodeNext(text.data() + i, text.size() - i, size, utf::BadInput::escapeBytes);
    return size;
}

// The directory as it can be shown on one line of at most `width` characters:
// control characters and bytes that are not UTF-8 as "?", the start cut off.
std::string displayDirectory(const std::string& directory, std::size_t width) {
    std::string shown;
    std::size_t characters = 0;
    std::size_t i = 0;
    while (i < directory.size()) {
        char32_t c = 0;
        const std::size_t size = characterAt(directory, i, c);
        if (utf::isEscapedByte(c) || c < 0x20 || c == 0x7F) {
            shown += '?';
            ++i;
        } else {
            shown.append(directory, i, size);
            i += size;
        }
        ++characters;
    }
    if (characters <= width || width < 4) return shown;
    // Keep the last width - 3 characters.
    std::size_t drop = characters - (width - 3);
    std::size_t position = 0;
    while (drop > 0 && position < shown.size()) {
        char32_t c = 0;
        position += characterAt(shown, position, c);
        --drop;
    }
    return "..." + shown.substr(position);
}

// Bytes in decimal units, as 1.2 GB.
std::string bytesText(double bytes) {
    static const char* const kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB"};
    std::size_t unit = 0;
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
    : stream_(stream), output_(output), outputIsTerminal_(outputIsTerminal), providerProgress_(providerProgress),
      start_(Clock::now()) {
    if (outputIsTerminal_) output_.setWriteGuard(&beforeOutput, &afterOutput, this);
}

Progress::~Progress() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    hs::joinThread(thread_);
    output_.setWriteGuard(nullptr, nullptr, nullptr);
}

void Progress::guard(OutputBuffer& output) {
    if (outputIsTerminal_) output.setWriteGuard(&beforeOutput, &afterOutput, this);
}

void Progress::start() {
    startTotals_.size = sizeof startTotals_;
    if (providerProgress_ != nullptr && providerProgress_(&startTotals_) != 0) providerProgress_ = nullptr;
    start_ = Clock::now();
    if (!hs::startThread(kThreadStack, &runThread, this, thread_)) {
        std::fputs("fscan: the system refused the progress line a thread: only the summary is shown\n", stream_);
        std::fflush(stream_);
    }
}

void Progress::beforeOutput(void* progress) {
    auto* self = static_cast<Progress*>(progress);
    self->mutex_.lock();
    self->clearLocked();
}

void Progress::afterOutput(void* progress) { static_cast<Progress*>(progress)->mutex_.unlock(); }

void Progress::directoryReported(const std::string& nativeDirectory) {
    if (providerProgress_ != nullptr) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    reportedDirectory_ = nativeDirectory;
}

void Progress::say(const std::string& line) {
    const std::lock_guard<std::mutex> lock(mutex_);
    clearLocked();
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fflush(stream_);
}

void Progress::runThread(void* progress) { static_cast<Progress*>(progress)->run(); }

void Progress::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, kRedrawInterval, [this] { return stopping_; })) {
        lock.unlock();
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
    std::string text = "fscan: " + std::to_string(reported) + " of " + std::to_string(totals.seen) +
                       (totals.seen == 1 ? " file" : " files");
    if (!live) text += " reported";
    if (totals.bytes > 0) {
        text += ", " + bytesText(static_cast<double>(totals.bytes)) + " hashed";
        if (live) text += " (" + bytesText(perSecond(static_cast<double>(totals.bytes))) + "/s)";
    } else if (live) {
        text += " (" + std::to_string(static_cast<std::uint64_t>(perSecond(static_cast<double>(totals.seen)))) +
                "/s)";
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
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!now.fromProvider) directory = reportedDirectory_;
    if (!directory.empty()) {
        line += ", ";
        line += displayDirectory(directory, kLineWidth > line.size() ? kLineWidth - line.size() : 0);
    }
    std::string text = "\r" + line;
    if (line.size() < shownLength_) text.append(shownLength_ - line.size(), ' ');
    std::fwrite(text.data(), 1, text.size(), stream_);
    std::fflush(stream_);
    shownLength_ = line.size();
}

void Progress::clearLocked() {
    if (shownLength_ == 0) return;
    std::string text(shownLength_ + 2, ' ');
    text.front() = '\r';
    text.back() = '\r';
    std::fwrite(text.data(), 1, text.size(), stream_);
    std::fflush(stream_);
    shownLength_ = 0;
}

void Progress::finish() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    hs::joinThread(thread_);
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
