#pragma once
// FSCANNER_API marks the classes and functions the provider library exports.
// A host sees it empty (or defines it as __declspec(dllimport) itself); the
// library's build gives it the platform's export attribute where one is needed.
#ifndef FSCANNER_API
#define FSCANNER_API
#endif
