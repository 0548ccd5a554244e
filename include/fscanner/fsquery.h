#pragma once
#include "fscanner/fsabi.h"
#include "fscanner/fslist.h"

class FsFileInfo;
class FsPath;    // fscanner/fsrecords.h
class FsString;  // fscanner/fsrecords.h

// The host's query. The provider calls slots 7 to 12 and 21, each with no
// argument besides the object; the other slots belong to the host and are
// declared here only to hold their places. Slot numbers as fscanner/fsabi.h
// counts them.
class FsQuery {
public:
#if FSCANNER_GNU_ABI_ON_WINDOWS
    FSCANNER_DELETING_DESTRUCTOR(FsQuery)  // slot 0
#else
    virtual ~FsQuery() = default;        // slot 0
#endif
    virtual void hostSlot1() {}
    virtual void hostSlot2() {}
    virtual void hostSlot3() {}
    virtual void hostSlot4() {}
    virtual void hostSlot5() {}
    virtual void hostSlot6() {}
    virtual const FsList<FsPath>* scanPaths() = 0;            // slot 7
    virtual const FsList<FsPath>* excludedPaths() = 0;        // slot 8
    virtual const FsList<FsString>* fileSystemsToKeep() = 0;  // slot 9
    virtual const FsList<FsString>* fileSystemsToDrop() = 0;  // slot 10
    virtual const char16_t* filterExpression() = 0;           // slot 11
    virtual bool caseSensitive() = 0;                         // slot 12, the low byte read
    virtual void hostSlot13() {}
    virtual void hostSlot14() {}
    virtual void hostSlot15() {}
    virtual void hostSlot16() {}
    virtual void hostSlot17() {}
    virtual void hostSlot18() {}
    virtual void hostSlot19() {}
    virtual void hostSlot20() {}
    virtual const char* cpuThrottleSetting() = 0;  // slot 21
#if FSCANNER_GNU_ABI_ON_WINDOWS
    virtual ~FsQuery() = default;  // after the last slot
#endif
};

// Receives every accepted file. The pointer is valid only during the call and
// the result is ignored.
class FsFileVisitor {
public:
#if FSCANNER_GNU_ABI_ON_WINDOWS
    FSCANNER_DELETING_DESTRUCTOR(FsFileVisitor)  // slot 0
#else
    virtual ~FsFileVisitor() = default;  // slot 0
#endif
    virtual int visitFile(FsFileInfo* info) = 0;  // slot 1
#if FSCANNER_GNU_ABI_ON_WINDOWS
    virtual ~FsFileVisitor() = default;  // after the last slot
#endif
};
