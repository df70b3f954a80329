// What running a part of a verification in a process of its own
// (isolation.h) does the same way on every system: noting the fault that
// ends a run, watching a run for progress, and showing its output. Used by
// isolation_posix.cpp and isolation_windows.cpp only. C headers only.
#ifndef VELMORAX_PROBE_RUN_WATCH_H
#define VELMORAX_PROBE_RUN_WATCH_H

#include <stdint.h>

#include "run_control.h"

namespace velmorax_probe {

// The exit status of a run that a fault ended.
constexpr int FAULT_STATUS = 86;

// How often starting a run's process is tried before the run is given up.
constexpr int START_ATTEMPTS = 5;

// In a run: the shared memory's head, where note_fault() records.
void set_fault_record(RunControl *control);

// In a run: records the fault that ends it, and the faulting thread's
// record.
void note_fault(int32_t code);

// The run's output as printable text: the first bytes, control characters
// shown as '.'.
void printable(const char *bytes, long n, char (&out)[72]);

// Seconds on a clock that only goes forward.
double seconds_now();

// Watches a run: a signature of everything that shows progress, and how
// long it has stayed the same.
class Watch {
public:
  Watch(const RunControl &c, const Limits &limits);

  // Whether the run has shown no progress for longer than it may; then
  // ending says which call, if one was running.
  bool stalled(Ending &ending);

private:
  uint64_t signature() const;
  const RunControl &c_;
  Limits limits_;
  double since_;
  uint64_t last_;
};

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_RUN_WATCH_H
