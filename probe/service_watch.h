// What a call does besides arithmetic: while a module's call runs, whether
// it uses a service of the C runtime (or of the system) that a call never
// uses: memory, files and streams, the process, the environment and the
// locale, threads. The table of the addresses each library of the process
// calls such functions through (its GOT on ELF systems, PLT slots and
// others alike; its import address table on Windows) is rewritten, in a
// verification run's process only and after the module is loaded, so that
// those calls reach a watcher here first, whichever library makes them:
// the module, the C++ or Fortran run-time library, a library of the
// module's own. A library loaded later is rewritten at the next look-up
// by name (dlsym, GetProcAddress) made through a rewritten table, and a
// look-up of a watched function gives its watcher. Left as they are: this
// program's own table, the C library's and the dynamic loader's (the
// system's DLLs on Windows), and a sanitizer's or valgrind's runtime.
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
// functions the module reaches some other way (a system call of its own, a
// function's address found without a look-up by name): the watch is for
// accidental faults.
// The state of the watch (the table of uses, the functions passed on to)
// and its watchers are service_watch.cpp's. C headers only.
#ifndef VELMORAX_PROBE_SERVICE_WATCH_H
#define VELMORAX_PROBE_SERVICE_WATCH_H

#include "watched_services.h"

namespace velmorax_probe {

// In a run, after loading the module at handle: sends its calls of the
// watched functions through the watchers, which note uses in table
// (WATCHED_COUNT entries, zeroed, in shared memory). Returns how many
// slots of the process's libraries now point at a watcher, or -1 where
// this system's modules cannot be watched.
int watch_services(void *handle, ServiceUse *table);

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_SERVICE_WATCH_H
