#pragma once
// Operating-system helpers for tests only: environment, and how the platform
// names the drives of a test tree.
#include <string>

namespace platform::testsupport {

// True where drives come from a table the tests may set (FSCANNER_DRIVES);
// false where the real drive letters serve (Windows).
bool usesDriveTable();

void setEnvironment(const char* name, const char* value);
void unsetEnvironment(const char* name);

// Makes a named pipe (FIFO) at a native path; false where the system has none
// in the file system (Windows) or on failure.
bool makeFifo(const std::string& nativePath);

}  // namespace platform::testsupport
