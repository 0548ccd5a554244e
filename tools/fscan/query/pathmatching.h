#pragma once
// Which query path each path the provider's resolver took up is. The resolver
// takes the paths of a list up in order, each traced with its media and its
// text once its folder variables are expanded; a path whose variables do not
// expand, or that is too long for its buffers, it leaves out without a word.
// So every path without variables has its turn, and the others may have
// none: of the ways the heard paths fit the query's, the one with the most
// paths heard as written, and among those the earliest, is taken.
#include <cstddef>
#include <string>
#include <vector>

namespace fscan {

// A path as the resolver traced it when it took it up.
struct HeardPath {
    std::u16string media;     // the media before "::", or the list's default
    std::u16string pathName;  // the rest
};

inline constexpr std::size_t kNotHeard = static_cast<std::size_t>(-1);

// For each query path (`texts`, in query syntax), the index of its heard path,
// or kNotHeard. `defaultMedia` is the list's ("$local" for scan paths, "$all"
// for exclusions). Where nothing fits (a trace not as expected), the heard
// paths are taken in order.
std::vector<std::size_t> matchHeardPaths(const std::vector<std::u16string>& texts, const std::u16string& defaultMedia,
                                         const std::vector<HeardPath>& heard);

}  // namespace fscan
