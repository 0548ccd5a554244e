#include "fscommon/scan/sharedwalk.h"

#include <chrono>
#include <cstring>
#include <new>
#include <utility>

#include "fscommon/filter/columnset.h"
#include "fscommon/paths/walklists.h"
#include "fscommon/scan/directorycoverage.h"
#include "fscommon/scan/directorystack.h"
#include "fscommon/scan/scancounters.h"
#include "fscommon/scan/walksteps.h"
#include "fscommon/text/texthelper.h"
#include "host/base.h"
#include "host/cclogwrapper.h"
#include "platform/platform.h"

namespace fscommon {

namespace {

constexpr std::size_t kRingUnits = 256;  // units a thread keeps beside its stack
constexpr std::size_t kKeptReady = 4;   // subdirectories kept for others even when none waits
// Files from this size on are left for later (for another thread to take)
// when checksums are asked for; smaller ones cost less than handing them over.
constexpr std::uint64_t kBigFileBytes = 1u << 20;
// Big files of one directory taken together, to be hashed side by side in
// the MD5 lanes of the thread that takes them.
constexpr std::size_t kFilesTakenTogether = 8;
constexpr auto kIdleWait = std::chrono::milliseconds(2);
constexpr const char* kUnit = "src/fscanner/fscommon/sharedwalk";

}  // namespace

// A unit of work: a scan entry not yet begun, a directory not yet opened, a
// big file not yet reported, or a stack taken over from a thread that left.
struct SharedWalk::Unit {
    enum class Kind : std::uint8_t { entry, directory, file, stack };
    Kind kind = Kind::entry;
    std::uint8_t recursive = 0;
    std::size_t entry = 0;
    std::size_t length = 0;            // directory: its text's; file: its directory's, backslash included
    char16_t text[platform::kMaxPath];  // the directory, or the file's directory
    platform::FindData file;           // the file's listing entry
};

namespace {

// One scan entry's column set on one worker, with what the walk steps read.
struct EntryColumns {
    EntryColumns(FsFileVisitor* visitor, const SharedWalkEntry& entry)
        : set(entry.filterIsNull ? nullptr : entry.filterText.c_str(), entry.columnsCaseSensitive, entry.columnMask,
              entry.signatureLists),
          walk(visitor, set, *entry.lists, entry.walkCaseSensitive, entry.signatures, isFatFileSystem(entry.entry.drive),
               entry.digestRequest, nullptr),
          columns(set) {}

    ColumnSet set;
    WalkConstants walk;
    FileColumns columns;
};

}  // namespace

struct SharedWalk::Worker {
    Worker() : ring(new Unit[kRingUnits]), stack(std::make_unique<DirectoryStack>()), fileState(std::make_unique<DirectoryState>()) {}

    // An entry's column set, counting on the thread that works with it now.
    EntryColumns& columnsOf(FsFileVisitor* visitor, const std::vector<SharedWalkEntry>& entries, std::size_t index) {
        if (columns.size() < entries.size()) columns.resize(entries.size());
        if (columns[index] == nullptr) columns[index] = std::make_unique<EntryColumns>(visitor, entries[index]);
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

    // Its thread's alone, or the pool's while no thread uses it.
    std::unique_ptr<DirectoryStack> stack;
    std::size_t stackEntry = 0;
    std::unique_ptr<DirectoryState> fileState;  // a big file taken as a unit
    FileGathering gathering;                    // files of the top directory, hashed side by side
    WalkCounting* counting = nullptr;           // the working thread's
    std::vector<std::unique_ptr<EntryColumns>> columns;  // by entry, each made at its first need
    Unit current;
    // Further files of the current unit's directory, taken with it.
    std::unique_ptr<platform::FindData[]> together{new platform::FindData[kFilesTakenTogether - 1]};
    std::size_t togetherCount = 0;
};

namespace {

// Whether the ring unit is a file of the directory of `unit` (a file unit).
bool sameDirectoryFile(const SharedWalk::Unit& candidate, const SharedWalk::Unit& unit) {
    return candidate.kind == unit.kind && candidate.entry == unit.entry && candidate.length == unit.length &&
           std::memcmp(candidate.text, unit.text, unit.length * sizeof(char16_t)) == 0;
}

}  // namespace

namespace {

thread_local SharedWalk::Worker* tWorker = nullptr;

}  // namespace

SharedWalk::SharedWalk(FsFileVisitor* visitor, std::vector<SharedWalkEntry> entries, std::int32_t timeBudgetMs,
                       EntryBegun entryBegun, void* context)
    : visitor_(visitor),
      entries_(std::move(entries)),
      budgetMs_(timeBudgetMs),
      startTick_(platform::getTickCount()),
      entryBegun_(entryBegun),
      context_(context),
      outstanding_(static_cast<std::int64_t>(entries_.size())) {}

SharedWalk::~SharedWalk() = default;

void SharedWalk::leave() {
    if (tWorker != nullptr && tWorker->walk == this) tWorker->leaving = true;
}

bool SharedWalk::unfinished() const {
    return !stopped_.load() && outstanding_.load() > 0;
}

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
    std::lock_guard<std::mutex> lock(poolMutex_);
    wake_.notify_all();
}

void SharedWalk::finishUnit() {
    if (outstanding_.fetch_sub(1) != 1) return;
    std::lock_guard<std::mutex> lock(poolMutex_);
    wake_.notify_all();
}

SharedWalk::Worker& SharedWalk::join() {
    std::lock_guard<std::mutex> lock(poolMutex_);
    Worker* free = nullptr;
    for (const std::unique_ptr<Worker>& worker : workers_) {
        if (worker->inUse) continue;
        // One whose thread left with directories open goes on first.
        if (free == nullptr || !worker->stack->empty()) free = worker.get();
    }
    if (free == nullptr) {
        workers_.push_back(std::make_unique<Worker>());
        free = workers_.back().get();
        free->walk = this;
    }
    free->inUse = true;
    free->leaving = false;
    return *free;
}

void SharedWalk::release(Worker& worker) {
    std::lock_guard<std::mutex> lock(poolMutex_);
    // A stopped walk's listings are closed at once; a stack left early waits
    // for another thread.
    if (stopped_.load()) {
        while (!worker.stack->empty()) worker.stack->pop();
    }
    worker.inUse = false;
    worker.leaving = false;
    wake_.notify_all();
}

void SharedWalk::work() {
    Worker* worker = nullptr;
    Worker* const previous = tWorker;
    // Files and directories count as this thread's walk while it works.
    WalkCounting counting;
    try {
        worker = &join();
        worker->counting = &counting;
        tWorker = worker;
        for (;;) {
            if (stopped_.load(std::memory_order_relaxed) || worker->leaving) break;
            if (!worker->stack->empty()) {
                walkStack(*worker);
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

bool SharedWalk::takeWork(Worker& worker) {
    {
        std::lock_guard<std::mutex> ring(worker.mutex);
        if (worker.count > 0) {
            --worker.count;
            worker.current = worker.ring[(worker.first + worker.count) % kRingUnits];
            worker.togetherCount = 0;
            while (worker.current.kind == Unit::Kind::file && worker.count > 0 &&
                   worker.togetherCount + 1 < kFilesTakenTogether) {
                const Unit& next = worker.ring[(worker.first + worker.count - 1) % kRingUnits];
                if (!sameDirectoryFile(next, worker.current)) break;
                worker.together[worker.togetherCount++] = next.file;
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
        worker.stackEntry = other->stackEntry;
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
        other->first = (other->first + 1) % kRingUnits;
        --other->count;
        worker.togetherCount = 0;
        while (worker.current.kind == Unit::Kind::file && other->count > 0 &&
               worker.togetherCount + 1 < kFilesTakenTogether) {
            const Unit& next = other->ring[other->first];
            if (!sameDirectoryFile(next, worker.current)) break;
            worker.together[worker.togetherCount++] = next.file;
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
        case Unit::Kind::directory:
            worker.stackEntry = unit.entry;
            enter(worker, unit.text, unit.length, unit.recursive);
            break;
        case Unit::Kind::file: reportUnitFile(worker, unit); break;
        case Unit::Kind::stack: break;  // its walk goes on from the stack
    }
}

void SharedWalk::beginEntry(Worker& worker, std::size_t index) {
    SharedWalkEntry& entry = entries_[index];
    const std::lock_guard<std::mutex> beginning(entryMutex_);
    if (entryBegun_ != nullptr) entryBegun_(context_, index, entry);
    switch (checkScanEntry(&entry.entry, *entry.lists)) {
        case EntryCheck::walk: break;
        case EntryCheck::done: finishUnit(); return;
        case EntryCheck::listingFailed:
            listingFailed_.store(true);
            finishUnit();
            return;
    }
    const char16_t* text = entry.entry.path.text() != nullptr ? entry.entry.path.text() : u"";
    worker.stackEntry = index;
    enter(worker, text, textLength(text), entry.entry.path.recursive());
}

// Opens a unit's directory as the bottom of the worker's stack; true when
// its walk follows.
bool SharedWalk::enter(Worker& worker, const char16_t* text, std::size_t length, std::uint8_t recursive) {
    EntryColumns& columns = worker.columnsOf(visitor_, entries_, worker.stackEntry);
    DirectoryStack& stack = *worker.stack;
    switch (enterDirectory(columns.walk, stack.push(), text, length, recursive, budgetLeft())) {
        case Entering::opened: return true;
        case Entering::skipped: break;
        case Entering::failed: listingFailed_.store(true); break;
        case Entering::outOfTime:
            outOfTime_.store(true);
            stop();
            break;
    }
    stack.pop();
    finishUnit();
    return false;
}

void SharedWalk::reportUnitFile(Worker& worker, Unit& unit) {
    EntryColumns& columns = worker.columnsOf(visitor_, entries_, unit.entry);
    DirectoryState& state = *worker.fileState;
    resetFileInfo(state.info);
    state.checksums.ok = 0;
    state.checksums.request = 0;
    std::memcpy(state.directory, unit.text, (unit.length + 1) * sizeof(char16_t));
    state.directoryLength = unit.length;
    state.entry = unit.file;
    CpuThreshold::doIteration();
    if (worker.togetherCount == 0 || !columns.walk.gathersFiles) {
        reportFile(columns.walk, columns.columns, state, state.entry);
        for (std::size_t i = 0; i < worker.togetherCount; ++i) {
            reportFile(columns.walk, columns.columns, state, worker.together[i]);
        }
    } else {
        // The files taken together fill this thread's MD5 lanes.
        gatherFile(worker.gathering, unit.file);
        for (std::size_t i = 0; i < worker.togetherCount; ++i) gatherFile(worker.gathering, worker.together[i]);
        reportGatheredFiles(columns.walk, columns.columns, state, worker.gathering);
    }
    for (std::size_t i = 0; i <= worker.togetherCount; ++i) finishUnit();
    worker.togetherCount = 0;
}

// Puts a subdirectory (`file` null) or a big file of the directory `text`
// into the worker's ring for later, by this thread or another; false when the
// ring keeps no more, the caller then goes on with it at once.
bool SharedWalk::leaveForLater(Worker& worker, std::size_t entry, const char16_t* text, std::size_t length,
                               std::uint8_t recursive, const void* file) {
    {
        std::lock_guard<std::mutex> ring(worker.mutex);
        if (worker.count == kRingUnits) return false;
        if (file == nullptr && worker.count >= kKeptReady && idle_.load(std::memory_order_relaxed) == 0) return false;
        Unit& unit = worker.ring[(worker.first + worker.count) % kRingUnits];
        unit.kind = file != nullptr ? Unit::Kind::file : Unit::Kind::directory;
        unit.entry = entry;
        unit.recursive = recursive;
        unit.length = length;
        std::memcpy(unit.text, text, length * sizeof(char16_t));
        unit.text[length] = 0;
        if (file != nullptr) unit.file = *static_cast<const platform::FindData*>(file);
        outstanding_.fetch_add(1);
        ++worker.count;
    }
    if (idle_.load(std::memory_order_relaxed) > 0) wake_.notify_one();
    return true;
}

// Walks the worker's stack as the walker of one thread does, depth first,
// until it is empty, the walk stops, or the thread leaves.
void SharedWalk::walkStack(Worker& worker) {
    DirectoryStack& stack = *worker.stack;
    const std::size_t entry = worker.stackEntry;
    EntryColumns& columns = worker.columnsOf(visitor_, entries_, entry);
    const WalkConstants& walk = columns.walk;
    FileGathering& gathering = worker.gathering;
    for (;;) {
        if (stopped_.load(std::memory_order_relaxed)) {
            if (gathering.batch != nullptr) gathering.batch->clear();
            return;
        }
        if (worker.leaving) {
            // Files gathered in the top directory are reported before the stack is left.
            reportGatheredFiles(walk, columns.columns, stack.top(), gathering);
            return;
        }
        // A pause point for every entry, as in the walker of one thread.
        CpuThreshold::doIteration();
        DirectoryState& state = stack.top();
        const platform::FindData& data = state.entry;
        if (!gathering.empty()) ++gathering.entriesSinceFirst;
        if ((data.fileAttributes & platform::kAttributeDirectory) != 0) {
            char16_t subdirectory[platform::kMaxPath];
            std::size_t length = 0;
            if (subdirectoryToEnter(walk, state, subdirectory, length) &&
                !leaveForLater(worker, entry, subdirectory, length, state.recursive, nullptr)) {
                // The gathered files belong to this directory, which is no longer the top below.
                reportGatheredFiles(walk, columns.columns, state, gathering);
                const std::uint8_t recursive = state.recursive;
                DirectoryState& child = stack.push();
                switch (enterDirectory(walk, child, subdirectory, length, recursive, budgetLeft())) {
                    case Entering::opened: continue;  // the subdirectory's first entry is next
                    case Entering::skipped: break;
                    case Entering::failed: listingFailed_.store(true); break;
                    case Entering::outOfTime:
                        outOfTime_.store(true);
                        stop();
                        stack.pop();
                        return;
                }
                stack.pop();
            }
        } else {
            walk.counting->fileSeen();
            if (coversFile(walk.lists, state.coverage, data.fileName, walk.caseSensitive)) {
                const bool big = walk.checksumRequest != 0 && (data.unknownParts & platform::kUnknownStatus) == 0 &&
                                 ((static_cast<std::uint64_t>(data.fileSizeHigh) << 32) | data.fileSizeLow) >=
                                     kBigFileBytes;
                if (!big || !leaveForLater(worker, entry, state.directory, state.directoryLength, 0, &data)) {
                    // Each thread fills the MD5 lanes with files of its own directory.
                    if (walk.gathersFiles) {
                        gatherFile(gathering, data);
                    } else {
                        reportFile(walk, columns.columns, state, data);
                    }
                }
            }
        }
        // Each file opens while the listing still knows its status.
        if (gathering.due()) reportGatheredFiles(walk, columns.columns, state, gathering);

        // The next entry of the top directory; a directory whose listing
        // ends is left, and its parent goes on.
        for (;;) {
            DirectoryState& top = stack.top();
            if (platform::findNextFile(top.listing, &top.entry)) break;
            const std::uint32_t error = platform::getLastError();
            reportGatheredFiles(walk, columns.columns, top, gathering);
            if (error != platform::kErrorNoMoreFiles) {
                traceListingFailed(error);
                // Threads interleave their records: this one names the directory.
                getCcLogFs()->traceMAX(__LINE__, kUnit, "walkStack",
                                       "SharedWalk::walkStack - the listing of '%S' failed midway. Error is %u\n",
                                       top.directory, error);
                listingFailed_.store(true);
            }
            stack.pop();
            if (stack.empty()) {
                finishUnit();
                return;
            }
        }
    }
}

}  // namespace fscommon
