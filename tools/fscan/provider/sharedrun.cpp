#include "provider/sharedrun.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/hostsupport/hostsupport.h"
#include "provider/providerloader.h"

namespace fscan {
namespace hs = platform::hostsupport;
namespace {

thread_local Reporter* tReporter = nullptr;

// The stack of each lent thread. The deepest walk runs in 128 KiB; eight
// times that leaves room for the sanitizer builds' larger frames and for the
// provider's growth, and is what Windows reserves by default, while the
// 8 MiB glibc gives a thread otherwise would cost fifteen threads 120 MiB of
// address space.
constexpr std::size_t kLentThreadStack = std::size_t{1} << 20;

// The visitor the query is given: each file goes to the reporter of the
// thread it is reported on.
class ThreadsReporter : public FsFileVisitor {
public:
    int visitFile(FsFileInfo* info) override { return tReporter->visitFile(info); }
};

// One lent thread's reporter and the buffer it writes.
struct ThreadOutput {
    ThreadOutput(const ReporterFactory& makeReporter, Progress* progress, std::mutex& streamLock) {
        output.shareStream(&streamLock);
        if (progress != nullptr) progress->guard(output);
        reporter = makeReporter(output);
    }
    OutputBuffer output;
    std::unique_ptr<Reporter> reporter;
    // Set for the thread's run.
    FsSharedQueryWorkFunction work = nullptr;
    FsSharedQuery* shared = nullptr;
    hs::ThreadHandle thread;
};

// One thread's part of the query. Memory running out on a thread ends the
// query on all; the end says so.
void lend(FsSharedQueryWorkFunction work, FsSharedQuery* shared, Reporter* reporter) {
    tReporter = reporter;
    try {
        work(shared);
    } catch (const std::bad_alloc&) {
    }
    tReporter = nullptr;
}

void runLentThread(void* output) {
    auto* own = static_cast<ThreadOutput*>(output);
    lend(own->work, own->shared, own->reporter.get());
}

void say(Progress* progress, const std::string& line) {
    if (progress != nullptr) {
        progress->say(line);
    } else {
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
}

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
                   const ReporterFactory& makeReporter) {
    std::mutex streamLock;
    output.flush();  // the csv or hashdeep header, before any record
    output.shareStream(&streamLock);

    std::vector<std::unique_ptr<ThreadOutput>> others;
    for (int t = 1; t < threads; ++t)
        others.push_back(std::make_unique<ThreadOutput>(makeReporter, progress, streamLock));
    ThreadsReporter visitor;
    // The main thread's buffer outlives the lock.
    struct Unshare {
        OutputBuffer& output;
        ~Unshare() {
            output.flush();
            output.shareStream(nullptr);
        }
    } unshare{output};
    FsSharedQuery* shared = functions.start(&provider, &visitor, &query, options.budgetMs);
    if (shared == nullptr) return kFsQueryOutOfMemory;

    // The query goes on with the threads the system gives: the first it
    // refuses ends the starting, and the main thread works in any case.
    std::size_t started = 0;
    for (; started < others.size(); ++started) {
        ThreadOutput& other = *others[started];
        other.work = functions.work;
        other.shared = shared;
        if (!hs::startThread(kLentThreadStack, &runLentThread, &other, other.thread)) break;
    }
    if (started < others.size()) {
        others.resize(started);
        say(progress, "fscan: the system refused threads: scanning on " + std::to_string(started + 1) + " of the " +
                          std::to_string(threads) + " asked for\n");
    }
    lend(functions.work, shared, &reporter);
    for (const std::unique_ptr<ThreadOutput>& other : others) hs::joinThread(other->thread);
    const int result = functions.end(shared);
    for (const std::unique_ptr<ThreadOutput>& other : others) {
        other->output.flush();
        reporter.addCounts(*other->reporter);
    }
    return result;
}

}  // namespace fscan
