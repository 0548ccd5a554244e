/* A C host's view of the extensions beside the provider's interface. */
#include "fscanner/fsfiledetails.h"
#include "fscanner/fsfiltercheck.h"
#include "fscanner/fsproblems.h"
#include "fscanner/fsproviderinfo.h"
#include "fscanner/fsselection.h"
#include "fscanner/fssharedquery.h"

/* Each function's type as a C host would hold it after looking it up. */
int cHostTypes(void);
int cHostTypes(void) {
    FsRequestDigestsFunction requestDigests = fsRequestDigests;
    FsVisitedFileDetailsFunction details = fsVisitedFileDetails;
    FsScanProgressFunction progress = fsScanProgress;
    FsCheckFilterFunction checkFilter = fsCheckFilter;
    FsReportProblemsFunction reportProblems = fsReportProblems;
    return requestDigests != 0 && details != 0 && progress != 0 && checkFilter != 0 && reportProblems != 0;
}
