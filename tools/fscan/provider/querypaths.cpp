#include "provider/querypaths.h"

#include "fscanner/fsproblems.h"
#include "query/querybuilder.h"

namespace fscan {

QueryPaths::QueryPaths(const Options& options, HostQuery& query) {
    const std::size_t scans = query.scanPaths()->size();
    for (std::size_t i = 0; i < scans; ++i) {
        const PathArgument given = i < options.scanPaths.size() ? options.scanPaths[i] : PathArgument{".", true};
        scanPaths_.push_back({given.text, isNativePath(given.text), given.recursive});
    }
    const std::size_t exclusions = query.excludedPaths()->size();
    const std::size_t own = exclusions > options.exclusions.size() ? exclusions - options.exclusions.size() : 0;
    exclusions_.resize(own);
    for (std::size_t i = own; i < exclusions; ++i) {
        const PathArgument& given = options.exclusions[i - own];
        exclusions_.push_back({given.text, isNativePath(given.text), given.recursive});
    }
    for (const std::string& name : options.keepFileSystems) keptFileSystems_.push_back({name, false, true});
}

const QueryArgument* QueryPaths::argument(int list, int index) const {
    const std::vector<QueryArgument>* arguments = list == kFsListScanPaths       ? &scanPaths_
                                                  : list == kFsListExcludedPaths ? &exclusions_
                                                  : list == kFsListKeptFileSystems ? &keptFileSystems_
                                                                                   : nullptr;
    if (arguments == nullptr || index < 0 || static_cast<std::size_t>(index) >= arguments->size()) return nullptr;
    return &(*arguments)[static_cast<std::size_t>(index)];
}

}  // namespace fscan
