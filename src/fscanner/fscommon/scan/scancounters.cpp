#include "fscommon/scan/scancounters.h"

#include <atomic>

namespace fscommon {

// One walk's counts. Its owner writes the numbers with plain loads and
// stores; only the shared slot is added to atomically. The directory is
// published under a sequence number, odd while it is being written, so that a
// reader takes a whole one or tries again.
struct alignas(64) ScanCounterSlot {
    constexpr explicit ScanCounterSlot(bool isShared = false) : shared(isShared) {}

    std::atomic<std::uint64_t> filesSeen{0};
    std::atomic<std::uint64_t> bytesHashed{0};
    std::atomic<std::uint64_t> directoriesEntered{0};
    std::atomic<bool> inUse{false};
    const bool shared;
    std::atomic<std::uint64_t> walkNumber{0};  // which walk holds it: the newest has the highest
    std::atomic<std::uint32_t> sequence{0};
    std::atomic<char16_t> directory[platform::kMaxPath];

    void add(std::atomic<std::uint64_t>& counter, std::uint64_t amount) {
        if (shared) {
            counter.fetch_add(amount, std::memory_order_relaxed);
        } else {
            counter.store(counter.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
        }
    }
};

namespace {

constexpr std::size_t kSlots = 64;

ScanCounterSlot gSlots[kSlots];
ScanCounterSlot gSharedSlot(true);  // for walks that find every slot taken
std::atomic<std::uint64_t> gWalks{0};

thread_local ScanCounterSlot* tCurrentSlot = nullptr;

ScanCounterSlot* claimSlot() {
    for (ScanCounterSlot& slot : gSlots) {
        bool expected = false;
        if (!slot.inUse.load(std::memory_order_relaxed) &&
            slot.inUse.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
            return &slot;
        }
    }
    return &gSharedSlot;
}

// A copy of the slot's directory, or false while it is being written.
bool copyDirectory(const ScanCounterSlot& slot, char16_t* out) {
    const std::uint32_t before = slot.sequence.load(std::memory_order_acquire);
    if ((before & 1) != 0) return false;
    // Each unit is read with acquire: a unit of a later write brings that
    // write's odd sequence number with it, so the test below sees it.
    for (std::size_t i = 0; i < platform::kMaxPath; ++i) {
        out[i] = slot.directory[i].load(std::memory_order_acquire);
        if (out[i] == 0) break;
    }
    out[platform::kMaxPath - 1] = 0;
    return slot.sequence.load(std::memory_order_relaxed) == before;
}

}  // namespace

WalkCounting::WalkCounting() : slot_(claimSlot()), previous_(tCurrentSlot) {
    if (!slot_->shared) {
        slot_->walkNumber.store(gWalks.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        directoryEntered(u"", 0);
    }
    tCurrentSlot = slot_;
}

WalkCounting::~WalkCounting() {
    tCurrentSlot = previous_;
    if (!slot_->shared) slot_->inUse.store(false, std::memory_order_release);
}

void WalkCounting::fileSeen() { slot_->add(slot_->filesSeen, 1); }

void WalkCounting::directoryEntered(const char16_t* directory, std::size_t length) {
    ScanCounterSlot& slot = *slot_;
    slot.add(slot.directoriesEntered, length == 0 ? 0 : 1);
    if (slot.shared) return;
    if (length >= platform::kMaxPath) length = platform::kMaxPath - 1;
    const std::uint32_t sequence = slot.sequence.load(std::memory_order_relaxed);
    slot.sequence.store(sequence + 1, std::memory_order_relaxed);
    // Released unit by unit rather than after a fence, which the thread
    // sanitizer cannot follow; on x86 both are plain stores.
    for (std::size_t i = 0; i < length; ++i) slot.directory[i].store(directory[i], std::memory_order_release);
    slot.directory[length].store(0, std::memory_order_release);
    slot.sequence.store(sequence + 2, std::memory_order_release);
}

BytesHashedCounter::BytesHashedCounter() : slot_(tCurrentSlot) {}

void BytesHashedCounter::add(std::size_t bytes) {
    if (slot_ != nullptr) slot_->add(slot_->bytesHashed, bytes);
}

void readScanCounts(ScanCounts& counts) {
    counts = ScanCounts{};
    std::uint64_t newest = 0;
    const ScanCounterSlot* newestSlot = nullptr;
    auto sum = [&](const ScanCounterSlot& slot) {
        counts.filesSeen += slot.filesSeen.load(std::memory_order_relaxed);
        counts.bytesHashed += slot.bytesHashed.load(std::memory_order_relaxed);
        counts.directoriesEntered += slot.directoriesEntered.load(std::memory_order_relaxed);
    };
    for (const ScanCounterSlot& slot : gSlots) {
        sum(slot);
        if (!slot.inUse.load(std::memory_order_acquire)) continue;
        const std::uint64_t number = slot.walkNumber.load(std::memory_order_relaxed);
        if (number > newest) {
            newest = number;
            newestSlot = &slot;
        }
    }
    sum(gSharedSlot);
    if (newestSlot == nullptr) return;
    // A writer holds the directory only while it copies one in: a few tries do.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (copyDirectory(*newestSlot, counts.directory)) return;
    }
    counts.directory[0] = 0;
}

}  // namespace fscommon
