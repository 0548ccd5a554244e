#include "fscommon/scan/visitedfile.h"

namespace fscommon {
namespace {

// A plain pointer: a thread-local object with a destructor is not safe in a
// Windows library built by mingw-w64.
thread_local const VisitedFile* tVisitedFile = nullptr;

}  // namespace

VisitedFileScope::VisitedFileScope(const VisitedFile& file) : previous_(tVisitedFile) { tVisitedFile = &file; }

VisitedFileScope::~VisitedFileScope() { tVisitedFile = previous_; }

const VisitedFile* visitedFile() { return tVisitedFile; }

}  // namespace fscommon
