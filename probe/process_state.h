// What a process holds besides its memory that a module's start-up code
// may change and a host then lives with for the rest of its run: the
// floating-point controls, its threads, its child processes, its signal
// handlers (on Windows the unhandled-exception filter; vectored handlers
// cannot be listed) and its locale. A run reads them just before and just
// after loading the module (runner.cpp) and names each difference;
// isolation_posix.cpp lists a process's children with the same function.
// C headers only.
#ifndef VELMORAX_PROBE_PROCESS_STATE_H
#define VELMORAX_PROBE_PROCESS_STATE_H

#include <signal.h>
#include <stdint.h>

#include "fp_control.h"

namespace velmorax_probe {

#if defined(_WIN32)
constexpr int SIGNAL_SLOTS = 1;  // the unhandled-exception filter
#else
constexpr int SIGNAL_SLOTS = NSIG;  // each signal's handler, by its number
#endif

// The state a module's start-up code may leave changed.
struct ProcessState {
  FpEnvironment fp;  // fp_control.h's view: its control state is compared, not its flags
  int threads;       // -1 where they cannot be counted
  int children;      // -1 where they cannot be counted
  int first_child;   // the process id of one child, where there is one
  uintptr_t handlers[SIGNAL_SLOTS];
  int handler_flags[SIGNAL_SLOTS];
  char locale[512];  // setlocale(LC_ALL, NULL)
  char decimal_point[8];
};

void read_process_state(ProcessState &s);

// What differs after loading from before: one text per thing compared
// that changed, naming it.
constexpr int PROCESS_STATE_CHECKS = 5;
struct LeftBehind {
  int count;
  char texts[PROCESS_STATE_CHECKS][400];
};
void left_behind(const ProcessState &before, const ProcessState &after, LeftBehind &left);

#if !defined(_WIN32)
// The children of this process (of every thread of it): up to max of their
// process ids into pids, and how many there are; -1 where the system does
// not list them (Linux lists them in /proc/self/task/TID/children).
int child_processes(int *pids, int max);
#endif

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_PROCESS_STATE_H
