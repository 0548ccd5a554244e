/*
 * Uses the thread's value at the shared index as a flag: null runs the step, then the provider
 * pointer is stored as the mark.
 */
#include "provider_standard/threadstep.h"

#include <cstdint>

#include "fscommon/drives/wow64helper.h"
#include "platform/platform.h"
#include "provider_standard/threadmarkslot.h"

void runThreadStep(FsProvider* provider) {
    const std::uint32_t slot = threadmarkslot::index();
    if (platform::tlsGetValue(slot) != nullptr) return;
    fscommon::Wow64Helper helper;
    helper.wow64DisableWow64FsRedirection();
    platform::tlsSetValue(slot, provider);
}
