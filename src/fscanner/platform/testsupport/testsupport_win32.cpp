#include <stdlib.h>

#include "platform/testsupport/testsupport.h"

namespace platform::testsupport {

bool usesDriveTable() { return false; }
void setEnvironment(const char* name, const char* value) { ::_putenv_s(name, value); }
void unsetEnvironment(const char* name) { ::_putenv_s(name, ""); }

bool makeFifo(const std::string&) { return false; }
bool mountTmpfs(const std::string&) { return false; }
void unmount(const std::string&) {}
bool ignoresPermissions() { return false; }
int runUnprivileged(int (*)(void*), void*) { return -1; }
long long bareListing(const std::string&) { return -1; }

}  // namespace platform::testsupport
