#pragma once
/*
 * What the provider library says of itself: its version and the digest
 * kernels it runs on this processor, for hosts that show them to users or put
 * them in reports (fscan --version prints both).
 *
 * These are plain C functions exported by the library beside createProvider,
 * not operations of FsProvider, whose dispatch table stays as it is. A host
 * either looks them up at run time by these names (dlsym, GetProcAddress:
 * undecorated, also on x86, where they are cdecl as createProvider is) and
 * treats a missing one as a library that predates them, or declares them from
 * this header and links the library. docs/EXTENSIONS.md lists every such
 * addition to the interface.
 *
 * Each may be called at any time, before createProvider or without it, from
 * any thread. The texts are the library's own, never null, and stay valid and
 * unchanged while it is loaded; the host does not free them. The header needs
 * no C or C++ run-time library and compiles as C too.
 */
#include "fscanner/fsexport.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The library's version: the version of fscanner it was built from, as
 * major.minor.patch ("0.1.0").
 */
FSCANNER_API const char* fsProviderVersion(void);

/*
 * The digest kernels the library runs on this processor: ASCII text of one
 * line per digest, each ended by a newline,
 *
 *   <digest>: <way> <kernel>[, <way> <kernel>]...
 *
 * for instance
 *
 *   crc32: single-stream pclmulqdq
 *   md5: single-stream portable
 *   sha256: single-stream sha-extensions
 *   md5+sha256: single-stream interleaved
 *
 * <digest> is crc32 (which Q32 uses too), md5, sha256, or md5+sha256 for the
 * pass that computes both of a file's digests ("interleaved" where their
 * compression functions run in one loop, "separate" where each runs in turn).
 * <way> says how the kernel is fed: single-stream, one file's bytes at a time.
 * Later versions may add ways (several files at once) to a line and digests
 * as lines; a host that parses the text skips what it does not know. Kernel
 * names hold letters, digits and '-' only. Once fsProviderSelectDigestKernel
 * has changed a kernel, later calls return the text of the kernels then in
 * use; each text returned stays valid and unchanged.
 */
FSCANNER_API const char* fsProviderDigestKernels(void);

/* The type of both, for hosts that look them up at run time. */
typedef const char* (*FsProviderInfoFunction)(void);

/*
 * Makes `kernel` the kernel the library runs for `digest` fed `way`, with the
 * names of fsProviderDigestKernels' text: digest "crc32" (Q32 too), "md5" or
 * "sha256"; way "single-stream" or "lanes" (MD5 alone); kernel such as
 * "pclmulqdq", "sse2" or "portable". A null kernel gives the digest its
 * fastest kernel on this processor again, as at the start. For tests,
 * benchmarks and a host that must avoid a kernel; the digests' values never
 * depend on it. It holds for the whole process, from the next file on (a file
 * being hashed when it is called may finish on the earlier kernel), and
 * fsProviderDigestKernels then names it.
 *
 * Returns 0 when selected, 1 when this processor cannot run that kernel, -1
 * when the library knows no such digest, way or kernel (both change nothing).
 */
FSCANNER_API int fsProviderSelectDigestKernel(const char* digest, const char* way, const char* kernel);

typedef int (*FsProviderSelectDigestKernelFunction)(const char* digest, const char* way, const char* kernel);

#ifdef __cplusplus
}
#endif
