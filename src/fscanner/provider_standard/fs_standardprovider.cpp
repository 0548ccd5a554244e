/*
 * Makes and destroys providers, stores their settings and keeps the living ones in a linked list
 * under one lock. createProvider starts tracing, constructs a provider and runs init on it,
 * deleting it if init fails. The constructor links the provider in at the head and the destructor
 * unlinks it; withLiving searches the list through lockLiving and runs its action with the lock
 * still held, so a destructor on another thread waits.
 */
#include "provider_standard/fs_standardprovider.h"

#include <mutex>

#include "host/base.h"
#include "host/cclogwrapper.h"
#include "host/zelcfg.h"
#include "provider_standard/boundary.h"
#include "provider_standard/threadmarkslot.h"

namespace {

// The providers not yet destroyed, so that an extension call can tell one of
// them from any other pointer a host hands it.
std::mutex gLivingLock;
FS_StandardProvider* gNewestLiving = nullptr;

}  // namespace

FS_StandardProvider::FS_StandardProvider() {
    threadmarkslot::acquire();
    const std::lock_guard<std::mutex> lock(gLivingLock);
    nextLiving_ = gNewestLiving;
    gNewestLiving = this;
}

FS_StandardProvider::~FS_StandardProvider() {
    {
        const std::lock_guard<std::mutex> lock(gLivingLock);
        // Walks the links rather than the providers, so removing the newest one, held by
        // gNewestLiving itself, needs no case of its own.
        for (FS_StandardProvider** link = &gNewestLiving; *link != nullptr; link = &(*link)->nextLiving_) {
            if (*link == this) {
                *link = nextLiving_;
                break;
            }
        }
    }
    threadmarkslot::release();
}

// On true the lock stays held and the caller must call unlockLiving. The mutex is not recursive,
// so nothing run in between may create or destroy a provider.
bool FS_StandardProvider::lockLiving(const FsProvider* provider) {
    gLivingLock.lock();
    for (const FS_StandardProvider* living = gNewestLiving; living != nullptr; living = living->nextLiving_) {
        // Compares addresses only; the host's pointer is never dereferenced here, so it may be
        // stale.
        if (static_cast<const FsProvider*>(living) == provider) return true;
    }
    gLivingLock.unlock();
    return false;
}

void FS_StandardProvider::unlockLiving() { gLivingLock.unlock(); }

int FS_StandardProvider::init(void*) {
    columnMask_ = kDefaultColumnMask;
    signatureLists_ = nullptr;
    digestRequest_.store(0, std::memory_order_relaxed);
    reportProblems(nullptr, nullptr);
    selectFiles(nullptr, nullptr);
    requestNoStatus(false);
    return 0;
}

int FS_StandardProvider::configure(const FsConfig* config) {
    if (config == nullptr) return -1;
    columnMask_ = config->columnMask;
    // Only the pointer is kept, so the lists must outlive their use by later queries.
    signatureLists_ = config->signatureLists;
    return 0;
}

namespace {

// Points the host's trace library at "<config_dir><separator>ZelTrace.properties".
void initializeTracing() {
    String path = ZelCfg::getKey(String("config_dir"));
    path.concat(File::pathSeparator);
    path.concat("ZelTrace.properties");
    CcLogWrapper::initialize(path.c_str());
}

}  // namespace

// On Windows memory running out gives null (see boundary.h); on Linux
// std::bad_alloc leaves the factory.
extern "C" FSCANNER_API FsProvider* createProvider(void* argument) {
    return boundary::enter(__LINE__, "createProvider", "::createProvider - out of memory, no provider\n",
                           static_cast<FsProvider*>(nullptr), [&]() -> FsProvider* {
                               initializeTracing();
                               FsProvider* provider = new FS_StandardProvider;
                               if (provider->init(argument) != 0) {
                                   delete provider;
                                   return nullptr;
                               }
                               return provider;
                           });
}
