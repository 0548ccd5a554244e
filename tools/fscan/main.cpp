// fscan: the command-line host of the provider. It builds a query from its
// arguments, loads the provider library, runs the query and prints what the
// provider reports.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cclogwrapper/trace_status.h"
#include "options/exitcodes.h"
#include "options/help.h"
#include "options/options.h"
#include "output/digestformats.h"
#include "output/displaypaths.h"
#include "output/outputbuffer.h"
#include "output/progress.h"
#include "output/reporter.h"
#include "platform/hostsupport/hostsupport.h"
#include "provider/providerloader.h"
#include "provider/querypaths.h"
#include "provider/scanproblems.h"
#include "provider/sharedrun.h"
#include "provider/tracesetup.h"
#include "provider/versionreport.h"
#include "query/drives.h"
#include "query/fileselection.h"
#include "query/filtercheck.h"
#include "query/hostquery.h"
#include "query/querybuilder.h"
#include "query/signatures.h"
#include "verify/audit.h"
#include "verify/check.h"
#include "verify/manifest.h"

namespace {

namespace hs = platform::hostsupport;
using namespace fscan;

// Returns the status it was given, so a caller can report and leave in one statement. Only usage
// errors get the hint about --help.
int fail(int status, const std::string& message) {
    std::fprintf(stderr, "fscan: %s\n", message.c_str());
    if (status == kExitUsage) std::fprintf(stderr, "Try 'fscan --help'.\n");
    return status;
}

bool writeAll(const char* text) { return std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0; }

// After a failed write to stdout, with the system's reason.
std::string cannotWrite() { return "cannot write the output: " + hs::lastErrorText(); }

void flushOutput(void* output) { static_cast<OutputBuffer*>(output)->flush(); }

int run(int argc, char** argv) {
    hs::useBinaryOutput();
    // A kill waits for the write under way: no record is cut.
    hs::deferKillsDuringOutput();
    // Before any thread: many threads in the address space of one.
    hs::shareOneHeapArena();
    // Before the provider is loaded: it folds case with the C library's towlower.
    hs::useCharacterTypesOfEnvironment();
    Options options;
    std::string error;
    if (!parseOptions(hs::programArguments(argc, argv), options, error)) return fail(kExitUsage, error);
    if (options.help) return writeAll(kHelpText) ? kExitDone : fail(kExitIoError, cannotWrite());
    if (options.version) {
        const int status = writeVersionReport(stdout, error);
        return status == kExitDone ? status : fail(status, error);
    }
    reportDriveTableProblems(stderr, options.drives);
    if (options.drives) return printDrives(stdout) ? kExitDone : fail(kExitIoError, cannotWrite());

    HostQuery query;
    BuiltQuery built;
    // --check: the query scans the directories its manifests name; --audit
    // holds the PATHs' files against its manifest.
    const bool checking = !options.checkManifests.empty();
    const bool auditing = !options.auditManifest.empty();
    ManifestCheck manifestCheck;
    Audit audit;
    if (checking) {
        std::vector<Manifest> manifests(options.checkManifests.size());
        for (std::size_t i = 0; i < manifests.size(); ++i) {
            if (!manifests[i].readFile(options.checkManifests[i], error)) return fail(kExitBadInput, error);
        }
        manifestCheck.prepare(std::move(manifests), query);
        query.setCpuSetting(options.cpu);
    } else if (!buildQuery(options, query, built, error)) {
        return fail(kExitUsage, error);
    }
    if (auditing) {
        Manifest manifest;
        if (!manifest.readFile(options.auditManifest, error) || !audit.prepare(std::move(manifest), options, error)) {
            return fail(kExitBadInput, error);
        }
    }
    FileSink* const sink = checking ? static_cast<FileSink*>(&manifestCheck) : auditing ? &audit : nullptr;

    SignatureSet signatures;
    for (const SignatureFile& file : options.signatureFiles) {
        if (!signatures.readFile(file.kind, file.path, error)) return fail(kExitBadInput, error);
    }
    signatures.prepare();
    const std::string libraryPath = providerLibraryPath(error);
    if (libraryPath.empty()) return fail(kExitNoProvider, error);
    // The library that will run the query says whether its filter parses.
    const FsCheckFilterFunction providerCheck = findFilterCheck(libraryPath);
    const FilterCheck check = checkFilter(hs::toUtf16(options.filter), options.caseSensitive, providerCheck);
    if (!check.parses) return fail(kExitBadInput, check.error);
    for (const std::string& warning : check.warnings) std::fprintf(stderr, "fscan: %s\n", warning.c_str());
    // The joined text is fscan's own: where it fails, the user's filter is a
    // string, and pointing into fscan's text would not help.
    const std::string filter = queryFilter(options);
    if (filter != options.filter && !checkFilter(hs::toUtf16(filter), options.caseSensitive, providerCheck).parses) {
        return fail(kExitBadInput, "--filter '" + options.filter +
                                       "' gives no number, so --min-size and --max-size cannot be joined to it");
    }
    // SHA-1 and SHA-256 lists have no place among the provider's lists: with
    // one, fscan tests every list itself, so that a file matching any value is
    // reported. So it does for --unmatched, whose files the provider's test
    // would drop.
    const bool ownMatching = signatures.needsOwnMatching() || options.unmatched;
    const FileSelection selection(options, std::move(built.scope));
    std::string hashdeepHeader;
    if (options.format == OutputFormat::hashdeep) {
        std::string directory, reason;
        if (!hs::currentDirectory(directory, reason)) directory = "?";
        hashdeepHeader = fscan::hashdeepHeader(directory, hs::programArguments(argc, argv));
    }

    DisplayPaths display;
    if (!display.prepare(options, error)) return fail(kExitUsage, error);

    ScanProblems problems(QueryPaths(query, options), options.budgetMs);

    TraceSetup trace;
    if ((!options.traceFile.empty() || options.traceLevel >= 0) &&
        !trace.prepare(options.traceFile, options.traceLevel, error)) {
        return fail(kExitIoError, error);
    }
    ProviderExtensions extensions;
    FsProvider* provider = loadProvider(libraryPath, extensions, error);
    trace.remove();  // read by the provider as it started
    if (provider == nullptr) return fail(kExitNoProvider, error);
    const std::string traceSettings = tracestatus::settingsProblem();
    if (!traceSettings.empty()) std::fprintf(stderr, "fscan: warning: trace settings %s\n", traceSettings.c_str());
    // One thread: executeQuery, as the provider's interface has it; more:
    // the shared query, where the library has it.
    const int threads = threadsToLend(options);
    const SharedQueryFunctions shared = threads > 1 ? findSharedQuery(libraryPath) : SharedQueryFunctions{};

    FsConfig config{};
    config.columnMask = FsConfig::kPlainColumns | options.checksumBits;
    config.signatureLists = options.signatureFiles.empty() || ownMatching ? nullptr : signatures.lists();
    provider->configure(&config);
    const std::uint32_t digests = (options.count ? 0 : digestsWritten(options)) |
                                  (ownMatching ? signatures.digestsListed() : 0) |
                                  (checking ? manifestCheck.digests() : 0) | (auditing ? audit.digests() : 0);
    const bool detailsNeeded = Reporter::needsDetails(options, selection, ownMatching);
    if ((detailsNeeded && extensions.visitedFileDetails == nullptr) ||
        (digests != 0 && (extensions.requestDigests == nullptr || extensions.requestDigests(provider, digests) != 0))) {
        delete provider;
        return fail(kExitNoProvider, "the provider library '" + libraryPath +
                                         "' cannot hand over digests or file kinds (no fsRequestDigests or "
                                         "fsVisitedFileDetails, or no SHA-1), which --hash, --match-sha1, "
                                         "--match-sha256, --type and the digest formats need");
    }

    // Paths alone, chosen by no time: the provider need read no file's status.
    if (options.format == OutputFormat::text && !selection.testsTime() && extensions.requestNoStatus != nullptr) {
        extensions.requestNoStatus(provider, 1);
    }
    // Files fscan would drop by their kind, directory, size or time are left
    // out before the provider reads them for their digests.
    if (selection.testsBeforeReading() && extensions.selectFiles != nullptr) {
        extensions.selectFiles(provider, &FileSelection::selectBeforeReading, const_cast<FileSelection*>(&selection));
    }

    OutputBuffer output;
    const bool showProgress = options.progress == ProgressMode::on ||
                              (options.progress == ProgressMode::automatic && hs::isTerminal(hs::Stream::error));
    std::optional<Progress> progress;
    if (showProgress) progress.emplace(stderr, output, hs::isTerminal(hs::Stream::output), extensions.scanProgress);

    // What the query could not do reaches fscan as records, on any of its
    // threads; --check says of each listed file what became of it, and what
    // the scan of its directories met is no more to it.
    if (!checking) problems.listen(extensions.reportProblems, *provider);

    Reporter reporter(options, output, progress ? &*progress : nullptr, selection, extensions.visitedFileDetails,
                      ownMatching ? &signatures : nullptr, std::move(hashdeepHeader));
    reporter.showPathsAs(&display);
    reporter.handTo(sink);
    reporter.begin();
    if (progress) progress->start();
    int result;
    if (shared.found()) {
        const auto makeReporter = [&](OutputBuffer& own) {
            auto threadReporter = std::make_unique<Reporter>(options, own, progress ? &*progress : nullptr, selection,
                                                             extensions.visitedFileDetails,
                                                             ownMatching ? &signatures : nullptr, std::string());
            threadReporter->showPathsAs(&display);
            threadReporter->handTo(sink);
            return threadReporter;
        };
        result = runSharedQuery(shared, *provider, query, options, threads, reporter, output,
                                progress ? &*progress : nullptr, makeReporter);
    } else {
        result = provider->executeQuery(&reporter, &query, nullptr, options.budgetMs);
    }
    reporter.finish();
    if (progress) progress->finish();
    delete provider;

    if (output.failed()) return fail(kExitIoError, output.failureMessage());
    // Windows: the provider's own answer to memory running out (on Linux it throws).
    if (result == kFsQueryOutOfMemory) return fail(kExitOutOfMemory, "out of memory");
    if (result < 0 || result > 2) {
        return fail(kExitNoProvider, "the provider returned " + std::to_string(result) + ", which is no query result");
    }
    if (checking) {
        const bool passed = manifestCheck.report(output.text(), &flushOutput, &output, stderr, options.quiet);
        output.flush();
        if (output.failed()) return fail(kExitIoError, output.failureMessage());
        if (result == kExitBudgetSpent) return fail(result, "the time budget ran out before every file was read");
        return passed ? kExitDone : kExitIncomplete;
    }
    bool auditPassed = true;
    if (auditing) {
        auditPassed = audit.report(output.text(), stderr);
        output.flush();
        if (output.failed()) return fail(kExitIoError, output.failureMessage());
    }
    // What could not be scanned comes after everything that was found: the
    // PATHs fscan left out, then what the provider could not do.
    for (const std::string& line : built.leftOut) std::fprintf(stderr, "fscan: %s\n", line.c_str());
    const bool incomplete = problems.report(stderr, result) || reporter.incomplete() > 0 || !built.leftOut.empty();
    // The trace asked for is part of the output asked for.
    const std::string traceLost = tracestatus::outputProblem();
    if (!traceLost.empty()) {
        return fail(kExitIoError, "the trace could not be written to " + traceLost + "; it is incomplete");
    }
    if (result == kExitBudgetSpent) return result;
    return incomplete || !auditPassed ? kExitIncomplete : kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Writes a literal directly, since fail takes a std::string and building one could need
        // memory again.
        std::fputs("fscan: out of memory\n", stderr);
        return kExitOutOfMemory;
    }
}
