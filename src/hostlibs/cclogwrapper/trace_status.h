#pragma once
// What the trace stand-in could not do, for the host to say: the properties
// file it was pointed at and could not read, and trace records it could not
// write to the output that file names. The trace itself has no way to say
// either (it is the one that failed).
#include <string>

namespace tracestatus {

// Why the properties file of the last initialize was not read (it is no
// regular file, it is too large, it cannot be opened), with its path; empty
// when it was read, or when there was none (tracing is then off, as always).
std::string settingsProblem();

// The output and the system's reason when a record could not be written to
// it since the last initialize; empty when every record was written.
std::string outputProblem();

}  // namespace tracestatus
