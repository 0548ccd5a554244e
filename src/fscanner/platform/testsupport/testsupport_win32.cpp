/*
 * Gives the same helpers on Windows, where few of them apply. The environment setters, the release
 * of kept read streams and the thread with a chosen stack do real work; the rest do nothing or
 * return a fixed answer such as false, -1 or an empty list.
 */
#include <windows.h>
#include <stdlib.h>

#include "platform/hostsupport/hostsupport.h"
#include "platform/readbuffer.h"
#include "platform/testsupport/testsupport.h"

namespace platform::testsupport {
namespace {

struct ThreadCall {
    void (*body)(void*);
    void* argument;
};

DWORD WINAPI runCall(LPVOID call) {
    auto* c = static_cast<ThreadCall*>(call);
    c->body(c->argument);
    return 0;
}

}  // namespace

bool usesDriveTable() { return false; }
// Values are UTF-8, set through the wide environment so that any text survives.
void setEnvironment(const char* name, const char* value) { hostsupport::setEnvironment(name, value); }
void unsetEnvironment(const char* name) { hostsupport::setEnvironment(name, ""); }

bool makeFifo(const std::string&) { return false; }
bool mountTmpfs(const std::string&) { return false; }
void unmount(const std::string&) {}
bool ignoresPermissions() { return false; }
int runUnprivileged(int (*)(void*), void*) { return -1; }
long long bareListing(const std::string&) { return -1; }

bool runOnThreadWithStack(std::size_t stackBytes, void (*body)(void*), void* argument) {
    ThreadCall call{body, argument};
    // Without STACK_SIZE_PARAM_IS_A_RESERVATION, `stackBytes` would set the initially committed
    // size instead of the reserved one.
    HANDLE thread = ::CreateThread(nullptr, stackBytes, runCall, &call, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return false;
    // `call` lives in this stack frame, so the wait has no time limit: the thread must be done
    // with it before the return.
    const bool joined = ::WaitForSingleObject(thread, INFINITE) == WAIT_OBJECT_0;
    ::CloseHandle(thread);
    return joined;
}

struct WaitingFifoWriter::State {};
// No state is allocated, so the defaulted destructor has nothing to free and the queries leave the
// null pointer alone.
WaitingFifoWriter::WaitingFifoWriter(const std::string&) : state_(nullptr) {}
WaitingFifoWriter::~WaitingFifoWriter() = default;
bool WaitingFifoWriter::waiting() const { return false; }
bool WaitingFifoWriter::woken() const { return false; }

void releaseKeptReadStreams() { native::releaseKeptStreams(); }

void forceComponentWalk(bool) {}

bool dropFromPageCache(const std::string&) { return false; }

std::vector<std::string> threadNames() { return {}; }

// Handles have no limit to lower.
ScopedDescriptorLimit::ScopedDescriptorLimit(std::size_t) {}
ScopedDescriptorLimit::~ScopedDescriptorLimit() = default;

}  // namespace platform::testsupport
