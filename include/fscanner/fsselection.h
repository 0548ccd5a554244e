#pragma once
/*
 * What a host reads of the files it is handed, for the provider to read no
 * more than that: a selector of files asked before a file is read, and a
 * word that the host reads no file status.
 *
 * - fsSelectFiles: a function the provider asks of each file the query's
 *   filter kept, on the walking thread, before any of the file is read (its
 *   digests): nonzero keeps it (its digests are computed, then the signature
 *   test and the visitor follow as without a selector), 0 leaves it out (it
 *   is not read and not reported). It gets the file's FsFileInfo as the
 *   visitor would, and its kind (kFsFileKind* of fsfiledetails.h). A host that
 *   drops files in its visitor by their kind, time or depth does it here
 *   instead, and spares the provider reading them.
 * - fsRequestNoStatus: the host reads no size, time or attribute of the files
 *   it is handed (it prints names only). The provider then reads a file's
 *   status only where the filter (one naming [SIZE] or [ATTR]) or the
 *   digests need it; elsewhere the kind comes from the listing alone, and
 *   FsFileInfo's size, time and attribute validity bits are left clear (as
 *   for entries whose status cannot be read). A getter of those fields called
 *   all the same reads the status then, as for any field not yet valid; a
 *   selector set with it should not call one.
 *
 * Plain C functions exported undecorated beside createProvider, as the other
 * extensions are (docs/EXTENSIONS.md). A host that calls neither gets queries
 * exactly as before; FsProvider's dispatch table and every record stay as
 * they are.
 */
#include <stdint.h>

#include "fscanner/fsexport.h"

#ifdef __cplusplus
class FsProvider;
class FsFileInfo;
extern "C" {
#else
typedef struct FsProvider FsProvider;
typedef struct FsFileInfo FsFileInfo;
#endif

/* Nonzero keeps the file: it is read for its digests and may be reported. */
typedef int (*FsFileSelector)(void* context, const FsFileInfo* info, uint32_t kind);

/*
 * Sets `selector` (with `context` handed back to it) for the later queries of
 * `provider`; null sets none. init clears it. 0, or -1 when `provider` is not
 * a provider of this library that is still alive.
 */
FSCANNER_API int fsSelectFiles(FsProvider* provider, FsFileSelector selector, void* context);

/*
 * Says (nonzero) or unsays (0) that the host reads no file status, for the
 * later queries of `provider`. init unsays it. 0, or -1 for a provider that is
 * not alive.
 */
FSCANNER_API int fsRequestNoStatus(FsProvider* provider, int noStatus);

typedef int (*FsSelectFilesFunction)(FsProvider*, FsFileSelector, void*);
typedef int (*FsRequestNoStatusFunction)(FsProvider*, int);

#ifdef __cplusplus
}
#endif
