/*
 * Asks the processor through cpuid, once per process, which instruction sets it has, and reports
 * the AVX2 and AVX-512 ones only if the operating system also saves their registers. On other
 * architectures every feature stays false.
 */
#include "digest/cpufeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace digest {
namespace {

#if defined(__x86_64__) || defined(__i386__)

// The extended control register 0: which register states the system saves.
unsigned long long readXcr0() {
    unsigned int low = 0;
    unsigned int high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<unsigned long long>(high) << 32) | low;
}

CpuFeatures detect() {
    CpuFeatures features;
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return features;
    features.sse2 = (edx >> 26) & 1;
    features.ssse3 = (ecx >> 9) & 1;
    features.sse41 = (ecx >> 19) & 1;
    features.pclmul = ((ecx >> 1) & 1) && features.sse41;
    const bool osxsave = (ecx >> 27) & 1;
    const bool avx = (ecx >> 28) & 1;

    // xgetbv faults unless the system has enabled it, which OSXSAVE tells; without that bit xcr0
    // stays 0 and both flags below come out false.
    unsigned long long xcr0 = 0;
    if (osxsave) xcr0 = readXcr0();
    // All bits of a mask must be set, since a partly saved state would lose register contents at a
    // task switch: xcr0 0x07 gives ymmSaved alone, 0xE7 gives both.
    const bool ymmSaved = avx && (xcr0 & 0x6) == 0x6;
    const bool zmmSaved = ymmSaved && (xcr0 & 0xE0) == 0xE0;

    unsigned int maxLeaf = __get_cpuid_max(0, nullptr);
    if (maxLeaf < 7) return features;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    features.avx2 = ymmSaved && ((ebx >> 5) & 1);
    features.bmi1 = (ebx >> 3) & 1;
    features.bmi2 = (ebx >> 8) & 1;
    features.sha = ((ebx >> 29) & 1) && features.sse41;
    features.avx512 = zmmSaved && ((ebx >> 16) & 1) && ((ebx >> 30) & 1) && ((ebx >> 31) & 1);
    features.vpclmulqdq = ymmSaved && features.pclmul && ((ecx >> 10) & 1);
    return features;
}

#else

CpuFeatures detect() { return CpuFeatures{}; }

#endif

}  // namespace

const CpuFeatures& cpuFeatures() {
    static const CpuFeatures features = detect();
    return features;
}

}  // namespace digest
