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
                         platform::FindHandle base, std::size_t baseLength, DescriptorWait* descriptors, Report report,
                         void* context) {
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
    for (std::size_t i = 0; i < count_; ++i) {
        files_[i].done = false;
        files_[i].readWhole = false;
    }
    retryPending_ = false;
    try {
        if (base_ != nullptr) readSmallFilesWhole();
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

namespace {

// A file to read whole: a regular file listed as such with its status, small.
bool readableWhole(const platform::FindData& entry) {
    return entry.kind == platform::NodeKind::regular && (entry.unknownParts & platform::kUnknownStatus) == 0 &&
           entry.fileId != 0 && platform::listedSize(entry) <= BatchChecksums::kWholeFileBytes;
}

}  // namespace

// The batch's small files, read whole by one call of the platform (on Linux
// one io_uring submission for all): each is then done, or read whole and
// waiting for a lane, or left for a stream.
void BatchChecksums::readSmallFilesWhole() {
    if (wholeBytes_ == nullptr) {
        wholeBytes_.reset(new unsigned char[kWholeFilesBuffer]);
        wholeNames_.reset(new char16_t[kCapacity * kFullNameUnits]);
        wholeFiles_.reset(new platform::WholeFile[kCapacity]);
    }
    std::size_t used = 0, count = 0;
    std::size_t which[kCapacity];
    for (std::size_t i = 0; i < count_; ++i) {
        const platform::FindData& entry = files_[i].entry;
        const std::uint64_t size = platform::listedSize(entry);
        if (!readableWhole(entry) || used + size > kWholeFilesBuffer) continue;
        char16_t* name = wholeNames_.get() + count * kFullNameUnits;
        joinFileName(name, directory_, directoryLength_, entry.fileName);
        platform::WholeFile& whole = wholeFiles_[count];
        whole = platform::WholeFile{};
        whole.file = platform::ListedEntry{base_, name, baseLength_, &entry};
        whole.buffer = wholeBytes_.get() + used;
        whole.capacity = static_cast<std::size_t>(size);
        used += static_cast<std::size_t>(size);
        which[count++] = i;
    }
    if (count < 2) return;  // one alone gains nothing from it
    platform::readWholeFiles(wholeFiles_.get(), count);
    for (std::size_t k = 0; k < count; ++k) {
        const platform::WholeFile& whole = wholeFiles_[k];
        File& file = files_[which[k]];
        FileChecksums& checksums = file.checksums;
        startChecksums(checksums);
        switch (whole.result) {
            case platform::kWholeFileAsStream: break;
            case platform::kWholeFileRead:
                file.readWhole = true;
                file.bytes = whole.buffer;
                file.length = whole.length;
                break;
            case platform::kWholeFileReadFailed:
            case platform::kWholeFileChanged:
                file.opened = true;
                file.result = whole.result == platform::kWholeFileChanged ? kChecksumsChanged : kChecksumsShortRead;
                checksums.ok = 0;
                file.done = true;
                break;
            default:  // it could not be opened, or is not the file listed
                file.opened = false;
                file.result = openFailureResult(whole.result);
                checksums.ok = 0;
                checksums.openError = whole.error;
                file.done = true;
                break;
        }
    }
}

// The digests beside the lane's MD5 over one block (the first of its file
// when `first`), with a pause after each.
void BatchChecksums::digestBlock(Lane& lane, const std::uint8_t* block, std::size_t length, bool first) {
    if ((request_ & kChecksumSha256) != 0) {
        lane.sha256.update(block, length);
        CpuThreshold::doIteration();
    }
    if ((request_ & kChecksumSha1) != 0) {
        lane.sha1.update(block, length);
        CpuThreshold::doIteration();
    }
    if ((request_ & kChecksumCrc32) != 0) {
        lane.crc32.update(block, length);
        CpuThreshold::doIteration();
    }
    if ((request_ & kChecksumQ32) != 0 && first) {
        lane.q32.update(block, std::min(length, kQ32Length));
        CpuThreshold::doIteration();
    }
}

// A file's record before any of it is read: asked for, nothing read yet.
void BatchChecksums::startChecksums(FileChecksums& checksums) const {
    checksums.request = request_;
    checksums.ok = 1;
    checksums.bytesRead = 0;
    checksums.openError = 0;
}

// The lane given the file at `index` (read from `stream`, or whole when
// null), its digests started.
void BatchChecksums::startLane(std::size_t laneIndex, std::size_t index, platform::ReadStream* stream) {
    Lane& lane = laneStates_[laneIndex];
    lane.file = index;
    lane.stream = stream;
    lane.busy = true;
    lane.result = kChecksumsDone;
    lane.crc32.reset();
    lane.q32.reset();
    lane.sha256.reset();
    lane.sha1.reset();
    lanes_.start(laneIndex);
}

// A file read whole, in the lane: its bytes fed to MD5 at once, the other
// digests over them, block by block with a pause after each as for a stream.
void BatchChecksums::computeWhole(File& file, std::size_t laneIndex) {
    Lane& lane = laneStates_[laneIndex];
    file.opened = true;
    startLane(laneIndex, static_cast<std::size_t>(&file - files_.get()), nullptr);
    lanes_.feed(laneIndex, file.bytes, file.length);
    for (std::size_t at = 0; at < file.length; at += kChecksumBlockSize) {
        CpuThreshold::doIteration();
        digestBlock(lane, file.bytes + at, std::min(kChecksumBlockSize, file.length - at), at == 0);
    }
    hashed_.add(file.length);
    file.checksums.bytesRead = file.length;
    lanes_.finish(laneIndex);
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
        if (file.done) continue;  // read whole and judged already
        if (file.readWhole) {
            computeWhole(file, laneIndex);
            return;
        }
        startChecksums(file.checksums);
        char16_t fullName[kFullNameUnits];
        joinFileName(fullName, directory_, directoryLength_, file.entry.fileName);
        int openCode = 0;
        platform::ReadStream* stream =
            base_ != nullptr ? platform::openForReadingBeneath(
                                   platform::ListedEntry{base_, fullName, baseLength_, &file.entry}, &openCode)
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
            file.checksums.openError = platform::getLastError();
            file.result = openFailureResult(openCode);
            file.opened = false;
            file.done = true;
            continue;
        }
        file.opened = true;
        ++openStreams_;
        startLane(laneIndex, index, stream);
        lane.firstBlock = true;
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
    digestBlock(lane, lane.block, length, lane.firstBlock);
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
