#include "walktesting.h"

#include <algorithm>

#include "textconv.h"

std::vector<std::string> QueryRun::relativeNames(const TempTree& tree) const {
    std::u16string prefix = tree.drivePath("");
    if (prefix.back() != u'\\') prefix += u'\\';
    std::vector<std::string> names;
    for (const VisitedFile& file : files) {
        std::u16string full = file.fullName();
        if (full.compare(0, prefix.size(), prefix) == 0) full = full.substr(prefix.size());
        for (auto& c : full) {
            if (c == u'\\') c = u'/';
        }
        names.push_back(toUtf8(full));
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool QueryRun::traced(const std::string& message) const {
    return std::find(trace.begin(), trace.end(), message) != trace.end();
}

int QueryRun::tracedCount(const std::string& fragment) const {
    int n = 0;
    for (const auto& message : trace) n += message.find(fragment) != std::string::npos ? 1 : 0;
    return n;
}

ProviderFixture::ProviderFixture() : provider_(createProvider(nullptr)) {}
ProviderFixture::~ProviderFixture() { delete provider_; }

void ProviderFixture::configure(std::uint32_t columnMask, const FsSignatureLists* lists) {
    const FsConfig config{lists, columnMask};
    provider_->configure(&config);
}

QueryRun ProviderFixture::run(TestQuery& query, int timeBudgetMs) {
    ScopedTraceCapture capture;
    RecordingVisitor visitor;
    QueryRun run;
    run.result = provider_->executeQuery(&visitor, &query, nullptr, timeBudgetMs);
    run.files = visitor.files();
    run.trace = capture.messages();
    return run;
}

std::u16string at(const TempTree& tree, const std::string& relative) { return tree.drivePath(relative); }

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}
