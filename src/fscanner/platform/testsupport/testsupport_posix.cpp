#include <pthread.h>
#include <stdlib.h>

#include "platform/testsupport/testsupport.h"

namespace platform::testsupport {
namespace {

struct ThreadCall {
    void (*body)(void*);
    void* argument;
};

void* runCall(void* call) {
    auto* c = static_cast<ThreadCall*>(call);
    c->body(c->argument);
    return nullptr;
}

}  // namespace

bool usesDriveTable() { return true; }
void setEnvironment(const char* name, const char* value) { ::setenv(name, value, 1); }
void unsetEnvironment(const char* name) { ::unsetenv(name); }

bool runOnThreadWithStack(std::size_t stackBytes, void (*body)(void*), void* argument) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    ThreadCall call{body, argument};
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
                         pthread_create(&thread, &attributes, runCall, &call) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) return false;
    return pthread_join(thread, nullptr) == 0;
}

}  // namespace platform::testsupport
