#pragma once
// The processor features the digest code paths need, read once per process.

namespace digest {

struct CpuFeatures {
    bool sse2 = false;
    bool ssse3 = false;
    bool sse41 = false;
    bool pclmul = false;
    bool avx2 = false;  // with the operating system saving the YMM state
    bool bmi1 = false;
    bool bmi2 = false;
    bool sha = false;         // the SHA-256 extensions
    bool vpclmulqdq = false;  // carry-less multiply on YMM (and ZMM with AVX-512)
    bool avx512 = false;      // AVX-512 F, BW and VL, with the ZMM state saved
};

// The features of the processor this process runs on.
const CpuFeatures& cpuFeatures();

}  // namespace digest
