// CRC-32 path selection: the fastest kernel this processor runs, unless a test
// or benchmark chose another.
#include "digest/crc32.h"

#include <atomic>

#include "digest/cpufeatures.h"
#include "digest/crc32_kernels.h"

namespace digest {
namespace {

bool canRun(Crc32Path path) {
    const CpuFeatures& cpu = cpuFeatures();
    switch (path) {
        case Crc32Path::slice16: return true;
        case Crc32Path::pclmul: return cpu.pclmul;
        case Crc32Path::vpclmulAvx2: return cpu.pclmul && cpu.avx2 && cpu.vpclmulqdq;
        case Crc32Path::vpclmulAvx512: return cpu.pclmul && cpu.avx2 && cpu.vpclmulqdq && cpu.avx512;
    }
    return false;
}

Crc32Kernel kernelOf(Crc32Path path) {
    switch (path) {
        case Crc32Path::slice16: return &detail::crc32Slice16;
        case Crc32Path::pclmul: return &detail::crc32Pclmul;
        case Crc32Path::vpclmulAvx2: return &detail::crc32VpclmulAvx2;
        case Crc32Path::vpclmulAvx512: return &detail::crc32VpclmulAvx512;
    }
    return &detail::crc32Slice16;
}

std::uint32_t selectAndRun(std::uint32_t reg, const std::uint8_t* data, std::size_t length);

std::atomic<Crc32Kernel> gKernel{&selectAndRun};
std::atomic<int> gPath{-1};  // -1: not chosen yet

void choose(Crc32Path path) {
    gPath.store(static_cast<int>(path), std::memory_order_relaxed);
    gKernel.store(kernelOf(path), std::memory_order_relaxed);
}

std::uint32_t selectAndRun(std::uint32_t reg, const std::uint8_t* data, std::size_t length) {
    choose(fastestCrc32Path());
    return gKernel.load(std::memory_order_relaxed)(reg, data, length);
}

}  // namespace

const char* crc32PathName(Crc32Path path) {
    switch (path) {
        case Crc32Path::slice16: return "slice-by-16";
        case Crc32Path::pclmul: return "pclmulqdq";
        case Crc32Path::vpclmulAvx2: return "vpclmulqdq-avx2";
        case Crc32Path::vpclmulAvx512: return "vpclmulqdq-avx512";
    }
    return "unknown";
}

Crc32Kernel crc32Kernel(Crc32Path path) { return canRun(path) ? kernelOf(path) : nullptr; }

Crc32Path fastestCrc32Path() {
    for (Crc32Path path : {Crc32Path::vpclmulAvx512, Crc32Path::vpclmulAvx2, Crc32Path::pclmul}) {
        if (canRun(path)) return path;
    }
    return Crc32Path::slice16;
}

Crc32Path activeCrc32Path() {
    const int path = gPath.load(std::memory_order_relaxed);
    return path < 0 ? fastestCrc32Path() : static_cast<Crc32Path>(path);
}

bool setActiveCrc32Path(Crc32Path path) {
    if (!canRun(path)) return false;
    choose(path);
    return true;
}

std::uint32_t crc32Update(std::uint32_t reg, const void* data, std::size_t length) {
    return gKernel.load(std::memory_order_relaxed)(reg, static_cast<const std::uint8_t*>(data), length);
}

}  // namespace digest
