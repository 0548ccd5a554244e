#include "fscommon/scan/sharedwalk.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <utility>

#include "digest/md5lanes.h"
#include "fscommon/filter/columnset.h"
#include "fscommon/paths/walklists.h"
#include "fscommon/scan/directorystack.h"
#include "fscommon/scan/problems.h"
#include "fscommon/scan/scancounters.h"
#include "fscommon/scan/walkloop.h"
#include "fscommon/scan/walksteps.h"
#include "fscommon/text/texthelper.h"
#include "host/base.h"
#include "host/cclogwrapper.h"
#include "platform/platform.h"

namespace fscommon {

namespace {

constexpr std::size_t kRingUnits = 256;  // units a thread keeps beside its stack
constexpr std::size_t kKeptReady = 4;    // subdirectories kept for others even when none waits
// Files from this size on are left for later (for another thread to take)
// when checksums are asked for; smaller ones cost less than handing them over.
constexpr std::uint64_t kBigFileBytes = 1u << 20;
// Big files of one directory taken together, to be hashed side by side in
// the MD5 lanes of the thread that takes them: at most as many as the widest
// kernel has lanes (filesTakenTogether says how many).
constexpr std::size_t kFilesTakenTogether = digest::kMaxMd5Lanes;
constexpr auto kIdleWait = std::chrono::milliseconds(2);
// Descriptors left to the host (its output, its own files), and what one
// working thread may hold at once: a few directories deep, a few files.
constexpr std::size_t kDescriptorsForHost = 8;
constexpr std::size_t kDescriptorsPerWorker = 8;
constexpr const char* kUnit = "src/fscanner/fscommon/sharedwalk";

}  // namespace

// A unit of work: a scan entry not yet begun, a directory not yet opened, a
// big file not yet reported, or a stack taken over from a thread that left.
// A directory or a file holds its entry's root until it is done.
struct SharedWalk::Unit {
    enum class Kind : std::uint8_t { entry, directory, file, stack };
    Kind kind = Kind::entry;
    std::uint8_t recursive = 0;
    std::size_t entry = 0;
    std::size_t length = 0;             // directory: its text's; file: its directory's, backslash included
    char16_t text[platform::kMaxPath];  // the directory, or the file's directory
    platform::FindData found;           // what the listing saw of the directory or the file
};

namespace {

// One scan entry's column set on one worker, with what the walk steps read.
struct EntryColumns {
    EntryColumns(FsFileVisitor* visitor, const SharedWalkEntry& entry, DescriptorWait* descriptors)
        : set(entry.filterIsNull ? nullptr : entry.filterText.c_str(), entry.columnsCaseSensitive, entry.columnMask,
              entry.signatureLists),
          walk(visitor, set, *entry.lists, entry.walkCaseSensitive, entry.signatures,
               isFatFileSystem(entry.entry.drive), entry.digestRequest, nullptr),
          columns(set) {
        walk.descriptors = descriptors;
        walk.problems = entry.problems;
        walk.selector = entry.selector;
        walk.hostReadsNoStatus = entry.hostReadsNoStatus;
    }

    ColumnSet set;
    WalkConstants walk;
    FileColumns columns;
};

}  // namespace

struct SharedWalk::Worker {
    Worker()
        : ring(new Unit[kRingUnits]),
          stack(std::make_unique<DirectoryStack>()),
          fileState(std::make_unique<DirectoryState>()) {}

    // An entry's column set, counting on the thread that works with it now.
    EntryColumns& columnsOf(FsFileVisitor* visitor, const std::vector<SharedWalkEntry>& entries, std::size_t index,
                            DescriptorWait* descriptors) {
        if (columns.size() < entries.size()) columns.resize(entries.size());
        if (columns[index] == nullptr) {
            columns[index] = std::make_unique<EntryColumns>(visitor, entries[index], descriptors);
        }
        columns[index]->walk.counting = counting;
        return *columns[index];
    }

    std::mutex mutex;  // the ring
    std::unique_ptr<Unit[]> ring;
    std::size_t first = 0;
    std::size_t count = 0;

    const SharedWalk* walk = nullptr;
    bool inUse = false;    // a thread works with it (under the pool's mutex)
    bool leaving = false;  // its thread asked to leave

    // Its thread's alone, or the pool's while no thread uses it: the stack,
    // the entry it walks, and whether a directory unit's hold on the entry's
    // root goes with it.
    std::unique_ptr<DirectoryStack> stack;
    std::size_t stackEntry = 0;
    bool stackHoldsUnit = false;
    std::unique_ptr<DirectoryState> fileState;           // big files taken as units
    FileGathering gathering;                             // files of the top directory, hashed side by side
    WalkCounting* counting = nullptr;                    // the working thread's
    std::vector<std::unique_ptr<EntryColumns>> columns;  // by entry, each made at its first need
    Unit current;
    // Further files of the current unit's directory, taken with it.
    std::unique_ptr<platform::FindData[]> together{new platform::FindData[kFilesTakenTogether - 1]};
    std::size_t togetherCount = 0;
};

// What the one loop asks of the shared walk for one worker's stack.
class SharedWalk::Policy final : public WalkPolicy {
public:
    Policy(SharedWalk& walk, Worker& worker) : walk_(walk), worker_(worker) {}

    bool stopped() const override { return walk_.stopped_.load(std::memory_order_relaxed); }
    bool leaving() const override { return worker_.leaving; }
    bool inListingOrder() const override { return false; }
    bool leaveDirectory(const DirectoryState& parent, const char16_t* path, std::size_t length) override {
        return walk_.leaveForLater(worker_, worker_.stackEntry, path, length, parent.recursive, parent.entry, false);
    }
    bool leaveFile(const DirectoryState& directory, const platform::FindData& entry) override {
        return walk_.leaveForLater(worker_, worker_.stackEntry, directory.directory, directory.directoryLength, 0,
                                   entry, true);
    }
    std::uint64_t bigFileBytes() const override { return kBigFileBytes; }
    std::int32_t childBudget(const DirectoryState&) const override { return walk_.budgetLeft(); }
    void listingFailed(const DirectoryState& state, std::uint32_t error) override {
        // Threads interleave their records: this one names the directory.
        getCcLogFs()->traceMAX(__LINE__, kUnit, "walkStack",
                               "SharedWalk::walkStack - the listing of '%S' failed midway. Error is %u\n",
                               state.directory, error);
        walk_.listingFailed_.store(true);
    }

private:
    SharedWalk& walk_;
    Worker& worker_;
};

namespace {

// Whether the ring unit is a file of the directory of `unit` (a file unit).
bool sameDirectoryFile(const SharedWalk::Unit& candidate, const SharedWalk::Unit& unit) {
    return candidate.kind == unit.kind && candidate.entry == unit.entry && candidate.length == unit.length &&
           std::memcmp(candidate.text, unit.text, unit.length * sizeof(char16_t)) == 0;
}

thread_local SharedWalk::Worker* tWorker = nullptr;

// Counts a thread walking a unit or a stack while it lives.
class Busy {
public:
    explicit Busy(std::atomic<int>& busy) : busy_(busy) { busy_.fetch_add(1); }
    ~Busy() { busy_.fetch_sub(1); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    std::atomic<int>& busy_;
};

}  // namespace

SharedWalk::SharedWalk(FsFileVisitor* visitor, std::vector<SharedWalkEntry> entries, std::int32_t timeBudgetMs,
                       EntryBegun entryBegun, void* context)
    : visitor_(visitor),
      entries_(std::move(entries)),
      roots_(new WalkRoot[entries_.size() > 0 ? entries_.size() : 1]),
      budgetMs_(timeBudgetMs),
      startTick_(platform::getTickCount()),
      entryBegun_(entryBegun),
      context_(context),
      outstanding_(static_cast<std::int64_t>(entries_.size())) {
    const std::size_t available = platform::descriptorsAvailable();
    workersAllowed_ = available > kDescriptorsForHost + kDescriptorsPerWorker
                          ? (available - kDescriptorsForHost) / kDescriptorsPerWorker
                          : 1;
}

SharedWalk::~SharedWalk() {
    // A walk that stopped leaves units in rings and stacks left by threads:
    // their listings closed and their holds on the roots given back before
    // the roots go.
    for (const std::unique_ptr<Worker>& worker : workers_) {
        closeStack(*worker);
        for (std::size_t i = 0; i < worker->count; ++i) dropUnit(worker->ring[(worker->first + i) % kRingUnits]);
        worker->count = 0;
    }
    workers_.clear();
}

void SharedWalk::leave() {
    if (tWorker != nullptr && tWorker->walk == this) tWorker->leaving = true;
}

bool SharedWalk::insideWork() const { return tWorker != nullptr && tWorker->walk == this; }

bool SharedWalk::unfinished() const { return !stopped_.load() && outstanding_.load() > 0; }

int SharedWalk::result() const {
    if (outOfMemory_.load()) return 3;
    if (outOfTime_.load()) return 2;
    return listingFailed_.load() ? 1 : 0;
}

std::int32_t SharedWalk::budgetLeft() const {
    const auto elapsed = static_cast<std::int32_t>(platform::getTickCount() - startTick_);
    return budgetMs_ - elapsed;
}

void SharedWalk::stop() {
    stopped_.store(true);
    {
        std::lock_guard<std::mutex> lock(poolMutex_);
        wake_.notify_all();
    }
    std::lock_guard<std::mutex> lock(descriptorMutex_);
    descriptorFreed_.notify_all();
}

// The budget ran out in the walk of `entry`: said once for the query, and
// every thread stops.
void SharedWalk::ranOutOfTime(std::size_t entry) {
    if (!outOfTime_.exchange(true) && entries_[entry].problems != nullptr) entries_[entry].problems->outOfTime();
    stop();
}

void SharedWalk::finishUnit() {
    descriptorsGivenBack();
    if (outstanding_.fetch_sub(1) != 1) return;
    std::lock_guard<std::mutex> lock(poolMutex_);
    wake_.notify_all();
}

// A unit that will not be walked: its hold on the root given back.
void SharedWalk::dropUnit(const Unit& unit) {
    if (unit.kind == Unit::Kind::directory || unit.kind == Unit::Kind::file) roots_[unit.entry].release();
}

// A stack that will not be walked on: its listings closed and a directory
// unit's hold on the root given back.
void SharedWalk::closeStack(Worker& worker) {
    while (!worker.stack->empty()) worker.stack->pop();
    if (worker.stackHoldsUnit) roots_[worker.stackEntry].release();
    worker.stackHoldsUnit = false;
}

// Waits for another working thread to give a descriptor back: false at once
// when every other one waits too (none will), else true after one may have
// been, or after a short while.
bool SharedWalk::wait() {
    std::unique_lock<std::mutex> lock(descriptorMutex_);
    if (stopped_.load() || waitingForDescriptors_.load() + 1 >= busy_.load()) return false;
    waitingForDescriptors_.fetch_add(1);
    const std::uint64_t seen = givenBack_;
    descriptorFreed_.wait_for(lock, kIdleWait, [&] { return givenBack_ != seen || stopped_.load(); });
    waitingForDescriptors_.fetch_sub(1);
    return !stopped_.load();
}

void SharedWalk::descriptorsGivenBack() {
    if (waitingForDescriptors_.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard<std::mutex> lock(descriptorMutex_);
    ++givenBack_;
    descriptorFreed_.notify_all();
}

SharedWalk::Worker* SharedWalk::join() {
    std::lock_guard<std::mutex> lock(poolMutex_);
    std::size_t working = 0;
    Worker* free = nullptr;
    for (const std::unique_ptr<Worker>& worker : workers_) {
        if (worker->inUse) {
            ++working;
            continue;
        }
        // One whose thread left with directories open goes on first.
        if (free == nullptr || !worker->stack->empty()) free = worker.get();
    }
    if (working >= workersAllowed_) return nullptr;
    if (free == nullptr) {
        workers_.push_back(std::make_unique<Worker>());
        free = workers_.back().get();
        free->walk = this;
    }
    free->inUse = true;
    free->leaving = false;
    return free;
}

void SharedWalk::release(Worker& worker) {
    std::lock_guard<std::mutex> lock(poolMutex_);
    // A stopped walk's listings are closed at once; a stack left early waits
    // for another thread.
    if (stopped_.load()) closeStack(worker);
    worker.inUse = false;
    worker.leaving = false;
    wake_.notify_all();
}

void SharedWalk::work() {
    Worker* worker = nullptr;
    Worker* const previous = tWorker;
    // Files and directories count as this thread's walk while it works.
    WalkCounting counting;
    const platform::ThreadStreams streams;
    try {
        worker = join();
        if (worker == nullptr) return;  // as many threads work as descriptors allow
        worker->counting = &counting;
        tWorker = worker;
        for (;;) {
            if (stopped_.load(std::memory_order_relaxed) || worker->leaving) break;
            if (!worker->stack->empty()) {
                continueStack(*worker);
                continue;
            }
            if (!takeWork(*worker)) break;
            walkUnit(*worker, worker->current);
        }
    } catch (const std::bad_alloc&) {
        outOfMemory_.store(true);
        stop();
        tWorker = previous;
        if (worker != nullptr) release(*worker);
        throw;
    }
    tWorker = previous;
    release(*worker);
}

namespace {

// How many of `waiting` big files of one directory a thread takes at once.
// Without MD5 there are no lanes to fill, and a thread would read the files
// one after another: one at a time. With it, a full set of the kernel's lanes
// where four sets or more wait, else half a set, so that a few dozen files
// still keep several threads busy. Measured on AVX-512 against sets of 8
// always: 256 files of 8 MiB 12% faster, 191 of 1 to 20 MiB 10% (24% on four
// threads), 32 of 16 MiB the same; sets of 16 always made those 32 files 15%
// slower.
std::size_t filesTakenTogether(std::size_t waiting, const SharedWalkEntry& entry) {
    const bool md5 = (entry.columnMask & FsConfig::kColumnMd5) != 0 || (entry.digestRequest & kChecksumMd5) != 0;
    if (!md5) return 1;
    const std::size_t lanes = std::min(kFilesTakenTogether, digest::md5LanesWidth(digest::activeMd5LanesPath()));
    return waiting >= 4 * lanes ? lanes : std::max<std::size_t>(1, lanes / 2);
}

}  // namespace

bool SharedWalk::takeWork(Worker& worker) {
    {
        std::lock_guard<std::mutex> ring(worker.mutex);
        if (worker.count > 0) {
            --worker.count;
            worker.current = worker.ring[(worker.first + worker.count) % kRingUnits];
            worker.togetherCount = 0;
            const std::size_t together = filesTakenTogether(worker.count + 1, entries_[worker.current.entry]);
            while (worker.current.kind == Unit::Kind::file && worker.count > 0 && worker.togetherCount + 1 < together) {
                const Unit& next = worker.ring[(worker.first + worker.count - 1) % kRingUnits];
                if (!sameDirectoryFile(next, worker.current)) break;
                worker.together[worker.togetherCount++] = next.found;
                --worker.count;
            }
            return true;
        }
    }
    std::unique_lock<std::mutex> lock(poolMutex_);
    for (;;) {
        if (stopped_.load() || worker.leaving) return false;
        if (stealInto(worker)) return true;
        if (outstanding_.load() == 0) {
            wake_.notify_all();
            return false;
        }
        idle_.fetch_add(1);
        wake_.wait_for(lock, kIdleWait);
        idle_.fetch_sub(1);
    }
}

// Under the pool's mutex: a stack left by a thread, the next scan entry, or
// the oldest unit of another worker's ring.
bool SharedWalk::stealInto(Worker& worker) {
    for (const std::unique_ptr<Worker>& other : workers_) {
        if (other->inUse || other->stack->empty()) continue;
        std::swap(worker.stack, other->stack);
        std::swap(worker.stackEntry, other->stackEntry);
        std::swap(worker.stackHoldsUnit, other->stackHoldsUnit);
        worker.current.kind = Unit::Kind::stack;
        worker.togetherCount = 0;
        return true;
    }
    if (nextEntry_ < entries_.size()) {
        worker.current.kind = Unit::Kind::entry;
        worker.current.entry = nextEntry_++;
        worker.togetherCount = 0;
        return true;
    }
    for (const std::unique_ptr<Worker>& other : workers_) {
        if (other.get() == &worker) continue;
        std::lock_guard<std::mutex> ring(other->mutex);
        if (other->count == 0) continue;
        worker.current = other->ring[other->first];
        const std::size_t together = filesTakenTogether(other->count, entries_[worker.current.entry]);
        other->first = (other->first + 1) % kRingUnits;
        --other->count;
        worker.togetherCount = 0;
        while (worker.current.kind == Unit::Kind::file && other->count > 0 && worker.togetherCount + 1 < together) {
            const Unit& next = other->ring[other->first];
            if (!sameDirectoryFile(next, worker.current)) break;
            worker.together[worker.togetherCount++] = next.found;
            other->first = (other->first + 1) % kRingUnits;
            --other->count;
        }
        return true;
    }
    return false;
}

void SharedWalk::walkUnit(Worker& worker, Unit& unit) {
    switch (unit.kind) {
        case Unit::Kind::entry: beginEntry(worker, unit.entry); break;
        case Unit::Kind::directory: enterUnitDirectory(worker, unit); break;
        case Unit::Kind::file: reportUnitFiles(worker, unit); break;
        case Unit::Kind::stack: break;  // its walk goes on from the stack
    }
}

void SharedWalk::beginEntry(Worker& worker, std::size_t index) {
    SharedWalkEntry& entry = entries_[index];
    const Busy busy(busy_);
    const std::lock_guard<std::mutex> beginning(entryMutex_);
    if (entryBegun_ != nullptr) entryBegun_(context_, index, entry);
    switch (checkScanEntry(&entry.entry, *entry.lists, entry.problems)) {
        case EntryCheck::walk: break;
        case EntryCheck::done: finishUnit(); return;
        case EntryCheck::listingFailed:
            listingFailed_.store(true);
            finishUnit();
            return;
    }
    const char16_t* text = entry.entry.path.text() != nullptr ? entry.entry.path.text() : u"";
    worker.stackEntry = index;
    worker.stackHoldsUnit = false;
    EntryColumns& columns = worker.columnsOf(visitor_, entries_, index, this);
    switch (enterRoot(columns.walk, *worker.stack, roots_[index], text, textLength(text), entry.entry.path.recursive(),
                      budgetLeft())) {
        case Entering::opened: return;  // its walk follows from the stack
        case Entering::skipped: break;
        case Entering::failed: listingFailed_.store(true); break;
        case Entering::outOfTime: ranOutOfTime(index); break;
    }
    finishUnit();
}

// Opens a directory left for later as the bottom of the worker's stack,
// beneath its entry's root, whose hold goes with the stack.
void SharedWalk::enterUnitDirectory(Worker& worker, Unit& unit) {
    const Busy busy(busy_);
    worker.stackEntry = unit.entry;
    worker.stackHoldsUnit = true;
    EntryColumns& columns = worker.columnsOf(visitor_, entries_, unit.entry, this);
    switch (enterBeneathRoot(columns.walk, *worker.stack, roots_[unit.entry], unit.text, unit.length, unit.recursive,
                             budgetLeft(), unit.found)) {
        case Entering::opened: return;  // its walk follows from the stack
        case Entering::skipped: break;
        case Entering::failed: listingFailed_.store(true); break;
        case Entering::outOfTime: ranOutOfTime(unit.entry); break;
    }
    finishStack(worker);
}

// Walks the worker's stack with the one loop until it is empty, the walk
// stops, or the thread leaves (the stack then stays for another thread).
void SharedWalk::continueStack(Worker& worker) {
    const Busy busy(busy_);
    EntryColumns& columns = worker.columnsOf(visitor_, entries_, worker.stackEntry, this);
    Policy policy(*this, worker);
    switch (walkStack(columns.walk, columns.columns, *worker.stack, worker.gathering, policy)) {
        case WalkEnd::done: break;
        case WalkEnd::listingFailed: listingFailed_.store(true); break;
        case WalkEnd::outOfTime: ranOutOfTime(worker.stackEntry); break;
        case WalkEnd::stopped: break;
        case WalkEnd::left: return;
    }
    finishStack(worker);
}

// A stack walked to its end: a directory unit's hold on the root given back,
// and the unit done.
void SharedWalk::finishStack(Worker& worker) {
    if (worker.stackHoldsUnit) roots_[worker.stackEntry].release();
    worker.stackHoldsUnit = false;
    finishUnit();
}

void SharedWalk::reportUnitFiles(Worker& worker, Unit& unit) {
    const Busy busy(busy_);
    EntryColumns& columns = worker.columnsOf(visitor_, entries_, unit.entry, this);
    WalkRoot& root = roots_[unit.entry];
    DirectoryState& state = *worker.fileState;
    resetFileInfo(state.info);
    state.checksums.ok = 0;
    state.checksums.request = 0;
    std::memcpy(state.directory, unit.text, (unit.length + 1) * sizeof(char16_t));
    state.directoryLength = unit.length;
    state.root = &root;
    state.filesBase = root.listing();
    state.filesBaseLength = root.length();
    CpuThreshold::doIteration();
    const std::size_t files = worker.togetherCount + 1;
    // The walk that left them for later kept them: they are read and delivered.
    if (files == 1 || !columns.walk.gathersFiles) {
        for (std::size_t i = 0; i < files; ++i) {
            const platform::FindData& found = i == 0 ? unit.found : worker.together[i - 1];
            fillInfo(columns.walk, state, found);
            readAndDeliverFile(columns.walk, state, found);
        }
    } else {
        // The files taken together fill this thread's MD5 lanes.
        gatherFile(worker.gathering, unit.found);
        for (std::size_t i = 0; i < worker.togetherCount; ++i) gatherFile(worker.gathering, worker.together[i]);
        reportGatheredFiles(columns.walk, columns.columns, state, worker.gathering);
    }
    worker.togetherCount = 0;
    for (std::size_t i = 0; i < files; ++i) {
        root.release();
        finishUnit();
    }
}

// Puts a subdirectory or a big file (`file`) of the directory `text` into the
// worker's ring for later, by this thread or another, with what the listing
// saw of it (`found`) and a hold on its entry's root; false when the ring
// keeps no more, the caller then goes on with it at once.
bool SharedWalk::leaveForLater(Worker& worker, std::size_t entry, const char16_t* text, std::size_t length,
                               std::uint8_t recursive, const platform::FindData& found, bool file) {
    {
        std::lock_guard<std::mutex> ring(worker.mutex);
        if (worker.count == kRingUnits) return false;
        if (!file && worker.count >= kKeptReady && idle_.load(std::memory_order_relaxed) == 0) return false;
        Unit& unit = worker.ring[(worker.first + worker.count) % kRingUnits];
        unit.kind = file ? Unit::Kind::file : Unit::Kind::directory;
        unit.entry = entry;
        unit.recursive = recursive;
        unit.length = length;
        std::memcpy(unit.text, text, length * sizeof(char16_t));
        unit.text[length] = 0;
        unit.found = found;
        roots_[entry].hold();
        outstanding_.fetch_add(1);
        ++worker.count;
    }
    if (idle_.load(std::memory_order_relaxed) > 0) wake_.notify_one();
    return true;
}

}  // namespace fscommon
