#pragma once
// The query on several threads: the provider's shared query
// (fscanner/fssharedquery.h), found in the library by name, with fscan's
// threads lent to it. Each thread has a reporter and an output buffer of its
// own; a buffer is written to the stream under one lock, and only whole
// records are in it, so records never interleave. The main thread works
// too.
#include <functional>
#include <memory>
#include <string>

#include "fscanner/fsprovider.h"
#include "fscanner/fssharedquery.h"
#include "options/options.h"
#include "output/outputbuffer.h"
#include "output/progress.h"
#include "output/reporter.h"
#include "query/hostquery.h"

namespace fscan {

struct SharedQueryFunctions {
    FsSharedQueryStartFunction start = nullptr;
    FsSharedQueryWorkFunction work = nullptr;
    FsSharedQueryEndFunction end = nullptr;
    bool found() const { return start != nullptr && work != nullptr && end != nullptr; }
};

// The shared query's functions in the provider library; none where the
// library predates them.
SharedQueryFunctions findSharedQuery(const std::string& libraryPath);

// The threads fscan lends: -j's, else one where --cpu throttles, else every
// processor it may run on.
int threadsToLend(const Options& options);

// Makes the reporter of each further thread, writing to `output`.
using ReporterFactory = std::function<std::unique_ptr<Reporter>(OutputBuffer& output)>;

// Runs the query on `threads` threads (the main one among them), or on as
// many as the system lets fscan start, which it then says on stderr; `reporter`
// and `output` are the main thread's, begun already, and `reporter` counts
// every thread's files at the end. The query's result code.
int runSharedQuery(const SharedQueryFunctions& functions, FsProvider& provider, HostQuery& query,
                   const Options& options, int threads, Reporter& reporter, OutputBuffer& output, Progress* progress,
                   const ReporterFactory& makeReporter);

}  // namespace fscan
