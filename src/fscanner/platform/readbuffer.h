#pragma once
// What the platforms' read streams share: a large buffer that one native read
// fills and that is handed out in the sizes asked for, with fread's outcome (a
// request comes back short only at the end of the file or after an error),
// and one spare stream a thread, so that a file costs no allocation.
#include <cstddef>
#include <cstring>
#include <memory>

namespace platform::native {

struct ReadBuffer {
    static constexpr std::size_t kSize = 128 * 1024;

    bool atEnd = false;
    bool hasError = false;
    std::size_t next = 0;  // first unread byte
    std::size_t end = 0;   // bytes held
    unsigned char bytes[kSize];

    void restart() {
        atEnd = hasError = false;
        next = end = 0;
    }
};

// Copies up to `size` bytes out of `stream.buffer`, calling `refill(stream)`
// (false at the end of the file or on an error) whenever it is empty.
template <class Stream, class Refill>
std::size_t readBuffered(Stream& stream, void* out, std::size_t size, Refill refill) {
    ReadBuffer& buffer = stream.buffer;
    auto* to = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < size) {
        if (buffer.next == buffer.end && !refill(stream)) break;
        std::size_t take = buffer.end - buffer.next;
        if (take > size - done) take = size - done;
        std::memcpy(to + done, buffer.bytes + buffer.next, take);
        buffer.next += take;
        done += take;
    }
    return done;
}

// The thread's spare stream of a type: taken when a file opens, kept again
// when it closes or fails to open.
template <class Stream>
class SpareStream {
public:
    static std::unique_ptr<Stream> take() {
        if (spare_) return std::move(spare_);
        return std::make_unique<Stream>();
    }
    static void keep(std::unique_ptr<Stream> stream) {
        if (!spare_) spare_ = std::move(stream);
    }

private:
    static thread_local std::unique_ptr<Stream> spare_;
};

template <class Stream>
thread_local std::unique_ptr<Stream> SpareStream<Stream>::spare_;

}  // namespace platform::native
