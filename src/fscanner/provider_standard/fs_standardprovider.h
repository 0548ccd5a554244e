#pragma once
#include <cstdint>

#include "fscanner/fsconfig.h"
#include "fscanner/fsprovider.h"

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

private:
    int runQuery(FsFileVisitor* visitor, FsQuery* query, int timeBudgetMs);

    std::uint32_t columnMask_ = kDefaultColumnMask;
    const FsSignatureLists* signatureLists_ = nullptr;
};
