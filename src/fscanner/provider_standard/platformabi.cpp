// FsProvider's exported members as a host of the platform's C++ ABI (Windows)
// calls them: the constructors, destructor, copy assignment, reset, shutdown
// and the dispatch table the constructors install. A host that derives from
// FsProvider, built with the platform's compiler, links them from the
// library's import library; the .def file of the library names them under the
// platform's decorated names. They are member functions to their callers: on
// x86 thiscall (this in ECX, the callee pops the arguments), on x64 `this`
// first, as gcc's own calls.
//
// The table is FsProvider's as that ABI lays it out: the deleting destructor,
// then init, configure, reset, shutdown and executeQuery, the pure ones
// ending the process as the platform's pure call does.
#include <cstdlib>
#include <new>

#include "fscanner/fsconfig.h"

#if defined(__i386__)
#define FSCANNER_MEMBER_CALL __attribute__((thiscall))
#else
#define FSCANNER_MEMBER_CALL
#endif

extern "C" {

using FsPlatformSlot = void (*)();
extern const FsPlatformSlot fsProviderPlatformTable[6];

namespace {

// The object as the platform ABI sees an FsProvider: its table pointer alone.
struct PlatformProvider {
    const FsPlatformSlot* table;
};

PlatformProvider* installTable(void* self) {
    auto* provider = static_cast<PlatformProvider*>(self);
    provider->table = fsProviderPlatformTable;
    return provider;
}

}  // namespace

void* FSCANNER_MEMBER_CALL fsProviderPlatformConstruct(void* self) { return installTable(self); }

void* FSCANNER_MEMBER_CALL fsProviderPlatformCopyConstruct(void* self, const void*) { return installTable(self); }

// FsProvider's destructor does nothing beyond putting its own table back, as
// the platform's destructors do before the base part is gone.
void FSCANNER_MEMBER_CALL fsProviderPlatformDestruct(void* self) { installTable(self); }

void* FSCANNER_MEMBER_CALL fsProviderPlatformCopyAssign(void* self, const void*) { return self; }

int FSCANNER_MEMBER_CALL fsProviderPlatformReset(void*, const FsConfig*) { return 0; }

int FSCANNER_MEMBER_CALL fsProviderPlatformShutdown(void*, const FsConfig*) { return 0; }

// Slot 0 of an object that is an FsProvider and nothing more, which exists
// only while a derived object is being made or destroyed.
void* FSCANNER_MEMBER_CALL fsProviderPlatformDeletingDestructor(void* self, unsigned int flags) {
    fsProviderPlatformDestruct(self);
    if ((flags & 1u) != 0) ::operator delete(self);
    return self;
}

[[noreturn]] void fsProviderPlatformPureCall() { std::abort(); }

const FsPlatformSlot fsProviderPlatformTable[6] = {
    reinterpret_cast<FsPlatformSlot>(&fsProviderPlatformDeletingDestructor),
    &fsProviderPlatformPureCall,  // init
    &fsProviderPlatformPureCall,  // configure
    reinterpret_cast<FsPlatformSlot>(&fsProviderPlatformReset),
    reinterpret_cast<FsPlatformSlot>(&fsProviderPlatformShutdown),
    &fsProviderPlatformPureCall,  // executeQuery
};

}  // extern "C"
