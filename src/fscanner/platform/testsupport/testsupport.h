#pragma once
// Operating-system helpers for tests only: environment, how the platform
// names the drives of a test tree, threads with a chosen stack size.
#include <cstddef>
#include <string>

namespace platform::testsupport {

// True where drives come from a table the tests may set (FSCANNER_DRIVES);
// false where the real drive letters serve (Windows).
bool usesDriveTable();

void setEnvironment(const char* name, const char* value);
void unsetEnvironment(const char* name);

// Runs body(argument) on a new thread with a stack of `stackBytes` and waits
// for it to end. False when no such thread could be started.
bool runOnThreadWithStack(std::size_t stackBytes, void (*body)(void*), void* argument);

}  // namespace platform::testsupport
