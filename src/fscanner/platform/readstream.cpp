// What opening and reading a stream is on every platform: the error code's
// contract around the platform's openFile, and each request served from the
// buffer, which the platform's refill fills again whenever it is empty.
#include <cstring>

#include "platform/native.h"
#include "platform/platform.h"
#include "platform/readbuffer.h"

namespace platform::native {

// Gives back null with `code` set, or a stream with an empty buffer and `code` 0. A null path is
// turned away here, before the platform's openFile could see it.
ReadStream* openForReading(const char16_t* path, int* errorCode) {
    int ignored = 0;
    // With a null errorCode the value goes into a local, so the code below can write through
    // `code` without asking again.
    int& code = errorCode ? *errorCode : ignored;
    if (path == nullptr) {
        code = kErrnoOther;
        return nullptr;
    }
    ReadStream* stream = openFile(path, code);
    if (stream == nullptr) return nullptr;
    // openFile leaves this to its caller: a stream kept from an earlier file may still hold that
    // file's bytes, positions and end or error flags.
    stream->buffer.restart();
    code = 0;
    return stream;
}

ReadStream* openForReadingBeneath(const ListedEntry& file, int* errorCode) {
    int ignored = 0;
    int& code = errorCode ? *errorCode : ignored;
    // A listed file needs all three pointers; if one is missing the platform is not asked.
    if (file.base == nullptr || file.path == nullptr || file.entry == nullptr) {
        code = kErrnoOther;
        return nullptr;
    }
    ReadStream* stream = openFileBeneath(file, code);
    if (stream == nullptr) return nullptr;
    stream->buffer.restart();
    code = 0;
    return stream;
}

bool streamChanged(ReadStream* stream) { return changed(*stream); }

// Copies what is held, then refills and goes on until the request is met. With 10 bytes held and
// 25 asked for, it copies 10, refills, and copies 15 of the new ones.
std::size_t readStream(ReadStream* stream, void* out, std::size_t size) {
    ReadBuffer& buffer = stream->buffer;
    auto* to = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < size) {
        // Refilling only an empty buffer loses no unread byte. When refill gives nothing, the
        // bytes copied so far are still returned.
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

void readWholeFilesByStreams(WholeFile* files, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        WholeFile& file = files[i];
        file.length = 0;
        int code = 0;
        // This and the calls below go through the platform:: functions, not the ones above, so
        // that operations replaced in the table take effect here too.
        ReadStream* stream = platform::openForReadingBeneath(file.file, &code);
        if (stream == nullptr) {
            // A failed open must not leave 0 as its result, so a missing code becomes kErrnoOther.
            file.result = code != 0 ? code : kErrnoOther;
            file.error = platform::getLastError();
            continue;
        }
        file.length = platform::readStream(stream, file.buffer, file.capacity);
        // Room for one byte past the capacity. A read that fills the buffer exactly does not show
        // whether the file ends there: with a capacity of 100, a file grown to 101 bytes is found
        // by this extra read.
        unsigned char extra = 0;
        if (platform::streamHasError(stream) || (file.length < file.capacity && !platform::streamAtEnd(stream))) {
            file.result = kWholeFileReadFailed;
        } else if (file.length == file.capacity && platform::readStream(stream, &extra, 1) != 0) {
            file.result = kWholeFileChanged;  // more than the listing said it held
        } else {
            file.result = platform::streamChanged(stream) ? kWholeFileChanged : kWholeFileRead;
        }
        // Closed last, since the change check above needs the file still open.
        platform::closeStream(stream);
    }
}

}  // namespace platform::native

namespace platform {

ThreadStreams::ThreadStreams() { native::beginThreadStreams(); }
ThreadStreams::~ThreadStreams() { native::endThreadStreams(); }

}  // namespace platform
