#pragma once
#include <cstddef>

// The host's text heap (libbase). Every wide text held by an FsPath or FsString
// record comes from zelm_malloc and goes back through zelm_free, on both sides
// of the host boundary.
void* zelm_malloc(std::size_t size);
void zelm_free(void* block);
