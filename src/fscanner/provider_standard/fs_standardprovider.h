#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "fscanner/fsconfig.h"
#include "fscanner/fsprovider.h"
#include "fscommon/scan/problems.h"
#include "fscommon/scan/walksteps.h"

// The provider: two settings, which columns are wanted (FsConfig's column
// bits; the checksum bits decide what is computed) and the host's signature
// lists (null: no signature test).
class FS_StandardProvider : public FsProvider {
public:
    static constexpr std::uint32_t kDefaultColumnMask = FsConfig::kPlainColumns;

    FS_StandardProvider();
    ~FS_StandardProvider() override;
    // Each provider holds one reference to the thread-mark index, taken when it
    // is made and dropped when it dies: a copy would drop one it never took.
    FS_StandardProvider(const FS_StandardProvider&) = delete;
    FS_StandardProvider& operator=(const FS_StandardProvider&) = delete;

    int init(void* argument) override;
    int configure(const FsConfig* config) override;
    // On Windows memory running out ends the query with kFsQueryOutOfMemory
    // (see boundary.h); on Linux std::bad_alloc leaves it.
    int executeQuery(FsFileVisitor* visitor, FsQuery* query, void* reserved, int timeBudgetMs) override;

    std::uint32_t columnMask() const { return columnMask_; }
    const FsSignatureLists* signatureLists() const { return signatureLists_; }

    // The digests computed for each candidate file of later queries beside
    // those of the column mask (checksum request bits), for the host to take
    // during its visitor calls; init sets none. An extension beside the
    // dispatch table (fscanner/fsfiledetails.h).
    static constexpr std::uint32_t kAllDigests = 0x1F;
    void requestDigests(std::uint32_t digests) { digestRequest_.store(digests, std::memory_order_relaxed); }
    std::uint32_t digestRequest() const { return digestRequest_.load(std::memory_order_relaxed); }

    // The host's function for what later queries could not do, and its
    // context (fscanner/fsproblems.h); init clears it. Taken by each query at
    // its start.
    void reportProblems(FsProblemFunction report, void* context) {
        const std::lock_guard<std::mutex> lock(problemMutex_);
        problems_.function = report;
        problems_.context = context;
    }
    fscommon::ProblemReport problemReport() const {
        const std::lock_guard<std::mutex> lock(problemMutex_);
        return problems_;
    }

    // The host's selector of files and its word that it reads no file status
    // (fscanner/fsselection.h); init clears both. Taken by each query at its start.
    void selectFiles(FsFileSelector selector, void* context) {
        const std::lock_guard<std::mutex> lock(problemMutex_);
        selector_.function = selector;
        selector_.context = context;
    }
    fscommon::FileSelector fileSelector() const {
        const std::lock_guard<std::mutex> lock(problemMutex_);
        return selector_;
    }
    void requestNoStatus(bool noStatus) { noStatus_.store(noStatus, std::memory_order_relaxed); }
    bool noStatus() const { return noStatus_.load(std::memory_order_relaxed); }

    // Whether `provider` is a provider of this library that has not been
    // destroyed, and if so `action` run on it while it cannot be.
    template <class Action>
    static bool withLiving(FsProvider* provider, Action&& action);

private:
    int runQuery(FsFileVisitor* visitor, FsQuery* query, int timeBudgetMs);
    static bool lockLiving(const FsProvider* provider);
    static void unlockLiving();

    std::uint32_t columnMask_ = kDefaultColumnMask;
    const FsSignatureLists* signatureLists_ = nullptr;
    std::atomic<std::uint32_t> digestRequest_{0};
    mutable std::mutex problemMutex_;
    fscommon::ProblemReport problems_;
    fscommon::FileSelector selector_;
    std::atomic<bool> noStatus_{false};
    FS_StandardProvider* nextLiving_ = nullptr;  // the providers not yet destroyed, newest first
};

template <class Action>
bool FS_StandardProvider::withLiving(FsProvider* provider, Action&& action) {
    if (!lockLiving(provider)) return false;
    action(*static_cast<FS_StandardProvider*>(provider));
    unlockLiving();
    return true;
}
