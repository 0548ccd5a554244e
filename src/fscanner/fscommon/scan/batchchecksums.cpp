// The checksum engine for several files at once: a loop that hands the lanes
// of the MD5 kernel back to the files as they need blocks, and the rules of
// the single-file engine for each block.
#include "fscommon/scan/batchchecksums.h"

#include <algorithm>

#include "digest/crc32.h"
#include "digest/sha1.h"
#include "digest/sha256.h"
#include "host/base.h"

namespace fscommon {

// A lane's file: its index in the batch, its stream and the single-stream
// digests beside the lane's MD5.
struct BatchChecksums::Lane {
    std::size_t file = 0;
    platform::ReadStream* stream = nullptr;  // null once the file is read
    bool busy = false;
    bool firstBlock = true;
    int result = kChecksumsDone;
    digest::Crc32 crc32;
    digest::Crc32 q32;
    digest::Sha256 sha256;
    digest::Sha1 sha1;
    alignas(64) std::uint8_t block[kChecksumBlockSize];
};

// The blocks are left as they are: each is read before it is used.
BatchChecksums::BatchChecksums() : files_(new File[kCapacity]), laneStates_(new Lane[lanes_.width()]) {}

BatchChecksums::~BatchChecksums() { closeAll(); }

void BatchChecksums::closeAll() {
    for (std::size_t i = 0; i < lanes_.width(); ++i) {
        Lane& lane = laneStates_[i];
        if (lane.stream != nullptr) platform::closeStream(lane.stream);
        lane.stream = nullptr;
        if (lane.busy) lanes_.abandon(i);
        lane.busy = false;
    }
    openStreams_ = 0;
    count_ = 0;
}

void BatchChecksums::run(std::uint32_t request, const char16_t* directory, std::size_t directoryLength,
                         platform::FindHandle base, std::size_t baseLength, DescriptorWait* descriptors,
                         Report report, void* context) {
    request_ = request;
    directory_ = directory;
    directoryLength_ = directoryLength;
    base_ = base;
    baseLength_ = baseLength;
    descriptors_ = descriptors;
    report_ = report;
    context_ = context;
    nextOpen_ = nextReport_ = 0;
    hashed_ = BytesHashedCounter();
    for (std::size_t i = 0; i < count_; ++i) files_[i].done = false;
    retryPending_ = false;
    try {
        for (;;) {
            for (std::size_t lane = 0; lane < lanes_.width(); ++lane) {
                if (!laneStates_[lane].busy) startNext(lane);
            }
            reportDone();
            const std::uint32_t handed = lanes_.run();
            if (handed == 0) {
                // Every lane idle: a file put back is tried again now, when
                // no other holds a descriptor.
                if (retryPending_) continue;
                break;
            }
            for (std::size_t lane = 0; lane < lanes_.width(); ++lane) {
                if ((handed & (1u << lane)) == 0) continue;
                if (lanes_.ready(lane)) {
                    complete(lane);
                } else {
                    readNext(lane);
                }
            }
        }
        reportDone();
    } catch (...) {
        closeAll();
        throw;
    }
    count_ = 0;
}

// Opens the next file that can be opened into the lane and feeds its first
// block; files that cannot be opened are done at once. A file that fails to
// open for a reason other than its absence or its permissions while other
// lanes hold files open may have found no descriptor left, which the
// one-file engine would have had: it is put back, nothing else opened, and
// it is tried once more as soon as a lane has closed its file (and again
// each time, while the system says descriptors are what it lacks: other
// threads of the query may take the one given back first).
void BatchChecksums::startNext(std::size_t laneIndex) {
    Lane& lane = laneStates_[laneIndex];
    for (;;) {
        std::size_t index = 0;
        bool retrying = false;
        if (retryPending_) {
            if (!retryReady_ && openStreams_ > 0) return;
            index = retryIndex_;
            retryPending_ = false;
            retrying = true;
        } else if (nextOpen_ < count_) {
            index = nextOpen_++;
        } else {
            return;
        }
        File& file = files_[index];
        file.checksums.request = request_;
        file.checksums.ok = 1;
        file.checksums.bytesRead = 0;
        char16_t fullName[kFullNameUnits];
        joinFileName(fullName, directory_, directoryLength_, file.entry.fileName);
        int openCode = 0;
        platform::ReadStream* stream =
            base_ != nullptr
                ? platform::openForReadingBeneath(platform::ListedEntry{base_, fullName, baseLength_, &file.entry},
                                                  &openCode)
                : platform::openForReading(fullName, &openCode);
        if (stream == nullptr) {
            const bool mayLackDescriptor = openFailureResult(openCode) == kChecksumsOpenFailed;
            const bool lacksDescriptor = mayLackDescriptor && platform::isOutOfResources(platform::getLastError());
            if (mayLackDescriptor && openStreams_ > 0 && (!retrying || lacksDescriptor)) {
                retryPending_ = true;
                retryReady_ = false;
                retryIndex_ = index;
                return;
            }
            // No lane holds a descriptor to give back: others of the query may.
            if (openStreams_ == 0 && lacksDescriptor && descriptors_ != nullptr && descriptors_->wait()) {
                retryPending_ = true;  // the same file, at once
                retryReady_ = true;
                retryIndex_ = index;
                continue;
            }
            file.checksums.ok = 0;
            file.result = openFailureResult(openCode);
            file.opened = false;
            file.done = true;
            continue;
        }
        file.opened = true;
        ++openStreams_;
        lane.file = index;
        lane.stream = stream;
        lane.busy = true;
        lane.firstBlock = true;
        lane.result = kChecksumsDone;
        lane.crc32.reset();
        lane.q32.reset();
        lane.sha256.reset();
        lane.sha1.reset();
        lanes_.start(laneIndex);
        readNext(laneIndex);
        return;
    }
}

// The lane's next block, fed to every digest asked for with a pause after
// each; the end of the file or a failed read ends the lane's message.
void BatchChecksums::readNext(std::size_t laneIndex) {
    Lane& lane = laneStates_[laneIndex];
    const std::size_t length = platform::readStream(lane.stream, lane.block, kChecksumBlockSize);
    if (length == 0) {
        // No bytes: the end of the data, unless the stream failed.
        endFile(laneIndex, platform::streamHasError(lane.stream) ? kChecksumsShortRead : kChecksumsDone);
        return;
    }
    if (length < kChecksumBlockSize && !platform::streamAtEnd(lane.stream)) {
        endFile(laneIndex, kChecksumsShortRead);
        return;
    }
    hashed_.add(length);
    files_[lane.file].checksums.bytesRead += length;
    lanes_.feed(laneIndex, lane.block, length);
    CpuThreshold::doIteration();
    if ((request_ & kChecksumSha256) != 0) {
        lane.sha256.update(lane.block, length);
        CpuThreshold::doIteration();
    }
    if ((request_ & kChecksumSha1) != 0) {
        lane.sha1.update(lane.block, length);
        CpuThreshold::doIteration();
    }
    if ((request_ & kChecksumCrc32) != 0) {
        lane.crc32.update(lane.block, length);
        CpuThreshold::doIteration();
    }
    if ((request_ & kChecksumQ32) != 0 && lane.firstBlock) {
        lane.q32.update(lane.block, std::min(length, kQ32Length));
        CpuThreshold::doIteration();
    }
    lane.firstBlock = false;
    // A short block is the end (the stream said so): nothing more to read.
    if (length < kChecksumBlockSize) endFile(laneIndex, kChecksumsDone);
}

// Ends the file's reading: the stream closed, the MD5 padded (after a failed
// read the digests are those of the bytes read before, as computeChecksums
// leaves them).
void BatchChecksums::endFile(std::size_t laneIndex, int result) {
    Lane& lane = laneStates_[laneIndex];
    if (result == kChecksumsDone && platform::streamChanged(lane.stream)) result = kChecksumsChanged;
    platform::closeStream(lane.stream);
    lane.stream = nullptr;
    --openStreams_;
    retryReady_ = true;
    lane.result = result;
    lanes_.finish(laneIndex);
}

void BatchChecksums::complete(std::size_t laneIndex) {
    Lane& lane = laneStates_[laneIndex];
    File& file = files_[lane.file];
    FileChecksums& checksums = file.checksums;
    lanes_.digest(laneIndex, checksums.md5);
    lane.busy = false;
    checksums.crc32 = lane.crc32.value();
    checksums.q32 = lane.q32.value();
    if ((request_ & kChecksumSha256) != 0) {
        lane.sha256.finish(checksums.sha256);
    } else {
        storeEmptySha256(checksums);
    }
    if ((request_ & kChecksumSha1) != 0) {
        lane.sha1.finish(checksums.sha1);
    } else {
        storeEmptySha1(checksums);
    }
    if (lane.result != kChecksumsDone) checksums.ok = 0;
    file.result = lane.result;
    file.done = true;
}

void BatchChecksums::reportDone() {
    while (nextReport_ < nextOpen_ && files_[nextReport_].done) report_(context_, files_[nextReport_++]);
}

}  // namespace fscommon
