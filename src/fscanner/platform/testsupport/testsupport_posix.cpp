#include <stdlib.h>

#include "platform/testsupport/testsupport.h"

namespace platform::testsupport {

bool usesDriveTable() { return true; }
void setEnvironment(const char* name, const char* value) { ::setenv(name, value, 1); }
void unsetEnvironment(const char* name) { ::unsetenv(name); }

}  // namespace platform::testsupport
