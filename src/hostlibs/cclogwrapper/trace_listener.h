#pragma once
// A listener of the file scanner's trace inside the host's own process: it
// receives every record as the provider writes it, whatever level the
// properties file sets, with the format and its arguments unformatted, so
// that it pays only for the records it reads. Nothing is formatted for it, and
// with no listener (and tracing off) a trace call costs two loads.
//
// One listener at a time. It is called on the thread that traces, outside the
// trace library's lock; it must not trace itself.
#include <cstdarg>

namespace tracelistener {

// `level`: 4 for traceMAX, 2 for traceMidExit. `arguments` may be read with
// va_arg; the caller keeps its own copy.
using Listener = void (*)(void* context, int level, const char* source, const char* function, const char* format,
                          std::va_list arguments);

// Starts handing records to `listener` (replacing any other). With `detailed`
// the listener asks for the detailed dumps too: istraceActive then answers
// true at every level while it listens, so that the dumps it guards are
// written; what reaches the trace file and a capture still follows their own
// levels alone.
void listen(Listener listener, void* context, bool detailed = false);
// Stops handing records on (a record being handed on at that moment on
// another thread still arrives).
void stopListening();

}  // namespace tracelistener
