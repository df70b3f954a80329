// Running a part of a verification where nothing the module does can end
// or stall the verification: in a process of its own, which loads the
// module itself, so that this program never runs any of the module's code
// (the system's loader, the module's start-up and finish code, its
// procedures). On POSIX systems the run is a forked child; on Windows this
// program started again with ISOLATED_RUN_OPTION, whose main hands the
// option to the verification (verify.h), which attaches to the memory with
// attach_isolated_run() and does the same work. Each system's way is a file
// of its own: isolation_posix.cpp, isolation_windows.cpp, with what they
// share in run_watch.h.
//
// The run and this program share one block of memory: at its start a
// RunControl, which this program watches while the run goes on, then
// whatever the run reports. A call that does not return within the time
// limit ends the run (a timer per call would cost more than the call: the
// run's records change with each call, and this program looks at them a
// few times a second). The run's standard output and error go to a file
// of their own, never to the report. Either way the verification learns how
// the run ended and goes on. C headers only.
#ifndef VELMORAX_PROBE_ISOLATION_H
#define VELMORAX_PROBE_ISOLATION_H

#include <stddef.h>

#include "run_control.h"

namespace velmorax_probe {

// The option that starts this program as a Windows run's process.
constexpr char ISOLATED_RUN_OPTION[] = "--velmorax-isolated-run=";

// Zeroed memory that a run writes and this program reads, made by open()
// and kept for the life of the process.
class SharedMemory {
public:
  constexpr SharedMemory() = default;
  SharedMemory(const SharedMemory &) = delete;
  SharedMemory &operator=(const SharedMemory &) = delete;

  // Makes bytes of memory to share; false where the system gives none.
  bool open(size_t bytes);
  void *base() const { return base_; }
  // Windows: the handle a run's process maps it by.
  void *mapping() const { return mapping_; }

private:
  void *base_ = nullptr;
  void *mapping_ = nullptr;
};

#if defined(_WIN32)
// In a Windows run's process: the shared memory named by the option's
// argument, mapped, with the fault handlers that end the process set up;
// nullptr where it cannot be mapped.
void *attach_isolated_run(const char *argument);
#endif

// Runs work(memory.base()) in isolation, watched with the limits, and says
// how it ended. The run's work marks its progress in the RunControl at the
// memory's start, which must be zeroed by the caller before each run. On
// Windows work is what the run's process does on its own (see above).
Ending run_isolated(SharedMemory &memory, void (*work)(void *), const Limits &limits);

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_ISOLATION_H
