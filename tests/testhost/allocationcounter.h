#pragma once
// Counts the process's operator new calls, so tests can show that a piece of
// code allocates nothing. Linking a test that calls allocationCount() replaces
// the global allocation functions of that test binary.
long allocationCount();
