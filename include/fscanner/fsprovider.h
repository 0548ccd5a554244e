#pragma once
#include "fscanner/fsabi.h"
#include "fscanner/fsconfig.h"
#include "fscanner/fsexport.h"
#include "fscanner/fsquery.h"

// Results of executeQuery.
enum FsQueryResult : int {
    kFsQueryDone = 0,           // every scan entry was walked (directories may have been skipped)
    kFsQueryListingFailed = 1,  // some of the scan could not be done: a directory listing failed
                                // (midway, or for lack of resources), in the walk of any scan entry
    kFsQueryOutOfTime = 2,      // a walk ran out of the time budget; no later entry was walked
    // Windows only: memory ran out. The query ended there; the files reported
    // before stand, nothing more was reported, and the provider is as before
    // the call, ready for the next. (On Linux the standard allocation failure,
    // std::bad_alloc, reaches the caller instead: there the host and the
    // library share one C++ ABI and its exceptions.)
    kFsQueryOutOfMemory = 3,
};

// The exported provider interface. Dispatch slots as fscanner/fsabi.h counts
// them: 0 destructor, 1 init, 2 configure, 3 reset, 4 shutdown, 5 executeQuery.
// A host destroys the provider with `delete` (slot 0).
class FSCANNER_API FsProvider {
public:
    // The constructors only install the dispatch table; the copy assignment
    // copies nothing.
    FsProvider();
    FsProvider(const FsProvider& other);
    FsProvider& operator=(const FsProvider& other);

#if FSCANNER_GNU_ABI_ON_WINDOWS
    FSCANNER_DELETING_DESTRUCTOR(FsProvider)  // slot 0
#else
    virtual ~FsProvider();  // slot 0
#endif
    virtual int init(void* argument) = 0;               // slot 1
    virtual int configure(const FsConfig* config) = 0;  // slot 2
    virtual int reset(const FsConfig* config);          // slot 3: returns 0
    virtual int shutdown(const FsConfig* config);       // slot 4: returns 0
    // Runs one query; the result is an FsQueryResult. `reserved` is not read.
    virtual int executeQuery(FsFileVisitor* visitor, FsQuery* query, void* reserved,
                             int timeBudgetMs) = 0;  // slot 5
#if FSCANNER_GNU_ABI_ON_WINDOWS
    virtual ~FsProvider();  // after the last slot
#endif
};

// The factory, exported undecorated; `argument` is handed unchanged to init.
// Null on failure (on Windows also when memory runs out).
extern "C" FSCANNER_API FsProvider* createProvider(void* argument);

// The factory's type, for hosts that look it up at run time.
using FsCreateProviderFunction = FsProvider* (*)(void* argument);
