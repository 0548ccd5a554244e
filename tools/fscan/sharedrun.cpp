#include "sharedrun.h"

#include <atomic>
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
    int visitFile(FsFileInfo* info) override { return tReporter->visitFile(info); }
};

// One lent thread's reporter and the buffer it writes.
struct ThreadOutput {
    ThreadOutput(const Options& options, Progress* progress, ScanProblems& problems, std::mutex& streamLock)
        : output(stdout), reporter(options, output, progress, &problems) {
        output.shareStream(&streamLock);
        if (progress != nullptr) progress->watch(output);
    }
    OutputBuffer output;
    Reporter reporter;
};

}  // namespace

SharedQueryFunctions findSharedQuery(const std::string& libraryPath) {
    SharedQueryFunctions functions;
    std::string error;
    hs::LibraryHandle library = openProviderLibrary(libraryPath, error);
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
                   ScanProblems& problems) {
    std::mutex streamLock;
    output.flush();  // the csv header, before any record
    output.shareStream(&streamLock);
    if (progress != nullptr) progress->shareAcrossThreads(&streamLock);
    problems.shareAcrossThreads();

    std::vector<std::unique_ptr<ThreadOutput>> others;
    for (int t = 1; t < threads; ++t) {
        others.push_back(std::make_unique<ThreadOutput>(options, progress, problems, streamLock));
    }
    ThreadsReporter visitor;
    // The main thread's buffer and the progress line outlive the lock.
    struct Unshare {
        OutputBuffer& output;
        Progress* progress;
        ~Unshare() {
            output.flush();
            output.shareStream(nullptr);
            if (progress != nullptr) progress->shareAcrossThreads(nullptr);
        }
    } unshare{output, progress};
    FsSharedQuery* shared = functions.start(&provider, &visitor, &query, options.budgetMs);
    if (shared == nullptr) return kFsQueryOutOfMemory;

    // Memory running out on a thread ends the query on all; the end says so.
    const auto lend = [&](Reporter* own) {
        tReporter = own;
        try {
            functions.work(shared);
        } catch (const std::bad_alloc&) {
        }
        tReporter = nullptr;
    };
    std::vector<std::thread> lent;
    for (const std::unique_ptr<ThreadOutput>& other : others) lent.emplace_back(lend, &other->reporter);
    lend(&reporter);
    for (std::thread& thread : lent) thread.join();
    const int result = functions.end(shared);
    for (const std::unique_ptr<ThreadOutput>& other : others) {
        other->output.flush();
        reporter.countAlso(other->reporter.reported());
        if (other->output.failed()) output.flush();  // (failed writes end fscan in the reporter)
    }
    return result;
}

}  // namespace fscan
