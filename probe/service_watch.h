// What a call does besides arithmetic: while a module's call runs, whether
// it uses a service of the C runtime (or of the system) that a call never
// uses: memory, files and streams, the process, the environment and the
// locale, threads. The module's own table of the addresses it calls such
// functions through (its GOT on ELF systems, its import address table on
// Windows) is rewritten, in a verification run's process only and after
// the module is loaded, so that those calls reach a watcher here first.
// The watcher notes the first use of each function made while the calling
// thread's record (call_record.h) says a call runs, with the call, and
// passes the call on, except that the module's printf-style output is
// dropped (a variable argument list cannot be passed on) and that within a
// call opening a file fails (nothing a call may do is lost, and a module
// that opens a file on every call does not spend minutes on it).
// Once a call has ended the process (exit, abort), what the module's
// finish code then does is not noted. Calls the module's start-up and
// finish code make outside calls are not judged.
// Nothing else of this program changes: its own malloc stays the C
// library's (or a sanitizer's, or valgrind's).
//
// pow and errno are the module's own business and not watched. Neither are
// functions the module reaches some other way (a system call of its own,
// a function looked up at run time): the watch is for accidental faults.
// The state of the watch (the table of uses, the functions passed on to)
// and its watchers are service_watch.cpp's. C headers only.
#ifndef VELMORAX_PROBE_SERVICE_WATCH_H
#define VELMORAX_PROBE_SERVICE_WATCH_H

#include "watched_services.h"

namespace velmorax_probe {

// In a run, after loading the module at handle: sends its calls of the
// watched functions through the watchers, which note uses in table
// (WATCHED_COUNT entries, zeroed, in shared memory). Returns how many of
// the module's slots now point at a watcher, or -1 where this system's
// modules cannot be watched.
int watch_services(void *handle, ServiceUse *table);

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_SERVICE_WATCH_H
