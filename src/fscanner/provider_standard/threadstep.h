#pragma once
// The step each thread takes before its first walk: WOW64 file-system
// redirection off, once per thread, the thread marked as done.
class FsProvider;

// Runs the step unless this thread's mark says it ran.
void runThreadStep(FsProvider* provider);
