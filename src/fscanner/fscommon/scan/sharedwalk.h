#pragma once
// The walk that several threads share: the scan entries of one query, walked
// by every thread that lends itself, each file reported once by one of them.
//
// Each thread runs the walk's one loop (walkloop.h) on a directory stack of
// its own, with a policy that leaves some subdirectories and big files (when
// checksums are asked for, so that a directory of a few huge files spreads
// over the threads) for later: units in a short ring beside the stack. A unit
// keeps what makes it safe to open later: its path below the scan entry's
// root, whose listing it holds open, and what the listing saw of it; it is
// opened beneath that root with no link followed and checked to be what was
// listed. A thread takes its own newest unit first; a thread without work
// takes a stack left by a thread that went, then the next scan entry, then the
// oldest unit of another thread's ring. When a ring is full the thread
// descends or reports itself, so memory stays a fixed amount per thread,
// whatever the tree's size.
//
// A thread may join at any time and leave early (leave(), from inside its
// visitor call): its directory stack waits for a thread that runs out of work
// to take it over, and its ring stays open to the others. The listings belong
// to the stacks, not to the threads. The walk is over when no unit is left,
// or when it stopped: the time budget, one deadline for the whole walk, ran
// out, or memory ran out on one thread.
//
// Descriptors are a budget: no more threads work than the process's limit
// leaves descriptors for, and a directory or file that cannot be opened for
// lack of one while other threads of the walk hold some waits for one to be
// given back.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fscanner/fsconfig.h"
#include "fscanner/fsquery.h"
#include "fscanner/fsrecords.h"
#include "fscommon/paths/pathhelper.h"
#include "fscommon/scan/descriptorwait.h"

namespace platform {
struct FindData;
}

namespace fscommon {

class EntryProblems;
struct FileSelector;
class SignatureIndex;
class WalkLists;
class WalkRoot;

// One scan entry of the walk and what its walk reads, fixed before the first
// thread works.
struct SharedWalkEntry {
    PathEntry entry;         // its own copy: the entry's check trims it
    const WalkLists* lists;  // compiled for its directory case rule
    std::uint8_t walkCaseSensitive = 0;
    std::u16string filterText;  // the column set's filter, copied from the query
    bool filterIsNull = false;
    std::uint8_t columnsCaseSensitive = 0;
    std::uint32_t columnMask = 0;
    const FsSignatureLists* signatureLists = nullptr;
    const SignatureIndex* signatures = nullptr;
    std::uint32_t digestRequest = 0;          // checksum request bits beside the column mask's
    const EntryProblems* problems = nullptr;  // where its walk says what it could not do
    const FileSelector* selector = nullptr;   // the host's say in which files are read
    bool hostReadsNoStatus = false;           // fsRequestNoStatus
};

class SharedWalk final : private DescriptorWait {
public:
    // Called on the thread that begins a scan entry, before its check.
    using EntryBegun = void (*)(void* context, std::size_t index, const SharedWalkEntry& entry);

    // The budget counts from now.
    SharedWalk(FsFileVisitor* visitor, std::vector<SharedWalkEntry> entries, std::int32_t timeBudgetMs,
               EntryBegun entryBegun, void* context);
    // Closes what was left open (a walk that stopped leaves units and stacks).
    ~SharedWalk();
    SharedWalk(const SharedWalk&) = delete;
    SharedWalk& operator=(const SharedWalk&) = delete;

    // The calling thread's share: returns when no unit is left, the walk
    // stopped, or the thread left; at once when as many threads work as the
    // process's descriptors allow. Memory running out here stops the walk on
    // every thread; std::bad_alloc then leaves work() to its caller.
    void work();

    // Makes the calling thread's work() return at its next step, its units
    // left to the others; nothing when the thread is not in a work() call of
    // this walk.
    void leave();

    // Whether the calling thread is inside a work() call of this walk.
    bool insideWork() const;

    // Whether units are left that no thread holds (all that worked left).
    bool unfinished() const;

    // 3 when memory ran out on a thread, 2 when the budget ran out, else 1
    // when a listing failed, else 0.
    int result() const;

    // How many threads may work at once, from the descriptors the process
    // had left when the walk began.
    std::size_t workersAllowed() const { return workersAllowed_; }

    struct Worker;  // one lending thread's stack, ring and column sets
    struct Unit;    // a scan entry, directory, file or stack to be walked
    class Policy;   // what the loop asks of the shared walk

private:
    Worker* join();
    void release(Worker& worker);
    bool takeWork(Worker& worker);
    bool stealInto(Worker& worker);
    void walkUnit(Worker& worker, Unit& unit);
    void beginEntry(Worker& worker, std::size_t index);
    void enterUnitDirectory(Worker& worker, Unit& unit);
    void continueStack(Worker& worker);
    void finishStack(Worker& worker);
    void reportUnitFiles(Worker& worker, Unit& unit);
    bool leaveForLater(Worker& worker, std::size_t entry, const char16_t* text, std::size_t length,
                       std::uint8_t recursive, const platform::FindData& found, bool file);
    void finishUnit();
    void dropUnit(const Unit& unit);
    void closeStack(Worker& worker);
    void stop();
    void ranOutOfTime(std::size_t entry);
    std::int32_t budgetLeft() const;
    bool wait() override;  // DescriptorWait
    void descriptorsGivenBack();

    FsFileVisitor* visitor_;
    std::vector<SharedWalkEntry> entries_;
    std::unique_ptr<WalkRoot[]> roots_;  // by entry; outlive every worker's stack and ring
    std::int32_t budgetMs_;
    std::uint32_t startTick_;
    EntryBegun entryBegun_;
    void* context_;
    std::size_t workersAllowed_ = 1;

    mutable std::mutex poolMutex_;  // the workers' list, joining, taking over, stealing, waiting
    std::condition_variable wake_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::size_t nextEntry_ = 0;  // under poolMutex_
    // Held while a scan entry begins (its trace, its check, its directory
    // opened), so that the records of one entry's beginning follow each other.
    std::mutex entryMutex_;
    std::atomic<std::int64_t> outstanding_;  // entries, directories and files begun or left, not yet done
    std::atomic<int> idle_{0};
    std::atomic<int> busy_{0};  // threads walking a unit or a stack
    std::atomic<bool> stopped_{false};
    std::atomic<bool> outOfTime_{false};
    std::atomic<bool> listingFailed_{false};
    std::atomic<bool> outOfMemory_{false};

    // Threads waiting for a descriptor, and a count of the times one may
    // have been given back since (a unit or a stack ended).
    std::mutex descriptorMutex_;
    std::condition_variable descriptorFreed_;
    std::atomic<int> waitingForDescriptors_{0};
    std::uint64_t givenBack_ = 0;  // under descriptorMutex_
};

}  // namespace fscommon
