/*
 * Keeps one status line up to date in place, using carriage returns and blanks. Drawing and
 * erasing share the length of the line last shown, which tells each how much to blank out; zero
 * means nothing is on screen. Buffers hooked by the constructor or by watch have the line erased
 * before they write, and a later draw puts it back.
 */
#include "progress.h"

#include "platform/utf.h"

namespace fscan {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr std::size_t kLineWidth = 79;

namespace utf = platform::utf;

void onOutputWrite(void* progress) { static_cast<Progress*>(progress)->clear(); }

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

}  // namespace

Progress::Progress(std::FILE* stream, OutputBuffer& output, bool outputIsTerminal)
    : stream_(stream), output_(output), outputIsTerminal_(outputIsTerminal), start_(Clock::now()),
      nextDraw_((start_ + kRedrawInterval).time_since_epoch().count()) {
    output_.setBeforeWrite(&onOutputWrite, this);
}

// Nothing here unhooks this buffer again, as finish does for output_, so this object must outlive
// the buffer's writes.
void Progress::watch(OutputBuffer& output) { output.setBeforeWrite(&onOutputWrite, this); }

std::string Progress::counts(Clock::time_point now) const {
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const std::uint64_t files = files_.load(std::memory_order_relaxed);
    const auto rate = static_cast<std::uint64_t>(seconds > 0 ? static_cast<double>(files) / seconds : 0);
    return "fscan: " + std::to_string(files) + (files == 1 ? " file" : " files") + ", " +
           std::to_string(rate) + "/s";
}

void Progress::draw(Clock::time_point now, const std::string& nativeDirectory) {
    std::unique_lock<std::mutex> lock;
    if (streamLock_ != nullptr) {
        // A reporting thread skips the redraw rather than wait for the stream. The due time is
        // tested again under the lock because another thread may have drawn since fileReported
        // looked.
        lock = std::unique_lock<std::mutex>(*streamLock_, std::try_to_lock);
        if (!lock.owns_lock() || now.time_since_epoch().count() < nextDraw_.load(std::memory_order_relaxed)) return;
    }
    nextDraw_.store((now + kRedrawInterval).time_since_epoch().count(), std::memory_order_relaxed);
    // With several threads each flushes its own output.
    if (outputIsTerminal_ && streamLock_ == nullptr) output_.flush();
    std::string line = counts(now) + ", ";
    // The directory gets what the counts leave: after the 21 characters of "fscan: 1 file, 10/s, "
    // 58 remain. The comparison keeps the unsigned subtraction from wrapping.
    line += displayDirectory(nativeDirectory, kLineWidth > line.size() ? kLineWidth - line.size() : 0);
    std::string text = "\r" + line;
    if (line.size() < shownLength_) text.append(shownLength_ - line.size(), ' ');
    std::fwrite(text.data(), 1, text.size(), stream_);
    std::fflush(stream_);
    shownLength_ = line.size();
}

void Progress::clear() {
    if (shownLength_ == 0) return;
    // For a length of 40 this is a return, 40 blanks and a return, leaving the cursor at the left
    // edge.
    std::string text(shownLength_ + 2, ' ');
    text.front() = '\r';
    text.back() = '\r';
    std::fwrite(text.data(), 1, text.size(), stream_);
    std::fflush(stream_);
    shownLength_ = 0;
}

void Progress::finish() {
    output_.flush();
    clear();
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1f", seconds);
    const std::string line = counts(now) + ", done in " + elapsed + " s\n";
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fflush(stream_);
    // output_ may still be flushed later, by its destructor at the latest, and must not call back
    // into an object that may be gone.
    output_.setBeforeWrite(nullptr, nullptr);
}

}  // namespace fscan
