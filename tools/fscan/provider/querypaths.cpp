/*
 * Keeps the user's arguments in vectors parallel to the query's lists, so that a list number and
 * an index lead back to what the user wrote. The constructor fills them once from the query and
 * the options, and argument() then only looks them up.
 */
#include "provider/querypaths.h"

#include "fscanner/fsproblems.h"
#include "query/querybuilder.h"

namespace fscan {

QueryPaths::QueryPaths(const HostQuery& query, const Options& options) {
    const auto argumentOf = [](const PathOrigin& origin, const FsPath& path) {
        // Empty text marks a path fscan added itself; ScanProblems::pathLine tests for it and says
        // nothing of such a path.
        if (origin.own) return QueryArgument{std::string(), false, path.recursive() != 0};
        return QueryArgument{origin.argument, isNativePath(origin.argument), path.recursive() != 0};
    };
    for (std::size_t i = 0; i < query.scanOrigins().size(); ++i) {
        scanPaths_.push_back(argumentOf(query.scanOrigins()[i], query.scanPathEntries()[i]));
    }
    for (std::size_t i = 0; i < query.exclusionOrigins().size(); ++i) {
        exclusions_.push_back(argumentOf(query.exclusionOrigins()[i], query.exclusionEntries()[i]));
    }
    for (const std::string& name : options.keepFileSystems) keptFileSystems_.push_back({name, false, true});
}

const QueryArgument* QueryPaths::argument(int list, int index) const {
    const std::vector<QueryArgument>* arguments = list == kFsListScanPaths         ? &scanPaths_
                                                  : list == kFsListExcludedPaths   ? &exclusions_
                                                  : list == kFsListKeptFileSystems ? &keptFileSystems_
                                                                                   : nullptr;
    if (arguments == nullptr || index < 0 || static_cast<std::size_t>(index) >= arguments->size()) return nullptr;
    // The pointer leads into this object's own vector, so it must not be used after the object is
    // gone.
    return &(*arguments)[static_cast<std::size_t>(index)];
}

}  // namespace fscan
