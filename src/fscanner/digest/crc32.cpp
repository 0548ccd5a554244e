// CRC-32 path selection: the fastest kernel this processor runs, unless a test
// or benchmark chose another.
#include "digest/crc32.h"

#include <iterator>

#include "digest/crc32_kernels.h"
#include "digest/kernelchoice.h"

namespace digest {
namespace {

using Crc32KernelPath = detail::KernelPath<Crc32Path, Crc32Kernel>;

// Each test names everything its kernel needs, so a processor with pclmul but no AVX2 passes the
// first two rows only.
constexpr Crc32KernelPath kPaths[] = {
    {Crc32Path::slice16, "slice-by-16", &detail::crc32Slice16, [](const CpuFeatures&) { return true; }},
    {Crc32Path::pclmul, "pclmulqdq", &detail::crc32Pclmul, [](const CpuFeatures& cpu) { return cpu.pclmul; }},
    {Crc32Path::vpclmulAvx2, "vpclmulqdq-avx2", &detail::crc32VpclmulAvx2,
     [](const CpuFeatures& cpu) { return cpu.pclmul && cpu.avx2 && cpu.vpclmulqdq; }},
    {Crc32Path::vpclmulAvx512, "vpclmulqdq-avx512", &detail::crc32VpclmulAvx512,
     [](const CpuFeatures& cpu) { return cpu.pclmul && cpu.avx2 && cpu.vpclmulqdq && cpu.avx512; }},
};
// A row out of the enumeration's order, or a count that differs from kCrc32Paths, stops the build
// here.
static_assert(detail::inEnumerationOrder(kPaths) && std::size(kPaths) == std::size(kCrc32Paths));

// constinit has this object initialized before any dynamic initializer runs, so a CRC computed
// during another file's static initialization finds it ready.
constinit detail::KernelChoice<Crc32Path, Crc32Kernel, std::size(kPaths)> gChoice{kPaths};

}  // namespace

const char* crc32PathName(Crc32Path path) { return gChoice.name(path); }

Crc32Kernel crc32Kernel(Crc32Path path) { return gChoice.kernel(path); }

Crc32Path fastestCrc32Path() { return gChoice.fastest(); }

Crc32Path activeCrc32Path() { return gChoice.active(); }

bool setActiveCrc32Path(Crc32Path path) { return gChoice.force(path); }

// The kernel is looked up on each call. reg goes in and the result comes out as they are: no
// inversion of the CRC is applied here.
std::uint32_t crc32Update(std::uint32_t reg, const void* data, std::size_t length) {
    return gChoice.activeKernel()(reg, static_cast<const std::uint8_t*>(data), length);
}

}  // namespace digest
