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

// In a run: the shared memory's head, where note_fault() records, and
// where this program's exit(), run before the run's work returned, is noted.
void set_fault_record(RunControl *control);

// Whether a run's process notes that exit() ran (set_fault_record() asks
// the C runtime to tell it): not in the MSVC-ABI test host, which links no
// C runtime's atexit. There an end with status 0 before the work returned
// is taken for an exit(), as it was before the note was made.
#if defined(_MSC_VER)
constexpr bool EXIT_NOTED = false;
#else
constexpr bool EXIT_NOTED = true;
#endif

// In a run: records the fault that ends it, and the faulting thread's
// record.
void note_fault(int32_t code);

// The run's output as printable text: the first bytes, control characters
// shown as '.'.
void printable(const char *bytes, long n, char (&out)[72]);

// Seconds on a clock that only goes forward.
double seconds_now();

// A run's times at one moment, in seconds since its process or thread
// started, as each system reads them (isolation_posix.cpp,
// isolation_windows.cpp). A thread's time off a CPU is the module's where
// the thread slept or blocked, the machine's where it was ready to run and
// waited for a CPU (waited).
struct RunTimes {
  bool process_known;
  double process_cpu;  // every thread's time on a CPU, the ended threads' too
  bool known[MAX_CALLERS];
  double cpu[MAX_CALLERS];     // the thread of each record (CallRecord::thread)
  double waited[MAX_CALLERS];  // the part of its time it waited for a CPU
};

// Watches a run: a signature of everything that shows progress and how
// long it has stayed the same; the module's time each call has taken so
// far and the run's in all, from its times read a few times a second;
// the calls that took longest.
class Watch {
public:
  Watch(const RunControl &c, const Limits &limits);

  // Whether the run must be stopped: no progress for longer than it may, a
  // call longer than the time limit, the budget spent or the
  // verification's deadline passed. Then ending says which, and which call
  // was running.
  bool stalled(Ending &ending, const RunTimes &times);

  // Into ending, however the run ended: the module's time it used and the
  // calls that took longest.
  void summarize(Ending &ending);

private:
  // What the watch knows of the thread of one record.
  struct Thread {
    uint32_t serial;  // at the last look
    bool known;
    double cpu, waited;
    double call;  // the module's time of the call running, so far
    CallRecord named;
  };
  uint64_t signature() const;
  void account(int i, const RunTimes &times, double elapsed);
  void offer(const Thread &t);
  const RunControl &c_;
  Limits limits_;
  double since_;
  uint64_t last_;
  double looked_;  // seconds_now() at the last look
  bool process_known_ = false;
  double process_cpu_ = 0.0;
  double used_ = 0.0;
  Thread threads_[MAX_CALLERS] = {};
  SlowCall slowest_[SLOWEST_SHOWN] = {};
};

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_RUN_WATCH_H
