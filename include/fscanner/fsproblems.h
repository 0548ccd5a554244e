#pragma once
/*
 * What a query could not do, handed to the host as data: the problem channel.
 *
 * The provider traces what its walks could not do (the trace stays as it is),
 * but a trace is text for people. A host that wants to say, or act on, what
 * was left out registers a function with fsReportProblems; the provider then
 * calls it once for each thing a later query of that provider could not do:
 *
 * - a path of the query that names no directory (kFsProblemPathNamesNothing),
 *   with why: no such directory, not a directory, not opened, an unknown
 *   media or drive keyword, no such drive, below a link it does not cross;
 * - a scan entry that is no directory (a file, or a link, which is never
 *   followed) (kFsProblemNotADirectory);
 * - a directory that could not be opened, and the system's error
 *   (kFsProblemDirectoryNotOpened; error 4 or 8 and their kin: for want of
 *   descriptors or memory, which counts as a failed listing);
 * - a listing that failed midway (kFsProblemListingFailed);
 * - a directory left out because its path is too long (kFsProblemPathTooLong);
 * - a file the filter kept whose digests could not be computed
 *   (kFsProblemFileNotRead), or that changed while it was read
 *   (kFsProblemFileChanged);
 * - the time budget running out (kFsProblemOutOfTime), after which nothing
 *   more is walked;
 * - a file-system name of the keep list that no drive has
 *   (kFsProblemFileSystemOnNoDrive).
 *
 * Each comes with the path it is about in drive form, the system's error
 * where there is one, and the scan entry it belongs to. The function is
 * called on the thread that meets the problem, during the query: for
 * executeQuery its calling thread; for the shared query any working thread,
 * concurrently from several (it must be safe to call from any thread). The
 * query's paths that name nothing are reported when the walk is over, on the
 * thread that ends the query (executeQuery's, or fsSharedQueryEnd's), and
 * file-system names at its start. The record and its texts are valid during
 * the call only. The function must not call the provider.
 *
 * A plain C function exported undecorated beside createProvider, as the
 * other extensions are (docs/EXTENSIONS.md); FsProvider's dispatch table and
 * every record of the other headers stay as they are. A host that registers
 * nothing gets queries exactly as before.
 */
#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#include "fscanner/fsexport.h"

#ifdef __cplusplus
class FsProvider;
extern "C" {
#else
typedef struct FsProvider FsProvider;
#endif

/* The kinds of problem (FsProblem::kind). */
enum {
    kFsProblemPathNamesNothing = 1,
    kFsProblemNotADirectory = 2,
    kFsProblemDirectoryNotOpened = 3,
    kFsProblemListingFailed = 4,
    kFsProblemPathTooLong = 5,
    kFsProblemFileNotRead = 6,
    kFsProblemFileChanged = 7,
    kFsProblemOutOfTime = 8,
    kFsProblemFileSystemOnNoDrive = 9
};

/* Why a path of the query names nothing (FsProblem::reason). */
enum {
    kFsPathNoSuchDirectory = 1,     /* no directory of that name where it points */
    kFsPathNotADirectory = 2,       /* it names a file, or a link */
    kFsPathNotOpened = 3,           /* its directory could not be opened: `error` says why */
    kFsPathUnknownMedia = 4,        /* `detail`: the media word it begins with */
    kFsPathUnknownDriveKeyword = 5, /* `detail`: the drive keyword */
    kFsPathNoSuchDrive = 6,         /* `detail`: the drive it names ("Q:") */
    kFsPathBelowLink = 7,           /* it lies below a link, junction or mount point that the
                                       walk of a directory above it does not cross */
    kFsPathTooLong = 8,             /* its directory's path is longer than a walk takes */
    kFsPathNotOfTheMedia = 9        /* `detail`: the drive it names, which is not of the media the
                                       path asks for (by default local drives: fixed disks) */
};

/* Which list of the query a path problem is about (FsProblem::list). */
enum {
    kFsListScanPaths = 0,      /* slot 7 */
    kFsListExcludedPaths = 1,  /* slot 8 */
    kFsListKeptFileSystems = 2 /* slot 9 */
};

typedef struct FsProblem {
    uint32_t size;             /* sizeof(FsProblem) of the provider: a later one may append fields */
    uint32_t kind;             /* kFsProblem* */
    uint32_t reason;           /* kFsPath* for kFsProblemPathNamesNothing, else 0 */
    uint32_t error;            /* the system's error code (Win32's values), 0 when none */
    int32_t readResult;        /* kFsProblemFileNotRead: as FsFileDetails::readResult; else 0 */
    int32_t list;              /* path and file-system problems: kFsList*; else -1 */
    int32_t index;             /* ... the path's or name's index in that list; else -1 */
    int32_t entry;             /* the scan entry it belongs to, by its place in the scan list; -1 for none */
    const char16_t* path;      /* the directory or file in drive form (without a trailing backslash
                                  but for a drive root); for a path or name of the query, its text as
                                  the query holds it */
    const char16_t* entryPath; /* the scan entry's directory in drive form; null for none */
    const char16_t* detail;    /* what the reason names (media word, keyword, drive); else null */
} FsProblem;

#ifdef __cplusplus
static_assert(sizeof(FsProblem) == 32 + 3 * sizeof(void*), "eight words and three texts");
static_assert(offsetof(FsProblem, path) == 32, "the texts from offset 32");
#endif

typedef void (*FsProblemFunction)(void* context, const FsProblem* problem);

/*
 * Registers `report` (with `context` handed back to it) for the later queries
 * of `provider`, executeQuery and the shared query alike; null registers none.
 * init clears it. Returns 0, or -1 when `provider` is not a provider of this
 * library that is still alive.
 */
FSCANNER_API int fsReportProblems(FsProvider* provider, FsProblemFunction report, void* context);

typedef int (*FsReportProblemsFunction)(FsProvider*, FsProblemFunction, void*);

#ifdef __cplusplus
}
#endif
