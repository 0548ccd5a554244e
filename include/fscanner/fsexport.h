#pragma once
// FSCANNER_API marks what the provider library exports. The library's own build
// defines it; a host sees it empty.
#ifndef FSCANNER_API
#define FSCANNER_API
#endif
