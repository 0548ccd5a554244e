// Reading from a stream through its buffer, the same on every platform: each
// request is served from the buffer, which the platform's refill fills again
// whenever it is empty.
#include <cstring>

#include "platform/native.h"
#include "platform/readbuffer.h"

namespace platform::native {

std::size_t readStream(ReadStream* stream, void* out, std::size_t size) {
    ReadBuffer& buffer = stream->buffer;
    auto* to = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < size) {
        if (buffer.next == buffer.end && !refill(*stream)) break;
        std::size_t take = buffer.end - buffer.next;
        if (take > size - done) take = size - done;
        std::memcpy(to + done, buffer.bytes + buffer.next, take);
        buffer.next += take;
        done += take;
    }
    return done;
}

bool streamAtEnd(ReadStream* stream) { return stream->buffer.atEnd; }

bool streamHasError(ReadStream* stream) { return stream->buffer.hasError; }

}  // namespace platform::native
