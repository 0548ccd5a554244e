// fscan: the command-line host of the provider. It builds a query from its
// arguments, loads the provider library, runs the query and prints what the
// provider reports.
#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "drives.h"
#include "exitcodes.h"
#include "filtercheck.h"
#include "help.h"
#include "hostquery.h"
#include "options.h"
#include "outputbuffer.h"
#include "platform/hostsupport.h"
#include "progress.h"
#include "providerloader.h"
#include "querybuilder.h"
#include "querypaths.h"
#include "reporter.h"
#include "scanproblems.h"
#include "signatures.h"
#include "tracesetup.h"
#include "versionreport.h"

namespace {

namespace hs = platform::hostsupport;
using namespace fscan;

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "fscan: %s\n", message.c_str());
    if (status == kExitUsage) std::fprintf(stderr, "Try 'fscan --help'.\n");
    return status;
}

bool writeAll(const char* text) {
    return std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0;
}

int run(int argc, char** argv) {
    hs::useBinaryOutput();
    // Before the provider is loaded: it folds case with the C library's towlower.
    hs::useCharacterTypesOfEnvironment();
    Options options;
    std::string error;
    if (!parseOptions(hs::programArguments(argc, argv), options, error)) return fail(kExitUsage, error);
    if (options.help) return writeAll(kHelpText) ? kExitDone : fail(kExitIoError, "cannot write the output");
    if (options.version) {
        const int status = writeVersionReport(stdout, error);
        return status == kExitDone ? status : fail(status, error);
    }
    reportDriveTableProblems(stderr, options.drives);
    if (options.drives) return printDrives(stdout) ? kExitDone : fail(kExitIoError, "cannot write the output");

    HostQuery query;
    if (!buildQuery(options, query, error)) return fail(kExitUsage, error);

    SignatureSet signatures;
    for (const SignatureFile& file : options.signatureFiles) {
        if (!signatures.readFile(file.kind, file.path, error)) return fail(kExitBadInput, error);
    }
    const FilterCheck filter = checkFilter(hs::toUtf16(options.filter), options.caseSensitive);
    if (!filter.parses) return fail(kExitBadInput, filter.error);
    for (const std::string& warning : filter.warnings) std::fprintf(stderr, "fscan: %s\n", warning.c_str());

    ScanProblems problems(QueryPaths(options, query));

    TraceSetup trace;
    if ((!options.traceFile.empty() || options.traceLevel >= 0) &&
        !trace.prepare(options.traceFile, options.traceLevel, error)) {
        return fail(kExitIoError, error);
    }
    const std::string libraryPath = providerLibraryPath(error);
    if (libraryPath.empty()) return fail(kExitNoProvider, error);
    FsProvider* provider = loadProvider(libraryPath, error);
    trace.remove();  // read by the provider as it started
    if (provider == nullptr) return fail(kExitNoProvider, error);

    FsConfig config{};
    config.columnMask = FsConfig::kPlainColumns | options.checksumBits;
    config.signatureLists = options.signatureFiles.empty() ? nullptr : signatures.lists();
    provider->configure(&config);

    OutputBuffer output(stdout);
    const bool showProgress = options.progress == ProgressMode::on ||
                              (options.progress == ProgressMode::automatic && hs::isTerminal(hs::Stream::error));
    std::optional<Progress> progress;
    if (showProgress) progress.emplace(stderr, output, hs::isTerminal(hs::Stream::output));

    Reporter reporter(options, output, progress ? &*progress : nullptr, &problems);
    reporter.begin();
    int result;
    {
        const ScanProblems::Listening listening(problems);
        result = provider->executeQuery(&reporter, &query, nullptr, options.budgetMs);
    }
    reporter.finish();
    if (progress) progress->finish();
    delete provider;

    if (output.failed()) return fail(kExitIoError, "cannot write the output");
    // Windows: the provider's own answer to memory running out (on Linux it throws).
    if (result == kFsQueryOutOfMemory) return fail(kExitOutOfMemory, "out of memory");
    if (result < 0 || result > 2) {
        return fail(kExitNoProvider, "the provider returned " + std::to_string(result) + ", which is no query result");
    }
    // What could not be scanned comes after everything that was found.
    const bool incomplete = problems.report(stderr, result);
    if (result == kExitBudgetSpent) return result;
    return incomplete ? kExitIncomplete : kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("fscan: out of memory\n", stderr);
        return kExitOutOfMemory;
    }
}
