// The exported base class: constructors install the dispatch table only.
#include "fscanner/fsprovider.h"

FsProvider::FsProvider() = default;
FsProvider::FsProvider(const FsProvider&) {}
FsProvider::~FsProvider() = default;
FsProvider& FsProvider::operator=(const FsProvider&) { return *this; }
int FsProvider::reset(const FsConfig*) { return 0; }
int FsProvider::shutdown(const FsConfig*) { return 0; }
