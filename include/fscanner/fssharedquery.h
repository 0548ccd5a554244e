#pragma once
/*
 * A query that several of the host's threads run together: the shared query.
 *
 * FsProvider::executeQuery runs a query on the thread that calls it. The
 * shared query runs the same query (the same visitor, query and time budget,
 * the same files) on as many threads as the host lends it, to walk and hash
 * on every core. The provider creates no thread: the host
 *
 *   1. starts the query with fsSharedQueryStart, on any thread;
 *   2. calls fsSharedQueryWork on each thread it lends, at the same time;
 *      each call returns when no work is left for it;
 *   3. ends the query with fsSharedQueryEnd once its threads are done (an
 *      end called while some still work waits for them), and gets its
 *      result code.
 *
 *     FsSharedQuery* shared = fsSharedQueryStart(provider, &visitor, &query, budgetMs);
 *     if (shared != NULL) {
 *         for each lent thread: fsSharedQueryWork(shared);   (concurrently)
 *         join the threads;
 *         result = fsSharedQueryEnd(shared);
 *     }
 *
 * Rules a host accepts when it uses the shared query:
 *
 * - The visitor's visitFile is called on any thread inside fsSharedQueryWork,
 *   one file at a time per thread and concurrently across threads. Each call
 *   gets an FsFileInfo of its own, valid during that call. The order of the
 *   files follows the walk and differs from run to run; each file is reported
 *   once.
 * - The query's slots (its lists, the filter, the case flag, the CPU
 *   setting) are called during fsSharedQueryStart only, on its thread. The
 *   visitor and the query must live until fsSharedQueryEnd returns.
 * - The time budget is one deadline for the whole query, counted from
 *   fsSharedQueryStart. The CPU setting holds on each working thread as it
 *   holds on the thread of executeQuery.
 * - A thread may join late: a fsSharedQueryWork call that begins while
 *   others work takes a share of what is left, and one that begins after
 *   the work is over returns at once. A thread may leave early: calling
 *   fsSharedQueryLeave from inside its visitor makes its fsSharedQueryWork
 *   return after that visitFile call (and after the files it had gathered to
 *   hash side by side, at most 32, when MD5 is computed); what it had begun
 *   is taken over by the other threads. Work that no thread took over when fsSharedQueryEnd
 *   is called is done by fsSharedQueryEnd on its own thread, so no file is
 *   lost.
 * - Memory running out on a working thread ends the query on every thread.
 *   On Windows that thread's fsSharedQueryWork returns
 *   kFsQueryOutOfMemory (3) and fsSharedQueryEnd gives 3; on Linux
 *   std::bad_alloc leaves that fsSharedQueryWork call, as it leaves
 *   executeQuery there, and fsSharedQueryEnd still gives 3 and frees all.
 *
 * These are plain C functions exported by the library beside createProvider,
 * not operations of FsProvider, whose dispatch table stays as it is. A host
 * looks them up at run time by these names (dlsym, GetProcAddress:
 * undecorated, also on x86, where they are cdecl) and treats a missing one as
 * a library that predates them, or declares them from this header and links
 * the library. docs/EXTENSIONS.md lists every such addition to the interface.
 */
#include "fscanner/fsexport.h"

#ifdef __cplusplus
class FsProvider;
class FsFileVisitor;
class FsQuery;
extern "C" {
#else
typedef struct FsProvider FsProvider;
typedef struct FsFileVisitor FsFileVisitor;
typedef struct FsQuery FsQuery;
#endif

/* One shared query, from its start to its end. Opaque. */
typedef struct FsSharedQuery FsSharedQuery;

/*
 * Starts a query of `provider` (made by this library's createProvider and
 * configured as for executeQuery) with the arguments of executeQuery: the
 * plan (drives, paths, lists, filter, signature index) is built here, once,
 * and read by every working thread. Null when the provider, the visitor or
 * the query is null, or (on Windows) when memory ran out; the query was then
 * not started and needs no end.
 */
FSCANNER_API FsSharedQuery* fsSharedQueryStart(FsProvider* provider, FsFileVisitor* visitor, FsQuery* query,
                                               int timeBudgetMs);

/*
 * Lends the calling thread to the query until no work is left for it (or it
 * left, see fsSharedQueryLeave). Before its first walk the thread turns WOW64
 * file-system redirection off, once per thread, as executeQuery does. A call
 * beyond as many threads as the process's descriptor limit leaves room for
 * returns at once (the others do the work). Returns 0, or
 * kFsQueryOutOfMemory (3) on Windows when memory ran out on this thread; 1
 * for a null query, or one that has ended (or that this library never
 * started), which is not touched.
 */
FSCANNER_API int fsSharedQueryWork(FsSharedQuery* shared);

/*
 * Called from inside a visitFile call of a working thread, makes that
 * thread's fsSharedQueryWork return once the call is over (and the files it
 * had gathered for hashing side by side are reported), its work left to the
 * others. Elsewhere it does nothing.
 */
FSCANNER_API void fsSharedQueryLeave(FsSharedQuery* shared);

/*
 * Ends the query: waits for the fsSharedQueryWork calls under way to return
 * (later ones are refused), does what no thread took over, frees it and
 * gives its result, as executeQuery's: 0 done; 1 a listing failed somewhere
 * (the rest was walked); 2 the budget ran out (on any thread: the query
 * stopped on all); 3 memory ran out on a thread. 1 for a null query.
 * kFsSharedQueryNotEnded (-1), the query untouched, when called from inside
 * one of its own visitor calls (that thread cannot wait for itself: end it
 * after its fsSharedQueryWork returned), or with a handle that has ended
 * already or that this library never started.
 */
enum { kFsSharedQueryNotEnded = -1 };
FSCANNER_API int fsSharedQueryEnd(FsSharedQuery* shared);

/* Their types, for hosts that look them up at run time. */
typedef FsSharedQuery* (*FsSharedQueryStartFunction)(FsProvider*, FsFileVisitor*, FsQuery*, int);
typedef int (*FsSharedQueryWorkFunction)(FsSharedQuery*);
typedef void (*FsSharedQueryLeaveFunction)(FsSharedQuery*);
typedef int (*FsSharedQueryEndFunction)(FsSharedQuery*);

#ifdef __cplusplus
}
#endif
