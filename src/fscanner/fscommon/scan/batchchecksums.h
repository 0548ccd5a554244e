#pragma once
// The checksum engine for several files of one directory at once: MD5 of up
// to one file per lane of the multi-lane kernel, each lane fed its file's
// next block and refilled with the next file as soon as one is done; CRC32,
// Q32, SHA-256 and SHA-1 on their single-stream kernels over the same blocks. Each
// file is read and its values computed by the same rules as computeChecksums
// gives them (blocks, the order of the digests and the throttle's pause after
// each, short reads, results), and the files are handed back in the order they
// were added, each as soon as it and all before it are done.
//
// One per walk (or per thread that walks directories): it holds its files'
// entries, records and buffers, allocated once, and allocates nothing after.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "digest/md5lanes.h"
#include "fscommon/scan/descriptorwait.h"
#include "fscommon/scan/filechecksums.h"
#include "fscommon/scan/scancounters.h"
#include "platform/platform.h"

namespace fscommon {

class BatchChecksums {
public:
    // Files one batch holds.
    static constexpr std::size_t kCapacity = 32;

    // One file of the batch: its listing entry, as the caller added it, and
    // once done its values and computeChecksums' result; `opened` false when
    // it could not be opened (its values then are not computed).
    struct File {
        platform::FindData entry;
        FileChecksums checksums;
        int result = kChecksumsDone;
        bool opened = false;
        bool done = false;
        // Read whole before the lanes start (a small listed file): its bytes.
        const unsigned char* bytes = nullptr;
        std::size_t length = 0;
        bool readWhole = false;
    };
    using Report = void (*)(void* context, File& file);

    // With the MD5 lanes path in use.
    BatchChecksums();
    ~BatchChecksums();
    BatchChecksums(const BatchChecksums&) = delete;
    BatchChecksums& operator=(const BatchChecksums&) = delete;

    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == kCapacity; }
    std::size_t size() const { return count_; }
    // How many files are open at once.
    std::size_t lanes() const { return lanes_.width(); }

    // The next file's entry, for the caller to fill; not full().
    platform::FindData& add() { return files_[count_++].entry; }
    // The entry of the i-th file added.
    const platform::FindData& entry(std::size_t i) const { return files_[i].entry; }
    // Drops the files added, for a caller that computed them otherwise.
    void clear() { count_ = 0; }

    // Computes `request` (it must ask for MD5) for every file added, each
    // named by `directory` (`directoryLength` characters, with its trailing
    // separator) and its entry's name and opened beneath the listing `base`,
    // whose directory text is the first `baseLength` characters of
    // `directory` (null: by its full name, for files no walk listed); and hands each to `report` in the order added
    // once it and all before it are done; then holds no file. Should `report` throw, the files still open are closed
    // and the batch holds no file. Where a file cannot be opened for lack of descriptors while no lane of the batch
    // holds one, `descriptors` (when given) waits for one that others of the query hold.
    void run(std::uint32_t request, const char16_t* directory, std::size_t directoryLength, platform::FindHandle base,
             std::size_t baseLength, DescriptorWait* descriptors, Report report, void* context);

    // Small listed files are read whole, all at once, before the lanes
    // start: those up to this size, as long as they fit the batch's buffer.
    static constexpr std::size_t kWholeFileBytes = 64 * 1024;
    static constexpr std::size_t kWholeFilesBuffer = 1024 * 1024;

private:
    struct Lane;
    void readSmallFilesWhole();
    void startChecksums(FileChecksums& checksums) const;
    void startLane(std::size_t lane, std::size_t file, platform::ReadStream* stream);
    void digestBlock(Lane& lane, const std::uint8_t* block, std::size_t length, bool first);
    void computeWhole(File& file, std::size_t lane);
    void startNext(std::size_t lane);
    void readNext(std::size_t lane);
    void endFile(std::size_t lane, int result);
    void complete(std::size_t lane);
    void reportDone();
    void closeAll();

    digest::Md5Lanes lanes_;
    std::unique_ptr<File[]> files_;
    std::unique_ptr<Lane[]> laneStates_;
    std::size_t count_ = 0;
    // The run in progress.
    std::uint32_t request_ = 0;
    const char16_t* directory_ = nullptr;
    std::size_t directoryLength_ = 0;
    platform::FindHandle base_ = nullptr;
    std::size_t baseLength_ = 0;
    DescriptorWait* descriptors_ = nullptr;
    std::size_t nextOpen_ = 0;
    std::size_t nextReport_ = 0;
    std::size_t openStreams_ = 0;
    // A file put back after a failed open, to be tried again once a lane has
    // closed its file (retryReady_).
    bool retryPending_ = false;
    bool retryReady_ = false;
    std::size_t retryIndex_ = 0;
    Report report_ = nullptr;
    void* context_ = nullptr;
    BytesHashedCounter hashed_;  // the bytes read, counted for the walk of the thread running the batch
    // Made at the first batch of listed files: the bytes of the files read
    // whole, their full names, and what the platform is asked to read.
    std::unique_ptr<unsigned char[]> wholeBytes_;
    std::unique_ptr<char16_t[]> wholeNames_;
    std::unique_ptr<platform::WholeFile[]> wholeFiles_;
};

}  // namespace fscommon
