#pragma once
// Choosing a digest's kernel at run time. A digest lists its code paths in the
// order of its path enumeration, the one that runs anywhere first and faster
// ones after it, each with its name, its kernel and what it needs of the
// processor. The fastest path this processor runs is taken on first use,
// unless a test or benchmark forced another.
#include <atomic>
#include <cstddef>

#include "digest/cpufeatures.h"

namespace digest::detail {

template <class Path, class Kernel>
struct KernelPath {
    Path path;
    const char* name;
    Kernel kernel;
    bool (*runsOn)(const CpuFeatures& cpu);
};

// Whether each path stands at the index of its enumerator.
template <class Path, class Kernel, std::size_t N>
constexpr bool inEnumerationOrder(const KernelPath<Path, Kernel> (&paths)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<std::size_t>(paths[i].path) != i) return false;
    }
    return true;
}

template <class Path, class Kernel, std::size_t N>
class KernelChoice {
public:
    constexpr explicit KernelChoice(const KernelPath<Path, Kernel> (&paths)[N]) : paths_(paths) {}
    KernelChoice(const KernelChoice&) = delete;
    KernelChoice& operator=(const KernelChoice&) = delete;

    // "unknown" for a value that names no path.
    const char* name(Path path) const { return listed(path) ? paths_[index(path)].name : "unknown"; }

    // The path's kernel, or null when this processor cannot run it.
    Kernel kernel(Path path) const { return canRun(path) ? paths_[index(path)].kernel : nullptr; }

    // The fastest path this processor runs.
    Path fastest() const {
        for (std::size_t i = N - 1; i > 0; --i) {
            if (canRun(paths_[i].path)) return paths_[i].path;
        }
        return paths_[0].path;
    }

    // The path in use (the fastest unless forced).
    Path active() const {
        const int path = path_.load(std::memory_order_relaxed);
        return path < 0 ? fastest() : static_cast<Path>(path);
    }

    // Makes `path` the one in use; false, changing nothing, when this
    // processor cannot run it. Only while no digest is being computed.
    bool force(Path path) {
        if (!canRun(path)) return false;
        choose(path);
        return true;
    }

    // The kernel of the path in use, choosing the fastest on first use.
    Kernel activeKernel() {
        const Kernel kernel = kernel_.load(std::memory_order_relaxed);
        if (kernel != nullptr) [[likely]]
            return kernel;
        return choose(fastest());
    }

private:
    static std::size_t index(Path path) { return static_cast<std::size_t>(path); }
    static bool listed(Path path) { return index(path) < N; }
    bool canRun(Path path) const { return listed(path) && paths_[index(path)].runsOn(cpuFeatures()); }

    Kernel choose(Path path) {
        const Kernel kernel = paths_[index(path)].kernel;
        path_.store(static_cast<int>(path), std::memory_order_relaxed);
        kernel_.store(kernel, std::memory_order_relaxed);
        return kernel;
    }

    const KernelPath<Path, Kernel> (&paths_)[N];
    std::atomic<int> path_{-1};  // -1: not chosen yet
    std::atomic<Kernel> kernel_{nullptr};
};

}  // namespace digest::detail
