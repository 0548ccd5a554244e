#include <stdlib.h>
#include <sys/stat.h>

#include "platform/testsupport/testsupport.h"

namespace platform::testsupport {

bool usesDriveTable() { return true; }
void setEnvironment(const char* name, const char* value) { ::setenv(name, value, 1); }
void unsetEnvironment(const char* name) { ::unsetenv(name); }
bool makeFifo(const std::string& nativePath) { return ::mkfifo(nativePath.c_str(), 0600) == 0; }

}  // namespace platform::testsupport
