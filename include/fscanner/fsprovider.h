#pragma once
#include "fscanner/fsconfig.h"
#include "fscanner/fsexport.h"
#include "fscanner/fsquery.h"

// The exported provider interface. Slot order: destructor, init, configure,
// reset, shutdown, executeQuery.
class FSCANNER_API FsProvider {
public:
    FsProvider();
    FsProvider(const FsProvider& other);
    virtual ~FsProvider();
    FsProvider& operator=(const FsProvider& other);

    virtual int init(void* argument) = 0;
    virtual int configure(const FsConfig* config) = 0;
    virtual int reset(const FsConfig* config);
    virtual int shutdown(const FsConfig* config);
    // Runs one query: 0 done, 1 the listing of some directory failed (in the
    // walk of any scan entry), 2 the time budget ran out. `reserved` is not read.
    virtual int executeQuery(FsFileVisitor* visitor, FsQuery* query, void* reserved,
                             int timeBudgetMs) = 0;
};

// The factory; `argument` is handed unchanged to init. Null on failure.
extern "C" FSCANNER_API FsProvider* createProvider(void* argument);

// The factory's type, for hosts that look it up at run time.
using FsCreateProviderFunction = FsProvider* (*)(void* argument);
