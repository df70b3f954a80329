// What a run (a part of a verification in a process of its own, see
// isolation.h) and this program know of each other: the head of the
// memory they share, which this program watches while the run goes on,
// the limits of a run's stillness, and how a run ended. Data only. C
// headers only.
#ifndef VELMORAX_PROBE_RUN_CONTROL_H
#define VELMORAX_PROBE_RUN_CONTROL_H

#include <stdint.h>

#include "call_record.h"

namespace velmorax_probe {

// The threads whose calls a run records: its own and up to 8 more.
constexpr int MAX_CALLERS = 9;

// The system calls a run's threads made within calls, each once with the
// first call that made it, as this program's watch of them
// (syscall_watch_linux.h) notes them while the run goes on; where they
// could not be watched, why.
constexpr int MAX_SYSTEM_CALLS = 8;  // different system calls named per run
struct SystemCallUse {
  int32_t number;   // as the system numbers it for the call's ABI
  int32_t abi;      // 0: x86-64, 1: 32-bit x86 (int 0x80), 2: x32
  int32_t refused;  // 1: refused (EPERM); 0: let through (the process's own memory)
  char what[48];    // "getpid (number 39)"
  CallRecord call;  // the first call that made it
};
struct SystemCalls {
  int32_t watched;        // 1 where the run's system calls were watched
  int32_t noted;          // entries of uses
  char not_watched[200];  // where they could not be watched, why
  SystemCallUse uses[MAX_SYSTEM_CALLS];
};

// The head of the shared memory.
struct RunControl {
  volatile uint32_t progress;     // changed by the run as its own steps go on
  volatile uint32_t finished;     // 1 once the run's work returned
  volatile int32_t fault;         // the signal or exception that ended it, else 0
  volatile int32_t fault_record;  // 1 + the record of the thread that faulted, else 0
  volatile uint32_t exit_called;  // 1: this program's C runtime ran exit() before the work returned
  volatile uint32_t end_as_host;  // 1: the process ends with exit(), as a host's does, so
                                  // that the module's finish code runs (a Windows run's
                                  // process always does)
  CallRecord records[MAX_CALLERS];
  SystemCalls system_calls;
};

// The limits of a run. The time of one call of the module (the time
// limit), and the budget of a whole run, count only the module's own time:
// what its threads spent on a CPU, asleep or blocked, not the time they
// waited for a CPU that the machine gave to others (run_watch.h). How long
// it may go without a sign of progress elsewhere (the loader, the module's
// start-up code, the group's own work, the start of the process) is wall
// time, as is the deadline of the whole verification.
struct Limits {
  double call_seconds;
  double other_seconds;
  double start_seconds;
  double budget_seconds;  // the run's CPU time, with the time its calls slept or blocked
  double deadline;        // seconds_now() when the whole verification's time is out; 0: none
};

// The budget of a run: ten times the time limit of one call, 10 s at least.
// A good module's group uses a fraction of a second natively, a few
// seconds under an emulator; the slowest calls of a broken one are named
// once it is spent.
constexpr double BUDGET_CALLS = 10.0;

inline Limits limits_for(double call_seconds, double deadline) {
  const double other = 10.0 * call_seconds;
  const double budget = BUDGET_CALLS * call_seconds;
  return {call_seconds, other > 10.0 ? other : 10.0, other > 60.0 ? other : 60.0,
          budget > 10.0 ? budget : 10.0, deadline};
}

// A call the watch saw take long, and how much of the module's time.
struct SlowCall {
  CallRecord call;
  double seconds;
};
constexpr int SLOWEST_SHOWN = 3;

// How a run ended.
struct Ending {
  bool completed;    // its work returned
  bool timed_out;    // stopped here after no progress within the limit
  bool over_budget;  // stopped here once it used more of the module's time than its budget
  bool out_of_time;  // stopped here when the whole verification's time ran out
  bool unexplained;  // ended with a status that no exit(), fault or signal seen here explains
  int record;        // timed out in a call: the thread whose record names it, else -1
  double seconds;    // timed out: the limit that ran out; over budget: the budget
  double used;       // the module's time the run used (its CPU time, and its calls' sleep)
  SlowCall slowest[SLOWEST_SHOWN];  // the calls that took longest, longest first
  char what[160];                   // otherwise how it ended: "a segmentation fault (SIGSEGV)"
  long output_bytes;                // written to its standard output and error
  char output[72];                  // the first of them, as printable text
};

// An Ending before anything is known of the run.
inline Ending no_ending() {
  Ending e = {};
  e.record = -1;
  return e;
}

// The record that names what a run was doing when it ended early: the
// call that faulted or did not return, or else the first thread in a
// call; -1 where no thread was in one. calling says whether it names a
// call.
inline int ending_record(const Ending &e, const RunControl &c, bool &calling) {
  int which = e.timed_out ? e.record : c.fault_record - 1;
  for (int i = 0; i < MAX_CALLERS && which < 0; ++i) {
    which = in_call(&c.records[i]) ? i : -1;
  }
  calling = which >= 0 && in_call(&c.records[which]);
  return which;
}

// Whether a run failed where none of the module's code ran: in the
// group's own work, before its first call or between calls (not the
// loader, the module's start-up or finish code, nor a call), or with an
// end that nothing seen here explains while no call ran (an emulator's
// crash). Such a failure, where it happens again in a fresh process, is
// the verification's own, with no verdict on the module.
inline bool failed_outside_calls(const Ending &e, const RunControl &c) {
  if (e.completed || e.over_budget || e.out_of_time) {
    return false;
  }
  bool calling = false;
  const int which = ending_record(e, c, calling);
  const int32_t idle = c.records[which >= 0 ? which : 0].idle;
  return !calling && (e.unexplained || idle == static_cast<int32_t>(Note::BeforeFirstCall) ||
                      idle == static_cast<int32_t>(Note::BetweenCalls));
}

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_RUN_CONTROL_H
