// The library's version and digest kernels, exported as plain C functions
// beside the factory (fscanner/fsproviderinfo.h).
#include "fscanner/fsproviderinfo.h"

#include "digest/kernelreport.h"

namespace {

// The description, written once: the kernels do not change while the library is loaded.
struct DigestKernelText {
    char text[512];
    DigestKernelText() { digest::describeDigestKernels(text, sizeof text); }
};

}  // namespace

extern "C" FSCANNER_API const char* fsProviderVersion(void) { return FSCANNER_VERSION; }

extern "C" FSCANNER_API const char* fsProviderDigestKernels(void) {
    static const DigestKernelText kernels;
    return kernels.text;
}
