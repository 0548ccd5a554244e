// The library's version and digest kernels, exported as plain C functions
// beside the factory (fscanner/fsproviderinfo.h).
#include "fscanner/fsproviderinfo.h"

#include <mutex>

#include "digest/kernelreport.h"

namespace {

// The description of one set of kernels, written once when first asked for,
// so that every text handed out stays as it was whatever is selected later.
struct DigestKernelText {
    std::once_flag written;
    char text[256];
};

DigestKernelText gKernelTexts[digest::kDigestKernelSets];

}  // namespace

extern "C" FSCANNER_API const char* fsProviderVersion(void) { return FSCANNER_VERSION; }

extern "C" FSCANNER_API const char* fsProviderDigestKernels(void) {
    const digest::DigestKernels kernels = digest::activeDigestKernels();
    DigestKernelText& entry = gKernelTexts[digest::digestKernelSetIndex(kernels)];
    std::call_once(entry.written, [&] { digest::describeDigestKernels(kernels, entry.text, sizeof entry.text); });
    return entry.text;
}

extern "C" FSCANNER_API int fsProviderSelectDigestKernel(const char* digest, const char* way, const char* kernel) {
    return static_cast<int>(digest::selectDigestKernel(digest, way, kernel));
}
