/*
 * Runs one provider query on several threads and merges their results into the main thread's
 * reporter. runSharedQuery gives each further thread its own buffer and reporter, starts the
 * query, and has every thread call the provider's work function. Files arrive through one common
 * visitor, which finds the right reporter in a thread-local pointer. Once all threads have joined,
 * the query is ended, the remaining output flushed and the counts added.
 */
#include "sharedrun.h"

#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/hostsupport.h"
#include "providerloader.h"

namespace fscan {
namespace hs = platform::hostsupport;
namespace {

thread_local Reporter* tReporter = nullptr;

// The visitor the query is given: each file goes to the reporter of the
// thread it is reported on.
class ThreadsReporter : public FsFileVisitor {
public:
    // Works only inside `lend`, which sets the thread's pointer before the provider's work
    // function can report a file.
    int visitFile(FsFileInfo* info) override { return tReporter->visitFile(info); }
};

// One lent thread's reporter and the buffer it writes.
struct ThreadOutput {
    ThreadOutput(const ReporterFactory& makeReporter, Progress* progress, std::mutex& streamLock) : output(stdout) {
        output.shareStream(&streamLock);
        if (progress != nullptr) progress->guard(output);
        reporter = makeReporter(output);
    }
    // Declared before `reporter` so that it is destroyed after it, as the reporter was made to
    // write to it.
    OutputBuffer output;
    std::unique_ptr<Reporter> reporter;
};

}  // namespace

SharedQueryFunctions findSharedQuery(const std::string& libraryPath) {
    SharedQueryFunctions functions;
    std::string error;
    hs::LibraryHandle library = openProviderLibrary(libraryPath, error);
    // A library that does not open gives the same empty result as one lacking the functions, and
    // the error text is dropped; found() tells the caller. The handle is not closed here, since
    // the pointers need the library loaded.
    if (library == nullptr) return functions;
    functions.start = reinterpret_cast<FsSharedQueryStartFunction>(hs::librarySymbol(library, "fsSharedQueryStart"));
    functions.work = reinterpret_cast<FsSharedQueryWorkFunction>(hs::librarySymbol(library, "fsSharedQueryWork"));
    functions.end = reinterpret_cast<FsSharedQueryEndFunction>(hs::librarySymbol(library, "fsSharedQueryEnd"));
    return functions;
}

int threadsToLend(const Options& options) {
    if (options.threads > 0) return options.threads;
    if (!options.cpu.empty()) return 1;
    const unsigned processors = hs::processorsAvailable();
    return processors > static_cast<unsigned>(kMaxThreads) ? kMaxThreads : static_cast<int>(processors);
}

int runSharedQuery(const SharedQueryFunctions& functions, FsProvider& provider, HostQuery& query,
                   const Options& options, int threads, Reporter& reporter, OutputBuffer& output, Progress* progress,
                   ScanProblems& problems, const ReporterFactory& makeReporter) {
    std::mutex streamLock;
    output.flush();  // the csv or hashdeep header, before any record
    output.shareStream(&streamLock);
    problems.shareAcrossThreads();

    std::vector<std::unique_ptr<ThreadOutput>> others;
    // Starts at 1 because the calling thread is one of `threads`: 4 makes three further outputs.
    for (int t = 1; t < threads; ++t) others.push_back(std::make_unique<ThreadOutput>(makeReporter, progress, streamLock));
    ThreadsReporter visitor;
    // The main thread's buffer outlives the lock.
    struct Unshare {
        // Declared after `streamLock`, so it runs before the lock is destroyed, on the early
        // return as well.
        OutputBuffer& output;
        ~Unshare() {
            output.flush();
            output.shareStream(nullptr);
        }
    } unshare{output};
    FsSharedQuery* shared = functions.start(&provider, &visitor, &query, options.budgetMs);
    if (shared == nullptr) return kFsQueryOutOfMemory;

    // Memory running out on a thread ends the query on all; the end says so.
    const auto lend = [&](Reporter* own) {
        tReporter = own;
        try {
            // An exception leaving a std::thread's function would terminate the process, hence the
            // catch.
            functions.work(shared);
        } catch (const std::bad_alloc&) {
        }
        tReporter = nullptr;
    };
    std::vector<std::thread> lent;
    for (const std::unique_ptr<ThreadOutput>& other : others) lent.emplace_back(lend, other->reporter.get());
    lend(&reporter);
    // Every thread must be out of `work` before the query is ended and the other reporters' counts
    // are read without a lock.
    for (std::thread& thread : lent) thread.join();
    const int result = functions.end(shared);
    for (const std::unique_ptr<ThreadOutput>& other : others) {
        other->output.flush();
        reporter.addCounts(*other->reporter);
    }
    return result;
}

}  // namespace fscan
