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

}  // namespace platform::testsupport
